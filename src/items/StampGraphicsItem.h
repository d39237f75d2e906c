#pragma once

#include "annotation/StampProvider.h"
#include "items/PageAnnotationGraphicsItem.h"
#include "widgets/StampWidgets.h"

#include <QPixmap>

#include <memory>

class PageGraphicsItem;
class RectangleVertexGroup;
class StampAppearance;

// A stamp on its page. The item of a stamp annotation paints only a thin frame (the stamp is
// in the page image); it is dragged to move the stamp and has eight handles to resize it, each
// change one undo step. Without an annotation it is the stamp tool's preview: it paints the
// stamp's template or picture with its top-left corner at the item's origin.
class StampGraphicsItem : public PageAnnotationGraphicsItem, public IVertexHolder {
public:
    StampGraphicsItem(const IStampDataBase::Ptr& stamp, QGraphicsItem* parent);
    StampGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);
    ~StampGraphicsItem() override;

    int type() const override { return StampType; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void vertexPressed() override {}
    // Repaints the frame that follows the dragged handle.
    void vertexMoved() override;
    // Without a change taken by the document the handles go back on the stamp.
    void vertexReleased() override;

    void setStateFlags(bool shown);
    void setVertexHandleVisible(bool show);
    // Both rectangles in page-item coordinates; one modification of the stamp's rectangle,
    // nothing when they are equal.
    void updateBound(const QRectF& oldRect, const QRectF& newRect);

    IStampDataBase::Ptr stamp() const { return m_stamp; }
    RectangleVertexGroup* vertexGroup() const { return m_vertexGroup.get(); }

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void reloadAnnotation() override;

private:
    std::shared_ptr<StampAppearance> stampAppearance() const;
    // The stamp's rectangle in its page item's coordinates; empty without one.
    QRectF annotationRect() const;
    PageGraphicsItem* pageItem() const;

    IStampDataBase::Ptr m_stamp;
    std::unique_ptr<RectangleVertexGroup> m_vertexGroup;
    bool m_frameShown = false;
    // What a preview paints, read once from the catalogue.
    StampPainterPathWorker::Ptr m_template;
    QPixmap m_picture;
};
