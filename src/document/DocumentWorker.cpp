/*
 * Queues tasks handed in from other threads and runs them one at a time on the thread this object
 * lives on. enqueue files a task under the mutex and, unless the loop is running, posts exec,
 * which calls runNextTask until nothing is left, a blocking call pauses it or the worker is
 * stopped. The mutex guards the queues and the loop's state, but tasks run without it and may
 * themselves queue or remove tasks. Removal only reaches waiting tasks; waiting out the running
 * one is a separate step.
 */
#include "document/DocumentWorker.h"

#include <QMutexLocker>
#include <QThread>
#include <QtDebug>

#include <vector>

namespace {

enum LoopState : quint8 {
    LoopNeverRan = 0,
    LoopIdle = 1,
    LoopRunning = 2,
};

constexpr qint32 kGlobalQueueId = -1;
// Must differ from -1, or an idle worker would look as if it were running a global task.
constexpr qint32 kNoQueue = -10;

// Tasks taken out of the queues are destroyed after the lock is released, so whatever they
// captured may call back into the worker while it is destroyed.
using Discarded = std::vector<std::unique_ptr<DocumentWorker::TaskItem>>;

template <class Queue>
void moveAll(Queue& queue, Discarded& out)
{
    for (auto& item : queue)
        out.push_back(std::move(item));
    queue.clear();
}

} // namespace

DocumentWorker::DocumentWorker() = default;

void DocumentWorker::enqueue(qint32 documentId, RequestRole role, std::function<void()> task,
                             const QVariant& userData, Priority priority, bool urgent)
{
    // A cheap early exit; the check that counts is the one repeated under the lock.
    if (stopped.load())
        return;

    auto item = std::make_unique<TaskItem>();
    item->priority = priority;
    item->role = role;
    item->task = std::move(task);
    item->userData = userData;

    bool post = false;
    {
        QMutexLocker locker(&mutex);
        // stop() sets the flag before it clears the queues under this lock, so a task either is
        // refused here or is already queued and gets cleared.
        if (stopped.load())
            return;
        TaskList* queue = &globalQueue;
        if (documentId != kGlobalQueueId) {
            auto& record = documentQueues[documentId];
            if (!record)
                record = std::make_unique<DocumentQueues>();
            // Values above Low are clamped to it because the priority indexes an array of three: 1
            // picks queues[1], 7 would pick queues[2].
            queue = &record->queues[priority <= Low ? priority : Low];
        }
        if (urgent)
            queue->push_front(std::move(item));
        else
            queue->push_back(std::move(item));
        // The loop changes from running to idle under this lock, so either it still sees this
        // task or an exec is posted for it.
        post = loopState.load() != LoopRunning;
    }
    if (post)
        postExec();
}

void DocumentWorker::enqueueImageTask(qint32 documentId, qint32 pageIndex, quint8 kind,
                                      const QRectF& rect, double scale, std::function<void()> task)
{
    ImageRenderInfo info;
    info.pageIndex = pageIndex;
    info.scale = scale;
    info.rect = rect;
    info.kind = kind;
    // The role and the render info let a removal predicate recognize this task. Page images go to
    // the High queue and other kinds to Normal; being urgent, requests for pages 3 and then 4 run
    // as 4, 3 if both are still waiting.
    enqueue(documentId, ImageRequest, std::move(task), QVariant::fromValue(info),
            kind == ImageRenderInfo::PageImage ? High : Normal, true);
}

void DocumentWorker::enqueueThumbnailTask(qint32 documentId, qint32 pageIndex, double scale,
                                          std::function<void()> task)
{
    enqueueImageTask(documentId, pageIndex, ImageRenderInfo::Thumbnail, QRectF(), scale,
                     std::move(task));
}

void DocumentWorker::enqueueUrgentTask(qint32 documentId, std::function<void()> task)
{
    enqueue(documentId, UrgentRequest, std::move(task), QVariant(), High, true);
}

void DocumentWorker::setCurrentDocument(qint32 documentId)
{
    QMutexLocker locker(&mutex);
    currentDocumentId.store(documentId);
    // The tasks of a document that is not current stay queued while the loop goes idle, so the
    // switch has to restart it.
    postExec();
}

qint32 DocumentWorker::currentDocument() const
{
    return currentDocumentId.load();
}

bool DocumentWorker::hasDocumentQueue(qint32 documentId) const
{
    QMutexLocker locker(&mutex);
    return documentQueues.count(documentId) != 0;
}

void DocumentWorker::withDocumentQueue(qint32 documentId, const std::function<void()>& function) const
{
    // The mutex is not recursive, so a function that called a locking method of the worker would
    // deadlock.
    QMutexLocker locker(&mutex);
    if (documentQueues.count(documentId) != 0 && function)
        function();
}

void DocumentWorker::removeTasks(qint32 documentId, const TaskPredicate& predicate)
{
    Discarded discarded;
    {
        QMutexLocker locker(&mutex);
        // Global tasks are never stored in this map, so an id of -1 finds nothing and leaves the
        // global queue as it is.
        const auto it = documentQueues.find(documentId);
        if (it == documentQueues.end() || !predicate)
            return;
        for (TaskList& queue : it->second->queues) {
            for (auto task = queue.begin(); task != queue.end();) {
                if (predicate(**task)) {
                    discarded.push_back(std::move(*task));
                    task = queue.erase(task);
                } else {
                    ++task;
                }
            }
        }
    }
}

void DocumentWorker::removeDocument(qint32 documentId)
{
    // The queues go first, so that once the running task ends the loop finds no further task of
    // this document.
    removeDocumentQueues(documentId);
    if (runningQueueId.load() == documentId)
        waitForRunningTask();
}

