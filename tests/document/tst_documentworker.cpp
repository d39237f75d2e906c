/*
 * Drives the process-wide worker object from the test thread while its tasks run on a separate
 * thread, and checks which tasks run, in what order, and on which thread. A typical test parks the
 * worker inside a blocking task, fills the queues, lets it go, then waits for a low-priority
 * sentinel and compares the recorded labels. One worker serves the whole run, so the per-test
 * setup and cleanup have to empty it, lift a stop and reset the current document. Waits on
 * semaphores do not process this thread's events, so results sent back here arrive once a test
 * spins the event loop itself.
 */
#include "document/DocumentWorker.h"

#include <kestrum/kestrum.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QUndoCommand>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

using Worker = DocumentWorker;
using Info = DocumentWorker::ImageRenderInfo;

// Task labels in the order the tasks ran, written from any thread.
class RunLog {
public:
    void add(const QString& label)
    {
        QMutexLocker locker(&mutex);
        entries << label;
    }
    // Hands out a copy taken under the lock, so a test can compare it while the worker goes on
    // adding labels.
    QStringList list() const
    {
        QMutexLocker locker(&mutex);
        return entries;
    }
    void clear()
    {
        QMutexLocker locker(&mutex);
        entries.clear();
    }

private:
    // Mutable because list() is const yet still has to lock.
    mutable QMutex mutex;
    QStringList entries;
};

} // namespace

class TestDocumentWorker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void runOrder_data();
    void runOrder();
    void switchingDocumentRunsItsQueues();
    void imageTaskUserData();
    void removal_data();
    void removal();
    void removalWaitsForRunningTask_data();
    void removalWaitsForRunningTask();
    void removeDocumentInsideOwnTaskReturns();
    void flushGlobalQueueRunsOnlyWatermarkTasks();
    void syncWaitsForRunningTaskAndQueuesResume();
    void syncRefusedOnWorkerThread();
    void nothingRunsAfterStop();
    void asyncDeliversResultsOnReceiverThread();
    void resultToDeletedReceiverIsDiscarded_data();
    void resultToDeletedReceiverIsDiscarded();
    void tasksQueuedAsLoopEndsStillRun();

private:
    // The label is copied into the task but the log is reached through this, so the test object
    // has to outlive any task built here.
    std::function<void()> record(const QString& label)
    {
        return [this, label]() { log.add(label); };
    }
    // Occupies the worker with a task on the queue that runs now, until releaseWorker().
    bool blockWorker(int documentId);
    void releaseWorker();
    // Queues a task behind everything runnable on the queue and waits until it has run.
    bool drain(int documentId);
    int countQueued(int documentId);
    void queueStep(const QString& step);

    QThread* workerThread = nullptr;
    // Shared instance obtained from Worker::instance(); the tests never delete it.
    Worker* worker = nullptr;
    RunLog log;
    // Set while a blocking task may be holding the worker, null otherwise. The task keeps its own
    // reference, so resetting this member cannot destroy the semaphore under a waiting thread.
    std::shared_ptr<QSemaphore> gate;
};

// High priority at the front makes this the next task of its queue. The document must be the
// current one, or -1 for the global queue; otherwise the task is not picked up and the wait times
// out with false. A true result means the task has already left the queue and is running, so
// whatever is queued next stays put until releaseWorker().
bool TestDocumentWorker::blockWorker(int documentId)
{
    gate = std::make_shared<QSemaphore>();
    // Shared rather than local by reference: if the wait times out, the task may still start after
    // this function has returned.
    auto started = std::make_shared<QSemaphore>();
    worker->enqueue(documentId, Worker::GeneralRequest,
                    [started, release = gate]() {
                        started->release();
                        release->acquire();
                    },
                    QVariant(), Worker::High, true);
    return started->tryAcquire(1, testwait::kStateTimeout);
}

void TestDocumentWorker::releaseWorker()
{
    // A null gate makes the call harmless, so cleanup() can call it whether or not the test
    // already released the worker.
    if (gate)
        gate->release(1000);
    gate.reset();
}

