/*
 * Computes the positions of anchored widgets from the size of the reference widget and moves them
 * there. The object filters the reference's events: moving, resizing, showing or restyling it
 * places the anchors anew, and hiding it hides their widgets. Placement picks a formula by the
 * anchor's kind number and casts to a class that holds the margins for it, so the numbers here and
 * in the anchor classes must agree.
 */
#include "widgets/WidgetAnchors.h"

#include <QEvent>

WidgetAnchors::WidgetAnchors(QWidget* reference) : QObject(reference), m_reference(reference)
{
    if (m_reference)
        m_reference->installEventFilter(this);
}

WidgetAnchors::~WidgetAnchors() = default;

void WidgetAnchors::addAnchor(std::unique_ptr<Anchor> anchor)
{
    if (!anchor)
        return;
    place(*anchor);
    m_anchors.push_back(std::move(anchor));
}

void WidgetAnchors::appendAnchor(std::unique_ptr<Anchor> anchor)
{
    if (anchor)
        m_anchors.push_back(std::move(anchor));
}

// Drops the first anchor found for the widget and leaves the widget itself where it is. The loop
// ends at once because erase invalidates the iterator.
void WidgetAnchors::removeAnchor(const QWidget* widget)
{
    for (auto it = m_anchors.begin(); it != m_anchors.end(); ++it) {
        if ((*it)->widget == widget) {
            m_anchors.erase(it);
            return;
        }
    }
}

void WidgetAnchors::updateAll()
{
    placeAndShowAll();
}

void WidgetAnchors::placeAndShowAll()
{
    for (const auto& anchor : m_anchors) {
        place(*anchor);
        if (anchor->showWithReference && anchor->widget)
            anchor->widget->show();
    }
}

void WidgetAnchors::place(const Anchor& anchor)
{
    QWidget* widget = anchor.widget;
    if (!widget || !m_reference)
        return;

    const int pw = m_reference->width();
    const int ph = m_reference->height();
    // Start from the current position, so that a kind which sets one coordinate keeps the other,
    // as case 10 does with y.
    int x = widget->x();
    int y = widget->y();

    switch (anchor.kind()) {
    // In a reference 300 wide, a widget 80 wide with a margin of 10 lands at x = 210.
    case 1: {
        const auto& a = static_cast<const EdgeAnchor&>(anchor);
        x = pw - widget->width() - a.margin;
        y = 0;
        break;
    }
    case 4: {
        const auto& a = static_cast<const CornerAnchor&>(anchor);
        x = a.firstMargin;
        y = a.secondMargin;
        break;
    }
    case 5: {
        const auto& a = static_cast<const CornerAnchor&>(anchor);
        x = pw - widget->width() - a.firstMargin;
        y = a.secondMargin;
        break;
    }
    case 6: {
        const auto& a = static_cast<const CornerAnchor&>(anchor);
        x = pw - widget->width() - a.firstMargin;
        y = ph - widget->height() - a.secondMargin;
        break;
    }
    case 7: {
        const auto& a = static_cast<const CornerAnchor&>(anchor);
        x = a.firstMargin;
        y = ph - widget->height() - a.secondMargin;
        break;
    }
    case 8:
        x = (pw - widget->width()) / 2;
        y = (ph - widget->height()) / 2;
        break;
    // With margins of 10 and 20 in a reference 300 wide, the widget becomes 270 wide at x = 10.
    case 10: {
        const auto& a = static_cast<const FillWidthAnchor&>(anchor);
        widget->resize(pw - a.leftMargin - a.rightMargin, widget->height());
        x = a.leftMargin;
        break;
    }
    // The first value shifts the widget from the centre: 300 wide, widget 100, offset 15 gives x =
    // 115.
    case 13: {
        const auto& a = static_cast<const CornerAnchor&>(anchor);
        x = a.firstMargin + (pw - widget->width()) / 2;
        y = ph - widget->height() - a.secondMargin;
        break;
    }
    // The first value is the vertical shift and the second the right margin, the other way round
    // than in case 5.
    case 15: {
        const auto& a = static_cast<const CornerAnchor&>(anchor);
        x = pw - widget->width() - a.secondMargin;
        y = a.firstMargin + (ph - widget->height()) / 2;
        break;
    }
    default:
        return;
    }

    QPoint pos(x, y);
    if ((widget->windowType() & Qt::ToolTip) == Qt::ToolTip)
        pos = m_reference->mapToGlobal(pos);
    widget->move(pos);
}

bool WidgetAnchors::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_reference) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Style:
        case QEvent::StyleChange:
            placeAndShowAll();
            break;
        case QEvent::Hide:
            // Ignores showWithReference: a widget without that flag is hidden too and is not shown
            // again from here.
            for (const auto& anchor : m_anchors) {
                if (anchor->widget)
                    anchor->widget->hide();
            }
            break;
        default:
            break;
        }
    } else {
        for (const auto& anchor : m_anchors) {
            if (anchor->widget == object) {
                place(*anchor);
                break;
            }
        }
    }
    // The base returns false, so the watched object still receives its event.
    return QObject::eventFilter(object, event);
}
