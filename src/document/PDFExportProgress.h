// Progress of a conversion on an export thread, re-emitted as signals.
#pragma once

#include "document/ProgressState.h"

#include <kestrum/stream.h>

#include <QObject>

class PDFExportProgress : public QObject, public nsKestrum::CPdfUnknown<multi_document::ExportProgress> {
    Q_OBJECT
public:
    explicit PDFExportProgress(QObject* parent = nullptr);

    // Later ranges are multiplied by scale.
    void setRangeScale(float scale);
    // Later positions are shifted by offset.
    void setProgressOffset(float offset);

    float minimum() const { return m_state.minimum; }
    float maximum() const { return m_state.maximum; }
    float position() const { return m_state.position; }
    Action action() const { return m_state.action; }

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    int Reserved() override;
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
    // The last reference may go on the export thread.
    void finalRelease() override;

private:
    ProgressState m_state;
};