// Low priority at the back puts the sentinel behind all that is already queued for that document,
// and the global queue is served before a document's next task, so its run shows both are done. It
// works for the current document or for -1; for another document the sentinel would wait until the
// timeout.
bool TestDocumentWorker::drain(int documentId)
{
    auto done = std::make_shared<QSemaphore>();
    worker->enqueue(documentId, Worker::GeneralRequest, [done]() { done->release(); }, QVariant(),
                    Worker::Low, false);
    return done->tryAcquire(1, testwait::kStateTimeout);
}

// Counts by handing removeTasks() a predicate that rejects each item, so nothing is removed. The
// local counter is captured by reference, which relies on the predicate being called before
// removeTasks() returns.
int TestDocumentWorker::countQueued(int documentId)
{
    int count = 0;
    worker->removeTasks(documentId, [&count](const Worker::TaskItem&) {
        ++count;
        return false;
    });
    return count;
}

// "doc:how:label"; how is H, N or L (at the back), H!, N! or L! (at the front), page
// (page-image render of page 0), thumb (thumbnail of page 0) or urgent.
void TestDocumentWorker::queueStep(const QString& step)
{
    // For example "3:N!:u1" gives document 3, Normal priority, front of the queue and label u1,
    // while "-1:N:g1" goes to the back of the global queue. A label cannot contain a colon, since
    // the split must give three parts.
    const QStringList parts = step.split(':');
    // A failed check here returns from this helper alone; the calling test carries on, although it
    // is still marked as failed.
    QCOMPARE(parts.size(), 3);
    const int doc = parts[0].toInt();
    const QString how = parts[1];
    const QString label = parts[2];
    if (how == "page") {
        worker->enqueueImageTask(doc, 0, Info::PageImage, QRectF(0, 0, 10, 10), 1.0, record(label));
    } else if (how == "thumb") {
        worker->enqueueThumbnailTask(doc, 0, 0.2, record(label));
    } else if (how == "urgent") {
        worker->enqueueUrgentTask(doc, record(label));
    } else {
        // Whatever starts with neither H nor N counts as Low, so a misspelt step is queued as Low
        // instead of being reported.
        const Worker::Priority priority =
            how.startsWith('H') ? Worker::High : how.startsWith('N') ? Worker::Normal : Worker::Low;
        worker->enqueue(doc, Worker::GeneralRequest, record(label), QVariant(), priority,
                        how.endsWith('!'));
    }
}

void TestDocumentWorker::initTestCase()
{
    worker = Worker::instance();
    QCOMPARE(Worker::instance(), worker);
    workerThread = new QThread(this);
    // From here on, slots of the worker invoked through queued connections run on workerThread.
    // The worker has to move before that thread starts serving the tests.
    worker->moveToThread(workerThread);
    workerThread->start();
}

void TestDocumentWorker::cleanupTestCase()
{
    // The worker must leave a blocking task first, or stopping it and joining its thread would
    // wait on a task that cannot end.
    releaseWorker();
    worker->stop(true);
    workerThread->quit();
    QVERIFY(workerThread->wait(testwait::kStateTimeout));
}

void TestDocumentWorker::init()
{
    // The queues are emptied before the log is cleared. clearAll() waits for a running task, so a
    // late label from the previous test lands before log.clear() and not in the next test's list.
    worker->clearAll();
    worker->setCurrentDocument(-1);
    log.clear();
}

void TestDocumentWorker::cleanup()
{
    // Runs after failed tests too, when the worker may still be blocked. stop(false) then lifts a
    // stop that the test left in force, without which later tests would find their tasks refused.
    releaseWorker();
    worker->stop(false);
    worker->setCurrentDocument(-1);
}

