// OFD document bodies and the signature service of a document.
#pragma once

#include <kestrum/document.h>

#include "doc-core.h"
#include "object.h"

#include <string>

namespace kestrum {

class Document;

class DocBody final : public EngineObject<nsKestrum::IOFDDocBody> {
public:
    DocBody(DocCorePtr core, std::string name, int position) : m_core(std::move(core)), m_name(std::move(name)), m_position(position) {}
    nsKestrum::IPDFByteString* GetName() override;
    nsKestrum::IPDFDocument* GetDocument() override;

private:
    DocCorePtr m_core;
    std::string m_name;
    int m_position;
};

class DocBodyManager final : public EngineObject<nsKestrum::IOFDDocBodyManager> {
public:
    explicit DocBodyManager(DocCorePtr core) : m_core(std::move(core)) {}
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>* GetDocBodies() override;

private:
    DocCorePtr m_core;
};

class SignatureService final : public EngineObject<nsKestrum::IOFDSignatureService> {
public:
    explicit SignatureService(DocCorePtr core) : m_core(std::move(core)) {}
    void Initialize(nsKestrum::IPDFWideString* installFolder) override;
    bool IsOnline() override { return false; }
    bool HasSignatures() override;

    std::string installFolder() const { return m_installFolder; }

private:
    DocCorePtr m_core;
    std::string m_installFolder;
};

} // namespace kestrum
