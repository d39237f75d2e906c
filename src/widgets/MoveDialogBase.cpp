/*
 * Gives a frameless dialog its own close button, shadow, top drag band and placement. The
 * constructor only creates the card and the button; resizeEvent() positions them, and paintEvent()
 * draws the shadow around the card's current geometry, so both follow the dialog's size. A press
 * in the band starts a drag, each move shifts the dialog, and the release ends it. Showing centres
 * the dialog over another window, and hiding gives the keys back.
 */
#include "widgets/MoveDialogBase.h"

#include "widgets/DialogPlacement.h"
#include "widgets/WidgetAnchors.h"
#include "widgets/WidgetResources.h"
#include "widgets/WidgetUtils.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QFrame>
#include <QLabel>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include <cmath>

MoveDialogBase::MoveDialogBase(QWidget* parent, int dragBandHeight)
    : QDialog(parent), m_dragBandHeight(dragBandHeight)
{
    initWidgetResources();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    m_shadowFrame = new QFrame(this);
    m_shadowFrame->setObjectName(QStringLiteral("shadowFrame"));

    setTranslucentWindow(this);

    m_closeButton = new QToolButton(this);
    m_closeButton->setFixedSize(32, 32);
    m_closeButton->setObjectName(QStringLiteral("closeBtn"));
    connect(m_closeButton, &QToolButton::clicked, this, &QWidget::close);
}

MoveDialogBase::~MoveDialogBase() = default;

void MoveDialogBase::setTitle(const QString& title)
{
    auto* label = findChild<QLabel*>(QStringLiteral("titleLabel"), Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("titleLabel"));
        label->setFixedSize(170, 30);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAlignment(Qt::AlignCenter);
        auto* anchors = new WidgetAnchors(this);
        // The left offset comes from the width at the first call: a dialog 500 wide gives (500 -
        // 170) / 2 = 165. Set the dialog's size before the first title; later calls only change
        // the text.
        anchors->addAnchor(std::make_unique<WidgetAnchors::TopLeftAnchor>(label, true, (width() - 170) / 2, 10));
    }
    label->setText(title);
}

// Child widgets created later are stacked above the button, so call this after adding any that
// cover its corner.
void MoveDialogBase::raiseCloseButton()
{
    m_closeButton->raise();
}

void MoveDialogBase::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
    if (std::lround(event->localPos().y()) < m_dragBandHeight) {
        m_lastCursorPos = event->globalPos();
        m_dragging = true;
    }
}

void MoveDialogBase::mouseMoveEvent(QMouseEvent* event)
{
    QDialog::mouseMoveEvent(event);
    if (m_dragging) {
        // Adds only the step since the last event, which is why the stored position is renewed
        // after each move.
        move(pos() + (event->globalPos() - m_lastCursorPos));
        m_lastCursorPos = event->globalPos();
    }
}

void MoveDialogBase::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    m_dragging = false;
}

void MoveDialogBase::resizeEvent(QResizeEvent*)
{
    m_closeButton->move(width() - m_closeButton->width() - 5, 5);
    m_shadowFrame->setGeometry(5, 5, width() - 10, height() - 10);
}

void MoveDialogBase::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    drawDropShadow(painter, m_shadowFrame->geometry(), 5);
}

void MoveDialogBase::showEvent(QShowEvent*)
{
    if (!qApp)
        return;
    QWindow* reference = DialogPlacement::firstTopLevelWindow(this);
    if (!reference)
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect g = reference->geometry();
    // A reference window without a width gives no centre to use, so the available screen area
    // takes its place.
    if (g.width() == 0)
        g = available;
    move(DialogPlacement::centredPosition(g, size(), available));
}

void MoveDialogBase::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising, and don't mean that the
    // program closed the dialog.
    if (!event->spontaneous())
        DialogPlacement::returnKeysToOwner(this);
}
