/*
 * Gives the undo commands access to the engine's annotation list and runs their work in two steps.
 * The Target methods look up the page's list afresh on each call and translate between an
 * annotation and its position there. schedule sends the engine step to the document's worker; the
 * view step that follows refreshes the page, announces the change and settles the journal with the
 * ticket reserved when schedule was called.
 */
#include "history/AnnotationCommand.h"

#include "document/DocumentDetail.h"
#include "history/AutoSaveHandler.h"

#include <kestrum/annot-index.h>

using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFPageAnnot;
using nsKestrum::IPDFPageAnnotIterator;
using nsKestrum::IPDFPageAnnots;
using nsKestrum::PdfAutoPtr;

PdfAutoPtr<IPDFDocPage> AnnotationCommand::Target::enginePage() const
{
    if (!document || !annotation || !annotation->pageItem())
        return nullptr;
    return document->page(annotation->pageIndex());
}

PdfAutoPtr<IPDFPageAnnots> AnnotationCommand::Target::pageAnnots() const
{
    const PdfAutoPtr<IPDFDocPage> page = enginePage();
    return page ? PdfAutoPtr<IPDFPageAnnots>(page->GetAnnots()) : nullptr;
}

int AnnotationCommand::Target::annotationIndex(const PdfAutoPtr<IPDFPageAnnot>& annot) const
{
    const PdfAutoPtr<IPDFPageAnnots> annots = annot ? pageAnnots() : nullptr;
    nsKestrum::IPDFPageAnnotIndex* index = nsKestrum::annotIndexOf(annots.get());
    int position = -1;
    // Only the position is wanted; wrapping the returned iterator releases it at once.
    if (index)
        PdfAutoPtr<IPDFPageAnnotIterator>(index->FindAnnot(annot.get(), &position));
    return position;
}

bool AnnotationCommand::Target::insertAnnotation(int index, const PdfAutoPtr<IPDFPageAnnot>& annot) const
{
    const PdfAutoPtr<IPDFPageAnnots> annots = pageAnnots();
    nsKestrum::IPDFPageAnnotIndex* positions = nsKestrum::annotIndexOf(annots.get());
    // A position of -1 means the annotation was not found in the list, so there is no known place
    // to put it back.
    if (!positions || !annot || index < 0)
        return false;
    // Before the element at index, or past the last one.
    const PdfAutoPtr<IPDFPageAnnotIterator> it(positions->AnnotAt(index));
    if (!it)
        return false;
    return PdfAutoPtr<nsKestrum::IPDFUnknown>(annots->InsertAnnot(it.get(), annot.get(), 0)) != nullptr;
}

// Callers compare the result with the index they looked up before. In a list of five, an
// annotation at 2 gives 2, an absent one 5 and a refused removal -1, so only a real removal
// matches.
int AnnotationCommand::Target::removeAnnotation(const PdfAutoPtr<IPDFPageAnnot>& annot) const
{
    const PdfAutoPtr<IPDFPageAnnots> annots = annot ? pageAnnots() : nullptr;
    nsKestrum::IPDFPageAnnotIndex* index = nsKestrum::annotIndexOf(annots.get());
    if (!index)
        return -1;
    int position = -1;
    const PdfAutoPtr<IPDFPageAnnotIterator> it(index->FindAnnot(annot.get(), &position));
    if (!it)
        return annots->GetCount();
    return annots->RemoveAnnot(it.get()) ? position : -1;
}

AnnotationCommand::AnnotationCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation,
                                     QUndoCommand* parent)
    : QUndoCommand(parent), m_target(std::make_shared<Target>())
{
    m_target->document = document;
    m_target->annotation = annotation;
}

AnnotationCommand::~AnnotationCommand() = default;

int AnnotationCommand::documentId() const
{
    return document() ? document()->id() : -1;
}

std::function<void()> AnnotationCommand::createUpdateViewFunctor(AnnotAction action) const
{
    const TargetPtr target = m_target;
    // The document and annotation are checked when the functor runs, not when it is made.
    return [target, action]() {
        if (target->document && target->annotation)
            emit target->document->annotationPageChanged(target->annotation, action);
    };
}

// A command that passes Journal::RemoveLast to schedule must not call this as well, or one undo
// would drop two records.
void AnnotationCommand::undo()
{
    if (document()) {
        if (const std::shared_ptr<AutoSaveHandler> handler = document()->autoSaveHandler())
            handler->removeLast();
    }
}

void AnnotationCommand::schedule(std::function<StepResult(const TargetPtr&)> engineStep, AnnotAction action,
                                 int listAction, Journal journal)
{
    DocumentDetail* detail = document();
    if (!detail)
        return;
    const TargetPtr target = m_target;
    // The view step holds this pointer too, so the handler lives at least until the journal
    // operation is done.
    const std::shared_ptr<AutoSaveHandler> handler =
        journal == Journal::None ? nullptr : detail->autoSaveHandler();
    // The journal's turn is taken now, in stack order.
    const AutoSaveHandler::TicketPtr ticket = handler ? handler->reserve() : nullptr;
    const std::function<void()> updateView = createUpdateViewFunctor(action);
    detail->async<StepResult>(
        [target, engineStep]() { return engineStep(target); },
        [target, updateView, listAction, journal, handler, ticket](StepResult result) {
            // The engine step is over by now, so listeners to both signals find the annotation
            // list already changed.
            updateView();
            QList<PdfAutoPtr<IPDFPageAnnot>> annots;
            if (target->annotation)
                annots << target->annotation->pdfAnnot();
            emit target->document->annotationListChanged(
                AnnotsChangedEventArgs(listAction, result.page, std::move(annots)));
            // With a handler, exactly one of the branches below uses the ticket, so no reserved
            // turn is left open by this step.
            if (!handler)
                return;
            // A change the journal cannot record pauses it in its turn; the new base it takes then
            // holds the change.
            if (journal == Journal::Write && result.record)
                handler->write(ticket, result.record);
            else if (journal == Journal::Write)
                handler->freeze(ticket);
            else
                handler->removeLast(ticket);
        },
        DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
}
