// Rubber stamps: a catalogue name, a colour and a rectangle kept by the engine; the appearance
// draws the catalogue's template in the stamp colour (without one, in the template's own
// colours), or its picture, turned by the annotation's rotation (see UprightFrame). A stamp
// whose name the catalogue does not know (one made by another program) keeps the appearance it
// has: a change of rectangle or opacity fits that drawing into the rectangle at the opacity. An
// electronic seal is a stamp with an integer "SignId": it cannot be taken by the rubber band or
// copied, and it is drawn only while its signature is active.
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"

#include <kestrum/annots.h>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

class StampAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    AnnotationType type() const override { return AnnotationType::Stamp; }
    // Null when the engine gives no stamp appearance.
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    void saveAsDefault() override;
    void loadDefault() override;
    bool isMovable() const override { return true; }
    // False for a seal (an integer "SignId").
    bool isSelectable() const override;
    bool isCopyable() const override { return isSelectable(); }
};

class SignatureAnnotation : public StampAnnotation {
public:
    using StampAnnotation::StampAnnotation;

    // Only while the signature is active.
    std::shared_ptr<IAnnotationAppearance> appearance() override;
};

class StampAppearance : public AnnotationAppearance<nsKestrum::IPDFAPStamp> {
public:
    using AnnotationAppearance::AnnotationAppearance;

    int kind() const override { return 11; }
    void drawContent(nsKestrum::IPDFContentBuilder* builder) override;
    // A kept appearance is fitted into the rectangle at the opacity; otherwise drawn anew.
    bool updateAppearanceStream() override;
    void setBoundingRect(const QRectF& rect) override;
    QPainterPath painterPath() const override;
    QPainterPath strokePath() const override { return painterPath(); }
    QPainterPath hitPath() const override { return painterPath(); }
    std::shared_ptr<StampAppearance> asStampAppearance() override;

    QString stampName() const;
    void setStampName(const QString& name);
    // True when the catalogue does not know the name and the engine holds an appearance.
    bool keepsAppearance() const;
    QColor color() const;
    void setColor(const QColor& color);
    // The stamp's natural size centred on the point, turned with the annotation's rotation so
    // that it reads upright on its page; the name must be set first. With an area (the page's
    // box) the stamp lies inside it: scaled down, keeping its proportions, when it is larger,
    // and moved in from an edge it would cross.
    void placeAt(const QPointF& centre, const QRectF& area = QRectF());
    // The rectangle of a stamp of the size centred on the point, kept inside a non-empty area
    // as placeAt keeps it.
    static QRectF placedRect(const QSizeF& size, const QPointF& centre, const QRectF& area);
    // The catalogue picture of an image stamp as a stamp shows it (at most 550 x 800); null
    // when there is none.
    static QPixmap picture(const QString& name);

    // Three bytes per pixel, rows top first without padding; the alpha bytes only when the
    // image has an alpha channel.
    static QByteArray rgbBytes(const QImage& image);
    static QByteArray alphaBytes(const QImage& image);

private:
    bool fitAppearance(const QRectF& rect);
    // ownColors: each path in its template colour.
    void drawPathStamp(nsKestrum::IPDFContentBuilder* builder, const QString& name, bool ownColors);
    void drawImageStamp(nsKestrum::IPDFContentBuilder* builder, const QString& name);
};

class SignatureAppearance : public StampAppearance {
public:
    using StampAppearance::StampAppearance;

    // The rectangle alone.
    bool contains(const QPointF& point) const override;
};
