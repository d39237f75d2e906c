/*
 * Turns a press of Enter in a delegate's text editor into a line break or the end of the edit.
 */
#include "panels/ListEditorKeys.h"

#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTextEdit>

bool ListEditorKeys::takeEnter(QStyledItemDelegate* delegate, QTextEdit* edit, QEvent* event)
{
    if (!edit || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (key->modifiers() & Qt::ShiftModifier) {
        edit->insertPlainText(QStringLiteral("\n"));
    } else {
        // Commit comes first: the text is read from the editor, which closing gives up.
        emit delegate->commitData(edit);
        emit delegate->closeEditor(edit, QAbstractItemDelegate::NoHint);
    }
    return true;
}
