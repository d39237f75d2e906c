/*
 * Gives the appearances of all annotation families their shared base: rectangle and opacity kept
 * in the engine, default geometry for hit testing, and the sequence that rebuilds the appearance
 * stream. A subclass supplies painterPath() and drawContent(), and updateAppearanceStream() wraps
 * the latter between preparing a form and storing it in the annotation's dictionary. Changing the
 * rectangle or opacity does not redraw anything by itself, so the stream has to be updated
 * afterwards. The AppearanceDrawing helpers convert Qt colours, dashes and paths for the content
 * builder and build outline geometry.
 */
#include "annotation/AnnotationAppearance.h"

#include "annotation/Annotation.h"
#include "document/PdfConversions.h"

#include <QMatrix>
#include <QPainterPathStroker>

#include <algorithm>

using namespace nsKestrum;

IAnnotationAppearance::IAnnotationAppearance(std::shared_ptr<Annotation> annotation, PdfAutoPtr<IPDFAP> ap)
    : m_annotation(std::move(annotation)), m_ap(std::move(ap))
{
    // Both the annotation and its document may be null; m_factory then stays empty, so code using
    // it has to test it.
    if (m_annotation) {
        if (const PdfAutoPtr<IPDFDocument> document = m_annotation->pdfDocument())
            m_factory.reset(document->GetObjectFactory());
    }
}

IAnnotationAppearance::~IAnnotationAppearance() = default;

void IAnnotationAppearance::fitRect() {}

QPainterPath IAnnotationAppearance::strokePath() const
{
    return painterPath();
}

QPainterPath IAnnotationAppearance::fillPath() const
{
    return painterPath();
}

// The base hitPath() does not apply this width; a subclass that wants thin lines to be easier to
// hit has to use it in its own path.
int IAnnotationAppearance::minimumHitWidth() const
{
    return 4;
}

// Defaults chain from hitPath() to strokePath() to painterPath(), so overriding an earlier link in
// the drawing also changes what contains() accepts.
QPainterPath IAnnotationAppearance::hitPath() const
{
    return strokePath();
}

bool IAnnotationAppearance::contains(const QPointF& point) const
{
    // The rectangle keeps a negative height in page space.
    return boundingRect().normalized().contains(point) && hitPath().contains(point);
}

bool IAnnotationAppearance::updateAppearanceStream()
{
    // Every check up to the builder returns before the dictionary is touched, so a failure there
    // leaves the stored appearance as it was.
    if (!generatesAppearanceStream() || !m_ap || !m_annotation)
        return false;
    const PdfAutoPtr<IPDFAPDictionary> dictionary(m_ap->GetAPDictionary());
    if (!dictionary)
        return false;
    const PdfAutoPtr<IPDFDocument> document = m_annotation->pdfDocument();
    if (!document)
        return false;
    const PdfAutoPtr<IPDFObjectFactory> factory(document->GetObjectFactory());
    if (!factory)
        return false;
    // The form takes its rectangle from the engine at this moment, so setBoundingRect() must come
    // before the update.
    m_form.reset(factory->CreateForm(m_ap->GetRect()));
    if (!m_form)
        return false;
    m_form->ResetContent();
    const PdfAutoPtr<IPDFContentBuilder> builder(m_form->GetContentBuilder());
    if (!builder)
        return false;
    // Alpha is set for both values before drawContent(), so that what the subclass draws is made
    // with it.
    const float alpha = opacity();
    builder->SetAlpha(alpha, alpha);
    drawContent(builder.get());
    // The builder is finished before the form is committed, and the form is committed before the
    // dictionary receives it, so the dictionary gets completed content.
    builder->Finish();
    m_form->Commit();
    return static_cast<bool>(PdfAutoPtr<IPDFUnknown>(dictionary->SetAppearance(0, m_form.get())));
}

QRectF IAnnotationAppearance::boundingRect() const
{
    return m_ap ? toQRectF(m_ap->GetRect()) : QRectF();
}

void IAnnotationAppearance::setBoundingRect(const QRectF& rect)
{
    if (m_ap)
        m_ap->SetRect(toPdfRect(rect));
}

float IAnnotationAppearance::opacity() const
{
    return m_ap ? m_ap->GetOpacity() : 1.0f;
}

void IAnnotationAppearance::setOpacity(float opacity)
{
    if (m_ap)
        m_ap->SetOpacity(opacity);
}

// The base refuses the move and leaves the rectangle alone; false tells the caller that nothing
// changed.
bool IAnnotationAppearance::moveBy(const QPointF&)
{
    return false;
}

bool IAnnotationAppearance::generatesAppearanceStream() const
{
    return true;
}

