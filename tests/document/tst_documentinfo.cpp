// Document information, and the view state kept per file.
#include "OpenTestSupport.h"

#include "app/AppPaths.h"
#include "app/AppPreference.h"
#include "app/Application.h"
#include "app/Json.h"
#include "document/DocumentDetail.h"
#include "history/UndoStack.h"
#include "view/DisplayController.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUndoCommand>
#include <QtTest>

using namespace opentest;

namespace {

const QString kPdf = QStringLiteral("pdf/pdflatex-4-pages.pdf");
const QString kOfd = QStringLiteral("ofd/helloworld.ofd");
// Set during static initialisation, before main builds the Application, so writableFile is called
// without one. init deletes this file, and brokenStateFile fills it with text that is not JSON.
const QString kStateFile = AppPaths::writableFile(QStringLiteral("Settings/Document/DisplayState.json"));

// Builds a new Json on the file for each call, so the tests compare what was written to disk and
// not an object they hold themselves. The keys of the root object are whole document paths.
QJsonObject storedState()
{
    return Json(kStateFile, QStringLiteral("$")).object();
}

} // namespace

// Qt Test runs initTestCase once, then init before each test function and each data row, and
// cleanupTestCase at the end. A slot whose name ends in _data supplies the rows of the slot it is
// named after. Several tests open a document, change it, destroy it and open the same path again,
// so that the second object has to read back what was written.
class TestDocumentInfo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void properties_data();
    void properties();
    void ofdCustomData();
    void pdfHasNoOfdFields();
    void keyAccess_data();
    void keyAccess();

    void displayStateKeyedByPath_data();
    void displayStateKeyedByPath();
    void reopenRestoresPageIndex();
    void openActionWins();
    void fullScreenPageMode();
    void brokenStateFile();

private:
    std::unique_ptr<DocumentDetail> open(const QString& path);

    WorkerThread m_worker;
};

// The tests expect restoreDisplayState to fall back on these preferences: fit width reads back as
// scale mode 2, 1.25 as a scale factor of 125, and layout 5 as page mode 5.
// reopenRestoresPageIndex and brokenStateFile compare against them, so a change here has to be
// made there too.
void TestDocumentInfo::initTestCase()
{
    m_worker.start();
    AppPreference::instance()->setScaleMode(AppPreference::FitWidth);
    AppPreference::instance()->setScale(1.25f);
    AppPreference::instance()->setPdfPageLayout(5);
}

void TestDocumentInfo::cleanupTestCase()
{
    m_worker.stop();
}

// Runs before each row as well, so no row finds files or view state left by the one before it.
void TestDocumentInfo::init()
{
    QDir(work(QString())).removeRecursively();
    QVERIFY(QDir().mkpath(work(QString())));
    // On a first run there is no state file, so a failed removal is no error here.
    QFile::remove(kStateFile);
    // Start-up makes this folder under the program folder.
    QVERIFY(QDir().mkpath(QStringLiteral("Settings/Document")));
}

// Gives null when the open is refused or does not report success, so each caller checks the
// pointer before using it.
std::unique_ptr<DocumentDetail> TestDocumentInfo::open(const QString& path)
{
    auto document = std::make_unique<DocumentDetail>(nullptr);
    // The spy has to exist before openDocument, or a result sent early would be missed.
    QSignalSpy spy(document.get(), &DocumentDetail::openResultNotify);
    if (!document->openDocument(path, false) || waitForOpenResult(spy) != 1)
        return nullptr;
    return document;
}

void TestDocumentInfo::properties_data()
{
    QTest::addColumn<QString>("fixturePath");
    QTest::addColumn<QString>("name");
    QTest::newRow("pdf") << kPdf << "doc.pdf";
    QTest::newRow("ofd") << kOfd << "doc.ofd";
}