void TestDocumentWorker::runOrder_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    // g0 goes to the front of the global queue, giving g0, g1, g2, and all three run before a
    // although a was queued first. x belongs to document 5, which is not current, so it stays
    // queued.
    QTest::newRow("global queue before the document's next task")
        << 3 << QStringList{"3:N:a", "-1:N:g1", "3:N:b", "-1:N:g2", "-1:N!:g0", "5:H:x"}
        << QStringList{"g0", "g1", "g2", "a", "b"};
    QTest::newRow("no current document runs only the global queue")
        << -1 << QStringList{"3:H:a", "-1:N:g", "5:N:x", "-1:L:h"} << QStringList{"g", "h"};
    QTest::newRow("High before Normal before Low")
        << 3 << QStringList{"3:L:l", "3:N:n", "3:H:h"} << QStringList{"h", "n", "l"};
    // The front insertions build up as a, then u1 a, then u1 a b, then u2 u1 a b.
    QTest::newRow("ordinary tasks in order, newest urgent first")
        << 3 << QStringList{"3:N:a", "3:N!:u1", "3:N:b", "3:N!:u2"}
        << QStringList{"u2", "u1", "a", "b"};
    QTest::newRow("newest page render first")
        << 3 << QStringList{"3:page:p1", "3:page:p2", "3:page:p3"}
        << QStringList{"p3", "p2", "p1"};
    // The page render lands ahead of h in High and the thumbnail ahead of n in Normal, so the
    // three levels read p h, then t n, then l.
    QTest::newRow("page render front of High, thumbnail front of Normal")
        << 3 << QStringList{"3:N:n", "3:H:h", "3:thumb:t", "3:page:p", "3:L:l"}
        << QStringList{"p", "h", "t", "n", "l"};
    QTest::newRow("urgent task front of High")
        << 3 << QStringList{"3:H:h", "3:urgent:u", "3:N:n"} << QStringList{"u", "h", "n"};
}

void TestDocumentWorker::runOrder()
{
    QFETCH(int, current);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);

    worker->setCurrentDocument(current);
    QCOMPARE(worker->currentDocument(), current);
    // Blocking before the first step matters: otherwise the worker could run early steps before
    // later ones are queued, and the order would depend on timing.
    QVERIFY(blockWorker(current));
    for (const QString& step : steps)
        queueStep(step);
    // The global queue is not reported as a document queue, even when tasks are waiting in it.
    QVERIFY(!worker->hasDocumentQueue(-1));
    releaseWorker();
    QVERIFY(drain(current));
    QCOMPARE(log.list(), expected);
}

void TestDocumentWorker::switchingDocumentRunsItsQueues()
{
    worker->setCurrentDocument(3);
    QVERIFY(blockWorker(3));
    queueStep("3:N:a");
    queueStep("5:N:x");
    // The switch happens while document 3's blocking task is still running, so it decides which
    // queue is served next: x runs and a stays behind.
    worker->setCurrentDocument(5);
    releaseWorker();
    QVERIFY(drain(5));
    QCOMPARE(log.list(), QStringList{"x"});
    // The one item left is a; the blocking task left the queue when it started.
    QCOMPARE(countQueued(3), 1);

    worker->setCurrentDocument(3);
    QVERIFY(drain(3));
    QCOMPARE(log.list(), (QStringList{"x", "a"}));
    // A document keeps its record after its tasks have run. Emptying the queue is not the same as
    // removing the document.
    QVERIFY(worker->hasDocumentQueue(3));
    QVERIFY(worker->hasDocumentQueue(5));
}

