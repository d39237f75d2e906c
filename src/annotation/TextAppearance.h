// Appearances of text boxes and typewriter text: their geometry for painting and hit testing,
// the text box's frame and background, and the text written through the engine's text writer
// into the form that updateAppearanceStream draws, its lines turned by the annotation's rotation
// (see UprightFrame).
#pragma once

#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationBorder.h"

#include <kestrum/annots.h>

#include <QColor>

#include <cmath>

class BaseTextAnnotation;

// What both text appearances share; T is IPDFAPFreeText or IPDFAPWriter.
template <class T>
class BaseTextAppearance : public AnnotationAppearance<T> {
public:
    using AnnotationAppearance<T>::AnnotationAppearance;

    void fitRect() override {}
    QPainterPath strokePath() const override { return AppearanceDrawing::stroke(this->painterPath(), 1.0); }
    int minimumHitWidth() const override { return 4; }
    QPainterPath hitPath() const override
    {
        return AppearanceDrawing::stroke(this->painterPath(), 4.0, Qt::RoundJoin);
    }
    // The whole rectangle hits, with or without frame and background.
    bool contains(const QPointF& point) const override { return this->boundingRect().normalized().contains(point); }
    bool moveBy(const QPointF&) override { return false; }

    virtual QColor frameColor() const = 0;
    virtual float frameWidth() const = 0;
    // Where the text is laid out: the rectangle inside the frame, shrunk by the frame width
    // rounded up to whole points.
    QRectF textRect() const { return insetRect(std::ceil(double(frameWidth()))); }
    // The owning annotation when it is a text annotation, else empty.
    std::shared_ptr<BaseTextAnnotation> textAnnotation() const;

protected:
    // The rectangle shrunk by inset on every side (page space keeps a negative height).
    QRectF insetRect(qreal inset) const
    {
        const QRectF r = this->boundingRect();
        return QRectF(r.x() + inset, r.y() - inset, r.width() - 2 * inset, r.height() + 2 * inset);
    }
    // Writes the contents line by line into the last drawn form; nothing without one.
    void drawText(nsKestrum::IPDFAPTextStyle* style);
};

class TypeWriterAppearance : public BaseTextAppearance<nsKestrum::IPDFAPWriter> {
public:
    using BaseTextAppearance::BaseTextAppearance;

    int kind() const override { return 4; }
    void drawContent(nsKestrum::IPDFContentBuilder* builder) override;
    QPainterPath painterPath() const override;
    QPainterPath fillPath() const override;
    std::shared_ptr<TypeWriterAppearance> asTypeWriterAppearance() override;

    QColor frameColor() const override { return QColor(Qt::red); }
    float frameWidth() const override { return 0; }

    // The page's display matrix of the typing area that a new typewriter text is laid out with;
    // the identity until set.
    void setDisplayMatrix(const nsKestrum::PdfMatrix& matrix) { m_displayMatrix = matrix; }
    nsKestrum::PdfMatrix displayMatrix() const { return m_displayMatrix; }

private:
    nsKestrum::PdfMatrix m_displayMatrix{1, 0, 0, 1, 0, 0};
};

class TextBoxAppearance : public BaseTextAppearance<nsKestrum::IPDFAPFreeText> {
public:
    using BaseTextAppearance::BaseTextAppearance;

    int kind() const override { return 2; }
    // Background, frame, then the text.
    void drawContent(nsKestrum::IPDFContentBuilder* builder) override;
    // The cloudy outline for effect kind 0, else the rectangle shrunk by half the border.
    QPainterPath painterPath() const override;
    QPainterPath fillPath() const override;
    std::shared_ptr<TextBoxAppearance> asTextBoxAppearance() override;

    QColor frameColor() const override;
    float frameWidth() const override;

    std::shared_ptr<AnnotationBorder> border() const;
    QColor fillColor() const;
    // An invalid or fully transparent colour removes the background.
    void setFillColor(const QColor& color);
};
