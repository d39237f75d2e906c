#pragma once

#include "items/PageAnnotationGraphicsItem.h"

#include <QRectF>
#include <QVector>

class PageTransform;

// The selection frame of a text-markup annotation: one 1-pixel frame per quad. The engine
// draws the markup itself; the item keeps no geometry and reads it on every call.
class TextMarkupGraphicsItem : public PageAnnotationGraphicsItem {
public:
    using PageAnnotationGraphicsItem::PageAnnotationGraphicsItem;
    ~TextMarkupGraphicsItem() override;

    int type() const override { return MarkupType; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    // The page's transform; null off a page.
    QSharedPointer<PageTransform> pageContext() const;
    // The outline in page space and the framed rectangles in page space.
    virtual QPainterPath outlinePath() const;
    virtual QVector<QRectF> frameRects() const;
};

// The selection frame of an insert caret: its rectangle.
class CaretGraphicsItem : public TextMarkupGraphicsItem {
public:
    using TextMarkupGraphicsItem::TextMarkupGraphicsItem;

protected:
    QPainterPath outlinePath() const override;
    QVector<QRectF> frameRects() const override;
};
