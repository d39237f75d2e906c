/*
 * Draws highlights, underlines, strike-outs and squiggly lines from the quad points stored in the
 * engine's markup appearance. The annotation picks a drawing style from its type and builds a
 * fresh appearance on each request; colour and points live in the engine object, not in the
 * appearance built around it. painterPath turns the quads into rectangles or lines for drawing,
 * while hit testing works on the quads themselves. Saving and loading the defaults goes through
 * such an appearance too, with the same two style keys.
 */
#include "annotation/TextMarkupAnnotation.h"

#include "annotation/AnnotationStyles.h"
#include "document/AnnotationShapes.h"
#include "document/PdfConversions.h"

using namespace nsKestrum;

namespace {

// Area highlights have no case of their own and are drawn Filled through the default, like plain
// highlights.
TextMarkupAppearance::Style styleOf(int type)
{
    switch (type) {
    case AnnotationType::Underline:
        return TextMarkupAppearance::Underlined;
    case AnnotationType::Strikeout:
        return TextMarkupAppearance::StruckOut;
    case AnnotationType::SquigglyUnderline:
        return TextMarkupAppearance::Squiggly;
    default:
        return TextMarkupAppearance::Filled;
    }
}

// Heights in a quad that spans a character box from descender to ascender: the middle of the
// lowercase letters, just below the baseline, and the wave's middle under that.
constexpr double kStrikeHeight = 0.48;
constexpr double kUnderlineHeight = 0.12;
constexpr double kWaveHeight = 0.06;

// The point a fraction of the way from a bottom corner up to the top corner above it.
QPointF raised(const QPointF& bottom, const QPointF& top, double t) { return bottom + (top - bottom) * t; }

} // namespace

// ---- annotations

std::shared_ptr<TextMarkupAnnotation> TextMarkupAnnotation::create(int type, const PageAnnotation::Ptr& pageAnnotation)
{
    switch (type) {
    case AnnotationType::Highlight:
        return std::make_shared<HighlightAnnotation>(pageAnnotation);
    case AnnotationType::Underline:
        return std::make_shared<UnderlineAnnotation>(pageAnnotation);
    case AnnotationType::Strikeout:
        return std::make_shared<StrikeoutAnnotation>(pageAnnotation);
    case AnnotationType::SquigglyUnderline:
        return std::make_shared<SquigglyAnnotation>(pageAnnotation);
    default:
        return nullptr;
    }
}

std::shared_ptr<IAnnotationAppearance> TextMarkupAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPTextMarkup>();
    if (!ap)
        return nullptr;
    // shared_from_this needs an annotation already held by a shared_ptr, so this must not be
    // called from a constructor.
    return std::make_shared<TextMarkupAppearance>(shared_from_this(), ap, styleOf(type()));
}

bool TextMarkupAnnotation::isCopyable() const
{
    return false;
}

void TextMarkupAnnotation::saveAsDefault()
{
    const auto markup = appearance();
    if (!markup)
        return;
    saveStyle({{QStringLiteral("Color"), AnnotationStyles::colorValue(markup->asTextMarkupAppearance()->color())},
               {QStringLiteral("Opacity"), double(markup->opacity())}});
}

void TextMarkupAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    const auto markup = appearance();
    if (!markup)
        return;
    // The fallbacks are the class's own defaultColor, 0xFF018001 for an underline, and full
    // opacity.
    markup->asTextMarkupAppearance()->setColor(AnnotationStyles::color(style, QStringLiteral("Color"), defaultColor()));
    markup->setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
}

// ---- appearance

TextMarkupAppearance::TextMarkupAppearance(std::shared_ptr<Annotation> annotation,
                                           const PdfAutoPtr<IPDFAPTextMarkup>& ap, Style style)
    : AnnotationAppearance(std::move(annotation), ap), m_style(style)
{
}

std::shared_ptr<TextMarkupAppearance> TextMarkupAppearance::asTextMarkupAppearance()
{
    return self<TextMarkupAppearance>();
}

