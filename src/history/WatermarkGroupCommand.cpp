#include "history/WatermarkGroupCommand.h"

#include "app/EngineMetaTypes.h"
#include "document/DocumentDetail.h"
#include "document/PDFProgress.h"
#include "history/AutoSaveHandler.h"
#include "history/AutoSaveWatermarkItem.h"

using nsKestrum::IPDFWatermark;
using nsKestrum::IPDFWatermarkChange;
using nsKestrum::PdfAutoPtr;

struct WatermarkGroupCommand::State {
    DocumentDetail* document = nullptr;
    QList<int> pages;
    QList<PdfAutoPtr<IPDFWatermarkChange>> changes;
    QList<PdfAutoPtr<IPDFWatermark>> watermarks;
    QList<WatermarkInfo> added;
    QList<int> deleted;
    QList<QPair<int, WatermarkInfo>> updated;
    PdfAutoPtr<PDFProgress> progress;
};

WatermarkGroupCommand::WatermarkGroupCommand(DocumentDetail* document, const QList<int>& pages,
                                             const QList<PdfAutoPtr<IPDFWatermarkChange>>& changes,
                                             const QList<PdfAutoPtr<IPDFWatermark>>& watermarks, QUndoCommand* parent)
    : QUndoCommand(parent), m_state(std::make_shared<State>())
{
    m_state->document = document;
    m_state->pages = pages;
    m_state->changes = changes;
    m_state->watermarks = watermarks;
    m_state->progress = PdfAutoPtr<PDFProgress>(new PDFProgress(nullptr));
    // Announced at construction, before any redo can run, so listeners can attach to the sink
    // before it first reports.
    if (document)
        emit document->progressSinkCreated(m_state->progress.get());
}

WatermarkGroupCommand::~WatermarkGroupCommand() = default;

void WatermarkGroupCommand::setWatermarkChanges(const QList<WatermarkInfo>& added, const QList<int>& deleted,
                                                const QList<QPair<int, WatermarkInfo>>& updated)
{
    // Pushing a command onto a QUndoStack calls redo at once, so data set after the push would
    // come too late for the first journal record.
    m_state->added = added;
    m_state->deleted = deleted;
    m_state->updated = updated;
}

void WatermarkGroupCommand::redo()
{
    todo(true);
}

void WatermarkGroupCommand::undo()
{
    todo(false);
}

void WatermarkGroupCommand::todo(bool forward)
{
    const std::shared_ptr<State> s = m_state;
    DocumentDetail* document = s->document;
    if (!document)
        return;
    const std::shared_ptr<AutoSaveHandler> handler = document->autoSaveHandler();
    // The journal's turn is taken now, in stack order.
    const AutoSaveHandler::TicketPtr ticket = handler ? handler->reserve() : nullptr;
    document->setInputBlocked(true);
    auto work = [s, forward, handler, ticket]() {
        if (handler && forward) {
            auto record = std::make_shared<AutoSaveWatermarkItem>(nullptr, AutoSaveBlock());
            record->setChanges(s->added, s->deleted, s->updated, s->pages);
            handler->write(ticket, record);
        } else if (handler) {
            // Undo adds no record of its own; it takes the last one back, using the turn reserved
            // for it.
            handler->removeLast(ticket);
        }
        // The page handles are kept through the changes, so the pages reloaded at the end are the
        // same ones that were loaded here. Indexes without a page are skipped.
        QList<IPDFDocPagePtr> pages;
        for (int index : qAsConst(s->pages)) {
            const IPDFDocPagePtr page = s->document->page(index);
            if (!page)
                continue;
            if (!page->IsContentLoaded())
                page->LoadContent();
            pages << page;
        }
        PDFProgress* progress = s->progress.get();
        // Each change fills one unit of the range: with three changes, the second starts at offset
        // 1 of 3. A null change still takes its unit.
        progress->setRangeScale(float(s->changes.size()));
        for (int i = 0; i < s->changes.size(); ++i) {
            progress->setProgressOffset(float(i));
            if (!s->changes[i])
                continue;
            if (forward)
                s->changes[i]->Redo(progress);
            else
                s->changes[i]->Undo(progress);
        }
        // Unloading first makes LoadContent read the page again instead of keeping the content
        // from before the changes.
        for (const IPDFDocPagePtr& page : qAsConst(pages)) {
            page->UnloadContent();
            page->LoadContent();
        }
    };
    auto show = [s]() {
        // Pairs with the block set before queueing; without it the view would go on ignoring
        // input.
        s->document->setInputBlocked(false);
        emit s->document->watermarkPagesChanged(s->pages);
    };
    document->async<void>(std::move(work), std::move(show), DocumentWorker::Normal, false);
}
