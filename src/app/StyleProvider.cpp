/*
 * Keeps the shared highlight colours and announces each assignment through a signal, even when the
 * colour is the same as before.
 */
#include "app/StyleProvider.h"

StyleProvider::StyleProvider() = default;

StyleProvider* StyleProvider::instance()
{
    // Made once, thread-safely, and kept for the life of the process.
    static StyleProvider* provider = new StyleProvider();
    return provider;
}

void StyleProvider::setTextSelectedColor(const QColor& color)
{
    // Stored before the signal, so a directly connected slot that calls the getter already sees
    // the new colour.
    m_textSelectedColor = color;
    emit textSelectedColorChanged(color);
}

void StyleProvider::setRubberFillColor(const QColor& color)
{
    m_rubberFillColor = color;
    emit rubberFillColorChanged(color);
}

void StyleProvider::setTextSearchColor(const QColor& color)
{
    m_textSearchColor = color;
    emit textSearchColorChanged(color);
}
