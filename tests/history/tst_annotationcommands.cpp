// The annotation undo commands on open documents of both formats: where annotations go in
// the engine list on undo and redo, what the document announces, what the journal records,
// and what a replay of that journal restores.
#include "HistoryTestSupport.h"
#include "HostileAnnots.h"

#include "history/AnnotationCommands.h"
#include "history/AutoSaveAnnotItems.h"
#include "history/AutoSavePageItems.h"
#include "history/UndoCommand.h"
#include "history/UndoStack.h"

#include "annotation/AnnotationAppearance.h"

using namespace historytest;

namespace {

// A journal item of a type no version of the program knows.
class UnknownItem : public AutoSaveItem {
public:
    UnknownItem() : AutoSaveItem(nullptr, AutoSaveBlock()) {}
    int typeId() const override { return 99; }
    bool apply() override { return false; }
};

// A record whose replay changes nothing: a turn of no pages.
AutoSaveItem::Ptr noOpRecord()
{
    return std::make_shared<AutoSaveRotatePageItem>(nullptr, AutoSaveBlock());
}

// Moves the annotation's drawing to rect (page space) under its write lock, as its item does.
std::function<void()> placer(const PageAnnotation::Ptr& annotation, const QRectF& rect)
{
    return [annotation, rect]() {
        QWriteLocker locker(annotation->lock());
        const auto appearance = annotation->createAnnotation()->appearance();
        appearance->setBoundingRect(rect);
        appearance->updateAppearanceStream();
    };
}

QRectF placeOf(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    return annotation->createAnnotation()->appearance()->boundingRect();
}

QList<int> actions(const QSignalSpy& spy)
{
    QList<int> codes;
    for (const QList<QVariant>& args : spy)
        codes << args.first().value<AnnotsChangedEventArgs>().action;
    return codes;
}

} // namespace

class TestAnnotationCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void addUndoRedoKeepsThePosition_data();
    void addUndoRedoKeepsThePosition();
    void removingSeveralRecordsWhereEachWasRemoved_data();
    void removingSeveralRecordsWhereEachWasRemoved();
    void modifyRecordsTheNewState_data();
    void modifyRecordsTheNewState();
    void commandGoneBeforeItsSteps();
    void journalReplaysEveryEdit_data();
    void journalReplaysEveryEdit();
    void missingCopyFailsRecovery();
    void replayEndsAtAnUnusableBlock_data();
    void replayEndsAtAnUnusableBlock();
    void recoveryAsksForThePassword();
    void unrecordableChangePausesTheJournal();

private:
    opentest::WorkerThread m_worker;
    int m_nextId = 300;
};

void TestAnnotationCommands::addUndoRedoKeepsThePosition_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << "pdf/minimal-document.pdf";
    QTest::newRow("ofd") << "ofd/helloworld.ofd";
}

void TestAnnotationCommands::addUndoRedoKeepsThePosition()
{
    QFETCH(QString, fixture);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto first = open.addEngineAnnotation(0, 4, "first");
    const auto middle = open.addEngineAnnotation(0, 5, "middle");
    open.addEngineAnnotation(0, 4, "last");
    const QList<int> before = engineIds(document, 0);
    const int position = before.indexOf(middle->annotId());
    QVERIFY(position > 0);

    QSignalSpy changed(document, &DocumentDetail::annotationListChanged);
    QVERIFY(document->pushCommand(new AddAnnotationCommand(document, middle, nullptr, true)));
    QCOMPARE(changed.count(), 0); // nothing before the worker has run
    open.settle();
    QCOMPARE(engineIds(document, 0), before);
    QCOMPARE(open.journalBlocks(), 1);

    document->undo();
    open.settle();
    QVERIFY(!engineIds(document, 0).contains(middle->annotId()));
    QCOMPARE(open.journalBlocks(), 0);

    document->redo();
    open.settle();
    QCOMPARE(engineIds(document, 0), before);
    QCOMPARE(engineIds(document, 0).indexOf(middle->annotId()), position);
    QCOMPARE(actions(changed), (QList<int>{0, 1, 0}));
    const auto args = changed.last().first().value<AnnotsChangedEventArgs>();
    QCOMPARE(args.annots.size(), 1);
    QCOMPARE(args.annots.first()->GetId(), middle->annotId());
    QVERIFY(args.page);
    QCOMPARE(open.journalBlocks(), 1);
    Q_UNUSED(first)
}

