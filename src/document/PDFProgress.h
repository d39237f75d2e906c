// Progress of saves and document-wide edits, reported by the engine and re-emitted as signals.
#pragma once

#include "document/ProgressState.h"

#include <kestrum/stream.h>

#include <QObject>

class PDFProgress : public QObject, public nsKestrum::CPdfUnknown<nsKestrum::IPDFProgress> {
    Q_OBJECT
public:
    explicit PDFProgress(QObject* parent = nullptr);

    // Later ranges are multiplied by scale.
    void setRangeScale(float scale);
    // Later positions are shifted by offset.
    void setProgressOffset(float offset);

    float minimum() const { return m_state.minimum; }
    float maximum() const { return m_state.maximum; }
    float position() const { return m_state.position; }
    Action action() const { return m_state.action; }

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    bool IsCancelled() override;
    void SetRange(float from, float to) override;
    void SetProgress(float position) override;
    void SetAction(Action action) override;

signals:
    void rangeNotify(float min, float max);
    void progressChanged(float pos);
    void progressChangedWithRange(float pos, float min, float max);
    void actionChanged(nsKestrum::IPDFProgress::Action action);

protected:
    // The last reference may go on the thread that ran the engine call.
    void finalRelease() override;

private:
    ProgressState m_state;
};
