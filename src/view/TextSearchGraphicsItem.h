#pragma once

#include "view/LayerGraphicsItem.h"

#include <QList>
#include <QRectF>

// The search hits of one page, over the page image; the current hit is drawn stronger.
class TextSearchGraphicsItem : public LayerGraphicsItem {
public:
    static constexpr int Type = QGraphicsItem::UserType + 6;

    TextSearchGraphicsItem(DocumentDetail* document, PageGraphicsItem* pageItem, QGraphicsItem* parent);
    ~TextSearchGraphicsItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override { return Type; }

    // Hits in page space; an empty list erases every highlight.
    void setHits(const QList<QRectF>& pageRects);
    QList<QRectF> hits() const { return m_hits; }
    // The hit the search panel selected, in page space; the caller repaints.
    void setCurrentHitRect(const QRectF& pageRect);
    QRectF currentHitRect() const { return m_currentHit; }

private:
    QList<QRectF> m_hits; // item space
    QRectF m_currentHit; // item space
};
