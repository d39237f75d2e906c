/*
 * Helpers for placing windows and painting their surroundings. Setting up a translucent window
 * depends on the compositing test, which on the xcb platform opens a short-lived X connection of
 * its own and keeps the answer for the life of the process. The other functions stand alone.
 */
#include "widgets/WidgetUtils.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

QRect centeredRect(const QSize& size)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(QPoint(0, 0), size);
    const QRect available = screen->availableGeometry();
    // A 400 by 300 window in an available area of 1920 by 1040 gets the position (760, 370).
    return QRect((available.width() - size.width()) / 2, (available.height() - size.height()) / 2, size.width(),
                 size.height());
}

QObject* rootAncestor(QObject* object)
{
    if (!object)
        return nullptr;
    while (object->parent())
        object = object->parent();
    return object;
}

namespace {

// A compositing manager owns the selection "_NET_WM_CM_S<screen>" of the X display.
bool x11CompositorRuns()
{
    int screen = 0;
    // xcb_connect returns an object even when it fails, so the error check decides and the
    // disconnect below runs either way.
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    bool runs = false;
    if (!xcb_connection_has_error(connection)) {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        // The 1 asks for an existing atom only: if nobody has used the name, no atom comes back
        // and no manager can own the selection.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            runs = owner && owner->owner != XCB_NONE;
            // Replies belong to the caller and come from malloc; free accepts the null of a failed
            // request.
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return runs;
}

} // namespace

bool compositingAvailable()
{
    // The first call fixes the answer, so it must come after the application object exists and the
    // platform name is known.
    static const bool available =
        QGuiApplication::platformName() == QLatin1String("xcb") ? x11CompositorRuns() : true;
    return available;
}

void setTranslucentWindow(QWidget* window)
{
    const bool translucent = compositingAvailable();
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    // Style sheets drop round corners from opaque windows: [translucent="false"].
    window->setProperty("translucent", translucent);
}

void drawDropShadow(QPainter& painter, const QRect& rect, int width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // One ring for each pixel of distance. A width of 4 gives the alphas 70, 39, 17 and 4; a width
    // of 0 draws nothing and never reaches the division.
    for (int i = 1; i <= width; ++i) {
        // Fades outwards from the edge, as a blurred grey shadow does.
        const int alpha = 70 * (width - i + 1) * (width - i + 1) / (width * width);
        painter.setPen(QPen(QColor(128, 128, 128, alpha), 1));
        // The half pixel centres the one-pixel pen on a pixel row, so ring 1 lies directly outside
        // rect. The radius grows with the distance to keep the corners round.
        painter.drawRoundedRect(QRectF(rect).adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), i, i);
    }
    painter.restore();
}
