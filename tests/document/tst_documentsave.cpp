/*
 * Saves real PDF and OFD documents and judges the result from outside the document that saved
 * them. A test puts a fixture or a file it builds into an emptied working folder, opens it, makes
 * it unsaved and asks for a save in one of several ways. It then compares the document's state
 * word, undo stack, signals and message boxes with what a second engine document, the raw bytes or
 * a command-line tool find in the file. The save-file dialog and the hook on staged output are
 * process-wide, so they are set per test and taken back in cleanup. Started with --open-check and
 * a path, the same executable opens that one file instead and prints how it went, which lets a
 * test ask a process with no memory of earlier passwords.
 */
#include "NumberedOfd.h"
#include "../engine/OfdTestSupport.h"
#include "OpenTestSupport.h"
#include "TimeZoneInUse.h"

#include "app/Application.h"
#include "app/EngineMetaTypes.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentSession.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "document/SaveTargetChooser.h"
#include "document/ShadowDocManager.h"
#include "history/UndoStack.h"
#include "panels/AttachmentListWidget.h"
#include "protection/SecuritySettingDialog.h"
#include "widgets/StyledControls.h"
#include "window/WindowContext.h"

#include <kestrum/attachments.h>
#include <kestrum/diagnostics.h>
#include <kestrum/text.h>

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QToolButton>
#include <QUndoCommand>
#include <QtTest>

#include <unistd.h>


using namespace opentest;
using nsKestrum::IPDFDocPage;
using nsKestrum::IPDFDocPages;
using nsKestrum::IPDFDocInfo;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFSecurity;
using nsKestrum::IPDFStream;
using nsKestrum::IPDFTextSelector;
using nsKestrum::IPDFWideString;
using nsKestrum::PdfAutoPtr;

namespace {

// Mounted by scripts/test.sh (as root) with 1 MiB; absent elsewhere.
const QString kFullDisk = QStringLiteral("/tmp/lexvane-full-disk");
// Mounted read-only by scripts/test.sh (as root), so that it refuses the superuser too.
const QString kReadOnlyDisk = QStringLiteral("/tmp/lexvane-read-only");

// Has four pages, which firstSave counts on to tell it from the target it replaces.
const QString kPdf = QStringLiteral("pdf/pdflatex-4-pages.pdf");
const QString kOfd = QStringLiteral("ofd/helloworld.ofd");
// Far enough in the past that a save which leaves the modification date alone is told from one
// that sets it: savesInPlace expects today's date afterwards.
const QString kOldDate = QStringLiteral("D:20000101000000+08'00'");

// What a file holds, read by an engine document of its own.
struct Snapshot {
    // Two failed reads are equal field by field, so check this before trusting a comparison of
    // snapshots.
    bool opened = false;
    // Stays -1 when the file was not opened, a number no page count has.
    int pages = -1;
    QString text; // of the first page
    QString title;
    QString modDate;
    int rotation = 0; // of the first page
};

// Reads the file on disk, not the document under test, so an edit that is still only in memory
// does not show here. Any result but OpenSuccess leaves the remaining fields at their defaults.
Snapshot readFile(const QString& path)
{
    Snapshot snapshot;
    // Declared before the document so that it is destroyed after it: the document is opened on
    // this stream.
    const auto stream = createPDFFileStream(path);
    if (!stream->open(QIODevice::ReadOnly))
        return snapshot;
    const PdfAutoPtr<IPDFDocument> document(Application::instance()->pdfFactory()->CreateDocument());
    if (document->Open(stream.get(), "", 0) != IPDFDocument::OpenSuccess)
        return snapshot;
    snapshot.opened = true;
    const PdfAutoPtr<IPDFDocPages> pages(document->GetPages());
    snapshot.pages = pages->GetCount();
    // The page and its selector may be null; text then stays empty and rotation 0, while title and
    // date are still read.
    const PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
    const PdfAutoPtr<IPDFTextSelector> selector(page ? page->GetTextSelector() : nullptr);
    if (selector)
        snapshot.text = toQString(PdfAutoPtr<IPDFWideString>(selector->GetText(0, selector->GetCharCount())));
    snapshot.rotation = page ? page->GetRotation() : 0;
    const PdfAutoPtr<IPDFDocInfo> info(document->GetDocInfo());
    snapshot.title = toQString(PdfAutoPtr<IPDFWideString>(info->GetTitle()));
    snapshot.modDate = toQString(PdfAutoPtr<nsKestrum::IPDFByteString>(info->GetModDate()));
    document->Close();
    return snapshot;
}

// How a PDF file is encrypted, as an engine document opened without a password reads it:
// method, key length, permissions and whether "owner" is its permission password.
QString encryptionOf(const QString& path)
{
    const auto stream = createPDFFileStream(path);
    if (!stream->open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    const PdfAutoPtr<IPDFDocument> document(Application::instance()->pdfFactory()->CreateDocument());
    const int result = document->Open(stream.get(), "", 0);
    // A failure comes back as text too, and keeps the engine's result number, so a comparison of
    // two descriptions that goes wrong prints the reason.
    if (result != IPDFDocument::OpenSuccess)
        return QStringLiteral("refused (%1)").arg(result);
    const PdfAutoPtr<IPDFSecurity> security(document->GetPdfSecurity());
    const QString method = toQString(PdfAutoPtr<nsKestrum::IPDFByteString>(security->GetEncryptionMethod()));
    // The password checks are put in as numbers, so a password that fits shows as 1. A file with
    // only a permission password reads "owner: 1, none: 0", which repairedEncryptedPdfSaves looks
    // for.
    const QString description =
        QStringLiteral("%1-%2, permissions %3, owner: %4, none: %5")
            .arg(method)
            .arg(security->GetEncryptionKeyLength())
            .arg(security->GetPermissions())
            .arg(security->CheckPassword(toPdfByteString(QStringLiteral("owner")).get(), nullptr, false))
            .arg(security->CheckPassword(nullptr, nullptr, false));
    document->Close();
    return description;
}

// The bytes of the attachment of that name the file holds; empty when it holds none.
QByteArray attachmentIn(const QString& path, const QString& name)
{
    // A file that cannot be opened gives an empty array as well, so the expected content must not
    // be empty for a comparison to mean anything.
    const auto stream = createPDFFileStream(path);
    if (!stream->open(QIODevice::ReadOnly))
        return QByteArray();
    const PdfAutoPtr<IPDFDocument> document(Application::instance()->pdfFactory()->CreateDocument());
    if (document->Open(stream.get(), "", 0) != IPDFDocument::OpenSuccess)
        return QByteArray();
    const PdfAutoPtr<nsKestrum::IPDFAttachments> list(document->GetAttachments());
    // Each step from here hands a null on to the next, so a missing list, name, embedded file or
    // content ends in the empty result.
    const IPDFAttachedFilePtr attachment(list ? list->Find(toPdfWideString(name).get()) : nullptr);
    const PdfAutoPtr<nsKestrum::IPDFEmbeddedFile> file(attachment ? attachment->GetEmbeddedFile() : nullptr);
    const PdfAutoPtr<nsKestrum::IPDFStream> content(file ? file->GetContent() : nullptr);
    const QByteArray bytes = content ? readAllFromStream(content.get()) : QByteArray();
    document->Close();
    return bytes;
}

// How a program that has learned no key opens path: "asked" when it asked for a password and
// opened with it, "opened" when it opened without one, else "refused".
QString freshOpen(const QString& path)
{
    // Runs this executable again with --open-check, which main passes to openCheck. A document
    // saved in this process could be opened here with a key already known, so only a new process
    // shows whether the file really asks.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child needs no display this way.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-check"), path});
    // Two minutes. "timeout" is a fourth answer beside the three above, and it matches none that a
    // test expects. Leaving the function destroys the QProcess, which kills a child still running.
    if (!child.waitForFinished(120000))
        return QStringLiteral("timeout");
    // The verdict is the last line; the log writes to the same stream.
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last();
}

// The child's side of freshOpen. The verdict travels on standard output, and the exit code is 0
// whatever it is.
int openCheck(const QString& path)
{
    FakePrompts prompts;
    // Must be the open password unchangedIsNotWritten sets in the dialog, or a file protected by
    // it would come out as "refused".
    prompts.answerPassword(QStringLiteral("secret"));
    // Set before the open, so that a password question finds its answer here. It points to a local
    // object and is therefore taken back before the function returns.
    DocumentPrompts::setFallback(&prompts);
    WorkerThread worker;
    worker.start();
    bool opened = false;
    {
        // The inner scope destroys the document while the worker still runs; the worker is stopped
        // only afterwards.
        auto document = openAndWait(path);
        opened = document != nullptr;
    }
    // A failed open counts as refused even when a password was asked for. Only for an open that
    // succeeded does the list of questions decide between the other two.
    const QString verdict = !opened ? QStringLiteral("refused")
        : prompts.questions().isEmpty() ? QStringLiteral("opened")
                                        : QStringLiteral("asked");
    // The newline in front gives the verdict a line of its own even when the log left one
    // unfinished, since freshOpen takes the last line.
    QTextStream(stdout) << '\n' << verdict << Qt::flush;
    worker.stop();
    DocumentPrompts::setFallback(nullptr);
    return 0;
}

// A missing file, a folder and an empty file all give an empty array. Tests for which the
// difference matters check existence as well.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An edit the engine keeps in memory until the document is written, made unsaved.
void editTitle(DocumentDetail* document, const QString& title)
{
    const PdfAutoPtr<IPDFDocInfo> info(document->pdfDocument()->GetDocInfo());
    // Goes straight to the engine, past the undo history, so undoing the command pushed below
    // would not bring the old title back.
    info->SetTitle(toPdfWideString(title).get());
    info->SetModDate(toPdfByteString(kOldDate).get());
    // The command does nothing itself. Pushing it marks the document unsaved and puts one entry on
    // the undo stack, the count of 1 that later checks expect. A failed QVERIFY leaves only this
    // helper, and the calling test goes on.
    QVERIFY(document->pushCommand(new QUndoCommand));
}

// The window of a document, recording the progress it was asked to show.
class RecordingWindow : public WindowContext {
public:
    RecordingWindow() : WindowContext(nullptr) {}
    void showProgress(const QString& text, float value, float, float) override
    {
        texts << text;
        lastValue = value;
    }
    void hideProgress() override { ++hidden; }

    // In the order shown. savesInPlace expects the first one to be the save's own text, and none
    // at all after a blocking save.
    QStringList texts;
    float lastValue = -1;
    // Counts the calls, so that hiding the progress twice shows as well as not hiding it.
    int hidden = 0;
};

} // namespace

// Qt Test runs the private slots in their declared order. A slot ending in _data fills a table,
// and the slot it is named after runs once per row and reads the row with QFETCH. init and cleanup
// run around each of these runs, so rows share nothing but the worker thread and what lies outside
// the working folder.
class TestDocumentSave : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void savesInPlace_data();
    void savesInPlace();
    void nothingToSave();
    void unchangedIsNotWritten_data();
    void unchangedIsNotWritten();
    void modDateInTheMachinesZone_data();
    void modDateInTheMachinesZone();
    void refusesCommandsWhileSaving_data();
    void refusesCommandsWhileSaving();
    void failedSaveKeepsFiles_data();
    void failedSaveKeepsFiles();
    void saveThatWouldLoseAPartKeepsFile();
    void changedOnDiskIsNotWrittenOver_data();
    void changedOnDiskIsNotWrittenOver();
    void saveAsTargets_data();
    void saveAsTargets();
    void saveAsOntoOwnFile();
    void failedSaveAsKeepsDocument_data();
    void failedSaveAsKeepsDocument();
    void firstSave_data();
    void firstSave();
    void saveOriginOfd();
    void repairedEncryptedPdfSaves_data();
    void repairedEncryptedPdfSaves();
    void unopenableOutputKeepsFiles_data();
    void unopenableOutputKeepsFiles();
    void longDocumentSavedAsPdf_data();
    void longDocumentSavedAsPdf();

private:
    // Copies the fixture to `name` in the working folder, where `name` may include a subfolder,
    // and opens the copy. Null when the copy or the open fails, so callers check the result first.
    std::unique_ptr<DocumentDetail> open(const QString& fixturePath, const QString& name,
                                         WindowContext* window = nullptr);
    std::unique_ptr<DocumentDetail> openPath(const QString& path, WindowContext* window = nullptr);
    // The save-file dialog answers `answer` with `filter` selected.
    void answerDialog(const QString& answer, const QString& filter = QString());

