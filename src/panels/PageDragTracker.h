#pragma once

#include <QList>
#include <QPoint>

// Where thumbnails dragged within the organiser's grid would go, as the pointer moves: the row
// after which the insertion marker stands and the row before which the pages are inserted.
// Rows to repaint are appended to the list given to each step.
class PageDragTracker {
public:
    struct Drop {
        QList<int> rows;   // the dragged rows
        int targetRow;     // the row the pages are dropped at
        int insertionRow;  // where the block goes into the list of the other pages
    };

    // The drag starts on the pressed row with these selected rows.
    void start(int pressedRow, const QList<int>& draggedRows);
    // The drag came over the view: no position known yet.
    void enter();
    // The pointer is at position; rowLeft is the row half a pitch to its left, -1 for none.
    void move(const QPoint& position, int halfPitch, int rowLeft, QList<int>* repaint);
    void leave(QList<int>* repaint);
    // Ends the drag; false when no move gave the drag a position (nothing is to move then).
    bool drop(Drop* result, QList<int>* repaint);

    // Half the distance between the left edges of two cells, less one, at a thumbnail scale.
    static int halfPitch(double scale);

    bool isDragging() const { return m_dragging; }
    int dropRow() const { return m_dropRow; }
    int pressedRow() const { return m_pressedRow; }
    int insertRow() const { return m_insertRow; }
    QList<int> draggedRows() const { return m_draggedRows; }

private:
    bool m_dragging = false;
    int m_dropRow = -2;
    int m_previousDropRow = -2;
    int m_pressedRow = -1;
    QList<int> m_draggedRows;
    int m_insertRow = -1;
};