QVector<QPointF> TextMarkupAppearance::points() const
{
    return toQPointVector(PdfAutoPtr<IPDFPointCollection>(ap()->GetQuadPoints()),
                          [](const TPDFPoint<float>& p) { return QPointF(p.x, p.y); });
}

// Expects four points per quad in the order painterPath reads them. No rectangle is set here;
// fitRect reads the new quads, so it belongs after this call.
void TextMarkupAppearance::setPoints(const QVector<QPointF>& points)
{
    ap()->SetQuadPoints(toPdfPointCollection(points).get());
}

QColor TextMarkupAppearance::color() const
{
    return toQColor(PdfAutoPtr<IPDFColor>(ap()->GetColor()));
}

void TextMarkupAppearance::setColor(const QColor& color)
{
    ap()->SetColor(toPdfColor(color).get());
}

QPainterPath TextMarkupAppearance::painterPath() const
{
    const QVector<QPointF> quads = points();
    QPainterPath path;
    // Points left over after the last full group of four are skipped: 10 points give two quads.
    for (int i = 0; i + 3 < quads.size(); i += 4) {
        const QPointF& p1 = quads[i];
        const QPointF& p2 = quads[i + 1];
        const QPointF& p3 = quads[i + 2];
        const QPointF& p4 = quads[i + 3];
        switch (m_style) {
        case Filled: {
            // Corner by corner: left from P3, top from P2, right and bottom from P4.
            QRectF rect;
            // Later setters overwrite edges set by earlier ones. Corners (10, 50), (60, 52), (12,
            // 40) and (62, 38) give left 12, top 52, right 62 and bottom 38, so a slanted quad is
            // drawn as an upright rectangle.
            rect.setTopLeft(p1);
            rect.setTopRight(p2);
            rect.setBottomLeft(p3);
            rect.setBottomRight(p4);
            path.addRect(rect);
            path.closeSubpath();
            break;
        }
        case Underlined:
            // Each end is measured along its own side of the quad, so the line follows slanted
            // text.
            path.moveTo(raised(p3, p1, kUnderlineHeight));
            path.lineTo(raised(p4, p2, kUnderlineHeight));
            break;
        case StruckOut:
            path.moveTo(raised(p3, p1, kStrikeHeight));
            path.lineTo(raised(p4, p2, kStrikeHeight));
            break;
        case Squiggly:
            addSquigglyPath(path, raised(p3, p1, kWaveHeight), raised(p4, p2, kWaveHeight), true, true, 3.0f, 3.0f);
            break;
        }
    }
    return path;
}

QPainterPath TextMarkupAppearance::hitPath() const
{
    // Built from the quads and not from the drawn path, so a click on underlined text hits without
    // having to meet the thin line.
    return AppearanceDrawing::quadBoxes(points());
}

bool TextMarkupAppearance::contains(const QPointF& point) const
{
    return hitPath().contains(point);
}

void TextMarkupAppearance::fitRect()
{
    if (m_style != Squiggly)
        return;
    QPainterPath path = painterPath();
    // Adding the current rectangle makes this a union: the rectangle can grow, but it does not
    // shrink when the quads do.
    path.addRect(boundingRect());
    setBoundingRect(path.boundingRect());
}

void TextMarkupAppearance::drawContent(IPDFContentBuilder* builder)
{
    // A colour without a colour space counts as no colour, and nothing is drawn.
    const PdfAutoPtr<IPDFColor> color(ap()->GetColor());
    if (!color || !PdfAutoPtr<IPDFColorSpace>(color->GetColorSpace()))
        return;
    builder->SetLineJoin(1);
    builder->SetLineCap(1);
    AppearanceDrawing::setColor(builder, color, false);
    if (isFilled()) {
        AppearanceDrawing::setColor(builder, color, true);
        // Multiplied, the text under a highlight stays as dark as it was.
        builder->SetBlendMode(1);
    }
    builder->SetLineWidth(1.0f);
    AppearanceDrawing::drawPath(builder, isFilled() ? 2 : 1, painterPath());
}
