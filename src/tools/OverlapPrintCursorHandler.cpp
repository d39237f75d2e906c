/*
 * Lets the user drag out rectangles on a page, asks for a colour and stores the result as a marker
 * rectangle of that page. Press, move and release share one rubber band, a child item of the page
 * where the drag began, and the list of press points. The context menu marks a whole page,
 * recolours or deletes areas and asks for printing. The colour dialog runs its own event loop in
 * which the view may end, so what follows it touches pages and areas only after a check.
 */
#include "tools/OverlapPrintCursorHandler.h"

#include "dialogs/OverlapPrintSettingDialog.h"
#include "document/DocumentDetail.h"
#include "print/PrintMainDialog.h"
#include "tools/OverlapPrintContextMenu.h"
#include "view/PageGraphicsItem.h"
#include "view/RubberGraphicsItem.h"
#include "widgets/Modal.h"

#include <QBrush>
#include <QGraphicsRectItem>
#include <QPointer>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPen>

#include <memory>

namespace {

// The position is rounded to a whole viewport pixel first, as the view maps integer points to the
// scene: 10.6 becomes 11.
QPointF roundedPointIn(QGraphicsView* view, QMouseEvent* event, QGraphicsItem* item)
{
    return item->mapFromScene(view->mapToScene(event->localPos().toPoint()));
}

// Pen and brush get the same colour, and the miter join keeps the outline's corners square.
// recolourArea later reads the colour back from the brush.
void paintArea(QGraphicsRectItem* area, const QColor& color)
{
    QPen pen(color);
    pen.setJoinStyle(Qt::MiterJoin);
    area->setPen(pen);
    area->setBrush(QBrush(color, Qt::SolidPattern));
}

} // namespace

OverlapPrintCursorHandler::OverlapPrintCursorHandler(QGraphicsView* view) : CursorHandler(view)
{
    if (view) {
        view->setDragMode(QGraphicsView::NoDrag);
        setCursor(CrossCursor);
    }
}

OverlapPrintCursorHandler::~OverlapPrintCursorHandler()
{
    dropRubberBand();
}

int OverlapPrintCursorHandler::kind()
{
    return OverlapPrintKind;
}

void OverlapPrintCursorHandler::dropRubberBand()
{
    delete m_rubberBand;
    m_rubberBand = nullptr;
}

// A drag starts only on a page and not on an annotation. The band becomes a child of that page, so
// its points are in the page's coordinates.
bool OverlapPrintCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !view())
        return false;
    QGraphicsItem* page = pageItemAt(event);
    if (!page || annotationAt(event))
        return false;
    const QPointF point = roundedPointIn(view(), event, page);
    // Each accepted press adds a point, and the release makes an area only when there is exactly
    // one.
    m_pressPoints.append(point);
    if (!m_rubberBand) {
        m_rubberBand = new RubberGraphicsItem(page);
        m_rubberBand->setPen(QPen(QColor(QStringLiteral("#316ac5"))));
        m_rubberBand->setBrush(QBrush(QColor(QStringLiteral("#66d4e5f6")), Qt::SolidPattern));
        m_rubberBand->setStartPoint(point);
        m_rubberBand->setEndPoint(point);
        m_rubberBand->show();
    }
    return false;
}

bool OverlapPrintCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    // Over another page or off the pages the band keeps its last end point.
    if (m_rubberBand && view() && pageItemAt(event) == m_rubberBand->parentItem())
        m_rubberBand->setEndPoint(m_rubberBand->parentItem()->mapFromScene(view()->mapToScene(event->pos())));
    return false;
}

// An area results only if the release is on the page where the band started and the pointer has
// moved. In the other cases the band and the points are discarded.
bool OverlapPrintCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    auto* page = dynamic_cast<PageGraphicsItem*>(pageItemAt(event));
    if (page && view() && m_pressPoints.size() == 1 && m_rubberBand && m_rubberBand->parentItem() == page) {
        const QPointF start = m_pressPoints.first();
        const QPointF end = roundedPointIn(view(), event, page);
        // qFuzzyCompare is unreliable next to 0, so 1 is added to both sides. A click that does
        // not move on either axis makes no area.
        if (!(qFuzzyCompare(start.x() + 1, end.x() + 1) && qFuzzyCompare(start.y() + 1, end.y() + 1))) {
            // Dragging in any direction works, and the area grows by 1 on each side: from (50, 80)
            // to (20, 30) gives the corners (19, 29) and (51, 81).
            const QRectF rect = QRectF(start, end).normalized().adjusted(-1, -1, 1, 1);
            // The drag state is reset before the dialog opens, so none of it is left over while
            // the dialog's event loop runs.
            dropRubberBand();
            m_pressPoints.clear();
            const QColor color = askColor(Qt::gray, view());
            if (color.isValid())
                page->addMarkerRect(color, rect);
            return false;
        }
    }
    dropRubberBand();
    m_pressPoints.clear();
    return false;
}

