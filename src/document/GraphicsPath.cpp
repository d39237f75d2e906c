/*
 * Wraps one owned PathData: the building methods convert Qt geometry to plain numbers and pass it
 * to the pathdata functions, whose status they return unchanged. The reading methods walk the
 * stored points and their type bytes to give plain points, Qt's stream form or path items.
 * toPainterPath goes through serialize, so the element mapping there decides what Qt sees. The
 * held pointer can be null, for example after a move, and the reading methods then act as for a
 * path without points.
 */
#include "document/GraphicsPath.h"

#include <QDataStream>

using nsKestrum::PdfAutoPtr;
using nsPdfProtocol::CPdfPathItems_Realize;
using nsPdfProtocol::PdfPathItem;

GraphicsPath::GraphicsPath(const QPainterPath& path, int fillMode)
    : m_data(pathdata::fromPainterPath(path, fillMode))
{
}

GraphicsPath::GraphicsPath(const GraphicsPath& other) : m_data(pathdata::clonePath(other.m_data.get())) {}

GraphicsPath& GraphicsPath::operator=(const GraphicsPath& other)
{
    // The clone is made before reset frees the old path; the check merely spares a needless copy
    // on self-assignment.
    if (this != &other)
        m_data.reset(pathdata::clonePath(other.m_data.get()));
    return *this;
}

void GraphicsPath::setFillMode(int fillMode)
{
    // On a null path the mode is dropped, not remembered.
    if (m_data)
        m_data->fillMode = fillMode;
}

int GraphicsPath::startFigure() { return pathdata::startFigure(m_data.get()); }

int GraphicsPath::closeFigure() { return pathdata::closeFigure(m_data.get()); }

int GraphicsPath::addLine(const QLineF& line)
{
    // Coordinates are narrowed from double to float here, so very fine differences are lost.
    return pathdata::addLine(m_data.get(), static_cast<float>(line.x1()), static_cast<float>(line.y1()),
                             static_cast<float>(line.x2()), static_cast<float>(line.y2()));
}

int GraphicsPath::addLines(const QVector<QPointF>& points)
{
    // The list methods hand over Qt's own array and its length without copying it first; the
    // pointer is only good while points is unchanged.
    return pathdata::addLines(m_data.get(), points.constData(), points.size());
}

int GraphicsPath::addPolygon(const QVector<QPointF>& points)
{
    return pathdata::addPolygon(m_data.get(), points.constData(), points.size());
}

int GraphicsPath::addCurve(const QVector<QPointF>& points)
{
    return pathdata::addCurve(m_data.get(), points.constData(), points.size());
}

int GraphicsPath::addClosedCurve(const QVector<QPointF>& points)
{
    return pathdata::addClosedCurve(m_data.get(), points.constData(), points.size());
}

int GraphicsPath::addArc(const QRectF& rect, float startAngle, float sweepAngle)
{
    return addArc(static_cast<float>(rect.x()), static_cast<float>(rect.y()), static_cast<float>(rect.width()),
                  static_cast<float>(rect.height()), startAngle, sweepAngle);
}

int GraphicsPath::addArc(float x, float y, float width, float height, float startAngle, float sweepAngle)
{
    return pathdata::addArc(m_data.get(), x, y, width, height, startAngle, sweepAngle);
}

int GraphicsPath::addEllipse(const QRectF& rect)
{
    return pathdata::addEllipse(m_data.get(), static_cast<float>(rect.x()), static_cast<float>(rect.y()),
                                static_cast<float>(rect.width()), static_cast<float>(rect.height()));
}

int GraphicsPath::flatten(const QMatrix* matrix, float flatness)
{
    return pathdata::flatten(m_data.get(), matrix, flatness);
}

// Returns the points as stored, so the control points of curves are among them and nothing tells
// where a figure starts; flatten first if only points on the outline are wanted.
QVector<QPointF> GraphicsPath::points() const
{
    QVector<QPointF> result;
    if (!m_data)
        return result;
    result.reserve(m_data->count);
    for (int i = 0; i < m_data->count; ++i)
        result.append(QPointF(m_data->points[i].x, m_data->points[i].y));
    return result;
}

// Writes the count, then type, x and y for each point, then the start of the last figure and the
// fill mode. The order and number types must match what QPainterPath reads, as toPainterPath
// depends on it.
QByteArray GraphicsPath::serialize() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    const PathData* path = m_data.get();
    const int count = path ? path->count : 0;
    stream << count;
    int figureStart = 0;
    int curvePoint = 0; // position of a Bezier point within its run of three
    for (int i = 0; i < count; ++i) {
        // The mask strips the flag bits, so a line point that also carries the close mark is still
        // written as a line-to element.
        const int kind = path->types[i] & PathPointKindMask;
        QPainterPath::ElementType type =
            kind == PathPointStart ? QPainterPath::MoveToElement : QPainterPath::LineToElement;
        if (kind == PathPointBezier) {
            // Qt reads a cubic as one curve-to element followed by two curve-data elements.
            type = curvePoint == 0 ? QPainterPath::CurveToElement : QPainterPath::CurveToDataElement;
            // A start followed by three Bezier points gives move-to, curve-to, data, data: the
            // counter goes 0, 1, 2 and back to 0 for the next cubic. Any other kind resets it.
            curvePoint = (curvePoint + 1) % 3;
        } else {
            curvePoint = 0;
        }
        // With figures starting at points 0 and 4, the value written at the end is 4.
        if (kind == PathPointStart)
            figureStart = i;
        stream << static_cast<int>(type) << path->points[i].x << path->points[i].y;
    }
    // Qt's current-subpath start: the index of the last figure's first point.
    stream << figureStart;
    // The stored modes agree with Qt's fill rules: 0 is odd-even and 1 is winding.
    stream << static_cast<int>(path ? path->fillMode : 0);
    return bytes;
}

QPainterPath GraphicsPath::toPainterPath() const
{
    QPainterPath result;
    QDataStream stream(serialize());
    stream >> result;
    return result;
}

// Gives one item per point, in order. A null path yields an object with an empty list, not a null
// pointer.
PdfAutoPtr<CPdfPathItems_Realize> GraphicsPath::toPathItems() const
{
    QVector<PdfPathItem> items;
    if (m_data) {
        items.reserve(m_data->count);
        for (int i = 0; i < m_data->count; ++i) {
            // A point with the close mark becomes the "other" item that closes the figure.
            int kind = nsKestrum::PathPointOther;
            // The whole type byte is compared, unlike in serialize: a close mark makes it differ
            // from the plain kinds, so such a point falls to the default.
            switch (m_data->types[i]) {
            case PathPointStart:
                kind = nsKestrum::PathPointMoveTo;
                break;
            case PathPointLine:
                kind = nsKestrum::PathPointLineTo;
                break;
            case PathPointBezier:
                kind = nsKestrum::PathPointCurveTo;
                break;
            default:
                break;
            }
            items.append({static_cast<float>(m_data->points[i].x), static_cast<float>(m_data->points[i].y), kind});
        }
    }
    return PdfAutoPtr<CPdfPathItems_Realize>(new CPdfPathItems_Realize(std::move(items)));
}

GraphicsPath pathFromPainterPath(const QPainterPath& path, int fillMode) { return GraphicsPath(path, fillMode); }