    // Runs from initTestCase to cleanupTestCase, so one thread serves the documents of all tests.
    WorkerThread m_worker;
    QStringList m_asked; // title, start path and filter of each dialog
};

void TestDocumentSave::initTestCase()
{
    m_worker.start();
}

void TestDocumentSave::cleanupTestCase()
{
    m_worker.stop();
}

void TestDocumentSave::init()
{
    // Several tests compare the complete list of files in this folder, so leftovers of an earlier
    // run would make them fail.
    QDir(work(QString())).removeRecursively();
    QVERIFY(QDir().mkpath(work(QString())));
    m_asked.clear();
    // A test that does not expect the dialog sees it cancelled.
    SaveTargetChooser::setAsker(
        [this](const QString& title, const QString& start, const QString& offered, QString*) {
            // Also kept for a cancelled dialog, which lets nothingToSave prove that no dialog was
            // shown. The empty string returned next stands for the cancel.
            m_asked << title << start << offered;
            return QString();
        });
}

void TestDocumentSave::cleanup()
{
    // Runs after a failed test too. Without this, a hook that spoils output would reach the saves
    // of the next test, and an answer would outlive the test that gave it.
    SaveTargetChooser::setAsker({});
    DocumentSession::setStagedOutputHook({});
}

void TestDocumentSave::answerDialog(const QString& answer, const QString& filter)
{
    // Takes the answer and the filter by value, because the function is called long after
    // answerDialog has returned. It stays in place for later dialogs of the same test.
    SaveTargetChooser::setAsker([this, answer, filter](const QString& title, const QString& start,
                                                       const QString& offered, QString* selected) {
        // Three strings a dialog, so values 0 to 2 belong to the first one shown.
        m_asked << title << start << offered;
        *selected = filter;
        return answer;
    });
}

std::unique_ptr<DocumentDetail> TestDocumentSave::open(const QString& fixturePath, const QString& name,
                                                       WindowContext* window)
{
    const QString path = work(name);
    if (!copyFixture(fixturePath, path))
        return nullptr;
    return openPath(path, window);
}

std::unique_ptr<DocumentDetail> TestDocumentSave::openPath(const QString& path, WindowContext* window)
{
    auto document = std::make_unique<DocumentDetail>(window);
    // The document only sends progress signals; these connections bring them to the recorder. They
    // are made before the open, and savesInPlace relies on the open leaving no text behind.
    if (window) {
        connect(document.get(), &DocumentDetail::progressChanged, window, &WindowContext::showProgress);
        connect(document.get(), &DocumentDetail::progressFinished, window, &WindowContext::hideProgress);
    }
    // Set up before the open is asked for, so the result cannot slip by unseen.
    QSignalSpy spy(document.get(), &DocumentDetail::openResultNotify);
    // Only the result 1 counts as opened. With any other the half-opened document is destroyed on
    // return and the caller gets null.
    if (!document->openDocument(path, false) || waitForOpenResult(spy) != 1)
        return nullptr;
    return document;
}

void TestDocumentSave::savesInPlace_data()
{
    QTest::addColumn<QString>("fixturePath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("showProgress");

    // Both formats go both ways, since they are written differently: a PDF gets an update
    // appended, an OFD is written anew. A blocking save is finished when it returns; one with
    // progress is finished when savedNotify comes.
    QTest::newRow("pdf, blocking") << kPdf << "doc.pdf" << false;
    QTest::newRow("pdf, with progress") << kPdf << "doc.pdf" << true;
    QTest::newRow("ofd, blocking") << kOfd << "doc.ofd" << false;
    QTest::newRow("ofd, with progress") << kOfd << "doc.ofd" << true;
}

void TestDocumentSave::savesInPlace()
{
    QFETCH(QString, fixturePath);
    QFETCH(QString, name);
    QFETCH(bool, showProgress);

    ModalDriver driver;
    // Declared before the document so that it is still there while the document is destroyed.
    RecordingWindow window;
    auto document = open(fixturePath, name, &window);
    QVERIFY(document);
    const QString path = document->filePath();
    const Snapshot before = readFile(path);
    QVERIFY(before.opened);
    const QByteArray original = fileBytes(path);

    editTitle(document.get(), QStringLiteral("保存后的标题"));
    // Stale bytes of a longer earlier file in the working copy must not reach the user's file.
    {
        QFile copy(document->shadowFilePath());
        QVERIFY(copy.open(QIODevice::Append));
        // 256 KiB of a letter repeated, easy to find again in the saved file. It goes in behind
        // the open document's back.
        copy.write(QByteArray(256 * 1024, 'Z'));
    }
    // Read after the bytes were added, so the later comparison shows that the save neither cleaned
    // nor rewrote the copy.
    const QByteArray workingCopy = fileBytes(document->shadowFilePath());
    // Created after the edit, so these spies hold only what the save sends.
    QSignalSpy clean(document.get(), &DocumentDetail::cleanChanged);
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);

    const QString today = QStringLiteral("D:") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    document->save(showProgress);
    if (showProgress)
        QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), testwait::kStateTimeout);
    // Not waited for in the blocking rows: the signal must have come by the time save returned.
    QCOMPARE(saved.count(), 1);
    QVERIFY(driver.seen().isEmpty());

    QCOMPARE(document->stateWord(), quint32(DocumentDetail::Clean));
    QCOMPARE(document->undoStack()->count(), 0);
    QVERIFY(!clean.isEmpty() && clean.last().first().toBool());
    QVERIFY(!document->needsSave());

    const Snapshot after = readFile(path);
    QVERIFY(after.opened);
    QCOMPARE(after.pages, before.pages);
    QCOMPARE(after.text, before.text);
    QCOMPARE(after.title, QStringLiteral("保存后的标题"));
    // The date was set before the write, so the file carries it.
    QVERIFY2(after.modDate.startsWith(today), qPrintable(after.modDate));

    // A run of 64 is looked for, not the whole 262144 bytes, so that a small leftover is found
    // too.
    const QByteArray written = fileBytes(path);
    QVERIFY(!written.contains(QByteArray(64, 'Z')));
    // The working copy is not written again; a PDF keeps its bytes and gets an update after them.
    QCOMPARE(fileBytes(document->shadowFilePath()), workingCopy);
    // Compares two truths: a PDF must begin with its original bytes and an OFD must not.
    QCOMPARE(written.startsWith(original), name.endsWith(QLatin1String(".pdf")));

    if (showProgress) {
        // The first text is the save's, and hidden is exactly 1, so the progress is shown and put
        // away once.
        QVERIFY(!window.texts.isEmpty());
        QCOMPARE(window.texts.first(), QStringLiteral("正在保存文档..."));
        QCOMPARE(window.hidden, 1);
    } else {
        QVERIFY(window.texts.isEmpty());
    }

    // The document goes on working on the same engine document and saves again.
    editTitle(document.get(), QStringLiteral("second"));
    // The first save changed the file, and this one has to build on those bytes. It would be
    // refused if the document still expected the file as it was opened.
    document->save(false);
    QCOMPARE(document->stateWord(), quint32(DocumentDetail::Clean));
    QCOMPARE(readFile(path).title, QStringLiteral("second"));
}

