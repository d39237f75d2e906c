/*
 * Checks that two reference-counted progress sinks turn the engine's calls into Qt signals and are
 * deleted on the right thread. Each test runs once per kind: its data rows name the kind, makeSink
 * creates the object, and the test drives it through the engine's interface while watching its
 * QObject side. Calls may come from a worker thread, so queued signals and deferred deletions need
 * the receiving thread's event loop to run before they show. A sink starts with one reference, and
 * the test that made it must release it.
 */
#include "document/PDFExportProgress.h"
#include "document/PDFProgress.h"

#include <QtTest>

#include <atomic>
#include <thread>

using nsKestrum::IPDFProgress;

namespace {

// One of the two sinks, seen as a QObject and as the engine's interface.
struct Sink {
    // Both pointers refer to the same object and neither owns it. Its life ends through
    // progress->Release(), not through delete.
    QObject* object = nullptr;
    IPDFProgress* progress = nullptr;
};

// Any kind other than "PDFProgress" gives a PDFExportProgress. The reference a new object starts
// with passes to the caller.
Sink makeSink(const QString& kind)
{
    if (kind == QLatin1String("PDFProgress")) {
        auto* sink = new PDFProgress;
        return {sink, sink};
    }
    auto* sink = new PDFExportProgress;
    return {sink, sink};
}

// The setters are not reached through IPDFProgress, so the concrete class is found by
// qobject_cast. This has to happen before SetRange and SetProgress for the values to apply to
// them.
void configure(const Sink& sink, float scale, float offset)
{
    if (auto* p = qobject_cast<PDFProgress*>(sink.object)) {
        p->setRangeScale(scale);
        p->setProgressOffset(offset);
    } else if (auto* e = qobject_cast<PDFExportProgress*>(sink.object)) {
        e->setRangeScale(scale);
        e->setProgressOffset(offset);
    }
}

void addKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("PDFProgress") << "PDFProgress";
    QTest::newRow("PDFExportProgress") << "PDFExportProgress";
}

// Notes the thread on which the object is destroyed.
class DestructionProbe {
public:
    // A connection without a receiver object runs directly on the emitting thread, so
    // currentThread() is the thread that destroys the object. The lambda keeps this, so the probe
    // must outlive the object it watches.
    explicit DestructionProbe(QObject* object)
    {
        QObject::connect(object, &QObject::destroyed, [this] { thread.store(QThread::currentThread()); });
    }
    bool destroyed() const { return thread.load() != nullptr; }
    // Atomic because the destroying thread writes it while the test thread polls it. Null means
    // that the object is still alive.
    std::atomic<QThread*> thread{nullptr};
};

} // namespace

class TestProgress : public QObject {
    Q_OBJECT
private slots:
    void newSinkDefaults_data() { addKinds(); }
    void newSinkDefaults();
    void scaledRangesAndShiftedPositions_data();
    void scaledRangesAndShiftedPositions();
    void actionCrossesThreads_data() { addKinds(); }
    void actionCrossesThreads();
    void releaseOnOwnThreadDeletesAtOnce_data() { addKinds(); }
    void releaseOnOwnThreadDeletesAtOnce();
    void releaseElsewhereDeletesOnOwnThread_data() { addKinds(); }
    void releaseElsewhereDeletesOnOwnThread();
    void releaseFromGuiDeletesOnWorkerThread_data() { addKinds(); }
    void releaseFromGuiDeletesOnWorkerThread();
};

void TestProgress::newSinkDefaults()
{
    QFETCH(QString, kind);
    const Sink sink = makeSink(kind);
    QVERIFY(!sink.progress->IsCancelled());
    void* out = nullptr;
    // An empty GUID matches no interface: the call must fail and leave the out pointer null.
    QVERIFY(!sink.progress->QueryInterface(nsKestrum::GUID{}, &out));
    QVERIFY(out == nullptr);
    if (auto* p = qobject_cast<PDFProgress*>(sink.object)) {
        QCOMPARE(p->minimum(), 0.0f);
        QCOMPARE(p->maximum(), 100.0f);
        QCOMPARE(p->position(), 0.0f);
        QCOMPARE(p->action(), IPDFProgress::BeginArchive);
        QCOMPARE(p->refCount(), 1);
    } else {
        auto* e = qobject_cast<PDFExportProgress*>(sink.object);
        QCOMPARE(e->minimum(), 0.0f);
        QCOMPARE(e->maximum(), 100.0f);
        QCOMPARE(e->Reserved(), 0);
        QCOMPARE(e->refCount(), 1);
    }
    sink.progress->Release();
}

