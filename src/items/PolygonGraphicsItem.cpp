/*
 * Draws, previews and edits shapes made of a list of points: closed polygons, open polylines and
 * clouds. The points live in m_vertices in item coordinates; loadGeometry() fills them from the
 * annotation, while appendVertex() and setTrackingPoint() build up a shape point by point. A
 * vertex drag edits m_vertices in place and a body drag changes only pos(); both finish in
 * updatePolygon(), which gives pushPolygonChange() the setter for the annotation's kind. Bounds
 * and outline are taken from shape(), so an open or closed outline is decided there.
 */
#include "items/PolygonGraphicsItem.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/PolygonAnnotation.h"
#include "document/CloudyBorder.h"
#include "document/PageTransform.h"
#include "items/LineGraphicsItem.h"
#include "items/ShapeDrawingStyle.h"
#include "items/ShapeVertexHandleItem.h"
#include "view/PageSpace.h"

#include <QPainter>
#include <QReadLocker>

namespace {

// Yields null as soon as one step has nothing to give, including when the annotation has no
// polygon view.
std::shared_ptr<PolygonAppearance> polygonAppearanceOf(const PageAnnotation::Ptr& annotation)
{
    const auto typed = annotation ? annotation->createPolygonAnnotation() : nullptr;
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asPolygonAppearance() : nullptr;
}

std::shared_ptr<PolylineAppearance> polylineAppearanceOf(const PageAnnotation::Ptr& annotation)
{
    const auto typed = annotation ? annotation->createPolylineAnnotation() : nullptr;
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asPolylineAppearance() : nullptr;
}

// Points are compared index by index, so the same outline starting at another corner counts as a
// change.
bool fuzzyEqualPolygon(const QPolygonF& a, const QPolygonF& b)
{
    // The sizes must agree before the loop, which indexes both lists by the length of the first.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!fuzzyEqualPoint(a[i], b[i]))
            return false;
    }
    return true;
}

} // namespace

PolygonGraphicsItem::PolygonGraphicsItem(QGraphicsItem* parent) : ShapeGraphicsItem(parent)
{
    // Marks the item as a preview: paint() then uses the stored drawing style, and boundingRect()
    // the wide margin.
    setStateFlags(Drawing);
}

PolygonGraphicsItem::PolygonGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : ShapeGraphicsItem(annotation, parent)
{
}

// The handles' callbacks name this item: they go with it.
PolygonGraphicsItem::~PolygonGraphicsItem()
{
    qDeleteAll(m_handles);
    m_handles.clear();
}

// The common path of all point changes. The caller supplies set, which writes a polygon into the
// annotation; this method adds the page mapping, the test for a real change and the undo pair.
void PolygonGraphicsItem::pushPolygonChange(
    const QPolygonF& oldPolygon, const QPolygonF& newPolygon,
    const std::function<void(const PageAnnotation::Ptr&, const QPolygonF&)>& set)
{
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    const PageAnnotation::Ptr held = annotation();
    if (!context || !held || fuzzyEqualPolygon(oldPolygon, newPolygon))
        return;
    // Mapping happens before the push, so the closures carry page coordinates and stay valid when
    // this item is gone or the view has changed.
    const QPolygonF oldPage(context->mapPointsToPage(oldPolygon));
    const QPolygonF newPage(context->mapPointsToPage(newPolygon));
    // The outer lambda makes one closure for each polygon: the new one becomes redo, the old one
    // undo. Annotation and setter are captured by value because the closures outlive this call.
    const auto apply = [held, set](const QPolygonF& polygon) { return [held, set, polygon] { set(held, polygon); }; };
    pushChange(apply(newPage), apply(oldPage));
}

QPolygonF PolygonGraphicsItem::drawnPoints() const
{
    // Works on a copy, so the tracking point is drawn without becoming a vertex.
    QPolygonF points = m_vertices;
    if (m_hasTrackingPoint)
        points.append(m_trackingPoint);
    return points;
}

QPainterPath PolygonGraphicsItem::shape() const
{
    QPainterPath path;
    path.addPolygon(drawnPoints());
    // Closing adds the edge from the last point back to the first, so three vertices show as a
    // full triangle.
    path.closeSubpath();
    return path;
}

QRectF PolygonGraphicsItem::boundingRect() const
{
    // Room for the preview's stroke and cloudy border around the points.
    const double margin = testStateFlag(Drawing) ? 40 : 2;
    // With points spanning (10, 10) to (50, 30), the result runs from (8, 8) to (52, 32), or from
    // (-30, -30) to (90, 70) while drawing.
    return shape().boundingRect().adjusted(-margin, -margin, margin, margin);
}

int PolygonGraphicsItem::lineWidth() const
{
    const PageAnnotation::Ptr held = annotation();
    const auto appearance = polygonAppearanceOf(held);
    if (!appearance)
        return 0;
    QReadLocker locker(held->lock());
    return static_cast<int>(appearance->border()->width());
}