void TestDocumentWorker::imageTaskUserData()
{
    const QRectF area(1, 2, 30, 40);
    // The current document is -1 here, so tasks for document 3 stay queued and can be inspected
    // without blocking the worker.
    worker->enqueueImageTask(3, 2, Info::PageImage, area, 1.5, [] {});
    worker->enqueueThumbnailTask(3, 4, 0.25, [] {});
    worker->enqueueUrgentTask(3, [] {});

    QVERIFY(QMetaType::type("DocumentWorker::ImageRenderInfo") != QMetaType::UnknownType);
    QCOMPARE(QMetaType::typeName(qMetaTypeId<Info>()), "DocumentWorker::ImageRenderInfo");

    struct Seen {
        int priority;
        int role;
        bool hasInfo;
        Info info;
    };
    QVector<Seen> seen;
    // Returning false leaves the items in place; the next clearAll() drops them.
    worker->removeTasks(3, [&seen](const Worker::TaskItem& item) {
        seen.append({item.priority, item.role, item.userData.canConvert<Info>(),
                     item.userData.value<Info>()});
        return false;
    });
    // Walked High then Normal: urgent (front of High), page image, thumbnail.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0].role, int(Worker::UrgentRequest));
    QCOMPARE(seen[0].priority, int(Worker::High));
    QVERIFY(!seen[0].hasInfo);

    QCOMPARE(seen[1].role, int(Worker::ImageRequest));
    QCOMPARE(seen[1].priority, int(Worker::High));
    QVERIFY(seen[1].hasInfo);
    QCOMPARE(seen[1].info.pageIndex, 2);
    QCOMPARE(seen[1].info.scale, 1.5);
    QCOMPARE(seen[1].info.rect, area);
    QCOMPARE(seen[1].info.kind, quint8(Info::PageImage));

    QCOMPARE(seen[2].role, int(Worker::ImageRequest));
    QCOMPARE(seen[2].priority, int(Worker::Normal));
    QCOMPARE(seen[2].info.pageIndex, 4);
    QCOMPARE(seen[2].info.scale, 0.25);
    QVERIFY(seen[2].info.rect.isEmpty());
    QCOMPARE(seen[2].info.kind, quint8(Info::Thumbnail));

    const Info blank;
    QCOMPARE(blank.kind, quint8(0));
    QVERIFY(blank.rect.isEmpty());
}

void TestDocumentWorker::removal_data()
{
    // With no removal the order is g, p2, p1, t1, a, z, y: each page render goes to the front of
    // High, and the thumbnail to the front of Normal ahead of a. Each row takes its removed labels
    // out of that list.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("recordKept");
    QTest::addColumn<QStringList>("expected");

    // Queued: global g; document 3: a, page renders p1 (page 1) and p2 (page 2), thumbnail
    // t1 (page 1); then the action; then z and y at the back of Normal.
    QTest::newRow("removeTasks matching all") << "removeTasks all" << true
                                              << QStringList{"g", "z", "y"};
    // The match is by page, not by kind, so both p1 and the thumbnail t1 go, while p2 and the
    // plain task a stay.
    QTest::newRow("removeTasks page-1 renders")
        << "removeTasks page 1" << true << QStringList{"g", "p2", "a", "z", "y"};
    QTest::newRow("removeTasks of a document without queues")
        << "removeTasks other" << true << QStringList{"g", "p2", "p1", "t1", "a", "z", "y"};
    QTest::newRow("removeDocument") << "removeDocument" << false << QStringList{"g", "z", "y"};
    QTest::newRow("removeDocument -1 empties only the global queue")
        << "removeDocument global" << true << QStringList{"p2", "p1", "t1", "a", "z", "y"};
    // The removal takes its turn behind the tasks already queued, so those still run, while z and
    // y, queued after the call, are dropped. The record still exists right after the call, hence
    // true.
    QTest::newRow("asyncRemove after earlier tasks")
        << "asyncRemove" << true << QStringList{"g", "p2", "p1", "t1", "a"};
    QTest::newRow("asyncRemove with predicate after earlier tasks")
        << "asyncRemove z" << true << QStringList{"g", "p2", "p1", "t1", "a", "y"};
}

