/*
 * Implements line and arrow annotations as a segment with an ending shape at each end. The end
 * points, the packed ending styles and the fill colour are read from the engine's line appearance
 * whenever a path is built. One combined path serves painting, bounds and hit testing, which
 * differ in the stroke width they apply. Geometry changes must be followed by a refit of the
 * rectangle and a new appearance stream, as moveBy() does.
 */
#include "annotation/LineAnnotation.h"

#include "annotation/AnnotationStyles.h"
#include "document/AnnotationShapes.h"
#include "document/PdfConversions.h"

using namespace nsKestrum;

QPair<int, int> unpackLineEndings(uint64_t packed)
{
    // For example, 0x0000000400000009 unpacks to start 9 and end 4.
    return {static_cast<int>(static_cast<uint32_t>(packed)), static_cast<int>(static_cast<uint32_t>(packed >> 32))};
}

uint64_t packLineEndings(const QPair<int, int>& endings)
{
    // The cast to 32 bits unsigned comes before widening, so a negative start style cannot spread
    // its sign bits into the end style's half: -1 fills the low 32 bits alone.
    return uint64_t(static_cast<uint32_t>(endings.first)) | (uint64_t(static_cast<uint32_t>(endings.second)) << 32);
}

// ---- annotations

std::shared_ptr<IAnnotationAppearance> LineAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPLine>();
    if (!ap)
        return nullptr;
    return std::make_shared<LineAppearance>(shared_from_this(), ap);
}

void LineAnnotation::saveAsDefault()
{
    const auto base = appearance();
    if (!base)
        return;
    const auto line = base->asLineAppearance();
    const QPair<int, int> endings = line->lineEndings();
    QJsonObject style{{QStringLiteral("FillColor"), AnnotationStyles::colorValue(line->fillColor())},
                      {QStringLiteral("Opacity"), double(line->opacity())},
                      {QStringLiteral("BeginPointStyle"), endings.first},
                      {QStringLiteral("EndPointStyle"), endings.second}};
    AnnotationStyles::writeBorder(style, *line->border());
    saveStyle(style);
}

void LineAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    const auto base = appearance();
    if (!base)
        return;
    const auto line = base->asLineAppearance();
    // The fallback 0 is a colour with zero alpha, so a line without a stored fill has a
    // transparent interior.
    line->setFillColor(AnnotationStyles::color(style, QStringLiteral("FillColor"), 0));
    line->setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
    // The start falls back to 9 for both types; the end asks the virtual method, which gives 9 for
    // a line and 4 for an arrow.
    line->setLineEndings({AnnotationStyles::integer(style, QStringLiteral("BeginPointStyle"), 9),
                          AnnotationStyles::integer(style, QStringLiteral("EndPointStyle"), defaultEndStyle())});
    AnnotationStyles::readBorder(style, *line->border(), 0xFFFF0101, true);
}

// ---- appearance

std::shared_ptr<LineAppearance> LineAppearance::asLineAppearance()
{
    return self<LineAppearance>();
}

QColor LineAppearance::fillColor() const
{
    return toQColor(PdfAutoPtr<IPDFColor>(ap()->GetFillColor()));
}

void LineAppearance::setFillColor(const QColor& color)
{
    ap()->SetFillColor(toPdfColor(color).get());
}

QLineF LineAppearance::line() const
{
    return toQLineF(ap()->GetLinePoints());
}

void LineAppearance::setLine(const QLineF& line)
{
    ap()->SetLinePoints(toPdfLine(line));
}

QPair<int, int> LineAppearance::lineEndings() const
{
    return unpackLineEndings(ap()->GetLineEndings());
}

void LineAppearance::setLineEndings(const QPair<int, int>& endings)
{
    ap()->SetLineEndings(packLineEndings(endings));
}

QPainterPath LineAppearance::painterPath() const
{
    // The ending shapes are sized with the whole part of the width, so 2.7 counts as 2 and 0.5 as
    // 0; the stroke itself keeps the fraction.
    const int width = static_cast<int>(border()->width());
    const QLineF segment = line();
    const QPair<int, int> endings = lineEndings();
    QPainterPath path;
    addLineEndingPath(segment.p1(), segment.p2(), endings.second, path, width);
    // The ending belongs to the second point passed, so the points are swapped here to place the
    // start style at p1.
    addLineEndingPath(segment.p2(), segment.p1(), endings.first, path, width);
    // A fresh moveTo keeps the segment apart from the ending shapes, which would otherwise be
    // connected to it.
    path.moveTo(segment.p1());
    path.lineTo(segment.p2());
    return path;
}

QPainterPath LineAppearance::strokePath() const
{
    return AppearanceDrawing::stroke(painterPath(), border()->width());
}

QPainterPath LineAppearance::hitPath() const
{
    return AppearanceDrawing::stroke(painterPath(), ShapeDrawing::hitWidth(border()->width(), minimumHitWidth()));
}

void LineAppearance::fitRect()
{
    fitToStroke();
}

bool LineAppearance::moveBy(const QPointF& offset)
{
    // The order matters: the rectangle is computed from the moved line, and the stream is
    // regenerated last so that it reflects both. The result is that of the stream update.
    setLine(line().translated(offset));
    fitRect();
    return updateAppearanceStream();
}
