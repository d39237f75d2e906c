/*
 * Undoable insertions, moves, rotations and crops of a document's pages. A redo or undo first
 * reserves its turn in the auto-save journal on the GUI thread, then queues an engine step for the
 * worker, and a show step back on the GUI thread tells the view. One of the two steps answers the
 * journal: a redo appends a record, an undo drops the last block. Both directions must therefore
 * agree on when a block exists, or an undo would drop another command's.
 */
#include "history/PageCommands.h"

#include "document/DocumentDetail.h"
#include "document/DocumentSession.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "history/AutoSaveHandler.h"
#include "history/AutoSavePageItems.h"
#include "history/PageEdits.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

using nsKestrum::IPDFDocPages;
using nsKestrum::PdfAutoPtr;

namespace {

// One task on the document's middle queue: work on the worker, then show on the GUI thread
// while the document lives.
void queue(DocumentDetail* document, std::function<void()> work, std::function<void()> show)
{
    if (!document)
        return;
    // The document may be destroyed while the task waits. QPointer is null then, and show, which
    // emits the document's signals, is skipped.
    QPointer<DocumentDetail> guard(document);
    DocumentWorker::instance()->async<void>(
        document->id(), std::move(work), document,
        [guard, show = std::move(show)]() {
            if (guard)
                show();
        },
        DocumentWorker::Normal, false);
}

// The journal's turn of a command direction, taken on the GUI thread in stack order; null
// without a journal.
AutoSaveHandler::TicketPtr reserveJournal(DocumentDetail* document)
{
    const std::shared_ptr<AutoSaveHandler> handler = document ? document->autoSaveHandler() : nullptr;
    return handler ? handler->reserve() : nullptr;
}

// Appends the record (forward) or drops the last block (back) in the ticket's turn.
void answerJournal(DocumentDetail* document, const AutoSaveHandler::TicketPtr& ticket, bool forward,
                   const AutoSaveItem::Ptr& record)
{
    // The handler is looked up again, as the document can gain or lose one after the reservation.
    // If it had none when the command was reserved, the ticket is null and nothing is written.
    const std::shared_ptr<AutoSaveHandler> handler = document ? document->autoSaveHandler() : nullptr;
    if (!handler || !ticket)
        return;
    if (forward)
        handler->write(ticket, record);
    else
        handler->removeLast(ticket);
}

} // namespace

// ---- insert ---------------------------------------------------------------------------------

struct InsertPageCommand::State {
    DocumentDetail* document = nullptr;
    bool fromFile = false;
    int index = 0;
    int pageNum = 0;
    QString path;
    IPDFDocumentPtr source;
    FileType fileType = PdfFileType;
    QSizeF pageSize;
    // The pages the last redo added to the document, and their indexes; the source's pages it
    // was to add.
    QList<IPDFDocPagePtr> inserted;
    int wanted = 0;
    QList<int> indexes;
    int removed = 0;

    // The journal's record of an insertion of count pages.
    AutoSaveItem::Ptr record(int count) const
    {
        if (!fromFile) {
            auto item = std::make_shared<AutoSaveInsertBlankPageItem>(nullptr, AutoSaveBlock());
            item->setStartIndex(index);
            item->setPageCount(count);
            // The size the new pages were given (their items may not know it yet).
            item->setPageSize(pageSize);
            return item;
        }
        auto item = std::make_shared<AutoSaveInsertDocumentPageItem>(document, AutoSaveBlock());
        item->setStartIndex(index);
        item->setFilePath(path);
        return item;
    }
};

InsertPageCommand::InsertPageCommand(DocumentDetail* document, const int& insertIndex, const int& pageNum, QUndoCommand* parent)
    : QUndoCommand(parent), m_state(std::make_shared<State>())
{
    m_state->document = document;
    m_state->index = insertIndex;
    m_state->pageNum = pageNum;
}

InsertPageCommand::InsertPageCommand(DocumentDetail* document, const QPair<const QString, const IPDFDocumentPtr>& srcDocument,
                                     const int& startIndex, const FileType& fileType, QUndoCommand* parent)
    : QUndoCommand(parent), m_state(std::make_shared<State>())
{
    m_state->document = document;
    m_state->fromFile = true;
    m_state->index = startIndex;
    m_state->path = srcDocument.first;
    m_state->source = srcDocument.second;
    m_state->fileType = fileType;
}

