// Several documents journaled when the program was killed: the next start restores them one
// after another, each with its edits; one that cannot be restored is named to the user, keeps
// its backup and does not hold back the others.
#include "HistoryTestSupport.h"
#include "KillRecoverySupport.h"

#include "../window/WindowTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "history/AnnotationCommands.h"
#include "window/MainWindow.h"

using namespace historytest;

namespace {

// Two documents are edited in one child process, which is killed while both are open, and the next
// start has to bring both back. The child writes its annotation lines with the file name in front,
// so the test can pick out each restored document's share from one list. In the second data row a
// document's copy is deleted before the start, which must fail that document alone. The variable
// named here also makes main() run the child.
const char* const kChildExpected = "LEXVANE_SEVERAL_EXPECTED";
const char* const kFixtures[] = {"pdf/annotated_pdf.pdf", "ofd/ano.ofd"};

// Adds a rectangle and gives it a text; false when the journal did not take both.
bool edit(OpenDocument& open, const QString& text)
{
    DocumentDetail* document = open.document.get();
    // By the second call two documents are open, so the worker is pointed at this one before the
    // job below runs on it.
    DocumentWorker::instance()->setCurrentDocument(document->id());
    PageGraphicsItem* item = open.pageItem(0);
    PageAnnotation::Ptr annotation;
    DocumentWorker::instance()->sync<void>(
        [&] { annotation = AnnotationCreator(document->pdfDocument(), item).createRectangle(QRectF(80, 90, 100, 60)); });
    if (!annotation)
        return false;
    // Two pushes give the two blocks awaited below. The undo text is empty because the rectangle
    // is new and has had no text yet.
    document->pushCommand(new AddAnnotationCommand(document, annotation, nullptr, true));
    document->pushCommand(new ModifyAnnotationCommand(document, contentsSetter(annotation, text),
                                                      contentsSetter(annotation, QString()), annotation, nullptr,
                                                      true));
    open.settle();
    return QTest::qWaitFor([&] { return open.journalBlocks() == 2; }, testwait::kStateTimeout);
}

// "<file name>\t<annotation>" for every annotation of the document.
QStringList describeWithName(DocumentDetail* document)
{
    // The name in front is what linesOf() later selects by.
    QStringList lines;
    const QString name = QFileInfo(document->filePath()).fileName();
    for (const QString& line : describeDocument(document))
        lines << name + QLatin1Char('\t') + line;
    return lines;
}

// The name is escaped because its dot would match any character. The anchor and the tab make the
// whole name match, so a longer name that merely contains it is not taken.
QStringList linesOf(const QStringList& expected, const QString& fileName)
{
    return expected.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(fileName) + "\t"));
}

int runChild(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    // Declared outside the loop so that the first document is still open, with its journal, when
    // the second is edited and the process is killed.
    OpenDocument documents[2];
    QStringList expected;
    for (int i = 0; i < 2; ++i) {
        // The document at index 0 fails with 2, the one at index 1 with 3. Their texts differ as
        // well, 第1个 and 第2个, so mixed-up edits would show.
        if (!documents[i].open(kFixtures[i], 7 + i) || !edit(documents[i], QStringLiteral("第%1个文档，改过").arg(i + 1)))
            return killtest::notReady(2 + i, "the document to open and the journal's blocks of its edits");
        expected << describeWithName(documents[i].document.get());
    }
    return killtest::reportReadyAndWait(app, kChildExpected, expected, 5);
}

} // namespace

class TestRecoveryOfSeveral : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void eachDocumentComesBack_data();
    void eachDocumentComesBack();

private:
    windowtest::WorkerThread m_worker;
};

void TestRecoveryOfSeveral::eachDocumentComesBack_data()
{
    QTest::addColumn<int>("missingCopy"); // the entry whose copy goes before the start; -1 none
    QTest::newRow("both copies") << -1;
    QTest::newRow("first copy missing") << 0;
}

