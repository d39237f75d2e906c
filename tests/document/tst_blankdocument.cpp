// New blank OFD and PDF documents.
#include "OpenTestSupport.h"

#include "app/AppPaths.h"
#include "app/AppPreference.h"
#include "app/Application.h"
#include "app/FileUtils.h"
#include "app/Json.h"
#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "history/UndoStack.h"
#include "view/DisplayController.h"
#include "window/WindowContext.h"

#include <QUndoCommand>
#include <QtTest>

using namespace opentest;
using nsKestrum::IPDFDocInfo;
using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFDocPages;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFWideString;
using nsKestrum::PdfAutoPtr;

namespace {

// The name is a stem: createNewDocument adds a number and a suffix, so kind 0 turns it into
// "无标题-1.ofd" and kind 1 into "无标题-1.pdf". Orientation 0 gives upright pages, 1 lays them on their
// side.
BlankFileSetting blank(int pageCount = 1, int orientation = 0)
{
    BlankFileSetting setting;
    setting.fileName = QStringLiteral("无标题");
    setting.pageCount = pageCount;
    setting.pageSize = QPageSize(QPageSize::A4);
    setting.orientation = orientation;
    return setting;
}

// Pages and their sizes of a file, read by an engine document of its own.
QList<QSizeF> pageSizesOf(const QString& path)
{
    // An empty list is returned for a file that cannot be opened as well as for one without pages.
    QList<QSizeF> sizes;
    // Declared before the document because the engine receives a bare pointer to it. Locals are
    // destroyed in reverse order, so the stream outlives its reader.
    const auto stream = createPDFFileStream(path);
    if (!stream->open(QIODevice::ReadOnly))
        return sizes;
    const PdfAutoPtr<IPDFDocument> document(Application::instance()->pdfFactory()->CreateDocument());
    if (document->Open(stream.get(), "", 0) != IPDFDocument::OpenSuccess)
        return sizes;
    const PdfAutoPtr<IPDFDocPages> pages(document->GetPages());
    // Each page is held by a temporary that releases it at the end of the statement, after its
    // size has been converted.
    for (int i = 0; i < pages->GetCount(); ++i)
        sizes << toQSizeF(PdfAutoPtr<IPDFDocPage>(pages->GetPage(i))->GetSize());
    document->Close();
    return sizes;
}

// Context for newUntilSaved, which needs a document wired to a window. The other tests pass null
// to DocumentDetail.
class Window : public WindowContext {
public:
    Window() : WindowContext(nullptr) {}
};

} // namespace

class TestBlankDocument : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fileNames();
    void pageSizes_data();
    void pageSizes();
    void information_data();
    void information();
    void newUntilSaved();
    void firstSave_data();
    void firstSave();
    void savedDocumentLeavesNextBlankFile();

private:
    // One worker shared by all tests: started before the first and stopped after the last.
    WorkerThread m_worker;
};

void TestBlankDocument::initTestCase()
{
    m_worker.start();
}

void TestBlankDocument::cleanupTestCase()
{
    m_worker.stop();
}

// Runs before every test function and every data row. The new-document folder is emptied because
// numbering skips existing files, and several tests expect to get number 1. USER is set again each
// time because one row of information() removes it.
void TestBlankDocument::init()
{
    QDir(newCreateTempDir(QString())).removeRecursively();
    QDir(work(QString())).removeRecursively();
    QVERIFY(QDir().mkpath(work(QString())));
    QVERIFY(QDir().mkpath(QStringLiteral("Settings/Document")));
    qputenv("USER", "tester");
}

void TestBlankDocument::cleanup()
{
    // The asker set in firstSave captures that function's locals by reference, so it must be
    // dropped before another test can call it. This slot runs even when a check has failed half
    // way.
    SaveTargetChooser::setAsker({});
}

// Numbers count per suffix from 1, skipping files already in the new-document folder.
void TestBlankDocument::fileNames()
{
    // All four documents stay alive until the end of the test. Destroying an unsaved one deletes
    // its file, which would free its number for the next.
    DocumentDetail first(nullptr);
    QVERIFY(first.createNewDocument(0, blank()));
    QCOMPARE(first.filePath(), newCreateTempDir(QStringLiteral("无标题-1.ofd")));
    QVERIFY(QFileInfo::exists(first.filePath()));
    DocumentDetail second(nullptr);
    QVERIFY(second.createNewDocument(0, blank()));
    QCOMPARE(QFileInfo(second.filePath()).fileName(), QStringLiteral("无标题-2.ofd"));
    DocumentDetail third(nullptr);
    QVERIFY(third.createNewDocument(0, blank()));
    QCOMPARE(QFileInfo(third.filePath()).fileName(), QStringLiteral("无标题-3.ofd"));
    DocumentDetail pdf(nullptr);
    // Three OFD files exist by now, yet the first PDF still gets number 1.
    QVERIFY(pdf.createNewDocument(1, blank()));
    QCOMPARE(QFileInfo(pdf.filePath()).fileName(), QStringLiteral("无标题-1.pdf"));
    QVERIFY(pdf.isPdf());
    QVERIFY(third.isOfd());
}

