/*
 * Draws and edits one rectangle or oval. When an annotation is loaded, its page-space bounds are
 * shrunk by half the border and mapped to item coordinates. Body drags and handle drags both end
 * in updateRegion, which maps back, grows the bounds again and pushes one undoable change. Without
 * an annotation the Drawing flag is set and paint shows a preview from the stored style instead.
 * The start and end points stay fixed during a body drag and only the item's position moves, so
 * anything comparing old and new places must add that position.
 */
#include "items/RectangleGraphicsItem.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/RegionAnnotation.h"
#include "document/CloudyBorder.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "items/PageBounds.h"
#include "items/ShapeDrawingStyle.h"
#include "items/ShapeVertexHandleItem.h"
#include "view/PageSpace.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <QReadLocker>

namespace {

// Cosmetic, so the frame stays one pixel wide at every zoom.
QPen framePen()
{
    QPen pen(QColor(QStringLiteral("#c6e6ea")), 1);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

// A rectangle (0, 0, 100, 100) at width 2 gives (-1, -1, 102, 102). Qt's stroker takes a width of
// zero or less as 1, so a borderless region still grows by half a unit on each side.
QRectF strokeBoundingRect(const QRectF& rect, int width)
{
    QPainterPath path;
    path.addRect(rect);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    return stroker.createStroke(path).boundingRect();
}

QRectF rectInsideStroke(const QRectF& bounds, int width)
{
    // The margin is measured on a probe rectangle with the same stroker, so it undoes
    // strokeBoundingRect even at width 0. At width 2 the probe starts at x -1, the margin is 1,
    // and bounds (0, 0, 10, 10) become (1, 1, 8, 8).
    const double margin = -strokeBoundingRect(QRectF(0, 0, 100, 100), width).x();
    QRectF inner = bounds.adjusted(margin, margin, -margin, -margin);
    // A border thicker than the bounds would turn the size negative. With bounds 1 wide at x 0 and
    // width 4 the result would be -3 wide, so it collapses to width 0 at x 0.5.
    if (inner.width() < 0)
        inner = QRectF(bounds.center().x(), inner.y(), 0, inner.height());
    if (inner.height() < 0)
        inner = QRectF(inner.x(), bounds.center().y(), inner.width(), 0);
    return inner;
}

RectangleGraphicsItem::RectangleGraphicsItem(QGraphicsItem* parent) : ShapeGraphicsItemByTwoPoint(parent)
{
    setStateFlags(Drawing);
}

RectangleGraphicsItem::RectangleGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : ShapeGraphicsItemByTwoPoint(annotation, parent)
{
    // The page item comes from the annotation here. When it has none yet, the geometry stays unset
    // until loadGeometry runs.
    if (annotation && annotation->pageItem())
        readGeometry(annotation->pageItem());
}

RectangleGraphicsItem::~RectangleGraphicsItem() = default;

// Each step may yield null, and a null at any of them comes out as a null result, so callers need
// only one test.
std::shared_ptr<RegionAppearance> RectangleGraphicsItem::regionAppearance() const
{
    const PageAnnotation::Ptr held = annotation();
    if (!held)
        return nullptr;
    std::shared_ptr<Annotation> typed;
    if (shapeKind() == RectangleShape)
        typed = held->createRectangleAnnotation();
    else
        typed = held->createOvalAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asRegionAppearance() : nullptr;
}

void RectangleGraphicsItem::readGeometry(PageGraphicsItem* page)
{
    const auto region = regionAppearance();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!region || !context)
        return;
    // Width and bounds are read under one lock, so a change running on the worker cannot pair a
    // new rectangle with an old width. The width is truncated just as in updateRegion, otherwise
    // the two margins would not cancel.
    QReadLocker locker(annotation()->lock());
    const int width = static_cast<int>(region->border()->width());
    const QRectF inner = rectInsideStroke(region->boundingRect().normalized(), width);
    setRect(context->mapRectFromPage(inner).normalized());
}

void RectangleGraphicsItem::loadGeometry()
{
    readGeometry(pageItem());
    if (m_vertexGroup) {
        // Handles made before the geometry was known follow it.
        m_vertexGroup.reset();
        // setVertexHandleVisible keeps a group that already exists, so without the reset the
        // handles would stay on the old rectangle.
        setVertexHandleVisible(true);
    }
}

// The preview paints inside its rectangle; the frames need a pixel around it, and the frame
// of a handle drag may leave it.
QRectF RectangleGraphicsItem::boundingRect() const
{
    // The group works in the parent's coordinates, so its rectangle is mapped back before it is
    // united with this item's own.
    QRectF bounds = rect();
    if (testStateFlag(DraggingVertex) && m_vertexGroup)
        bounds = bounds.united(mapRectFromParent(m_vertexGroup->currentRect().normalized()));
    return bounds.adjusted(-2, -2, 2, 2);
}

void RectangleGraphicsItem::vertexMoved()
{
    // The base call sets DraggingVertex, which makes boundingRect include the dragged frame. The
    // scene has to hear of that before it happens, or it would keep stale bounds.
    prepareGeometryChange();
    ShapeGraphicsItemByTwoPoint::vertexMoved();
}

QPainterPath RectangleGraphicsItem::shape() const
{
    // The size keeps its sign: a start of (50, 50) and an end of (20, 30) give -30 by -20, which
    // still covers the same area.
    const QPointF size = endPoint() - startPoint();
    QPainterPath path;
    path.addRect(QRectF(startPoint(), QSizeF(size.x(), size.y())));
    return path;
}

int RectangleGraphicsItem::lineWidth() const
{
    const PageAnnotation::Ptr held = annotation();
    if (!held)
        return 0;
    const auto typed = held->createRectangleAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    const auto region = appearance ? appearance->asRegionAppearance() : nullptr;
    if (!region)
        return 0;
    QReadLocker locker(held->lock());
    return static_cast<int>(region->border()->width());
}

QPainterPath RectangleGraphicsItem::regionOutline(const RegionAppearance& region) const
{
    return region.painterPath();
}

// The hit area is taken from the annotation, not from the start and end points, so it follows what
// is stored in the document.
QPainterPath RectangleGraphicsItem::hitShape() const
{
    const PageAnnotation::Ptr held = annotation();
    PageGraphicsItem* page = pageItem();
    if (!held || !page)
        return QPainterPath();
    const auto typed = held->createAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    const auto region = appearance ? appearance->asRegionAppearance() : nullptr;
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!region || !context)
        return QPainterPath();
    QReadLocker locker(held->lock());
    // The outline is mapped before it is stroked, so the hit width counts in item units and not in
    // page units.
    const QPainterPath path = context->mapPathFromPage(regionOutline(*region));
    // A filled region can be grabbed anywhere inside; one with a fully transparent fill only along
    // its border.
    if (region->fillColor().alpha() != 0)
        return path;
    return strokedPath(path, hitWidth());
}

