// What the body and version panels share: their table and its cells.
#pragma once

#include <QString>

class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace OFDPanelSupport {

// A frameless table of whole-row, contiguous selections that is never edited, asks for its
// context menu and scrolls per pixel.
QTableWidget* newTable(QWidget* panel);
// A cell with centred text.
QTableWidgetItem* centredItem(const QString& text);

} // namespace OFDPanelSupport
