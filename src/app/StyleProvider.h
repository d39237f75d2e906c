/*
 * Holds three highlight colours in one shared object: readers fetch the current value through a
 * getter and follow later changes through the matching signal.
 */
#pragma once

#include <QColor>
#include <QObject>

// The process-wide colours of text selection, rubber bands and search hits.
class StyleProvider : public QObject {
    Q_OBJECT
public:
    static StyleProvider* instance();

    QColor textSelectedColor() const { return m_textSelectedColor; }
    QColor rubberFillColor() const { return m_rubberFillColor; }
    QColor textSearchColor() const { return m_textSearchColor; }
    void setTextSelectedColor(const QColor& color);
    void setRubberFillColor(const QColor& color);
    void setTextSearchColor(const QColor& color);

signals:
    void textSelectedColorChanged(QColor color);
    void rubberFillColorChanged(QColor color);
    void textSearchColorChanged(QColor color);

private:
    // Private, so that instance() is the one way to obtain the object.
    StyleProvider();

    // The fourth number is alpha: 96 of 255, about 38 percent, lets the page show through the
    // highlight.
    QColor m_textSelectedColor{32, 32, 255, 96};
    QColor m_rubberFillColor{255, 128, 0, 96};
    QColor m_textSearchColor{255, 201, 130, 96};
};