void TestProgress::scaledRangesAndShiftedPositions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<float>("scale");
    QTest::addColumn<float>("offset");
    QTest::addColumn<float>("from");
    QTest::addColumn<float>("to");
    QTest::addColumn<float>("pos");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("shifted");
    for (const char* kind : {"PDFProgress", "PDFExportProgress"}) {
        const QByteArray k(kind);
        QTest::newRow(k + " plain save") << QString(kind) << 1.0f << 0.0f << 0.0f << 100.0f << 40.0f << 0.0f
                                         << 100.0f << 40.0f;
        // The range 0 to 1 becomes 0 to 3, and position 0.5 becomes 0.5 + 2 = 2.5. This suits work
        // in three equal steps, where the offset counts the steps already done. Scaling the
        // position as well would give 3.5.
        QTest::newRow(k + " scale 3 offset 2") << QString(kind) << 3.0f << 2.0f << 0.0f << 1.0f << 0.5f << 0.0f
                                               << 3.0f << 2.5f;
        // Ranges are scaled, positions only shifted.
        QTest::newRow(k + " range not from 0") << QString(kind) << 2.0f << 1.0f << 1.0f << 5.0f << 3.0f << 2.0f
                                               << 10.0f << 4.0f;
    }
}

void TestProgress::scaledRangesAndShiftedPositions()
{
    QFETCH(QString, kind);
    QFETCH(float, scale);
    QFETCH(float, offset);
    QFETCH(float, from);
    QFETCH(float, to);
    QFETCH(float, pos);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, shifted);

    const Sink sink = makeSink(kind);
    configure(sink, scale, offset);
    // Signals are named by string so that one spy works through the plain QObject pointer for both
    // classes. The spies start after configure, so they count only what the calls below emit.
    QSignalSpy range(sink.object, SIGNAL(rangeNotify(float, float)));
    QSignalSpy progress(sink.object, SIGNAL(progressChanged(float)));
    QSignalSpy withRange(sink.object, SIGNAL(progressChangedWithRange(float, float, float)));

    sink.progress->SetRange(from, to);
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.at(0).at(0).toFloat(), min);
    QCOMPARE(range.at(0).at(1).toFloat(), max);
    QCOMPARE(progress.count(), 0);

    sink.progress->SetProgress(pos);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.at(0).at(0).toFloat(), shifted);
    // One SetProgress sends two signals: the shifted position alone, and the same position with
    // the scaled range. It does not announce the range again.
    QCOMPARE(withRange.count(), 1);
    QCOMPARE(withRange.at(0).at(0).toFloat(), shifted);
    QCOMPARE(withRange.at(0).at(1).toFloat(), min);
    QCOMPARE(withRange.at(0).at(2).toFloat(), max);
    QCOMPARE(range.count(), 1);
    sink.progress->Release();
}

