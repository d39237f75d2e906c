/*
 * Passes a conversion's progress calls on as Qt signals. SetRange and SetProgress first update
 * m_state and then emit what it holds, so listeners get the adjusted values, not the raw
 * arguments.
 */
#include "document/PDFExportProgress.h"

#include "document/ThreadAffineDeletion.h"

// A queued connection can carry the action to another thread only if its type is registered.
PDFExportProgress::PDFExportProgress(QObject* parent) : QObject(parent) { registerProgressActionMetaType(); }

void PDFExportProgress::setRangeScale(float scale) { m_state.rangeScale = scale; }

void PDFExportProgress::setProgressOffset(float offset) { m_state.progressOffset = offset; }

// Offers no further interfaces; out is left untouched.
bool PDFExportProgress::QueryInterface(const nsKestrum::GUID&, void**) { return false; }

int PDFExportProgress::Reserved() { return 0; }

bool PDFExportProgress::IsCancelled() { return m_state.cancelled; }

void PDFExportProgress::SetRange(float from, float to)
{
    m_state.setRange(from, to);
    emit rangeNotify(m_state.minimum, m_state.maximum);
}

void PDFExportProgress::SetProgress(float position)
{
    m_state.setProgress(position);
    emit progressChanged(m_state.position);
    emit progressChangedWithRange(m_state.position, m_state.minimum, m_state.maximum);
}

void PDFExportProgress::SetAction(Action action)
{
    m_state.action = action;
    emit actionChanged(action);
}

void PDFExportProgress::finalRelease() { deleteOnOwnThread(this); }