// QUndoStack::push calls redo at once, so this also does the first insertion; the constructors
// only store the request.
void InsertPageCommand::redo()
{
    todo(true);
}

void InsertPageCommand::undo()
{
    todo(false);
}

void InsertPageCommand::todo(bool forward)
{
    // The steps hold the state, not the command: the undo stack can delete the command while its
    // task still waits, for instance when a push discards undone commands.
    const std::shared_ptr<State> s = m_state;
    DocumentDetail* document = s->document;
    if (!document)
        return;
    const AutoSaveHandler::TicketPtr ticket = reserveJournal(s->document);
    // New pages take the size of the first page as the view shows it, read here on the GUI thread.
    emit document->firstPageSizeWanted(&s->pageSize);
    auto work = [s, forward]() {
        const PdfAutoPtr<IPDFDocPages> pages = s->document->pdfPages();
        if (!pages)
            return;
        DocumentDetail* document = s->document;
        if (!forward) {
            // Pages are removed by identity, so the shift of indexes after each removal does not
            // matter. Only successful removals count: if 2 of 3 pages go, show lowers the page
            // count by 2.
            s->removed = 0;
            for (const IPDFDocPagePtr& page : qAsConst(s->inserted))
                s->removed += pages->RemovePage(page.get()) ? 1 : 0;
            return;
        }
        // A redo after an undo makes new pages, so the list of the earlier run is dropped first.
        s->inserted.clear();
        if (!s->fromFile) {
            // The size stays empty if no receiver ever filled it in. No page is made then, and
            // show finds an empty list and leaves view and journal alone.
            if (s->pageSize.isEmpty())
                return;
            for (int i = 0; i < s->pageNum; ++i) {
                // Each page goes behind those already made: index 3 and pageNum 2 insert at 3,
                // then at 4. One page per call lets progress be reported in between.
                s->inserted << pageedits::insertBlankPages(pages, s->index + s->inserted.size(), 1, s->pageSize);
                emit document->insertPageProgress(float(i + 1));
            }
            return;
        }
        const PdfAutoPtr<IPDFDocPages> from(s->source ? s->source->GetPages() : nullptr);
        // A null source wants 0 pages, which keeps show from reporting a shortfall.
        s->wanted = from ? from->GetCount() : 0;
        // The copies, not the source's pages: undo removes what was inserted.
        s->inserted = pageedits::importPages(pages, s->index, s->source, s->fileType == OfdFileType, [document](int done) {
            emit document->insertPageProgress(float(done));
        });
    };
    auto show = [s, forward, ticket]() {
        DocumentDetail* document = s->document;
        if (forward) {
            const int count = s->inserted.size();
            // Built from what was inserted, not from what was asked: index 3 with 2 pages gives 3
            // and 4. The undo hands the same list back to the view.
            s->indexes.clear();
            for (int i = 0; i < count; ++i)
                s->indexes << s->index + i;
            // Nothing inserted: nothing to show and nothing to record.
            if (count > 0) {
                document->setPageCount(document->pageCount() + count);
                emit document->pagesInserted(s->index, s->indexes);
                answerJournal(document, ticket, true, s->record(count));
            }
            // Pages the engine could not copy (one its file's bounds leave in part among them)
            // are said; nothing follows the message.
            if (s->fromFile && count < s->wanted)
                document->session()->showFailure(
                    QCoreApplication::translate("InsertPageCommand", "有%1页未能插入").arg(s->wanted - count));
            return;
        }
        // An insertion that inserted nothing wrote no block.
        if (s->inserted.isEmpty())
            return;
        // Drops the block the matching redo wrote; the test above mirrors count > 0 there, which
        // keeps blocks written and dropped in balance.
        answerJournal(document, ticket, false, nullptr);
        document->setPageCount(document->pageCount() - s->removed);
        emit document->insertedPagesRemoved(s->indexes);
    };
    queue(document, std::move(work), std::move(show));
}

