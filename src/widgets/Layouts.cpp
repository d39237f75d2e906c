/*
 * Lets box and grid layouts take their margins and spacing at construction, where Qt needs
 * separate calls. The vertical and horizontal variants only fix the direction.
 */
#include "widgets/Layouts.h"

// Margin comes before spacing here, but after it in the QMargins overload: (5, 8) means margins of
// 5 and a spacing of 8.
BoxLayout::BoxLayout(Direction direction, QWidget* parent, int margin, int spacing)
    : BoxLayout(direction, parent, spacing, QMargins(margin, margin, margin, margin))
{
}

BoxLayout::BoxLayout(Direction direction, QWidget* parent, int spacing, const QMargins& margins)
    : QBoxLayout(direction, parent)
{
    setContentsMargins(margins);
    setSpacing(spacing);
}

void BoxLayout::addWidgets(const QList<QWidget*>& widgets)
{
    for (QWidget* widget : widgets)
        addWidget(widget);
}

VBoxLayout::VBoxLayout(QWidget* parent, int margin, int spacing) : BoxLayout(TopToBottom, parent, margin, spacing) {}

HBoxLayout::HBoxLayout(QWidget* parent, int margin, int spacing) : BoxLayout(LeftToRight, parent, margin, spacing) {}

HBoxLayout::HBoxLayout(QWidget* parent, int spacing, const QMargins& margins)
    : BoxLayout(LeftToRight, parent, spacing, margins)
{
}

GridLayout::GridLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing) : QGridLayout(parent)
{
    setHorizontalSpacing(horizontalSpacing);
    setVerticalSpacing(verticalSpacing);
    setContentsMargins(0, 0, 0, 0);
}
