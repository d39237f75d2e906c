#pragma once

#include "view/LayerGraphicsItem.h"

// The page's part of the current tool's text selection, over the page image; painted only
// while the select or text-markup tool is current.
class TextSelectionGraphicsItem : public LayerGraphicsItem {
public:
    static constexpr int Type = QGraphicsItem::UserType + 3;

    TextSelectionGraphicsItem(DocumentDetail* document, PageGraphicsItem* pageItem, QGraphicsItem* parent);
    ~TextSelectionGraphicsItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override { return Type; }
};
