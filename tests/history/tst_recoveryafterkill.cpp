// The real thing: a program process edits a fixture (adds, changes and removes annotations)
// and is killed with SIGKILL; the next start offers "自动保存", is answered "是", and the
// restored document carries every edit. An edit in the tab of another document body of an OFD
// package comes back in a tab of that body. A backup that cannot be restored is logged and
// named by its file, and kept.
#include "HistoryTestSupport.h"
#include "KillRecoverySupport.h"

#include "../window/WindowTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "document/DocumentNames.h"
#include "document/SaveTargetChooser.h"
#include "history/AnnotationCommands.h"
#include "history/AutoSaveAnnotItems.h"
#include "ofd/OFDDocBodyManagerWidget.h"
#include "window/MainWindow.h"

#include <kestrum/docbody.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <sstream>

using namespace historytest;

namespace {

// The executable plays two roles, chosen by main() from the environment: a child that edits
// documents and waits to be killed, or the test that starts the child and checks the next start.
// The child hands its result over in two ways, the journal in the backup folder and a description
// written to the file named by kChildExpected. The test then builds a MainWindow with the startup
// check pending and compares describeDocument() of what comes back with that description. The
// order matters: the child reports ready once the journal holds the blocks it waits for, since a
// kill before that would lose edits the description already contains.
const char* const kChildFixture = "LEXVANE_EDIT_CHILD";
const char* const kChildExpected = "LEXVANE_EDIT_EXPECTED";
// Carries the data row's flow to the child and, by being set at all, makes main() choose the body
// tab child.
const char* const kBodyFlow = "LEXVANE_BODY_TAB_FLOW";

// The annotation is built on the document worker; sync() blocks until the lambda is through, so
// its by-reference captures stay valid. The rectangle still has to be pushed in an
// AddAnnotationCommand by the caller to become a step that can be undone.
PageAnnotation::Ptr createRectangle(OpenDocument& open, const QRectF& rect)
{
    PageGraphicsItem* item = open.pageItem(0);
    PageAnnotation::Ptr annotation;
    DocumentWorker::instance()->sync<void>(
        [&] { annotation = AnnotationCreator(open.document->pdfDocument(), item).createRectangle(rect); });
    return annotation;
}

// The old contents are read when the command is built, so that undo has a value to set back. A
// command built before an earlier change of the same annotation would therefore undo to an
// outdated text.
ModifyAnnotationCommand* contentsCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation,
                                         const QString& text)
{
    const QString old = annotation->createAnnotation()->contents();
    return new ModifyAnnotationCommand(document, contentsSetter(annotation, text), contentsSetter(annotation, old),
                                       annotation, nullptr, true);
}

// The child: the edits, the expected annotations written out, then waiting to be killed.
int runChild(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    OpenDocument open;
    // Each failing step hands notReady() its own number, so the number tells how far the child
    // came.
    if (!open.open(QString::fromLocal8Bit(qgetenv(kChildFixture)), 7))
        return killtest::notReady(2, "the document to open");
    DocumentDetail* document = open.document.get();
    // Counted before any push, so the rectangles added below are not part of it and existing - 1
    // is an index within the fixture's own annotations.
    const int existing = engineAnnots(document, 0).size();

    int pushed = 0;
    const auto first = createRectangle(open, QRectF(50, 60, 120, 80));
    const auto second = createRectangle(open, QRectF(200, 300, 90, 40));
    if (!first || !second)
        return killtest::notReady(3, "the two rectangles to be made");
    document->pushCommand(new AddAnnotationCommand(document, first, nullptr, true));
    document->pushCommand(new AddAnnotationCommand(document, second, nullptr, true));
    document->pushCommand(contentsCommand(document, second, QStringLiteral("第二个，改过")));
    pushed += 3;
    // Two annotations are needed because one is changed and another removed; with a single one,
    // existing - 1 and 0 would be the same. The change goes first, as the removal at index 0
    // shifts the indexes behind it.
    if (existing >= 2) {
        document->pushCommand(contentsCommand(document, open.annotationAt(0, existing - 1), QStringLiteral("changed")));
        document->pushCommand(new RemoveAnnotationCommand(document, open.annotationAt(0, 0), nullptr));
        pushed += 2;
    }
    // One more that is undone: the journal drops it again.
    const auto third = createRectangle(open, QRectF(300, 400, 50, 50));
    document->pushCommand(new AddAnnotationCommand(document, third, nullptr, false));
    document->undo();
    // The third rectangle and its undo count as two steps that leave no block. With two or more
    // existing annotations pushed ends at 3 + 2 + 2 = 7 and the journal must hold 5 blocks;
    // otherwise it ends at 5 and 3 are expected.
    pushed += 2;

    open.settle();
    // The description is written after this wait, so each edit it shows already has its block when
    // the kill comes.
    if (!QTest::qWaitFor([&] { return open.journalBlocks() == pushed - 2; }, testwait::kStateTimeout))
        return killtest::notReady(4, "the journal's block of every edit left");
    return killtest::reportReadyAndWait(app, kChildExpected, describeDocument(document), 5);
}