void TestDocumentSave::modDateInTheMachinesZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    // One zone without an offset, one ahead of UTC and one behind it, so that a wrong sign or a
    // dropped offset shows in at least one row.
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai");
    QTest::newRow("New York") << QByteArray("America/New_York");
}

// The modification date a save writes names the moment of the save, as another reader reads it,
// in whatever zone the machine is.
void TestDocumentSave::modDateInTheMachinesZone()
{
    QFETCH(QByteArray, zone);
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QSKIP("pdfinfo is not installed");
    auto document = open(kPdf, QStringLiteral("dated.pdf"));
    QVERIFY(document);
    editTitle(document.get(), QStringLiteral("dated"));

    QDateTime before;
    QDateTime after;
    int offset = 0;
    {
        const TimeZoneInUse inZone(zone);
        // A second is allowed on either side, because the date in the file holds whole seconds
        // while the clock is finer.
        before = QDateTime::currentDateTimeUtc().addSecs(-1);
        document->save(false);
        after = QDateTime::currentDateTimeUtc().addSecs(1);
        // Taken in the same scope as the save, so it is the offset of the tested zone at that
        // moment, summer time included.
        offset = QDateTime::currentDateTime().offsetFromUtc();
    }
    QCOMPARE(document->stateWord(), quint32(DocumentDetail::Clean));

    // Read in another zone than the one written in.
    const auto pdfinfo = [&](const QString& option) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // None of the tested zones, so a date that was read in the reader's zone would not match.
        environment.insert(QStringLiteral("TZ"), QStringLiteral("Pacific/Auckland"));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("pdfinfo"), {option, document->filePath()});
        tool.waitForFinished(testwait::kStateTimeout);
        // Takes the first word after "ModDate:". With no such line, or when the tool failed, the
        // capture is empty and the checks below fail on it.
        const QRegularExpression line(QStringLiteral("^ModDate:\\s*(\\S+)\\s*$"), QRegularExpression::MultilineOption);
        return line.match(QString::fromUtf8(tool.readAllStandardOutput())).captured(1);
    };
    const QString raw = pdfinfo(QStringLiteral("-rawdates"));
    // Builds the ending a PDF date must have. An offset of -18000 seconds gives "-05'00'" and
    // 28800 gives "+08'00'"; the sign is put in by itself, so the divisions work on the absolute
    // value. UTC is expected as "+00'00'", not as "Z".
    const QString minutes = QStringLiteral("%1%2'%3'")
                                .arg(QLatin1Char(offset < 0 ? '-' : '+'))
                                .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                                .arg(qAbs(offset) / 60 % 60, 2, 10, QLatin1Char('0'));
    QVERIFY2(raw.endsWith(minutes), qPrintable(raw));

    const QString iso = pdfinfo(QStringLiteral("-isodates"));
    // The minutes of the offset may be left out, so "Z", "+08" and "+08:00" are all taken.
    const QRegularExpressionMatch parts = QRegularExpression(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)(Z|([+-])(\\d\\d):?(\\d\\d)?)$")).match(iso);
    QVERIFY2(parts.hasMatch(), qPrintable(iso));
    // Missing minutes capture an empty string, which toInt turns into 0. "+08" gives 8 * 3600 =
    // 28800, "-05:00" gives -18000.
    const int seconds = parts.captured(2) == QLatin1String("Z")
        ? 0
        : (parts.captured(4).toInt() * 3600 + parts.captured(5).toInt() * 60) * (parts.captured(3) == QLatin1String("-") ? -1 : 1);
    // Parsed without its offset, this would count as local time. The date and time are therefore
    // taken out and put together again with the offset the file names.
    const QDateTime read = QDateTime::fromString(parts.captured(1), Qt::ISODate);
    const QDateTime moment(read.date(), read.time(), Qt::OffsetFromUTC, seconds);
    // The milliseconds of the lower bound are dropped, so that a bound of 10:00:04.700 becomes
    // 10:00:04.000 and a date in whole seconds cannot fall just below it.
    QVERIFY2(moment >= before.addMSecs(-before.time().msec()) && moment <= after,
             qPrintable(iso + QLatin1String(" / ") + before.toString(Qt::ISODate)));
}

void TestDocumentSave::nothingToSave()
{
    ModalDriver driver;
    auto document = open(kPdf, QStringLiteral("clean.pdf"));
    QVERIFY(document);
    const QString path = document->filePath();
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);

    // Just saved: clean.
    editTitle(document.get(), QStringLiteral("first"));
    document->save(false);
    QCOMPARE(saved.count(), 1);
    const QByteArray written = fileBytes(path);
    // The document is clean now, so neither a signal nor a changed byte may follow.
    document->save(false);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(fileBytes(path), written);
    // A save under way: the second request does nothing.
    editTitle(document.get(), QStringLiteral("once"));
    // Returns while the save is still running, as the Saving flag shows. The two requests after it
    // arrive in that state.
    document->save(true);
    QVERIFY(document->stateWord() & DocumentDetail::Saving);
    document->save(false);
    document->saveAs();
    // An empty list proves that saveAs gave up before it showed its dialog, not that the dialog
    // was cancelled.
    QVERIFY(m_asked.isEmpty());
    // One from the first save and one from the save under way; the refused requests add none.
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 2, testwait::kStateTimeout);
    QVERIFY(driver.seen().isEmpty());
    QCOMPARE(readFile(path).title, QStringLiteral("once"));
}

void TestDocumentSave::unchangedIsNotWritten_data()
{
    QTest::addColumn<QString>("fixturePath");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("showProgress");
    QTest::addColumn<bool>("changed"); // a change no undo takes back: it is written

    QTest::newRow("pdf as opened") << kPdf << "opened" << false << false;
    QTest::newRow("pdf as opened, with progress") << kPdf << "opened" << true << false;
    QTest::newRow("ofd as opened") << kOfd << "opened" << true << false;
    QTest::newRow("edit undone") << kPdf << "undone" << true << false;
    QTest::newRow("edit undone, ofd") << kOfd << "undone" << false << false;
    QTest::newRow("changes forbidden") << kPdf << "forbidden" << true << false;
    // Attachments and passwords are changed without an entry in the undo history. An undo finds
    // nothing to take back, and these two rows therefore expect a write.
    QTest::newRow("attachment added, then undo") << kPdf << "attachment" << true << true;
    QTest::newRow("ofd open password set, then undo") << kOfd << "password" << false << true;
}

