#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class PageGraphicsItem;
class QGraphicsView;

// The selected text of one page: the characters from the one at the anchor to the one at the
// focus, inclusive, in whichever order they lie. Points are in page-item coordinates.
class PageTextSelection {
public:
    explicit PageTextSelection(PageGraphicsItem* page);

    PageGraphicsItem* pageItem() const { return m_pageItem; }
    QPointF anchor() const { return m_anchor; }
    QPointF focus() const { return m_focus; }

    // The engine character index at the point (mode 1 anchor, 2 focus, 0 plain test); -1
    // when the page has no text selector or no character is near.
    int charIndexAt(const QPointF& point, int mode) const;
    int start(const QPointF& point);
    void setFocusPoint(const QPointF& point);
    void selectAll();
    QString selectedText() const;
    // Page space, one rectangle per line as the engine gives them.
    QVector<QRectF> selectedRects() const;
    bool isOverText(const QPointF& point) const;
    // Repaints the page's text-selection layer.
    void repaint();

private:
    // The selected index range as (lower, count); count 0 when nothing is selected.
    std::pair<int, int> selectedRange() const;
    QPointF charCentre(int index) const;

    PageGraphicsItem* m_pageItem; // not owned
    QPointF m_anchor;
    QPointF m_focus;
};

// The text selection of one view across pages: the part where it started and the parts of
// the other pages.
class MultiPageTextSelection {
public:
    explicit MultiPageTextSelection(QGraphicsView* view);

    QGraphicsView* view() const { return m_view; }
    // 0 idle, 1 selecting.
    int state() const { return m_state; }
    void setSelecting() { m_state = 1; }
    void finishSelecting() { m_state = 0; }
    void clear();

    void setAnchorPart(std::shared_ptr<PageTextSelection> part) { m_anchorPart = std::move(part); }
    std::vector<std::shared_ptr<PageTextSelection>> pageSelections() const;
    std::shared_ptr<PageTextSelection> findPageSelection(PageGraphicsItem* page) const;
    // The page's part, made and appended when missing.
    std::shared_ptr<PageTextSelection> pageSelection(PageGraphicsItem* page);
    QString pageText(PageGraphicsItem* page) const;
    // Every part's text, the anchor part first, joined with one blank.
    QString selectedText() const;
    bool hasSelectedText() const;

private:
    QGraphicsView* m_view; // not owned
    int m_state = 0;
    std::shared_ptr<PageTextSelection> m_anchorPart;
    std::vector<std::shared_ptr<PageTextSelection>> m_otherParts;
};