// Whether the document's queued steps, a base the journal takes among them, are through.
bool settled(DocumentDetail* document)
{
    // An empty job is queued behind the steps already waiting, and its callback sets the flag once
    // they are through. The frozen state is looked at second, because one of those queued steps
    // may be what freezes the journal.
    bool done = false;
    document->async<void>([] {}, [&done] { done = true; });
    return QTest::qWaitFor([&] { return done; }, testwait::kStateTimeout)
        && QTest::qWaitFor([&] { return !document->autoSaveHandler()->isFrozen(); }, testwait::kStateTimeout);
}

// The child in a window: a package of two bodies (the second imported now, or saved so and
// opened again), an ellipse drawn in the tab of its second body (or in that tab once it went on
// in another file by 另存为); that body's annotations are written out.
int runBodyTabFlow(QCoreApplication& app, MainWindow& window)
{
    // Works on copies, since two of the flows save the package over its own path.
    const QString path = windowtest::copyFixture("ofd/helloworld.ofd", QStringLiteral("package.ofd"));
    const QString added = windowtest::copyFixture("ofd/1.ofd", QStringLiteral("added.ofd"));
    QList<DocumentDetail*> opened = windowtest::openAndWait(&window, {path});
    if (opened.size() != 1)
        return killtest::notReady(2, "the package to open");
    DocumentDetail* root = opened.first();
    {
        // The import is called on the panel directly, without showing it. The panel lives just for
        // this block and is gone before the wait for the imported body.
        OFDDocBodyManagerWidget panel(root, nullptr);
        panel.importDocBodies({added});
    }
    if (!settled(root))
        return killtest::notReady(3, "the imported body to settle");
    // "imported" takes neither of the branches below and goes on in the same session; "reopened"
    // and "saved as" both save, close and open the package again first.
    const QByteArray flow = qgetenv(kBodyFlow);
    if (flow == "reopened" || flow == "saved as") {
        root->save(false);
        // A package that still needs saving would bring up a question on closing, which nothing in
        // this process answers.
        if (root->needsSave() || !window.closeAllDocuments())
            return killtest::notReady(4, "the package to be saved and closed");
        opened = windowtest::openAndWait(&window, {path});
        if (opened.size() != 1)
            return killtest::notReady(5, "the saved package to open again");
        // The pointer from before closing belongs to a closed document and must be replaced before
        // its next use.
        root = opened.first();
    }
    // The imported body is found under the name Doc_1, which the test also expects at the end of
    // the restored tab's body path.
    window.openDocumentBody(root, DocumentNames::bodyNamed(root->pdfDocument().get(), QStringLiteral("Doc_1")));
    DocumentDetail* body = window.activeDocument();
    auto* view = body ? qobject_cast<DocumentGraphicsView*>(body->view()) : nullptr;
    // If the active document is still the root, the tab of the body did not open, and the ellipse
    // would land in the wrong body.
    if (!view || body == root)
        return killtest::notReady(6, "the second body's tab with its view");
    if (flow == "saved as") {
        const QString moved = QDir::current().absoluteFilePath(QStringLiteral("moved.ofd"));
        // A file left by an earlier run must not stand at the target. The asker then answers the
        // question for a path without a dialog.
        QFile::remove(moved);
        SaveTargetChooser::setAsker([moved](const QString&, const QString&, const QString&, QString*) { return moved; });
        // The spy is connected before saveAs() so that the notification cannot be missed, however
        // early it comes.
        QSignalSpy savedAs(body, &DocumentDetail::savedAsNotify);
        window.saveAs();
        if (!QTest::qWaitFor([&] { return savedAs.count() == 1; }, testwait::kStateTimeout)
            || body->filePath() != moved)
            return killtest::notReady(11, "the body's tab saved as another file");
    }
    PageGraphicsItem* page = nullptr;
    // The scene may not have its page item yet, so each poll asks again; the assignment inside the
    // condition leaves the found item in page.
    if (!QTest::qWaitFor([&] { return (page = view->documentScene()->pageItem(0)) != nullptr; },
                         testwait::kStateTimeout))
        return killtest::notReady(7, "the body's first page item");
    PageAnnotation::Ptr ellipse;
    DocumentWorker::instance()->sync<void>(
        [&] { ellipse = AnnotationCreator(body->pdfDocument(), page).createOval(QRectF(40, 50, 120, 70)); });
    if (!ellipse || !body->pushCommand(new AddAnnotationCommand(body, ellipse, nullptr, true)))
        return killtest::notReady(8, "the ellipse to be added");
    // Waits for a count of exactly one, the ellipse. A block left over from the import or the save
    // would keep this from coming true.
    if (!QTest::qWaitFor([&] { return body->autoSaveHandler()->readHeader().second == 1; }, testwait::kStateTimeout))
        return killtest::notReady(9, "the journal's block of the ellipse");
    return killtest::reportReadyAndWait(app, kChildExpected, describeDocument(body), 10);
}

