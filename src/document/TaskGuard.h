// Shared between an object and the worker tasks it queued: a task runs its work under the
// mutex and does nothing once the object has closed the guard; closing waits for a task that
// is running.
#pragma once

#include <QMutex>
#include <QMutexLocker>

struct TaskGuard {
    void close()
    {
        QMutexLocker locker(&mutex);
        alive = false;
    }

    QMutex mutex;
    bool alive = true;
};