void TestBlankDocument::pageSizes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSizeF>("size");

    // A4 is 210 x 297 mm, about 595.28 x 841.89 points, hence 595 x 842 after rounding.
    QTest::newRow("ofd, A4 portrait") << 0 << 2 << 0 << QSizeF(595, 842);
    QTest::newRow("ofd, A4 landscape") << 0 << 1 << 1 << QSizeF(842, 595);
    QTest::newRow("pdf, A4 portrait") << 1 << 3 << 0 << QSizeF(595, 842);
    QTest::newRow("pdf, A4 landscape") << 1 << 1 << 1 << QSizeF(842, 595);
    // The size is not compared in this row, since neither loop runs for zero pages.
    QTest::newRow("ofd, no pages") << 0 << 0 << 0 << QSizeF();
}

void TestBlankDocument::pageSizes()
{
    QFETCH(int, kind);
    QFETCH(int, pageCount);
    QFETCH(int, orientation);
    QFETCH(QSizeF, size);

    DocumentDetail document(nullptr);
    QVERIFY(document.createNewDocument(kind, blank(pageCount, orientation)));
    QCOMPARE(document.pageCount(), pageCount);
    QCOMPARE(document.displayController()->pageCount(), pageCount);
    for (int i = 0; i < pageCount; ++i) {
        // Both sides are rounded because the exact size in points is fractional.
        const QSizeF pageSize = toQSizeF(document.page(i)->GetSize());
        QCOMPARE(qRound(pageSize.width()), qRound(size.width()));
        QCOMPARE(qRound(pageSize.height()), qRound(size.height()));
    }
    // The file written holds the same pages.
    const QList<QSizeF> written = pageSizesOf(document.filePath());
    QCOMPARE(written.size(), pageCount);
    for (const QSizeF& pageSize : written)
        QCOMPARE(pageSize.toSize(), size.toSize());
}

void TestBlankDocument::information_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("withUser");
    QTest::newRow("ofd") << 0 << true;
    QTest::newRow("pdf") << 1 << true;
    QTest::newRow("ofd, no USER") << 0 << false;
}

void TestBlankDocument::information()
{
    QFETCH(int, kind);
    QFETCH(bool, withUser);
    if (!withUser)
        qunsetenv("USER");

    DocumentDetail document(nullptr);
    // Ten characters cover "D:" and yyyyMMdd. The day is taken before and after creation so that a
    // run across midnight still passes.
    const QString before = currentPdfDateString().left(10);
    QVERIFY(document.createNewDocument(kind, blank()));
    const QString after = currentPdfDateString().left(10);
    QCOMPARE(document.producer(), QStringLiteral("Quorvel OFD"));
    QCOMPARE(document.creator(), QStringLiteral("Quorvel OFD"));
    QCOMPARE(document.author(), withUser ? QStringLiteral("tester") : QString());
    const QString created = document.creationDate();
    // 23 characters are "D:" (2), fourteen digits from year to second, and an offset such as
    // +08'00' (7).
    QVERIFY2(created.size() == 23, qPrintable(created));
    // The day written is the day read back, also where a format keeps no time of day.
    QVERIFY2(created.left(10) == before || created.left(10) == after, qPrintable(created));
    if (kind == 0) {
        QCOMPARE(document.ofdCreatorVersion(), QStringLiteral("2.0.40"));
    } else {
        // Written with the machine's own offset.
        QVERIFY2(created.endsWith(pdfDateString(QDateTime::currentDateTime()).right(7)), qPrintable(created));
        const PdfAutoPtr<IPDFWideString> version(document.docInfo()->GetCreatorVersion());
        QCOMPARE(toQString(version), QStringLiteral("2.0.40"));
    }
}

