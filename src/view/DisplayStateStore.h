// The view state kept per file in "Settings/Document/DisplayState.json": zoom, page mode and
// page, under the file's path as one key of the root object.
#pragma once

#include "app/AppPreference.h"
#include "document/DocumentActions.h"
#include "view/DisplayController.h"

#include <kestrum/document.h>

#include <QString>

namespace DisplayStateStore {

// The view's zoom mode for the user's default zoom: 100 % is the actual size, another factor a
// custom percentage.
DisplayController::ScaleMode scaleModeOfPreference(AppPreference::ScaleMode mode, float scale);

void save(const DisplayController& display, const QString& filePath);
// The stored page, the open action's destination and zoom (else the user's zoom preference),
// and the document's page layout and mode.
void restore(DisplayController& display, const QString& filePath, nsKestrum::IPDFDocument* document,
             const DocumentOpenAction::Ptr& openAction);

} // namespace DisplayStateStore
