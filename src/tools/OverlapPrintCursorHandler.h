// The overlap print tool: draws coloured areas on pages that printing with overlap printing
// fills, and manages them through its page menu.
#pragma once

#include "tools/CursorHandler.h"

#include <QColor>
#include <QList>
#include <QPointF>

class PageGraphicsItem;
class QGraphicsRectItem;
class RubberGraphicsItem;

class OverlapPrintCursorHandler : public CursorHandler {
    Q_OBJECT
public:
    explicit OverlapPrintCursorHandler(QGraphicsView* view);
    ~OverlapPrintCursorHandler() override;

    int kind() override;
    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    bool contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

    // The mask of the page menu: 9 without areas, 13 outside them, 31 on one.
    static int actionMask(PageGraphicsItem* page, const QPointF& point);
    // The colour the user picks, seeded with initial; invalid when cancelled, or when owner (the
    // view whose pages it is for) ended meanwhile.
    static QColor askColor(const QColor& initial, QObject* owner);

    void markWholePage(PageGraphicsItem* page);
    void recolourArea(QGraphicsRectItem* area);
    void openPrintDialog(PageGraphicsItem* page);

private:
    void dropRubberBand();

    QList<QPointF> m_pressPoints;
    RubberGraphicsItem* m_rubberBand = nullptr;
};