void TestDocumentWorker::removal()
{
    QFETCH(QString, action);
    QFETCH(bool, recordKept);
    QFETCH(QStringList, expected);

    // Document 9 is current and blocked, so neither g nor document 3's tasks can run before the
    // action has been applied.
    worker->setCurrentDocument(9);
    QVERIFY(blockWorker(9));
    queueStep("-1:N:g");
    queueStep("3:N:a");
    worker->enqueueImageTask(3, 1, Info::PageImage, QRectF(0, 0, 5, 5), 1.0, record("p1"));
    worker->enqueueImageTask(3, 2, Info::PageImage, QRectF(0, 0, 5, 5), 1.0, record("p2"));
    worker->enqueueThumbnailTask(3, 1, 0.2, record("t1"));

    // The role is tested first, so user data is read as render info just for image tasks.
    const auto pageOne = [](const Worker::TaskItem& item) {
        return item.role == Worker::ImageRequest && item.userData.value<Info>().pageIndex == 1;
    };
    // Matches the text stored as user data, which z and y carry below; the label inside record()
    // is not visible to a predicate.
    const auto labelled = [](const QString& label) {
        return [label](const Worker::TaskItem& item) { return item.userData.toString() == label; };
    };
    if (action == "removeTasks all")
        worker->removeTasks(3, [](const Worker::TaskItem&) { return true; });
    else if (action == "removeTasks page 1")
        worker->removeTasks(3, pageOne);
    else if (action == "removeTasks other")
        worker->removeTasks(4, [](const Worker::TaskItem&) { return true; });
    else if (action == "removeDocument")
        worker->removeDocument(3);
    else if (action == "removeDocument global")
        worker->removeDocument(-1);
    else if (action == "asyncRemove")
        worker->asyncRemove(3);
    else if (action == "asyncRemove z")
        worker->asyncRemove(3, labelled("z"));
    else
        QFAIL("unknown action");
    QCOMPARE(worker->hasDocumentQueue(3), recordKept);
    // Removing from a document that has no queues must not create a record for it.
    QVERIFY(!worker->hasDocumentQueue(4));

    worker->enqueue(3, Worker::GeneralRequest, record("z"), QString("z"), Worker::Normal, false);
    worker->enqueue(3, Worker::GeneralRequest, record("y"), QString("y"), Worker::Normal, false);
    releaseWorker();
    // Lets g run, if it is still queued, while document 3 is not yet current.
    QVERIFY(drain(9));
    worker->setCurrentDocument(3);
    // Without this wait the sentinel from drain(3) could be queued before the removal runs, be
    // removed with the rest, and make drain() time out.
    if (action == "asyncRemove") // the removal takes a later sentinel with it
        QTRY_VERIFY(!worker->hasDocumentQueue(3));
    QVERIFY(drain(3));
    QCOMPARE(log.list(), expected);
}

void TestDocumentWorker::removalWaitsForRunningTask_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("queue");

    QTest::newRow("removeDocument") << "removeDocument" << 3;
    QTest::newRow("removeDocument -1") << "removeDocument" << -1;
    QTest::newRow("clearAll") << "clearAll" << 3;
    QTest::newRow("stop") << "stop" << 3;
}

void TestDocumentWorker::removalWaitsForRunningTask()
{
    QFETCH(QString, action);
    QFETCH(int, queue);

    worker->setCurrentDocument(queue);
    auto started = std::make_shared<QSemaphore>();
    // Shared with the task so that both objects outlive this function if a check fails and it
    // returns early.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    worker->enqueue(queue, Worker::GeneralRequest,
                    [started, finished]() {
                        started->release();
                        // Keeps the task running long enough for the call below to arrive in the
                        // middle of it. A call that did not wait would return with finished still
                        // false.
                        QThread::msleep(100);
                        finished->store(true);
                    },
                    QVariant(), Worker::Normal, false);
    queueStep(QString("%1:N:after").arg(queue));
    QVERIFY(started->tryAcquire(1, testwait::kStateTimeout));

    if (action == "removeDocument")
        worker->removeDocument(queue);
    else if (action == "clearAll")
        worker->clearAll();
    else
        worker->stop(true);
    QVERIFY(finished->load());

    // Lifts the stop from the "stop" row and selects the queue again, so that a surviving "after"
    // task would get its chance to run before the sentinel.
    worker->stop(false);
    worker->setCurrentDocument(queue);
    QVERIFY(drain(queue));
    QCOMPARE(log.list(), QStringList());
}

