// The undo stack of an open document and the clean state it makes together with the
// document's state word.
#pragma once

#include <QObject>
#include <QSharedPointer>

class DocumentState;
class QUndoCommand;
class UndoStack;

class DocumentHistory : public QObject {
    Q_OBJECT
public:
    // state outlives the history.
    explicit DocumentHistory(DocumentState* state);
    ~DocumentHistory() override;

    QSharedPointer<UndoStack> stack() const { return m_stack; }
    // A new undo stack whose clean state is forwarded, replacing the current one.
    void renew();

    // The undo stack away from its clean state or a change the stack does not hold.
    bool isModified() const;
    bool needsSave() const;

    // Marks the state word changed and pushes the command.
    void push(QUndoCommand* command);
    void undo();
    void redo();
    // Clean and empty.
    void reset();

    void setStateFlag(quint32 bits, bool on);
    void updateCleanState();

signals:
    void cleanChanged(bool clean);

private:
    DocumentState* m_state;
    QSharedPointer<UndoStack> m_stack;
};
