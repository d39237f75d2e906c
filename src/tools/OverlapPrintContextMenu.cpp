/*
 * Builds a menu from a bit mask and turns each chosen entry into a signal, leaving the work to
 * whoever connected to it.
 */
#include "tools/OverlapPrintContextMenu.h"

OverlapPrintContextMenu::OverlapPrintContextMenu(QWidget* parent) : Menu(parent)
{
    setObjectName(QStringLiteral("contextMenu"));
}

OverlapPrintContextMenu::~OverlapPrintContextMenu() = default;

void OverlapPrintContextMenu::addActions(int mask)
{
    if (mask & 1) {
        createAction(this, QStringLiteral("selectAll"), tr("全选"), [this] { emit selectAllAction(); });
        addSeparator();
    }
    if (mask & 2)
        createAction(this, QStringLiteral("delete"), tr("删除"), [this] { emit deleteAction(); });
    if (mask & 4)
        createAction(this, QStringLiteral("deleteAll"), tr("删除全部"), [this] { emit deleteAllAction(); });
    if (mask & 8) {
        // The print right is read while the entry is made, so setPrintable has to be called before
        // addActions or showActions; a later call does not change an existing entry.
        QAction* print = createAction(this, QStringLiteral("print"), tr("打印"), [this] { emit printAction(); });
        print->setEnabled(m_printable);
    }
    if (mask & 16) {
        addSeparator();
        createAction(this, tr("overlapPrintSetting"), tr("套打区域设置"), [this] { emit regionSettingAction(); });
    }
}

void OverlapPrintContextMenu::showActions(const QPoint& pos, int mask)
{
    addActions(mask);
    exec(pos);
}
