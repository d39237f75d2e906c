// The document session without widgets: claims of open files, the password loop, the staged
// save pipeline, documents of package bodies, and permissions across formats.
#include "OpenTestSupport.h"

#include "app/AppPreference.h"
#include "app/Application.h"
#include "document/DocumentFiles.h"
#include "document/DocumentPermission.h"
#include "document/DocumentSession.h"
#include "document/PdfConversions.h"
#include "document/ShadowDocManager.h"
#include "document/StagedFile.h"
#include "history/UndoStack.h"

#include <QProcess>
#include <QUndoCommand>
#include <QtTest>

#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace opentest;
using nsKestrum::IPDFDocInfo;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFWideString;
using nsKestrum::PdfAutoPtr;

namespace {

const QString kPdf = QStringLiteral("pdf/minimal-document.pdf");
const QString kOfd = QStringLiteral("ofd/helloworld.ofd");
const QString kProtectedPdf = QStringLiteral("pdf/libreoffice-writer-password.pdf");
const QString kPassword = QStringLiteral("openpassword");
// The variable's value is the path to stage for. Its mere presence makes main run the staging
// child instead of the tests, so it must be set in the child's environment alone.
const char* const kStagingChild = "LEXVANE_STAGING_CHILD_TARGET";

// A file that cannot be opened gives the same empty array as an empty file, so comparisons need at
// least one side known to have content.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the title held in memory, which may differ from the one on disk until the document is
// saved.
QString titleOf(DocumentDetail* document)
{
    return toQString(PdfAutoPtr<IPDFWideString>(document->docInfo()->GetTitle()));
}

// Opens the file afresh through its own stream and parser document, so the result shows what was
// really written and not what a DocumentDetail still holds. The bracketed return values cannot
// match an expected title, and they tell in a failed comparison which step went wrong.
QString titleOfFile(const QString& path)
{
    // Declared before the document, so it is destroyed after it; the document reads through this
    // raw pointer while it is open.
    const auto stream = createPDFFileStream(path);
    if (!stream->open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    const PdfAutoPtr<IPDFDocument> document(Application::instance()->pdfFactory()->CreateDocument());
    if (document->Open(stream.get(), "", 0) != IPDFDocument::OpenSuccess)
        return QStringLiteral("<unopened>");
    // The info object is a temporary that lives to the end of this statement, so both it and the
    // title string are released before Close.
    const QString title = toQString(PdfAutoPtr<IPDFWideString>(PdfAutoPtr<IPDFDocInfo>(document->GetDocInfo())->GetTitle()));
    document->Close();
    return title;
}

// Sets the title directly and then pushes an empty undo command: the command itself changes
// nothing, but pushing it records a change on the document. The check inside returns from this
// helper alone, so after a failure the calling test runs on.
void editTitle(DocumentDetail* document, const QString& title)
{
    document->docInfo()->SetTitle(toPdfWideString(title).get());
    QVERIFY(document->pushCommand(new QUndoCommand));
}

// A process that stages a file for the target, writes into it and waits to be killed.
int runStagingChild()
{
    // Never committed. It has to stay in scope until the end, because its destructor must not run
    // before the parent kills the process.
    StagedFile staged(qEnvironmentVariable(kStagingChild));
    const auto stream = staged.stream();
    const QByteArray chunk(256 * 1024, 'x');
    const bool wrote = stream && stream->Write(chunk.constData(), uint64_t(chunk.size())) == uint64_t(chunk.size());
    // std::endl flushes; without that the word would sit in the buffer of the pipe and the parent
    // would wait in vain.
    std::cout << (wrote ? "writing" : "failed") << std::endl;
    std::string line;
    // The parent writes nothing to standard input, so this blocks with the staged file still open
    // until the kill arrives. If the pipe closes instead, the read ends and the child exits
    // normally.
    std::getline(std::cin, line);
    return 0;
}

} // namespace

// Qt Test runs the private slots in declaration order, calls a slot with the suffix _data first to
// fetch the rows, and calls init before each row. The worker and the prompts are shared by all
// tests; files and recorded prompts start anew each time.
class TestDocumentSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void openUnderWayCountsAsOpen();
    void twoDocumentsOfOneFileKeepTheirCopy();
    void passwordPrompt_data();
    void passwordPrompt();
    void firstSaveFollowsChosenSuffix_data();
    void firstSaveFollowsChosenSuffix();
    void failedWriteKeepsWorkingCopy_data();
    void failedWriteKeepsWorkingCopy();
    void bodyDocumentOutlivesItsRoot();
    void killedStagingLeavesNothing();
    void staleStagedFilesOfEndedProcessesGo();
    void restrictionsReachTheOfd_data();
    void restrictionsReachTheOfd();
    void saveAsOntoAnotherOpenFileIsRefused();

private:
    // Copies the fixture into the working folder under the given name and opens the copy. Gives
    // null when the copy fails, so callers check the pointer before use.
    std::unique_ptr<DocumentDetail> open(const QString& fixturePath, const QString& name);