void TestProgress::actionCrossesThreads()
{
    QFETCH(QString, kind);
    const Sink sink = makeSink(kind);
    // The receiver lives on the test's thread, so the queued lambdas run there and the vectors
    // need no lock.
    QObject receiver;
    QVector<int> actions;
    QVector<float> positions;
    QThread* receivedOn = nullptr;
    // Receivers may connect by signature, so the signal names the engine's type in full.
    QVERIFY(sink.object->metaObject()->indexOfSignal("actionChanged(nsKestrum::IPDFProgress::Action)") >= 0);
    // A queued connection copies its arguments, which works only for types known to QMetaType;
    // otherwise the call would be dropped.
    QVERIFY(QMetaType::type("nsKestrum::IPDFProgress::Action") != QMetaType::UnknownType);
    if (auto* p = qobject_cast<PDFProgress*>(sink.object)) {
        connect(p, &PDFProgress::actionChanged, &receiver, [&](IPDFProgress::Action a) {
            actions.append(a);
            receivedOn = QThread::currentThread();
        }, Qt::QueuedConnection);
        connect(p, &PDFProgress::progressChanged, &receiver, [&](float f) { positions.append(f); },
                Qt::QueuedConnection);
    } else {
        auto* e = qobject_cast<PDFExportProgress*>(sink.object);
        connect(e, &PDFExportProgress::actionChanged, &receiver, [&](IPDFProgress::Action a) {
            actions.append(a);
            receivedOn = QThread::currentThread();
        }, Qt::QueuedConnection);
        connect(e, &PDFExportProgress::progressChanged, &receiver, [&](float f) { positions.append(f); },
                Qt::QueuedConnection);
    }

    // The engine reports on the thread that does the work.
    std::thread worker([&] {
        sink.progress->SetAction(IPDFProgress::BeginArchive);
        sink.progress->SetProgress(100.0f);
        sink.progress->SetAction(IPDFProgress::ArchiveDone);
    });
    worker.join();
    // After join the calls are merely posted, and QTRY_COMPARE runs the event loop that delivers
    // them. 0 and 14 are the numeric values of BeginArchive and ArchiveDone.
    QTRY_COMPARE(actions, (QVector<int>{0, 14}));
    // No waiting is needed: the position was posted before the second action, and events for one
    // receiver arrive in order.
    QCOMPARE(positions, QVector<float>{100.0f});
    QCOMPARE(receivedOn, QThread::currentThread());
    sink.progress->Release();
}

void TestProgress::releaseOnOwnThreadDeletesAtOnce()
{
    QFETCH(QString, kind);
    const Sink sink = makeSink(kind);
    DestructionProbe probe(sink.object);
    QCOMPARE(sink.progress->AddRef(), int64_t(2));
    QCOMPARE(sink.progress->Release(), int64_t(1));
    QVERIFY(!probe.destroyed());
    // The count goes 1, 2, 1, 0, and on reaching 0 the object is deleted inside Release itself.
    // sink.progress must not be used after this line.
    QCOMPARE(sink.progress->Release(), int64_t(0));
    QVERIFY(probe.destroyed());
    QCOMPARE(probe.thread.load(), QThread::currentThread());
}

void TestProgress::releaseElsewhereDeletesOnOwnThread()
{
    QFETCH(QString, kind);
    const Sink sink = makeSink(kind);
    DestructionProbe probe(sink.object);
    std::thread engineThread([&] { sink.progress->Release(); });
    engineThread.join();
    // The releasing thread did not delete it; the object's own thread does.
    QVERIFY(!probe.destroyed());
    // The deletion waits in the test thread's event loop, which first runs here. That is why the
    // check just above still finds the object alive.
    QTRY_VERIFY(probe.destroyed());
    QCOMPARE(probe.thread.load(), QThread::currentThread());
}

void TestProgress::releaseFromGuiDeletesOnWorkerThread()
{
    QFETCH(QString, kind);
    QThread worker;
    worker.start();
    const Sink sink = makeSink(kind);
    DestructionProbe probe(sink.object);
    // Only the thread an object lives on may move it away, so this comes before Release. The last
    // reference is then dropped on a thread that is no longer the object's own.
    sink.object->moveToThread(&worker);
    sink.progress->Release();
    QTRY_VERIFY(probe.destroyed());
    QCOMPARE(probe.thread.load(), &worker);
    worker.quit();
    // The thread must have ended before the next part, which relies on a finished one, and before
    // the QThread goes out of scope, since destroying a running one aborts the program.
    QVERIFY(worker.wait(testwait::kStateTimeout));

    // A thread that no longer runs cannot take the deletion: it happens at once.
    const Sink orphan = makeSink(kind);
    DestructionProbe orphanProbe(orphan.object);
    orphan.object->moveToThread(&worker);
    orphan.progress->Release();
    QVERIFY(orphanProbe.destroyed());
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
