#pragma once

#include "items/PageAnnotationGraphicsItem.h"

#include <memory>

class RectangleVertexGroup;

// Marks the selection of an annotation that has no item of its own: a red frame around its
// rectangle with eight handles that cannot be dragged. It cannot be moved or selected itself.
class UnknownAnnotGraphicsItem : public PageAnnotationGraphicsItem, public IVertexHolder {
public:
    UnknownAnnotGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);
    ~UnknownAnnotGraphicsItem() override;

    int type() const override { return UnknownType; }
    // Read from the annotation on every call.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void vertexPressed() override {}
    void vertexMoved() override {}
    void vertexReleased() override {}

    RectangleVertexGroup* vertexGroup() const { return m_vertexGroup.get(); }

private:
    std::unique_ptr<RectangleVertexGroup> m_vertexGroup;
};