    WorkerThread m_worker;
    // Registered by address as the fallback, so this object has to stay in place for the whole
    // run. Tests queue answers in it beforehand and read back the questions and failure messages
    // afterwards.
    FakePrompts m_prompts;
};

void TestDocumentSession::initTestCase()
{
    m_worker.start();
    DocumentPrompts::setFallback(&m_prompts);
}

void TestDocumentSession::cleanupTestCase()
{
    m_worker.stop();
}

void TestDocumentSession::init()
{
    // Several tests compare the complete folder listing, so a file left by an earlier test would
    // make them fail.
    QDir(work(QString())).removeRecursively();
    QVERIFY(QDir().mkpath(work(QString())));
    // Assigning to the member drops queued answers and recorded messages while the registered
    // address stays valid.
    m_prompts = FakePrompts();
}

std::unique_ptr<DocumentDetail> TestDocumentSession::open(const QString& fixturePath, const QString& name)
{
    const QString path = work(name);
    return copyFixture(fixturePath, path) ? openAndWait(path) : nullptr;
}

// From the call on, whatever its outcome, until the session goes.
void TestDocumentSession::openUnderWayCountsAsOpen()
{
    const QString path = work(QStringLiteral("a.pdf"));
    QVERIFY(copyFixture(kPdf, path));
    // The same file, reached through the parent folder and a dot step. A claim that compared path
    // strings would miss it.
    const QString otherSpelling = work(QStringLiteral("../files/./a.pdf"));

    auto session = std::make_unique<DocumentSession>();
    // Connected before open is called, so the signal cannot be missed.
    QSignalSpy finished(session.get(), &DocumentSession::openFinished);
    QVERIFY(session->open(path, false, QString()));
    // Checked before the event loop runs again: the claim has to be taken within open itself, not
    // when the result comes in.
    QVERIFY(FileClaim::isClaimed(path));
    QVERIFY(FileClaim::isClaimed(otherSpelling));
    QVERIFY(finished.wait(testwait::kStateTimeout));
    QVERIFY(finished.first().first().toBool());
    QVERIFY(FileClaim::isClaimed(path));
    session.reset();
    QVERIFY(!FileClaim::isClaimed(path));
    QVERIFY(!ShadowDocManager::instance()->isTracked(path));

    // A failed open gives its claim up.
    DocumentSession failing;
    QSignalSpy failed(&failing, &DocumentSession::openFinished);
    const QString missing = work(QStringLiteral("missing.pdf"));
    // open returns true even though the file does not exist; the failure comes later through
    // openFinished. Callers must not take the return value for success.
    QVERIFY(failing.open(missing, false, QString()));
    QVERIFY(FileClaim::isClaimed(missing));
    QVERIFY(failed.wait(testwait::kStateTimeout));
    QVERIFY(!failed.first().first().toBool());
    // The session is still alive here, so it is the failed open that released the claim and not
    // the destructor.
    QVERIFY(!FileClaim::isClaimed(missing));
    QCOMPARE(m_prompts.failures(), QStringList{QStringLiteral("文件打开失败：%1\n文件不存在").arg(missing)});
}

// Closing one of two documents of the same file leaves the working copy of the other.
void TestDocumentSession::twoDocumentsOfOneFileKeepTheirCopy()
{
    auto first = open(kPdf, QStringLiteral("shared.pdf"));
    QVERIFY(first);
    // Opened from the path of the first document, so both share one file and one claim on it does
    // not stop the second DocumentDetail.
    auto second = openAndWait(first->filePath());
    QVERIFY(second);

    first.reset();
    // The first document has been destroyed by now; had it removed the shared working copy, the
    // second would have lost its source before the save below.
    QVERIFY(QFileInfo::exists(second->shadowFilePath()));
    editTitle(second.get(), QStringLiteral("second"));
    second->save(false);
    QVERIFY(m_prompts.failures().isEmpty());
    QCOMPARE(second->stateWord(), quint32(DocumentDetail::Clean));
    QCOMPARE(titleOfFile(second->filePath()), QStringLiteral("second"));
}

