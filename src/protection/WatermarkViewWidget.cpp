/*
 * Keeps a list of proposed watermark additions, updates and deletions and paints one page as it
 * would look with them. The data methods hand a small change function to record, which runs it on
 * the worker under the lock and then calls updatePixmap. That goes through updatePage and
 * createPixmap to renderPage, and the finished image comes back to the GUI thread to be scaled by
 * adjustPixmapRect and painted. setWatermarkCreate has to come before updatePage, which does
 * nothing without a builder, and a page must have been chosen before recorded changes become
 * visible.
 */
#include "protection/WatermarkViewWidget.h"

#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/PdfCollections.h"
#include "document/PdfImageBuilder.h"
#include "protection/WatermarkCreate.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>

#include <vector>

using nsKestrum::IPDFWatermark;
using nsKestrum::PdfAutoPtr;

// The builder and page count are held here as well as in the widget, so a queued task can build
// watermarks without reading widget members. updateItems and updateInfos describe the same
// updates, one with the watermarks and one with the document positions, and have to be changed
// together.
struct WatermarkViewWidget::Pending {
    mutable QMutex mutex;
    std::shared_ptr<WatermarkCreate> builder;
    int pageCount = 0;
    QList<AddItem> addItems;
    QList<UpdateItem> updateItems;
    QList<QPair<int, WatermarkInfo>> updateInfos;
    // Holds at most one watermark, the one set by setUpdateWatermark. It is only left out of the
    // render and has no getter, so it never counts as a change to apply.
    QList<WatermarkPtr> editWatermarks;
    QList<WatermarkPtr> deleteWatermarks;
    QSet<int> deleteIndexes;

    // Called from recorded changes, so the lock is already held. Without a builder the result is
    // null; the item is still stored with its info, and rawPointers skips it when rendering.
    WatermarkPtr build(const WatermarkInfo& info) const
    {
        return builder ? builder->createWatermark(info, pageCount) : WatermarkPtr();
    }
};

namespace {

// Entries are matched by InfoID alone, so an info whose other values were edited still finds its
// earlier entry. The first match wins, and -1 means there is none.
template <class Item>
int indexOfInfo(const QList<Item>& items, const WatermarkInfo& info)
{
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).info[WatermarkInfo::InfoID] == info[WatermarkInfo::InfoID])
            return i;
    return -1;
}

// The raw pointers own nothing, so the list passed in must outlive every use of the result. Null
// entries are dropped, which can make the result shorter than the list.
std::vector<IPDFWatermark*> rawPointers(const QList<WatermarkViewWidget::WatermarkPtr>& watermarks)
{
    std::vector<IPDFWatermark*> raw;
    for (const auto& watermark : watermarks)
        if (watermark)
            raw.push_back(watermark.get());
    return raw;
}

} // namespace

WatermarkViewWidget::WatermarkViewWidget(QWidget* parent)
    : QFrame(parent, Qt::WindowFlags())
    , m_pending(std::make_shared<Pending>())
{
}

WatermarkViewWidget::~WatermarkViewWidget() = default;

// The members serve the GUI thread and the copies in m_pending serve the worker tasks, hence the
// lock for the second pair only. No render is started here.
void WatermarkViewWidget::setWatermarkCreate(const std::shared_ptr<WatermarkCreate>& builder, int pageCount)
{
    m_watermarkCreate = builder;
    m_pageCount = pageCount;
    QMutexLocker lock(&m_pending->mutex);
    m_pending->builder = builder;
    m_pending->pageCount = pageCount;
}

void WatermarkViewWidget::updatePage(int index)
{
    if (!m_watermarkCreate || !m_watermarkCreate->document())
        return;
    const PdfAutoPtr<nsKestrum::IPDFDocPage> page = m_watermarkCreate->document()->page(index);
    if (!page)
        return;
    // Remembered only once the page is known to exist, so a bad index leaves updatePixmap
    // refreshing the last good page.
    m_pageIndex = index;
    const nsKestrum::PdfSizeF size = page->GetSize();
    createPixmap(index, QSizeF(size.width, size.height));
}

void WatermarkViewWidget::updatePixmap()
{
    if (m_pageIndex >= 0)
        updatePage(m_pageIndex);
}

