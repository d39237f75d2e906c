/*
 * Draws typewriter text and text boxes and supplies the paths they are painted with. A text box
 * fills and strokes its outline through the content builder, reading colour and border from the
 * engine appearance at that moment; a typewriter text has no outline to draw. Both then pass the
 * engine's text style to drawText, which takes contents, font and alignment from the owning
 * annotation and writes them through the last drawn form's text writer. That form must exist
 * before drawContent runs, or the text is left out.
 */
#include "annotation/TextAppearance.h"

#include "annotation/TextAnnotation.h"
#include "annotation/UprightFrame.h"
#include "annotation/VariableTextObjects.h"
#include "document/CloudyBorder.h"
#include "document/GraphicsPath.h"
#include "document/PdfConversions.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>

using namespace nsKestrum;

namespace {

// Settings of the text writer: line spacing and layout factors, the line separator.
const float kLayoutParams[7] = {0.1f, 0.7f, 4.0f, 2.0f, 1.0f, 0.12f, 0.23f};
constexpr uint32_t kRunAttributesTag = 0x33C;

QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

} // namespace

// ---- common

template <class T>
std::shared_ptr<BaseTextAnnotation> BaseTextAppearance<T>::textAnnotation() const
{
    return std::dynamic_pointer_cast<BaseTextAnnotation>(this->annotation());
}

template <class T>
void BaseTextAppearance<T>::drawText(IPDFAPTextStyle* style)
{
    const PdfAutoPtr<IPDFAPStream> form = this->lastForm();
    const std::shared_ptr<BaseTextAnnotation> text = textAnnotation();
    if (!form || !style || !text)
        return;
    const PdfAutoPtr<IPDFFont> styleFont(style->GetFont());
    if (!styleFont)
        return;
    const float styleSize = styleFont->GetSize();
    // The corners as the reader sees them: the lines run across the page as it is shown.
    const UprightFrame frame(textRect(), this->annotation() ? this->annotation()->rotation() : 0);
    // For a text rectangle 100 wide and 40 high with its lower-left corner at (10, 20) and
    // rotation 90, the upright size is 40 by 100: topLeft becomes (10, 20), topRight (10, 60) and
    // bottomLeft (110, 20), so the lines run up the page.
    const QSizeF upright = frame.size();
    const TPDFPoint<float> topLeft = toPdfPoint(frame.toPage(QPointF(0, 0)));
    const TPDFPoint<float> topRight = toPdfPoint(frame.toPage(QPointF(upright.width(), 0)));
    const TPDFPoint<float> bottomLeft = toPdfPoint(frame.toPage(QPointF(0, upright.height())));
    const TPDFPoint<float> bottomRight = toPdfPoint(frame.toPage(QPointF(upright.width(), upright.height())));
    // Families that are not installed give null: the writer then substitutes a face.
    const PdfAutoPtr<IPDFFont> font = createPdfFont(this->objectFactory(), text->fontFamily());
    const PdfAutoPtr<IPDFTextWriter> writer(form->GetTextWriter());
    if (!writer)
        return;
    const PdfAutoPtr<nsPdfProtocol::CPdfPageLayoutParams> params(
        new nsPdfProtocol::CPdfPageLayoutParams(kLayoutParams, false, {10}));
    writer->SetLayoutParams(2, params.get(), nullptr);
    IPDFTextBlock* rawBlock = nullptr;
    if (!writer->CreateTextBlock(&rawBlock, PdfMatrix{1, 0, 0, -1, 0, 0}, topLeft, bottomRight, font.get(),
                                 toPdfWideString(QString()).get(), styleSize)
        || !rawBlock)
        return;
    const PdfAutoPtr<IPDFTextBlock> block(rawBlock);
    // The block was created from two opposite corners, which cannot tell a turned rectangle from
    // an upright one; all four together can.
    block->SetCorners(topLeft, topRight, bottomLeft, bottomRight);

    const PdfAutoPtr<IPDFColor> color = text->fontColor();
    // The run borrows colour and font as raw pointers, so the locals that own them must outlive
    // the InsertText loop.
    TextRunAttributes run = {};
    run.tag = kRunAttributesTag;
    run.fill = color.get();
    run.stroke = color.get();
    run.font = font.get();
    run.size = text->fontSize();
    run.boldItalic = text->boldItalic();
    run.alignment = text->alignment();

    PdfAutoPtr<IPDFTextPosition> position(block->GetPositionAt(topLeft));
    if (!position || !position->IsValid()) {
        // No valid position at the corner: try the page origin, and reset that position if it is
        // invalid too.
        position.reset(block->GetPositionAt(TPDFPoint<float>{0, 0}));
        if (position && !position->IsValid())
            position->Reset(10);
    }
    if (!position)
        return;
    // Every line to the end; an empty line is a line break of its own.
    QString contents = text->contents();
    QTextStream lines(&contents, QIODevice::ReadOnly);
    bool first = true;
    while (!lines.atEnd()) {
        const QString line = lines.readLine();
        // Breaks go between lines, not after them: a, an empty line and b give a, break, break, b,
        // and a final newline adds no break.
        if (!first)
            block->InsertLineBreak(position.get());
        first = false;
        if (!line.isEmpty())
            block->InsertText(toPdfWideString(line).get(), position.get(), &run);
    }
}

