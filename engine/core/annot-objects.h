// The annotation objects handed out: page annotation entries, annotations, their markup, and the
// live annotation list of a page with its iterators.
#pragma once

#include <kestrum/annot-index.h>
#include <kestrum/annots.h>

#include "annot-access.h"
#include "object.h"

#include <memory>

namespace kestrum {

// One annotation's properties. Keeps no values of its own, so several of these objects can stand
// for the same annotation and each sees the edits made through the others.
class Annot final : public EngineObject<nsKestrum::IPDFAnnot> {
public:
    explicit Annot(AnnotAccess annot) : m_annot(std::move(annot)) {}

    int GetId() override;
    int GetKind() override;
    int GetFlags() override;
    void SetFlags(int flags) override;
    nsKestrum::IPDFWideString* GetContents() override;
    void SetContents(nsKestrum::IPDFWideString* contents) override;
    nsKestrum::IPDFByteString* GetModifiedDate() override;
    void SetModifiedDate(nsKestrum::IPDFByteString* date) override;
    nsKestrum::IPDFAnnotMarkup* GetMarkup() override;
    nsKestrum::IPDFByteString* GetCustomValue(nsKestrum::IPDFByteString* key) override;
    nsKestrum::IPDFAP* GetAP() override;
    nsKestrum::IPDFAP* GetTypedAP() override;
    nsKestrum::IPDFAPLink* GetLinkAP() override;
    nsKestrum::IPDFActionList* GetActions() override;
    void SetActions(nsKestrum::IPDFActionList* actions) override;
    nsKestrum::IPDFAction* GetAction() override;
    nsKestrum::IPDFDestination* GetDestination() override;
    // Returns 1 when the destination was set, 0 for null, unreadable or refused input.
    int SetDestination(nsKestrum::IPDFDestination* destination) override;
    int GetPageNumber() override;
    int GetRotation() override;
    // Takes multiples of 90; other values are ignored.
    void SetRotation(int degrees) override;

    const AnnotAccess& access() const { return m_annot; }

private:
    int subtype() const;

    AnnotAccess m_annot;
};

// An entry of a page's list. InsertAnnot and FindAnnot recognise it by its concrete type and use
// access() to compare documents and reach the handle.
class PageAnnot final : public EngineObject<nsKestrum::IPDFPageAnnot> {
public:
    explicit PageAnnot(AnnotAccess annot) : m_annot(std::move(annot)) {}

    int GetId() override;
    int GetSubtype() override;
    nsKestrum::IPDFAnnot* GetAnnot() override;
    nsKestrum::IPDFByteString* Serialize() override;

    const AnnotAccess& access() const { return m_annot; }

private:
    AnnotAccess m_annot;
};

// The annotation list of one page, read from the model at every step.
class PageAnnots final : public EngineObject<nsKestrum::IPDFPageAnnots, nsKestrum::IPDFPageAnnotIndex> {
public:
    // Keeps the page's id rather than its index.
    PageAnnots(DocCorePtr core, uint64_t pageId) : m_core(std::move(core)), m_pageId(pageId) {}

    bool IsEmpty() override;
    nsKestrum::IPDFPageAnnotIterator* Begin() override;
    nsKestrum::IPDFPageAnnotIterator* End() override;
    int GetCount() override;
    // Adds at the end of the list; null for an invalid subtype.
    nsKestrum::IPDFPageAnnotIterator* AddAnnot(int subtype) override;
    nsKestrum::IPDFPageAnnotIterator* ImportAnnot(nsKestrum::IPDFPageAnnotIterator* position,
                                                  nsKestrum::IPDFBuffer* bytes) override;
    // Lists the very annotation given, not a copy, and returns this list with a reference added,
    // unlike ImportAnnot, which returns an iterator. The last argument is not used.
    nsKestrum::IPDFUnknown* InsertAnnot(nsKestrum::IPDFPageAnnotIterator* position, nsKestrum::IPDFPageAnnot* annot,
                                        int reserved) override;
    bool RemoveAnnot(nsKestrum::IPDFPageAnnotIterator* position) override;
    // The index argument may be null; otherwise it receives the slot counted from 0, or -1 without
    // a match.
    nsKestrum::IPDFPageAnnotIterator* FindAnnot(nsKestrum::IPDFPageAnnot* annot, int* index) override;
    nsKestrum::IPDFPageAnnotIterator* AnnotAt(int index) override;

private:
    // Lists annot before position (at the end without one); an iterator on it, or null.
    nsKestrum::IPDFPageAnnotIterator* place(fz_context* ctx, AnnotStore& store, const AnnotHandlePtr& annot,
                                            nsKestrum::IPDFPageAnnotIterator* position);

    // This object can outlast the open document, so each operation on the list checks again that
    // it is open.
    DocCorePtr m_core;
    uint64_t m_pageId;
};

} // namespace kestrum
