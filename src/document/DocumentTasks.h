// The worker tasks of one object: queued under its id and delivered back to it on its thread,
// and made no-ops once it stops them.
#pragma once

#include "document/DocumentWorker.h"
#include "document/TaskGuard.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <type_traits>

class DocumentTasks {
public:
    // Results go to context on its thread, unless cancelled() answers true by then.
    DocumentTasks(QObject* context, std::function<bool()> cancelled);

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }

    // Runs work on the worker under the id (the global queue while there is none); onResult
    // then runs on the context's thread.
    template <class T>
    void run(typename DocumentWorker::FunctorLinker<T>::DocumentThreadFunctor work,
             typename DocumentWorker::FunctorLinker<T>::ObjectThreadFunctor onResult,
             DocumentWorker::Priority priority, bool urgent, DocumentWorker::RequestRole role);

    // Queued tasks become no-ops; a running one is waited for. With dropQueues, the worker
    // queues of the id go too; the global queue keeps other objects' tasks.
    void stop(bool dropQueues);

    // For tasks queued by others that name the object: run under its mutex while alive.
    std::shared_ptr<TaskGuard> guard() const { return m_guard; }

private:
    QObject* m_context;
    std::function<bool()> m_cancelled;
    int m_id = -1;
    std::shared_ptr<TaskGuard> m_guard;
};

template <class T>
void DocumentTasks::run(typename DocumentWorker::FunctorLinker<T>::DocumentThreadFunctor work,
                        typename DocumentWorker::FunctorLinker<T>::ObjectThreadFunctor onResult,
                        DocumentWorker::Priority priority, bool urgent, DocumentWorker::RequestRole role)
{
    // The guard keeps the context alive while the task runs, so the result can be posted to
    // it; Qt drops the posted call if the context dies before it is delivered.
    auto task = [context = m_context, cancelled = m_cancelled, guard = m_guard, work = std::move(work),
                 onResult = std::move(onResult)]() {
        QMutexLocker locker(&guard->mutex);
        if (!guard->alive || !work)
            return;
        if constexpr (std::is_void_v<T>) {
            work();
            if (onResult) {
                QMetaObject::invokeMethod(
                    context, [cancelled, onResult]() { if (!cancelled()) onResult(); }, Qt::QueuedConnection);
            }
        } else {
            T result = work();
            if (onResult) {
                QMetaObject::invokeMethod(
                    context,
                    [cancelled, onResult, result = std::move(result)]() {
                        if (!cancelled())
                            onResult(result);
                    },
                    Qt::QueuedConnection);
            }
        }
    };
    DocumentWorker::instance()->enqueue(m_id, role, std::move(task), QVariant(), priority, urgent);
}