void TestDocumentSession::passwordPrompt_data()
{
    QTest::addColumn<bool>("sync");
    QTest::addColumn<QStringList>("answers"); // null: cancel
    QTest::addColumn<bool>("opened");

    for (const bool sync : {false, true}) {
        const char* mode = sync ? "sync, " : "async, ";
        QTest::addRow("%sright", mode) << sync << QStringList{kPassword} << true;
        QTest::addRow("%swrong, then right", mode) << sync << QStringList{"wrong", kPassword} << true;
        // An empty string is a password that was entered and refused, while a null string is a
        // cancel. This row therefore expects two questions, the second marked as wrong, and no
        // document.
        QTest::addRow("%sempty, then cancel", mode) << sync << QStringList{"", QString()} << false;
        QTest::addRow("%scancel", mode) << sync << QStringList{QString()} << false;
    }
}

// Every refused password asks again, saying it was wrong; a cancel ends quietly.
void TestDocumentSession::passwordPrompt()
{
    QFETCH(bool, sync);
    QFETCH(QStringList, answers);
    QFETCH(bool, opened);

    const QString path = work(QStringLiteral("protected.pdf"));
    QVERIFY(copyFixture(kProtectedPdf, path));
    // Queued before the open starts, because the synchronous form asks its questions inside the
    // call.
    for (const QString& answer : answers)
        m_prompts.answerPassword(answer);

    DocumentSession session;
    bool result = false;
    if (sync) {
        result = session.openSync(path);
    } else {
        QSignalSpy finished(&session, &DocumentSession::openFinished);
        QVERIFY(session.open(path, false, QString()));
        QVERIFY(finished.wait(testwait::kStateTimeout));
        result = finished.first().first().toBool();
    }
    QCOMPARE(result, opened);
    // Equal counts mean that all answers were used and that nothing was asked after the right
    // password or a cancel. For "wrong" followed by the right password there are two questions,
    // with the wrong flag false and then true.
    QCOMPARE(m_prompts.questions().size(), answers.size());
    for (int i = 0; i < answers.size(); ++i) {
        QCOMPARE(m_prompts.questions().at(i).title, QStringLiteral("QuorvelOFD"));
        QCOMPARE(m_prompts.questions().at(i).wrong, i > 0);
    }
    // Neither a cancel nor a refused password may show a failure message; the prompt itself is the
    // only notice.
    QVERIFY(m_prompts.failures().isEmpty());
    QCOMPARE(bool(session.document()), opened);
    QCOMPARE(ShadowDocManager::instance()->isTracked(path), opened);
}

void TestDocumentSession::firstSaveFollowsChosenSuffix_data()
{
    QTest::addColumn<int>("kind"); // of the blank document; -1 an opened PDF restored from the journal
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("ofd");

    const QString ofdFilter = QStringLiteral("OFD文件(*.ofd)");
    const QString pdfFilter = QStringLiteral("PDF文件(*.pdf)");
    // A suffix in the typed name decides the format, over both the kind of the document and the
    // filter: "new.pdf" is written as PDF although the document is an OFD and the OFD filter is
    // chosen. Without a suffix the filter decides and supplies it, so "new" becomes "new.pdf".
    // Upper case is recognised and kept, as "new.OFD" shows.
    QTest::newRow("blank ofd named .pdf") << 0 << "new.pdf" << ofdFilter << "new.pdf" << false;
    QTest::newRow("blank pdf named .ofd") << 1 << "new.ofd" << pdfFilter << "new.ofd" << true;
    QTest::newRow("blank ofd, pdf filter") << 0 << "new" << pdfFilter << "new.pdf" << false;
    QTest::newRow("blank ofd kept ofd") << 0 << "new.OFD" << ofdFilter << "new.OFD" << true;
    QTest::newRow("restored pdf named .ofd") << -1 << "new.ofd" << pdfFilter << "new.ofd" << true;
}

