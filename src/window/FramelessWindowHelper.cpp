/*
 * Filters the mouse events of a QWindow and turns presses at its edges or in its title area into
 * resizes and moves. A press records the pointer position and the window geometry, moves work from
 * that record, and a release ends the gesture. m_drag says which gesture the helper itself is
 * carrying out; it is None while the window system has taken one over. The widget behind the
 * QWindow is looked up each time it is needed, and the handlers do nothing when there is none.
 */
#include "window/FramelessWindowHelper.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

constexpr Qt::WindowFlags kFramelessFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint;

// Expects at least one edge, since an empty set would fall through to the vertical cursor.
// Opposite corners share a diagonal: top-left and bottom-right give SizeFDiagCursor, the other two
// SizeBDiagCursor.
Qt::CursorShape cursorForEdges(Qt::Edges edges)
{
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge;
    const bool bottom = edges & Qt::BottomEdge;
    if ((left && top) || (right && bottom))
        return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom))
        return Qt::SizeBDiagCursor;
    if (left || right)
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

// New extent of one side being dragged: the opposite side stays where it was.
void resizeSpan(int start, int end, int delta, bool movesStart, int minimum, int maximum, int* newStart,
                int* newEnd)
{
    // Both ends are inclusive, hence the +1 and -1. Dragging the start of 100..299 by 150 with a
    // minimum of 100 asks for a length of 50, which is clamped to 100, so the result is 200..299
    // and the far side does not shift.
    if (movesStart) {
        const int length = std::clamp(end - (start + delta) + 1, minimum, maximum);
        *newStart = end - length + 1;
        *newEnd = end;
    } else {
        const int length = std::clamp(end + delta - start + 1, minimum, maximum);
        *newStart = start;
        *newEnd = start + length - 1;
    }
}

} // namespace

// Being a child of the window makes the helper die with it, and lets helperFor find it again.
FramelessWindowHelper::FramelessWindowHelper(QWindow* window)
    : QObject(window)
    , m_window(window)
{
}

FramelessWindowHelper* FramelessWindowHelper::helperFor(QWindow* window)
{
    if (!window)
        return nullptr;
    // The search stays with direct children, where the constructor puts the helper, so that of
    // another window nested below is not picked up.
    auto* helper = window->findChild<FramelessWindowHelper*>(QString(), Qt::FindDirectChildrenOnly);
    return helper ? helper : new FramelessWindowHelper(window);
}

FramelessWindowHelper* FramelessWindowHelper::manage(QWindow* window)
{
    FramelessWindowHelper* helper = helperFor(window);
    // A repeated call returns the same helper without setting flags or installing the filter
    // again.
    if (!helper || helper->m_managed)
        return helper;
    helper->m_managed = true;
    // overrideWindowFlags records the flags in the widget without telling the window system, which
    // keeps the widget's idea of its flags in line with those set on the QWindow next.
    if (QWidget* widget = helper->windowWidget())
        widget->overrideWindowFlags(widget->windowFlags() | kFramelessFlags);
    window->setFlags(window->flags() | kFramelessFlags);
    window->installEventFilter(helper);
    return helper;
}

void FramelessWindowHelper::setHitTestVisible(QWindow* window, QObject* object, bool visible)
{
    FramelessWindowHelper* helper = helperFor(window);
    if (!helper || !object)
        return;
    // Entries whose object has been destroyed have become null pointers; they are dropped here so
    // the list does not grow with them.
    helper->m_hitTestVisible.removeAll(nullptr);
    // The check keeps an object from being listed twice, so one call with visible set to false
    // undoes any number of registrations.
    const bool listed = helper->isHitTestVisible(object);
    if (visible && !listed)
        helper->m_hitTestVisible.append(object);
    else if (!visible && listed)
        helper->m_hitTestVisible.removeAll(object);
}

void FramelessWindowHelper::setTitleBarWidget(QWindow* window, QWidget* titleBar)
{
    // Passing null goes back to the strip of titleBarHeight() pixels at the top.
    if (FramelessWindowHelper* helper = helperFor(window))
        helper->m_titleBar = titleBar;
}