// Every writable field is written, saved with the document and read again from the file.
void TestDocumentInfo::properties()
{
    QFETCH(QString, fixturePath);
    QFETCH(QString, name);
    const QString path = work(name);
    QVERIFY(copyFixture(fixturePath, path));
    // Half past midnight at +08:00 is still the previous day in UTC.
    const QString created = QStringLiteral("D:20240315003000+08'00'");
    // Both dates have the full form of 23 characters: D: (2), fourteen digits of date and time,
    // and the offset +08'00' (7). The length check after the reopen relies on this.
    const QString modified = QStringLiteral("D:20250102030405+08'00'");
    QString today;
    {
        // The inner block destroys this document before the path is opened again, so the values
        // compared below come from the saved file.
        auto document = open(path);
        QVERIFY(document);
        document->setTitle(QStringLiteral("标题 Title"));
        document->setAuthor(QStringLiteral("作者"));
        document->setSubject(QStringLiteral("主题"));
        document->setKeywords(QStringLiteral("甲;乙"));
        document->setCreationDate(created);
        document->setModDate(modified);
        if (document->isOfd()) {
            document->setAbstract(QStringLiteral("摘要"));
            document->setDocUsage(QStringLiteral("EBook"));
            document->setCover(QStringLiteral("cover.png"));
            document->setCreatorVersion(QStringLiteral("3.1"));
        }
        QCOMPARE(document->title(), QStringLiteral("标题 Title"));
        // The command does nothing itself. It puts an entry on the undo stack, so the document
        // counts as changed and the Clean check after the save has something to show.
        QVERIFY(document->pushCommand(new QUndoCommand));
        today = QStringLiteral("D:") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        document->save(false);
        QCOMPARE(document->stateWord(), quint32(DocumentDetail::Clean));
    }

    auto reopened = open(path);
    QVERIFY(reopened);
    QCOMPARE(reopened->title(), QStringLiteral("标题 Title"));
    QCOMPARE(reopened->author(), QStringLiteral("作者"));
    QCOMPARE(reopened->subject(), QStringLiteral("主题"));
    QCOMPARE(reopened->keywords(), QStringLiteral("甲;乙"));
    // Dates keep their day and their PDF date form in both formats; the save dates the file.
    for (const QString& date : {reopened->creationDate(), reopened->modDate()})
        QVERIFY2(date.size() == 23, qPrintable(date));
    // The first ten characters are the D: and the eight digits of the day, here D:20240315. A date
    // turned into UTC would give D:20240314, because 00:30 at +08:00 is 16:30 the day before.
    QCOMPARE(reopened->creationDate().left(10), created.left(10));
    // The save replaces the modification date set above, so this is today's day and not
    // D:20250102.
    QCOMPARE(reopened->modDate().left(10), today);
    if (reopened->isOfd()) {
        QCOMPARE(reopened->abstract(), QStringLiteral("摘要"));
        QCOMPARE(reopened->docUsage(), QStringLiteral("EBook"));
        QCOMPARE(reopened->cover(), QStringLiteral("cover.png"));
        // In an OFD the plain getter, the OFD getter and the key lookup all have to give the
        // version written above.
        QCOMPARE(reopened->creatorVersion(), QStringLiteral("3.1"));
        QCOMPARE(reopened->ofdCreatorVersion(), QStringLiteral("3.1"));
        QCOMPARE(reopened->documentInfo(QStringLiteral("CreatorVersion")), QStringLiteral("3.1"));
    }
}

// A new row is written at index == count with the value passed before the name.
void TestDocumentInfo::ofdCustomData()
{
    const QString path = work(QStringLiteral("custom.ofd"));
    QVERIFY(copyFixture(kOfd, path));
    {
        auto document = open(path);
        QVERIFY(document);
        // With n rows in the fixture, the two writes take places n and n + 1 and make the count n
        // + 2. n need not be zero, so the indexes below are counted from it.
        const int count = document->customDataCount();
        document->setCustomData(count, {QStringLiteral("名称"), QStringLiteral("值")});
        document->setCustomData(count + 1, {QStringLiteral("second"), QStringLiteral("two")});
        QCOMPARE(document->customDataCount(), count + 2);
        QCOMPARE(document->customData(count), qMakePair(QStringLiteral("名称"), QStringLiteral("值")));
        // Rewriting a row keeps its place.
        document->setCustomData(count + 1, {QStringLiteral("second"), QStringLiteral("2")});
        QCOMPARE(document->customData(count + 1), qMakePair(QStringLiteral("second"), QStringLiteral("2")));
        // Removing row n moves "second" down from n + 1 to n and leaves n + 1 rows.
        document->removeCustomData(count);
        QCOMPARE(document->customDataCount(), count + 1);
        QVERIFY(document->pushCommand(new QUndoCommand));
        document->save(false);
    }
    auto reopened = open(path);
    QVERIFY(reopened);
    // After the reopen the last row is at (n + 1) - 1 = n, the place "second" has moved to. The
    // check on last stops the test before the lookup if no rows came back.
    const int last = reopened->customDataCount() - 1;
    QVERIFY(last >= 0);
    QCOMPARE(reopened->customData(last), qMakePair(QStringLiteral("second"), QStringLiteral("2")));
}

