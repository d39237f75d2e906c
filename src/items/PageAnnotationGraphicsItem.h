#pragma once

#include "annotation/PageAnnotation.h"
#include "items/GraphicsItem.h"

#include <QPainterPath>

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

private:
    PageAnnotation::Ptr m_annotation;
};
