/*
 * Builds one item per document page and places the items for the layout modes, with m_pageItems
 * holding them in page order. All items start with the size of page 0. Layouts centre pages on the
 * reference size, which only grows as real sizes become known, so a growth shows only after the
 * next layoutPages(). Inserting and deleting renumber the items, moving does not, and none of the
 * three lays out again. Deleted items leave the scene but stay owned in m_removedItems, so
 * releasing engine objects has to go through both lists.
 */
#include "view/DocumentGraphicsScene.h"

#include "app/RunMeasure.h"
#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "view/PageGraphicsItem.h"

#include <QDebug>
#include <QGraphicsSceneDragDropEvent>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

using namespace nsKestrum;

namespace {

// Pages a document can have: the engine opens no document with more.
constexpr int kMaxPageItems = 1 << 20;

} // namespace

// A null document gives an empty scene with no connections; the reference size then stays at -1 x
// -1.
DocumentGraphicsScene::DocumentGraphicsScene(DocumentDetail* document, QObject* parent)
    : QGraphicsScene(parent), m_document(document)
{
    RunMeasure measure(QStringLiteral("DocumentGraphicsScene"), 14,
                       QStringLiteral("DocumentGraphicsScene Create PageItems"));
    createPageItems();
    if (m_document) {
        // Pages of the old engine document must not outlive it in any item.
        connect(m_document, &DocumentDetail::beginReopenDocumentNotify, this,
                &DocumentGraphicsScene::releaseEngineObjects);
        connect(m_document, &DocumentDetail::unloadDocumentNotify, this,
                &DocumentGraphicsScene::releaseEngineObjects);
    }
}

DocumentGraphicsScene::~DocumentGraphicsScene()
{
    // QGraphicsScene deletes the items still in it. The removed ones belong to no scene any more,
    // so they are deleted here.
    qDeleteAll(m_removedItems);
}

PageGraphicsItem* DocumentGraphicsScene::pageItem(int index) const
{
    return index >= 0 && index < m_pageItems.size() ? m_pageItems.at(index) : nullptr;
}

// Compares engine pointers, so the page must come from the same open document as the items.
// Without a match every item has been asked before -1 is returned.
int DocumentGraphicsScene::indexOfEnginePage(IPDFDocPage* page) const
{
    for (int i = 0; i < m_pageItems.size(); ++i) {
        if (m_pageItems.at(i)->pdfDocPage(true).get() == page)
            return i;
    }
    return -1;
}

// Width and height grow separately: after pages of 600 x 800 and 800 x 600 the reference is 800 x
// 800, which is the size of neither.
void DocumentGraphicsScene::growReferenceSize(const QSizeF& size)
{
    m_referenceWidth = std::max(m_referenceWidth, size.width());
    m_referenceHeight = std::max(m_referenceHeight, size.height());
}

void DocumentGraphicsScene::forEachPageItem(const std::function<void(PageGraphicsItem*, int)>& fn) const
{
    for (int i = 0; i < m_pageItems.size(); ++i)
        fn(m_pageItems.at(i), i);
}

// Items are appended to the list, so a second call needs clearPageItems() first.
void DocumentGraphicsScene::createPageItems()
{
    const int count = m_document ? m_document->pageCount() : 0;
    if (count <= 0)
        return;
    if (count > kMaxPageItems) {
        // The engine holds no document this large: the count is no real one.
        spdlog::warn("page count {} refused", count);
        return;
    }
    m_pageItems.reserve(count);
    // Only page 0 is opened here. If it cannot be loaded, the size is the invalid -1 x -1 and the
    // items start with that.
    PdfAutoPtr<IPDFDocPage> first = m_document->page(0);
    const QSizeF size = first ? toQSizeF(first->GetSize()) : QSizeF();
    m_referenceWidth = size.width();
    m_referenceHeight = size.height();
    // Without an index, adding and moving many items costs no index upkeep; in return each item
    // lookup walks through all items.
    setItemIndexMethod(QGraphicsScene::NoIndex);
    for (int i = 0; i < count; ++i) {
        auto* item = new PageGraphicsItem(i, size, m_document, nullptr);
        addItem(item);
        m_pageItems.append(item);
        item->setSortIndex(i);
    }
}

