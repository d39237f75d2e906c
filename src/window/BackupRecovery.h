// The recovery of journaled documents at start: asks once, then replays every registered
// journal into a new document of the window while a progress dialog runs, or discards them all.
#pragma once

#include "history/BackupRegistry.h"

#include <QList>

class WindowContext;

namespace BackupRecovery {

// Asks about entries and acts on the answer; returns when the recovery has run.
void run(WindowContext* window, BackupRegistry* registry, const QList<BackupRegistry::Entry>& entries);

} // namespace BackupRecovery
