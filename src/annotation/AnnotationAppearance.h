// The drawable view of an annotation's geometry and style over its engine appearance: its
// rectangle, painter and hit paths, opacity, and the regeneration of the engine appearance
// stream after a change. Built by Annotation::appearance for one use; it keeps its annotation
// (and so the page annotation) alive. No operation locks: callers hold the annotation's lock.
#pragma once

#include <kestrum/document.h>

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QVector>

#include <memory>

class Annotation;
class CloudAppearance;
class InkAppearance;
class InsertCaretAppearance;
class LineAppearance;
class LinkAppearance;
class PolygonAppearance;
class PolylineAppearance;
class RegionAppearance;
class StampAppearance;
class TextBoxAppearance;
class TextMarkupAppearance;
class TypeWriterAppearance;
class UnknownAppearance;

class IAnnotationAppearance : public std::enable_shared_from_this<IAnnotationAppearance> {
public:
    using Ptr = std::shared_ptr<IAnnotationAppearance>;

    virtual ~IAnnotationAppearance();

    virtual int kind() const = 0;
    // Draws the family's content into the form being regenerated.
    virtual void drawContent(nsKestrum::IPDFContentBuilder* builder) = 0;
    // Families whose geometry can leave the rectangle refit it; the rest do nothing.
    virtual void fitRect();
    // The drawn geometry in page coordinates.
    virtual QPainterPath painterPath() const = 0;
    virtual QPainterPath strokePath() const;
    virtual QPainterPath fillPath() const;
    virtual int minimumHitWidth() const;
    virtual QPainterPath hitPath() const;
    // Inside the bounding rectangle and the hit path (families may test otherwise).
    virtual bool contains(const QPointF& point) const;
    // Draws a new normal appearance form; false (the previous form stays) when the family
    // draws none or an engine object is missing or refuses.
    virtual bool updateAppearanceStream();
    // QRectF(left, top, width, bottom - top): page space keeps a negative height.
    virtual QRectF boundingRect() const;
    virtual void setBoundingRect(const QRectF& rect);
    virtual float opacity() const;
    virtual void setOpacity(float opacity);
    // Shapes move their geometry and regenerate; the answer is the regeneration's.
    virtual bool moveBy(const QPointF& offset);
    virtual bool generatesAppearanceStream() const;

    // Each answers this appearance when it is of that class, else empty.
    virtual std::shared_ptr<UnknownAppearance> asUnknownAppearance();
    virtual std::shared_ptr<TextMarkupAppearance> asTextMarkupAppearance();
    virtual std::shared_ptr<LineAppearance> asLineAppearance();
    virtual std::shared_ptr<RegionAppearance> asRegionAppearance();
    virtual std::shared_ptr<PolygonAppearance> asPolygonAppearance();
    virtual std::shared_ptr<PolylineAppearance> asPolylineAppearance();
    virtual std::shared_ptr<CloudAppearance> asCloudAppearance();
    virtual std::shared_ptr<InsertCaretAppearance> asInsertCaretAppearance();
    virtual std::shared_ptr<InkAppearance> asInkAppearance();
    virtual std::shared_ptr<TypeWriterAppearance> asTypeWriterAppearance();
    virtual std::shared_ptr<TextBoxAppearance> asTextBoxAppearance();
    virtual std::shared_ptr<LinkAppearance> asLinkAppearance();
    virtual std::shared_ptr<StampAppearance> asStampAppearance();

    std::shared_ptr<Annotation> annotation() const { return m_annotation; }
    // The document's object factory; null when the document gives none.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFObjectFactory> objectFactory() const { return m_factory; }
    // The last form drawn by updateAppearanceStream; null before.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPStream> lastForm() const { return m_form; }

protected:
    IAnnotationAppearance(std::shared_ptr<Annotation> annotation, nsKestrum::PdfAutoPtr<nsKestrum::IPDFAP> ap);

    nsKestrum::IPDFAP* pdfAP() const { return m_ap.get(); }
    // This appearance as the class D that names a down-cast.
    template <class D>
    std::shared_ptr<D> self()
    {
        return std::static_pointer_cast<D>(shared_from_this());
    }

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPStream> m_form;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFObjectFactory> m_factory;
    std::shared_ptr<Annotation> m_annotation;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAP> m_ap;
};

// The common part over one engine appearance interface T.
template <class T>
class AnnotationAppearance : public IAnnotationAppearance {
public:
    AnnotationAppearance(std::shared_ptr<Annotation> annotation, const nsKestrum::PdfAutoPtr<T>& ap)
        : IAnnotationAppearance(std::move(annotation), ap)
    {
    }

protected:
    T* ap() const { return static_cast<T*>(pdfAP()); }
};

// What the families share when they draw and test.
namespace AppearanceDrawing {

// Sets the builder's fill or stroke colour from an engine colour; false (nothing set) without
// a colour or a colour space.
bool setColor(nsKestrum::IPDFContentBuilder* builder, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor>& color,
              bool fill);
// Dash lengths as floats with the last one as the phase; nothing for an empty pattern.
void setDash(nsKestrum::IPDFContentBuilder* builder, const QVector<int>& dashes);
// mode 1 strokes, 2 fills.
void drawPath(nsKestrum::IPDFContentBuilder* builder, int mode, const QPainterPath& path);
// The outline of the path stroked at width with the join and cap.
QPainterPath stroke(const QPainterPath& path, qreal width, Qt::PenJoinStyle join = Qt::BevelJoin,
                    Qt::PenCapStyle cap = Qt::SquareCap);
// The axis-aligned box of every complete quad (four points) as a rectangle; a trailing group
// of fewer than four points is ignored.
QPainterPath quadBoxes(const QVector<QPointF>& points);

} // namespace AppearanceDrawing
