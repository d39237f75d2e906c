#include "plugin/QtNPWindowLife.h"

#include "plugin/QtNPKit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace qtnp {

namespace {

// Windows that are followed, oldest first.
QList<WindowLife*>& lives()
{
    static QList<WindowLife*> list;
    return list;
}

// How deep the thread is in event loops and in the handling of events, as Qt counts it for the
// deferred deletion of objects: 0 outside both. Read off a deferred deletion posted and taken
// back at once.
int eventDepth()
{
    if (!QCoreApplication::instance())
        return 0;
    QObject probe;
    auto* deletion = new QDeferredDeleteEvent;
    QCoreApplication::postEvent(&probe, deletion);
    const int depth = deletion->loopLevel();
    QCoreApplication::removePostedEvents(&probe, QEvent::DeferredDelete);
    return depth;
}

// The depth the host drives the plug-in from: the shallowest its calls came from.
int& hostDepth()
{
    static int depth = std::numeric_limits<int>::max();
    return depth;
}

QWidget* rootOf(QWidget* widget)
{
    while (QWidget* parent = widget->parentWidget())
        widget = parent;
    return widget;
}

// Ends a top-level widget as 取消 (Esc, its close button) ends it: it closes, and a dialog that
// refuses that is rejected. One that still stays (it first stops what it runs) ends itself as
// its 取消 does. A dialog's or menu's loop ends with it.
void endWindow(QWidget* widget)
{
    const QPointer<QWidget> guard(widget);
    if (!widget->isVisible())
        return;
    widget->close();
    if (!guard || !guard->isVisible())
        return;
    if (auto* dialog = qobject_cast<QDialog*>(guard.data()))
        dialog->reject();
    else
        guard->hide();
}

} // namespace

// Sees every top-level widget that shows, while any plug-in window is followed.
class TopLevelWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            WindowLife::onShown(static_cast<QWidget*>(watched));
        return false;
    }
};

namespace {

TopLevelWatch* g_watch = nullptr;

} // namespace

WindowLife::WindowLife(QWidget* container, QObject* window)
    : m_container(container)
    , m_window(window)
{
    if (!g_watch) {
        g_watch = new TopLevelWatch;
        qApp->installEventFilter(g_watch);
    }
    lives().append(this);
    m_waiting.setInterval(20);
    connect(&m_waiting, &QTimer::timeout, this, &WindowLife::freeWhenUnwound);
}

WindowLife::~WindowLife()
{
    lives().removeOne(this);
    if (lives().isEmpty()) {
        delete g_watch;
        g_watch = nullptr;
    }
}

void WindowLife::noteHostCall()
{
    hostDepth() = std::min(hostDepth(), eventDepth());
}

bool WindowLife::anyPending()
{
    for (const WindowLife* life : qAsConst(lives())) {
        if (life->m_state != State::Live)
            return true;
    }
    return false;
}

void WindowLife::end()
{
    if (m_state != State::Live)
        return;
    m_state = State::Ending;
    endOpenWindows();
    if (m_container) {
        m_container->hide();
        // The page's native window goes with the page: the container leaves it now.
        if (QWindow* handle = m_container->windowHandle())
            handle->setParent(nullptr);
    }
    // A tear-down that asks never runs inside the host's call.
    auto* bindable = dynamic_cast<QtNPBindable*>(m_window.data());
    if (eventDepth() <= hostDepth() && !(bindable && bindable->asksWhenFreed()))
        free();
    else
        m_waiting.start();
}

void WindowLife::endAll()
{
    const QList<WindowLife*> ended = lives();
    for (WindowLife* life : ended) {
        if (life->m_state == State::Live || !lives().contains(life))
            continue;
        life->m_quiet = true;
        // One being torn down finds its question ended.
        life->endOpenWindows();
        if (life->m_state != State::Ending)
            continue;
        if (auto* bindable = dynamic_cast<QtNPBindable*>(life->m_window.data()))
            bindable->askNothingMore();
        if (eventDepth() <= hostDepth())
            life->free();
    }
}

bool WindowLife::modalStands(const QObject* window)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isModal())
            continue;
        const WindowLife* holder = holderOf(rootOf(widget));
        if (!holder || holder->m_state == State::Live || holder->m_window == window)
            return true;
    }
    return false;
}

void WindowLife::freeWhenUnwound()
{
    // The timer's own event aside.
    if (eventDepth() <= hostDepth() + 1)
        free();
}

void WindowLife::free()
{
    m_waiting.stop();
    // Nothing of the window is left waiting on the screen while it goes.
    endOpenWindows();
    m_state = State::TearingDown;
    delete m_window.data();
    delete m_container.data();
    lives().removeOne(this);
    deleteLater();
}

void WindowLife::endOpenWindows()
{
    QList<QPointer<QWidget>> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != m_container && widget->isVisible() && holderOf(rootOf(widget)) == this)
            open << widget;
    }
    for (const QPointer<QWidget>& widget : qAsConst(open)) {
        if (widget)
            endWindow(widget);
    }
}

WindowLife* WindowLife::holderOf(QWidget* root)
{
    for (WindowLife* life : qAsConst(lives())) {
        if (life->m_container == root || life->m_claimed.contains(root))
            return life;
    }
    return nullptr;
}

WindowLife* WindowLife::ownerOnShow(QWidget* root)
{
    WindowLife* holder = holderOf(root);
    if (holder && holder->m_container == root)
        return holder;
    WindowLife* live = nullptr;
    for (WindowLife* life : qAsConst(lives())) {
        if (life->m_state == State::Live)
            live = life;
    }
    if (holder && (holder == live || !live))
        return holder;
    if (lives().isEmpty())
        return nullptr;
    // Opened while a window lives; once none does, while the last one ends.
    WindowLife* claimant = live ? live : lives().last();
    if (holder)
        holder->m_claimed.removeAll(root);
    claimant->m_claimed.removeAll(nullptr);
    claimant->m_claimed.append(root);
    return claimant;
}

void WindowLife::onShown(QWidget* widget)
{
    QWidget* root = rootOf(widget);
    if (root->windowType() == Qt::Desktop)
        return;
    WindowLife* owner = ownerOnShow(root);
    if (!owner || owner->m_state == State::Live)
        return;
    // A window of an ended instance: ended from inside the loop it is about to run, unless the
    // tear-down asks it. The container stays hidden, whatever the window's tear-down does.
    if (widget == owner->m_container)
        QMetaObject::invokeMethod(widget, &QWidget::hide, Qt::QueuedConnection);
    else if (owner->m_state == State::Ending || owner->m_quiet)
        QMetaObject::invokeMethod(widget, [widget] { endWindow(widget); }, Qt::QueuedConnection);
}

void WindowLife::standAlone(QWidget* question)
{
    // Set before its native window is made: a window changed to stay on top is made anew as it
    // shows, behind the widget's back.
    question->setWindowFlags(question->windowFlags() | Qt::WindowStaysOnTopHint);
    question->setWindowModality(Qt::WindowModal);
    question->winId();
    if (QWindow* handle = question->windowHandle())
        handle->setTransientParent(nullptr);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        question->move(screen->availableGeometry().center() - question->rect().center());
    const QPointer<QWidget> guard(question);
    QMetaObject::invokeMethod(
        question,
        [guard] {
            if (guard && guard->isVisible()) {
                guard->raise();
                guard->activateWindow();
            }
        },
        Qt::QueuedConnection);
}

} // namespace qtnp
