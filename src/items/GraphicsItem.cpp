/*
 * Passes the parent to Qt and supplies the empty default name.
 */
#include "items/GraphicsItem.h"

GraphicsItem::GraphicsItem(QGraphicsItem* parent) : QGraphicsItem(parent) {}

QString GraphicsItem::name() const
{
    return QString();
}