// A flow that failed ends the child at once with its code: closing the window would ask about
// the changed documents.
int runBodyTabChild(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    MainWindow window(nullptr);
    window.show();
    const int code = runBodyTabFlow(app, window);
    // _Exit() neither runs destructors nor flushes stdio, so buffered output has to be written out
    // by hand first.
    std::fflush(stdout);
    std::_Exit(code);
}

} // namespace

// The two data-driven tests start a child and kill it. The third builds its broken backup in this
// process, since it needs no edits to compare.
class TestRecoveryAfterKill : public QObject {
    Q_OBJECT

private slots:
    // The worker runs for the whole class, as opening and restoring documents depends on it; the
    // children start one of their own.
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void everyEditSurvives_data();
    void everyEditSurvives();
    void bodyTabEditSurvives_data();
    void bodyTabEditSurvives();
    void failureIsLoggedWithTheDocumentsFile();

private:
    windowtest::WorkerThread m_worker;
};

void TestRecoveryAfterKill::everyEditSurvives_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << "pdf/annotated_pdf.pdf";
    QTest::newRow("ofd") << "ofd/ano.ofd";
}

void TestRecoveryAfterKill::everyEditSurvives()
{
    QFETCH(QString, fixture);
    BackupRegistry* registry = BackupRegistry::instance();
    // Entries left by an earlier run would add to the count checked below and would be offered for
    // restoring as well.
    registry->removeAll();

    const QString expectedPath = QDir::current().absoluteFilePath("expected.txt");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This variable is what sends the started program into runChild().
    environment.insert(kChildFixture, fixture);
    environment.insert(kChildExpected, expectedPath);
    QStringList expected;
    const QString failure = killtest::runChildAndKill(environment, expectedPath, &expected);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Makes sure the description really holds the changed text; without it, two descriptions
    // lacking the edit could compare equal.
    QVERIFY(expected.join('\n').contains(QStringLiteral("第二个，改过")));

    const QList<BackupRegistry::Entry> entries = registry->recoverableDocuments();
    QCOMPARE(entries.size(), 1);
    // Kept now, because the entry is gone once the restored document has been discarded.
    const QString source = entries.first().sourcePath;

    // The next start.
    killtest::RestorePromptAnswerer answerer;
    // The check is armed before the window exists, since the window is what asks the question; the
    // answerer has to be in place by then too.
    registry->setStartupCheckPending(true);
    {
        MainWindow window(nullptr);
        // Restoring goes on while the event loop runs, so the document count has to be awaited.
        QVERIFY(QTest::qWaitFor([&] { return window.documentCount() == 1; }, testwait::kStateTimeout));
        QVERIFY(answerer.texts().contains(QStringLiteral("自动保存")));
        QVERIFY(answerer.texts().contains(QStringLiteral("是")));
        DocumentDetail* restored = window.documents().first();
        QVERIFY(restored->isAutoSaved());
        QVERIFY(restored->displayName().contains(QStringLiteral("(自动保存)")));
        QCOMPARE(describeDocument(restored), expected);
        // Stopped here so that it does not answer the question about discarding, which belongs to
        // the BoxAnswerer below.
        answerer.stop();

        // Its file is the copy in the backup folder; a save proposes the name and the folder of
        // the document it restores.
        QVERIFY(QFileInfo(restored->filePath()).absolutePath() != QFileInfo(source).absolutePath());
        // The asker notes the proposed start and answers with an empty path, so neither call saves
        // anything and the document is still an auto-saved one afterwards.
        QStringList proposed;
        SaveTargetChooser::setAsker([&proposed](const QString&, const QString& start, const QString&, QString*) {
            proposed << start;
            return QString();
        });
        restored->save(false);
        restored->saveAs();
        // The asker is shared by the whole process and captures a local list by reference, so it
        // must be taken out before that list goes.
        SaveTargetChooser::setAsker({});
        // The first entry comes from save(), which proposes the full source path; the second from
        // saveAs(), which proposes the folder.
        QCOMPARE(proposed, QStringList({source, QFileInfo(source).absolutePath()}));
        QVERIFY(restored->isAutoSaved());

        windowtest::BoxAnswerer discard({QStringLiteral("reject")});
        QVERIFY(window.closeAllDocuments());
    }
    // Discarding the restored document has to take its backup along, or the next start would offer
    // it again.
    QVERIFY(registry->recoverableDocuments().isEmpty());
}