// State 0x40 until the first save; the undo stack and the display state are wired as for
// an opened document.
void TestBlankDocument::newUntilSaved()
{
    Window window;
    DocumentDetail document(&window);
    QVERIFY(document.createNewDocument(0, blank(3)));
    // The whole word is compared, so no other state bit may be set beside NewDocument.
    QCOMPARE(document.stateWord(), quint32(DocumentDetail::NewDocument));
    QVERIFY(document.isNewDocument());
    QVERIFY(document.needsSave());
    QVERIFY(document.permission());

    // Pushing a command must report an unclean document and undoing it a clean one. The spy is
    // cleared in between so that the second check cannot be met by an earlier signal.
    QSignalSpy clean(&document, &DocumentDetail::cleanChanged);
    QVERIFY(document.pushCommand(new QUndoCommand));
    QVERIFY(clean.contains(QVariantList{false}));
    clean.clear();
    document.undo();
    QVERIFY(clean.contains(QVariantList{true}));

    // Index 2 is the last of the three pages. The display state is expected on disk at once,
    // stored under the document's file path as key.
    document.displayController()->setPageIndex(2);
    const QJsonObject entry = Json(AppPaths::writablePath(QStringLiteral("Settings/Document/DisplayState.json")), QStringLiteral("$"))
                                  .memberValue(document.filePath())
                                  .toObject();
    QCOMPARE(entry.value(QStringLiteral("PageIndex")).toInt(), 2);

    // An unsaved blank document takes its file with it.
    QString droppedPath;
    {
        // Goes out of scope without being saved, while the outer document lives on and must keep
        // its own file.
        DocumentDetail dropped(nullptr);
        QVERIFY(dropped.createNewDocument(1, blank()));
        droppedPath = dropped.filePath();
        QVERIFY(QFileInfo::exists(droppedPath));
    }
    QVERIFY(!QFileInfo::exists(droppedPath));
    QVERIFY(QFileInfo::exists(document.filePath()));
}

void TestBlankDocument::firstSave_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target");
    QTest::newRow("ofd") << 0 << "saved.ofd";
    QTest::newRow("pdf") << 1 << "saved.pdf";
}

void TestBlankDocument::firstSave()
{
    QFETCH(int, kind);
    QFETCH(QString, target);
    const QString targetPath = work(target);
    QString offered;
    // Answers in place of a dialog: it records the path offered as a start and always chooses the
    // target.
    SaveTargetChooser::setAsker([&](const QString&, const QString& start, const QString&, QString*) {
        offered = start;
        return targetPath;
    });

    DocumentDetail document(nullptr);
    QVERIFY(document.createNewDocument(kind, blank(2)));
    const QString blankPath = document.filePath();
    // Set before saving so that the checks at the end show the title surviving the move to the new
    // file.
    document.setTitle(QStringLiteral("新文档"));
    document.save(false);

    // Proposed under its name in a folder of the user's, never the program's own or the
    // current folder.
    const QFileInfo proposal(offered);
    QCOMPARE(proposal.fileName(), QFileInfo(blankPath).fileName());
    QVERIFY2(proposal.isAbsolute() && proposal.absoluteDir().exists(), qPrintable(offered));
    // The proposal must lie outside the folder that holds the blank file.
    QVERIFY(proposal.absolutePath() != QFileInfo(blankPath).absolutePath());
    QCOMPARE(document.filePath(), targetPath);
    QVERIFY(!document.isNewDocument());
    QCOMPARE(document.stateWord(), quint32(DocumentDetail::Clean));
    // Once saved elsewhere, the document leaves no file behind in the new-document folder.
    QVERIFY(!QFileInfo::exists(blankPath));
    QCOMPARE(pageSizesOf(targetPath).size(), 2);
    QCOMPARE(document.title(), QStringLiteral("新文档"));
    QCOMPARE(document.producer(), QStringLiteral("Quorvel OFD"));
}

// After its first save the name of a blank document is free again; the next blank document
// of that name keeps its file when the first is closed.
void TestBlankDocument::savedDocumentLeavesNextBlankFile()
{
    SaveTargetChooser::setAsker(
        [this](const QString&, const QString&, const QString&, QString*) { return work(QStringLiteral("a.ofd")); });
    // Held by pointer so that it can be destroyed while the second document is still alive.
    auto saved = std::make_unique<DocumentDetail>(nullptr);
    QVERIFY(saved->createNewDocument(0, blank()));
    QVERIFY(saved->saveNewDocument());

    DocumentDetail next(nullptr);
    QVERIFY(next.createNewDocument(0, blank()));
    QCOMPARE(QFileInfo(next.filePath()).fileName(), QStringLiteral("无标题-1.ofd"));
    // The destructor must not delete by the old path, which now belongs to the second document.
    saved.reset();
    QVERIFY(QFileInfo::exists(next.filePath()));
    QVERIFY(QFileInfo::exists(work(QStringLiteral("a.ofd"))));
}

int main(int argc, char** argv)
{
    // Created before the test object and destroyed after it, because pageSizesOf reaches the
    // engine factory through Application::instance().
    Application app(argc, argv);
    opentest::DialogPromptsInUse prompts;
    TestBlankDocument test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_blankdocument.moc"
