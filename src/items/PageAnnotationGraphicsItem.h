#pragma once

#include "annotation/PageAnnotation.h"
#include "items/GraphicsItem.h"

#include <QPainterPath>

#include <functional>

// What every annotation item gives other code: the annotation it shows.
class IPageAnnotationHolder {
public:
    virtual PageAnnotation::Ptr annotation() const = 0;
    virtual void setAnnotation(const PageAnnotation::Ptr& annotation) = 0;
};

// Told by vertex handles of their press, drag and release.
class IVertexHolder {
public:
    virtual void vertexPressed() = 0;
    virtual void vertexMoved() = 0;
    virtual void vertexReleased() = 0;
};

// Base of the items that stand for a selected annotation on its page (and of the previews of
// the drawing tools, which have no annotation). Destroying the item only drops its reference.
class PageAnnotationGraphicsItem : public GraphicsItem, public IPageAnnotationHolder {
public:
    // Item types; the text item (not derived from this class) has TextType.
    enum {
        Type = 0x20000,
        ShapeType = 0x20001,
        MarkupType = 0x20002,
        TextType = 0x20004,
        InkType = 0x20005,
        StampType = 0x20006,
        UnknownType = 0x20007,
    };

    explicit PageAnnotationGraphicsItem(QGraphicsItem* parent);
    PageAnnotationGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);
    ~PageAnnotationGraphicsItem() override;

    int type() const override { return Type; }

    PageAnnotation::Ptr annotation() const override { return m_annotation; }
    void setAnnotation(const PageAnnotation::Ptr& annotation) override { m_annotation = annotation; }
    // Where the pointer counts as being on the item, in item coordinates.
    virtual QPainterPath hitShape() const;

    // Whether the item type is one of the annotation items.
    static bool isAnnotationItemType(int type) { return (type & Type) != 0; }

protected:
    // A press on an annotation's item starts a body drag that keeps the annotation on its page.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    // Pushes one change of the annotation made with the pointer; see pushAnnotationChange.
    bool pushChange(std::function<void()> redo, std::function<void()> undo);
    // Ends a release. A change the document took selects the annotation again, which rebuilds
    // the item. Otherwise (nothing changed, or the document refused the change) the item goes
    // back to its place and reloadAnnotation() shows the annotation as it is.
    void settleRelease();
    // Reads the geometry from the annotation again and shows it selected; nothing here.
    virtual void reloadAnnotation() {}

private:
    PageAnnotation::Ptr m_annotation;
    bool m_changePushed = false;
    // While the pointer drags the item: the annotation's rectangle at pos() (0, 0) in the
    // parent's coordinates; null otherwise.
    QRectF m_dragBody;
};
