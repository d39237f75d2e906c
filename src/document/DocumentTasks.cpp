/*
 * Sets up a task guard shared by pointer, and closes it on stop.
 */
#include "document/DocumentTasks.h"

DocumentTasks::DocumentTasks(QObject* context, std::function<bool()> cancelled)
    : m_context(context), m_cancelled(std::move(cancelled)), m_guard(std::make_shared<TaskGuard>())
{
}

void DocumentTasks::stop(bool dropQueues)
{
    // Closed whatever dropQueues says; an id of -1 removes no queues.
    m_guard->close();
    if (dropQueues && m_id != -1)
        DocumentWorker::instance()->removeDocument(m_id);
}