// Deleting annotations 1 and 3 of a page in one step: the second is removed from position 2,
// once the first has gone; undo puts both back where they were.
void TestAnnotationCommands::removingSeveralRecordsWhereEachWasRemoved_data()
{
    addUndoRedoKeepsThePosition_data();
}

void TestAnnotationCommands::removingSeveralRecordsWhereEachWasRemoved()
{
    QFETCH(QString, fixture);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_nextId));
    DocumentDetail* document = open.document.get();
    const int existing = engineIds(document, 0).size();
    for (int i = 0; i < 4; ++i)
        open.addEngineAnnotation(0, 4, QStringLiteral("n%1").arg(i));
    QVERIFY(open.saveBaseline());
    const QList<int> before = engineIds(document, 0);

    auto* group = new UndoCommand;
    new RemoveAnnotationCommand(document, open.annotationAt(0, existing + 1), group);
    new RemoveAnnotationCommand(document, open.annotationAt(0, existing + 3), group);
    QVERIFY(document->pushCommand(group));
    open.settle();
    QCOMPARE(engineIds(document, 0),
             (QList<int>{before.mid(0, existing + 1) << before.at(existing + 2)}));
    QCOMPARE(open.journalBlocks(), 2);

    // Replayed on the saved copy, the two records remove the same two annotations.
    int replayed = 0;
    const auto restored = recover(document->autoSaveHandler(), &replayed);
    QVERIFY(restored);
    QCOMPARE(replayed, 2);
    QCOMPARE(describePage(restored.get(), 0), describePage(document, 0));
    DocumentWorker::instance()->setCurrentDocument(document->id());

    document->undo();
    open.settle();
    QCOMPARE(engineIds(document, 0), before);
    QCOMPARE(open.journalBlocks(), 0);
}

void TestAnnotationCommands::modifyRecordsTheNewState_data()
{
    addUndoRedoKeepsThePosition_data();
}

void TestAnnotationCommands::modifyRecordsTheNewState()
{
    QFETCH(QString, fixture);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto annotation = open.addEngineAnnotation(0, 5, "old");
    const QString dateBefore = annotation->createAnnotation()->modifiedDate();

    QSignalSpy changed(document, &DocumentDetail::annotationListChanged);
    QVERIFY(document->pushCommand(new ModifyAnnotationCommand(document, contentsSetter(annotation, "new"),
                                                              contentsSetter(annotation, "old"), annotation, nullptr,
                                                              false)));
    open.settle();
    QCOMPARE(annotation->createAnnotation()->contents(), QStringLiteral("new"));
    QVERIFY(annotation->createAnnotation()->modifiedDate() != dateBefore);
    QCOMPARE(open.journalBlocks(), 1);

    document->undo();
    open.settle();
    QCOMPARE(annotation->createAnnotation()->contents(), QStringLiteral("old"));
    QCOMPARE(open.journalBlocks(), 0);
    QCOMPARE(actions(changed), (QList<int>{2, 2}));

    // Two commands are two steps with two records.
    document->redo();
    QVERIFY(document->pushCommand(new ModifyAnnotationCommand(document, contentsSetter(annotation, "newer"),
                                                              contentsSetter(annotation, "new"), annotation, nullptr,
                                                              true)));
    open.settle();
    QCOMPARE(document->undoStack()->count(), 2);
    QCOMPARE(open.journalBlocks(), 2);
}

