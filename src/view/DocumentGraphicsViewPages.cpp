// The page operations of the document view.
#include "view/DocumentGraphicsView.h"

#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "history/AutoSaveHandler.h"
#include "history/AutoSavePageItems.h"
#include "history/PageEdits.h"
#include "history/PageCommands.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"

#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <memory>

using nsKestrum::IPDFDocPages;
using nsKestrum::PdfAutoPtr;

void DocumentGraphicsView::onInsertPageFromNew(int insertIndex, int pageNum)
{
    // A count of zero or less pushes nothing, so the undo stack gets no step without effect. The
    // insert index is handed on as it came; nothing here checks it against the page count.
    if (m_document && pageNum > 0)
        m_document->pushCommand(new InsertPageCommand(m_document, insertIndex, pageNum));
}

void DocumentGraphicsView::onInsertPageFromFile(QPair<const QString, const IPDFDocumentPtr> srcDocument, int startIndex,
                                                FileType fileType)
{
    // The second half of the pair is the open source document, and without it no command is made.
    // The string in the first half is passed on unread.
    if (m_document && srcDocument.second)
        m_document->pushCommand(new InsertPageCommand(m_document, srcDocument, startIndex, fileType));
}

void DocumentGraphicsView::onRotatePage(QList<int> pageList, int rotateDirection)
{
    // An empty list leaves the undo stack alone. The direction uses the coding seen in
    // rotatePressedPage: 1 for right, 0 for the other way.
    if (m_document && !pageList.isEmpty())
        m_document->pushCommand(new RotatePageCommand(m_document, pageList, rotateDirection));
}

void DocumentGraphicsView::rotatePressedPage(bool right)
{
    // Works on the page last pressed, which need not be the current one, and puts it into a list
    // of one, so the same command serves this and onRotatePage.
    if (m_document && m_pressedPageItem)
        m_document->pushCommand(new RotatePageCommand(m_document, {m_pressedPageItem->pageIndex()}, right ? 1 : 0));
}

void DocumentGraphicsView::onExchangePagesBy(QList<int> dragItemIndexList, int dropIndex, int insertRowIndex)
{
    // Only an empty drag is refused here; both target positions go to the command as given.
    if (m_document && !dragItemIndexList.isEmpty())
        m_document->pushCommand(new ExchangePagesCommand(m_document, dragItemIndexList, dropIndex, insertRowIndex));
}

void DocumentGraphicsView::onPageCropBoxChange(QList<int> pages, QRectF rect)
{
    DocumentGraphicsScene* scene = documentScene();
    if (!m_document || !scene)
        return;
    // Only pages that exist: the three lists stay aligned.
    QList<int> kept;
    QList<QRectF> newBoxes;
    QList<QRectF> oldBoxes;
    // An index that is out of range, or whose page cannot be had, is left out of all three lists
    // at once. In a document of three pages, a request for pages 1 and 7 gives lists with one
    // entry each, for page 1.
    for (int index : qAsConst(pages)) {
        // The range is tested before at(), because QList::at() must not be called with an index
        // outside the list.
        PageGraphicsItem* item = index >= 0 && index < scene->pageItemCount() ? scene->pageItems().at(index) : nullptr;
        const IPDFDocPagePtr page = item ? item->pdfDocPage(true) : IPDFDocPagePtr();
        if (!page)
            continue;
        kept << index;
        newBoxes << rect;
        // The old box is read before the command is pushed, while the page still has it, so the
        // command knows what to go back to.
        oldBoxes << toQRectF(page->GetCropBox());
    }
    if (!kept.isEmpty())
        m_document->pushCommand(new PageCropCommand(m_document, kept, newBoxes, oldBoxes));
}