// Places one row of a continuous two-page layout at y; returns the row's height.
double DocumentGraphicsScene::placeRow(PageGraphicsItem* left, PageGraphicsItem* right, double y)
{
    // W is the spine between the pages: the left page ends 5 points before it, the right one
    // starts 5 points after it. With W = 600, a left page of 500 x 700 and a right one of 600 x
    // 800, the row is 810 high, the left page lies at (95, y + 55) and the right at (605, y + 5).
    const double W = m_referenceWidth;
    double rowHeight = 0;
    // At least one of the two must be given; a lone page alone decides the row's height.
    if (left && right)
        rowHeight = std::trunc(std::max(left->pageSize().height(), right->pageSize().height()) + 10);
    else
        rowHeight = std::trunc((left ? left : right)->pageSize().height() + 10);
    if (right)
        right->setLayoutPosition(QPointF(W + 5, y + (rowHeight - right->pageSize().height()) / 2));
    if (left) {
        const QSizeF s = left->pageSize();
        left->setLayoutPosition(QPointF(W - s.width() - 5, y + (rowHeight - s.height()) / 2));
    }
    return rowHeight;
}

// clear() deletes the items, so the list must be emptied with it. Views keep pointers to the same
// items until their resetPageState() runs.
void DocumentGraphicsScene::clearPageItems()
{
    clearSelection();
    clear();
    m_pageItems.clear();
}

void DocumentGraphicsScene::layoutPages(int mode)
{
    if (mode < 2 || mode > 7)
        return;
    const double W = m_referenceWidth;
    const double H = m_referenceHeight;
    const int n = m_pageItems.size();
    // With a null rect the scene takes its extent from its items until the fixed rect is set at
    // the end. Scroll bars of a view can move in between.
    setSceneRect(QRectF());
    QRectF rect;
    bool shown = true;
    switch (mode) {
    // All pages lie on the same spot, centred in the reference size, so no more than one may be
    // shown at a time.
    case 2:
        for (PageGraphicsItem* item : m_pageItems) {
            const QSizeF s = item->pageSize();
            item->setLayoutPosition(QPointF((W - s.width()) / 2, (H - s.height()) / 2));
        }
        shown = false;
        rect = QRectF(0, 0, W, H);
        break;
    // One column. Each step is cut to whole points: a page 841.9 high at y = 10 puts the next one
    // at 861.
    case 3: {
        double y = 10;
        for (PageGraphicsItem* item : m_pageItems) {
            const QSizeF s = item->pageSize();
            item->setLayoutPosition(QPointF((W - s.width()) / 2, y));
            y += std::trunc(s.height() + 10);
        }
        rect = QRectF(0, 0, W, y);
        break;
    }
    case 4:
    case 6:
        for (int i = 0; i < n; ++i) {
            PageGraphicsItem* item = m_pageItems.at(i);
            const QSizeF s = item->pageSize();
            // Mode 4: even pages left; mode 6: odd pages left.
            const bool left = (mode == 4) == (i % 2 == 0);
            item->setLayoutPosition(QPointF(left ? W - s.width() - 5 : W + 5, (H - s.height()) / 2));
        }
        shown = false;
        rect = QRectF(0, 0, 2 * W, H);
        break;
    case 5: {
        double y = 10;
        for (int i = 0; i < n; i += 2)
            y += placeRow(m_pageItems.at(i), i + 1 < n ? m_pageItems.at(i + 1) : nullptr, y);
        rect = QRectF(0, 0, 2 * W, y);
        break;
    }
    // Page 0 stands alone on the right, then come the pairs 1 and 2, 3 and 4; a last page without
    // a partner stays on the left.
    case 7: {
        double y = 10;
        if (n > 0)
            y += placeRow(nullptr, m_pageItems.at(0), y);
        for (int i = 1; i < n; i += 2)
            y += placeRow(m_pageItems.at(i), i + 1 < n ? m_pageItems.at(i + 1) : nullptr, y);
        rect = QRectF(0, 0, 2 * W, y);
        break;
    }
    }
    // The paged modes 2, 4 and 6 end with every page hidden. The view has to show its current
    // page, and the partner, afterwards.
    for (PageGraphicsItem* item : m_pageItems)
        item->setShown(shown);
    setSceneRect(rect);
}

