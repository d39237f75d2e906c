#pragma once

// Writes the engine's messages (its failures, MuPDF's errors and warnings) into the program's log.
void connectEngineLog();
// Stops it; called before the log is dropped.
void disconnectEngineLog();
