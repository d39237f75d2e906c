/*
 * Wraps one engine annotation and answers for it: its page, its place in the page's list, its type
 * and its serialised bytes. The constructor fetches the lock for the pair of document and id, and
 * the same pair is the key of a process-wide set of annotations hidden for editing.
 * setHiddenForEditing changes that set and exportData reads it, so the two agree even when called
 * through different wrappers. Without an engine annotation the queries give neutral values such as
 * -1, false or empty bytes.
 */
#include "annotation/PageAnnotation.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationLocks.h"

#include <QMutex>
#include <QMutexLocker>

#include <set>
#include <utility>

using namespace nsKestrum;

namespace {

// The annotations, by document and id, hidden only while their text is edited in place.
struct EditingHidden {
    QMutex mutex;
    // The pointer only identifies the document and is never dereferenced here; an id alone could
    // occur in two documents.
    std::set<std::pair<const void*, int>> keys;

    bool contains(const std::pair<const void*, int>& key)
    {
        QMutexLocker locker(&mutex);
        return keys.count(key) > 0;
    }
    void set(const std::pair<const void*, int>& key, bool hidden)
    {
        QMutexLocker locker(&mutex);
        if (hidden)
            keys.insert(key);
        else
            keys.erase(key);
    }
};

EditingHidden& editingHidden()
{
    static EditingHidden instance;
    return instance;
}

} // namespace

PageAnnotation::PageAnnotation(const PdfAutoPtr<IPDFPageAnnot>& annot, const PdfAutoPtr<IPDFDocument>& document)
    : m_annot(annot), m_document(document)
{
    // m_annot has to be set by now, because annotId() reads it. Without an engine annotation the
    // key is a null document with -1.
    m_lock = AnnotationLocks::lockFor(m_annot ? static_cast<const void*>(m_document.get()) : nullptr, annotId());
}

PageAnnotation::~PageAnnotation() = default;

int PageAnnotation::pageIndex() const
{
    return m_page ? m_page->pageIndex() : 0;
}

int PageAnnotation::indexInPage() const
{
    if (!m_annot || !m_page)
        return -1;
    const PdfAutoPtr<IPDFPageAnnots> annots = m_page->pdfPageAnnots(false);
    if (!annots)
        return -1;
    PdfAutoPtr<IPDFPageAnnotIterator> it(annots->Begin());
    if (!it)
        return -1;
    const int id = m_annot->GetId();
    // Starts before the first entry, as the iterator does. With the entries null, id 7 and id 12,
    // looking for 12 gives 2.
    int position = -1;
    while (it->MoveNext()) {
        ++position;
        // A null entry keeps its place in the count.
        const PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
        if (entry && entry->GetId() == id)
            return position;
    }
    return -1;
}

int PageAnnotation::annotId() const
{
    return m_annot ? m_annot->GetId() : -1;
}

AnnotationType PageAnnotation::type() const
{
    return fromPdfAnnotType(m_annot ? m_annot->GetSubtype() : 0);
}

QString PageAnnotation::typeName() const
{
    return annotationTypeName(type());
}

bool PageAnnotation::hasAppearance() const
{
    if (!m_annot)
        return false;
    const PdfAutoPtr<IPDFAnnot> annot(m_annot->GetAnnot());
    return annot && PdfAutoPtr<IPDFAP>(annot->GetAP());
}

QByteArray PageAnnotation::exportData() const
{
    if (!m_annot)
        return QByteArray();
    const PdfAutoPtr<IPDFAnnot> annot(m_annot->GetAnnot());
    const int flags = annot ? annot->GetFlags() : 0;
    // An annotation that is hidden but has no key in the set was not hidden by an edit, so it is
    // exported hidden.
    const bool shown = (flags & Annotation::HiddenFlag)
        && editingHidden().contains({static_cast<const void*>(m_document.get()), annotId()});
    if (shown)
        annot->SetFlags(flags & ~Annotation::HiddenFlag);
    const PdfAutoPtr<IPDFByteString> bytes(m_annot->Serialize());
    // Puts the flag back at once, so the annotation stays hidden on the page while the edit goes
    // on.
    if (shown)
        annot->SetFlags(flags);
    if (!bytes || !bytes->GetData() || bytes->GetLength() <= 0)
        return QByteArray();
    return QByteArray(bytes->GetData(), bytes->GetLength());
}

void PageAnnotation::setHiddenForEditing(bool hidden)
{
    if (const std::shared_ptr<Annotation> annotation = createAnnotation())
        annotation->setVisible(!hidden);
    // The key stays until a call with false, so each hide needs its matching show; otherwise a
    // later, lasting Hidden flag would be exported as shown.
    if (m_annot)
        editingHidden().set({static_cast<const void*>(m_document.get()), annotId()}, hidden);
}

bool PageAnnotation::isSame(const Ptr& a, const Ptr& b)
{
    if (!a || !b || !a->m_annot || !b->m_annot)
        return false;
    return a->m_document == b->m_document && a->annotId() == b->annotId();
}