// Calls OFD setters on a PDF and expects them to change nothing: the text fields stay empty and
// the custom data stays at zero rows.
void TestDocumentInfo::pdfHasNoOfdFields()
{
    const QString path = work(QStringLiteral("doc.pdf"));
    QVERIFY(copyFixture(kPdf, path));
    auto document = open(path);
    QVERIFY(document);
    document->setAbstract(QStringLiteral("x"));
    document->setCustomData(0, {QStringLiteral("n"), QStringLiteral("v")});
    // Read before the write below, so that the last check can show the write was ignored.
    const QString version = document->creatorVersion();
    document->setCreatorVersion(QStringLiteral("9.9"));
    for (const QString& value : {document->docId(), document->abstract(), document->docUsage(), document->cover(),
                                 document->ofdCreatorVersion()})
        QVERIFY(value.isEmpty());
    QCOMPARE(document->customDataCount(), 0);
    // Index 0 is past the end of an empty list; the answer is a pair of empty strings.
    QCOMPARE(document->customData(0), qMakePair(QString(), QString()));
    // The file version, as an integer in decimal text.
    bool number = false;
    QVERIFY(version.toInt(&number) > 0);
    QVERIFY(number);
    QCOMPARE(document->creatorVersion(), version);
}

// known tells whether the key is accepted. The rows marked false carry values that would suit a
// real field, so a key accepted by mistake would show up as a change.
void TestDocumentInfo::keyAccess_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("known");
    QTest::newRow("Title") << "Title" << "t" << true;
    QTest::newRow("Author") << "Author" << "a" << true;
    QTest::newRow("Subject") << "Subject" << "s" << true;
    QTest::newRow("Keywords") << "Keywords" << "k" << true;
    QTest::newRow("CreationDate") << "CreationDate" << "D:20200101000000+08'00'" << true;
    // The key for the modification date is spelled ModeDate; the last row checks that ModDate is
    // not taken for it.
    QTest::newRow("ModeDate") << "ModeDate" << "D:20210101000000+08'00'" << true;
    QTest::newRow("lower case") << "title" << "t" << false;
    QTest::newRow("ModDate is not a key") << "ModDate" << "D:20210101000000+08'00'" << false;
}

void TestDocumentInfo::keyAccess()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, known);
    const QString path = work(QStringLiteral("doc.pdf"));
    QVERIFY(copyFixture(kPdf, path));
    auto document = open(path);
    QVERIFY(document);
    // The title and the modification date are the fields the refused keys come closest to, so
    // these two are watched for an unwanted write.
    const QString before = document->title() + document->modDate();
    document->setDocumentInfo(key, value);
    if (known) {
        QCOMPARE(document->documentInfo(key), value);
    } else {
        QVERIFY(document->documentInfo(key).isEmpty());
        QCOMPARE(document->title() + document->modDate(), before);
    }
}

void TestDocumentInfo::displayStateKeyedByPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "doc.pdf";
    // The name holds a dollar sign, which Json is also given as its root path, besides a slash and
    // a full stop. The path has to be used as one key and not be split.
    QTest::newRow("separator in the path") << "a$b/doc$1.pdf";
}

// Each view change rewrites this file's entry under its whole path; other entries stay.
void TestDocumentInfo::displayStateKeyedByPath()
{
    QFETCH(QString, name);
    const QString path = work(name);
    QVERIFY(copyFixture(kPdf, path));
    {
        // Another file's entry is stored first, so that the checks below can show that the view
        // changes leave it in place.
        Json other(kStateFile, QStringLiteral("$"));
        other.setMemberValue(QStringLiteral("/elsewhere/other.pdf"), QJsonObject{{QStringLiteral("PageIndex"), 3}});
        other.save();
    }
    auto document = open(path);
    QVERIFY(document);
    DisplayController* display = document->displayController();
    display->setPageIndex(1);
    // One call that stores two members, ScaleMode 0 and ScaleFactor 175.
    display->setScale(0, 175);
    display->setPageMode(4);

    // Read while the document is still open: the changes have to be on disk without waiting for
    // the close.
    const QJsonObject root = storedState();
    QVERIFY2(root.contains(path), qPrintable(QJsonDocument(root).toJson()));
    const QJsonObject entry = root.value(path).toObject();
    // QJsonObject returns its keys sorted, so the expected list is in alphabetical order and not
    // in the order of the calls.
    QCOMPARE(entry.keys(), (QStringList{"PageIndex", "PageMode", "ScaleFactor", "ScaleMode"}));
    QCOMPARE(entry.value(QStringLiteral("PageIndex")).toInt(), 1);
    QCOMPARE(entry.value(QStringLiteral("ScaleMode")).toInt(), 0);
    QCOMPARE(entry.value(QStringLiteral("ScaleFactor")).toInt(), 175);
    QCOMPARE(entry.value(QStringLiteral("PageMode")).toInt(), 4);
    QCOMPARE(root.value(QStringLiteral("/elsewhere/other.pdf")).toObject().value(QStringLiteral("PageIndex")).toInt(),
             3);
    // This document's entry and the one stored beforehand, with nothing added for parts of the
    // path.
    QCOMPARE(root.size(), 2);

    // The next document on the same path finds the entry again.
    document.reset();
    auto reopened = open(path);
    QVERIFY(reopened);
    reopened->restoreDisplayState();
    QCOMPARE(reopened->displayController()->pageIndex(), 1);
}

