/*
 * Reads, changes and draws shapes defined by a list of vertices. The annotation classes build a
 * new appearance object on each call and copy style values between it and a JSON object when
 * defaults are saved or loaded. The appearance classes fetch the vertices from the engine each
 * time and derive every path from them: painterPath gives the outline, and the stroke and hit
 * paths widen it. After the vertices change, the rectangle has to be fitted and then the
 * appearance stream rebuilt, as moveBy does.
 */
#include "annotation/PolygonAnnotation.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/LineAnnotation.h"
#include "document/AnnotationShapes.h"
#include "document/CloudyBorder.h"
#include "document/GraphicsPath.h"
#include "document/PdfConversions.h"

#include <QReadLocker>
#include <QWriteLocker>

using namespace nsKestrum;

namespace {

QPolygonF toPolygon(const PdfAutoPtr<IPDFPointCollection>& vertices)
{
    return QPolygonF(toQPointVector(vertices, toQPointF));
}

// The path with a smooth closed curve through its flattened points, kept in a copy of it
// (winding fill).
QPainterPath withSmoothCurve(QPainterPath path)
{
    // The result holds both the given outline and the curve, which largely overlap. Under the
    // odd-even rule the doubly covered area would count as outside and leave holes.
    path.setFillRule(Qt::WindingFill);
    GraphicsPath flat(path, 1);
    // Flattening replaces curves by short line pieces, so the points passed on lie on the outline
    // itself and not on Bezier control points away from it.
    flat.flatten(nullptr, 0.01f);
    GraphicsPath smooth(path, 1);
    smooth.addClosedCurve(flat.points());
    return smooth.toPainterPath();
}

// The polygon style: "FillColor", "Opacity", "EffectKind", "CloudIntent" and the border.
void readPolygonStyle(const QJsonObject& style, PolygonAppearance& polygon, int defaultEffect, int defaultIntensity,
                      bool withDashes)
{
    polygon.setFillColor(AnnotationStyles::color(style, QStringLiteral("FillColor"), 0));
    polygon.setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
    // The reference stays valid because the appearance keeps its border object for its whole life,
    // and changes made through it reach the same border that the paths read.
    AnnotationBorder& border = *polygon.border();
    AnnotationStyles::readBorderEffect(style, border, QStringLiteral("EffectKind"), defaultEffect,
                                       QStringLiteral("CloudIntent"), defaultIntensity);
    AnnotationStyles::readBorder(style, border, 0xFFFF0000, withDashes);
}

} // namespace

// ---- annotations

std::shared_ptr<IAnnotationAppearance> PolygonAnnotation::appearance()
{
    // Null when typedAP finds no polygon appearance; callers test for that before they use the
    // result.
    const auto ap = typedAP<IPDFAPPolygon>();
    if (!ap)
        return nullptr;
    return std::make_shared<PolygonAppearance>(shared_from_this(), ap);
}

// Serves clouds as well: the virtual appearance() then gives a CloudAppearance, whose inherited
// asPolygonAppearance() still answers. No lock is taken here, whereas the polyline version takes
// its own.
void PolygonAnnotation::saveAsDefault()
{
    const auto base = appearance();
    if (!base)
        return;
    const auto polygon = base->asPolygonAppearance();
    const AnnotationBorder& border = *polygon->border();
    QJsonObject style{{QStringLiteral("FillColor"), AnnotationStyles::colorValue(polygon->fillColor())},
                      {QStringLiteral("Opacity"), double(polygon->opacity())}};
    AnnotationStyles::writeBorderEffect(style, border, QStringLiteral("EffectKind"), QStringLiteral("CloudIntent"));
    AnnotationStyles::writeBorder(style, border);
    saveStyle(style);
}

void PolygonAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    // A missing effect kind or intensity becomes 1 here and 0 for a cloud, and dashes are read for
    // the cloud only. Without an appearance nothing is applied.
    if (const auto base = appearance())
        readPolygonStyle(style, *base->asPolygonAppearance(), 1, 1, false);
}

std::shared_ptr<IAnnotationAppearance> CloudAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPPolygon>();
    if (!ap)
        return nullptr;
    return std::make_shared<CloudAppearance>(shared_from_this(), ap);
}

void CloudAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    if (const auto base = appearance())
        readPolygonStyle(style, *base->asCloudAppearance(), 0, 0, true);
}