// A document that holds nothing its file lacks leaves the file as it is, bytes and date; a save
// under another name still writes it. A change the undo history does not hold stays to be
// saved after an undo, and the save writes it.
void TestDocumentSave::unchangedIsNotWritten()
{
    QFETCH(QString, fixturePath);
    QFETCH(QString, state);
    QFETCH(bool, showProgress);
    QFETCH(bool, changed);

    ModalDriver driver;
    // Keeps the suffix of the fixture, so that PDF and OFD rows each work on a file of their own
    // kind.
    auto document = open(fixturePath, QStringLiteral("same.") + QFileInfo(fixturePath).suffix());
    QVERIFY(document);
    const QString note = work(QStringLiteral("note.txt"));
    if (state == QLatin1String("undone")) {
        // The command changes nothing, but the document must count as unsaved until it is undone.
        QVERIFY(document->pushCommand(new QUndoCommand));
        QVERIFY(document->needsSave());
        document->undo();
    } else if (state == QLatin1String("forbidden")) {
        document->permission()->setEditable(false);
    } else if (state == QLatin1String("attachment")) {
        QFile file(note);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept after the undo") > 0);
        file.close();
        AttachmentListWidget panel(document.get(), nullptr);
        panel.show(); // lists the attachments on the worker
        // Waits for the worker to get through the listing, and the processEvents below delivers
        // its answer to the panel. Only then is the file added, so the one row counted is the new
        // attachment.
        DocumentWorker::instance()->sync<void>([] {});
        QCoreApplication::processEvents();
        panel.addAttachmentFile(note);
        QCOMPARE(panel.model()->rowCount(), 1);
        // The history is empty, so this must leave the attachment where it is.
        document->undo();
        QCOMPARE(panel.model()->rowCount(), 1);
        // The listings it queued on the worker name it: once it follows the document no more,
        // they are all through when a task queued behind them has answered.
        QObject::disconnect(document.get(), nullptr, &panel, nullptr);
        bool through = false;
        DocumentWorker::instance()->async<void>(document->id(), [] {}, &panel, [&through] { through = true; },
                                                DocumentWorker::Low);
        QTRY_VERIFY(through);
    } else if (state == QLatin1String("password")) {
        SecuritySettingDialog dialog(document.get(), nullptr);
        dialog.initUI();
        // The box is found by its label, which has to match the dialog's text exactly; the edit
        // and the button are found by object name.
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
            if (box->text() == QStringLiteral("打开密码"))
                box->setChecked(true);
        }
        // The password openCheck answers with.
        dialog.findChild<LineEdit*>(QStringLiteral("userPasswordEdit_"))->setText(QStringLiteral("secret"));
        dialog.findChild<QToolButton*>(QStringLiteral("applyBtn"))->click();
        document->undo();
    }
    QCOMPARE(document->needsSave(), changed);
    QCOMPARE(document->isModified(), changed);
    // Holds in every row: either the edit was undone or nothing was ever pushed. What is left to
    // save in the changed rows is thus outside the history.
    QVERIFY(!document->canUndo());
    if (changed) {
        QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);
        document->save(showProgress);
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, testwait::kStateTimeout);
        QVERIFY(!document->needsSave());
        // The attachment is read back with the engine here, but the password needs a process of
        // its own, as this one has already learned it.
        if (state == QLatin1String("attachment"))
            QCOMPARE(attachmentIn(document->filePath(), QStringLiteral("note.txt")), QByteArray("kept after the undo"));
        else
            QCOMPARE(freshOpen(document->filePath()), QStringLiteral("asked"));
        QVERIFY(driver.seen().isEmpty());
        // The rest is for documents that must not be written.
        return;
    }
    const QString path = document->filePath();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Sets a date long past, so that a rewrite shows even if it puts back the same bytes
        // within the same second.
        QVERIFY(file.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    }
    // Read back from the file rather than reusing the value set, since a file system may store a
    // time less finely.
    const QDateTime stamp = QFileInfo(path).lastModified();
    const QByteArray bytes = fileBytes(path);
    const QByteArray workingCopy = fileBytes(document->shadowFilePath());
    const quint32 word = document->stateWord();
    QSignalSpy started(document.get(), &DocumentDetail::savingStarted);
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);

    document->save(showProgress);
    // Nothing was begun, so nothing can still come.
    QCOMPARE(started.count(), 0);
    // With no savingStarted either, there is no background save that could still write after the
    // checks below.
    QVERIFY(!document->isSaving());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(QFileInfo(path).lastModified(), stamp);
    QCOMPARE(fileBytes(path), bytes);
    QCOMPARE(fileBytes(document->shadowFilePath()), workingCopy);
    // The forbidden row has a state of its own, so the word is compared with what it was before
    // and not with Clean.
    QCOMPARE(document->stateWord(), word);
    QVERIFY(driver.seen().isEmpty());

    const QString target = work(QStringLiteral("other.") + QFileInfo(fixturePath).suffix());
    answerDialog(target);
    QSignalSpy reopened(document.get(), &DocumentDetail::documentReopened);
    // There is nothing unsaved, yet saving under another name has to write the target.
    document->saveAs();
    QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, testwait::kStateTimeout);
    QCOMPARE(document->filePath(), target);
    QCOMPARE(readFile(target).pages, readFile(path).pages);
    // The first file must still hold its bytes after the document moved on to the other name.
    QCOMPARE(fileBytes(path), bytes);
}

void TestDocumentSave::refusesCommandsWhileSaving_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("save") << false;
    QTest::newRow("save as") << true;
}

void TestDocumentSave::refusesCommandsWhileSaving()
{
    QFETCH(bool, saveAs);

    ModalDriver driver;
    auto document = open(kPdf, QStringLiteral("busy.pdf"));
    QVERIFY(document);
    editTitle(document.get(), QStringLiteral("busy"));
    const QString target = work(QStringLiteral("busy-copy.pdf"));
    answerDialog(target);
    QSignalSpy reopened(document.get(), &DocumentDetail::documentReopened);
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);

    // Hold the worker, so the save is still queued when the edit comes.
    QSemaphore release;
    // Queued before the save, this task blocks the worker until release is called below. Without
    // it the save could be over before the edit arrives, and the edit would rightly be taken.
    DocumentWorker::instance()->async<void>(-1, [&release] { release.acquire(); }, nullptr, {});
    if (saveAs)
        document->saveAs();
    else
        document->save(true);

    // Input to the view is blocked while the save runs; an edit that still comes is refused
    // with a message, not taken silently.
    QVERIFY(document->isInputBlocked());
    // Kept in a plain pointer, because who owns it depends on the answer: an accepted command
    // belongs to the undo stack, a refused one is deleted here.
    auto* command = new QUndoCommand;
    QVERIFY(!document->pushCommand(command));
    delete command; // refused: still the caller's
    // The one entry is editTitle's; the refused command has not been added.
    QCOMPARE(document->undoStack()->count(), 1);
    // Waited for with QTRY, which runs the event loop, as the message may come only after
    // pushCommand has returned.
    QTRY_COMPARE(driver.seen().size(), 1);
    QVERIFY(driver.seen().first().texts.join(QString()).contains(QStringLiteral("正在保存文档")));
    // Lets the queued save start. Up to here it could not have finished, so the checks above saw a
    // document that was really saving.
    release.release();

    if (saveAs)
        QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, testwait::kStateTimeout);
    else
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, testwait::kStateTimeout);
    // Still the one message about the refused edit: the save brought none of its own.
    QCOMPARE(driver.seen().size(), 1);
    QVERIFY(!document->isInputBlocked());
    QCOMPARE(document->stateWord(), quint32(DocumentDetail::Clean));
    QCOMPARE(document->undoStack()->count(), 0);
    QCOMPARE(readFile(saveAs ? target : document->filePath()).title, QStringLiteral("busy"));

    // Edits are taken again once the save is over.
    QVERIFY(document->pushCommand(new QUndoCommand));
    // The save emptied the stack, so this counts the new command alone.
    QCOMPARE(document->undoStack()->count(), 1);
}

void TestDocumentSave::failedSaveKeepsFiles_data()
{
    QTest::addColumn<QString>("fixturePath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");

    const QString inUse = QStringLiteral("文件被其他应用程序占用，保存失败");
    const QString failed = QStringLiteral("保存失败");
    // The first three faults take the file away before the save starts and are reported as a file
    // in use. "refused" lets the writing begin and stops it part-way, which gives the plain
    // failure text. The subfolder in the names is there so that it can vanish with the file.
    QTest::newRow("pdf, file deleted") << kPdf << "a/doc.pdf" << "deleted" << inUse;
    QTest::newRow("ofd, folder vanished") << kOfd << "a/doc.ofd" << "folder" << inUse;
    QTest::newRow("pdf, folder where the file was") << kPdf << "a/doc.pdf" << "directory" << inUse;
    QTest::newRow("pdf, write refused part-way") << kPdf << "a/doc.pdf" << "refused" << failed;
    QTest::newRow("ofd, write refused part-way") << kOfd << "a/doc.ofd" << "refused" << failed;
}