// An empty pointer means the appearance is not of the family asked for, so callers must test the
// result before using it.
std::shared_ptr<UnknownAppearance> IAnnotationAppearance::asUnknownAppearance() { return {}; }
std::shared_ptr<TextMarkupAppearance> IAnnotationAppearance::asTextMarkupAppearance() { return {}; }
std::shared_ptr<LineAppearance> IAnnotationAppearance::asLineAppearance() { return {}; }
std::shared_ptr<RegionAppearance> IAnnotationAppearance::asRegionAppearance() { return {}; }
std::shared_ptr<PolygonAppearance> IAnnotationAppearance::asPolygonAppearance() { return {}; }
std::shared_ptr<PolylineAppearance> IAnnotationAppearance::asPolylineAppearance() { return {}; }
std::shared_ptr<CloudAppearance> IAnnotationAppearance::asCloudAppearance() { return {}; }
std::shared_ptr<InsertCaretAppearance> IAnnotationAppearance::asInsertCaretAppearance() { return {}; }
std::shared_ptr<InkAppearance> IAnnotationAppearance::asInkAppearance() { return {}; }
std::shared_ptr<TypeWriterAppearance> IAnnotationAppearance::asTypeWriterAppearance() { return {}; }
std::shared_ptr<TextBoxAppearance> IAnnotationAppearance::asTextBoxAppearance() { return {}; }
std::shared_ptr<LinkAppearance> IAnnotationAppearance::asLinkAppearance() { return {}; }
std::shared_ptr<StampAppearance> IAnnotationAppearance::asStampAppearance() { return {}; }

namespace AppearanceDrawing {

// Returns false without touching the builder when the colour is missing or unusable, so the caller
// can skip the fill or stroke rather than paint with the colour set before.
bool setColor(IPDFContentBuilder* builder, const PdfAutoPtr<IPDFColor>& color, bool fill)
{
    if (!builder || !color)
        return false;
    const PdfAutoPtr<IPDFColorSpace> space(color->GetColorSpace());
    if (!space)
        return false;
    const int count = color->GetComponentCount();
    // The count is checked before GetComponents() writes into the array of four; a colour with
    // five components would overrun it.
    if (count <= 0 || count > 4)
        return false;
    float components[4] = {0, 0, 0, 0};
    if (!color->GetComponents(components))
        return false;
    if (fill)
        builder->SetFillColor(space->GetKind(), components, count);
    else
        builder->SetStrokeColor(space->GetKind(), components, count);
    return true;
}

void setDash(IPDFContentBuilder* builder, const QVector<int>& dashes)
{
    // An empty list leaves the builder's current dash unchanged, and it also keeps last() below
    // from being called on an empty vector.
    if (!builder || dashes.isEmpty())
        return;
    QVector<float> lengths;
    lengths.reserve(dashes.size());
    for (int dash : dashes)
        lengths.append(static_cast<float>(dash));
    builder->SetDash(lengths.constData(), lengths.size(), lengths.last());
}

void drawPath(IPDFContentBuilder* builder, int mode, const QPainterPath& path)
{
    if (!builder)
        return;
    // The identity matrix passes the path's coordinates through unchanged, so the path must
    // already be in the form's coordinates.
    const auto items = toPdfPathItems(path, QMatrix());
    if (items)
        builder->DrawPath(mode, items.get());
}

// The result is the outline of the line as an area, to be filled or hit-tested: with width 4 it
// reaches 2 units to each side of the path.
QPainterPath stroke(const QPainterPath& path, qreal width, Qt::PenJoinStyle join, Qt::PenCapStyle cap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setJoinStyle(join);
    stroker.setCapStyle(cap);
    return stroker.createStroke(path);
}

QPainterPath quadBoxes(const QVector<QPointF>& points)
{
    QPainterPath path;
    // Four points make one box and an incomplete group at the end is dropped: 10 points give two
    // boxes. Minimum and maximum make the order of the corners irrelevant, so (10,20), (50,20),
    // (10,8), (50,8) give the box from (10,8) to (50,20). A slanted quad grows to its upright
    // bounding box.
    for (int i = 0; i + 3 < points.size(); i += 4) {
        const auto [minX, maxX] = std::minmax({points[i].x(), points[i + 1].x(), points[i + 2].x(), points[i + 3].x()});
        const auto [minY, maxY] = std::minmax({points[i].y(), points[i + 1].y(), points[i + 2].y(), points[i + 3].y()});
        path.addRect(QRectF(QPointF(minX, minY), QPointF(maxX, maxY)));
    }
    return path;
}

} // namespace AppearanceDrawing