void DocumentWorker::removeDocumentQueues(qint32 documentId)
{
    Discarded discarded;
    std::unique_ptr<DocumentQueues> record;
    {
        QMutexLocker locker(&mutex);
        if (documentId == kGlobalQueueId) {
            moveAll(globalQueue, discarded);
        } else {
            const auto it = documentQueues.find(documentId);
            if (it != documentQueues.end()) {
                record = std::move(it->second);
                documentQueues.erase(it);
            }
        }
    }
}

void DocumentWorker::asyncRemove(qint32 documentId)
{
    // Runs as a Normal task, so High tasks of the document go first, while Low ones still waiting
    // are dropped. For a document that is not current, the removal waits until it becomes current.
    async<void>(documentId, [this, documentId]() { removeDocumentQueues(documentId); }, nullptr,
                {}, Normal, false, GeneralRequest);
}

void DocumentWorker::asyncRemove(qint32 documentId, const TaskPredicate& predicate)
{
    async<void>(documentId, [this, documentId, predicate]() { removeTasks(documentId, predicate); },
                nullptr, {}, Normal, false, GeneralRequest);
}

void DocumentWorker::flushGlobalQueue()
{
    TaskList local;
    {
        QMutexLocker locker(&mutex);
        // Swapping empties the shared queue in one step; the tasks then run unlocked and may queue
        // new global tasks, which are not part of this flush.
        local.swap(globalQueue);
    }
    while (!local.empty()) {
        std::unique_ptr<TaskItem> item = std::move(local.front());
        local.pop_front();
        if (item->role == WatermarkRequest && item->task)
            item->task();
    }
}

void DocumentWorker::stop(bool stop)
{
    // The flag is set before clearing, so no task can slip in once the queues are empty. Passing
    // false lets tasks in again, but also drops what is queued.
    stopped.store(stop);
    clearAll();
}

void DocumentWorker::clearAll()
{
    Discarded discarded;
    std::map<qint32, std::unique_ptr<DocumentQueues>> records;
    {
        QMutexLocker locker(&mutex);
        records.swap(documentQueues);
        moveAll(globalQueue, discarded);
        currentDocumentId.store(-1);
        runningQueueId.store(kNoQueue);
    }
    records.clear();
    discarded.clear();
    // Waits whichever document the running task belongs to, unless called on the worker thread.
    waitForRunningTask();
}

void DocumentWorker::exec()
{
    if (stopped.load())
        return;
    // A direct call from another thread is turned into a posted one, so tasks stay on the worker's
    // thread.
    if (QThread::currentThread() != thread()) {
        postExec();
        return;
    }

    {
        QMutexLocker locker(&mutex);
        loopState.store(LoopRunning);
    }
    // Both flags are read between tasks only; a running task is never interrupted.
    while (!stopped.load() && paused.load() != 1) {
        if (!runNextTask())
            return; // the loop was ended under the lock
    }
    // A task queued after the last check but before this lock saw a running loop and posted
    // nothing. After a pause, the exec posted by endBlockingCall picks it up.
    QMutexLocker locker(&mutex);
    loopState.store(LoopIdle);
}

// Runs the next task: the global queue first, then the current document's queues by
// priority. With nothing to run, ends the loop under the same lock and reports false.
bool DocumentWorker::runNextTask()
{
    std::unique_ptr<TaskItem> item;
    {
        QMutexLocker locker(&mutex);
        if (!globalQueue.empty()) {
            item = std::move(globalQueue.front());
            globalQueue.pop_front();
            runningQueueId.store(kGlobalQueueId);
        } else {
            const qint32 current = currentDocumentId.load();
            runningQueueId.store(current);
            const auto it = documentQueues.find(current);
            if (it != documentQueues.end()) {
                // The search restarts at High for each task, so a High task queued while a Low one
                // runs comes next.
                for (TaskList& queue : it->second->queues) {
                    if (!queue.empty()) {
                        item = std::move(queue.front());
                        queue.pop_front();
                        break;
                    }
                }
            }
            if (!item) {
                runningQueueId.store(kNoQueue);
                loopState.store(LoopIdle);
                return false;
            }
        }
        // Set under the same lock that took the task out, so a remover finds the task either in
        // its queue or marked as running.
        running.store(true);
    }

    if (item->task)
        item->task();
    // The task's captures are destroyed before running is cleared, so a waiter that returns knows
    // they are gone too.
    item.reset();
    {
        QMutexLocker locker(&mutex);
        running.store(false);
        runningQueueId.store(kNoQueue);
    }
    taskFinished.wakeAll();
    return true;
}

void DocumentWorker::postExec()
{
    // Extra posts do no harm: an exec that finds nothing to run ends at once.
    QMetaObject::invokeMethod(this, "exec", Qt::QueuedConnection);
}

// Waits until the running task has finished. On the worker thread the only running task is
// the caller itself, so there is nothing to wait for.
void DocumentWorker::waitForRunningTask() const
{
    if (QThread::currentThread() == thread())
        return;
    QMutexLocker locker(&mutex);
    // The loop rechecks the flag because a wait can wake without cause, or after the next task has
    // already begun.
    while (running.load())
        taskFinished.wait(&mutex);
}

bool DocumentWorker::refuseBlockingCallHere() const
{
    // A blocking queued call to the caller's own thread would wait for itself forever.
    if (QThread::currentThread() != thread())
        return false;
    qWarning("DocumentWorker::sync called on the worker thread; refused");
    return true;
}

void DocumentWorker::beginBlockingCall()
{
    // Makes exec return to the event loop after the current task, which is where the blocking call
    // gets delivered; otherwise it would wait until the queues ran dry.
    paused.store(1);
}

void DocumentWorker::endBlockingCall()
{
    // Cleared before posting, since an exec that still saw the pause would end without running a
    // task.
    paused.store(0);
    postExec();
}
