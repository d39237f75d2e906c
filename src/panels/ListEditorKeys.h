// Keys shared by the list panels' in-place text editors.
#pragma once

class QEvent;
class QStyledItemDelegate;
class QTextEdit;

namespace ListEditorKeys {

// Enter ends the edit and keeps its text; Shift+Enter breaks the line. True when the event was
// such a key and is taken.
bool takeEnter(QStyledItemDelegate* delegate, QTextEdit* edit, QEvent* event);

} // namespace ListEditorKeys
