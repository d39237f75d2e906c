/*
 * Keeps a hovering tool bar placed, visible and slidable over its parent view. m_relativePos is
 * the place that drags, view resizes and both slides share. Showing the bar or moving the mouse
 * off it starts the hide countdown, and moving onto it stops that. A slide begins in
 * onAnimationStartSlot, which sets m_collapsed; the animation's end leads to onAnimationEndSlot,
 * which hides the bar or records its place and then reports. While m_collapsed is set,
 * animateVisible does not bring the bar up.
 */
#include "view/FloatToolBars.h"

#include "view/FloatItemWidget.h"
#include "view/ViewResources.h"
#include "widgets/Layouts.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetUtils.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

FloatToolBars::FloatToolBars(QWidget* parent, DocumentWindow* context) : QWidget(parent)
{
    initViewResources();
    setObjectName(QStringLiteral("FloatToolBars"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    if (parent)
        parent->installEventFilter(this);

    // The panel's shadow is painted by the bar (paintEvent).
    m_panel = new QWidget(this);
    m_panel->setStyleSheet(QStringLiteral("QWidget {background-color: #FFFFFF}"));

    // Created after m_panel and given the same rectangle, so it stacks above the white panel.
    m_row = new QWidget(this);
    m_rowLayout = new HBoxLayout(m_row, 0, 0);

    m_moveHandle = new ToolButton(m_row);
    m_moveHandle->setObjectName(QStringLiteral("MoveTitleWidget"));
    m_moveHandle->setFixedSize(16, 46);
    m_moveHandle->setCursor(Qt::SizeAllCursor);
    m_moveHandle->installEventFilter(this);

    m_items = new FloatItemWidget(m_row, context);
    m_rowLayout->addWidget(m_moveHandle);
    m_rowLayout->addWidget(m_items);

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kHideDelay);
    m_animation = new QPropertyAnimation(this, "geometry", this);

    setFixedSize(kWidth, kHeight);
    hide();

    connect(m_hideTimer, &QTimer::timeout, this, &FloatToolBars::onHideTimeout);
    connect(m_animation, &QPropertyAnimation::finished, this, &FloatToolBars::onAnimationEndSlot);
    connect(m_items, &FloatItemWidget::sigAnimationStart, this, [this] { onAnimationStartSlot(false); });
}

FloatToolBars::~FloatToolBars() = default;

QWidget* FloatToolBars::anchor() const
{
    return parentWidget();
}

bool FloatToolBars::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void FloatToolBars::animateVisible(bool show)
{
    if (!show) {
        hide();
        return;
    }
    // A collapsed bar stays away whoever asks; onAnimationStartSlot clears m_collapsed before it
    // calls here.
    if (m_collapsed || isAnimating())
        return;
    QWidget* view = anchor();
    if (view && !m_placed) {
        // Done once, so a place the user dragged to survives hiding. In a 1000 by 800 view the bar
        // starts at (220, 700).
        move((view->width() - kWidth) / 2, view->height() - m_bottomOffset);
        m_placed = true;
    }
    QWidget::show();
    raise();
    recordPosition();
}

void FloatToolBars::recordPosition()
{
    m_relativePos = pos();
}

void FloatToolBars::onHideTimeout()
{
    // A drag in progress gets another full delay, so the bar does not vanish under the cursor.
    if (m_pressed)
        m_hideTimer->start();
    else
        hide();
}

// The bar keeps its height in the view unless that would bring it closer than the bottom
// offset to the view's bottom, and is centred again.
void FloatToolBars::followViewSize()
{
    QWidget* view = anchor();
    if (!view)
        return;
    // With the view shrunk to a height of 600 the limit is 500: a bar at y 700 moves up to 500,
    // one at 300 stays.
    const int bottom = view->height() - m_bottomOffset;
    if (m_relativePos.y() >= bottom)
        m_relativePos.setY(bottom);
    m_relativePos.setX((view->width() - kWidth) / 2);
    if (!isAnimating())
        move(m_relativePos);
}

bool FloatToolBars::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == anchor() && event->type() == QEvent::Resize && m_placed) {
        followViewSize();
    } else if (watched == m_moveHandle) {
        // Read only in the three mouse cases, where the cast holds; other event types reach this
        // line too.
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_globalPos = mouse->globalPos();
            m_pressed = true;
            break;
        case QEvent::MouseButtonRelease:
            m_pressed = false;
            recordPosition();
            break;
        case QEvent::MouseMove:
            dragTo(mouse->globalPos());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FloatToolBars::mouseMoveEvent(QMouseEvent* event)
{
    dragTo(event->globalPos());
    QWidget::mouseMoveEvent(event);
}

// Moves with the cursor while the bar stays inside the view; against an edge it slides along it.
void FloatToolBars::dragTo(const QPoint& cursor)
{
    QWidget* view = anchor();
    if (!view || !m_pressed)
        return;
    const QRect area = view->rect();
    const QPoint step = cursor - m_globalPos;
    const QRect proposed = geometry().translated(step);
    const QPoint at = view->mapFromGlobal(cursor);
    // Updated even when no branch below moves the bar, so each step counts from the last cursor
    // place.
    m_globalPos = cursor;

    // The first test wants the bar strictly inside. In a 1000 by 800 view, a bar at (430, 300)
    // pulled by (20, 5) would reach x 1009; its height still fits, so it goes to (430, 305).
    if (area.contains(proposed, true) && area.contains(at))
        move(pos() + step);
    else if (area.contains(QPoint(area.left(), at.y())) && area.intersected(proposed).height() == proposed.height())
        move(x(), proposed.top());
    else if (area.contains(QPoint(at.x(), area.top())) && area.intersected(proposed).width() == proposed.width())
        move(proposed.left(), y());
    m_relativePos = pos();
}

void FloatToolBars::enterEvent(QEvent* event)
{
    m_hideTimer->stop();
    QWidget::enterEvent(event);
}

void FloatToolBars::leaveEvent(QEvent* event)
{
    m_hideTimer->start();
    QWidget::leaveEvent(event);
}

void FloatToolBars::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Leaves a 5 pixel rim for the shadow: 560 by 58 gives a 550 by 48 panel.
    const QRect inner = rect().adjusted(m_margin, m_margin, -m_margin, -m_margin);
    m_panel->setGeometry(inner);
    m_row->setGeometry(inner);
}

void FloatToolBars::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    drawDropShadow(painter, m_panel->geometry(), m_margin);
}

void FloatToolBars::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_hideTimer->start();
}

void FloatToolBars::onAnimationStartSlot(bool isShow)
{
    QWidget* view = anchor();
    if (!m_animation || !view)
        return;
    // Taken before animateVisible runs: its recordPosition overwrites m_relativePos with the
    // collapsed place where the bar still stands.
    const QRect placed(m_relativePos, size());
    const QRect collapsed(QPoint(0, view->height() - m_bottomOffset), size());

    m_animation->setDuration(300);
    if (isShow) {
        m_collapsed = false;
        animateVisible(true);
        m_animation->setStartValue(collapsed);
        m_animation->setEndValue(placed);
    } else {
        m_collapsed = true;
        m_animation->setStartValue(placed);
        m_animation->setEndValue(collapsed);
    }
    m_animation->start();
}

void FloatToolBars::onAnimationEndSlot()
{
    // With this as context the call is dropped if the bar is destroyed within the 200 ms.
    // Listeners hear of the slide after the bar is hidden or its place recorded.
    QTimer::singleShot(200, this, [this] {
        if (m_collapsed)
            hide();
        else
            recordPosition();
        emit sigAnimationEnd(m_collapsed);
    });
}