void DocumentGraphicsScene::relayoutForPageSize(int mode)
{
    layoutPages(mode);
    emit pagesRelaidOut(mode);
}

// New items take the reference size. The index must lie within 0 and the present page count.
void DocumentGraphicsScene::insertPageGraphicsItem(const int& index, const int& count)
{
    const QSizeF size(m_referenceWidth, m_referenceHeight);
    for (int i = 0; i < count; ++i) {
        auto* item = new PageGraphicsItem(index + i, size, m_document, nullptr);
        addItem(item);
        m_pageItems.insert(index + i, item);
    }
    renumber();
}

// The indexes mean the numbering before the call: removing {1, 2} from five pages leaves the old
// pages 0, 3 and 4, which become 0, 1 and 2. That is why renumber() waits until the loop is done.
void DocumentGraphicsScene::deletePageGraphicsItem(const QList<int>& pageIndexes)
{
    for (auto it = m_pageItems.begin(); it != m_pageItems.end();) {
        PageGraphicsItem* item = *it;
        if (pageIndexes.contains(item->pageIndex())) {
            item->clearCache();
            removeItem(item);
            m_removedItems.append(item);
            it = m_pageItems.erase(it);
        } else {
            ++it;
        }
    }
    renumber();
}

// The target counts in the list without the moved items: moving {0} to 2 in A B C D gives B C A D.
// pageIndex() keeps its old value, so sortByIndex() would bring back the old order.
void DocumentGraphicsScene::movePageGraphicsItems(const QList<int>& pageIndexes, const int& targetIndex)
{
    QList<PageGraphicsItem*> moved;
    for (auto it = m_pageItems.begin(); it != m_pageItems.end();) {
        PageGraphicsItem* item = *it;
        if (pageIndexes.contains(item->pageIndex())) {
            item->setSortIndex(item->pageIndex());
            removeItem(item);
            moved.append(item);
            it = m_pageItems.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < moved.size(); ++i) {
        addItem(moved.at(i));
        m_pageItems.insert(std::min(targetIndex + i, int(m_pageItems.size())), moved.at(i));
    }
}

void DocumentGraphicsScene::sortByIndex()
{
    std::sort(m_pageItems.begin(), m_pageItems.end(),
              [](PageGraphicsItem* a, PageGraphicsItem* b) { return a->pageIndex() < b->pageIndex(); });
}

void DocumentGraphicsScene::renumber()
{
    for (int i = 0; i < m_pageItems.size(); ++i)
        m_pageItems.at(i)->setPageIndex(i);
}

// Rendered caches go before the engine objects. Removed items had their cache cleared when they
// were deleted from the list.
void DocumentGraphicsScene::releaseEngineObjects()
{
    for (PageGraphicsItem* item : m_pageItems) {
        item->clearCache();
        item->releaseEngineObjects();
    }
    for (PageGraphicsItem* item : m_removedItems)
        item->releaseEngineObjects();
}

void DocumentGraphicsScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    event->accept();
}

// A drop here is only logged. DocumentGraphicsView opens dropped files itself and does not pass
// the event on to the scene.
void DocumentGraphicsScene::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    qDebug() << "DocumentGraphicsScene::dropEvent" << event;
}