// ---- exchange -------------------------------------------------------------------------------

struct ExchangePagesCommand::State {
    DocumentDetail* document = nullptr;
    QList<int> dragItemIndexList;
    int dropIndex = 0;
    int insertRowIndex = 0;
    // The moved pages (index before the move, page) in page order.
    QList<QPair<int, IPDFDocPagePtr>> moved;
    // For the page at each position after the move, its index before it, as the view told.
    QList<int> before;
};

ExchangePagesCommand::ExchangePagesCommand(DocumentDetail* document, const QList<int>& dragItemIndexList,
                                           const int& dropIndex, const int& insertRowIndex, QUndoCommand* parent)
    : QUndoCommand(parent), m_state(std::make_shared<State>())
{
    m_state->document = document;
    m_state->dragItemIndexList = dragItemIndexList;
    m_state->dropIndex = dropIndex;
    m_state->insertRowIndex = insertRowIndex;
}

void ExchangePagesCommand::redo()
{
    todo(true);
}

void ExchangePagesCommand::undo()
{
    todo(false);
}

void ExchangePagesCommand::todo(bool forward)
{
    const std::shared_ptr<State> s = m_state;
    if (!s->document)
        return;
    const AutoSaveHandler::TicketPtr ticket = reserveJournal(s->document);
    // This command answers the journal on the worker, right after the move, because whether there
    // is a block depends on the pages found here.
    auto work = [s, forward, ticket]() {
        const PdfAutoPtr<IPDFDocPages> pages = s->document->pdfPages();
        if (!pages)
            return;
        // Looked up anew on each redo, while an undo works on what the last redo found. Holding
        // the pages with their old indexes lets them be put back although their positions have
        // changed.
        if (forward)
            s->moved = pageedits::pagesAt(pages, s->dragItemIndexList);
        // A move that moved nothing wrote no block.
        if (s->moved.isEmpty())
            return;
        if (!forward) {
            pageedits::moveBack(pages, s->moved);
            answerJournal(s->document, ticket, false, nullptr);
            return;
        }
        pageedits::moveToRow(pages, s->moved, s->insertRowIndex);
        auto record = std::make_shared<AutoSaveMovePageItem>(nullptr, AutoSaveBlock());
        // The record takes the indexes from before the move, in page order and only for pages that
        // were found: a drag list of 5, 2 is recorded as 2, 5.
        QList<int> indexes;
        for (const auto& entry : qAsConst(s->moved))
            indexes << entry.first;
        record->setPageIndexes(indexes);
        record->setInsertRowIndex(s->insertRowIndex);
        answerJournal(s->document, ticket, true, record);
    };
    // The receiver of pagesMoved writes the old order into before through the pointer, and the
    // undo passes it back to restore the view. If before is 0, 3, 1, 2, position 1 now shows the
    // page that was at 3.
    auto show = [s, forward]() {
        if (forward)
            emit s->document->pagesMoved(s->dragItemIndexList, s->insertRowIndex, &s->before);
        else
            emit s->document->pagesMovedBack(s->before, s->dragItemIndexList);
    };
    queue(s->document, std::move(work), std::move(show));
}

// ---- rotate ---------------------------------------------------------------------------------

struct RotatePageCommand::State {
    DocumentDetail* document = nullptr;
    QList<int> pages;
    int rotateDirection = 0;
};

RotatePageCommand::RotatePageCommand(DocumentDetail* document, const QList<int>& pages, int rotateDirection,
                                     QUndoCommand* parent)
    : QUndoCommand(parent), m_state(std::make_shared<State>())
{
    m_state->document = document;
    m_state->pages = pages;
    m_state->rotateDirection = rotateDirection;
}

void RotatePageCommand::redo()
{
    todo(true);
}

void RotatePageCommand::undo()
{
    todo(false);
}

