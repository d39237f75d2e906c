// Wrappers of the engine's border objects. Style kinds 0 to 4 keep the engine's numbering
// (1 dashed, 3 solid); any other value, read or written, becomes 3. Effect kind 0 is the
// cloudy border, any other value a plain one.
#pragma once

#include <kestrum/annots.h>

#include <QColor>
#include <QVector>

#include <memory>

// The ints of an engine collection in order; empty for null.
QVector<int> toQIntVector(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFIntCollection>& values);

class AnnotationBorder {
public:
    explicit AnnotationBorder(nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPBorder> border);

    bool isNull() const { return !m_border; }

    QColor color() const;
    void setColor(const QColor& color);
    float width() const;
    void setWidth(float width);
    int style() const;
    void setStyle(int style);
    QVector<int> dashes() const;
    void setDashes(const QVector<int>& dashes);
    int effectKind() const;
    void setEffectKind(int kind);
    bool isCloudy() const { return effectKind() == 0; }
    int cloudIntent() const;
    void setCloudIntent(int intensity);

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPBorderStyle> borderStyle() const;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPBorderEffect> borderEffect() const;

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPBorder> m_border;
};

// Acts on the style object directly; the ink appearance decides when to store it back.
class AnnotationBorderStyle {
public:
    explicit AnnotationBorderStyle(nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPBorderStyle> style);

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPBorderStyle> pdfBorderStyle() const { return m_style; }
    float width() const;
    void setWidth(float width);
    int style() const;
    void setStyle(int style);
    QVector<int> dashes() const;
    void setDashes(const QVector<int>& dashes);

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPBorderStyle> m_style;
};

// Style kinds outside 0 to 4 become 3.
int normalizedBorderStyle(int style);
