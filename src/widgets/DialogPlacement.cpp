#include "widgets/DialogPlacement.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace DialogPlacement {

QWindow* firstTopLevelWindow(const QWidget* self)
{
    if (!qGuiApp)
        return nullptr;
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

QPoint centredPosition(const QRect& g, const QSize& size, const QRect& available)
{
    const int w = size.width();
    const int h = size.height();
    int x = g.x() + g.width() / 2 - w / 2;
    int y = g.y() + g.height() / 2 - h / 2;
    if (y + h > available.height())
        y = available.height() - h;
    if (y < 0)
        y = 0;
    if (x < 0)
        x = 0;
    if (x + w > available.width())
        x = available.width() - w;
    return QPoint(x, y);
}

} // namespace DialogPlacement
