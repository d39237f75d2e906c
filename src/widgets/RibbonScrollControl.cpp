/*
 * Places a list of widgets in a row and decides which of the two arrows to show. New buttons,
 * arrow clicks, resizes and style changes all end in relayoutButtons(), which works from
 * m_buttons, m_offset and the current width. Code that changes the list or the offset has to call
 * it afterwards, or the arrows no longer match.
 */
#include "widgets/RibbonScrollControl.h"

#include <QEvent>
#include <QToolButton>

#include <algorithm>

RibbonScrollControl::RibbonScrollControl(QWidget* parent) : QWidget(parent)
{
    m_prev = new QToolButton(this);
    m_prev->setObjectName(QStringLiteral("prev"));
    m_prev->hide();
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("next"));
    m_next->hide();
    connect(m_prev, &QToolButton::clicked, this, [this] { scrollPrevious(); });
    connect(m_next, &QToolButton::clicked, this, [this] { scrollNext(); });
}

RibbonScrollControl::~RibbonScrollControl() = default;

void RibbonScrollControl::setButtons(const QList<QWidget*>& widgets, int offset)
{
    m_buttons = widgets;
    m_offset = offset;
    relayoutButtons();
}

void RibbonScrollControl::addButton(QWidget* widget)
{
    m_buttons.append(widget);
    relayoutButtons();
}

void RibbonScrollControl::buttonInserted(QWidget*) {}

int RibbonScrollControl::scrollStep() const
{
    return 30;
}

void RibbonScrollControl::scrollPrevious()
{
    // Stops at the start: from an offset of 20, a step of 30 gives 0 and not -10.
    m_offset = std::max(0, m_offset - scrollStep());
    relayoutButtons();
}

void RibbonScrollControl::scrollNext()
{
    m_offset += scrollStep();
    // isVisibleTo(this) tells whether an arrow is shown within the strip, even while the strip
    // itself is hidden.
    const int limit = contentWidth() - width() - (m_prev->isVisibleTo(this) ? m_prev->width() : 0) -
                      (m_next->isVisibleTo(this) ? m_next->width() : 0);
    if (m_offset > limit)
        m_offset = limit;
    relayoutButtons();
}

void RibbonScrollControl::relayoutButtons()
{
    int x = 0;
    for (QWidget* widget : qAsConst(m_buttons)) {
        // Centres each widget vertically: one 24 high in a strip of 40 sits at y = 8.
        widget->move(x, (height() - widget->height()) / 2);
        x += widget->width();
    }
    const int total = x;
    if (width() >= total) {
        m_prev->hide();
        m_next->hide();
        return;
    }
    // In a strip 200 wide with 260 of content, offset 0 shows only the next arrow, 30 shows both,
    // and 60 shows only the previous one.
    if (m_offset != 0) {
        m_prev->move(0, 0);
        m_prev->show();
    } else {
        m_prev->hide();
    }
    if (width() + m_offset < total) {
        m_next->move(width() - 10, 0);
        m_next->show();
    } else {
        m_next->hide();
    }
}

int RibbonScrollControl::contentWidth() const
{
    // Sums the same widths as relayoutButtons(); hidden widgets count too.
    int total = 0;
    for (QWidget* widget : m_buttons)
        total += widget->width();
    return total;
}

void RibbonScrollControl::resizeEvent(QResizeEvent*)
{
    relayoutButtons();
}

void RibbonScrollControl::changeEvent(QEvent* event)
{
    // A new style can change the widgets' sizes, on which the row and the arrows depend.
    if (event->type() == QEvent::StyleChange)
        relayoutButtons();
}