std::shared_ptr<IAnnotationAppearance> PolylineAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPPolyLine>();
    if (!ap)
        return nullptr;
    return std::make_shared<PolylineAppearance>(shared_from_this(), ap);
}

void PolylineAnnotation::saveAsDefault()
{
    // Held until the style is saved, so the endings, opacity and border come from one consistent
    // state. The lock is recursive, so a caller that already holds it for reading may call this.
    QReadLocker locker(lock());
    const auto base = appearance();
    if (!base)
        return;
    const auto polyline = base->asPolylineAppearance();
    const QPair<int, int> endings = polyline->lineEndings();
    // The key holds the first value of the pair, which painterPath draws at the last vertex;
    // loadDefault reads the keys back in the same order, so a round trip keeps both ends.
    QJsonObject style{{QStringLiteral("BeginPointStyle"), endings.first},
                      {QStringLiteral("EndPointStyle"), endings.second},
                      {QStringLiteral("Opacity"), double(polyline->opacity())}};
    AnnotationStyles::writeBorder(style, *polyline->border());
    saveStyle(style);
}

void PolylineAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    // Taken only after the style is loaded, so nobody waits for the lock while the settings are
    // read.
    QWriteLocker locker(lock());
    const auto base = appearance();
    if (!base)
        return;
    const auto polyline = base->asPolylineAppearance();
    polyline->setLineEndings({AnnotationStyles::integer(style, QStringLiteral("BeginPointStyle"), 9),
                              AnnotationStyles::integer(style, QStringLiteral("EndPointStyle"), 9)});
    polyline->setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
    AnnotationStyles::readBorder(style, *polyline->border(), 0xFFFF0000, false);
}

// ---- polygon and cloud appearance

PolygonAppearance::PolygonAppearance(std::shared_ptr<Annotation> annotation, const PdfAutoPtr<IPDFAPPolygon>& ap)
    : ShapeAppearance(std::move(annotation), ap),
      m_border(std::make_shared<AnnotationBorder>(PdfAutoPtr<IPDFAPBorder>(ap ? ap->GetBorder() : nullptr)))
{
}

std::shared_ptr<PolygonAppearance> PolygonAppearance::asPolygonAppearance()
{
    return self<PolygonAppearance>();
}

QPolygonF PolygonAppearance::polygon() const
{
    return toPolygon(PdfAutoPtr<IPDFPointCollection>(ap()->GetVertices()));
}

void PolygonAppearance::setPolygon(const QPolygonF& polygon)
{
    // The temporary collection lives until the end of this statement, so the raw pointer is valid
    // during the call. Neither the rectangle nor the stream is updated here.
    ap()->SetVertices(toPdfPointCollection(polygon).get());
}

QColor PolygonAppearance::fillColor() const
{
    return toQColor(PdfAutoPtr<IPDFColor>(ap()->GetFillColor()));
}

void PolygonAppearance::setFillColor(const QColor& color)
{
    ap()->SetFillColor(toPdfColor(color).get());
}

QPainterPath PolygonAppearance::painterPath() const
{
    QPolygonF vertices = polygon();
    if (m_border->isCloudy()) {
        // Every cloud is built at intensity 1, whatever the stored intensity.
        CloudyBorder cloud(1, m_border->width());
        return withSmoothCurve(cloud.buildPath(vertices, true));
    }
    // An empty vertex list gives an empty path; first() must not be called on it.
    QPainterPath path;
    if (!vertices.isEmpty()) {
        // Repeats the first vertex, so A, B, C becomes A, B, C, A, and closing the subpath then
        // gives a proper join at A instead of two line ends.
        vertices.append(vertices.first());
        path.addPolygon(vertices);
        path.closeSubpath();
    }
    return path;
}

QPainterPath PolygonAppearance::fillPath() const
{
    const QPainterPath path = painterPath();
    // For a cloud, painterPath has already added the smooth curve once, so the fill path carries a
    // further curve, through the points of that result.
    return m_border->isCloudy() ? withSmoothCurve(path) : path;
}

QPainterPath PolygonAppearance::strokePath() const
{
    // The width comes from hitWidth with 6 as its second argument, not from the border width
    // alone. hitPath returns this same path, so a change here also moves the clickable area.
    return AppearanceDrawing::stroke(painterPath(), ShapeDrawing::hitWidth(m_border->width(), 6), Qt::RoundJoin);
}

