// OFD document bodies and their versions.
#pragma once

#include <kestrum/document.h>

#include "doc-core.h"
#include "object.h"

#include <atomic>
#include <string>

namespace kestrum {

class Document;

// Holds no model data, so the object outlives the body's removal from the package. GetDocument and
// GetVersions then return null, and SetCurrentVersion does nothing.
class DocBody final : public EngineObject<nsKestrum::IOFDDocBody> {
public:
    DocBody(DocCorePtr core, std::string name) : m_core(std::move(core)), m_name(std::move(name)) {}
    nsKestrum::IPDFByteString* GetName() override;
    nsKestrum::IPDFDocument* GetDocument() override;
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDVersion*>* GetVersions() override;
    void SetCurrentVersion(nsKestrum::IOFDVersion* version) override;
    bool IsSameBody(nsKestrum::IOFDDocBody* other) override;
    // Read without taking the lock, which is why the flag is atomic. It tells about the last
    // GetDocument call on this object.
    bool IsTooLarge() override { return m_tooLarge; }

    const std::string& name() const { return m_name; }

private:
    // The row of the body's root document in the package's table; -1 when the body is gone.
    int64_t rootRow();

    DocCorePtr m_core;
    // The body is found by its name each time, so that it stays itself when others come or go.
    std::string m_name;
    std::atomic<bool> m_tooLarge{false};
};

// A snapshot made by DocBody::GetVersions: number, name, date and current flag come from the
// stored entry, while GetDocument goes back to the model.
class DocVersion final : public EngineObject<nsKestrum::IOFDVersion> {
public:
    DocVersion(DocCorePtr core, std::string body, VersionEntry entry)
        : m_core(std::move(core)), m_body(std::move(body)), m_entry(std::move(entry))
    {
    }
    nsKestrum::IPDFByteString* GetVersionNumber() override;
    // Keeps its value from the time of listing. After SetCurrentVersion the versions must be
    // fetched again to see the change.
    bool IsCurrent() override { return m_entry.current; }
    nsKestrum::IPDFWideString* GetName() override;
    nsKestrum::IPDFByteString* GetCreationDate() override;
    nsKestrum::IPDFDocument* GetDocument() override;
    bool IsTooLarge() override { return m_tooLarge; }

    const std::string& body() const { return m_body; }
    // The model is given this key, not the version number, to open a version or make it current.
    const std::string& key() const { return m_entry.key; }

private:
    DocCorePtr m_core;
    std::string m_body;
    VersionEntry m_entry;
    std::atomic<bool> m_tooLarge{false};
};

class DocBodyManager final : public EngineObject<nsKestrum::IOFDDocBodyManager> {
public:
    explicit DocBodyManager(DocCorePtr core) : m_core(std::move(core)) {}
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>* GetDocBodies() override;
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>* ImportDocBodies(nsKestrum::IPDFStream* ofd) override;
    int RemoveDocBody(nsKestrum::IOFDDocBody* body) override;
    nsKestrum::IPDFWideString* GetImportError() override;

private:
    DocCorePtr m_core;
    // Stays readable until the next ImportDocBodies call clears it.
    std::string m_importError;
};

} // namespace kestrum
