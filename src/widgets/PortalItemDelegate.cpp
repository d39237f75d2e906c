/*
 * Gives an item's editor the full cell rectangle instead of the style's text area.
 */
#include "widgets/PortalItemDelegate.h"

#include <QWidget>

void PortalItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
