/*
 * Turns pointer positions during a thumbnail drag into the place where the dragged rows would
 * land. The rows are recorded first, then pointer steps move the gap, and a leave or a drop clears
 * it; the rows to repaint go back to the caller. m_dropRow is the row left of the gap, -1 for the
 * gap before the first row and -2 for no place yet, while m_insertRow is the row right of it, or
 * -1.
 */
#include "panels/PageDragTracker.h"

#include <algorithm>

namespace {

void addPair(QList<int>* repaint, int row)
{
    if (repaint)
        *repaint << row << row + 1;
}

} // namespace

// The cast drops the fraction before the halving: scale 0.25 gives 356, then 178, then 177.
int PageDragTracker::halfPitch(double scale)
{
    // Cell width 1200 x scale + 16 and spacing 40.
    return int(1200 * scale + 16 + 40) / 2 - 1;
}

void PageDragTracker::start(int pressedRow, const QList<int>& draggedRows)
{
    m_pressedRow = pressedRow;
    m_draggedRows = draggedRows;
}

void PageDragTracker::enter()
{
    m_dragging = true;
    m_dropRow = -2;
    m_insertRow = -1;
}

void PageDragTracker::move(const QPoint& position, int halfPitch, int rowLeft, QList<int>* repaint)
{
    m_previousDropRow = m_dropRow;
    if (rowLeft >= 0)
        m_dropRow = rowLeft;
    if (position.x() < halfPitch || position.y() < halfPitch) {
        // Near the top or left edge the pages go before the first one.
        m_dropRow = -1;
        addPair(repaint, 0);
        m_insertRow = 0;
        return;
    }
    if (m_dropRow != m_previousDropRow)
        addPair(repaint, m_previousDropRow);
    addPair(repaint, m_dropRow);
    // With no cell to the left the last drop row still counts. Row 3 gives 4, and -2 gives -1,
    // which drop refuses.
    m_insertRow = m_dropRow < -1 ? -1 : m_dropRow + 1;
}

void PageDragTracker::leave(QList<int>* repaint)
{
    m_previousDropRow = m_dropRow;
    m_dropRow = -2;
    addPair(repaint, m_previousDropRow);
    m_dragging = false;
    m_insertRow = -1;
}

bool PageDragTracker::drop(Drop* result, QList<int>* repaint)
{
    m_dragging = false;
    m_previousDropRow = m_dropRow;
    m_dropRow = -2;
    addPair(repaint, m_previousDropRow);
    int insert = m_insertRow;
    if (insert < 0)
        return false;
    // Dropped right after the pressed cell: the pages stay where they are.
    if (!m_draggedRows.isEmpty() && m_pressedRow == insert - 1)
        insert = m_pressedRow;
    // The target steps back by one when insert lies past the last dragged row or strictly between
    // the first and the last. Rows 1 and 2 dragged to insert 5 give target 4 and, as two dragged
    // rows lie before 5, insertion row 3.
    int target = insert;
    if (!m_draggedRows.isEmpty()) {
        const auto [smallest, largest] = std::minmax_element(m_draggedRows.cbegin(), m_draggedRows.cend());
        if (insert > *largest || (insert > *smallest && insert < *largest))
            target = insert - 1;
    }
    const int before = int(std::count_if(m_draggedRows.cbegin(), m_draggedRows.cend(),
                                         [insert](int row) { return row < insert; }));
    m_insertRow = insert - before;
    if (result)
        *result = Drop{m_draggedRows, target, m_insertRow};
    return true;
}
