// Vector path builder: cardinal curves, elliptical arcs in quarter pieces, flattening, and
// polygons and polylines with explicit figure starts and close marks, over one PathData.
// Building operations answer a PathStatus (0 success, 2 invalid parameter, 3 out of memory).
#pragma once

#include "document/PathData.h"
#include "document/PdfValueObjects.h"

#include <QByteArray>
#include <QLineF>
#include <QMatrix>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QVector>

#include <memory>

class GraphicsPath {
public:
    // The path's elements; a path that Qt counts as empty keeps the requested fill mode
    // (0 alternate, 1 winding), any other path takes its own fill rule.
    explicit GraphicsPath(const QPainterPath& path = QPainterPath(), int fillMode = 1);
    GraphicsPath(const GraphicsPath& other);
    GraphicsPath& operator=(const GraphicsPath& other);
    GraphicsPath(GraphicsPath&& other) noexcept = default;
    GraphicsPath& operator=(GraphicsPath&& other) noexcept = default;
    ~GraphicsPath() = default;

    // True when the path could not be created; it then reads as an empty path.
    bool isNull() const { return !m_data; }
    // The held path, for the path-data operations that have no method here.
    PathData* data() { return m_data.get(); }
    const PathData* data() const { return m_data.get(); }

    void setFillMode(int fillMode);
    int startFigure();
    int closeFigure();

    int addLine(const QLineF& line);
    int addLines(const QVector<QPointF>& points);
    int addPolygon(const QVector<QPointF>& points);
    int addCurve(const QVector<QPointF>& points);
    int addClosedCurve(const QVector<QPointF>& points);
    int addArc(const QRectF& rect, float startAngle, float sweepAngle);
    int addArc(float x, float y, float width, float height, float startAngle, float sweepAngle);
    int addEllipse(const QRectF& rect);
    // Maps through the matrix (null for none), then replaces curves by line points.
    int flatten(const QMatrix* matrix, float flatness);

    QVector<QPointF> points() const;
    QPainterPath toPainterPath() const;
    // The path in QPainterPath's data-stream form.
    QByteArray serialize() const;
    nsKestrum::PdfAutoPtr<nsPdfProtocol::CPdfPathItems_Realize> toPathItems() const;

private:
    struct Deleter {
        void operator()(PathData* path) const { pathdata::deletePath(path); }
    };
    std::unique_ptr<PathData, Deleter> m_data;
};

GraphicsPath pathFromPainterPath(const QPainterPath& path = QPainterPath(), int fillMode = 1);