void PolygonGraphicsItem::setVertices(const QPolygonF& vertices)
{
    // The scene has to hear of the change before the points change, because boundingRect() is
    // computed from them; the same order is kept in the other methods that alter points.
    prepareGeometryChange();
    m_vertices = vertices;
    update();
}

void PolygonGraphicsItem::loadGeometry()
{
    const PageAnnotation::Ptr held = annotation();
    const auto appearance = polygonAppearanceOf(held);
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!appearance || !context)
        return;
    QReadLocker locker(held->lock());
    // The vertices are set before the handles are shown, since the handles are created from
    // m_vertices.
    setVertices(QPolygonF(context->mapPointsFromPage(appearance->polygon())));
    setVertexHandleVisible(true);
}

void PolygonGraphicsItem::appendVertex(const QPointF& point)
{
    // Only the last vertex is compared: a second click on the same spot adds nothing, but a return
    // to an earlier vertex is kept.
    if (!m_vertices.isEmpty() && fuzzyEqualPoint(m_vertices.last(), point))
        return;
    prepareGeometryChange();
    m_vertices.append(point);
    update();
}

void PolygonGraphicsItem::setTrackingPoint(const QPointF& point)
{
    prepareGeometryChange();
    m_trackingPoint = point;
    m_hasTrackingPoint = true;
    update();
}

// The tracking point is left out: just the fixed vertices count. Without a page transform they are
// returned unmapped.
QPolygonF PolygonGraphicsItem::pagePolygon() const
{
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    return context ? QPolygonF(context->mapPointsToPage(m_vertices)) : m_vertices;
}

void PolygonGraphicsItem::setVertex(int index, const QPointF& point)
{
    // An index outside the list is ignored, so a handle's callback cannot write past the vertices.
    if (index < 0 || index >= m_vertices.size())
        return;
    prepareGeometryChange();
    m_vertices[index] = point;
    update();
}

void PolygonGraphicsItem::setVertexHandleVisible(bool visible)
{
    if (!visible) {
        qDeleteAll(m_handles);
        m_handles.clear();
    } else if (m_handles.isEmpty()) {
        for (int i = 0; i < m_vertices.size(); ++i) {
            const QPointF vertex = m_vertices[i];
            // Each handle is tied to its vertex by the index captured below, so the handles rely
            // on the order of m_vertices staying the same while they exist.
            auto* handle = new ShapeVertexHandleItem(this, parentItem(), vertex.x(), vertex.y());
            // The drag overwrites m_vertices step by step, so the polygon before it has to be kept
            // here for the undo side.
            handle->setPressedCallback([this] { m_pressPolygon = m_vertices; });
            handle->setPositionFilter([this, i](const QPointF& v, const QPointF&, const QPointF& q) {
                setVertex(i, v + q);
                return q;
            });
            handle->setReleasedCallback([this, i](const QPointF&, const QPointF& b) {
                // The final position is stored first, so that m_vertices is the complete new
                // polygon when it is compared and pushed.
                setVertex(i, b);
                updatePolygon(m_pressPolygon, m_vertices);
            });
            m_handles.append(handle);
        }
    }
    ShapeGraphicsItem::setVertexHandleVisible(visible);
}

void PolygonGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // The vertices stay put in a body drag and the shift is in pos(): a vertex at (20, 20) with a
    // press position of (0, 0) and a pos() of (0, 15) goes from (20, 20) to (20, 35).
    const QPolygonF oldPolygon = m_vertices.translated(pressPosition());
    const QPolygonF newPolygon = m_vertices.translated(pos());
    updatePolygon(oldPolygon, newPolygon);
    finishMouseRelease(event);
}

void PolygonGraphicsItem::updatePolygon(const QPolygonF& oldPolygon, const QPolygonF& newPolygon)
{
    // Clouds write through the polygon view as well.
    pushPolygonChange(oldPolygon, newPolygon, [](const PageAnnotation::Ptr& held, const QPolygonF& polygon) {
        const auto appearance = polygonAppearanceOf(held);
        if (!appearance)
            return;
        // The new points come first, since the rectangle and the appearance stream are renewed for
        // them.
        appearance->setPolygon(polygon);
        appearance->fitRect();
        appearance->updateAppearanceStream();
    });
}

void PolygonGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QPainterPath s = shape();
    if (testStateFlag(Drawing)) {
        paintPreview(painter, s);
    } else if (testStateFlag(PaintOutline)) {
        QPen pen(QColor(QStringLiteral("#c6e6ea")), 1);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(s);
    }
}

