#pragma once

#include "annotation/PageAnnotation.h"
#include "view/LayerGraphicsItem.h"

#include <QList>

#include <functional>

class PageAnnotationGraphicsItem;
class QGraphicsItemGroup;

// The page's layer of annotation items: items exist only for the selected annotations (the
// engine draws every annotation into the page image); the layer frames the hovered annotation
// and turns the deletion of the selection into one undo step.
class AnnotationLayerGraphicsItem : public LayerGraphicsItem {
public:
    static constexpr int Type = QGraphicsItem::UserType + 4;

    AnnotationLayerGraphicsItem(DocumentDetail* document, PageGraphicsItem* page, QGraphicsItem* parent);
    ~AnnotationLayerGraphicsItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override { return Type; }

    void setHoverAnnotation(const PageAnnotation::Ptr& annotation);
    PageAnnotation::Ptr hoverAnnotation() const { return m_hoverAnnotation; }
    // Deletes every item, ending an in-place text edit first; with refresh the page is repainted
    // and rendered again.
    void clearSelection(bool refresh);
    // Builds the annotation's item (the item factory); null for kinds without one.
    QGraphicsItem* addAnnotationItem(const PageAnnotation::Ptr& annotation);
    // The annotation alone becomes the selection; the view reports it.
    void selectAnnotation(const PageAnnotation::Ptr& annotation);
    void selectAnnotations(const QList<PageAnnotation::Ptr>& annotations);
    // Removes the annotation from the selection when it is in it, else adds it.
    void toggleAnnotation(const PageAnnotation::Ptr& annotation);
    bool hasAnnotationItem(const PageAnnotation::Ptr& annotation) const;
    // The annotations of the items in the group, in item order.
    QList<PageAnnotation::Ptr> selectedAnnotations() const;
    QList<QGraphicsItem*> annotationItems() const;
    // An annotation, a seal or a link is picked.
    bool hasSelection() const;
    void commitTextEditing();
    // Removes the selection when the document permits it: a selected seal first, through
    // removeSeal (the signature service; it needs the signing permission), then every other
    // annotation as one undo step (the annotate permission). False when refused.
    bool deleteSelectedAnnotations(const std::function<void(const PageAnnotation::Ptr& seal)>& removeSeal = {});
    void removeAnnotations(const QList<PageAnnotation::Ptr>& annotations);

    // A seal: a stamp carrying a signature id.
    static bool isSignature(const PageAnnotation::Ptr& annotation);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void emitSelected(const PageAnnotation::Ptr& annotation);
    bool mayRemove(bool signature) const;

    QGraphicsItemGroup* m_group;
    PageAnnotation::Ptr m_hoverAnnotation;
    PageAnnotationGraphicsItem* m_signatureItem = nullptr; // owned child, not in the group
    PageAnnotationGraphicsItem* m_linkItem = nullptr; // owned child, not in the group
};