void TestDocumentSave::failedSaveKeepsFiles()
{
    QFETCH(QString, fixturePath);
    QFETCH(QString, name);
    QFETCH(QString, fault);
    QFETCH(QString, message);

    ModalDriver driver;
    auto document = open(fixturePath, name);
    QVERIFY(document);
    const QString path = document->filePath();
    const QString copy = document->shadowFilePath();
    const QByteArray original = fileBytes(path);
    const Snapshot before = readFile(path);
    editTitle(document.get(), QStringLiteral("unsaved"));
    // Taken after the edit, so it includes the unsaved state the failed save has to leave behind.
    const quint32 state = document->stateWord();
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);

    if (fault == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(path));
    } else if (fault == QLatin1String("folder")) {
        QVERIFY(QDir(QFileInfo(path).absolutePath()).removeRecursively());
    } else if (fault == QLatin1String("directory")) {
        QVERIFY(QFile::remove(path));
        // A folder now has the file's name, so something exists at the path but it cannot be
        // replaced by a file.
        QVERIFY(QDir().mkpath(path));
    }

    driver.answer(ModalDriver::acknowledge());
    if (fault == QLatin1String("refused")) {
        // The limit is half the size of the original, so the writing starts and then fails. It
        // lasts only for this scope, and the retry further down can write the file whole.
        FileSizeLimit limit(rlim_t(original.size() / 2));
        document->save(false);
    } else {
        document->save(false);
    }

    QTRY_COMPARE(driver.seen().size(), 1);
    QVERIFY2(driver.seen().first().texts.contains(message), qPrintable(driver.seen().first().texts.join('|')));
    QCOMPARE(saved.count(), 0);
    // Still unsaved, with its history; a later save may try again.
    QCOMPARE(document->stateWord(), state);
    QCOMPARE(document->undoStack()->count(), 1);
    QVERIFY(document->needsSave());

    if (fault == QLatin1String("refused")) {
        QCOMPARE(fileBytes(path), original);
    } else if (fault == QLatin1String("directory")) {
        QVERIFY(QFileInfo(path).isDir());
        // The save must not have put anything into the folder either.
        QVERIFY(QDir(path).isEmpty());
    } else {
        // A failed save does not bring the file back, and in the "folder" row it does not make the
        // folder again. The "deleted" row is exempt from the second check because its folder was
        // never removed.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()) || fault == QLatin1String("deleted"));
    }
    if (fault != QLatin1String("refused")) {
        // The working copy still holds the opened document.
        const Snapshot kept = readFile(copy);
        QVERIFY(kept.opened);
        QCOMPARE(kept.pages, before.pages);
        // The old title, not the edited one: the edit lives in the engine's memory and has not
        // been written to the working copy.
        QCOMPARE(kept.title, before.title);
    }

    // Once the fault is gone the same document saves.
    if (fault == QLatin1String("directory"))
        QVERIFY(QDir(path).removeRecursively());
    // Puts back the bytes the document was opened from, which matters for a PDF:
    // changedOnDiskIsNotWrittenOver shows that a different file would be refused. The copy also
    // has to bring back the vanished folder.
    QVERIFY(copyFixture(fixturePath, path));
    document->save(false);
    QCOMPARE(saved.count(), 1);
    // The one message is still that of the failed save.
    QCOMPARE(driver.seen().size(), 1);
    const Snapshot retried = readFile(path);
    QCOMPARE(retried.pages, before.pages);
    QCOMPARE(retried.text, before.text);
    QCOMPARE(retried.title, QStringLiteral("unsaved"));
}

// A picture stored under a stand-in name, its name in its Unicode Path field, that the document
// names by both: saved without the field, no one name finds it under both. The save fails saying
// so, and the file keeps its bytes.
void TestDocumentSave::saveThatWouldLoseAPartKeepsFile()
{
    using enginetest::ZipItem;
    const QMap<QString, QByteArray> files = enginetest::ofdFiles(
        enginetest::squareAt(10, 10),
        "<ofd:MultiMedias><ofd:MultiMedia ID=\"7\" Type=\"Image\"><ofd:MediaFile>封面.jpg</ofd:MediaFile></ofd:MultiMedia>"
        "<ofd:MultiMedia ID=\"9\" Type=\"Image\"><ofd:MediaFile>__.jpg</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>");
    QList<ZipItem> items;
    for (auto it = files.begin(); it != files.end(); ++it)
        items << ZipItem{it.key(), it.value(), false, enginetest::crc32(it.value()), quint32(it.value().size())};
    const QByteArray picture = enginetest::pictureBytes(Qt::red, "JPG");
    ZipItem standIn{QStringLiteral("Doc_0/Res/封面.jpg"), picture, false, enginetest::crc32(picture),
                    quint32(picture.size())};
    standIn.rawName = "Doc_0/Res/__.jpg";
    standIn.flags = 0;
    standIn.extra = enginetest::unicodePathField(standIn.rawName, standIn.name);
    items << standIn;
    const QString path = work(QStringLiteral("lost/doc.ofd"));
    // QFile does not create missing folders, so the subfolder is made first.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(enginetest::zipOfItems(items)) > 0);
    file.close();

    ModalDriver driver;
    auto document = openPath(path);
    QVERIFY(document);
    const QByteArray original = fileBytes(path);
    // Without an unsaved change the save would not begin and the loss would not be noticed.
    editTitle(document.get(), QStringLiteral("unsaved"));
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);
    driver.answer(ModalDriver::acknowledge());
    document->save(false);
    QTRY_COMPARE(driver.seen().size(), 1);
    const QString said = driver.seen().first().texts.join('|');
    // The message has to give the reason and say that the original was left alone, not just that
    // the save failed.
    QVERIFY2(said.contains(QStringLiteral("保存失败：文档包中有文件保存后将无法再按文档所用的名称找到，原文件未被改动")),
             qPrintable(said));
    QCOMPARE(saved.count(), 0);
    QVERIFY(document->needsSave());
    QCOMPARE(fileBytes(path), original);
}

void TestDocumentSave::changedOnDiskIsNotWrittenOver_data()
{
    QTest::addColumn<bool>("savedBefore");
    // After a save the file differs from the one that was opened. The second row makes sure the
    // document then compares with what it wrote itself: its own save passes, and another program's
    // change is still noticed.
    QTest::newRow("changed after the open") << false;
    QTest::newRow("changed after a save") << true;
}

// A PDF saves as an update after the bytes it was opened from: a file another program changed
// since is refused as the program refuses a file in use, and stays as that program left it.
void TestDocumentSave::changedOnDiskIsNotWrittenOver()
{
    QFETCH(bool, savedBefore);

    ModalDriver driver;
    auto document = open(kPdf, QStringLiteral("shared.pdf"));
    QVERIFY(document);
    const QString path = document->filePath();
    if (savedBefore) {
        editTitle(document.get(), QStringLiteral("first"));
        document->save(false);
        QCOMPARE(readFile(path).title, QStringLiteral("first"));
    }
    editTitle(document.get(), QStringLiteral("mine"));
    const quint32 state = document->stateWord();
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);

    // Plays the other program by putting a different PDF in the file's place while the document is
    // open.
    QVERIFY(copyFixture(QStringLiteral("pdf/minimal-document.pdf"), path));
    const QByteArray theirs = fileBytes(path);
    driver.answer(ModalDriver::acknowledge());
    document->save(false);

    QTRY_COMPARE(driver.seen().size(), 1);
    QVERIFY(driver.seen().first().texts.contains(QStringLiteral("文件被其他应用程序占用，保存失败")));
    QCOMPARE(saved.count(), 0);
    // The edit stays unsaved, so the user can still save it under another name.
    QCOMPARE(document->stateWord(), state);
    QCOMPARE(fileBytes(path), theirs);
}

void TestDocumentSave::saveAsTargets_data()
{
    QTest::addColumn<QString>("fixturePath");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    // The first bytes of the written file: an OFD is a ZIP package and starts with "PK", a PDF
    // with "%PDF".
    QTest::addColumn<QString>("magic");

    const QString ofdFilter = QStringLiteral("OFD文件(*.ofd)");
    const QString pdfFilter = QStringLiteral("PDF文件(*.pdf)");
    // The suffix typed decides when it is a known one, whatever its case and whatever the filter.
    // Otherwise the filter's suffix is added, to "report" as well as to "report.txt", which
    // becomes "report.txt.pdf".
    QTest::newRow("no suffix, OFD filter") << kOfd << "report" << ofdFilter << "report.ofd" << "PK";
    QTest::newRow("other suffix, PDF filter") << kPdf << "report.txt" << pdfFilter << "report.txt.pdf" << "%PDF";
    QTest::newRow("PDF kept as typed") << kPdf << "report.PDF" << ofdFilter << "report.PDF" << "%PDF";
    QTest::newRow("OFD kept as typed") << kOfd << "report.OFD" << pdfFilter << "report.OFD" << "PK";
    // Here the format itself changes, so the document is converted and not just copied.
    QTest::newRow("pdf as ofd") << kPdf << "report" << ofdFilter << "report.ofd" << "PK";
    QTest::newRow("ofd as pdf") << kOfd << "report" << pdfFilter << "report.pdf" << "%PDF";
}

