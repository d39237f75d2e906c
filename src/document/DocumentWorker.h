#pragma once

#include "app/MixinSingleton.h"

#include <QMetaObject>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QRectF>
#include <QVariant>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The one thread that runs engine work on documents. Tasks go to a global queue (document id
// -1) or to one of three priority queues of their document. The worker runs the global queue
// first, then only the queues of the current document.
class DocumentWorker : public QObject, public MixinSingleton<DocumentWorker> {
    Q_OBJECT
    friend class MixinSingleton<DocumentWorker>;

public:
    enum Priority : quint8 {
        High = 0,
        Normal = 1,
        Low = 2,
    };

    enum RequestRole : quint8 {
        GeneralRequest = 0,
        ImageRequest = 1,
        UrgentRequest = 2,
        PreviewRequest = 4,
        WatermarkRequest = 5,
    };

    // User data of page-image and thumbnail render tasks, the key by which stale renders are
    // found and removed.
    struct ImageRenderInfo {
        enum Kind : quint8 {
            PageImage = 1,
            Thumbnail = 2,
            ThumbnailExport = 3,
        };
        qint32 pageIndex = 0;
        double scale = 0.0;
        QRectF rect;
        quint8 kind = 0;
    };

    // One queued task, owned by exactly one queue (or by the run step while it runs).
    struct TaskItem {
        quint8 priority = Normal;
        quint8 role = GeneralRequest;
        std::function<void()> task;
        QVariant userData;
    };

    // The two function types of an asynchronous call: one runs on the worker and yields T,
    // the other takes T on the receiver's thread.
    template <class T>
    struct FunctorLinker {
        using DocumentThreadFunctor = std::function<T()>;
        using ObjectThreadFunctor = std::function<void(T)>;
    };

    using TaskPredicate = std::function<bool(const TaskItem&)>;

    // The single way a task enters a queue; dropped while the worker is stopped.
    void enqueue(qint32 documentId, RequestRole role, std::function<void()> task,
                 const QVariant& userData, Priority priority, bool urgent);

    // Queues `work` for the document (-1: global queue). When it has run, `onResult` is posted
    // with its result to `receiver`'s thread; nothing is posted without a receiver. The
    // receiver is not tracked until the result is posted: remove the document's tasks before
    // deleting a receiver they may name.
    template <class T>
    void async(qint32 documentId, typename FunctorLinker<T>::DocumentThreadFunctor work,
               QObject* receiver, typename FunctorLinker<T>::ObjectThreadFunctor onResult,
               Priority priority = Normal, bool urgent = false, RequestRole role = GeneralRequest);

    // Runs `work` on the worker thread between two tasks while the caller waits, then
    // `onResult` (if set) on the calling thread. Refused on the worker thread itself.
    template <class T>
    void sync(typename FunctorLinker<T>::DocumentThreadFunctor work,
              typename FunctorLinker<T>::ObjectThreadFunctor onResult = {});

    // Render tasks go to the front of their queue, so the newest request runs first.
    void enqueueImageTask(qint32 documentId, qint32 pageIndex, quint8 kind, const QRectF& rect,
                          double scale, std::function<void()> task);
    void enqueueThumbnailTask(qint32 documentId, qint32 pageIndex, double scale,
                              std::function<void()> task);
    void enqueueUrgentTask(qint32 documentId, std::function<void()> task);

    void setCurrentDocument(qint32 documentId);
    qint32 currentDocument() const;
    // Whether a blocking call is waiting for the worker loop to let it run.
    bool isPaused() const { return paused.load() == 1; }

    bool hasDocumentQueue(qint32 documentId) const;
    // Calls `function` under the worker's lock if the document has queues; it must not call
    // back into the worker.
    void withDocumentQueue(qint32 documentId, const std::function<void()>& function) const;

    // Removes the document's queued tasks that match; the predicate runs under the lock.
    void removeTasks(qint32 documentId, const TaskPredicate& predicate);
    // Drops the document's queues (-1: empties the global queue) and waits while a task of
    // that queue is still running.
    void removeDocument(qint32 documentId);
    // The same removals, queued behind the document's earlier tasks.
    void asyncRemove(qint32 documentId);
    void asyncRemove(qint32 documentId, const TaskPredicate& predicate);

    // Takes the global queue away and runs its watermark tasks on the calling thread; every
    // other global task is discarded.
    void flushGlobalQueue();

    void stop(bool stop);
    void clearAll();

    Q_INVOKABLE void exec();

private:
    struct DocumentQueues {
        std::deque<std::unique_ptr<TaskItem>> queues[3];
    };
    using TaskList = std::deque<std::unique_ptr<TaskItem>>;

    DocumentWorker();

    bool runNextTask();
    void postExec();
    void removeDocumentQueues(qint32 documentId);
    void waitForRunningTask() const;
    bool refuseBlockingCallHere() const;
    void beginBlockingCall();
    void endBlockingCall();

    mutable QMutex mutex;
    // Woken once the running task has finished (`running` is cleared under the mutex).
    mutable QWaitCondition taskFinished;
    std::atomic<bool> running{false};
    std::atomic<quint8> loopState{0};
    std::atomic<qint32> currentDocumentId{-1};
    std::atomic<bool> stopped{false};
    std::atomic<qint32> runningQueueId{-10};
    std::atomic<qint32> paused{0};
    std::map<qint32, std::unique_ptr<DocumentQueues>> documentQueues;
    TaskList globalQueue;
};

template <>
struct DocumentWorker::FunctorLinker<void> {
    using DocumentThreadFunctor = std::function<void()>;
    using ObjectThreadFunctor = std::function<void()>;
};

Q_DECLARE_METATYPE(DocumentWorker::ImageRenderInfo)

template <class T>
void DocumentWorker::async(qint32 documentId, typename FunctorLinker<T>::DocumentThreadFunctor work,
                           QObject* receiver, typename FunctorLinker<T>::ObjectThreadFunctor onResult,
                           Priority priority, bool urgent, RequestRole role)
{
    std::function<void()> task;
    if constexpr (std::is_void_v<T>) {
        task = [work = std::move(work), receiver, onResult = std::move(onResult)]() {
            if (work)
                work();
            if (onResult && receiver)
                QMetaObject::invokeMethod(receiver, onResult, Qt::QueuedConnection);
        };
    } else {
        task = [work = std::move(work), receiver, onResult = std::move(onResult)]() {
            if (!work)
                return;
            T result = work();
            if (receiver && onResult) {
                QMetaObject::invokeMethod(
                    receiver, [onResult, result = std::move(result)]() { onResult(result); },
                    Qt::QueuedConnection);
            }
        };
    }
    enqueue(documentId, role, std::move(task), QVariant(), priority, urgent);
}

template <class T>
void DocumentWorker::sync(typename FunctorLinker<T>::DocumentThreadFunctor work,
                          typename FunctorLinker<T>::ObjectThreadFunctor onResult)
{
    if (refuseBlockingCallHere())
        return;
    beginBlockingCall();
    if constexpr (std::is_void_v<T>) {
        QMetaObject::invokeMethod(
            this, [&work]() { if (work) work(); }, Qt::BlockingQueuedConnection);
        endBlockingCall();
        if (onResult)
            onResult();
    } else {
        std::optional<T> result;
        QMetaObject::invokeMethod(
            this, [&work, &result]() { if (work) result.emplace(work()); },
            Qt::BlockingQueuedConnection);
        endBlockingCall();
        if (onResult && result)
            onResult(std::move(*result));
    }
}