QColor OverlapPrintCursorHandler::askColor(const QColor& initial, QObject* owner)
{
    Modal<OverlapPrintSettingDialog> dialog(initial, nullptr);
    dialog.endWith(owner);
    const int answer = dialog->exec();
    // The dialog may be gone when exec returns, so it is tested before its colour is read.
    return dialog && answer == QDialog::Accepted ? dialog->color() : QColor();
}

// The masks add up menu bits: 9 is 1 + 8, 13 adds 4 for deleting all, and 31 adds 2 and 16, which
// need an area under the point.
int OverlapPrintCursorHandler::actionMask(PageGraphicsItem* page, const QPointF& point)
{
    if (page->markerRects().isEmpty())
        return 9;
    return page->markerRectAt(point) ? 31 : 13;
}

bool OverlapPrintCursorHandler::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    if (!view())
        return false;
    const QList<QGraphicsItem*> items = view()->items(view()->mapFromScene(event->scenePos()));
    for (QGraphicsItem* item : items) {
        auto* page = dynamic_cast<PageGraphicsItem*>(item);
        if (!page || !page->isVisible())
            continue;
        const QPointF point = page->mapFromScene(event->scenePos());
        // Null outside the areas; the delete and colour entries that use it are offered only when
        // the point is on one.
        QGraphicsRectItem* area = page->markerRectAt(point);
        auto menu = std::make_shared<OverlapPrintContextMenu>();
        connect(menu.get(), &OverlapPrintContextMenu::selectAllAction, this, [this, page] { markWholePage(page); });
        connect(menu.get(), &OverlapPrintContextMenu::deleteAction, this, [page, area] { page->removeMarkerRect(area); });
        connect(menu.get(), &OverlapPrintContextMenu::deleteAllAction, this, [page] { page->clearMarkerRects(); });
        connect(menu.get(), &OverlapPrintContextMenu::printAction, this, [this, page] { openPrintDialog(page); });
        connect(menu.get(), &OverlapPrintContextMenu::regionSettingAction, this, [this, area] { recolourArea(area); });
        menu->setPrintable(PrintMainDialog::mayPrint(page->documentDetail()));
        // Returns once the menu has closed, so the local menu lives as long as it is shown.
        menu->showActions(event->screenPos(), actionMask(page, point));
        return true;
    }
    return false;
}

// The area is added in a translucent grey first, so the page shows it while the user picks a
// colour; cancelling takes it away again.
void OverlapPrintCursorHandler::markWholePage(PageGraphicsItem* page)
{
    QGraphicsRectItem* area = page->addMarkerRect(QColor(111, 111, 111, 100), page->boundingRect());
    // The page goes with its view, should that end meanwhile.
    const QPointer<QGraphicsView> shown(view());
    const QColor color = askColor(Qt::gray, shown);
    // An ended view also yields an invalid colour, so without this return the branch below would
    // remove the area from a page that no longer exists.
    if (!shown)
        return;
    if (color.isValid())
        paintArea(area, color);
    else
        page->removeMarkerRect(area);
}

void OverlapPrintCursorHandler::recolourArea(QGraphicsRectItem* area)
{
    if (!area)
        return;
    // If the view ends during the dialog the colour is invalid, and the area is not touched.
    const QColor color = askColor(area->brush().color(), view());
    if (color.isValid())
        paintArea(area, color);
}

void OverlapPrintCursorHandler::openPrintDialog(PageGraphicsItem* page)
{
    // The window opens the dialog for the document, as for every other print entry.
    if (DocumentDetail* document = page->documentDetail())
        emit document->printRequested({});
}
