/*
 * Writes a shape's interior and border to a content builder and derives the fitted rectangle and
 * hit width from the border width. The interior goes first, so the border is painted over it.
 */
#include "annotation/ShapeAnnotation.h"

#include "document/PdfConversions.h"

#include <algorithm>

using namespace nsKestrum;

namespace ShapeDrawing {

void draw(IPDFContentBuilder* builder, const QColor& interior, const QPainterPath& fillPath,
          const AnnotationBorder& border, const QPainterPath& painterPath, const ShapeStrokeSettings& settings)
{
    if (AppearanceDrawing::setColor(builder, toPdfColor(interior), true))
        AppearanceDrawing::drawPath(builder, 2, fillPath);
    if (!AppearanceDrawing::setColor(builder, toPdfColor(border.color()), false))
        return;
    builder->SetLineWidth(border.width());
    if (settings.lineJoin >= 0)
        builder->SetLineJoin(settings.lineJoin);
    if (settings.lineCap >= 0)
        builder->SetLineCap(settings.lineCap);
    // Dashes need both the shape family's consent and border style 1.
    if (settings.dashes && border.style() == 1)
        AppearanceDrawing::setDash(builder, border.dashes());
    AppearanceDrawing::drawPath(builder, 1, painterPath);
}

QRectF fittedRect(const QPainterPath& strokePath, float width)
{
    const qreal h = width / 2.0;
    const QRectF r = strokePath.boundingRect();
    // Width 4 moves each edge out by 2, so a 10 by 6 outline gives 14 by 10.
    return QRectF(r.x() - h, r.y() - h, r.width() + 2 * h, r.height() + 2 * h);
}

qreal hitWidth(float width, int minimum)
{
    return std::max<qreal>(width, minimum);
}

} // namespace ShapeDrawing
