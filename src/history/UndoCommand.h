#pragma once

#include <QUndoCommand>

#include <functional>

// An undo command with an optional redo and undo function of its own; otherwise it groups its
// children into one undo step.
class UndoCommand : public QUndoCommand {
public:
    explicit UndoCommand(QUndoCommand* parent = nullptr);

    void setRedoFunction(std::function<void()> function) { m_redoFunction = std::move(function); }
    void setUndoFunction(std::function<void()> function) { m_undoFunction = std::move(function); }

    void redo() override;
    void undo() override;

private:
    std::function<void()> m_redoFunction;
    std::function<void()> m_undoFunction;
};