void RotatePageCommand::todo(bool forward)
{
    const std::shared_ptr<State> s = m_state;
    if (!s->document)
        return;
    const AutoSaveHandler::TicketPtr ticket = reserveJournal(s->document);
    auto work = [s, forward]() {
        // Direction 0 turns left on redo and right on undo; any other value turns right on redo
        // and left on undo, so an undo reverses its redo.
        const bool left = (s->rotateDirection == 0) == forward;
        const PdfAutoPtr<IPDFDocPages> pages = s->document->pdfPages();
        for (int index : qAsConst(s->pages)) {
            if (!pages || index < 0 || index >= pages->GetCount())
                continue;
            const IPDFDocPagePtr page(pages->GetPage(index));
            if (!page)
                continue;
            // The remainder keeps the sign: a left turn from 0 is -90.
            page->SetRotation(pageedits::turned(page->GetRotation(), left));
            page->UnloadContent();
        }
    };
    auto show = [s, forward, ticket]() {
        // An empty list turns no page, so neither direction touches the journal.
        if (s->pages.isEmpty())
            return;
        emit s->document->pagesRotated(s->pages);
        AutoSaveItem::Ptr record;
        // Only a redo builds a record, with its own direction. An undo appends no opposite turn;
        // it drops this block, and its record stays null.
        if (forward) {
            auto item = std::make_shared<AutoSaveRotatePageItem>(nullptr, AutoSaveBlock());
            item->setLeftRotation(s->rotateDirection == 0);
            item->setPageIndexes(s->pages);
            record = item;
        }
        answerJournal(s->document, ticket, forward, record);
    };
    queue(s->document, std::move(work), std::move(show));
}

// ---- crop -----------------------------------------------------------------------------------

struct PageCropCommand::State {
    DocumentDetail* document = nullptr;
    QList<int> pages;
    // Both box lists run parallel to pages: box i belongs to page i. An undo restores the caller's
    // oldBoxes; nothing is read back from the pages.
    QList<QRectF> newBoxes;
    QList<QRectF> oldBoxes;
};

PageCropCommand::PageCropCommand(DocumentDetail* document, const QList<int>& pages, const QList<QRectF>& newBoxes,
                                 const QList<QRectF>& oldBoxes, QUndoCommand* parent)
    : QUndoCommand(parent), m_state(std::make_shared<State>())
{
    m_state->document = document;
    m_state->pages = pages;
    m_state->newBoxes = newBoxes;
    m_state->oldBoxes = oldBoxes;
}

void PageCropCommand::redo()
{
    todo(true);
}

void PageCropCommand::undo()
{
    todo(false);
}

void PageCropCommand::todo(bool forward)
{
    const std::shared_ptr<State> s = m_state;
    if (!s->document)
        return;
    const AutoSaveHandler::TicketPtr ticket = reserveJournal(s->document);
    auto work = [s, forward, ticket]() {
        // Recorded before the pages change.
        AutoSaveItem::Ptr record;
        if (forward) {
            auto item = std::make_shared<AutoSavePageCorpItem>(nullptr, AutoSaveBlock());
            item->setPageIndexs(s->pages);
            item->setDesRects(s->newBoxes);
            item->setOriRects(s->oldBoxes);
            record = item;
        }
        // Answered ahead of the checks below in both directions, so a redo's block is matched by
        // its undo even if no page could be changed.
        answerJournal(s->document, ticket, forward, record);
        const PdfAutoPtr<IPDFDocPages> pages = s->document->pdfPages();
        if (!pages)
            return;
        const QList<QRectF>& boxes = forward ? s->newBoxes : s->oldBoxes;
        // Stops at the shorter list: 3 pages with 2 boxes leave the third page as it is.
        for (int i = 0; i < s->pages.size() && i < boxes.size(); ++i) {
            if (s->pages[i] < 0 || s->pages[i] >= pages->GetCount())
                continue;
            const IPDFDocPagePtr page(pages->GetPage(s->pages[i]));
            if (!page)
                continue;
            // The box is set on loaded content, which is then unloaded and loaded again so that it
            // is built under the new box.
            if (!page->IsContentLoaded())
                page->LoadContent();
            page->SetCropBox(toPdfRect(boxes[i]));
            page->UnloadContent();
            page->LoadContent();
        }
    };
    auto show = [s]() { emit s->document->pagesCropped(s->pages); };
    queue(s->document, std::move(work), std::move(show));
}
