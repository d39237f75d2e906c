#pragma once

#include <QRect>

class QWidget;
class QWindow;

namespace DialogPlacement {

// The first visible top-level window of the application other than the given widget's own
// window, skipping pop-ups and tool tips; null when there is none.
QWindow* firstTopLevelWindow(const QWidget* self);

// Centres a size over a reference rectangle, then clamps it against the available area's
// width and height (measured from the screen origin).
QPoint centredPosition(const QRect& reference, const QSize& size, const QRect& available);

} // namespace DialogPlacement