// The true result only says that a render was queued; its outcome arrives later with
// pixmapUpdated. The builder and the lists are captured as shared pointers, which keeps them alive
// until the task has run.
bool WatermarkViewWidget::createPixmap(int index, const QSizeF& size)
{
    const std::shared_ptr<WatermarkCreate> builder = m_watermarkCreate;
    const std::shared_ptr<Pending> pending = m_pending;
    QPointer<WatermarkViewWidget> self(this);
    DocumentWorker::instance()->enqueue(
        -1, DocumentWorker::PreviewRequest,
        [builder, pending, index, size, self] {
            const QImage image = renderPage(builder, *pending, index, size);
            // The call is posted to the application object rather than the widget, so the worker
            // never has to touch a widget that may be gone.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, image, size] {
                    // Tested on the GUI thread, where widgets are destroyed, so the widget cannot
                    // vanish between this test and the lines below.
                    if (!self)
                        return;
                    // A failed render gives a null image and so a null pixmap, which replaces the
                    // earlier picture; paintEvent then draws no page.
                    self->m_pixmap = QPixmap::fromImage(image);
                    self->m_pageSize = size;
                    self->adjustPixmapRect();
                    emit self->pixmapUpdated();
                },
                Qt::QueuedConnection);
        },
        QVariant(), DocumentWorker::High, false);
    return true;
}

QImage WatermarkViewWidget::renderPage(const std::shared_ptr<WatermarkCreate>& builder, const Pending& pending,
                                       int index, const QSizeF& size)
{
    if (!builder || !builder->document() || !builder->watermarks() || !builder->renderer())
        return QImage();
    PdfAutoPtr<nsKestrum::IPDFDocPage> page = builder->document()->page(index);
    if (!page)
        return QImage();
    if (!page->IsContentLoaded())
        page->LoadContent();
    // One pixel is rendered per page unit, with fractions cut off: a page of 595.3 by 841.9
    // becomes 595 by 841 pixels. A side below 1 becomes 0 and is refused.
    const int width = int(size.width());
    const int height = int(size.height());
    if (width <= 0 || height <= 0)
        return QImage();
    const auto renderer = builder->renderer();
    PdfAutoPtr<nsKestrum::IPDFBitmap> bitmap(renderer->CreateBitmap(32, width, height, 0));
    if (!bitmap)
        return QImage();
    bitmap->Fill(0xFFFFFFFF);
    PdfAutoPtr<nsKestrum::IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
    if (!device)
        return QImage();

    // These lists hold the references behind the raw pointers given to the collections below, so
    // they must live until the render is done.
    QList<WatermarkPtr> drawn;
    QList<WatermarkPtr> leftOut;
    {
        // The lock covers only the copying of pointers, not the slow render, so getters on the GUI
        // thread are not held up by it. An updated watermark goes into both lists: with B changed
        // to B2 and C added, B is left out while C and B2 are drawn.
        QMutexLocker lock(&pending.mutex);
        leftOut << pending.deleteWatermarks << pending.editWatermarks;
        for (const UpdateItem& item : pending.updateItems)
            leftOut << item.oldWatermark;
        for (const AddItem& item : pending.addItems)
            drawn << item.watermark;
        for (const UpdateItem& item : pending.updateItems)
            drawn << item.newWatermark;
    }
    PdfAutoPtr<nsKestrum::IPDFWatermarkCollection> toDraw(
        new (std::nothrow) nsPdfProtocol::CPdfWatermarkCollection(rawPointers(drawn)));
    PdfAutoPtr<nsKestrum::IPDFWatermarkCollection> toLeaveOut(
        new (std::nothrow) nsPdfProtocol::CPdfWatermarkCollection(rawPointers(leftOut)));
    const nsKestrum::PdfMatrix matrix = page->GetDisplayMatrix(0, 0, width, height, 0);
    const bool drawnOk = builder->watermarks()->RenderPageWithChanges(
        renderer.get(), device.get(), 0, page.get(), matrix, toDraw.get(), toLeaveOut.get(), false);
    // The device is released before the bitmap it was created on is read, whether or not the
    // render succeeded.
    device = PdfAutoPtr<nsKestrum::IPDFDevice>();
    if (!drawnOk)
        return QImage();
    return imageFromPdfBitmap(bitmap);
}

