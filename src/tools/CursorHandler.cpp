/*
 * Gives the tools their default behaviour and the shared ways to get from an event to a page, an
 * annotation or a content action. The default event handlers answer false; among them, scene press
 * and hover move store the layer, and key presses go to the virtual operations. The mouse lookups
 * round the pointer to a viewport pixel, find the page item there and map the point into it before
 * hit testing. A tool calls finishTool when a job is done, which may replace it as the document's
 * current tool.
 */
#include "tools/CursorHandler.h"

#include "annotation/AnnotationHitTester.h"
#include "document/DocumentDetail.h"
#include "tools/ContentActionHitTester.h"
#include "tools/HandModeCursorHandler.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentWindow.h"
#include "view/LayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"
#include "view/ViewResources.h"

#include <QCursor>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>

struct CursorHandler::Private {
    // Reads null once the layer goes with its page.
    LayerPointer<LayerGraphicsItem> layerItem;
    // Reads null once the view is destroyed, which a tool held by a Ptr can outlive.
    QPointer<QGraphicsView> view;
    bool keepTool = false;
};

namespace {

// Registers the pointer type by name when the program loads, so queued connections can carry it;
// the constructor mentions the constant so that it counts as used.
const int kCursorHandlerPtrType = qRegisterMetaType<CursorHandler::Ptr>("CursorHandler::Ptr");

// The document shown by a view of the program; null for other views.
DocumentDetail* documentOf(QGraphicsView* view)
{
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view);
    return documentView ? documentView->documentDetail() : nullptr;
}

// The one rounding rule of the mouse lookups: (10.6, 20.2) becomes pixel (11, 20), so finding an
// item and mapping a point into it use the same pixel.
QPoint roundedPosition(QMouseEvent* event)
{
    return event->localPos().toPoint();
}

} // namespace

CursorHandler::CursorHandler(QGraphicsView* view) : d(std::make_unique<Private>())
{
    Q_UNUSED(kCursorHandlerPtrType)
    d->view = view;
    initViewResources(); // the cursor pictures
}

// Defined here because unique_ptr needs the complete Private to delete it.
CursorHandler::~CursorHandler() = default;

CursorHandler::Ptr CursorHandler::createHandOrSelectTool(bool hand, QGraphicsView* view)
{
    if (hand)
        return Ptr(new HandModeCursorHandler(view));
    return Ptr(new SelectModeCursorHandler(view));
}

QVector<QRectF> CursorHandler::selectedTextRects(PageGraphicsItem*) const
{
    return {};
}

int CursorHandler::subKind()
{
    return 0;
}

void CursorHandler::setCursor(int shape)
{
    if (!d->view)
        return;
    struct PixmapEntry {
        const char* path;
        int x;
        int y;
    };
    // Entries follow the order of PixmapCursor from BlackArrowCursor on, each a picture with its
    // hot spot. PenCursor, 29, gives index 29 - 26 = 3: the pen with its hot spot at (8, 22). A
    // new id needs an entry here and a range check that covers it, otherwise it is cast to a Qt
    // shape below.
    static const PixmapEntry pixmaps[] = {
        {":/Cursor/BlackArrow.png", 4, 4},    {":/Cursor/Cross.png", 16, 16}, {":/Cursor/DashedBox.png", 8, 8},
        {":/Cursor/Pen.png", 8, 22},          {":/Cursor/Eraser.png", 4, 4},  {":/Cursor/SizeAllCursor.png", 10, 10},
        {":/Cursor/BlackArrow.png", 16, 16},
    };
    QCursor cursor;
    if (shape >= BlackArrowCursor && shape <= NoToolCursor) {
        const PixmapEntry& entry = pixmaps[shape - BlackArrowCursor];
        const QPixmap pixmap(QString::fromLatin1(entry.path));
        // Without the picture the arrow stands in.
        cursor = pixmap.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(pixmap, entry.x, entry.y);
    } else {
        cursor = QCursor(Qt::CursorShape(shape));
    }
    // The viewport, not the view's frame, is the widget under the pointer.
    d->view->viewport()->setCursor(cursor);
}

LayerGraphicsItem* CursorHandler::layerItem()
{
    return d->layerItem;
}

void CursorHandler::setLayerItem(LayerGraphicsItem* layer)
{
    d->layerItem = layer;
}

nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> CursorHandler::pdfDocPage()
{
    if (!d->layerItem || !d->layerItem->pageItem())
        return {};
    return d->layerItem->pageItem()->pdfDocPage(true);
}

QGraphicsView* CursorHandler::view() const
{
    return d->view;
}

void CursorHandler::setView(QGraphicsView* view)
{
    d->view = view;
}

bool CursorHandler::hasLayerItem()
{
    return d->view && d->layerItem;
}

bool CursorHandler::mousePressEvent(QMouseEvent*)
{
    return false;
}

bool CursorHandler::mouseMoveEvent(QMouseEvent*)
{
    return false;
}

bool CursorHandler::mouseReleaseEvent(QMouseEvent*)
{
    return false;
}

bool CursorHandler::mouseDoubleClickEvent(QMouseEvent*)
{
    return false;
}

bool CursorHandler::contextMenuEvent(QGraphicsSceneContextMenuEvent*)
{
    return false;
}

// An override that does not call this leaves layerItem() at its earlier value unless it stores the
// layer itself.
bool CursorHandler::sceneMousePressEvent(QGraphicsSceneMouseEvent*, LayerGraphicsItem* layer)
{
    setLayerItem(layer);
    return false;
}

bool CursorHandler::sceneMouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    return false;
}

bool CursorHandler::sceneMouseMoveEvent(QGraphicsSceneMouseEvent*)
{
    return false;
}

bool CursorHandler::sceneHoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    return false;
}

