/*
 * Connects ink annotations to the engine's ink appearance: strokes, colour and thickness are read
 * from it on each call, and no copy is kept in the methods here. Painting uses the bare curves
 * with a line width, while bounds and hit testing use an outline widened from the same curves.
 * Because fitRect() works from the current strokes and width, it has to run after they change for
 * the rectangle to match them.
 */
#include "annotation/InkAnnotation.h"

#include "annotation/AnnotationStyles.h"
#include "document/GraphicsPath.h"
#include "document/PdfConversions.h"

#include <algorithm>

using namespace nsKestrum;

// ---- annotation

std::shared_ptr<IAnnotationAppearance> InkAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPInk>();
    if (!ap)
        return nullptr;
    // shared_from_this() requires that a shared_ptr already owns this annotation; otherwise it
    // throws.
    return std::make_shared<InkAppearance>(shared_from_this(), ap);
}

void InkAnnotation::saveAsDefault()
{
    const auto base = appearance();
    if (!base)
        return;
    const auto ink = base->asInkAppearance();
    saveStyle({{QStringLiteral("Opacity"), double(ink->opacity())},
               {QStringLiteral("Color"), AnnotationStyles::colorValue(ink->color())},
               {QStringLiteral("Thickness"), double(ink->borderStyle()->width())}});
}

void InkAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    const auto base = appearance();
    if (!base)
        return;
    const auto ink = base->asInkAppearance();
    // An empty style gives fully opaque red ink of thickness 2.
    ink->setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
    ink->setColor(AnnotationStyles::color(style, QStringLiteral("Color"), 0xFFFF0000));
    const auto borderStyle = ink->borderStyle();
    borderStyle->setWidth(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Thickness"), 2.0)));
    ink->setBorderStyle(*borderStyle);
}

// ---- appearance

std::shared_ptr<InkAppearance> InkAppearance::asInkAppearance()
{
    return self<InkAppearance>();
}

InkStrokes InkAppearance::inkList() const
{
    InkStrokes strokes;
    const PdfAutoPtr<IPDFInkList> list(ap()->GetInkList());
    if (!list)
        return strokes;
    PdfAutoPtr<IPDFIterator<IPDFPointCollection*>> it(list->Begin());
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IPDFPointCollection> stroke(it->Current());
        // A null stroke is skipped, whereas an empty one is appended, so list positions can differ
        // from the engine's only after a null entry.
        if (stroke)
            strokes.append(toQPointVector(stroke, toQPointF));
    }
    return strokes;
}

void InkAppearance::setInkList(const InkStrokes& strokes)
{
    // The temporary collection lives until the end of the statement, so the raw pointer stays
    // valid during the call.
    ap()->SetInkList(toPdfInkList(strokes).get());
}

std::shared_ptr<AnnotationBorderStyle> InkAppearance::borderStyle() const
{
    return std::make_shared<AnnotationBorderStyle>(PdfAutoPtr<IPDFAPBorderStyle>(ap()->GetBorderStyle()));
}

void InkAppearance::setBorderStyle(const AnnotationBorderStyle& style)
{
    ap()->SetBorderStyle(style.pdfBorderStyle().get());
}

QColor InkAppearance::color() const
{
    return toQColor(PdfAutoPtr<IPDFColor>(ap()->GetColor()));
}

void InkAppearance::setColor(const QColor& color)
{
    ap()->SetColor(toPdfColor(color).get());
}

QPainterPath InkAppearance::painterPath() const
{
    GraphicsPath path(QPainterPath(), 1);
    for (const QVector<QPointF>& stroke : inkList()) {
        if (stroke.size() < 2)
            continue;
        // Ends the previous figure first, so that the new curve does not get joined to the stroke
        // before it.
        path.closeFigure();
        path.addCurve(stroke);
    }
    return path.toPainterPath();
}

QPainterPath InkAppearance::outline(qreal minimumWidth) const
{
    // The minimum acts as a floor: ink of width 2 with a minimum of 6 is outlined at 6, and its
    // dots get radius 3.
    const qreal width = std::max<qreal>(borderStyle()->width(), minimumWidth);
    QPainterPath result = AppearanceDrawing::stroke(painterPath(), width, Qt::RoundJoin, Qt::RoundCap);
    // A stroke that never moves (a click) is drawn as a round dot, which the stroker leaves out.
    for (const QVector<QPointF>& stroke : inkList()) {
        const auto atFirst = [&stroke](const QPointF& point) { return point == stroke.first(); };
        // The size test must come first, since first() may not be called on an empty stroke. A
        // stroke with a single point gets neither a curve nor a dot.
        if (stroke.size() >= 2 && std::all_of(stroke.begin(), stroke.end(), atFirst))
            result.addEllipse(stroke.first(), width / 2, width / 2);
    }
    return result;
}

QPainterPath InkAppearance::strokePath() const
{
    // A floor of 0 keeps the ink's real width, so the bounds taken from this path are not inflated
    // by the hit tolerance.
    return outline(0);
}

QPainterPath InkAppearance::hitPath() const
{
    return outline(minimumHitWidth());
}

void InkAppearance::fitRect()
{
    setBoundingRect(strokePath().boundingRect());
}

void InkAppearance::drawContent(IPDFContentBuilder* builder)
{
    // Through QColor: gray and CMYK inks are drawn in RGB.
    if (!AppearanceDrawing::setColor(builder, toPdfColor(color()), false))
        return;
    const auto style = borderStyle();
    builder->SetLineWidth(style->width());
    builder->SetLineJoin(1);
    builder->SetLineCap(1);
    // The dash list is applied for style code 1 alone; with other codes the stored dashes have no
    // effect on the drawing.
    if (style->style() == 1)
        AppearanceDrawing::setDash(builder, style->dashes());
    AppearanceDrawing::drawPath(builder, 1, painterPath());
}
