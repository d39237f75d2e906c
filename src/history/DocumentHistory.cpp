/*
 * Keeps an open document's undo stack and turns two sources, the stack's clean index and the flags
 * of the state word, into one clean signal. A change the stack cannot hold is flagged
 * ModifiedOutside, and while that flag stands the document counts as modified even at the clean
 * index. The state word is borrowed, while the stack is shared with whoever asks for it.
 */
#include "history/DocumentHistory.h"

#include "document/DocumentState.h"
#include "history/UndoStack.h"

DocumentHistory::DocumentHistory(DocumentState* state) : m_state(state)
{
    renew();
}

DocumentHistory::~DocumentHistory()
{
    // QUndoStack's destructor clears the stack, which can emit cleanChanged; without the
    // disconnect the lambda would call into a half-destroyed history.
    disconnect(m_stack.data(), nullptr, this, nullptr);
}

// Reaching the clean index does not make the document clean while it holds changes the stack
// does not (a page deletion cannot be undone).
void DocumentHistory::renew()
{
    if (m_stack)
        disconnect(m_stack.data(), nullptr, this, nullptr);
    m_stack = QSharedPointer<UndoStack>(new UndoStack(nullptr));
    connect(m_stack.data(), &QUndoStack::cleanChanged, this, [this] { emit cleanChanged(!isModified()); });
}

bool DocumentHistory::isModified() const
{
    return !m_stack->isClean() || m_state->has(DocumentState::ModifiedOutside);
}

bool DocumentHistory::needsSave() const
{
    return !m_stack->isClean()
        || m_state->has(DocumentState::NewDocument | DocumentState::ModifiedOutside | DocumentState::AutoSaved);
}

void DocumentHistory::push(QUndoCommand* command)
{
    m_state->set(DocumentState::Clean, false);
    updateCleanState();
    m_state->set(DocumentState::Changed, true);
    updateCleanState();
    m_stack->push(command);
}

void DocumentHistory::undo()
{
    if (m_stack->canUndo())
        m_stack->undo();
}

void DocumentHistory::redo()
{
    if (m_stack->canRedo())
        m_stack->redo();
}

void DocumentHistory::reset()
{
    m_stack->setClean();
    m_stack->clear();
    emit cleanChanged(true);
}

void DocumentHistory::setStateFlag(quint32 bits, bool on)
{
    m_state->set(bits, on);
    if (bits == DocumentState::ModifiedOutside)
        m_state->set(DocumentState::Clean, false);
    updateCleanState();
}

void DocumentHistory::updateCleanState()
{
    // With both flags set, false is emitted last and wins; with neither, nothing is emitted.
    if (m_state->has(DocumentState::Clean))
        emit cleanChanged(true);
    if (m_state->has(DocumentState::ModifiedOutside))
        emit cleanChanged(false);
}
