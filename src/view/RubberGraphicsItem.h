#pragma once

#include "items/GraphicsItem.h"

#include <QBrush>
#include <QPen>
#include <QPointF>

// The rectangle a tool drags out: filled with its brush, outlined one screen pixel wide at
// every zoom. The tool that made it shows, moves and hides it.
class RubberGraphicsItem : public GraphicsItem {
public:
    explicit RubberGraphicsItem(QGraphicsItem* parent);
    ~RubberGraphicsItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QPointF startPoint() const { return m_startPoint; }
    // The anchor corner; repaints nothing by itself.
    void setStartPoint(const QPointF& point);
    QPointF endPoint() const { return m_endPoint; }
    // The moving corner; repaints the item.
    void setEndPoint(const QPointF& point);
    QPen pen() const { return m_pen; }
    void setPen(const QPen& pen);
    QBrush brush() const { return m_brush; }
    void setBrush(const QBrush& brush);

private:
    QPointF m_startPoint;
    QPointF m_endPoint;
    QPen m_pen;
    QBrush m_brush;
};