void RectangleGraphicsItem::setVertexHandleVisible(bool visible)
{
    if (visible && !m_vertexGroup) {
        // The rectangle is handed over in the parent's coordinates, so it includes the item's
        // position. The callback captures this item, which is sound because the item owns the
        // group and the group goes first.
        m_vertexGroup = std::make_unique<RectangleVertexGroup>(
            mapRectToParent(rect()), nullptr, nullptr,
            [this](const QRectF& oldRect, const QRectF& newRect) { updateRegion(oldRect, newRect); }, this,
            parentItem());
        // The border's outer half stays on the page too.
        const QRectF body = PageBounds::annotationRectInParent(this, annotation());
        // With the frame's left edge at 10 and the body's at 9 the margin is 1. It is kept from
        // going negative when the body starts further right.
        if (!body.isNull())
            m_vertexGroup->setPageMargin(std::max(0.0, m_vertexGroup->rect().normalized().left() - body.left()));
    } else if (!visible) {
        m_vertexGroup.reset();
    }
    ShapeGraphicsItemByTwoPoint::setVertexHandleVisible(visible);
}

void RectangleGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF size = endPoint() - startPoint();
    // For a start point of (10, 10), a press position of (0, 0) and a position now of (5, 0), the
    // old rectangle begins at (10, 10) and the new one at (15, 10). A click without movement makes
    // them equal, and updateRegion then pushes nothing.
    const QRectF oldRect = QRectF(startPoint() + pressPosition(), QSizeF(size.x(), size.y())).normalized();
    const QRectF newRect = QRectF(startPoint() + pos(), QSizeF(size.x(), size.y())).normalized();
    // The change is pushed before finishMouseRelease settles the release and brings the handles
    // back.
    updateRegion(oldRect, newRect);
    finishMouseRelease(event);
}