void TestDocumentSave::saveAsTargets()
{
    QFETCH(QString, fixturePath);
    QFETCH(QString, answer);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QString, magic);

    ModalDriver driver;
    // The source lies in a subfolder, so the list of files directly in the working folder can show
    // the written target alone.
    auto document = open(fixturePath, QStringLiteral("source/") + QFileInfo(fixturePath).fileName());
    QVERIFY(document);
    const QString source = document->filePath();
    const QByteArray original = fileBytes(source);
    const QString oldCopy = document->shadowFilePath();
    const Snapshot before = readFile(source);
    editTitle(document.get(), QStringLiteral("renamed"));
    QSignalSpy reopened(document.get(), &DocumentDetail::documentReopened);

    answerDialog(work(answer), filter);
    document->saveAs();
    // value gives an empty string when no dialog was shown, so that case fails the comparison
    // instead of reading past the end of the list.
    QCOMPARE(m_asked.value(0), QStringLiteral("保存PDF/OFD文件"));
    QCOMPARE(m_asked.value(1), QFileInfo(source).absolutePath());
    QCOMPARE(m_asked.value(2), QStringLiteral("OFD文件(*.ofd);;PDF文件(*.pdf)"));
    QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, testwait::kStateTimeout);
    QVERIFY(driver.seen().isEmpty());

    const QString target = work(written);
    QCOMPARE(document->filePath(), target);
    QCOMPARE(document->stateWord(), quint32(DocumentDetail::Clean));
    QCOMPARE(document->undoStack()->count(), 0);
    QVERIFY(fileBytes(target).startsWith(magic.toLatin1()));
    const Snapshot after = readFile(target);
    QCOMPARE(after.pages, before.pages);
    // A conversion may lay the words out with other spacing.
    QCOMPARE(QString(after.text).remove(QRegularExpression(QStringLiteral("\\s"))),
             QString(before.text).remove(QRegularExpression(QStringLiteral("\\s"))));
    QCOMPARE(after.title, QStringLiteral("renamed"));
    QCOMPARE(document->pageCount(), before.pages);
    // The old file is left as it was; the working copy moved to the target.
    QCOMPARE(fileBytes(source), original);
    QVERIFY(!QFileInfo::exists(oldCopy));
    // Exactly one file: the name is the expected one, and nothing temporary was left beside it.
    QCOMPARE(QDir(work(QString())).entryList(QDir::Files), QStringList{written});
}

void TestDocumentSave::saveAsOntoOwnFile()
{
    ModalDriver driver;
    auto document = open(kPdf, QStringLiteral("own.pdf"));
    QVERIFY(document);
    const QString path = document->filePath();
    editTitle(document.get(), QStringLiteral("own"));
    QSignalSpy reopened(document.get(), &DocumentDetail::documentReopened);

    // The answer is the file the document is already on, so target and source are the same path.
    answerDialog(path);
    document->saveAs();
    QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, testwait::kStateTimeout);
    QVERIFY(driver.seen().isEmpty());
    QCOMPARE(readFile(path).title, QStringLiteral("own"));
    // The document goes on with what it saved, not with its earlier working copy.
    QCOMPARE(toQString(PdfAutoPtr<IPDFWideString>(document->docInfo()->GetTitle())), QStringLiteral("own"));

    // An in-place save after it keeps the content.
    QVERIFY(document->pushCommand(new QUndoCommand));
    document->save(false);
    QCOMPARE(readFile(path).title, QStringLiteral("own"));
}

void TestDocumentSave::failedSaveAsKeepsDocument_data()
{
    QTest::addColumn<QString>("answer"); // in the working folder, or an absolute path
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("message");

    const QString noFolder = QStringLiteral("文件夹不存在，保存失败");
    const QString failed = QStringLiteral("保存失败");
    // The test creates plain.txt as an ordinary file, so the path asks for a folder where a file
    // is. This and the missing folder get the same message.
    QTest::newRow("folder is a file") << "plain.txt/report.pdf" << false << false << noFolder;
    QTest::newRow("folder vanished") << "gone/report.pdf" << false << false << noFolder;
    QTest::newRow("existing target, write refused part-way") << "report.pdf" << true << true << failed;
    // Here the folder above is fine, but the target itself is a folder, so only the general text
    // is expected.
    QTest::newRow("folder where the file is expected") << "folder.pdf" << false << false << failed;
    QTest::newRow("read-only folder") << "locked/report.pdf" << false << false
                                      << QStringLiteral("文件夹没有写入权限，保存失败");
    QTest::newRow("full disk") << kFullDisk + QStringLiteral("/report.pdf") << false << false
                               << QStringLiteral("磁盘空间不足，保存失败");
}