QPainterPath PolygonAppearance::hitPath() const
{
    return strokePath();
}

bool PolygonAppearance::contains(const QPointF& point) const
{
    // A filled shape is hit anywhere inside its outline, but the outer half of its border is not
    // counted. With a fully transparent fill only the band along the outline hits, so clicks in
    // the middle pass through.
    return fillColor().alpha() != 0 ? painterPath().contains(point) : hitPath().contains(point);
}

void PolygonAppearance::fitRect()
{
    fitToStroke();
}

bool PolygonAppearance::moveBy(const QPointF& offset)
{
    // The order matters: the rectangle is fitted to the moved vertices, and the stream is rebuilt
    // last. A vertex at (10, 20) moved by (5, -3) ends at (15, 17). The result tells only how the
    // stream update went; the vertices are already changed.
    setPolygon(polygon().translated(offset));
    fitRect();
    return updateAppearanceStream();
}

ShapeStrokeSettings PolygonAppearance::strokeSettings(const AnnotationBorder& border) const
{
    ShapeStrokeSettings settings;
    settings.lineJoin = 0;
    // A cloudy border is never dashed.
    settings.dashes = !border.isCloudy();
    return settings;
}

std::shared_ptr<CloudAppearance> CloudAppearance::asCloudAppearance()
{
    return self<CloudAppearance>();
}

// ---- polyline appearance

std::shared_ptr<PolylineAppearance> PolylineAppearance::asPolylineAppearance()
{
    return self<PolylineAppearance>();
}

QPolygonF PolylineAppearance::polygon() const
{
    return toPolygon(PdfAutoPtr<IPDFPointCollection>(ap()->GetVertices()));
}

void PolylineAppearance::setPolygon(const QPolygonF& polygon)
{
    ap()->SetVertices(toPdfPointCollection(polygon).get());
}

QPair<int, int> PolylineAppearance::lineEndings() const
{
    // The engine keeps both endings in one integer; setLineEndings packs the pair again and so
    // always writes both.
    return unpackLineEndings(ap()->GetLineEndings());
}

void PolylineAppearance::setLineEndings(const QPair<int, int>& endings)
{
    ap()->SetLineEndings(packLineEndings(endings));
}

QPainterPath PolylineAppearance::painterPath() const
{
    const QPolygonF vertices = polygon();
    QPainterPath path;
    path.addPolygon(vertices);
    const QPair<int, int> endings = lineEndings();
    // The fraction is cut off, so a border of 1.5 gives endings sized for 1, and one below 1 gives
    // 0.
    const int width = static_cast<int>(border()->width());
    const int n = vertices.size();
    // An ending needs a direction, which comes from the neighbouring vertex: the first call points
    // from vertex 1 to vertex 0, the second from the last but one to the last. With two vertices
    // both use the same segment in opposite directions.
    if (n >= 2) {
        addLineEndingPath(vertices[1], vertices[0], endings.second, path, width);
        addLineEndingPath(vertices[n - 2], vertices[n - 1], endings.first, path, width);
    }
    return path;
}

QPainterPath PolylineAppearance::strokePath() const
{
    // Uses the true border width, while hitPath may widen it to make thin lines easier to hit; the
    // polygon uses one path for both.
    return AppearanceDrawing::stroke(painterPath(), border()->width(), Qt::MiterJoin);
}

QPainterPath PolylineAppearance::hitPath() const
{
    return AppearanceDrawing::stroke(painterPath(), ShapeDrawing::hitWidth(border()->width(), minimumHitWidth()),
                                     Qt::MiterJoin);
}

void PolylineAppearance::fitRect()
{
    fitToStroke();
}

bool PolylineAppearance::moveBy(const QPointF& offset)
{
    // Same order as for the polygon: vertices, rectangle, stream. The line endings move along
    // because they are derived from the vertices.
    setPolygon(polygon().translated(offset));
    fitRect();
    return updateAppearanceStream();
}

ShapeStrokeSettings PolylineAppearance::strokeSettings(const AnnotationBorder&) const
{
    // The border is not consulted, so dashes keeps the default of ShapeStrokeSettings.
    ShapeStrokeSettings settings;
    settings.lineJoin = 0;
    return settings;
}
