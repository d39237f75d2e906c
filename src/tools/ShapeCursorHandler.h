#pragma once

#include "tools/AnnotationCursorHandler.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>

#include <functional>

class AnnotationCreator;
class DocumentDetail;
class PageGraphicsItem;
class ShapeGraphicsItem;

// The tool that draws rectangles, ovals, lines and arrows by a drag, and polygons, polylines
// and clouds vertex by vertex (finished by a right-button release or a double click). The
// shape being drawn is a drawing-time item on the page's annotation layer; the finished shape
// is created on the worker and added as one undo step.
class ShapeCursorHandler : public AnnotationCursorHandler {
    Q_OBJECT
public:
    // shapeKind: 0 line, 1 rectangle, 2 polyline, 3 polygon, 4 oval, 5 arrow, 6 cloud.
    ShapeCursorHandler(int shapeKind, QGraphicsView* view);
    ~ShapeCursorHandler() override;

    int kind() override { return ShapeKind; }
    // The shape kind: choosing the same shape again keeps the installed tool.
    int subKind() override { return m_shapeKind; }
    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    bool mouseDoubleClickEvent(QMouseEvent* event) override;
    void clearTemporaryItem() override;

    // Completes a polygon, polyline or cloud with the pointer as its last vertex.
    void finishDrawShape(QMouseEvent* event);

    int shapeKind() const { return m_shapeKind; }
    bool isTwoPointShape() const;
    ShapeGraphicsItem* drawingItem() const { return m_drawingItem; }

private:
    // The pointer at whole viewport pixels in the item's coordinates.
    QPointF pointIn(QMouseEvent* event, QGraphicsItem* item) const;
    ShapeGraphicsItem* makeDrawingItem(PageGraphicsItem* page) const;
    PageGraphicsItem* drawingPage() const;
    void deleteDrawingItem();
    void createTwoPointShape(PageGraphicsItem* page, const QPointF& start, const QPointF& end, bool shift);
    void createVertexShape(PageGraphicsItem* page, const QPolygonF& pagePolygon);
    // Runs the creator on the worker while this thread waits, then adds what it made; a
    // creator that makes nothing adds nothing.
    void create(PageGraphicsItem* page, const std::function<PageAnnotation::Ptr(AnnotationCreator&)>& make);

    int m_shapeKind;
    QList<QPointF> m_points;
    ShapeGraphicsItem* m_drawingItem = nullptr; // owned
};