// A push that discards an undone command while its steps are still queued.
void TestAnnotationCommands::commandGoneBeforeItsSteps()
{
    OpenDocument open;
    QVERIFY(open.open("pdf/minimal-document.pdf", ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto annotation = open.addEngineAnnotation(0, 4, "x");
    const auto other = open.addEngineAnnotation(0, 4, "y");

    DocumentWorker::instance()->setCurrentDocument(-1); // the document's queues wait
    QVERIFY(document->pushCommand(new AddAnnotationCommand(document, annotation, nullptr, false)));
    document->undo();
    QVERIFY(document->pushCommand(new AddAnnotationCommand(document, other, nullptr, false)));
    QCOMPARE(document->undoStack()->count(), 1); // the first command is gone
    DocumentWorker::instance()->setCurrentDocument(document->id());
    open.settle();
    QVERIFY(!engineIds(document, 0).contains(annotation->annotId()));
    QVERIFY(engineIds(document, 0).contains(other->annotId()));
    QCOMPARE(open.journalBlocks(), 1);
}

void TestAnnotationCommands::journalReplaysEveryEdit_data()
{
    addUndoRedoKeepsThePosition_data();
}

// Add, modify twice, remove an annotation that was there before, a record of no change between:
// the replay on the copy gives the document as it was edited.
void TestAnnotationCommands::journalReplaysEveryEdit()
{
    QFETCH(QString, fixture);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_nextId));
    DocumentDetail* document = open.document.get();
    const auto kept = open.addEngineAnnotation(0, 4, "kept");
    const auto gone = open.addEngineAnnotation(0, 5, "gone");
    QVERIFY(open.saveBaseline());

    const auto added = open.addEngineAnnotation(0, 6, "added");
    QVERIFY(document->pushCommand(new AddAnnotationCommand(document, added, nullptr, false)));
    QVERIFY(document->pushCommand(new ModifyAnnotationCommand(document, contentsSetter(kept, "changed once"),
                                                              contentsSetter(kept, "kept"), kept, nullptr, false)));
    open.settle();
    document->autoSaveHandler()->write(noOpRecord());
    QVERIFY(document->pushCommand(new ModifyAnnotationCommand(document, contentsSetter(kept, "changed twice"),
                                                              contentsSetter(kept, "changed once"), kept, nullptr,
                                                              false)));
    QVERIFY(document->pushCommand(new RemoveAnnotationCommand(document, gone, nullptr)));
    open.settle();
    QCOMPARE(open.journalBlocks(), 5);

    int replayed = 0;
    const auto restored = recover(document->autoSaveHandler(), &replayed);
    QVERIFY(restored);
    QCOMPARE(replayed, 5);
    QVERIFY(restored->isAutoSaved());
    QCOMPARE(describePage(restored.get(), 0), describePage(document, 0));
    QVERIFY(describePage(restored.get(), 0).join('\n').contains("changed twice"));
    // The replayed blocks are the restored document's journal: a new edit and its undo keep them.
    QCOMPARE(restored->autoSaveHandler()->blockIndex().size(), 5);
    DocumentWorker::instance()->setCurrentDocument(document->id());
}

void TestAnnotationCommands::missingCopyFailsRecovery()
{
    OpenDocument open;
    QVERIFY(open.open("pdf/minimal-document.pdf", ++m_nextId));
    const auto handler = open.document->autoSaveHandler();
    QVERIFY(QFile::remove(handler->backupCopyPath()));
    auto copy = std::make_shared<AutoSaveHandler>(handler->sourcePath(), handler->backupDir());
    QSignalSpy finished(copy.get(), &AutoSaveHandler::finishNotify);
    QSignalSpy failed(copy.get(), &AutoSaveHandler::errorNotify);
    copy->recover();
    QVERIFY(QTest::qWaitFor([&] { return failed.count() == 1; }, testwait::kStateTimeout));
    QCOMPARE(finished.count(), 0);
    QVERIFY(!copy->takeRecoveredDocument());
}

void TestAnnotationCommands::replayEndsAtAnUnusableBlock_data()
{
    QTest::addColumn<bool>("unknownType"); // else a block cut short, as a kill in its write leaves it
    QTest::newRow("block cut short") << false;
    QTest::newRow("unknown type") << true;
}

