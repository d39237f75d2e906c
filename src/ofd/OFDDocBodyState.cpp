/*
 * Keeps the display state of each registered document body and tells listeners about changes. Both
 * setters return early on an unchanged value and store a new one before they emit, so a slot that
 * writes the same value back starts no further round.
 */
#include "ofd/OFDDocBodyState.h"

OFDDocBodyState::OFDDocBodyState()
{
    // Queued connections and signal spies carry the state by its registered type.
    static const int stateType = qRegisterMetaType<OFDDocBodyState::State>("OFDDocBodyState::State");
    Q_UNUSED(stateType)
}

void OFDDocBodyState::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void OFDDocBodyState::setModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

QSharedPointer<OFDDocBodyState> OFDDocBodyStateManager::docBodyState(const QString& id) const
{
    return m_states.value(id);
}

bool OFDDocBodyStateManager::contains(const QString& id) const
{
    return m_states.contains(id);
}

void OFDDocBodyStateManager::insert(const QString& id, const QSharedPointer<OFDDocBodyState>& state)
{
    m_states.insert(id, state);
}

void OFDDocBodyStateManager::remove(const QString& id)
{
    m_states.remove(id);
    // Sent after the erase, so a directly connected slot that looks the id up finds nothing.
    emit docBodyRemoved(id);
}
