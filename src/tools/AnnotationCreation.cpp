/*
 * Runs a caller's Make function against the engine document on the worker thread and hands the
 * finished annotation to the undo history, so a tool calls createOnWorker first and passes its
 * result to add.
 */
#include "tools/AnnotationCreation.h"

#include "annotation/AnnotationCreator.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "history/AnnotationCommands.h"

namespace AnnotationCreation {

PageAnnotation::Ptr createOnWorker(DocumentDetail* document, AnnotatedPage* page, const Make& make)
{
    if (!document || !page)
        return nullptr;
    const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> engine = document->pdfDocument();
    if (!engine)
        return nullptr;
    PageAnnotation::Ptr created;
    // Capturing created by reference relies on sync waiting: the result must land before this
    // frame ends.
    DocumentWorker::instance()->sync<PageAnnotation::Ptr>(
        [engine, page, make] {
            AnnotationCreator creator(engine, page);
            return make(creator);
        },
        [&created](PageAnnotation::Ptr annotation) { created = std::move(annotation); });
    return created;
}

bool add(DocumentDetail* document, const PageAnnotation::Ptr& annotation, bool select)
{
    if (!document || !annotation)
        return false;
    auto* command = new AddAnnotationCommand(document, annotation, nullptr, select);
    // A refused command stays with the caller, so it is deleted here.
    if (!document->pushCommand(command)) {
        delete command;
        return false;
    }
    return true;
}

} // namespace AnnotationCreation
