/*
 * Drops the selection on a press outside any item, then lets QListView handle it.
 */
#include "widgets/MutiSelectionListView.h"

#include <QMouseEvent>

void MutiSelectionListView::mousePressEvent(QMouseEvent* event)
{
    if (!indexAt(event->localPos().toPoint()).isValid())
        clearSelection();
    QListView::mousePressEvent(event);
}