// The member bodies live in this file, so each T the header allows is instantiated here; another T
// needs a line of its own.
template class BaseTextAppearance<IPDFAPFreeText>;
template class BaseTextAppearance<IPDFAPWriter>;

// ---- typewriter

void TypeWriterAppearance::drawContent(IPDFContentBuilder*)
{
    drawText(ap()->GetTextStyle());
}

QPainterPath TypeWriterAppearance::painterPath() const
{
    return rectPath(boundingRect());
}

QPainterPath TypeWriterAppearance::fillPath() const
{
    return rectPath(insetRect(1));
}

std::shared_ptr<TypeWriterAppearance> TypeWriterAppearance::asTypeWriterAppearance()
{
    return self<TypeWriterAppearance>();
}

// ---- text box

std::shared_ptr<AnnotationBorder> TextBoxAppearance::border() const
{
    return std::make_shared<AnnotationBorder>(PdfAutoPtr<IPDFAPBorder>(ap()->GetBorder()));
}

QColor TextBoxAppearance::fillColor() const
{
    IPDFAPTextStyle* style = ap()->GetTextStyle();
    return style ? toQColor(PdfAutoPtr<IPDFColor>(style->GetFillColor())) : QColor(Qt::transparent);
}

void TextBoxAppearance::setFillColor(const QColor& color)
{
    if (IPDFAPTextStyle* style = ap()->GetTextStyle())
        style->SetFillColor(toPdfColor(color).get());
}

QColor TextBoxAppearance::frameColor() const
{
    return border()->color();
}

float TextBoxAppearance::frameWidth() const
{
    return border()->width();
}

QPainterPath TextBoxAppearance::painterPath() const
{
    const auto frame = border();
    const double w = frame->width();
    // A stroke lies half on each side of its path, so an inset of w / 2 puts its outer edge on the
    // rectangle: width 4 gives an inset of 2.
    if (frame->effectKind() != 0)
        return rectPath(insetRect(w / 2));
    const int intensity = frame->cloudIntent();
    CloudyBorder cloud(intensity, w);
    const QRectF r = boundingRect();
    const QRectF n = r.normalized();
    const double s = w / 2 + cloudyBorderSize(intensity, w);
    // Capped at half the size so the inner rectangle does not turn inside out: s = 20 in a box 30
    // wide gives dx = 15 and width 0.
    const double dx = std::min(s, n.width() / 2);
    const double dy = std::min(s, n.height() / 2);
    // The height is negative in page space, so y is lowered and the height raised: y 100, height
    // -40 and dy 5 give 95 and -30.
    const QRectF inner(r.x() + dx, r.y() - dy, r.width() - 2 * dx, r.height() + 2 * dy);
    QPainterPath outline = cloud.buildPath(QPolygonF(inner), true);
    outline.setFillRule(Qt::WindingFill);
    GraphicsPath flat(outline, 1);
    flat.flatten(nullptr, 0.01f);
    GraphicsPath smooth(outline, 1);
    smooth.addClosedCurve(flat.points());
    return smooth.toPainterPath();
}

QPainterPath TextBoxAppearance::fillPath() const
{
    // Inset by the full border width, past the inner edge of a plain frame's stroke; painterPath
    // uses half of it.
    return rectPath(insetRect(border()->width()));
}

void TextBoxAppearance::drawContent(IPDFContentBuilder* builder)
{
    const QPainterPath path = painterPath();
    // Filled before the frame is stroked: the path runs along the middle of the stroke, so a later
    // fill would cover its inner half.
    if (AppearanceDrawing::setColor(builder, toPdfColor(fillColor()), true))
        AppearanceDrawing::drawPath(builder, 2, path);
    const auto frame = border();
    if (AppearanceDrawing::setColor(builder, toPdfColor(frame->color()), false)) {
        builder->SetLineWidth(frame->width());
        if (frame->effectKind() == 0)
            builder->SetLineCap(0);
        if (frame->style() == 1)
            AppearanceDrawing::setDash(builder, frame->dashes());
        AppearanceDrawing::drawPath(builder, 1, path);
    }
    drawText(ap()->GetTextStyle());
}

std::shared_ptr<TextBoxAppearance> TextBoxAppearance::asTextBoxAppearance()
{
    return self<TextBoxAppearance>();
}
