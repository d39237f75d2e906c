// The numbers a progress sink keeps between engine reports.
#pragma once

#include <kestrum/stream.h>

#include <QMetaType>

Q_DECLARE_METATYPE(nsKestrum::IPDFProgress::Action)

// Ranges are multiplied by rangeScale, positions shifted by progressOffset, so that several
// engine operations in a row fill one bar.
struct ProgressState {
    float minimum = 0.0f;
    float maximum = 100.0f;
    float position = 0.0f;
    bool cancelled = false;
    float rangeScale = 1.0f;
    float progressOffset = 0.0f;
    nsKestrum::IPDFProgress::Action action = nsKestrum::IPDFProgress::BeginArchive;

    void setRange(float from, float to)
    {
        minimum = from * rangeScale;
        maximum = to * rangeScale;
    }
    void setProgress(float pos) { position = pos + progressOffset; }
};

// Makes IPDFProgress::Action usable in queued connections.
void registerProgressActionMetaType();
