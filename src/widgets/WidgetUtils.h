#pragma once

#include <QRect>

class QObject;
class QPainter;
class QWidget;

// A rectangle of the size centred on the primary screen's available area (its offset is not
// added); (0, 0) and the size without a primary screen.
QRect centeredRect(const QSize& size);

// The topmost QObject ancestor of object (object itself when it has no parent).
QObject* rootAncestor(QObject* object);

// Whether the desktop shows what lies beneath translucent windows: on X11 only while a
// compositing manager runs; other platforms compose windows themselves. Asked once.
bool compositingAvailable();

// Gives a window of its own (popup, tool tip, frameless dialog) a translucent background for
// its shadow and round corners where the desktop can show it; elsewhere the window stays
// opaque instead of showing black. The window's property "translucent" tells style sheets which.
void setTranslucentWindow(QWidget* window);

// A soft grey shadow of the given width around rect, drawn outside it. Widgets paint it
// themselves: a graphics effect on a widget leaves the siblings stacked above it unpainted
// whenever it repaints.
void drawDropShadow(QPainter& painter, const QRect& rect, int width);