// Runs the child once per row, damages at most one backup, and checks the order, the contents and
// what is left in the registry.
void TestRecoveryOfSeveral::eachDocumentComesBack()
{
    QFETCH(int, missingCopy);
    BackupRegistry* registry = BackupRegistry::instance();
    registry->removeAll();

    const QString expectedPath = QDir::current().absoluteFilePath("expected-several.txt");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildExpected, expectedPath);
    QStringList expected;
    const QString failure = killtest::runChildAndKill(environment, expectedPath, &expected);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    registry->validate();
    const QList<BackupRegistry::Entry> entries = registry->recoverableDocuments();
    QCOMPARE(entries.size(), 2);
    // Kept in the registry's order, which the restored windows are expected to follow.
    QStringList names;
    for (const BackupRegistry::Entry& entry : entries)
        names << QFileInfo(entry.sourcePath).fileName();
    QString missingName;
    QString missingFolder;
    if (missingCopy >= 0) {
        const BackupRegistry::Entry& entry = entries.at(missingCopy);
        missingName = names.at(missingCopy);
        missingFolder = BackupRegistry::absoluteBackupDir(registry->root(), entry.backupDir);
        // Just the copy is deleted; the journal beside it stays and is looked for at the end.
        QVERIFY(QFile::remove(QDir(missingFolder).absoluteFilePath(missingName)));
    }

    killtest::RestorePromptAnswerer answerer;
    // Closes the tip boxes; discards the restored documents when they are closed.
    windowtest::BoxAnswerer tips({QStringLiteral("reject"), QStringLiteral("reject")});
    registry->setStartupCheckPending(true);
    {
        MainWindow window(nullptr);
        // One of the two documents is expected when a copy is missing, otherwise both.
        const int restoredCount = missingCopy >= 0 ? 1 : 2;
        QVERIFY(QTest::qWaitFor([&] { return window.documentCount() == restoredCount; }, testwait::kStateTimeout));
        answerer.stop();
        QStringList restoredNames;
        for (DocumentDetail* restored : window.documents()) {
            QVERIFY(restored->isAutoSaved());
            const QString name = QFileInfo(restored->filePath()).fileName();
            restoredNames << name;
            const QStringList lines = describeWithName(restored);
            QCOMPARE(lines, linesOf(expected, name));
            // Guards against an empty match: with no lines on either side the comparison above
            // would pass without proving any edit.
            QVERIFY(lines.join('\n').contains(QStringLiteral("，改过")));
        }
        if (missingCopy < 0) {
            QCOMPARE(restoredNames, names);
            QVERIFY2(tips.tips().isEmpty(), qPrintable(tips.tips().join('\n')));
        } else {
            // With two entries, 1 - missingCopy is the other one: for missingCopy 0 it is index 1.
            // A third fixture would need a different expression.
            QCOMPARE(restoredNames, QStringList(names.at(1 - missingCopy)));
            // The message may follow the restored document, so it is awaited and not read at once.
            QTRY_COMPARE_WITH_TIMEOUT(tips.tips().size(), 1, testwait::kStateTimeout);
            QVERIFY2(tips.tips().first().contains(missingName), qPrintable(tips.tips().first()));
            // The user is told the document's name, not the place of the backup folder.
            QVERIFY(!tips.tips().first().contains(registry->root()));
        }

        QVERIFY(window.closeAllDocuments());
    }
    // The restored documents were discarded; a failed one's backup waits for the next start.
    const QList<BackupRegistry::Entry> left = registry->recoverableDocuments();
    // The discarded documents take their backups with them, so what remains is the failed one or
    // nothing.
    QCOMPARE(left.size(), missingCopy >= 0 ? 1 : 0);
    if (missingCopy >= 0) {
        QCOMPARE(left.first().sourcePath, entries.at(missingCopy).sourcePath);
        QVERIFY(QFile::exists(QDir(missingFolder).absoluteFilePath(AutoSaveHandler::kJournalName)));
    }
}

// The child must be chosen before the test object exists, or the started process would run the
// tests itself.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty(kChildExpected))
        return runChild(argc, argv);
    Application app(argc, argv);
    TestRecoveryOfSeveral test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recoveryofseveral.moc"
