/*
 * Records each engine report in m_state before emitting the matching signals, so a slot that reads
 * the accessors already sees the new values. Range and position signals carry what the state
 * holds, not the raw arguments, since scale and offset are kept there.
 */
#include "document/PDFProgress.h"

#include "document/ThreadAffineDeletion.h"

PDFProgress::PDFProgress(QObject* parent) : QObject(parent) { registerProgressActionMetaType(); }

void PDFProgress::setRangeScale(float scale) { m_state.rangeScale = scale; }

void PDFProgress::setProgressOffset(float offset) { m_state.progressOffset = offset; }

bool PDFProgress::QueryInterface(const nsKestrum::GUID&, void**) { return false; }

bool PDFProgress::IsCancelled() { return m_state.cancelled; }

void PDFProgress::SetRange(float from, float to)
{
    m_state.setRange(from, to);
    emit rangeNotify(m_state.minimum, m_state.maximum);
}

void PDFProgress::SetProgress(float position)
{
    m_state.setProgress(position);
    emit progressChanged(m_state.position);
    emit progressChangedWithRange(m_state.position, m_state.minimum, m_state.maximum);
}

void PDFProgress::SetAction(Action action)
{
    m_state.action = action;
    emit actionChanged(action);
}

// Deletion is handed to deleteOnOwnThread because a QObject must not be destroyed while its own
// thread may be delivering events to it.
void PDFProgress::finalRelease() { deleteOnOwnThread(this); }