bool FramelessWindowHelper::isHitTestVisible(const QObject* object) const
{
    // Matches the object itself, not its ancestors; isInTitleArea does the walk up the parents.
    return std::any_of(m_hitTestVisible.begin(), m_hitTestVisible.end(),
                       [object](const QPointer<QObject>& o) { return o && o.data() == object; });
}

QWidget* FramelessWindowHelper::windowWidget() const
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (widget->windowHandle() == m_window)
            return widget;
    }
    return nullptr;
}

Qt::Edges FramelessWindowHelper::edgesAt(const QPoint& pos) const
{
    QWidget* widget = windowWidget();
    // A window whose minimum and maximum sizes are equal cannot be resized, so it has no edges
    // either.
    if (!widget || m_borderWidth <= 0 || widget->isMaximized() || widget->isFullScreen()
        || widget->minimumSize() == widget->maximumSize())
        return {};
    Qt::Edges edges;
    // With a border of 5 and a width of 800, x from 0 to 4 is the left edge and 795 to 799 the
    // right. Each axis is tested on its own, so a corner yields two edges.
    if (pos.x() < m_borderWidth)
        edges |= Qt::LeftEdge;
    else if (pos.x() >= widget->width() - m_borderWidth)
        edges |= Qt::RightEdge;
    if (pos.y() < m_borderWidth)
        edges |= Qt::TopEdge;
    else if (pos.y() >= widget->height() - m_borderWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

bool FramelessWindowHelper::isInTitleArea(const QPoint& pos) const
{
    QWidget* widget = windowWidget();
    if (!widget)
        return false;
    QRect area(0, 0, widget->width(), m_titleBarHeight);
    if (m_titleBar) {
        // A title bar widget that is hidden means no title area at all, not a return to the
        // default strip.
        if (!m_titleBar->isVisible())
            return false;
        // mapTo requires the title bar to be a descendant of the window's widget.
        area = QRect(m_titleBar->mapTo(widget, QPoint(0, 0)), m_titleBar->size());
    }
    if (!area.contains(pos))
        return false;
    // Walks from the innermost child up to the window, so registering a container also covers the
    // widgets inside it.
    for (QObject* o = widget->childAt(pos); o && o != widget; o = o->parent()) {
        if (isHitTestVisible(o))
            return false;
    }
    return true;
}

bool FramelessWindowHelper::eventFilter(QObject* object, QEvent* event)
{
    if (object != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return onPress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return onMove(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return onRelease(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonDblClick:
        return onDoubleClick(static_cast<QMouseEvent*>(event));
    case QEvent::Leave:
        // While the helper is resizing, the pointer may leave the window; the edge cursor is then
        // kept.
        if (m_edgeCursor && m_drag == Drag::None) {
            m_window->unsetCursor();
            m_edgeCursor = false;
        }
        return false;
    default:
        return false;
    }
}

bool FramelessWindowHelper::onPress(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    QWidget* widget = windowWidget();
    if (!widget)
        return false;
    // Edges are tested before the title area because the two overlap: a press in the topmost
    // border pixels resizes instead of moving.
    const Qt::Edges edges = edgesAt(event->pos());
    if (edges) {
        m_pressGlobal = event->globalPos();
        m_pressGeometry = widget->geometry();
        m_dragEdges = edges;
        // When the window system accepts the resize it handles the rest, so the helper holds no
        // gesture of its own.
        m_drag = m_window->startSystemResize(edges) ? Drag::None : Drag::Resizing;
        return true;
    }
    if (isInTitleArea(event->pos())) {
        // The move starts once the mouse travels, so that a double click still arrives.
        m_pressGlobal = event->globalPos();
        m_pressGeometry = widget->geometry();
        m_drag = Drag::Pending;
        return true;
    }
    return false;
}

bool FramelessWindowHelper::onMove(QMouseEvent* event)
{
    QWidget* widget = windowWidget();
    // A move without the left button also ends a gesture whose release did not arrive here. This
    // is the path on which the edge cursor is updated.
    if (!widget || !(event->buttons() & Qt::LeftButton)) {
        m_drag = Drag::None;
        updateCursor(event->pos());
        return false;
    }
    switch (m_drag) {
    case Drag::None:
        return false;
    case Drag::Pending:
        // Travel is the sum of both axes: with a drag distance of 10, an offset of (6, 3) counts
        // as 9 and the move stays pending.
        if ((event->globalPos() - m_pressGlobal).manhattanLength() < QApplication::startDragDistance())
            return true;
        if (m_window->startSystemMove()) {
            // The window system now moves the window, so further events must not move it a second
            // time.
            m_drag = Drag::None;
        } else if (widget->isMaximized() || widget->isFullScreen()) {
            return true;
        } else {
            m_drag = Drag::Moving;
            widget->move(m_pressGeometry.topLeft() + (event->globalPos() - m_pressGlobal));
        }
        return true;
    case Drag::Moving:
        // The offset is measured from the press, not from the previous event, so errors cannot add
        // up.
        widget->move(m_pressGeometry.topLeft() + (event->globalPos() - m_pressGlobal));
        return true;
    case Drag::Resizing:
        resizeBy(event->globalPos());
        return true;
    }
    return false;
}

bool FramelessWindowHelper::onRelease(QMouseEvent* event)
{
    // A release is swallowed when its press was taken for a gesture still in progress; others go
    // on to the widgets.
    if (event->button() != Qt::LeftButton || m_drag == Drag::None)
        return false;
    m_drag = Drag::None;
    return true;
}

bool FramelessWindowHelper::onDoubleClick(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || edgesAt(event->pos()) || !isInTitleArea(event->pos()))
        return false;
    // Cancels a move that a preceding press may have left pending; otherwise travel before the
    // release could drag the window just maximised or restored. The widget below cannot be null,
    // as isInTitleArea returns false without one.
    m_drag = Drag::None;
    QWidget* widget = windowWidget();
    if (widget->isMaximized())
        widget->showNormal();
    else
        widget->showMaximized();
    return true;
}

void FramelessWindowHelper::updateCursor(const QPoint& pos)
{
    const Qt::Edges edges = edgesAt(pos);
    if (edges) {
        m_window->setCursor(cursorForEdges(edges));
        m_edgeCursor = true;
    } else if (m_edgeCursor) {
        // Hands the cursor back to the widget under the pointer. This happens once on leaving an
        // edge, since m_edgeCursor marks the cursor as set by the helper; at other times cursors
        // are left alone.
        QWidget* widget = windowWidget();
        QWidget* under = widget ? widget->childAt(pos) : nullptr;
        if (!under)
            under = widget;
        if (under)
            m_window->setCursor(under->cursor());
        else
            m_window->unsetCursor();
        m_edgeCursor = false;
    }
}

void FramelessWindowHelper::resizeBy(const QPoint& globalPos)
{
    QWidget* widget = windowWidget();
    if (!widget)
        return;
    const QPoint delta = globalPos - m_pressGlobal;
    // An invalid minimumSizeHint is (-1, -1), so the floor of 1 by 1 keeps the size positive.
    const QSize minimum = widget->minimumSize().expandedTo(widget->minimumSizeHint()).expandedTo(QSize(1, 1));
    // Raises the maximum to at least the minimum, as std::clamp requires its bounds in order.
    const QSize maximum = widget->maximumSize().expandedTo(minimum);
    const QRect g = m_pressGeometry;
    int left = g.left(), right = g.right(), top = g.top(), bottom = g.bottom();
    if (m_dragEdges & (Qt::LeftEdge | Qt::RightEdge))
        resizeSpan(g.left(), g.right(), delta.x(), m_dragEdges & Qt::LeftEdge, minimum.width(),
                   maximum.width(), &left, &right);
    if (m_dragEdges & (Qt::TopEdge | Qt::BottomEdge))
        resizeSpan(g.top(), g.bottom(), delta.y(), m_dragEdges & Qt::TopEdge, minimum.height(),
                   maximum.height(), &top, &bottom);
    // An axis that is not being dragged keeps its ends from the press. QRect's right and bottom
    // are inclusive, matching resizeSpan.
    widget->setGeometry(QRect(QPoint(left, top), QPoint(right, bottom)));
}
