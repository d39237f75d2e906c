// A program process edits the pages of a fixture (inserts a blank page and another file's
// pages, turns, crops, moves and removes pages) and is killed with SIGKILL; the next start
// restores the document with its pages in the edited order, turned and cropped as they were.
#include "HistoryTestSupport.h"
#include "KillRecoverySupport.h"

#include "../window/WindowTestSupport.h"

#include "history/PageEdits.h"
#include "history/UndoStack.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "window/MainWindow.h"

using namespace historytest;

namespace {

const char* const kChildFixture = "LEXVANE_PAGES_CHILD";
const char* const kChildSource = "LEXVANE_PAGES_SOURCE";
const char* const kChildExpected = "LEXVANE_PAGES_EXPECTED";

// The child: the page edits through the view, the expected pages written out, then waiting.
int runChild(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    OpenDocument open;
    if (!open.open(QString::fromLocal8Bit(qgetenv(kChildFixture)), 9))
        return killtest::notReady(2, "the document to open");
    DocumentDetail* document = open.document.get();
    killtest::ChildView shown(document, QSize(800, 600));
    DocumentGraphicsView& view = shown.view;
    if (!QTest::qWaitForWindowExposed(&view, testwait::kStateTimeout))
        return killtest::notReady(3, "the view to be exposed");

    const QString sourcePath = QString::fromLocal8Bit(qgetenv(kChildSource));
    const pageedits::Source source = pageedits::openSource(sourcePath);
    if (!source.document)
        return killtest::notReady(4, "the document of the inserted pages to open");
    view.onInsertPageFromNew(1, 1);
    view.onInsertPageFromFile(qMakePair(sourcePath, source.document), 0, source.isOfd ? OfdFileType : PdfFileType);
    view.onRotatePage({2}, 0);
    view.onRotatePage({3, 4}, 1);
    view.onPageCropBoxChange({4, 1}, QRectF(40, 60, 300, 400));
    view.onExchangePagesBy({0, 3}, 0, 4);
    // One more that is undone: the journal drops it again.
    view.onRotatePage({1}, 0);
    document->undo();
    if (!open.settle())
        return killtest::notReady(5, "the page edits to settle");
    view.onDeletePage({2});
    const int blocks = 7;
    if (!QTest::qWaitFor([&] { return open.journalBlocks() == blocks; }, testwait::kStateTimeout))
        return killtest::notReady(6, "the journal's seven blocks");
    return killtest::reportReadyAndWait(app, kChildExpected, describePages(document), 7);
}

} // namespace

class TestPageRecoveryAfterKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void pagesComeBackEdited_data();
    void pagesComeBackEdited();

private:
    windowtest::WorkerThread m_worker;
};

void TestPageRecoveryAfterKill::pagesComeBackEdited_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("source");
    // Each document takes the other format's pages.
    QTest::newRow("pdf") << "pdf/pdflatex-4-pages.pdf" << "ofd/Page5.ofd";
    QTest::newRow("ofd") << "ofd/Page5.ofd" << "pdf/pdflatex-4-pages.pdf";
}

void TestPageRecoveryAfterKill::pagesComeBackEdited()
{
    QFETCH(QString, fixture);
    QFETCH(QString, source);
    BackupRegistry* registry = BackupRegistry::instance();
    registry->removeAll();

    // The inserted file goes before the restart: the journal keeps its own copy.
    const QString sourcePath = opentest::work(QStringLiteral("inserted/") + QFileInfo(source).fileName());
    QDir().mkpath(QFileInfo(sourcePath).absolutePath());
    QFile::remove(sourcePath);
    QVERIFY(QFile::copy(opentest::fixture(source), sourcePath));
    QFile::setPermissions(sourcePath, QFile::ReadOwner | QFile::WriteOwner);

    const QString expectedPath = QDir::current().absoluteFilePath("expected-pages.txt");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFixture, fixture);
    environment.insert(kChildSource, sourcePath);
    environment.insert(kChildExpected, expectedPath);
    QStringList expected;
    const QString failure = killtest::runChildAndKill(environment, expectedPath, &expected);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(QFile::remove(sourcePath));

    qInfo() << expected;
    // The blank page, the turns and the crop are there to be restored.
    QVERIFY(expected.join('\n').contains(QStringLiteral("||r0|")));
    QVERIFY(expected.join('\n').contains(QStringLiteral("|r-90|")));
    QVERIFY(expected.join('\n').contains(QStringLiteral("|r90|")));
    QVERIFY(expected.join('\n').contains(QStringLiteral("|40 60 300 400")));

    killtest::restoreOnNextStart([&](DocumentDetail* restored) {
        QCOMPARE(describePages(restored), expected);
        QCOMPARE(restored->pageCount(), expected.size());
    });
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty(kChildFixture))
        return runChild(argc, argv);
    Application app(argc, argv);
    TestPageRecoveryAfterKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagerecoveryafterkill.moc"
