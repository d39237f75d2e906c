#include "widgets/WidgetUtils.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

QRect centeredRect(const QSize& size)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRect(QPoint(0, 0), size);
    const QRect available = screen->availableGeometry();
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
