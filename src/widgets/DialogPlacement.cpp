/*
 * Decides where a dialog appears and which window gets the keyboard when it hides.
 * centreOnReference chains the helpers: find the reference window, choose its screen, compute a
 * clamped position, move. Both the placement and the return of the keys fall back on
 * firstTopLevelWindow when no parent window is usable.
 */
#include "widgets/DialogPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace DialogPlacement {

QWindow* firstTopLevelWindow(const QWidget* self)
{
    if (!qGuiApp)
        return nullptr;
    // Null while the widget has no native window yet; then no window is left out on its account.
    const QWindow* own = self ? self->windowHandle() : nullptr;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window == own || !window->isVisible())
            continue;
        const Qt::WindowType type = window->type();
        if (type == Qt::Popup || type == Qt::ToolTip)
            continue;
        return window;
    }
    return nullptr;
}

QRect referenceGeometry(const QWidget* dialog)
{
    // A parent inside a window (a panel, a list) stands for that window.
    const QWidget* parent = dialog && dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (parent && parent->isVisible())
        return parent->geometry();
    // The cast guards programs that run a plain QGuiApplication, where there are no active widget
    // windows to ask for.
    const QWidget* active = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
    if (active && active != dialog && active->isVisible())
        return active->geometry();
    const QWindow* first = firstTopLevelWindow(dialog);
    return first ? first->geometry() : QRect();
}

QPoint centredPosition(const QRect& g, const QSize& size, const QRect& available)
{
    const int w = size.width();
    const int h = size.height();
    // A 400 by 300 dialog over an 800 by 600 window at (100, 100) goes to (300, 250).
    int x = g.x() + g.width() / 2 - w / 2;
    int y = g.y() + g.height() / 2 - h / 2;
    // The lower bound is applied last, so a dialog larger than the area keeps its top left corner
    // visible and overflows to the right and below.
    x = qMax(available.left(), qMin(x, available.left() + available.width() - w));
    y = qMax(available.top(), qMin(y, available.top() + available.height() - h));
    return QPoint(x, y);
}

void centreOnReference(QWidget* dialog)
{
    const QRect reference = referenceGeometry(dialog);
    QScreen* screen = qGuiApp ? QGuiApplication::screenAt(reference.center()) : nullptr;
    if (!screen && qGuiApp)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Without a reference window the dialog is centred on the screen's available area.
    dialog->move(centredPosition(reference.width() > 0 ? reference : available, dialog->size(), available));
}

void returnKeysToOwner(QWidget* dialog)
{
    if (!dialog || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The focus window, not the active widget window: a tool-tip window that runs modally takes
    // the keys without ever becoming the active window.
    const QWindow* focus = QGuiApplication::focusWindow();
    // No focus window means the application does not hold the keys, so none are claimed. Another
    // visible window that has them keeps them.
    if (!focus || (focus != dialog->windowHandle() && focus->isVisible()))
        return;
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (owner && owner != dialog && owner->isVisible()) {
        owner->activateWindow();
        return;
    }
    // Works on a QWindow, so it can also reach a top-level window that belongs to no widget.
    if (QWindow* first = firstTopLevelWindow(dialog))
        first->requestActivate();
}

} // namespace DialogPlacement