void TestDocumentSession::firstSaveFollowsChosenSuffix()
{
    QFETCH(int, kind);
    QFETCH(QString, answer);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(bool, ofd);

    std::unique_ptr<DocumentDetail> document;
    if (kind < 0) {
        document = open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), QStringLiteral("restored.pdf"));
        QVERIFY(document);
        // From here on save(false) asks for a target, as it does for a blank document, instead of
        // writing back to restored.pdf.
        document->markAutoSaved();
    } else {
        document = std::make_unique<DocumentDetail>(nullptr);
        BlankFileSetting blank;
        blank.fileName = QStringLiteral("无标题");
        // More than one page, so that the page count compared after the save would reveal a lost
        // page.
        blank.pageCount = 2;
        QVERIFY(document->createNewDocument(kind, blank));
    }
    // Taken before the save, since filePath names the new target afterwards.
    const QString before = document->filePath();
    const int pages = document->pageCount();
    editTitle(document.get(), QStringLiteral("chosen"));

    m_prompts.answerTarget(work(answer), filter);
    QSignalSpy reopened(document.get(), &DocumentDetail::documentReopened);
    document->save(false);
    // Compared without waiting: the save and the reopening from the target are both done when save
    // returns.
    QCOMPARE(reopened.count(), 1);
    QVERIFY(m_prompts.failures().isEmpty());

    const QString target = work(written);
    QCOMPARE(document->filePath(), target);
    // An OFD file is a ZIP package and begins with PK, a PDF begins with %PDF. Checking the bytes
    // catches a file whose suffix was changed but whose content was not converted.
    QVERIFY(fileBytes(target).startsWith(ofd ? "PK" : "%PDF"));
    QCOMPARE(document->isOfd(), ofd);
    QCOMPARE(document->pageCount(), pages);
    QCOMPARE(titleOfFile(target), QStringLiteral("chosen"));
    QCOMPARE(document->stateWord(), quint32(DocumentDetail::Clean));
    // A blank document's own file goes; an opened file stays.
    QCOMPARE(QFileInfo::exists(before), kind < 0);
}

