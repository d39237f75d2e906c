#pragma once

#include <QGraphicsItem>
#include <QString>

// Base of the program's scene items.
class GraphicsItem : public QGraphicsItem {
public:
    explicit GraphicsItem(QGraphicsItem* parent = nullptr);

    // A name for the item; empty unless a subclass gives one.
    virtual QString name() const;
};
