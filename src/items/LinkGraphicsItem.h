#pragma once

#include "items/ShapeGraphicsItem.h"

#include <memory>

class DocumentDetail;
class LinkAppearance;

// The item of a link: while the link tool drags, the rectangle in the stored link style; for a
// selected link, the same rectangle, the link's highlight while the left button is held on it
// and, after the release was handled, the link followed. It is neither moved nor resized and
// has no handles.
class LinkGraphicsItem : public ShapeGraphicsItemByTwoPoint {
public:
    explicit LinkGraphicsItem(QGraphicsItem* parent);
    LinkGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent, DocumentDetail* document);
    ~LinkGraphicsItem() override;

    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // Empty: a link is never grabbed through its item.
    QPainterPath hitShape() const override { return QPainterPath(); }
    int shapeKind() const override { return RectangleShape; }
    int lineWidth() const override;
    void loadGeometry();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    std::shared_ptr<LinkAppearance> linkAppearance() const;
    void paintDrawing(QPainter* painter);

    DocumentDetail* m_document = nullptr; // not owned
};