void DocumentGraphicsView::onDeletePage(QList<int> deletePageList)
{
    if (!m_document || deletePageList.isEmpty() || !m_document->permits(DocumentPermission::kEdit))
        return;
    // The view may be destroyed while the worker is busy; the finishing step then finds a null
    // pointer and leaves the view alone.
    QPointer<DocumentGraphicsView> self(this);
    // Carries the result from the worker step to the finishing step. Both lambdas share ownership,
    // so the list outlives this method.
    auto removed = std::make_shared<QList<int>>();
    DocumentDetail* document = m_document;
    // The removal cannot be undone; its journal block is taken in the order of the edits.
    const std::shared_ptr<AutoSaveHandler> handler = document->autoSaveHandler();
    const AutoSaveHandler::TicketPtr ticket = handler ? handler->reserve() : nullptr;
    DocumentWorker::instance()->async<void>(
        document->id(),
        [document, deletePageList, removed, handler, ticket]() {
            // The pages as numbered before the deletion, all looked up first.
            *removed = pageedits::removePages(document->pdfPages(), deletePageList);
            // Without a handler there is no journal, and when nothing was removed there is nothing
            // to record.
            if (!handler || removed->isEmpty())
                return;
            auto record = std::make_shared<AutoSaveRemovePageItem>(nullptr, AutoSaveBlock());
            record->setPageIndexes(pageedits::sequentialIndexes(*removed));
            handler->write(ticket, record);
        },
        document,
        [self, removed]() {
            if (self)
                self->showPagesDeleted(*removed);
        },
        DocumentWorker::Normal, false);
}

void DocumentGraphicsView::showPagesDeleted(const QList<int>& pages)
{
    // A deletion that removed nothing changes no count, sets no flag and sends no signal.
    if (!m_document || pages.isEmpty())
        return;
    DocumentGraphicsScene* scene = documentScene();
    // The count drops by the pages really removed, not by those asked for: ten pages with three
    // removed leave seven.
    m_document->setPageCount(m_document->pageCount() - pages.size());
    // The scene shrinking on the way moves the scroll bars: that chooses no other page. The
    // page shown stays, or the one taking its place when it went.
    const bool guard = m_scrollSyncGuard;
    m_scrollSyncGuard = true;
    // The items must leave the scene before forgetRemovedItems runs, since that method finds stale
    // pointers by comparing them with the scene's remaining items.
    if (scene)
        scene->deletePageGraphicsItem(pages);
    forgetRemovedItems();
    // The deletion pushes no command on the undo stack, so the document is marked as changed here.
    m_document->setStateFlag(DocumentDetail::ModifiedOutside, true);
    emit m_document->documentPageDeleted();
    if (scene)
        scene->layoutPages(pageMode());
    m_scrollSyncGuard = guard;
    // When the current item survived, its own index counts. Otherwise the index already clamped by
    // forgetRemovedItems is used: if the last of five pages goes, 4 becomes 3.
    const int shown = m_currentPageItem ? m_currentPageItem->pageIndex() : m_currentPageIndex;
    // Made current again, so that its new index is reported.
    m_currentPageItem = nullptr;
    gotoPage(shown, QPointF(0, 0));
    // Centring moves the scroll bar as well, and that move must not choose another page either.
    m_scrollSyncGuard = true;
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum() / 2);
    m_scrollSyncGuard = false;
    viewport()->update();
    // Sent last, when layout and current page are settled. The list still holds the page numbers
    // from before the deletion.
    if (DisplayController* controller = m_document->displayController())
        emit controller->deletePagesFinished(pages);
}

void DocumentGraphicsView::forgetRemovedItems()
{
    DocumentGraphicsScene* scene = documentScene();
    const QList<PageGraphicsItem*> items = scene ? scene->pageItems() : QList<PageGraphicsItem*>();
    // Compares addresses only and never looks inside an item, because a removed item may already
    // be deleted. A null pointer does not count as gone.
    auto gone = [&items](PageGraphicsItem* item) { return item && !items.contains(item); };
    if (gone(m_pressedPageItem))
        m_pressedPageItem = nullptr;
    if (gone(m_currentPageItem))
        m_currentPageItem = nullptr;
    m_visiblePageItems.erase(std::remove_if(m_visiblePageItems.begin(), m_visiblePageItems.end(), gone),
                             m_visiblePageItems.end());
    // erase() returns the iterator after the removed entry; stepping on from the erased one would
    // be invalid.
    for (auto it = m_exposedPages.begin(); it != m_exposedPages.end();)
        it = gone(*it) ? m_exposedPages.erase(it) : std::next(it);
    // With five pages, current index 4 and two pages removed, the index becomes 2. The empty case
    // is split off because std::clamp needs an upper bound not below the lower one, and a size of
    // 0 would give -1.
    m_currentPageIndex = items.isEmpty() ? -1 : std::clamp(m_currentPageIndex, 0, int(items.size()) - 1);
}

