/*
 * Swaps the button's icon as the pointer enters and leaves, and paints the button as a centred
 * square of fixed size, whatever size the layout gives the widget.
 */
#include "protection/TypeToolButton.h"

#include <QIcon>
#include <QStyleOptionToolButton>
#include <QStylePainter>

TypeToolButton::TypeToolButton(const QString& normalIcon, const QString& hoverIcon)
    : m_normalIcon(normalIcon)
    , m_hoverIcon(hoverIcon)
{
    setIcon(QIcon(m_normalIcon));
}

void TypeToolButton::enterEvent(QEvent*)
{
    setIcon(QIcon(m_hoverIcon));
}

void TypeToolButton::leaveEvent(QEvent*)
{
    setIcon(QIcon(m_normalIcon));
}

void TypeToolButton::paintEvent(QPaintEvent*)
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QRect r = option.rect;
    // QRect's corners are inclusive, so adding 89 spans 90 pixels: a button 120 wide at x 0 gives
    // left 15 and right 104.
    const int left = r.x() + ((r.width() - 1) - 89) / 2;
    const int top = r.y() + ((r.height() - 1) - 89) / 2;
    option.rect = QRect(QPoint(left, top), QPoint(left + 89, top + 89));
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
