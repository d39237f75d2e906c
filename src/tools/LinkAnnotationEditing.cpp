/*
 * Runs the link editor and carries its outcome to the engine. runEditor gives back a filled record
 * or null; the caller then passes it to applyNow, which leaves no undo step, or to applyAsCommand,
 * which snapshots the links first so that the edit can be undone. removeFromPage takes a link off
 * its page again. Engine changes made directly here run on the document worker while the calling
 * thread waits.
 */
#include "tools/LinkAnnotationEditing.h"

#include "annotation/LinkAnnotation.h"
#include "dialogs/LinkAnnotEditDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "history/AnnotationCommands.h"
#include "tools/CursorHandler.h"
#include "tools/LinkAnnotationCache.h"
#include "tools/LinkAnnotationSnapshot.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentWindow.h"
#include "view/PageSpace.h"
#include "widgets/Modal.h"

#include <QUndoCommand>

using namespace nsKestrum;

namespace LinkAnnotationEditing {

std::shared_ptr<LinkAnnotationCache> runEditor(CursorHandler* tool, const std::shared_ptr<LinkAnnotation>& link,
                                               int pageNumber)
{
    auto* view = tool ? qobject_cast<DocumentGraphicsView*>(tool->view()) : nullptr;
    DocumentDetail* document = view ? view->documentDetail() : nullptr;
    if (!document || !link)
        return nullptr;
    // The dialog works on a clone, which this pointer keeps alive until the function returns.
    const std::shared_ptr<DocumentDetail> copy = document->cloneForSameDocument();
    const std::shared_ptr<LinkAnnotationCache> cache = LinkAnnotationCache::fromLink(link);
    // This must follow fromLink, because it replaces the fit type and page number copied from the
    // link.
    cache->presetDestination(pageNumber, view->currentDestination());
    // Ends with the view it edits for: the window's end takes the document along.
    Modal<LinkAnnotEditDialog> dialog(copy, cache, tool->windowContext());
    dialog.endWith(view);
    dialog->exec();
    // The dialog can end together with its view during exec, so it is tested before its result is
    // read.
    return dialog && dialog->resultCode() == DialogBase::Apply ? cache : nullptr;
}

void applyNow(const std::shared_ptr<LinkAnnotationCache>& cache, const QList<PageAnnotation::Ptr>& links)
{
    if (!cache || links.isEmpty())
        return;
    DocumentWorker::instance()->sync<void>([cache, links] {
        for (const PageAnnotation::Ptr& annotation : links)
            cache->applyTo(annotation->createLinkAnnotation());
    });
}

bool applyAsCommand(DocumentDetail* document, const std::shared_ptr<LinkAnnotationCache>& cache,
                    const QList<PageAnnotation::Ptr>& links)
{
    if (!document || !cache || links.isEmpty())
        return false;
    // The old states are read before the push, because pushing runs the commands and so changes
    // the links. Capturing the list by reference works because sync returns only after the lambda
    // has run.
    QList<LinkAnnotationSnapshot> before;
    DocumentWorker::instance()->sync<void>([&before, links] {
        for (const PageAnnotation::Ptr& annotation : links)
            before << LinkAnnotationSnapshot::take(annotation->createLinkAnnotation());
    });
    auto* parent = new QUndoCommand;
    for (int i = 0; i < links.size(); ++i) {
        const PageAnnotation::Ptr annotation = links.at(i);
        const LinkAnnotationSnapshot old = before.at(i);
        // One child per link, paired with its snapshot by index: three links make three children
        // but a single undo step. The children share the record itself, so changing it later would
        // change what a redo applies.
        new ModifyAnnotationCommand(
            document, [cache, annotation] { cache->applyTo(annotation->createLinkAnnotation()); },
            [old, annotation] { old.restore(annotation->createLinkAnnotation()); }, annotation, parent, false);
    }
    // A refused parent still belongs to this function; deleting it frees the children too.
    if (!document->pushCommand(parent)) {
        delete parent;
        return false;
    }
    return true;
}

void removeFromPage(const PageAnnotation::Ptr& annotation)
{
    PageGraphicsItem* page = annotation ? annotation->pageItem() : nullptr;
    if (!page)
        return;
    const int id = annotation->annotId();
    DocumentWorker::instance()->sync<void>([page, id] {
        const PdfAutoPtr<IPDFDocPage> engine = annotatedPageOf(page)->pdfDocPage(true);
        const PdfAutoPtr<IPDFPageAnnots> annots(engine ? engine->GetAnnots() : nullptr);
        const PdfAutoPtr<IPDFPageAnnotIterator> it(annots ? annots->Begin() : nullptr);
        while (it && it->MoveNext()) {
            const PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
            if (entry && entry->GetId() == id) {
                annots->RemoveAnnot(it.get());
                // Leaves the lambda at once, so the iterator is not used again after the removal.
                return;
            }
        }
    });
    // Rendering comes after the wait, so it sees the list without the annotation.
    refetchPage(page);
}

} // namespace LinkAnnotationEditing