void TestDocumentSave::failedSaveAsKeepsDocument()
{
    QFETCH(QString, answer);
    QFETCH(bool, existing);
    QFETCH(bool, refuse);
    QFETCH(QString, message);
    // The superuser writes into any folder: as root the folder is on a read-only disk.
    const bool readOnlyDisk = answer.startsWith(QLatin1String("locked/")) && ::geteuid() == 0;
    if (readOnlyDisk) {
        // For a path where nothing is mounted, QStorageInfo describes the file system around it.
        // The root path is compared to be sure the disk is really there; without it the test is
        // skipped.
        const QStorageInfo storage(kReadOnlyDisk);
        if (storage.rootPath() != kReadOnlyDisk || !storage.isReadOnly())
            QSKIP("no read-only disk mounted at /tmp/lexvane-read-only (scripts/test.sh mounts one as root)");
    }
    // Removes the filler from the disk when the test ends, also after a failed check or a skip, so
    // that the next run finds free space. While the pointer is null the deleter is not called.
    std::unique_ptr<QFile, void (*)(QFile*)> filler(nullptr, [](QFile* file) {
        file->remove();
        delete file;
    });
    if (answer.startsWith(kFullDisk)) {
        const QStorageInfo storage(kFullDisk);
        if (storage.rootPath() != kFullDisk || !QFileInfo(kFullDisk).isWritable())
            QSKIP("no small disk mounted at /tmp/lexvane-full-disk (scripts/test.sh mounts one as root)");
        // Filled up to the last byte.
        filler.reset(new QFile(kFullDisk + QStringLiteral("/filler")));
        QVERIFY(filler->open(QIODevice::WriteOnly));
        // Written in 4096-byte blocks until a write comes up short or a flush fails. The flush
        // matters, because a buffered write alone would not notice the full disk.
        const QByteArray block(4096, 'x');
        while (filler->write(block) == block.size() && filler->flush()) {
        }
        filler->close();
    }

    ModalDriver driver;
    auto document = open(kPdf, QStringLiteral("keep.pdf"));
    QVERIFY(document);
    const QString path = document->filePath();
    const QString copy = document->shadowFilePath();
    // Made for every row: it is the "folder" of one row and a neighbour the others must leave
    // alone.
    QFile plain(work(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("plain text");
    plain.close();
    // The full-disk row gives an absolute path, the others a name in the working folder.
    QString target = QDir::isAbsolutePath(answer) ? answer : work(answer);
    if (readOnlyDisk) {
        target = kReadOnlyDisk + QStringLiteral("/report.pdf");
    } else if (answer.startsWith(QLatin1String("locked/"))) {
        QVERIFY(QDir().mkpath(work(QStringLiteral("locked"))));
        // The folder may be listed and entered but not written to.
        QVERIFY(QFile::setPermissions(work(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner));
    }
    if (existing)
        QVERIFY(copyFixture(QStringLiteral("pdf/minimal-document.pdf"), target));
    if (answer == QLatin1String("folder.pdf"))
        QVERIFY(QDir().mkpath(target));
    // Empty when the target is missing or a folder; the comparison at the end then shows that no
    // content appeared there.
    const QByteArray targetBytes = fileBytes(target);
    editTitle(document.get(), QStringLiteral("kept"));
    const quint32 state = document->stateWord();

    answerDialog(target);
    driver.answer(ModalDriver::acknowledge());
    {
        // 16 KiB, too little for the document. The message is waited for inside the scope, because
        // the save goes on after saveAs returns and the limit has to hold until it has failed.
        std::unique_ptr<FileSizeLimit> limit(refuse ? new FileSizeLimit(16 * 1024) : nullptr);
        document->saveAs();
        QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 1, testwait::kStateTimeout);
    }
    QVERIFY2(driver.seen().first().texts.contains(message), qPrintable(driver.seen().first().texts.join('|')));
    QCOMPARE(document->filePath(), path);
    QCOMPARE(document->shadowFilePath(), copy);
    QCOMPARE(document->stateWord(), state);
    QCOMPARE(document->undoStack()->count(), 1);
    QCOMPARE(fileBytes(target), targetBytes);
    // Nothing half-written is left beside the target.
    QStringList files = QDir(work(QString())).entryList(QDir::Files);
    files.sort();
    // Only files directly in the working folder are listed. Targets on the other disks and the
    // folders made above do not appear, so just the row with an existing target adds a name.
    QStringList expected{QStringLiteral("keep.pdf"), QStringLiteral("plain.txt")};
    if (existing)
        expected << QStringLiteral("report.pdf");
    QCOMPARE(files, expected);
    // A folder that was in the way is still one, and no other row has turned its target into one.
    QCOMPARE(QFileInfo(target).isDir(), answer == QLatin1String("folder.pdf"));

    // The document still saves in place.
    document->save(false);
    // The failed attempt must not have spoilt the document: the edit is still there and goes to
    // the original file.
    QCOMPARE(readFile(path).title, QStringLiteral("kept"));
}

void TestDocumentSave::firstSave_data()
{
    QTest::addColumn<bool>("restored"); // from the auto-save journal, else new
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("saved");

    // The rows cross the two kinds of document with a free target, a target to be replaced and a
    // folder that is really a file.
    QTest::newRow("new, new target") << false << "chosen.pdf" << false << true;
    QTest::newRow("new, replaces existing target") << false << "chosen.pdf" << true << true;
    QTest::newRow("new, folder is a file") << false << "plain.txt/chosen.pdf" << false << false;
    QTest::newRow("restored, new target") << true << "chosen" << false << true;
    QTest::newRow("restored, replaces existing target") << true << "chosen.pdf" << true << true;
    QTest::newRow("restored, folder is a file") << true << "plain.txt/chosen.pdf" << false << false;
}

void TestDocumentSave::firstSave()
{
    QFETCH(bool, restored);
    QFETCH(QString, answer);
    QFETCH(bool, existing);
    QFETCH(bool, saved);

    ModalDriver driver;
    const QString own = work(QStringLiteral("own/blank.pdf"));
    QVERIFY(copyFixture(kPdf, own));
    QFile plain(work(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Follows the rule of the dialog's filter: "chosen" becomes "chosen.pdf", and a name with a
    // suffix stays as it is.
    const QString target = work(QFileInfo(answer).suffix().isEmpty() ? answer + QStringLiteral(".pdf") : answer);
    if (existing)
        QVERIFY(copyFixture(QStringLiteral("pdf/minimal-document.pdf"), target));

    std::unique_ptr<DocumentDetail> document;
    if (restored) {
        document = open(kPdf, QStringLiteral("own/blank.pdf"));
        QVERIFY(document);
        // From here on the document counts as restored, so a plain save asks for a name instead of
        // writing to its own file.
        document->markAutoSaved();
    } else {
        // A document on a file of its own that was never saved under a chosen name.
        document = std::make_unique<DocumentDetail>(nullptr);
        QVERIFY(document->openDocumentSync(own));
        document->setStateFlag(DocumentDetail::NewDocument, true);
    }
    editTitle(document.get(), QStringLiteral("first"));
    const quint32 state = document->stateWord();
    QSignalSpy savedAs(document.get(), &DocumentDetail::savedAsNotify);

    answerDialog(work(answer), QStringLiteral("PDF文件(*.pdf)"));
    if (!saved)
        driver.answer(ModalDriver::acknowledge());
    // Changed only by saveNewDocument. save returns nothing, so the result is compared for new
    // documents only.
    bool result = true;
    if (restored)
        document->save(false); // goes to the save under a chosen name
    else
        result = document->saveNewDocument();
    // The dialog proposes the name of the document's own file: a restored document in its
    // folder, a new one in the user's own.
    const QFileInfo proposal(m_asked.value(1));
    QCOMPARE(proposal.fileName(), QStringLiteral("blank.pdf"));
    QCOMPARE(proposal.absolutePath(), restored ? QFileInfo(own).absolutePath() : QDir::homePath());
    QCOMPARE(m_asked.value(2), QStringLiteral("PDF文件(*.pdf)"));

    if (!restored)
        QCOMPARE(result, saved);
    if (saved) {
        QVERIFY(driver.seen().isEmpty());
        QCOMPARE(document->filePath(), target);
        QCOMPARE(document->stateWord(), quint32(DocumentDetail::Clean));
        QCOMPARE(document->undoStack()->count(), 0);
        // The count of the opened document; had the replaced target's content survived, this and
        // the title would show it.
        QCOMPARE(document->pageCount(), 4);
        QCOMPARE(readFile(target).title, QStringLiteral("first"));
        // The file the document leaves stays (only a blank document's file in the new-document
        // folder goes with it).
        QVERIFY(QFileInfo::exists(own));
        if (restored) {
            QCOMPARE(savedAs.count(), 1);
            // The signal names the file the document leaves first and the one it moves to second.
            QCOMPARE(savedAs.first().value(0).toString(), own);
            QCOMPARE(savedAs.first().value(1).toString(), target);
        }
    } else {
        QTRY_COMPARE(driver.seen().size(), 1);
        QVERIFY(driver.seen().first().texts.contains(QStringLiteral("文件夹不存在，保存失败")));
        // Still unsaved on its own file, which is as it was, and usable.
        QCOMPARE(document->filePath(), own);
        QCOMPARE(document->stateWord(), state);
        QVERIFY(document->needsSave());
        QCOMPARE(document->pageCount(), 4);
        // The file on disk has the fixture's title while the open document, checked next, has the
        // edited one: the failure reached neither.
        QCOMPARE(readFile(own).title, readFile(fixture(kPdf)).title);
        QCOMPARE(toQString(PdfAutoPtr<IPDFWideString>(document->docInfo()->GetTitle())), QStringLiteral("first"));
        QCOMPARE(savedAs.count(), 0);
    }
}

void TestDocumentSave::saveOriginOfd()
{
    ModalDriver driver;
    auto document = open(kOfd, QStringLiteral("signed.ofd"));
    QVERIFY(document);
    const QString path = document->filePath();
    editTitle(document.get(), QStringLiteral("sealed"));
    const quint32 state = document->stateWord();

    // Writes the user's file but leaves the document as unsaved as it was, with its undo history,
    // which is where it differs from save.
    QVERIFY(document->saveOriginOFD());
    QCOMPARE(document->stateWord(), state);
    QCOMPARE(document->undoStack()->count(), 1);
    QCOMPARE(readFile(path).title, QStringLiteral("sealed"));

    // The user's file cannot be replaced: false, and no message.
    QVERIFY(QFile::remove(path));
    // A folder under the file's name cannot be replaced by the written file, so the save has to
    // fail at the last step.
    QVERIFY(QDir().mkpath(path));
    QVERIFY(!document->saveOriginOFD());
    QVERIFY(driver.seen().isEmpty());
}

void TestDocumentSave::repairedEncryptedPdfSaves_data()
{
    QTest::addColumn<QStringList>("encryption"); // qpdf's key length and options
    // Both kinds leave the encrypted objects whole and spoil only the way to the cross-reference
    // table.
    QTest::addColumn<QString>("damage");         // "cut": the last 30 bytes go; else startxref is wrong

    QTest::newRow("AES-256, end cut off") << QStringList{"256"} << "cut";
    QTest::newRow("AES-128, end cut off") << QStringList{"128", "--use-aes=y"} << "cut";
    QTest::newRow("RC4-128, end cut off") << QStringList{"128", "--use-aes=n"} << "cut";
    QTest::newRow("RC4-40, end cut off") << QStringList{"40"} << "cut";
    QTest::newRow("AES-256, startxref elsewhere") << QStringList{"256"} << "startxref";
}

// A PDF with a permission password only (it opens without one) whose cross-reference table
// must be repaired: once changed it is written whole, with the encryption it had.
void TestDocumentSave::repairedEncryptedPdfSaves()
{
    QFETCH(QStringList, encryption);
    QFETCH(QString, damage);
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        QSKIP("qpdf is not installed");

    const QString path = work(QStringLiteral("permissions.pdf"));
    QProcess make;
    // The empty string is the password for opening and "owner" the one for permissions. qpdf will
    // not write the RC4 rows without --allow-weak-crypto.
    make.start(qpdf, QStringList{"--allow-weak-crypto", "--encrypt", "", "owner"} + encryption
                         + QStringList{"--extract=n", "--", fixture(QStringLiteral("pdf/minimal-document.pdf")), path});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    QByteArray bytes = fileBytes(path);
    if (damage == QLatin1String("cut")) {
        // Thirty bytes are enough to take the startxref line, its number and the end marker with
        // them.
        bytes.chop(30);
    } else {
        // The last one is the one a reader starts from, so it is the one to replace.
        const int at = bytes.lastIndexOf("startxref");
        QVERIFY(at > 0);
        // 100 is not where the table begins, so a reader that follows it finds none and has to
        // rebuild it.
        bytes = bytes.left(at) + "startxref\n100\n%%EOF\n";
    }
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    // Read from the damaged file before the save, as the measure for the file written later.
    const QString encrypted = encryptionOf(path);
    // Makes sure of the starting point: a description such as "refused" on both sides would
    // otherwise compare equal and prove nothing.
    QVERIFY2(encrypted.contains(QStringLiteral("owner: 1, none: 0")), qPrintable(encrypted));

    ModalDriver driver;
    auto document = openPath(path);
    QVERIFY(document);
    const PdfAutoPtr<IPDFDocPage> page(document->pdfPages()->GetPage(0));
    // Changes a page as well as the title, so the whole written file is tested with a change in
    // its content.
    page->SetRotation(90);
    editTitle(document.get(), QStringLiteral("转过的页"));
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);
    document->save(false);

    QCOMPARE(saved.count(), 1);
    QVERIFY(driver.seen().isEmpty());
    // It opens as before, without a password, with the same rights and permission password.
    QCOMPARE(encryptionOf(path), encrypted);
    const Snapshot after = readFile(path);
    QCOMPARE(after.title, QStringLiteral("转过的页"));
    QCOMPARE(after.rotation, 90);
    // Another reader agrees: encrypted, and opened without a password.
    QProcess check;
    check.start(qpdf, {QStringLiteral("--requires-password"), path});
    QVERIFY(check.waitForFinished(60000));
    // qpdf answers 3 for a file that is encrypted but needs no password beyond the one given, here
    // none. 0 would mean a password is required and 2 that the file is not encrypted.
    QCOMPARE(check.exitCode(), 3);
}

void TestDocumentSave::unopenableOutputKeepsFiles_data()
{
    QTest::addColumn<QString>("fixturePath");
    QTest::addColumn<QString>("way");    // how the save is asked for
    QTest::addColumn<QString>("target"); // in the working folder; empty: the document's own file
    QTest::addColumn<bool>("existing");  // the target holds another file

    // Covers the different ways a save can be asked for, including a conversion and two that would
    // replace an existing file.
    QTest::newRow("save, pdf") << kPdf << "save" << QString() << false;
    QTest::newRow("save with progress, ofd") << kOfd << "progress" << QString() << false;
    QTest::newRow("save after sealing, ofd") << kOfd << "seal" << QString() << false;
    QTest::newRow("save as, over another file") << kPdf << "save as" << "other.pdf" << true;
    QTest::newRow("save as the other format") << kPdf << "save as" << "other.ofd" << false;
    QTest::newRow("first save under a chosen name") << kOfd << "first" << "chosen.ofd" << true;
}

// What was written but does not open again never takes the place of a file: the save fails
// with a reason, and every file stays as it was.
void TestDocumentSave::unopenableOutputKeepsFiles()
{
    QFETCH(QString, fixturePath);
    QFETCH(QString, way);
    QFETCH(QString, target);
    QFETCH(bool, existing);

    ModalDriver driver;
    auto document = open(fixturePath, QStringLiteral("doc.") + QFileInfo(fixturePath).suffix());
    QVERIFY(document);
    const QString path = document->filePath();
    const QByteArray original = fileBytes(path);
    // Empty for the rows that save to the document's own file; no dialog is expected there.
    const QString chosen = target.isEmpty() ? QString() : work(target);
    if (existing)
        QVERIFY(copyFixture(fixturePath, chosen));
    const QByteArray chosenBytes = chosen.isEmpty() ? QByteArray() : fileBytes(chosen);
    // Sends the plain save below to the dialog for a chosen name, as in firstSave.
    if (way == QLatin1String("first"))
        document->markAutoSaved();
    editTitle(document.get(), QStringLiteral("unsaved"));
    const quint32 state = document->stateWord();
    QSignalSpy saved(document.get(), &DocumentDetail::savedNotify);
    QSignalSpy savedAs(document.get(), &DocumentDetail::savedAsNotify);

    // The written bytes are spoilt after the engine wrote them.
    DocumentSession::setStagedOutputHook([](IPDFStream* stream) {
        // The first 1024 bytes are overwritten, which takes away the header of either format while
        // the writing itself has succeeded. Only opening the result again can notice that.
        const QByteArray junk(1024, 'x');
        stream->Seek(0, 0);
        stream->Write(junk.constData(), junk.size());
    });
    answerDialog(chosen);
    QString message;
    if (way == QLatin1String("seal")) {
        // The seal's own report says it: the save itself shows nothing.
        QVERIFY(!document->saveOriginOFD(&message));
        QVERIFY(driver.seen().isEmpty());
    } else {
        driver.answer(ModalDriver::acknowledge());
        if (way == QLatin1String("progress"))
            document->save(true);
        else if (way == QLatin1String("save as"))
            document->saveAs();
        else
            document->save(false);
        QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 1, testwait::kStateTimeout);
        const QStringList texts = driver.seen().first().texts;
        // The texts of a message box may include more than its message, so the one that begins
        // with the failure is picked out. If there is none, message stays empty and the check
        // below fails.
        for (const QString& text : texts) {
            if (text.startsWith(QStringLiteral("保存失败")))
                message = text;
        }
    }
    // The fixed part, with its colon, is 5 characters long, so more than 5 means that a reason
    // follows it.
    QVERIFY2(message.startsWith(QStringLiteral("保存失败：")) && message.size() > 5, qPrintable(message));

    QCOMPARE(saved.count(), 0);
    QCOMPARE(savedAs.count(), 0);
    QCOMPARE(document->filePath(), path);
    QCOMPARE(document->stateWord(), state);
    QVERIFY(document->needsSave());
    QCOMPARE(fileBytes(path), original);
    if (!chosen.isEmpty())
        QCOMPARE(fileBytes(chosen), chosenBytes);
    // True only where a target was there before the save. For the rows without one the path is
    // empty, which does not exist either.
    QCOMPARE(QFileInfo::exists(chosen), existing);
    // Nothing staged is left beside the files.
    for (const QString& name : QDir(work(QString())).entryList(QDir::Files))
        QVERIFY2(!name.endsWith(QLatin1String(".part")), qPrintable(name));
}

void TestDocumentSave::longDocumentSavedAsPdf_data()
{
    QTest::addColumn<int>("kilobytes"); // what the document may hold beyond what it holds opened
    QTest::addColumn<bool>("written");
    // Less than half of what is written, more than one page needs.
    QTest::newRow("page by page") << 5 * 1024 << true;
    // 256 KB is below the 420 KB or so that one page takes, so not even the first page fits. The
    // other row leaves 5120 KB, enough for several pages but far from the 13 MB or so of all 32.
    QTest::newRow("less than a page") << 256 << false;
}

// A long OFD saved as PDF is written page by page within what the document may hold; what the
// document cannot hold is said as too large, and no file is left.
void TestDocumentSave::longDocumentSavedAsPdf()
{
    QFETCH(int, kilobytes);
    QFETCH(bool, written);
    const int count = 32;
    const QString path = work(QStringLiteral("source/long.ofd"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = numberedofd::package(count, numberedofd::noiseJpeg(600)); // some 420 KB a page
    QVERIFY(file.write(bytes) == bytes.size());
    file.close();
    ModalDriver driver;
    // Given before the save, so the message of the second row is answered as soon as it appears.
    // In the first row it stays unused.
    driver.answer(ModalDriver::acknowledge());
    auto document = openPath(path);
    QVERIFY(document);
    IPDFDocument* engine = document->session()->document().get();
    nsKestrum::DocumentFigures figures;
    QVERIFY(GetDocumentFigures(engine, &figures));
    // The limit starts from what the opened document already uses, so both rows leave a known
    // amount of room. The shift turns kilobytes into bytes: 5120 << 10 is 5242880, 256 << 10 is
    // 262144.
    const uint64_t limit = figures.memoryUsed + (uint64_t(kilobytes) << 10);
    QVERIFY(SetDocumentMemoryLimit(engine, limit));
    // Guards the point of the test: the package must be more than twice the limit, or the whole
    // document could be held at once and writing page by page would not be proved.
    QVERIFY(uint64_t(bytes.size()) > 2 * limit);
    QSignalSpy reopened(document.get(), &DocumentDetail::documentReopened);

    const QString target = work(QStringLiteral("long.pdf"));
    answerDialog(target);
    document->saveAs();
    if (!written) {
        QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 1, testwait::kStateTimeout);
        QVERIFY2(driver.seen().first().texts.contains(QStringLiteral("文档过大，无法完整转换，保存失败")),
                 qPrintable(driver.seen().first().texts.join('|')));
        QCOMPARE(document->filePath(), path);
        // The source lies in a subfolder, so an empty list means that neither a target nor a
        // partly written file remains.
        QCOMPARE(QDir(work(QString())).entryList(QDir::Files), QStringList());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), 1, testwait::kStateTimeout);
    QVERIFY(driver.seen().isEmpty());
    QCOMPARE(document->filePath(), target);
    // Another reader finds every page with its text.
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {target, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
    // pdftotext ends each page with a form feed, so 32 pages split into 33 pieces with an empty
    // last one. That is why the count is checked as a minimum.
    const QList<QByteArray> pages = text.readAllStandardOutput().split('\f');
    QVERIFY(pages.size() >= count);
    // The text of page i is looked for in piece i, so pages in the wrong order fail as well as
    // missing ones.
    for (int i = 0; i < count; ++i)
        QVERIFY2(pages[i].contains(numberedofd::pageText(i).toUtf8()), qPrintable(numberedofd::pageText(i)));
    QCOMPARE(readFile(target).pages, count);
}

// Runs the tests, or the single open freshOpen asks for. Both need the Application first, since
// the engine's factory is reached through it.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    // Decided before the tests' own prompts are set up, because openCheck installs prompts that
    // know the password.
    if (argc == 3 && qstrcmp(argv[1], "--open-check") == 0)
        return openCheck(QString::fromLocal8Bit(argv[2]));
    // Declared before the test object and alive until qExec has returned, so it covers the
    // complete run.
    opentest::DialogPromptsInUse prompts;
    TestDocumentSave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documentsave.moc"