void TestRecoveryAfterKill::bodyTabEditSurvives_data()
{
    QTest::addColumn<QString>("flow");
    QTest::newRow("body imported in this session") << "imported";
    QTest::newRow("two-body package opened again") << "reopened";
    QTest::newRow("body tab saved as another file") << "saved as";
}

// The edit is made in the tab of a second body, but it has to come back through the package's
// single backup entry: one entry, two tabs.
void TestRecoveryAfterKill::bodyTabEditSurvives()
{
    QFETCH(QString, flow);
    BackupRegistry* registry = BackupRegistry::instance();
    registry->removeAll();

    const QString expectedPath = QDir::current().absoluteFilePath("expected-body.txt");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kBodyFlow, flow);
    environment.insert(kChildExpected, expectedPath);
    QStringList expected;
    const QString failure = killtest::runChildAndKill(environment, expectedPath, &expected);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The ellipse was drawn at x 40 with width 120, so its horizontal extent reads 40 to 40 + 120
    // = 160. Finding it proves that the description is of the edited body.
    QVERIFY(expected.join('\n').contains(QStringLiteral("|40 160 ")));

    registry->validate();
    QCOMPARE(registry->recoverableDocuments().size(), 1);
    killtest::RestorePromptAnswerer answerer;
    registry->setStartupCheckPending(true);
    {
        MainWindow window(nullptr);
        QVERIFY(QTest::qWaitFor([&] { return window.documentCount() == 2; }, testwait::kStateTimeout));
        answerer.stop();
        // The root comes first and the body's tab second; the comparison of rootDocument() below
        // relies on this order.
        DocumentDetail* restored = window.documents().at(0);
        DocumentDetail* body = window.documents().at(1);
        QVERIFY(restored->isAutoSaved());
        QCOMPARE(body->rootDocument(), restored);
        QCOMPARE(body->currentDocBodyPath(), restored->filePath() + QStringLiteral("/Doc_1"));
        QVERIFY(body->isAutoSaved());
        QCOMPARE(describeDocument(body), expected);
        // The root body must lack the ellipse. If both descriptions were equal, the comparison
        // above could not tell which body got the edit.
        QVERIFY(describeDocument(restored) != expected);

        // One question covers the package's tabs; both are discarded.
        windowtest::BoxAnswerer discard({QStringLiteral("reject"), QStringLiteral("reject")});
        QVERIFY(window.closeAllDocuments());
        QCOMPARE(discard.prompts().size(), 1);
    }
    QVERIFY(registry->recoverableDocuments().isEmpty());
}

