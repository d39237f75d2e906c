/*
 * Shows short notices over a top-level window and removes them when their time is up. A call to
 * showToast climbs from the given widget to its root, finds or creates that root's layout in a
 * process-wide table, and the layout makes a toast, shows it and restacks the column. When the
 * toast's timer fires, the toast hides and emits timeout, which takes it off the list and closes
 * the gap. The table holds plain pointers, so a layout removes its own entries when it is
 * destroyed.
 */
#include "widgets/Toast.h"

#include "widgets/WidgetUtils.h"

#include <QFontMetrics>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>

#include <atomic>

namespace {

using Registry = QHash<QObject*, ToastLayout*>;

QMutex registryMutex;
std::atomic<Registry*> registryInstance{nullptr};

// Returns null when the table does not exist yet and create is false, so a mere lookup or a
// destructor does not allocate one. The mutex covers the creation; the hash itself is read and
// changed outside it.
Registry* registry(bool create)
{
    Registry* r = registryInstance.load(std::memory_order_acquire);
    if (r || !create)
        return r;
    QMutexLocker locker(&registryMutex);
    // Another thread may have created the table between the first load and the lock, so look
    // again. Relaxed order is enough because the mutex already orders the threads.
    r = registryInstance.load(std::memory_order_relaxed);
    if (!r) {
        r = new Registry;
        // Pairs with the acquire load above: whoever sees the pointer also sees the constructed
        // hash.
        registryInstance.store(r, std::memory_order_release);
    }
    return r;
}

} // namespace

ToastWidget::ToastWidget(QWidget* parent) : QFrame(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::ToolTip);
    setTranslucentWindow(this);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        hide();
        emit timeout();
    });
    m_hideTimer.setSingleShot(true);
    hide();
}

ToastWidget::~ToastWidget() = default;

ToastStyle ToastWidget::defaultStyle()
{
    ToastStyle style;
    style.font.setFamily(QStringLiteral("Microsoft Yahei"));
    style.font.setPixelSize(18);
    style.font.setWeight(70);
    style.paddingLeft = 30;
    style.paddingTop = 10;
    style.paddingRight = 30;
    style.paddingBottom = 10;
    style.radiusX = 10.0;
    style.radiusY = 10.0;
    style.background = QColor(QStringLiteral("#CC333333"));
    style.textColor = QColor(QStringLiteral("white"));
    return style;
}

void ToastWidget::showText(const QString& text, int msec, const ToastStyle& style)
{
    m_text = text;
    m_style = style;
    // The size follows from the text: one 100 pixels wide with side paddings of 30 gives a toast
    // 160 wide.
    const QFontMetrics metrics(m_style.font);
    resize(metrics.horizontalAdvance(m_text) + m_style.paddingLeft + m_style.paddingRight,
           metrics.height() + m_style.paddingTop + m_style.paddingBottom);
    update();
    setVisible(true);
    // Restarts the countdown if the timer is already running.
    m_hideTimer.start(msec);
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), m_style.radiusX, m_style.radiusY, Qt::AbsoluteSize);
    painter.fillPath(path, m_style.background);
    painter.setPen(m_style.textColor);
    painter.setFont(m_style.font);
    painter.drawText(QRect(0, 0, width(), height()), Qt::AlignCenter, m_text);
}

ToastLayout::ToastLayout(QWidget* owner, int spacing) : QObject(owner), m_owner(owner), m_spacing(spacing) {}

ToastLayout::~ToastLayout()
{
    if (Registry* r = registry(false)) {
        // Matched by value, since m_owner is null for a layout whose root is not a widget.
        for (auto it = r->begin(); it != r->end();) {
            if (it.value() == this)
                it = r->erase(it);
            else
                ++it;
        }
    }
}

ToastLayout* ToastLayout::find(QObject* window)
{
    Registry* r = registry(false);
    return r ? r->value(window, nullptr) : nullptr;
}

void ToastLayout::showToast(const QString& text, QWidget* widget, int msec, const ToastStyle& style)
{
    Registry* r = registry(true);
    QObject* root = rootAncestor(widget);
    if (!root)
        return;
    ToastLayout* layout = r->value(root, nullptr);
    if (!layout) {
        layout = new ToastLayout(qobject_cast<QWidget*>(root), 20);
        // A root that is no widget leaves the layout without a parent; this ties its lifetime to
        // the root all the same. Such a layout ignores addToast.
        if (!layout->m_owner)
            layout->setParent(root);
        r->insert(root, layout);
    }
    layout->addToast(text, msec, style);
}

void ToastLayout::addToast(const QString& text, int msec, const ToastStyle& style)
{
    if (!m_owner)
        return;
    auto* toast = new ToastWidget(m_owner);
    connect(
        toast, &ToastWidget::timeout, toast,
        [this, toast] {
            // The toast is still emitting its signal here, so its deletion waits for the event
            // loop. It leaves the list before relayout, which would otherwise keep a gap for it.
            toast->deleteLater();
            m_toasts.removeOne(toast);
            relayout();
        },
        Qt::DirectConnection);
    toast->hideTimer().setInterval(msec);
    m_toasts.append(toast);
    toast->showText(text, msec, style);
    // Comes after showText, which sets the height that the stacking needs.
    relayout();
}

void ToastLayout::relayout()
{
    const int n = m_toasts.size();
    if (n == 0 || !m_owner)
        return;
    int total = m_spacing * (n - 1);
    for (ToastWidget* toast : qAsConst(m_toasts))
        total += toast->height();
    // Two toasts 40 high with a spacing of 20 take 100; in an owner 600 high the first starts at
    // 250 and the second at 310.
    int y = (m_owner->height() - total) / 2;
    for (ToastWidget* toast : qAsConst(m_toasts)) {
        QPoint pos((m_owner->width() - toast->width()) / 2, y);
        if ((toast->windowType() & Qt::ToolTip) == Qt::ToolTip)
            pos = m_owner->mapToGlobal(pos);
        toast->move(pos);
        y += toast->height() + m_spacing;
    }
}
