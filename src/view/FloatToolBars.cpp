#include "view/FloatToolBars.h"

#include "view/FloatItemWidget.h"
#include "view/ViewResources.h"
#include "widgets/Layouts.h"
#include "widgets/StyledControls.h"
#include "window/WindowContext.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimer>

FloatToolBars::FloatToolBars(QWidget* parent, WindowContext* context)
    : QDialog(parent, Qt::FramelessWindowHint), m_context(context)
{
    initViewResources();
    setObjectName(QStringLiteral("FloatToolBars"));
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_context)
        m_context->installEventFilter(this);

    m_panel = new QWidget(this);
    m_panel->setStyleSheet(QStringLiteral("QWidget {background-color: #FFFFFF}"));
    auto* shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setOffset(0, 0);
    shadow->setColor(Qt::gray);
    shadow->setBlurRadius(10);
    m_panel->setGraphicsEffect(shadow);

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
    if (m_collapsed || isAnimating())
        return;
    // Placed before it shows, so that the dialog is not centred over its parent first.
    QWidget* view = anchor();
    if (view && !m_placed) {
        move(view->mapToGlobal(QPoint((view->width() - kWidth) / 2, view->height() - m_bottomOffset)));
        m_placed = true;
    }
    QDialog::show();
    recordPosition();
}

void FloatToolBars::recordPosition()
{
    m_globalPos = pos();
    if (QWidget* view = anchor())
        m_relativePos = view->mapFromGlobal(m_globalPos);
}

void FloatToolBars::onHideTimeout()
{
    if (m_pressed)
        m_hideTimer->start();
    else
        hide();
}

void FloatToolBars::followContext()
{
    if (QWidget* view = anchor())
        move(view->mapToGlobal(m_relativePos));
}

bool FloatToolBars::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_context && m_context && m_placed) {
        if (event->type() == QEvent::Move) {
            followContext();
        } else if (event->type() == QEvent::Resize) {
            if (QWidget* view = anchor()) {
                const int bottom = view->height() - m_bottomOffset;
                if (m_relativePos.y() >= bottom)
                    m_relativePos.setY(bottom);
                m_relativePos.setX((view->width() - kWidth) / 2);
                followContext();
            }
        }
    } else if (watched == m_moveHandle) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_globalPos = mouse->globalPos();
            if (QWidget* view = anchor())
                m_relativePos = view->mapFromGlobal(m_globalPos);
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
    return QDialog::eventFilter(watched, event);
}

void FloatToolBars::mouseMoveEvent(QMouseEvent* event)
{
    dragTo(event->globalPos());
    QDialog::mouseMoveEvent(event);
}

// Moves with the cursor while the bar stays inside the view; against an edge it slides along it.
void FloatToolBars::dragTo(const QPoint& cursor)
{
    QWidget* view = anchor();
    if (!view || !m_pressed)
        return;
    const QRect parentRect(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QPoint step = cursor - m_globalPos;
    const QRect proposed = geometry().translated(step);

    m_globalPos = cursor;
    m_relativePos = view->mapFromGlobal(cursor);

    if (parentRect.contains(proposed, true) && parentRect.contains(cursor))
        move(pos() + step);
    else if (parentRect.contains(QPoint(parentRect.left(), cursor.y()))
             && parentRect.intersected(proposed).height() == proposed.height())
        move(x(), proposed.top());
    else if (parentRect.contains(QPoint(cursor.x(), parentRect.top()))
             && parentRect.intersected(proposed).width() == proposed.width())
        move(proposed.left(), y());
}

void FloatToolBars::enterEvent(QEvent* event)
{
    m_hideTimer->stop();
    QDialog::enterEvent(event);
}

void FloatToolBars::leaveEvent(QEvent* event)
{
    m_hideTimer->start();
    QDialog::leaveEvent(event);
}

void FloatToolBars::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QRect inner = rect().adjusted(m_margin, m_margin, -m_margin, -m_margin);
    m_panel->setGeometry(inner);
    m_row->setGeometry(inner);
}

void FloatToolBars::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_hideTimer->start();
}

void FloatToolBars::onAnimationStartSlot(bool isShow)
{
    QWidget* view = anchor();
    if (!m_animation || !view)
        return;
    const QRect placed(view->mapToGlobal(m_relativePos), size());
    const QPoint viewTopLeft = view->mapToGlobal(QPoint(0, 0));
    const QRect collapsed(QPoint(viewTopLeft.x(), viewTopLeft.y() + view->height() - m_bottomOffset), size());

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
    QTimer::singleShot(200, this, [this] {
        if (m_collapsed)
            hide();
        else
            recordPosition();
        emit sigAnimationEnd(m_collapsed);
    });
}
