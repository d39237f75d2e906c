// The document's watermark records: a record from XML added, every watermark removed, each as
// one WatermarkGroupCommand; and watermarks built for the journal's replay.
#include "document/DocumentDetail.h"

#include "document/DocumentWorker.h"
#include "document/WatermarkInfo.h"
#include "history/WatermarkGroupCommand.h"
#include "protection/WatermarkCreate.h"
#include "widgets/MessageBoxes.h"

#include <QGraphicsView>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>

using nsKestrum::IPDFWatermark;
using nsKestrum::IPDFWatermarkChange;
using nsKestrum::IPDFWatermarks;
using nsKestrum::PdfAutoPtr;

namespace {

// One group of changes, gathered on the worker.
struct WatermarkGroup {
    // Runs in step with watermarks: entry i of both belongs to one watermark. The pages list does
    // not, since one watermark can add several pages, and a page can appear more than once.
    QList<PdfAutoPtr<IPDFWatermarkChange>> changes;
    QList<PdfAutoPtr<IPDFWatermark>> watermarks;
    QList<int> pages;

    // The change of a watermark; the watermark (and with it its content and picture) stays
    // alive with the command. False without a change.
    bool add(const PdfAutoPtr<IPDFWatermarkChange>& change, const PdfAutoPtr<IPDFWatermark>& watermark)
    {
        // Leaves all three lists alone, so changes and watermarks stay equally long.
        if (!change)
            return false;
        changes << change;
        watermarks << watermark;
        pages << WatermarkCreate::pageIndexes(watermark.get());
        return true;
    }

    QList<int> sortedPages() const
    {
        // std::unique drops only equal neighbours, so the copy must be sorted first: 4, 1, 4, 2
        // becomes 1, 2, 4.
        QList<int> sorted = pages;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        return sorted;
    }
};

} // namespace

// Only builds the watermark: unlike importWatermarks, it neither adds it to the document's list
// nor pushes a command. Without pages it is built for a page count of 0.
PdfAutoPtr<IPDFWatermark> DocumentDetail::createWatermark(const WatermarkInfo& info)
{
    WatermarkCreate create;
    create.initFactory(this, false);
    const PdfAutoPtr<nsKestrum::IPDFDocPages> pages = pdfPages();
    return create.createWatermark(info, pages ? pages->GetCount() : 0);
}

// The record is checked and normalized on the calling thread, the engine objects are made on the
// worker, and the resulting change is pushed as one command. Any step that yields nothing ends the
// import without a command.
void DocumentDetail::importWatermarks(const QString& xml)
{
    WatermarkInfo info;
    if (!WatermarkInfo::fromXmlRecord(xml, &info)) {
        WarningMessageBox::warning(tr("错误"), tr("无效的XML数据"), tr("知道了"), view());
        return;
    }
    if (!info.isReadable()) {
        spdlog::warn("水印记录的字段过长，未添加水印");
        return;
    }
    info.normalize();
    // A page script names no file of this computer.
    info[WatermarkInfo::FilePath].clear();
    DocumentWorker* worker = DocumentWorker::instance();
    worker->flushGlobalQueue();
    WatermarkGroup group;
    // The locals captured by reference stay valid because this call blocks. An early return inside
    // leaves the group empty, which the check after the call treats as nothing to do.
    worker->sync<void>([this, &info, &group] {
        WatermarkCreate create;
        create.initFactory(this, false);
        const PdfAutoPtr<IPDFWatermarks> watermarks = create.watermarks();
        const PdfAutoPtr<nsKestrum::IPDFDocPages> pages = pdfPages();
        if (!watermarks || !pages)
            return;
        const PdfAutoPtr<IPDFWatermark> watermark = create.createWatermark(info, pages->GetCount());
        if (watermark)
            group.add(PdfAutoPtr<IPDFWatermarkChange>(watermarks->Add(watermark.get())), watermark);
    });
    if (group.changes.isEmpty())
        return;
    auto command = std::make_unique<WatermarkGroupCommand>(this, group.sortedPages(), group.changes, group.watermarks);
    command->setWatermarkChanges({info}, {}, {});
    // Ownership passes on only when the push succeeds; a refused command stays with the unique_ptr
    // and is deleted here.
    if (pushCommand(command.get()))
        command.release();
}

// Works in two blocking worker steps: the first loads and counts, the second removes. Between them
// the calling thread can show its message when there is nothing to remove.
void DocumentDetail::removeWatermarks()
{
    if (!view())
        return;
    DocumentWorker* worker = DocumentWorker::instance();
    PdfAutoPtr<IPDFWatermarks> watermarks;
    // Stays 0 without a document, without a watermark list or when loading fails, so all these
    // cases end in the same message.
    int count = 0;
    worker->sync<void>([this, &watermarks, &count] {
        const PdfAutoPtr<nsKestrum::IPDFDocument> document = pdfDocument();
        watermarks = PdfAutoPtr<IPDFWatermarks>(document ? document->GetWatermarks() : nullptr);
        if (watermarks && watermarks->Load(nullptr))
            count = watermarks->GetCount();
    });
    if (count <= 0) {
        WarningMessageBox::warning(tr("提示"), tr("没有水印或者水印不是从“QuorvelOFD”创建的。"), tr("知道了"), view());
        return;
    }
    if (!pdfPages())
        return;
    worker->flushGlobalQueue();
    WatermarkGroup group;
    QList<int> positions;
    worker->sync<void>([&watermarks, &group, &positions] {
        // Every watermark is fetched before the first removal, so i below is its position in the
        // untouched list and removals cannot shift the ones still to come.
        QList<PdfAutoPtr<IPDFWatermark>> all;
        for (int i = 0; i < watermarks->GetCount(); ++i)
            all << PdfAutoPtr<IPDFWatermark>(watermarks->GetAt(i));
        // Changes are gathered from first to last but positions from last to first, so the two
        // lists do not pair by index. Three watermarks give positions 2, 1, 0; if the middle one
        // yields no change, they are 2, 0.
        for (int i = 0; i < all.size(); ++i) {
            // From the last: each position holds while the ones after it are gone.
            if (all[i] && group.add(PdfAutoPtr<IPDFWatermarkChange>(watermarks->Remove(all[i].get())), all[i]))
                positions.prepend(i);
        }
    });
    if (group.changes.isEmpty())
        return;
    auto command = std::make_unique<WatermarkGroupCommand>(this, group.sortedPages(), group.changes, group.watermarks);
    command->setWatermarkChanges({}, positions, {});
    if (pushCommand(command.get()))
        command.release();
}