bool CursorHandler::sceneHoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    return false;
}

bool CursorHandler::sceneHoverMoveEvent(QGraphicsSceneHoverEvent*, LayerGraphicsItem* layer)
{
    setLayerItem(layer);
    return false;
}

// The first match wins and its result is dropped: the event is reported as not consumed even after
// a copy that succeeded. Escape and Delete match with any modifier, Copy and Paste by the
// platform's key bindings.
bool CursorHandler::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        escapeKeyPressed();
    else if (event->key() == Qt::Key_Delete)
        deleteKeyPressed();
    else if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::Paste))
        paste();
    return false;
}

bool CursorHandler::keyReleaseEvent(QKeyEvent*)
{
    return false;
}

bool CursorHandler::enterEvent(QEvent*)
{
    return false;
}

bool CursorHandler::leaveEvent(QEvent*)
{
    return false;
}

bool CursorHandler::deleteKeyPressed()
{
    return false;
}

bool CursorHandler::escapeKeyPressed()
{
    return false;
}

// Nothing is removed unless copy succeeded; with the base copy, cut does nothing and answers
// false.
bool CursorHandler::cut()
{
    return copy() ? remove() : false;
}

bool CursorHandler::copy()
{
    return false;
}

bool CursorHandler::paste()
{
    return false;
}

bool CursorHandler::canPaste()
{
    return false;
}

bool CursorHandler::remove()
{
    return false;
}

void CursorHandler::selectAll() {}

void CursorHandler::switchToSelectMode()
{
    if (DocumentDetail* document = documentOf(d->view))
        document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(d->view)));
}

void CursorHandler::clearTemporaryItem() {}

void CursorHandler::onItemFoucsOut() {}

bool CursorHandler::keepTool() const
{
    return d->keepTool;
}

void CursorHandler::setKeepTool(bool keep)
{
    d->keepTool = keep;
}

// The switch hands the document a new tool and may release the last Ptr to this one. Call it last,
// or hold a Ptr across it as the ink tool does.
void CursorHandler::finishTool()
{
    if (!d->keepTool)
        switchToSelectMode();
}

DocumentWindow* CursorHandler::windowContext() const
{
    return DocumentWindow::of(documentOf(d->view));
}

bool CursorHandler::annotationsVisible() const
{
    DocumentDetail* document = documentOf(d->view);
    return document && document->displayController()->annotationVisible();
}

bool CursorHandler::acceptsDoubleClick(const PageAnnotation::Ptr& annotation) const
{
    if (!annotation || !annotationsVisible())
        return false;
    const int type = annotation->type();
    return type != AnnotationType::TypeWriter && type != AnnotationType::TextBox && type != AnnotationType::Link;
}

QGraphicsItem* CursorHandler::itemAt(QMouseEvent* event, int type) const
{
    return itemAt(roundedPosition(event), type);
}

QGraphicsItem* CursorHandler::itemAt(const QPoint& viewPos, int type) const
{
    if (!d->view)
        return nullptr;
    // items() lists the top-most first, so the first match is the one in front. The type must be
    // equal: a derived item with its own type does not match.
    for (QGraphicsItem* item : d->view->items(viewPos)) {
        if (item->isVisible() && item->type() == type)
            return item;
    }
    return nullptr;
}

QGraphicsItem* CursorHandler::pageItemAt(QMouseEvent* event) const
{
    return itemAt(event, PageGraphicsItem::Type);
}

PageGraphicsItem* CursorHandler::pageAt(QMouseEvent* event) const
{
    return static_cast<PageGraphicsItem*>(pageItemAt(event));
}

DocumentDetail* CursorHandler::document() const
{
    return documentOf(d->view);
}

// Goes from viewport to scene to item. The (0, 0) given for a missing view or item is also a real
// point, which is why pagePointAt carries found.
QPointF CursorHandler::mapToItem(QMouseEvent* event, QGraphicsItem* item) const
{
    if (!d->view || !item)
        return QPointF(0, 0);
    return item->mapFromScene(d->view->mapToScene(roundedPosition(event)));
}

CursorHandler::PagePoint CursorHandler::pagePointAt(QMouseEvent* event) const
{
    PagePoint result;
    if (QGraphicsItem* page = pageItemAt(event)) {
        result.found = true;
        result.point = mapToItem(event, page);
    }
    return result;
}

PageAnnotation::Ptr CursorHandler::annotationAt(QMouseEvent* event) const
{
    const PagePoint at = pagePointAt(event);
    if (!at.found)
        return nullptr;
    return AnnotationHitTester(static_cast<PageGraphicsItem*>(pageItemAt(event))).hitTest(at.point);
}

PageGraphicsItem* CursorHandler::pageAt(QGraphicsSceneContextMenuEvent* event) const
{
    if (!d->view || !event)
        return nullptr;
    return static_cast<PageGraphicsItem*>(itemAt(d->view->mapFromScene(event->scenePos()), PageGraphicsItem::Type));
}

// The scene position is turned into a viewport pixel only to find the page; the point tested is
// mapped from the scene position itself, unrounded.
PageAnnotation::Ptr CursorHandler::annotationAt(QGraphicsSceneContextMenuEvent* event) const
{
    PageGraphicsItem* page = pageAt(event);
    return page ? AnnotationHitTester(page).hitTest(page->mapFromScene(event->scenePos())) : nullptr;
}

// Passes the point in item coordinates; the tester converts it to page space and waits for the
// worker, so the GUI thread blocks until the search is done.
nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> CursorHandler::contentActionAt(QMouseEvent* event) const
{
    QGraphicsItem* page = pageItemAt(event);
    if (!page)
        return {};
    return ContentActionHitTester(static_cast<PageGraphicsItem*>(page)).hitTest(mapToItem(event, page));
}
