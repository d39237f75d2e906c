// The engine's attachment objects over a model's attachment list.
#pragma once

#include <kestrum/attachments.h>

#include "doc-core.h"
#include "object.h"

#include <map>
#include <memory>

namespace kestrum {

class SpoolFile;

// A reader over spooled bytes.
std::unique_ptr<ContentReader> spooledContent(const std::shared_ptr<SpoolFile>& file);

// One attachment, or a new one until IPDFAttachments::Add. Its fields are kept here and written
// through to the model while it is in the document.
class AttachmentObject final : public EngineObject<nsKestrum::IPDFAttachedFile> {
public:
    explicit AttachmentObject(DocCorePtr core) : m_core(std::move(core)) {}

    int GetId() override;
    nsKestrum::IPDFWideString* GetFileName() override;
    void SetFileName(nsKestrum::IPDFWideString* name) override;
    nsKestrum::IPDFWideString* GetName() override;
    void SetName(nsKestrum::IPDFWideString* name) override;
    nsKestrum::IPDFWideString* GetDescription() override;
    void SetDescription(nsKestrum::IPDFWideString* description) override;
    nsKestrum::IPDFEmbeddedFile* GetEmbeddedFile() override;
    nsKestrum::IPDFEmbeddedFile* CreateEmbeddedFile() override;

    // Lock held by the callers below.
    const DocCorePtr& core() const { return m_core; }
    AttachmentRecord& record() { return m_record; }
    bool attached() const { return m_attached; }
    // Now the model's attachment id (from the list, or after an add).
    void attach(const AttachmentRecord& record);
    void detach() { m_attached = false; }
    const std::shared_ptr<SpoolFile>& pending() const { return m_pending; }
    // Writes the fields (and content, when given) to the model, or keeps the content until the
    // attachment is added.
    void commit(const std::shared_ptr<SpoolFile>& content);

private:
    template <class F>
    void change(F&& f);

    DocCorePtr m_core;
    AttachmentRecord m_record;
    bool m_attached = false;
    std::shared_ptr<SpoolFile> m_pending; // content of a attachment not yet added
};

class Attachments final : public EngineObject<nsKestrum::IPDFAttachments> {
public:
    explicit Attachments(DocCorePtr core) : m_core(std::move(core)) {}

    int GetCount() override;
    nsKestrum::IPDFAttachedFile* GetAt(int index) override;
    nsKestrum::IPDFAttachedFile* Find(nsKestrum::IPDFWideString* name) override;
    bool Remove(nsKestrum::IPDFWideString* name) override;
    bool Add(nsKestrum::IPDFWideString* name, nsKestrum::IPDFAttachedFile* file) override;

private:
    // The object of a listed record, made on first use; lock held.
    AttachmentObject* objectFor(const AttachmentRecord& record);

    DocCorePtr m_core;
    std::map<int64_t, nsKestrum::PdfAutoPtr<AttachmentObject>> m_objects;
};

} // namespace kestrum
