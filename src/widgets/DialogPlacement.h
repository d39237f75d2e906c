#pragma once

#include <QRect>

class QWidget;
class QWindow;

namespace DialogPlacement {

// The first visible top-level window of the application other than the given widget's own
// window, skipping pop-ups and tool tips; null when there is none.
QWindow* firstTopLevelWindow(const QWidget* self);

// The window a dialog belongs over: its parent's window, else the active window, else the
// first top-level window; an empty rectangle when there is none.
QRect referenceGeometry(const QWidget* dialog);

// Centres a size over a reference rectangle, then keeps it inside the available area.
QPoint centredPosition(const QRect& reference, const QSize& size, const QRect& available);

// Moves a dialog about to show to the centre of its reference window, on that window's screen.
void centreOnReference(QWidget* dialog);

// As a dialog hides: when it held the keys (it was the focus window, or the focus window is
// already hidden), the window it belongs over takes them again: its parent's window, else the
// first top-level window. No window manager need be there to give them back, and none may
// give them elsewhere meanwhile.
void returnKeysToOwner(QWidget* dialog);

} // namespace DialogPlacement