// A block that cannot be read or applied ends the replay: the blocks before it make the restored
// document, and its journal records on from the last of them.
void TestAnnotationCommands::replayEndsAtAnUnusableBlock()
{
    QFETCH(bool, unknownType);
    OpenDocument open;
    QVERIFY(open.open("pdf/minimal-document.pdf", ++m_nextId));
    const auto source = open.document->autoSaveHandler();
    source->write(noOpRecord());
    source->write(noOpRecord());
    const qint64 goodEnd = QFileInfo(source->journalPath()).size();
    const qint64 blockSize = (goodEnd - AutoSaveStream::kHeaderSize) / 2;
    if (unknownType) {
        source->write(std::make_shared<UnknownItem>());
        source->write(noOpRecord());
    } else {
        source->write(noOpRecord());
        QFile journal(source->journalPath());
        QVERIFY(journal.resize(goodEnd + blockSize / 2));
    }

    auto handler = std::make_shared<AutoSaveHandler>(source->sourcePath(), source->backupDir());
    QSignalSpy one(handler.get(), &AutoSaveHandler::restoreOneNotify);
    QSignalSpy finished(handler.get(), &AutoSaveHandler::finishNotify);
    handler->recover();
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 1; }, testwait::kStateTimeout));
    const std::unique_ptr<DocumentDetail> restored(handler->takeRecoveredDocument());
    QVERIFY(restored);
    QCOMPARE(one.count(), 2);
    QCOMPARE(handler->unusableBlock(), 2);
    QCOMPARE(QFileInfo(handler->journalPath()).size(), goodEnd);
    QCOMPARE(handler->readHeader().second, 2);
    handler->write(noOpRecord());
    QCOMPARE(handler->blockIndex().size(), 3);
    QCOMPARE(QFileInfo(handler->journalPath()).size(), goodEnd + blockSize);
}

// The copy of a password-protected document opens with the password the user gives; without
// one the recovery fails and leaves the folder as it was.
void TestAnnotationCommands::recoveryAsksForThePassword()
{
    const QString path = opentest::work(QStringLiteral("locked.pdf"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(QFile::copy(opentest::fixture("pdf/libreoffice-writer-password.pdf"), path));
    const auto handler = BackupRegistry::instance()->handlerFor(path);
    handler->write(noOpRecord());

    for (const bool answered : {false, true}) {
        opentest::FakePrompts prompts;
        if (answered)
            prompts.answerPassword(QStringLiteral("openpassword"));
        auto again = std::make_shared<AutoSaveHandler>(handler->sourcePath(), handler->backupDir());
        QSignalSpy finished(again.get(), &AutoSaveHandler::finishNotify);
        QSignalSpy failed(again.get(), &AutoSaveHandler::errorNotify);
        QSignalSpy one(again.get(), &AutoSaveHandler::restoreOneNotify);
        again->recover(&prompts);
        QVERIFY(QTest::qWaitFor([&] { return finished.count() + failed.count() == 1; }, testwait::kStateTimeout));
        QCOMPARE(prompts.questions().size(), 1);
        QCOMPARE(finished.count(), answered ? 1 : 0);
        QCOMPARE(one.count(), answered ? 1 : 0);
        const std::unique_ptr<DocumentDetail> restored(again->takeRecoveredDocument());
        QCOMPARE(restored != nullptr, answered);
        QVERIFY(QFile::exists(handler->backupCopyPath()));
        QVERIFY(QFile::exists(handler->journalPath()));
    }
}

// A stamp whose drawing is too large for a record (forms fanning out 4^14): moving it is one
// undo step, its record is not made, and the journal pauses in its turn instead of hanging; the
// new base it takes holds the move, and a replay gives the document as it is.
void TestAnnotationCommands::unrecordableChangePausesTheJournal()
{
    OpenDocument open;
    QVERIFY(open.open("woven.pdf", ++m_nextId, hostileannots::pdfWithFanOutStamp(14)));
    DocumentDetail* document = open.document.get();
    const auto handler = document->autoSaveHandler();
    const auto stamp = open.annotationAt(0, 0);
    QVERIFY(stamp);
    const QRectF before = placeOf(stamp);
    const QRectF after = before.translated(40, -30);

    QSignalSpy paused(handler.get(), &AutoSaveHandler::pausedNotify);
    QVERIFY(document->pushCommand(
        new ModifyAnnotationCommand(document, placer(stamp, after), placer(stamp, before), stamp, nullptr, false)));
    QVERIFY(paused.count() == 1 || paused.wait(testwait::kStateTimeout));
    QCOMPARE(document->undoStack()->count(), 1);
    QCOMPARE(placeOf(stamp), after);
    QVERIFY(QTest::qWaitFor([&] { return !handler->isFrozen(); }, testwait::kStateTimeout));
    QCOMPARE(open.journalBlocks(), 0);

    const auto restored = recover(handler, nullptr);
    QVERIFY(restored);
    QCOMPARE(describePage(restored.get(), 0), describePage(document, 0));
    DocumentWorker::instance()->setCurrentDocument(document->id());
}

int main(int argc, char** argv)
{
    Application app(argc, argv); // holds the engine factory
    TestAnnotationCommands test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_annotationcommands.moc"
