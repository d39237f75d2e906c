/*
 * Runs the command's own function before the base class handles the children, in both directions.
 */
#include "history/UndoCommand.h"

UndoCommand::UndoCommand(QUndoCommand* parent) : QUndoCommand(parent) {}

void UndoCommand::redo()
{
    if (m_redoFunction)
        m_redoFunction();
    QUndoCommand::redo();
}

void UndoCommand::undo()
{
    if (m_undoFunction)
        m_undoFunction();
    QUndoCommand::undo();
}
