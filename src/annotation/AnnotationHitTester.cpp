/*
 * Searches a page's annotations from the top-most down. walk builds a wrapper for each engine
 * entry and hands it to a visitor; findFirst stops it at the first match, while findAll lets it
 * run to the end. hitTest and hitTestAll map the point to page space on the calling thread, then
 * run one of these searches on the document worker with contains as the test.
 */
#include "annotation/AnnotationHitTester.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/PageTransform.h"

using namespace nsKestrum;

void AnnotationHitTester::walk(const std::function<bool(const PageAnnotation::Ptr&)>& visit) const
{
    if (!m_page)
        return;
    const PdfAutoPtr<IPDFDocPage> page = m_page->pdfDocPage(true);
    const PdfAutoPtr<IPDFPageAnnots> annots = m_page->pdfPageAnnots(false);
    if (!annots)
        return;
    PdfAutoPtr<IPDFPageAnnotIterator> it(annots->End());
    if (!it)
        return;
    DocumentDetail* document = m_page->documentDetail();
    const PdfAutoPtr<IPDFDocument> pdfDocument = document ? document->pdfDocument() : PdfAutoPtr<IPDFDocument>();
    // Moving back from End gives the last entry first, which is the top-most. Each wrapper is new,
    // so two searches answer different pointers for the same annotation.
    while (it->MovePrevious()) {
        const PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
        if (!visit(std::make_shared<PageAnnotation>(entry, pdfDocument)))
            return;
    }
}

PageAnnotation::Ptr AnnotationHitTester::findFirst(const Predicate& accept) const
{
    PageAnnotation::Ptr found;
    walk([&](const PageAnnotation::Ptr& annotation) {
        if (!accept(annotation))
            return true;
        found = annotation;
        return false;
    });
    return found;
}

QList<PageAnnotation::Ptr> AnnotationHitTester::findAll(const Predicate& accept) const
{
    QList<PageAnnotation::Ptr> found;
    walk([&](const PageAnnotation::Ptr& annotation) {
        if (accept(annotation))
            found.append(annotation);
        return true;
    });
    return found;
}

// Text markup is hit by its quads, which producers often leave without a drawn form: the page
// still shows it, so it must still be picked.
bool AnnotationHitTester::contains(const PageAnnotation::Ptr& annotation, const QPointF& pagePoint)
{
    if (!annotation)
        return false;
    const bool drawn = annotation->hasAppearance();
    const auto typed = annotation->createAnnotation();
    if (!typed)
        return false;
    const auto appearance = typed->appearance();
    // A drawn form is required except for text markup: a rectangle without one is never hit, while
    // a highlight without one is still tested by its quads.
    if (!appearance || (!drawn && !appearance->asTextMarkupAppearance()))
        return false;
    return appearance->contains(pagePoint);
}

bool AnnotationHitTester::pagePoint(const QPointF& point, QPointF* result) const
{
    // On false, *result is left untouched, so callers return before using it.
    if (!m_page || !m_page->isImageReady())
        return false;
    const PdfAutoPtr<IPDFDocPage> page = m_page->pdfDocPage(true);
    if (!page)
        return false;
    *result = PageTransform(page).mapPointFToPage(point);
    return true;
}

// The walk runs on the worker while this thread waits: the wrappers it builds are new and the
// only other thread that could touch their annotations is blocked, so no lock is taken.
PageAnnotation::Ptr AnnotationHitTester::hitTest(const QPointF& point) const
{
    QPointF at;
    if (!pagePoint(point, &at))
        return nullptr;
    PageAnnotation::Ptr result;
    // The point goes to the worker by value. The result is filled through a reference to a local,
    // which works because sync blocks until the search is done.
    DocumentWorker::instance()->sync<PageAnnotation::Ptr>(
        [this, at] { return findFirst([at](const PageAnnotation::Ptr& a) { return contains(a, at); }); },
        [&result](PageAnnotation::Ptr found) { result = std::move(found); });
    return result;
}

QList<PageAnnotation::Ptr> AnnotationHitTester::hitTestAll(const QPointF& point) const
{
    QPointF at;
    if (!pagePoint(point, &at))
        return {};
    QList<PageAnnotation::Ptr> result;
    // One pass in a single worker call collects all matches, so the list keeps the stacking order.
    DocumentWorker::instance()->sync<QList<PageAnnotation::Ptr>>(
        [this, at] { return findAll([at](const PageAnnotation::Ptr& a) { return contains(a, at); }); },
        [&result](QList<PageAnnotation::Ptr> found) { result = std::move(found); });
    return result;
}