// The change runs with the mutex held, and the mutex is not recursive, so a change must not call
// the getters or clearData, which would deadlock. The render is requested only after the change
// has run, so it sees the new lists.
void WatermarkViewWidget::record(std::function<void(Pending&)> change)
{
    const std::shared_ptr<Pending> pending = m_pending;
    DocumentWorker::instance()->async<void>(
        -1,
        [pending, change] {
            QMutexLocker lock(&pending->mutex);
            change(*pending);
        },
        QCoreApplication::instance(), [self = QPointer<WatermarkViewWidget>(this)] {
            if (self)
                self->updatePixmap();
        },
        DocumentWorker::Normal, false, DocumentWorker::WatermarkRequest);
}

void WatermarkViewWidget::updateData(const QList<WatermarkInfo>& infos)
{
    record([infos](Pending& p) {
        p.addItems.clear();
        for (const WatermarkInfo& info : infos)
            p.addItems << AddItem{info, p.build(info)};
    });
}

// Adds without looking for an entry with the same InfoID; to change an existing one, updateInfo is
// the method to use.
void WatermarkViewWidget::appendData(const WatermarkInfo& info)
{
    record([info](Pending& p) { p.addItems << AddItem{info, p.build(info)}; });
}

void WatermarkViewWidget::deleteDate(const WatermarkInfo& info)
{
    record([info](Pending& p) {
        const int i = indexOfInfo(p.addItems, info);
        if (i >= 0)
            p.addItems.removeAt(i);
    });
}

// The entry is replaced in place, so the order of the additions stays the same. An unknown InfoID
// is ignored.
void WatermarkViewWidget::updateInfo(const WatermarkInfo& info)
{
    record([info](Pending& p) {
        const int i = indexOfInfo(p.addItems, info);
        if (i >= 0)
            p.addItems[i] = AddItem{info, p.build(info)};
    });
}

// A null watermark ends the exclusion, and the document's own watermark shows again in the next
// render.
void WatermarkViewWidget::setUpdateWatermark(WatermarkPtr watermark)
{
    record([watermark](Pending& p) {
        p.editWatermarks.clear();
        if (watermark)
            p.editWatermarks << watermark;
    });
}

void WatermarkViewWidget::addDeleteWatermark(int position, WatermarkPtr watermark)
{
    record([position, watermark](Pending& p) {
        // A null watermark is dropped together with its position, so no index is recorded without
        // a watermark.
        if (!watermark)
            return;
        p.deleteWatermarks << watermark;
        p.deleteIndexes.insert(position);
    });
}

// Repeated edits of one watermark stay one update. The first edit at position 2 adds an item and
// the pair (2, info); a second one with the same InfoID swaps the item's watermarks and rewrites
// the info of that pair. The item keeps its first info, which serves only for its InfoID, while
// the current values are in updateInfos.
void WatermarkViewWidget::addUpdateWatermark(const WatermarkInfo& info, int position, WatermarkPtr replaced)
{
    record([info, position, replaced](Pending& p) {
        const int i = indexOfInfo(p.updateItems, info);
        if (i < 0) {
            p.updateItems << UpdateItem{info, p.build(info), replaced};
            p.updateInfos << qMakePair(position, info);
            return;
        }
        p.updateItems[i].newWatermark = p.build(info);
        p.updateItems[i].oldWatermark = replaced;
        for (auto& pair : p.updateInfos)
            if (pair.first == position)
                pair.second = info;
    });
}

void WatermarkViewWidget::deleteUpdateWatermark(const WatermarkInfo& info)
{
    record([info](Pending& p) {
        const int i = indexOfInfo(p.updateItems, info);
        if (i < 0)
            return;
        p.updateItems.removeAt(i);
        // Runs backwards so that a removal does not shift entries still to be checked.
        for (int k = p.updateInfos.size() - 1; k >= 0; --k)
            if (p.updateInfos.at(k).second[WatermarkInfo::InfoID] == info[WatermarkInfo::InfoID])
                p.updateInfos.removeAt(k);
    });
}

