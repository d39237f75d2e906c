/*
 * Builds the table and cells of the panels; the panel owns its table as Qt parent, while a cell
 * belongs to the caller until it is set into a table.
 */
#include "ofd/OFDPanelSupport.h"

#include <QAbstractItemView>
#include <QTableWidget>

namespace OFDPanelSupport {

QTableWidget* newTable(QWidget* panel)
{
    auto* table = new QTableWidget(panel);
    table->setAttribute(Qt::WA_MouseTracking);
    table->setAcceptDrops(true);
    table->setDropIndicatorShown(true);
    table->setFrameShape(QFrame::NoFrame);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setFocusPolicy(Qt::WheelFocus);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // A right-click now only emits customContextMenuRequested; a menu appears once a panel
    // connects to it.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

QTableWidgetItem* centredItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace OFDPanelSupport
