#pragma once

class QThread;

// The document worker's thread, started and ended by the program's entry point.

// Moves the document worker to the thread and starts it; the first call creates the engine
// factory.
void startDocumentWorker(QThread* thread);
// Stops the worker for good, then ends its thread.
void stopDocumentWorker(QThread* thread);