void RectangleGraphicsItem::updateRegion(const QRectF& oldRect, const QRectF& newRect)
{
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    const auto appearance = regionAppearance();
    if (!context || !appearance)
        return;
    const QRectF oldPage = context->mapRectToPage(oldRect).normalized();
    const QRectF newPage = context->mapRectToPage(newRect).normalized();
    // The comparison has a tolerance, so rounding in the mapping alone does not create an undo
    // step.
    if (fuzzyEqualRect(oldPage, newPage))
        return;
    // Redo and undo are the same function with a different rectangle. Each holds the appearance,
    // which therefore lives as long as the command does.
    const auto apply = [appearance](const QRectF& rect) {
        return [appearance, rect] {
            // The width is read when the function runs, so an undo uses the border in force at
            // that moment. At width 2 a rectangle 8 wide is stored 10 wide.
            const int width = static_cast<int>(appearance->border()->width());
            appearance->setBoundingRect(strokeBoundingRect(rect, width));
            appearance->updateAppearanceStream();
        };
    };
    pushChange(apply(newPage), apply(oldPage));
}

// The flags are tested in order of precedence, and with none of the three set the item paints
// nothing.
void RectangleGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    if (testStateFlag(Drawing)) {
        paintPreview(painter);
    } else if (testStateFlag(DraggingVertex)) {
        if (m_vertexGroup) {
            painter->setPen(framePen());
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(mapRectFromParent(m_vertexGroup->currentRect()));
        }
    } else if (testStateFlag(PaintOutline)) {
        painter->setPen(framePen());
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shape());
    }
}

void RectangleGraphicsItem::paintPreview(QPainter* painter)
{
    const bool rectangle = shapeKind() == RectangleShape;
    const QJsonObject style = ShapeDrawingStyle::load(rectangle ? AnnotationType::Rectangle : AnnotationType::Oval);
    setOpacity(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0));
    QPen pen;
    pen.setDashOffset(0);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setColor(ShapeDrawingStyle::strokeColor(style));
    if (AnnotationStyles::integer(style, QStringLiteral("BorderStyle"), 0) == 1) {
        const QVector<qreal> dashes = ShapeDrawingStyle::dashPattern(style);
        // An empty pattern leaves the line solid.
        if (!dashes.isEmpty())
            pen.setDashPattern(dashes);
    }
    const int width = ShapeDrawingStyle::borderWidth(style);
    pen.setWidth(width);
    painter->setPen(pen);
    const QColor fill = AnnotationStyles::color(style, QStringLiteral("FillColor"), 0);
    const int effect = AnnotationStyles::integer(style, QStringLiteral("Effect"), 1);
    // Only a rectangle with effect 0 goes on to the cloudy outline below; ovals and other effects
    // are drawn plainly.
    if (effect != 0 || !rectangle) {
        const QRectF r = rect();
        if (effect == 0 && (r.width() <= 0 || r.height() <= 0))
            return;
        paintRegion(painter, fill, width, rectangle);
        return;
    }
    const QRectF r = rect();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    QPainterPath outline;
    outline.addPolygon(QPolygonF(r));
    outline.closeSubpath();
    const GraphicsPath cloudy = makeCloudyPath(GraphicsPath(outline, 1), 1, width);
    // The fill goes first so that the border lies over it. Flattening works on a copy because the
    // original curve is still needed for the border.
    if (fill.alpha() != 0) {
        GraphicsPath flat = cloudy;
        flat.flatten(nullptr, 0.01f);
        GraphicsPath smooth(QPainterPath(), 1);
        smooth.addClosedCurve(flat.points());
        painter->fillPath(smooth.toPainterPath(), QBrush(fill));
    }
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(cloudy.toPainterPath());
}

void RectangleGraphicsItem::paintRegion(QPainter* painter, const QColor& fill, int width, bool rectangle)
{
    const QRectF b = rect();
    if (fill.alpha() != 0) {
        QPainterPath area;
        const QRectF inner(b.x() + width, b.y() + width, b.width() - 2 * width, b.height() - 2 * width);
        if (rectangle)
            area.addRect(inner);
        else
            area.addEllipse(inner);
        painter->fillPath(area, QBrush(fill));
    }
    // Integer division: width 3 gives 1, and the stroke then reaches half a unit past the
    // rectangle, which the margin in boundingRect covers.
    const int half = width / 2;
    const QRectF stroke(b.x() + half, b.y() + half, b.width() - 2 * half, b.height() - 2 * half);
    painter->setBrush(Qt::NoBrush);
    if (rectangle)
        painter->drawRect(stroke);
    else
        painter->drawEllipse(stroke);
}

// ---- oval

OvalGraphicsItem::~OvalGraphicsItem() = default;

// The region's bounds enclose the whole stroke, so this ellipse follows the border's outer edge.
QPainterPath OvalGraphicsItem::regionOutline(const RegionAppearance& region) const
{
    QPainterPath path;
    path.addEllipse(region.boundingRect().normalized());
    return path;
}