void TestDocumentSession::failedWriteKeepsWorkingCopy_data()
{
    QTest::addColumn<QString>("fixturePath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("original"); // the write-back after signing, else an in-place save

    QTest::newRow("ofd in place") << kOfd << "doc.ofd" << false;
    QTest::newRow("ofd after signing") << kOfd << "doc.ofd" << true;
    QTest::newRow("pdf in place") << kPdf << "doc.pdf" << false;
}

// A write that fails part-way leaves the working copy and the user's file as they were, and
// the document saves once the fault is gone.
void TestDocumentSession::failedWriteKeepsWorkingCopy()
{
    QFETCH(QString, fixturePath);
    QFETCH(QString, name);
    QFETCH(bool, original);

    auto document = open(fixturePath, name);
    QVERIFY(document);
    const QString path = document->filePath();
    const QByteArray userFile = fileBytes(path);
    const QByteArray copy = fileBytes(document->shadowFilePath());
    editTitle(document.get(), QStringLiteral("kept"));

    // Starts as true, so the check for failure passes only if saveOriginOFD itself returned false.
    bool saved = true;
    {
        // Half of the present size lets the write begin and then fail: with a file of 10000 bytes
        // the limit is 5000. The limit ends with this block, before the retry below.
        FileSizeLimit limit(rlim_t(userFile.size() / 2));
        if (original)
            saved = document->saveOriginOFD();
        else
            document->save(false);
    }
    // The two ways of saving report differently: saveOriginOFD tells its caller by the return
    // value and shows nothing, while save has no result and shows the message, leaving the
    // document marked as unsaved.
    if (original) {
        QVERIFY(!saved);
        QVERIFY(m_prompts.failures().isEmpty());
    } else {
        QCOMPARE(m_prompts.failures(), QStringList{QStringLiteral("保存失败")});
        QVERIFY(document->needsSave());
    }
    QCOMPARE(fileBytes(document->shadowFilePath()), copy);
    QCOMPARE(fileBytes(path), userFile);
    // Hidden files are listed too, so a half-written staged file beside the target would show up.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

    // No new edit is made before the retry; the title has to come from the change kept in memory
    // through the failure.
    if (original)
        QVERIFY(document->saveOriginOFD());
    else
        document->save(false);
    QCOMPARE(titleOfFile(path), QStringLiteral("kept"));
    // The save goes straight to the user's file; the working copy keeps the opened bytes.
    QCOMPARE(fileBytes(document->shadowFilePath()), copy);
}

// A document of a package body knows its kind before its permissions are read, and keeps the
// package's files open after the document it came from has closed.
void TestDocumentSession::bodyDocumentOutlivesItsRoot()
{
    auto root = open(kOfd, QStringLiteral("package.ofd"));
    QVERIFY(root);
    QVERIFY(root->docBody());
    const QString path = root->filePath();
    const QString copy = root->shadowFilePath();
    const DocumentPermission::Permissions rights = root->permission()->permissions();
    // Guards the comparison below, which two empty sets of rights would also satisfy.
    QVERIFY(rights.testFlag(DocumentPermission::kEdit));

    auto body = std::make_unique<DocumentDetail>(nullptr, root->docBody(), root.get());
    QSignalSpy loaded(body.get(), &DocumentDetail::openResultNotify);
    QVERIFY(body->loadByDocBody());
    // The signal has already arrived without any wait, so loading from a body finishes inside the
    // call.
    QCOMPARE(loaded.count(), 1);
    QVERIFY(body->isOfd());
    QVERIFY(body->permission());
    QCOMPARE(body->permission()->permissions(), rights);
    // True while the root is alive and false once it has gone, when the body is the sole user of
    // the stream. The body has to take over the working copy and the claim at that point.
    QVERIFY(body->isStreamShared());
    QCOMPARE(body->filePath(), path);

    root.reset();
    QVERIFY(QFileInfo::exists(copy));
    QVERIFY(FileClaim::isClaimed(path));
    QVERIFY(!body->isStreamShared());
    QCOMPARE(body->pageCount(), 1);
    editTitle(body.get(), QStringLiteral("from the body"));
    body->save(false);
    QVERIFY(m_prompts.failures().isEmpty());
    QCOMPARE(titleOfFile(path), QStringLiteral("from the body"));

    // With the last user gone, the working copy is deleted and the claim released; neither may
    // happen earlier, when the root closes.
    body.reset();
    QVERIFY(!QFileInfo::exists(copy));
    QVERIFY(!FileClaim::isClaimed(path));
}

// A process killed while it writes a staged file leaves nothing beside the target for long.
void TestDocumentSession::killedStagingLeavesNothing()
{
    const QString target = work(QStringLiteral("report.pdf"));
    QVERIFY(copyFixture(kPdf, target));
    const QByteArray before = fileBytes(target);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child is this same executable, and the variable sends it to runStagingChild.
    environment.insert(QString::fromLatin1(kStagingChild), target);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
    // Waits until the child reports its write. A kill before that could hit a process that has not
    // staged anything yet, and the test would prove nothing.
    QVERIFY(child.waitForReadyRead(testwait::kStateTimeout));
    QCOMPARE(child.readLine().trimmed(), QByteArray("writing"));
    // On Unix this sends SIGKILL, so no destructor runs in the child and StagedFile gets no chance
    // to clean up.
    child.kill();
    QVERIFY(child.waitForFinished(testwait::kStateTimeout));

    // Where the file system cannot stage without a name, the next staging clears the rest.
    { StagedFile next(target); }
    // The second staging was dropped without a commit, so it must have left nothing of its own
    // either, and the target still has its old bytes.
    QCOMPARE(QDir(work(QString())).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.pdf")});
    QCOMPARE(fileBytes(target), before);
}

// Staged files by the program's own naming that no running process holds are removed when the
// next one is staged for the same target; held ones and other names stay.
void TestDocumentSession::staleStagedFilesOfEndedProcessesGo()
{
    const QString target = work(QStringLiteral("report.pdf"));
    QVERIFY(copyFixture(kPdf, target));
    // Of the four, just the first may go. The second has a valid name but will be locked, the
    // third does not have the twelve hexadecimal digits in the middle, and the fourth belongs to
    // another target.
    const QStringList names{QStringLiteral("report.pdf.0123456789ab.part"), QStringLiteral("report.pdf.ba9876543210.part"),
                            QStringLiteral("report.pdf.notours.part"), QStringLiteral("other.pdf.0123456789ab.part")};
    for (const QString& name : names) {
        QFile file(work(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left over");
    }
    // Held as a running process holds its staged file.
    const int held = ::open(QFile::encodeName(work(names.at(1))).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(held >= 0);
    // A flock lock belongs to the open file description, so it also conflicts with a lock tried
    // through another open in the same process. That is why the test can play the running process
    // itself.
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    {
        StagedFile staged(target);
        QVERIFY(staged.isValid());
        QVERIFY(staged.copyFrom(fixture(QStringLiteral("pdf/pdflatex-4-pages.pdf"))));
        // The commit replaces the target with the copied content. The held descriptor is closed
        // only after this block, so the lock covers the whole staging.
        QVERIFY(staged.commit());
    }
    ::close(held);

    QStringList left = QDir(work(QString())).entryList(QDir::Files | QDir::Hidden);
    // Both lists are sorted, since the expected one is written by hand and the order of the
    // directory listing should not matter.
    left.sort();
    QStringList expected{names.at(3), QStringLiteral("report.pdf"), names.at(1), names.at(2)};
    expected.sort();
    QCOMPARE(left, expected);
    QCOMPARE(fileBytes(target), fileBytes(fixture(QStringLiteral("pdf/pdflatex-4-pages.pdf"))));
}

void TestDocumentSession::restrictionsReachTheOfd_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("allowed"); // DocumentPermission flags of the six OFD kinds

    // Expected in all rows: signing stays allowed in the OFD even when the PDF permits nothing but
    // printing or modifying.
    const int sign = DocumentPermission::kSignature;
    QTest::newRow("print only") << "pdf-print-only.pdf" << int(DocumentPermission::kPrint | sign);
    QTest::newRow("modify only") << "pdf-modify-only.pdf"
                                 << int(DocumentPermission::kEdit | DocumentPermission::kWatermark | sign);
    // An empty source stands for the plain PDF fixture, which must give all six kinds.
    QTest::newRow("unrestricted") << "" << int(DocumentPermission::kEdit | DocumentPermission::kExport
                                               | DocumentPermission::kPrint | DocumentPermission::kAnnot
                                               | DocumentPermission::kWatermark | sign);
}

// A restricted PDF saved as OFD carries its restrictions into the OFD's own permissions.
void TestDocumentSession::restrictionsReachTheOfd()
{
    QFETCH(QString, source);
    QFETCH(int, allowed);

    const QString fixturePath = source.isEmpty() ? fixture(kPdf) : QStringLiteral(LEXVANE_TEST_DATA_DIR "/document/") + source;
    const QString path = work(QStringLiteral("restricted.pdf"));
    QVERIFY(QFile::copy(fixturePath, path));
    // QFile::copy carries the source's permissions over, so a fixture from a read-only tree would
    // give a copy that cannot be written.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto document = openAndWait(path);
    QVERIFY(document);

    m_prompts.answerTarget(work(QStringLiteral("restricted")), QStringLiteral("OFD文件(*.ofd)"));
    QSignalSpy reopened(document.get(), &DocumentDetail::documentReopened);
    document->saveAs();
    // wait counts only signals that arrive after it starts, so saveAs reopens the document later
    // through the event loop, unlike the first save of a blank document, which reopens within the
    // call.
    QVERIFY(reopened.wait(testwait::kStateTimeout));
    QVERIFY(document->isOfd());
    QCOMPARE(document->filePath(), work(QStringLiteral("restricted.ofd")));
    // Masks out permission flags that are not among these six, so other bits cannot upset the
    // comparison. The print-only file must come out as kPrint and kSignature.
    const int ofdKinds = DocumentPermission::kEdit | DocumentPermission::kExport | DocumentPermission::kPrint
        | DocumentPermission::kAnnot | DocumentPermission::kSignature | DocumentPermission::kWatermark;
    QCOMPARE(int(document->permission()->permissions()) & ofdKinds, allowed);
}

// Writing over the file of another open document would leave two documents on one working
// copy: refused, and nothing is written.
void TestDocumentSession::saveAsOntoAnotherOpenFileIsRefused()
{
    auto first = open(kPdf, QStringLiteral("first.pdf"));
    auto second = open(kOfd, QStringLiteral("second.ofd"));
    QVERIFY(first && second);
    const QByteArray secondBytes = fileBytes(second->filePath());
    editTitle(first.get(), QStringLiteral("elsewhere"));

    // Names the open file of the second document as the target, although the formats differ: the
    // refusal depends on the file and not on its type.
    m_prompts.answerTarget(second->filePath());
    first->saveAs();
    QCOMPARE(m_prompts.failures(), QStringList{QStringLiteral("文档已经打开了")});
    QCOMPARE(fileBytes(second->filePath()), secondBytes);
    // The refused save leaves the first document on its own file, still unsaved and with its edit,
    // so the user can choose another target.
    QCOMPARE(first->filePath(), work(QStringLiteral("first.pdf")));
    QVERIFY(first->needsSave());
    QCOMPARE(titleOf(first.get()), QStringLiteral("elsewhere"));
}

int main(int argc, char** argv)
{
    // Comes before the Application is built, so the child goes straight to staging and never
    // enters the test run, which would start further children.
    if (qEnvironmentVariableIsSet(kStagingChild))
        return runStagingChild();
    Application app(argc, argv);
    // Created after the application and so destroyed before it; the worker and prompts it owns go
    // while the application still exists.
    TestDocumentSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documentsession.moc"