// Only the page comes back; zoom and layout are the user's preference.
void TestDocumentInfo::reopenRestoresPageIndex()
{
    const QString path = work(QStringLiteral("doc.pdf"));
    QVERIFY(copyFixture(kPdf, path));
    {
        auto document = open(path);
        QVERIFY(document);
        document->restoreDisplayState();
        // Page indexes start at 0, so 3 is the last of the fixture's four pages. The scale of 300
        // below differs from the preferred 125 and must not come back.
        document->displayController()->setPageIndex(3);
        document->displayController()->setScale(0, 300);
    }
    auto document = open(path);
    QVERIFY(document);
    // An open action would win over the stored page, as openActionWins shows, so the test first
    // makes sure there is none.
    QVERIFY(!document->documentOpenAction());
    document->restoreDisplayState();
    DisplayController* display = document->displayController();
    QCOMPARE(display->pageIndex(), 3);
    QCOMPARE(display->scaleMode(), 2); // the preference's fit width
    QCOMPARE(display->scaleFactor(), 125);
    QCOMPARE(display->pageMode(), 5);
}

void TestDocumentInfo::openActionWins()
{
    const QString path = work(QStringLiteral("doc.pdf"));
    QVERIFY(copyFixture(kPdf, path));
    {
        auto document = open(path);
        QVERIFY(document);
        DocumentOpenAction action;
        // Page numbers start at 1 here and page indexes at 0, so 3 comes back as index 2 below.
        // The zoom of 1.5 comes back as a scale factor of 150.
        action.pageNumber = 3;
        action.fitType = 1;
        action.zoom = 1.5f;
        document->setDocumentOpenAction(action);
        QVERIFY(document->pushCommand(new QUndoCommand));
        document->save(false);
        // Leaves page 1 in the state file against the action's page 2, so the result shows which
        // of the two was taken.
        document->displayController()->setPageIndex(0);
        document->displayController()->setPageIndex(1); // stored, but not used
    }
    auto document = open(path);
    QVERIFY(document);
    document->restoreDisplayState();
    DisplayController* display = document->displayController();
    QCOMPARE(display->pageIndex(), 2);
    QCOMPARE(display->scaleMode(), 1);
    QCOMPARE(display->scaleFactor(), 150);
    QCOMPARE(display->pageMode(), 3); // a default layout is shown continuous
}

void TestDocumentInfo::fullScreenPageMode()
{
    const QString path = work(QStringLiteral("doc.pdf"));
    QVERIFY(copyFixture(kPdf, path));
    auto document = open(path);
    QVERIFY(document);
    // Sets the page mode of the document itself, not that of its DisplayController. With 4 here,
    // restoreDisplayState is expected to end in scale mode 5 and not in the preferred 2.
    document->setPageMode(4);
    document->restoreDisplayState();
    QCOMPARE(document->displayController()->scaleMode(), 5);
}

void TestDocumentInfo::brokenStateFile()
{
    const QString path = work(QStringLiteral("doc.pdf"));
    QVERIFY(copyFixture(kPdf, path));
    {
        // The block closes the file, so the text is on disk before the document reads it.
        QFile file(kStateFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    auto document = open(path);
    QVERIFY(document);
    document->restoreDisplayState();
    // With no readable entry the first page and the preferred scale are used.
    QCOMPARE(document->displayController()->pageIndex(), 0);
    QCOMPARE(document->displayController()->scaleFactor(), 125);
    // The next page change has to replace the unreadable text with a state file that can be parsed
    // again.
    document->displayController()->setPageIndex(2);
    QCOMPARE(storedState().value(path).toObject().value(QStringLiteral("PageIndex")).toInt(), 2);
}

// The Application is built before the test object and outlives it, as the tests use the
// preferences and documents that belong to the program. A return of 0 means that no test failed.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestDocumentInfo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documentinfo.moc"