void TestDocumentWorker::removeDocumentInsideOwnTaskReturns()
{
    // Waiting for the running task from inside it would never end.
    auto done = std::make_shared<QSemaphore>();
    worker->enqueue(3, Worker::GeneralRequest,
                    [this, done]() {
                        worker->removeDocument(3);
                        log.add("removed");
                        worker->clearAll();
                        log.add("cleared");
                        done->release();
                    },
                    QVariant(), Worker::Normal, false);
    // Document 3 becomes current after both tasks are queued, so "dropped" is certainly waiting
    // when the first task removes the document.
    queueStep("3:N:dropped");
    worker->setCurrentDocument(3);
    QVERIFY(done->tryAcquire(1, testwait::kStateTimeout));
    // The global queue is served whichever document is current, so this shows the worker still
    // runs tasks after removing its own document.
    QVERIFY(drain(-1));
    QCOMPARE(log.list(), (QStringList{"removed", "cleared"}));
    QVERIFY(!worker->hasDocumentQueue(3));
}

void TestDocumentWorker::flushGlobalQueueRunsOnlyWatermarkTasks()
{
    worker->setCurrentDocument(3);
    QVERIFY(blockWorker(3));

    // Counts live tasks: each queued closure holds one copy, so four tasks plus this local give 5.
    // After the flush the count is 1, which shows that the skipped preview and general tasks were
    // destroyed too, not just left unrun.
    auto token = std::make_shared<int>(0);
    QThread* const caller = QThread::currentThread();
    const auto queueGlobal = [&](Worker::RequestRole role, const QString& label) {
        worker->enqueue(-1, role,
                        [this, token, caller, label]() {
                            // The worker is blocked, so the flush has to run the watermark tasks
                            // on the calling thread; a plain label without "@worker" confirms it.
                            log.add(QThread::currentThread() == caller ? label : label + "@worker");
                        },
                        QVariant(), Worker::Normal, false);
    };
    queueGlobal(Worker::PreviewRequest, "preview");
    queueGlobal(Worker::WatermarkRequest, "w1");
    queueGlobal(Worker::GeneralRequest, "general");
    queueGlobal(Worker::WatermarkRequest, "w2");
    QCOMPARE(token.use_count(), 5L);

    worker->flushGlobalQueue();
    QCOMPARE(log.list(), (QStringList{"w1", "w2"}));
    QCOMPARE(token.use_count(), 1L);

    releaseWorker();
    QVERIFY(drain(3));
    QCOMPARE(log.list(), (QStringList{"w1", "w2"}));
}

void TestDocumentWorker::syncWaitsForRunningTaskAndQueuesResume()
{
    worker->setCurrentDocument(3);
    auto started = std::make_shared<QSemaphore>();
    // The long task ends only once the blocking call has asked the loop to pause.
    worker->enqueue(3, Worker::GeneralRequest,
                    [this, started]() {
                        started->release();
                        // Spinning until the pause request guarantees that sync() was called while
                        // this task was running, so "long" before "sync" shows that the call
                        // waited for it.
                        while (!worker->isPaused())
                            QThread::yieldCurrentThread();
                        QThread::msleep(20);
                        log.add("long");
                    },
                    QVariant(), Worker::Normal, false);
    queueStep("3:N:a");
    queueStep("3:N:b");
    QVERIFY(started->tryAcquire(1, testwait::kStateTimeout));

    QThread* workThread = nullptr;
    QThread* resultThread = nullptr;
    int value = 0;
    // The work runs on the worker thread and the result function on the calling thread. Both may
    // capture locals by reference because sync() returns after they have finished. It also
    // overtakes a and b, which were queued earlier.
    worker->sync<int>(
        [this, &workThread]() {
            workThread = QThread::currentThread();
            log.add("sync");
            return 42;
        },
        [&](int result) {
            resultThread = QThread::currentThread();
            value = result;
        });

    // The queues resume as soon as the blocking call returns, so only the start is fixed here.
    QCOMPARE(log.list().mid(0, 2), (QStringList{"long", "sync"}));
    QCOMPARE(workThread, workerThread);
    QCOMPARE(resultThread, QThread::currentThread());
    QCOMPARE(value, 42);

    QVERIFY(drain(3));
    QCOMPARE(log.list(), (QStringList{"long", "sync", "a", "b"}));

    // Other result kinds, with and without a result function.
    bool flag = false;
    worker->sync<bool>([] { return true; }, [&flag](bool result) { flag = result; });
    QVERIFY(flag);
    worker->sync<void>([this] { log.add("void"); });
    QUndoCommand* command = nullptr;
    // The pointer is passed on as it is, so the result function takes ownership and this test
    // deletes the command.
    worker->sync<QUndoCommand*>([] { return new QUndoCommand(QStringLiteral("c")); },
                                [&command](QUndoCommand* result) { command = result; });
    QVERIFY(command);
    QCOMPARE(command->text(), QStringLiteral("c"));
    delete command;
    QCOMPARE(log.list().last(), QStringLiteral("void"));
}