void DocumentGraphicsView::onExtractPageToNewFile(QList<int> extractPageList, PdfAutoPtr<nsKestrum::IPDFDocument> srcDocument,
                                                  FileType type)
{
    if (!m_document || !srcDocument)
        return;
    QPointer<DocumentGraphicsView> self(this);
    // Counts the pages copied so far and is also the index the next copy goes to. If the second of
    // three pages fails, the first lands at 0 and the third at 1.
    auto imported = std::make_shared<int>(0);
    // The page count before the import, taken on the worker; the finishing step needs it to find
    // the pages that were there first.
    auto blankPages = std::make_shared<int>(0);
    DocumentDetail* document = m_document;
    // Pages copied from an open document cannot be replayed: the journal of the new document
    // records nothing until it starts again from a base written once they are in.
    if (const std::shared_ptr<AutoSaveHandler> handler = document->autoSaveHandler())
        handler->hold();
    DocumentWorker::instance()->async<void>(
        document->id(),
        [document, extractPageList, srcDocument, type, imported, blankPages]() {
            const PdfAutoPtr<IPDFDocPages> pages = document->pdfPages();
            const PdfAutoPtr<IPDFDocPages> from(srcDocument->GetPages());
            if (!pages || !from)
                return;
            *blankPages = pages->GetCount();
            DisplayController* controller = document->displayController();
            for (int i = 0; i < extractPageList.size(); ++i) {
                const IPDFDocPagePtr page(from->GetPage(extractPageList[i]));
                if (page) {
                    // For this type the content is dropped and loaded again after
                    // PrepareForImport, so the import works on content loaded after that call.
                    if (type == OfdFileType) {
                        page->PrepareForImport();
                        page->UnloadContent();
                        page->LoadContent();
                    }
                    // Copies one after the other: a page that could not be copied leaves no gap.
                    if (pages->ImportPage(*imported, page.get()))
                        ++*imported;
                }
                // Progress counts the list entries tried, including those that could not be
                // copied, so it runs from 1 up to the length of the list.
                if (controller)
                    emit controller->extractPageProgress(float(i + 1));
            }
        },
        document,
        [self, imported, blankPages]() {
            if (!self || !self->m_document)
                return;
            const int count = *imported;
            // When nothing was copied, the pages the document was made with stay, and the document
            // does not end up without pages.
            if (count > 0) {
                self->m_document->setPageCount(self->m_document->pageCount() + count);
                if (DocumentGraphicsScene* scene = self->documentScene()) {
                    scene->insertPageGraphicsItem(0, count);
                    scene->layoutPages(self->pageMode());
                }
                // The pages the new document was made with go.
                QList<int> blank;
                // The copies went in at the front and pushed the first pages back. With three
                // copies and one earlier page, that page now has index 3.
                for (int i = 0; i < *blankPages; ++i)
                    blank << count + i;
                // This starts a worker task of its own, which lowers the page count and updates
                // the scene when it finishes.
                self->onDeletePage(blank);
            }
            // The document as made is the journal's base, as a new document's file is.
            if (const std::shared_ptr<AutoSaveHandler> handler = self->m_document->autoSaveHandler())
                handler->rebase(self->m_document);
            // Also sent with 0 when no page could be copied, so a listener hears of the end in
            // that case too.
            emit self->extracted(count);
        },
        DocumentWorker::Normal, false);
}
