// What an undo command asks of the document's rights, and its refusal.
#pragma once

#include <QString>

class QUndoCommand;

namespace CommandPermissions {

// The permissions the command and its children need (DocumentChange::requiredPermissions).
quint32 required(const QUndoCommand* command);
// Tells the command and its children, children first and last to first, that the document
// refused them (DocumentChange::refused).
void refuse(QUndoCommand* command);
// Why a change that lacks the given permissions is refused, for the user.
QString refusalText(quint32 missing);

} // namespace CommandPermissions