void PolygonGraphicsItem::paintPreview(QPainter* painter, const QPainterPath& shapePath)
{
    const QPolygonF points = drawnPoints();
    // A single point has no edge to draw; the first vertex together with a tracking point is
    // enough.
    if (points.size() < 2)
        return;
    const int kind = shapeKind();
    const int type = kind == PolygonShape ? AnnotationType::Polygon
        : kind == CloudShape             ? AnnotationType::Cloud
                                         : AnnotationType::PolyLine;
    const QJsonObject style = ShapeDrawingStyle::load(type);
    setOpacity(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0));
    const int width = ShapeDrawingStyle::borderWidth(style);
    QPen pen;
    pen.setDashOffset(0);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setColor(ShapeDrawingStyle::strokeColor(style));
    pen.setWidth(width);
    QPainterPath path;
    // A stored 0 selects the cloudy border. When nothing is stored, the default gives it to the
    // cloud shape alone, and the others get the plain path.
    if (AnnotationStyles::integer(style, QStringLiteral("EffectKind"), kind == CloudShape ? 0 : 1) == 0) {
        const int intensity = AnnotationStyles::integer(style, QStringLiteral("CloudIntent"), 1);
        path = CloudyBorder(intensity, width).buildPath(points, true);
    } else {
        // Stored dashes apply only to the plain border; the cloudy one is drawn solid.
        const QVector<qreal> dashes = ShapeDrawingStyle::dashPattern(style);
        if (!dashes.isEmpty())
            pen.setDashPattern(dashes);
        path = shapePath;
    }
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    if (kind != PolylineShape) {
        const QColor fill = AnnotationStyles::color(style, QStringLiteral("FillColor"), 0);
        // The fill goes down before the outline, so it does not cover the inner half of the
        // stroke. The default colour has alpha 0, which means no fill.
        if (fill.alpha() != 0)
            painter->fillPath(path, QBrush(fill));
    }
    painter->drawPath(path);
}

// ---- polyline

PolylineGraphicsItem::~PolylineGraphicsItem() = default;

// The path is left open: unlike the polygon's, it has no edge from the last point to the first.
QPainterPath PolylineGraphicsItem::shape() const
{
    QPainterPath path;
    path.addPolygon(drawnPoints());
    return path;
}

int PolylineGraphicsItem::lineWidth() const
{
    const PageAnnotation::Ptr held = annotation();
    const auto appearance = polylineAppearanceOf(held);
    if (!appearance)
        return 0;
    QReadLocker locker(held->lock());
    return static_cast<int>(appearance->border()->width());
}

// Same steps as for the polygon, but read through the polyline view of the annotation.
void PolylineGraphicsItem::loadGeometry()
{
    const PageAnnotation::Ptr held = annotation();
    const auto appearance = polylineAppearanceOf(held);
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!appearance || !context)
        return;
    QReadLocker locker(held->lock());
    setVertices(QPolygonF(context->mapPointsFromPage(appearance->polygon())));
    setVertexHandleVisible(true);
}

// Has its own setter because the polygon view's setter would find no appearance to write to unless
// the annotation offers that view.
void PolylineGraphicsItem::updatePolygon(const QPolygonF& oldPolygon, const QPolygonF& newPolygon)
{
    pushPolygonChange(oldPolygon, newPolygon, [](const PageAnnotation::Ptr& held, const QPolygonF& polygon) {
        const auto appearance = polylineAppearanceOf(held);
        if (!appearance)
            return;
        appearance->setPolygon(polygon);
        appearance->fitRect();
        appearance->updateAppearanceStream();
    });
}

// ---- cloud

CloudGraphicsItem::~CloudGraphicsItem() = default;

namespace {

// The cloud's appearance and its page transform; empty when either is missing.
struct CloudView {
    std::shared_ptr<CloudAppearance> cloud;
    QSharedPointer<PageTransform> context;
};

// Both members are set or neither is, so callers test cloud alone and may then use context.
CloudView cloudViewOf(const ShapeGraphicsItem& item)
{
    const PageAnnotation::Ptr held = item.annotation();
    PageGraphicsItem* page = item.pageItem();
    if (!held || !page)
        return {};
    const auto typed = held->createAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    const auto cloud = appearance ? appearance->asCloudAppearance() : nullptr;
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!cloud || !context)
        return {};
    return {cloud, context};
}

} // namespace

QRectF CloudGraphicsItem::boundingRect() const
{
    const CloudView view = cloudViewOf(*this);
    // A cloud still being drawn has no annotation, so its bounds come from the points and the
    // preview margin.
    if (!view.cloud)
        return PolygonGraphicsItem::boundingRect();
    QReadLocker locker(annotation()->lock());
    // The bounds follow the painted path, not the vertices, so they take in the arcs of the
    // border.
    return view.context->mapPathFromPage(view.cloud->painterPath()).boundingRect();
}

QPainterPath CloudGraphicsItem::hitShape() const
{
    const CloudView view = cloudViewOf(*this);
    if (!view.cloud)
        return QPainterPath();
    QReadLocker locker(annotation()->lock());
    // A cloud with a visible fill is hit anywhere on its painted path; one without goes by the
    // appearance's separate hit path.
    if (view.cloud->fillColor().alpha() != 0)
        return view.context->mapPathFromPage(view.cloud->painterPath());
    return view.context->mapPathFromPage(view.cloud->hitPath());
}