void TestDocumentWorker::syncRefusedOnWorkerThread()
{
    // Incremented by both the work and the result function, so 0 shows that neither was called.
    auto ran = std::make_shared<std::atomic<int>>(0);
    // Must be registered before the task is queued. The test also fails if the warning never
    // appears.
    QTest::ignoreMessage(QtWarningMsg, "DocumentWorker::sync called on the worker thread; refused");
    worker->enqueue(-1, Worker::GeneralRequest,
                    [this, ran]() {
                        worker->sync<int>([ran] { ++*ran; return 1; }, [ran](int) { ++*ran; });
                        log.add("returned");
                    },
                    QVariant(), Worker::Normal, false);
    QVERIFY(drain(-1));
    QCOMPARE(log.list(), QStringList{"returned"});
    QCOMPARE(ran->load(), 0);
}

void TestDocumentWorker::nothingRunsAfterStop()
{
    worker->setCurrentDocument(7);
    worker->stop(true);
    QCOMPARE(worker->currentDocument(), -1);

    // stop(true) reset the current document, so 7 is selected again. Otherwise the tasks would
    // stay unrun merely for belonging to another document.
    worker->setCurrentDocument(7);
    queueStep("7:N:a");
    worker->enqueueImageTask(7, 0, Info::PageImage, QRectF(0, 0, 1, 1), 1.0, record("img"));
    worker->enqueueUrgentTask(7, record("urgent"));
    bool delivered = false;
    worker->async<int>(7, [this] { log.add("async"); return 1; }, this,
                       [&delivered](int) { delivered = true; });
    // Tasks offered while stopped are refused outright, leaving not even an empty record.
    QVERIFY(!worker->hasDocumentQueue(7));

    worker->enqueue(-1, Worker::WatermarkRequest, record("global"), QVariant(), Worker::Normal,
                    false);
    worker->flushGlobalQueue();

    // Runs the loop once on this thread and once on the worker's. The blocking connection returns
    // after the worker has finished exec(), so a task it ran would already be in the log.
    worker->exec();
    QMetaObject::invokeMethod(worker, "exec", Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
    QCOMPARE(log.list(), QStringList());
}

void TestDocumentWorker::asyncDeliversResultsOnReceiverThread()
{
    using OpenResult = nsKestrum::IPDFDocument::OpenResultEnum;
    QThread* const gui = QThread::currentThread();
    // Needs no lock, since the result functions run on the receiver's thread, which is this one.
    QStringList results;
    QObject receiver;

    worker->async<QImage>(
        -1,
        [] {
            QImage image(4, 3, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return image;
        },
        &receiver,
        [&](QImage image) {
            if (QThread::currentThread() == gui && image.size() == QSize(4, 3)
                && image.pixelColor(0, 0) == QColor(Qt::red))
                results << "image";
        });
    worker->async<bool>(-1, [] { return true; }, &receiver, [&](bool ok) {
        if (QThread::currentThread() == gui && ok)
            results << "bool";
    });
    worker->async<OpenResult>(-1, [] { return nsKestrum::IPDFDocument::OpenPasswordRequired; },
                              &receiver, [&](OpenResult result) {
                                  if (result == nsKestrum::IPDFDocument::OpenPasswordRequired)
                                      results << "open";
                              });
    worker->async<QUndoCommand*>(-1, [] { return new QUndoCommand(QStringLiteral("undo")); },
                                 &receiver, [&](QUndoCommand* command) {
                                     results << command->text();
                                     delete command;
                                 });
    worker->async<void>(-1, [this] { log.add("void work"); }, &receiver, [&] {
        if (QThread::currentThread() == gui)
            results << "void";
    });
    // No receiver: the work runs and its result is dropped. No work: nothing happens.
    worker->async<int>(-1, [this] { log.add("no receiver"); return 1; }, nullptr,
                       [&](int) { results << "dropped"; });
    // Without work the int form never calls its result function, whereas the void form below still
    // does.
    worker->async<int>(-1, {}, &receiver, [&](int) { results << "no work"; });
    worker->async<void>(-1, {}, &receiver, [&] { results << "void without work"; });

    QVERIFY(drain(-1));
    // Spins the event loop until six results are in. The extra processEvents() lets an unwanted
    // seventh, such as "dropped" or "no work", show up before the comparison.
    QTRY_COMPARE(results.size(), 6);
    QCoreApplication::processEvents();
    // "void without work" comes last, so it too is delivered through the event loop; a direct call
    // would have put it ahead of "image".
    QCOMPARE(results,
             (QStringList{"image", "bool", "open", "undo", "void", "void without work"}));
    QCOMPARE(log.list(), (QStringList{"void work", "no receiver"}));
}

void TestDocumentWorker::resultToDeletedReceiverIsDiscarded_data()
{
    QTest::addColumn<bool>("deleteReceiver");
    // This row shows that delivery works at all, so that 0 in the other row means the result was
    // discarded.
    QTest::newRow("receiver kept") << false;
    QTest::newRow("receiver deleted before delivery") << true;
}

void TestDocumentWorker::resultToDeletedReceiverIsDiscarded()
{
    QFETCH(bool, deleteReceiver);

    auto* receiver = new QObject;
    int delivered = 0;
    worker->async<int>(-1, [] { return 7; }, receiver, [&delivered](int value) { delivered = value; });
    // Waiting on the semaphore handles no events on this thread, so the result is still
    // undelivered when the receiver is deleted.
    QVERIFY(drain(-1)); // the result has been posted
    if (deleteReceiver)
        delete receiver;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(delivered, deleteReceiver ? 0 : 7);
    if (!deleteReceiver)
        delete receiver;
}

void TestDocumentWorker::tasksQueuedAsLoopEndsStillRun()
{
    // Each task is queued while the loop may be ending after the previous one; the spin after
    // each run sweeps the moment of queuing across that window.
    std::atomic<int> ran{0};
    // Tasks go in one at a time, each after the previous one has run. With i % 500 as the spin
    // length, 50000 rounds cover the delays 0 to 499 a hundred times.
    for (int i = 0; i < 50000; ++i) {
        worker->enqueue(-1, Worker::GeneralRequest, [&ran]() { ran.fetch_add(1); }, QVariant(),
                        Worker::Normal, false);
        QElapsedTimer timer;
        timer.start();
        // Polls without sleeping, so that the next task is queued as soon as possible after this
        // one has run. The timeout applies to each task separately.
        while (ran.load() != i + 1) {
            if (timer.elapsed() > testwait::kStateTimeout)
                QFAIL(qPrintable(QString("task %1 never ran").arg(i)));
        }
        // volatile keeps the compiler from dropping the empty loop.
        for (volatile int spin = 0; spin < (i % 500); ++spin) {
        }
    }
}

// Creates a QCoreApplication, so the tests need no display; QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TestDocumentWorker)
#include "tst_documentworker.moc"