// Works at once instead of through the queue, and starts no render. The builder and page count
// stay. A change that was recorded but has not run yet still goes into the emptied lists.
void WatermarkViewWidget::clearData()
{
    QMutexLocker lock(&m_pending->mutex);
    m_pending->addItems.clear();
    m_pending->updateItems.clear();
    m_pending->updateInfos.clear();
    m_pending->editWatermarks.clear();
    m_pending->deleteWatermarks.clear();
    m_pending->deleteIndexes.clear();
}

// Like the other getters, returns a copy of what has been carried out so far; a change still
// waiting in the queue is not in it.
QList<WatermarkInfo> WatermarkViewWidget::addInfos() const
{
    QMutexLocker lock(&m_pending->mutex);
    QList<WatermarkInfo> infos;
    for (const AddItem& item : m_pending->addItems)
        infos << item.info;
    return infos;
}

// Runs parallel to addInfos, entry for entry, and may hold nulls where no watermark could be
// built.
QList<WatermarkViewWidget::WatermarkPtr> WatermarkViewWidget::addWatermarks() const
{
    QMutexLocker lock(&m_pending->mutex);
    QList<WatermarkPtr> watermarks;
    for (const AddItem& item : m_pending->addItems)
        watermarks << item.watermark;
    return watermarks;
}

// In each pair the new watermark comes first and the one it replaces second.
QList<QPair<WatermarkViewWidget::WatermarkPtr, WatermarkViewWidget::WatermarkPtr>>
WatermarkViewWidget::updateWatermarkPairs() const
{
    QMutexLocker lock(&m_pending->mutex);
    QList<QPair<WatermarkPtr, WatermarkPtr>> pairs;
    for (const UpdateItem& item : m_pending->updateItems)
        pairs << qMakePair(item.newWatermark, item.oldWatermark);
    return pairs;
}

QList<QPair<int, WatermarkInfo>> WatermarkViewWidget::updateInfos() const
{
    QMutexLocker lock(&m_pending->mutex);
    return m_pending->updateInfos;
}

QList<WatermarkViewWidget::WatermarkPtr> WatermarkViewWidget::deleteWatermarks() const
{
    QMutexLocker lock(&m_pending->mutex);
    return m_pending->deleteWatermarks;
}

QSet<int> WatermarkViewWidget::deleteIndexes() const
{
    QMutexLocker lock(&m_pending->mutex);
    return m_pending->deleteIndexes;
}

// Fits to the height first and falls back to the width if the page would be too wide. In a 210 by
// 410 widget with margin 5, a square page would need 400 of the 200 available, so it becomes 200
// by 200 at (5, 105); a 100 by 400 page fits by height at (55, 5). Both page sides must be above
// zero, since each is used as a divisor.
QRectF WatermarkViewWidget::fitPageRect(const QSizeF& widgetSize, const QSizeF& pageSize, float margin)
{
    const float w = float(widgetSize.width());
    const float h = float(widgetSize.height());
    const float aw = w - 2 * margin;
    const float ah = h - 2 * margin;
    const float fw = ah * float(pageSize.width()) / float(pageSize.height());
    if (aw < fw) {
        const float height = aw * float(pageSize.height()) / float(pageSize.width());
        return QRectF(margin, (h - height) / 2, aw, height);
    }
    return QRectF((w - fw) / 2, margin, fw, ah);
}

void WatermarkViewWidget::adjustPixmapRect()
{
    // The page size is -1 by -1 until a render arrives, and fitPageRect must not be given that.
    if (m_pageSize.width() > 0 && m_pageSize.height() > 0)
        m_pixmapRect = fitPageRect(size(), m_pageSize, m_margin);
    update();
}

void WatermarkViewWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Resizing only rescales the existing pixmap; its resolution depends on the page, not on the
    // widget, so no new render is needed.
    if (!m_pixmap.isNull())
        adjustPixmapRect();
}

void WatermarkViewWidget::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.save();
    painter.drawPixmap(m_pixmapRect, m_pixmap, QRectF(m_pixmap.rect()));
    QPen pen = painter.pen();
    pen.setColor(Qt::blue);
    painter.setPen(pen);
    painter.drawRect(m_pixmapRect);
    painter.restore();
}
