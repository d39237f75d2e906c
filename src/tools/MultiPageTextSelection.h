#pragma once

#include "view/LayerGraphicsItem.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <QList>

#include <map>
#include <memory>
#include <set>
#include <vector>

class PageGraphicsItem;
class QGraphicsView;

// The selected text of one page: the characters from the one at the anchor to the one at the
// focus, inclusive, in whichever order they lie. Points are in page-item coordinates.
class PageTextSelection {
public:
    explicit PageTextSelection(PageGraphicsItem* page);

    // Null once the page item is gone.
    PageGraphicsItem* pageItem() const;
    QPointF anchor() const { return m_anchor; }
    QPointF focus() const { return m_focus; }

    // The engine character index at the point (mode 1 anchor, 2 focus, 0 plain test); -1
    // when the page has no text selector or no character is near.
    int charIndexAt(const QPointF& point, int mode) const;
    // Both points at the character at the point, or beside a line at the centre of the line's
    // nearest character; answers that character's index, -1 when there is none.
    int start(const QPointF& point);
    void setFocusPoint(const QPointF& point);
    // Direction 0: from the page's first character to the point; 1: from the point to its
    // last character. A page without characters keeps its points.
    void extendToPageEdge(int direction, const QPointF& point);
    void selectAll();
    QString selectedText() const;
    // Page space, one rectangle per line as the engine gives them.
    QVector<QRectF> selectedRects() const;
    bool isOverText(const QPointF& point) const;
    // The custom-tag ids of the page's text objects that the selected rectangles touch, in
    // content order (an id may repeat).
    QList<int> customTagIds() const;
    // Repaints the page's text-selection layer.
    void repaint();

private:
    // The selected index range as (lower, count); count 0 when nothing is selected.
    std::pair<int, int> selectedRange() const;
    // The character of the line nearest to the point (page-item coordinates) that lies
    // nearest to it; -1 when the page has no characters.
    int nearestCharIndex(const QPointF& point) const;
    // The nearest character of the line whose height holds the point (page-item coordinates);
    // -1 when the point lies on no line's height.
    int charIndexBeside(const QPointF& point) const;
    // The centre of the character in page-item coordinates; false when there is none.
    bool charCentre(int index, QPointF* centre) const;
    int charCount() const;

    LayerPointer<PageGraphicsItem> m_pageItem;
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
    void finishSelecting() { m_state = 0; }
    void clear();

    // The press of a selection on the page at the point (page-item coordinates): the earlier
    // selection goes, and the answer is 1 when a character lies at the point, or the point lies
    // beside a line and selecting starts from the line's nearest character, else 0.
    int begin(PageGraphicsItem* page, const QPointF& point);
    // The drag of a selection to the viewport point.
    void extendTo(const QPoint& viewPoint);
    std::vector<std::shared_ptr<PageTextSelection>> pageSelections() const;
    std::shared_ptr<PageTextSelection> findPageSelection(PageGraphicsItem* page) const;
    // The page's part, made and appended when missing.
    std::shared_ptr<PageTextSelection> pageSelection(PageGraphicsItem* page);
    QString pageText(PageGraphicsItem* page) const;
    // The non-empty texts of the parts, the anchor part first, joined with one blank.
    QString selectedText() const;
    bool hasSelectedText() const;
    // Page index -> the custom-tag ids selected on that page; pages without ids have no entry.
    std::map<int, std::set<int>> customTagIds() const;

private:
    QGraphicsView* m_view; // not owned
    int m_state = 0;
    std::shared_ptr<PageTextSelection> m_anchorPart;
    std::vector<std::shared_ptr<PageTextSelection>> m_otherParts;
};
