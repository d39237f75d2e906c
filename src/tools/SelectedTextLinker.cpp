/*
 * Makes links from the selected text on the document worker, then runs one editor whose settings
 * go to all of them. The links exist on their pages before the editor opens, so confirming only
 * has to record them and cancelling has to take them off again. editLink() uses the same editor
 * for an existing link but applies the result through a command. Both ways meet in runEditor(),
 * where null means that there is nothing to apply.
 */
#include "tools/SelectedTextLinker.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/LinkAnnotation.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "history/AnnotationCommands.h"
#include "tools/LinkAnnotationCache.h"
#include "tools/LinkAnnotationEditing.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageSpace.h"

#include <QPointer>
#include <QReadLocker>

SelectedTextLinker::SelectedTextLinker(SelectModeCursorHandler* tool) : m_tool(tool) {}

void SelectedTextLinker::annotateSelectedLink()
{
    const std::shared_ptr<MultiPageTextSelection> selection = m_tool->textSelection();
    if (!selection || (selection->state() != 1 && !selection->hasSelectedText()))
        return;
    auto* view = qobject_cast<DocumentGraphicsView*>(m_tool->view());
    DocumentDetail* document = view ? view->documentDetail() : nullptr;
    if (!document)
        return;
    const auto parts = selection->pageSelections();
    QList<PageGraphicsItem*> pages;
    for (const auto& part : parts)
        pages << part->pageItem();
    const auto pdfDocument = document->pdfDocument();
    const CursorHandler::Ptr held = document->cursorHandler();

    auto work = [parts, pdfDocument]() {
        QList<PageAnnotation::Ptr> created;
        for (const auto& part : parts) {
            PageGraphicsItem* page = part->pageItem();
            const QVector<QRectF> rects = part->selectedRects();
            // A part without a page or without rectangles is passed over and the others still get
            // their link. Three parts with an empty middle one give at most two links.
            if (!page || rects.isEmpty() || !annotatedPageOf(page)->pdfDocPage(true))
                continue;
            AnnotationCreator creator(pdfDocument, annotatedPageOf(page));
            if (const PageAnnotation::Ptr link = creator.createLink(rects))
                created << link;
        }
        return created;
    };
    QPointer<DocumentDetail> guard(document);
    auto done = [held, guard, pages](QList<PageAnnotation::Ptr> links) {
        DocumentDetail* document = guard.data();
        // The cast gives null both for a missing handler and for one of another kind, so a single
        // test covers the two cases.
        auto* tool = qobject_cast<SelectModeCursorHandler*>(held.data());
        if (!document || !tool)
            return;
        if (const auto selection = tool->textSelection())
            selection->clear();
        // No page took a link: no editor and no step. The links are already on their pages;
        // a confirmed editor makes them one step, otherwise they go again without any.
        if (!links.isEmpty()) {
            // The callback captures no pointer to the object that started the job, and builds a
            // new linker on the held tool. The editor can stay open for long, so the guard is
            // tested again before the document is used.
            const bool applied = SelectedTextLinker(tool).openLinkAnnotEditDialog(links);
            if (!guard)
                return;
            if (applied) {
                // Each link is pushed as its own command, and the macro joins them. A refused
                // command is deleted and the loop goes on, so endMacro() is reached in every case.
                document->beginMacro(QStringLiteral("multiPageLink"));
                for (const PageAnnotation::Ptr& link : links) {
                    auto* command = new AddAnnotationCommand(document, link, nullptr, false);
                    if (!document->pushCommand(command))
                        delete command;
                }
                document->endMacro();
            } else {
                for (const PageAnnotation::Ptr& link : links)
                    LinkAnnotationEditing::removeFromPage(link);
            }
        }
        // Runs after confirming, after cancelling and when no link was made, so the pages show the
        // final state in each case.
        for (PageGraphicsItem* page : pages)
            refetchPage(page);
    };
    DocumentWorker::instance()->async<QList<PageAnnotation::Ptr>>(document->id(), work, document, done,
                                                                  DocumentWorker::Normal);
}

std::shared_ptr<LinkAnnotationCache> SelectedTextLinker::runEditor(const QList<PageAnnotation::Ptr>& links)
{
    if (links.isEmpty() || !m_tool->view())
        return nullptr;
    const std::shared_ptr<LinkAnnotation> first = links.first()->createLinkAnnotation();
    if (!first)
        return nullptr;
    // The editor counts pages from 1. A destination index of 4 is shown as 5; an index of -1 gives
    // 0, which selects the fallback below.
    int pageNumber = 0;
    {
        // The lock is kept to this block so that it is not held while the editor waits for the
        // user.
        QReadLocker locker(links.first()->lock());
        pageNumber = first->destinationPageIndex() + 1;
    }
    if (pageNumber < 1) {
        // Without a usable destination the link starts out pointing to the page the tool is on, or
        // to page 1 if there is none.
        PageGraphicsItem* page = m_tool->layerItem() ? m_tool->layerItem()->pageItem() : nullptr;
        pageNumber = page ? annotatedPageOf(page)->pageIndex() + 1 : 1;
    }
    return LinkAnnotationEditing::runEditor(m_tool, first, pageNumber);
}

bool SelectedTextLinker::openLinkAnnotEditDialog(const QList<PageAnnotation::Ptr>& links)
{
    const std::shared_ptr<LinkAnnotationCache> cache = runEditor(links);
    if (!cache)
        return false;
    // Writes the settings straight into the links without an undo command. annotateSelectedLink()
    // records the step afterwards.
    LinkAnnotationEditing::applyNow(cache, links);
    return true;
}

bool SelectedTextLinker::editLink(const PageAnnotation::Ptr& link)
{
    auto* view = qobject_cast<DocumentGraphicsView*>(m_tool->view());
    DocumentDetail* document = view ? view->documentDetail() : nullptr;
    if (!document || !link)
        return false;
    const std::shared_ptr<LinkAnnotationCache> cache = runEditor({link});
    // A cancelled editor stops at the first operand, so no command is made and the result is
    // false.
    return cache && LinkAnnotationEditing::applyAsCommand(document, cache, {link});
}
