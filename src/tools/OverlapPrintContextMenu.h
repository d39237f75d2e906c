// The overlap print tool's page menu; the mask picks its entries (1 select all, 2 delete,
// 4 delete all, 8 print, 16 area colour).
#pragma once

#include "widgets/Menu.h"

class OverlapPrintContextMenu : public Menu {
    Q_OBJECT
public:
    explicit OverlapPrintContextMenu(QWidget* parent = nullptr);
    ~OverlapPrintContextMenu() override;

    // Adds the entries and runs the menu at pos until it closes.
    void showActions(const QPoint& pos, int mask);
    // The entries without running the menu.
    void addActions(int mask);
    // Whether the print entry is enabled (the document's print right).
    void setPrintable(bool printable) { m_printable = printable; }

signals:
    void selectAllAction();
    void deleteAction();
    void deleteAllAction();
    void printAction();
    void regionSettingAction();

private:
    bool m_printable = true;
};
