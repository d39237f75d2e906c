#include "widgets/ProgressWidget.h"

#include "widgets/DialogPlacement.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

ProgressWidget::ProgressWidget(QWidget* parent) : QDialog(parent)
{
    // A tool-tip window is beside the window manager: activated as it runs modally, it takes the
    // keys from the X server itself. Were the window manager asked instead, it would answer for
    // a window it does not manage, the program would take its own request for the focus while the
    // manager keeps that on the main window, and after closing the keys would reach no window.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    setFixedSize(400, 100);
    m_label = new QLabel(tr("执行中，请等待"), this);
    m_label->setFixedSize(400, 30);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->move((400 - 400) / 2, 0);
    hide();
}

ProgressWidget::~ProgressWidget() = default;

namespace {
QPointer<ProgressWidget> sharedInstance;
} // namespace

ProgressWidget* ProgressWidget::instance()
{
    // Made once; deleted while the application object still exists (a widget must not
    // outlive it).
    static ProgressWidget* widget = [] {
        sharedInstance = new ProgressWidget(nullptr);
        qAddPostRoutine([] { delete sharedInstance.data(); });
        return sharedInstance.data();
    }();
    return widget;
}

void ProgressWidget::setText(const QString& text)
{
    m_label->setText(text);
}

QString ProgressWidget::text() const
{
    return m_label->text();
}

float ProgressWidget::progress()
{
    return m_value;
}

void ProgressWidget::setRange(float minimum, float maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

void ProgressWidget::setProgress(float value)
{
    if (value >= m_maximum)
        QTimer::singleShot(500, this, &QWidget::close);
    if (windowModality() == Qt::NonModal) {
        QPointer<ProgressWidget> self(this);
        exec();
        // The widget may have gone with its owner while its loop ran.
        if (!self)
            return;
    }
    m_value = value;
    update();
}

void ProgressWidget::setAction(nsKestrum::IPDFProgress::Action action)
{
    if (action == nsKestrum::IPDFProgress::BeginArchive) {
        if (QWidget* owner = parentWidget())
            move(owner->width() - width(), owner->height() - height());
        if (windowModality() == Qt::NonModal)
            exec();
    } else if (action == nsKestrum::IPDFProgress::ArchiveDone) {
        close();
    }
}

void ProgressWidget::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (m_maximum == m_minimum)
        return;
    QPainter painter(this);
    const QColor blue(72, 100, 255);
    painter.setPen(blue);
    painter.setBrush(blue);
    const int x = int(width() * 0.2 * 0.5);
    const int y = height() / 2 - 6;
    const int barWidth = int((m_value - m_minimum) / (m_maximum - m_minimum) * width() * 0.8);
    painter.drawRoundedRect(QRectF(x, y, barWidth, 12.0), 6, 6);
}

void ProgressWidget::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        DialogPlacement::returnKeysToOwner(this);
}