// Builds a backup whose journal has a block but whose document copy is gone, then starts a window
// on it. The log must give the full path, the message box the file name.
void TestRecoveryAfterKill::failureIsLoggedWithTheDocumentsFile()
{
    BackupRegistry* registry = BackupRegistry::instance();
    registry->removeAll();
    const QString path = opentest::work(QStringLiteral("lost-copy.pdf"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy() does not overwrite, so a file from an earlier run would make the copy fail.
    QFile::remove(path);
    QVERIFY(QFile::copy(opentest::fixture("pdf/minimal-document.pdf"), path));
    {
        const auto handler = registry->handlerFor(path);
        // One written record is enough to make the document recoverable. Deleting the copy
        // afterwards leaves nothing to replay the record on.
        auto record = std::make_shared<AutoSaveRemoveAnnotItem>(nullptr, AutoSaveBlock());
        record->setAnnotIndex(-1);
        handler->write(record);
        QVERIFY(QFile::remove(handler->backupCopyPath()));
    }

    std::ostringstream log;
    // The capturing sink writes into the local stream, so the previous logger has to be set again
    // before the stream goes out of scope.
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
    killtest::RestorePromptAnswerer answerer;
    windowtest::BoxAnswerer tips;
    registry->setStartupCheckPending(true);
    {
        MainWindow window(nullptr);
        // No document will open here, so the message box is the sign that the attempt is over.
        QVERIFY(QTest::qWaitFor([&] { return !tips.tips().isEmpty(); }, testwait::kStateTimeout));
        QCOMPARE(window.documentCount(), 0);
    }
    spdlog::set_default_logger(previous);
    const QString text = QString::fromStdString(log.str());
    QVERIFY2(text.contains(QStringLiteral("文件恢复失败：") + path), qPrintable(text));
    // The user is told by the file's name; the backup stays for the next start.
    QCOMPARE(tips.tips().size(), 1);
    QVERIFY2(tips.tips().first().contains(QStringLiteral("“lost-copy.pdf”")), qPrintable(tips.tips().first()));
    // The failed attempt must leave the entry in place; it is cleared by hand afterwards so that
    // nothing stays behind for a later run.
    QCOMPARE(registry->recoverableDocuments().size(), 1);
    registry->removeAll();
}

// The child roles are looked for before the test object is made. kChildExpected plays no part in
// the choice, as both children use it.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty(kChildFixture))
        return runChild(argc, argv);
    if (!qEnvironmentVariableIsEmpty(kBodyFlow))
        return runBodyTabChild(argc, argv);
    Application app(argc, argv);
    TestRecoveryAfterKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recoveryafterkill.moc"
