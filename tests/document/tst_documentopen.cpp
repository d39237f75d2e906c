/*
 * Opens documents through DocumentDetail and checks the outcome from outside: the result signal,
 * the boxes shown, the working copy on disk and the document's state afterwards. A normal open is
 * queued to a worker thread and reports by signal, so openAndWait waits for it while a ModalDriver
 * set up beforehand answers the boxes in turn. The worker must be running before the first open,
 * and init empties the files folder before each test and row. The program can also start itself as
 * a child that writes an encrypted OFD and exits without running a test.
 */
#include "OpenTestSupport.h"

#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/FileHistoryRecorder.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentWorker.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "document/ShadowDocManager.h"
#include "ofd/OFDDocBodyState.h"
#include "view/DisplayController.h"

#include <kestrum/document.h>
#include <kestrum/security.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QUndoCommand>
#include <QtTest>

#include <atomic>
#include <sstream>

using namespace opentest;

namespace {

// Everything written to the program log and to Qt's message handler while a test runs.
class LogCapture {
public:
    // Swaps in its own logger and Qt message handler and keeps the former ones for the destructor,
    // so a capture covers its own lifetime. While it lives, the output goes here and not to the
    // former targets.
    LogCapture()
    {
        // The _mt sink locks its own writes, as the program may log from the worker thread as
        // well.
        m_logger = std::make_shared<spdlog::logger>(
            "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream));
        m_previous = spdlog::default_logger();
        spdlog::set_default_logger(m_logger);
        // The text is static and would otherwise still hold the messages of an earlier capture.
        s_qtMessages.clear();
        // Qt takes a plain function pointer, so the lambda can capture nothing and has to use
        // static members.
        m_previousHandler = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) {
                // Qt may call the handler from several threads at once.
                QMutexLocker locker(&s_mutex);
                s_qtMessages += message + QLatin1Char('\n');
            });
    }
    // Puts the former handler and logger back before the members go, so that the default logger no
    // longer writes to m_stream once it is destroyed.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previousHandler);
        spdlog::set_default_logger(m_previous);
    }
    // Gives the log text first and the Qt messages after it, so the order between the two kinds is
    // lost. s_mutex is held because the handler may still be adding messages.
    QString text()
    {
        m_logger->flush();
        QMutexLocker locker(&s_mutex);
        return QString::fromStdString(m_stream.str()) + s_qtMessages;
    }

private:
    // Declared before the logger because members are destroyed in reverse order: the sink keeps a
    // reference to this stream and has to go first.
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::logger> m_previous;
    QtMessageHandler m_previousHandler = nullptr;
    static inline QMutex s_mutex;
    static inline QString s_qtMessages;
};

const QString kPasswordFixture = QStringLiteral("pdf/libreoffice-writer-password.pdf");
// Opens the protected fixture. passwordPrompt also searches the log for this text and expects not
// to find it.
const QString kPassword = QStringLiteral("openpassword");

// Child side: writes the OFD at source to target enciphered with the open password. A process of
// its own, so that the process under test has learned no key of it.
int makeEncryptedOfd(const QString& source, const QString& target, const QString& password)
{
    using namespace nsKestrum;
    // Each failing step returns its own number, which main hands on as the exit code: 1 for the
    // factory or the files, 2 for opening the source, 3 for the encryption entry and 4 for the
    // save. A failure seen by the test therefore tells the step.
    const PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const auto in = createPDFFileStream(source);
    const auto out = createPDFFileStream(target);
    if (!factory || !in->open(QIODevice::ReadOnly) || !out->open(QIODevice::ReadWrite))
        return 1;
    // Declared after the two streams and so released before them, while the source it was opened
    // from still exists.
    const PdfAutoPtr<IPDFDocument> document(factory->CreateDocument());
    if (!document || document->Open(in.get(), "", 0) != IPDFDocument::OpenSuccess)
        return 2;
    const PdfAutoPtr<IOFDSecurity> security(document->GetOfdSecurity());
    // A missing security object also leads to a null entry, so the one check below covers both.
    const PdfAutoPtr<IOFDEncryptionInfo> entry(security ? security->CreateEncryption(0) : nullptr);
    if (!entry)
        return 3;
    // The entry is made for the user name that DocumentDetail uses for decryption, since the tests
    // type only a password. The temporary byte strings live until the call returns, so the
    // pointers are valid for that long.
    entry->AddUser(toPdfByteString(QString::fromLatin1(DocumentDetail::ofdDecryptionUserName())).get(),
                   toPdfByteString(password).get(), 0);
    return document->Save(out.get(), nullptr) ? 0 : 4;
}

} // namespace

// Tests of the queued open go through openAndWait or openTyping, which turn the signal into a
// number. openDocumentSync and openDirect return their result themselves and are called directly.
class TestDocumentOpen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void opens_data();
    void opens();
    void failuresAreShown_data();
    void failuresAreShown();
    void emptyPathQueuesNothing();
    void passwordPrompt_data();
    void passwordPrompt();
    void ofdPasswordPrompt_data();
    void ofdPasswordPrompt();
    void destroyingPendingDocumentKeepsOtherTasks();
    void reopenMovesDocumentToNewFile();
    void failedReopenKeepsDocument_data();
    void failedReopenKeepsDocument();
    void syncOpenPromptsOnGuiThread_data();
    void syncOpenPromptsOnGuiThread();
    void openDirect();

private:
    // Found before the work of the opentest namespace, because class members are looked up first.
    // A relative name is resolved against the current folder; an absolute one is returned as it
    // is.
    QString work(const QString& name) const { return QDir::current().absoluteFilePath(name); }
    std::unique_ptr<DocumentDetail> openAndWait(const QString& path, int* result);
    // Opens path typing the answers into the prompts in turn (a password, or "<cancel>").
    std::unique_ptr<DocumentDetail> openTyping(const QString& path, const QStringList& answers, int* result,
                                               QList<SeenBox>* seen);
    // One password prompt per answer, titled so and hiding what is typed, each after the first
    // saying the password given was wrong; no other box.
    static void checkPrompts(const QList<SeenBox>& seen, int answers, const QString& title);

    WorkerThread m_worker;
};

// The answers are queued before the open starts, because the prompts appear while openAndWait is
// waiting. The driver ends with this function, so what it saw is copied out for the caller.
std::unique_ptr<DocumentDetail> TestDocumentOpen::openTyping(const QString& path, const QStringList& answers,
                                                             int* result, QList<SeenBox>* seen)
{
    ModalDriver driver;
    for (const QString& answer : answers)
        driver.answer(answer == QLatin1String("<cancel>") ? ModalDriver::cancel() : ModalDriver::typePassword(answer));
    auto document = openAndWait(path, result);
    *seen = driver.seen();
    return document;
}

// A failed QCOMPARE leaves only this helper and not the test that called it, though the test is
// still marked as failed.
void TestDocumentOpen::checkPrompts(const QList<SeenBox>& seen, int answers, const QString& title)
{
    // Fixes the number of boxes too: three answers must have met three prompts, and an error box
    // after them would make it four.
    QCOMPARE(seen.size(), answers);
    for (int i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen.at(i).className, QStringLiteral("TextInputDialog"));
        QVERIFY(seen.at(i).texts.contains(title));
        QVERIFY(seen.at(i).hidesInput);
        // The comparison works both ways: the wrong-password text must be missing from the first
        // prompt and present in each later one.
        QCOMPARE(seen.at(i).texts.contains(QStringLiteral("密码错误，请重新输入")), i > 0);
    }
}

// The opens are queued to this thread, so without it openAndWait would get no result.
void TestDocumentOpen::initTestCase()
{
    m_worker.start();
}

void TestDocumentOpen::cleanupTestCase()
{
    m_worker.stop();
}

// Runs before each data row too, so the row for a missing file cannot find one left by an earlier
// row.
void TestDocumentOpen::init()
{
    QDir(work(QStringLiteral("files"))).removeRecursively();
    QVERIFY(QDir().mkpath(work(QStringLiteral("files"))));
}

// Opens path and waits for its one result: 1 opened, 0 failed, -1 none, -2 refused, -3 several.
std::unique_ptr<DocumentDetail> TestDocumentOpen::openAndWait(const QString& path, int* result)
{
    // The document is handed back even after a failure, so a test can still look at it; the
    // outcome is in result.
    auto document = std::make_unique<DocumentDetail>(nullptr);
    // Connected before the open is asked for, so that the result cannot be missed.
    QSignalSpy spy(document.get(), &DocumentDetail::openResultNotify);
    if (!document->openDocument(path, false)) {
        *result = -2;
        return document;
    }
    *result = waitForOpenResult(spy);
    spy.wait(100); // a second result would arrive here
    // Replaces the first result, so a test that expects 1 or 0 also fails when the signal comes
    // twice.
    if (spy.count() > 1)
        *result = -3;
    return document;
}

// type is what documentType returns, 0 for an OFD and 1 for a PDF. The last two rows show that the
// case of the suffix makes no difference.
void TestDocumentOpen::opens_data()
{
    QTest::addColumn<QString>("fixturePath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("pages");

    QTest::newRow("ofd") << "ofd/helloworld.ofd" << "helloworld.ofd" << 0 << 1;
    QTest::newRow("pdf") << "pdf/pdflatex-4-pages.pdf" << "pdflatex-4-pages.pdf" << 1 << 4;
    QTest::newRow("upper-case PDF suffix") << "pdf/minimal-document.pdf" << "Minimal.PDF" << 1 << 1;
    QTest::newRow("mixed-case OFD suffix") << "ofd/Page5.ofd" << "Five.Ofd" << 0 << 5;
}

void TestDocumentOpen::opens()
{
    QFETCH(QString, fixturePath);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(int, pages);

    const QString path = work(QStringLiteral("files/") + name);
    QVERIFY(copyFixture(fixturePath, path));

    // No answer is queued, as a successful open must show no box at all.
    ModalDriver driver;
    int result = -1;
    auto document = openAndWait(path, &result);
    QCOMPARE(result, 1);
    QVERIFY(driver.seen().isEmpty());

    QCOMPARE(document->filePath(), path);
    QCOMPARE(document->documentType(), type);
    QCOMPARE(document->pageCount(), pages);
    QCOMPARE(document->displayController()->pageCount(), pages);
    QVERIFY(document->pdfDocument());
    QVERIFY(document->docInfo());
    QVERIFY(document->permission());
    // The permission object must belong to the document's thread even though the open runs on the
    // worker.
    QCOMPARE(document->permission()->thread(), document->thread());

    // The engine works on a working copy in this instance's own folder.
    const QString copy = document->shadowFilePath();
    // The name is escaped because its full stop would otherwise match any character. Both folder
    // names end in 32 hexadecimal digits, and the closing $ ties the file name to the end of the
    // path.
    const QRegularExpression layout(QStringLiteral("/ShadowDocs/instance-[0-9a-f]{32}/[0-9a-f]{32}/%1$")
                                        .arg(QRegularExpression::escape(name)));
    QVERIFY2(layout.match(copy).hasMatch(), qPrintable(copy));
    QVERIFY(copy.startsWith(AppPaths::cacheDir()));
    QVERIFY(QFileInfo::exists(copy));

    // An OFD registers its bodies, the first one active; a PDF has none.
    if (type == 0) {
        const QString bodyPath = document->currentDocBodyPath();
        QVERIFY(bodyPath.startsWith(path + QLatin1Char('/')));
        // Kept past the close, so that the state can still be read when the document is gone.
        const auto state = OFDDocBodyStateManager::instance()->docBodyState(bodyPath);
        QVERIFY(state);
        QCOMPARE(state->state(), OFDDocBodyState::kActive);
        QVERIFY(!state->isModified());
        // The body's modified flag follows the document's undo stack.
        QVERIFY(document->pushCommand(new QUndoCommand));
        QVERIFY(state->isModified());
        document->undo();
        QVERIFY(!state->isModified());
        // The redo makes the body modified again, so the check after the reset shows that closing
        // clears the flag.
        document->redo();
        document.reset();
        QVERIFY(!state->isModified());
        QCOMPARE(state->state(), OFDDocBodyState::kClose);
    } else {
        QVERIFY(!document->docBody());
        document.reset();
    }
    // Closing the document removes its working copy.
    QVERIFY(!QFileInfo::exists(QFileInfo(copy).absolutePath()));
    QVERIFY(!ShadowDocManager::instance()->isTracked(path));
}

void TestDocumentOpen::failuresAreShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    // The %1 stays in the text here; failuresAreShown puts the full path in its place.
    const QString formatError = QStringLiteral("文件打开失败：%1\n文件已损坏或不是PDF/OFD文件");
    QTest::newRow("text file") << "x.txt" << QByteArray("just text") << formatError;
    // The name contains .ofd but ends in .txt, and the content begins like a ZIP; the file must
    // still be refused.
    QTest::newRow("text file named like a document body") << "x.ofd.txt" << QByteArray("PK\x03\x04") << formatError;
    QTest::newRow("ofd that is a pdf") << "x.ofd" << QByteArray("%PDF-1.4\n%%EOF\n") << formatError;
    // One byte short of the four-byte ZIP signature.
    QTest::newRow("ofd of three bytes") << "short.ofd" << QByteArray("PK\x03") << formatError;
    // A null array, unlike an empty one, tells the test to write no file.
    QTest::newRow("missing file") << "missing.pdf" << QByteArray() << QStringLiteral("文件打开失败：%1\n文件不存在");
    // Cut off after a third, as an interrupted copy leaves it.
    for (const char* kind : {"pdf", "ofd"}) {
        QFile whole(fixture(QLatin1String(kind) + (qstrcmp(kind, "pdf") == 0 ? QStringLiteral("/pdflatex-4-pages.pdf")
                                                                               : QStringLiteral("/Page5.ofd"))));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        // The division drops the remainder, so a file of 1000 bytes keeps its first 333.
        QTest::newRow(qPrintable(QStringLiteral("truncated %1").arg(QLatin1String(kind))))
            << QStringLiteral("truncated.%1").arg(QLatin1String(kind)) << bytes.left(bytes.size() / 3) << formatError;
    }
    // An empty ZIP passes the signature check; the engine refuses it.
    QTest::newRow("zip that is no ofd") << "empty.ofd" << QByteArray("PK\x05\x06").append(18, '\0') << QString();
}

void TestDocumentOpen::failuresAreShown()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    const QString path = work(QStringLiteral("files/") + name);
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Calling arg on a text without %1 would only make Qt print a warning, so the row with an
    // empty message is left out.
    if (message.contains(QLatin1String("%1")))
        message = message.arg(path);

    ModalDriver driver;
    // Queued before the open, as the error box is modal and comes up while openAndWait is waiting.
    driver.answer(ModalDriver::acknowledge());
    int result = -1;
    auto document = openAndWait(path, &result);
    QCOMPARE(result, 0);
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().className, QStringLiteral("TipMessageBox"));
    // The row with the empty ZIP gives no text, so for it only the kind of box and its title are
    // checked.
    if (!message.isEmpty())
        QVERIFY2(driver.seen().first().texts.contains(message), qPrintable(driver.seen().first().texts.join('|')));
    QVERIFY(driver.seen().first().texts.contains(QStringLiteral("QuorvelOFD")));
    document.reset();
    // A failed open must not leave a working copy registered for the path.
    QVERIFY(!ShadowDocManager::instance()->isTracked(path));
}

// An empty path is refused through the return value alone. The wait of 300 ms gives an open queued
// by mistake the time to report.
void TestDocumentOpen::emptyPathQueuesNothing()
{
    DocumentDetail document(nullptr);
    QSignalSpy spy(&document, &DocumentDetail::openResultNotify);
    QVERIFY(!document.openDocument(QString(), false));
    QVERIFY(!spy.wait(300));
    QCOMPARE(document.filePath(), QString());
}

// A cancel counts as a failed open, result 0, but shows no error box: checkPrompts allows no box
// besides the prompts.
void TestDocumentOpen::passwordPrompt_data()
{
    QTest::addColumn<QStringList>("answers"); // a password to type, or "<cancel>"
    QTest::addColumn<int>("result");

    QTest::newRow("cancel ends quietly") << QStringList{"<cancel>"} << 0;
    QTest::newRow("right password opens") << QStringList{kPassword} << 1;
    QTest::newRow("wrong, then right") << QStringList{"wrong", kPassword} << 1;
    QTest::newRow("wrong, then cancel") << QStringList{"wrong", "<cancel>"} << 0;
}

void TestDocumentOpen::passwordPrompt()
{
    QFETCH(QStringList, answers);
    QFETCH(int, result);

    const QString path = work(QStringLiteral("files/protected.pdf"));
    QVERIFY(copyFixture(kPasswordFixture, path));

    // Set up before the open, so that its whole run is covered.
    LogCapture log;
    int got = -1;
    QList<SeenBox> seen;
    auto document = openTyping(path, answers, &got, &seen);
    QCOMPARE(got, result);
    // Each prompt titled with the product name (a cancel ends without a message).
    checkPrompts(seen, answers.size(), QStringLiteral("QuorvelOFD"));
    if (result == 1)
        QCOMPARE(document->pageCount(), 1);

    const QString logText = log.text();
    // This line has to be found first: on an empty capture the two checks after it would pass
    // without showing anything.
    QVERIFY2(logText.contains(QLatin1String("open shadow doc")), qPrintable(logText));
    QVERIFY(!logText.contains(kPassword));
    QVERIFY(!logText.contains(QLatin1String("wrong")));
}

void TestDocumentOpen::ofdPasswordPrompt_data()
{
    QTest::addColumn<QStringList>("answers"); // a password to type, or "<cancel>"
    QTest::addColumn<int>("result");

    QTest::newRow("right password opens") << QStringList{"secret"} << 1;
    QTest::newRow("wrong, then right") << QStringList{"wrong", "secret"} << 1;
    // Two wrong answers and a cancel give three prompts, the last two with the wrong-password
    // text.
    QTest::newRow("wrong twice, then cancel") << QStringList{"wrong", "also wrong", "<cancel>"} << 0;
    // One empty answer ends this open after a single prompt, whereas openDocumentSync asks again,
    // as syncOpenPromptsOnGuiThread shows for a PDF.
    QTest::newRow("empty ends quietly") << QStringList{""} << 0;
}

void TestDocumentOpen::ofdPasswordPrompt()
{
    QFETCH(QStringList, answers);
    QFETCH(int, result);

    const QString path = work(QStringLiteral("files/locked.ofd"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    QProcess maker;
    // Starts this same program again. The switch, the source, the target and the password make
    // five arguments together with the program name, which is the count main looks for.
    maker.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--make-encrypted-ofd"), fixture(QStringLiteral("ofd/helloworld.ofd")), path,
                 QStringLiteral("secret")});
    // Also false if the child could not be started; the limit is two minutes.
    QVERIFY(maker.waitForFinished(120000));
    QCOMPARE(maker.exitCode(), 0);

    int got = -1;
    QList<SeenBox> seen;
    auto document = openTyping(path, answers, &got, &seen);
    QCOMPARE(got, result);
    // For an OFD the text looked for is the request for the document password, where the PDF test
    // looks for the product name.
    checkPrompts(seen, answers.size(), QStringLiteral("请输入文档密码"));
    if (result == 1)
        QVERIFY(document->pageCount() > 0);
}

// Destroying a document whose open is still queued must drop that open and nothing else. One task
// is queued before it and one after it, so both neighbours are checked.
void TestDocumentOpen::destroyingPendingDocumentKeepsOtherTasks()
{
    const QString path = work(QStringLiteral("files/pending.pdf"));
    QVERIFY(copyFixture(QStringLiteral("pdf/minimal-document.pdf"), path));

    // Hold the worker so that the tasks below wait in the global queue.
    QSemaphore started;
    QSemaphore release;
    DocumentWorker* worker = DocumentWorker::instance();
    // The first semaphore reports that the worker has entered this task and the second keeps it
    // there. Only once started is acquired is it certain that what is queued next has to wait.
    worker->async<void>(-1, [&] { started.release(); release.acquire(); }, nullptr, {});
    QVERIFY(started.tryAcquire(1, testwait::kStateTimeout));

    // Atomic because the worker sets these flags and the test thread reads them.
    std::atomic<bool> earlierRan{false};
    std::atomic<bool> laterRan{false};
    worker->async<void>(-1, [&] { earlierRan = true; }, nullptr, {});
    auto document = std::make_unique<DocumentDetail>(nullptr);
    QSignalSpy spy(document.get(), &DocumentDetail::openResultNotify);
    QVERIFY(document->openDocument(path, false));
    worker->async<void>(-1, [&] { laterRan = true; }, nullptr, {});

    // Has to come before the release, while the open is still waiting; afterwards the worker could
    // already have begun it.
    document.reset();
    release.release();
    // Once the later task has run, the worker has passed the place where the open stood in the
    // queue, so the check below needs no further wait.
    QTRY_VERIFY_WITH_TIMEOUT(earlierRan && laterRan, testwait::kStateTimeout);
    // The destroyed document's open never ran.
    QVERIFY(!ShadowDocManager::instance()->isTracked(path));
}

void TestDocumentOpen::reopenMovesDocumentToNewFile()
{
    const QString first = work(QStringLiteral("files/first.pdf"));
    const QString second = work(QStringLiteral("files/second.pdf"));
    QVERIFY(copyFixture(QStringLiteral("pdf/pdflatex-4-pages.pdf"), first));
    QVERIFY(copyFixture(QStringLiteral("pdf/minimal-document.pdf"), second));

    ModalDriver driver;
    int result = -1;
    auto document = openAndWait(first, &result);
    QCOMPARE(result, 1);
    // Moves away from the first page, so that index 0 after the reopen shows a reset.
    document->displayController()->setPageIndex(2);
    // Kept only to compare addresses; it is not followed after the reopen, when its object may be
    // gone.
    DocumentPermission* oldPermission = document->permission();

    QStringList order;
    // One connection per signal adds a word to order. The lambda copies signal, which changes with
    // each turn of the loop, and refers to order, which lives until the end of the test.
    for (auto signal : {&DocumentDetail::beginReopenDocumentNotify, &DocumentDetail::unloadDocumentNotify,
                        &DocumentDetail::reloadDocumentNotify, &DocumentDetail::documentReopened}) {
        connect(document.get(), signal, this, [&order, signal] {
            order << (signal == &DocumentDetail::beginReopenDocumentNotify ? "begin"
                      : signal == &DocumentDetail::unloadDocumentNotify    ? "unload"
                      : signal == &DocumentDetail::reloadDocumentNotify    ? "reload"
                                                                           : "reopened");
        });
    }
    QSignalSpy clean(document.get(), &DocumentDetail::cleanChanged);

    QVERIFY(document->reopenDocument(second, false));
    // Compared straight after the call, without waiting, so the four signals have to arrive before
    // reopenDocument returns.
    QCOMPARE(order, (QStringList{"begin", "unload", "reload", "reopened"}));
    QCOMPARE(document->filePath(), second);
    QCOMPARE(document->stateWord(), quint32(DocumentDetail::Clean));
    // Only the last cleanChanged counts: whatever came in between, it has to end on true.
    QVERIFY(!clean.isEmpty() && clean.last().first().toBool());
    // The tool goes; the document's view installs its select tool on the reload.
    QVERIFY(!document->cursorHandler());
    // The count falls from the first file's 4 pages to the second file's 1, in the document and in
    // its display controller.
    QCOMPARE(document->pageCount(), 1);
    QCOMPARE(document->displayController()->pageCount(), 1);
    QCOMPARE(document->displayController()->pageIndex(), 0);
    QVERIFY(document->permission() && document->permission() != oldPermission);
    QCOMPARE(document->permission()->thread(), document->thread());
    QVERIFY(driver.seen().isEmpty());

    // The working copy follows the document; the history knows the new file.
    QVERIFY(!ShadowDocManager::instance()->isTracked(first));
    QVERIFY(ShadowDocManager::instance()->isTracked(second));
    QVERIFY(document->shadowFilePath().endsWith(QLatin1String("/second.pdf")));
    QCOMPARE(FileHistoryRecorder::instance()->record(second).path, second);
}

void TestDocumentOpen::failedReopenKeepsDocument_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing file") << "files/gone.pdf" << QStringLiteral("文件打开失败：%1\n文件不存在");
    QTest::newRow("not a document") << "files/notes.txt" << QStringLiteral("文件打开失败：%1\n文件已损坏或不是PDF/OFD文件");
    // Gives no message, so for this row the test checks only that one box was shown.
    QTest::newRow("damaged pdf") << "files/damaged.pdf" << QString();
}

void TestDocumentOpen::failedReopenKeepsDocument()
{
    QFETCH(QString, target);
    QFETCH(QString, message);

    const QString path = work(QStringLiteral("files/kept.pdf"));
    QVERIFY(copyFixture(QStringLiteral("pdf/pdflatex-4-pages.pdf"), path));
    const QString targetPath = work(target);
    // Only gone.pdf is left unwritten, which makes it the missing file.
    if (target.endsWith(QLatin1String(".txt")) || target.endsWith(QLatin1String("damaged.pdf"))) {
        QFile file(targetPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is no document at all");
    }

    ModalDriver driver;
    int result = -1;
    auto document = openAndWait(path, &result);
    QCOMPARE(result, 1);
    // Noted before the attempt, together with the copy's path and the state word, so that the
    // checks below can ask for the very same engine document and not just one with equal content.
    const auto engineDocument = document->pdfDocument();
    const QString copy = document->shadowFilePath();
    const quint32 state = document->stateWord();
    QSignalSpy begin(document.get(), &DocumentDetail::beginReopenDocumentNotify);
    QSignalSpy reopened(document.get(), &DocumentDetail::documentReopened);

    driver.answer(ModalDriver::acknowledge());
    QVERIFY(!document->reopenDocument(targetPath, false));

    // Reported once, and nothing of the document changed.
    QTRY_COMPARE(driver.seen().size(), 1);
    if (!message.isEmpty()) {
        const QString text = message.contains(QLatin1String("%1")) ? message.arg(targetPath) : message;
        QVERIFY2(driver.seen().first().texts.contains(text), qPrintable(driver.seen().first().texts.join('|')));
    }
    QCOMPARE(document->filePath(), path);
    QVERIFY(document->pdfDocument() == engineDocument);
    QCOMPARE(document->stateWord(), state);
    QCOMPARE(document->pageCount(), 4);
    QCOMPARE(document->shadowFilePath(), copy);
    QVERIFY(QFileInfo::exists(copy));
    QVERIFY(ShadowDocManager::instance()->isTracked(path));
    QVERIFY(!ShadowDocManager::instance()->isTracked(targetPath));
    // Without a begin signal no listener was told that the document is about to go, so the target
    // has to be checked before anything is taken down.
    QCOMPARE(begin.count(), 0);
    QCOMPARE(reopened.count(), 0);

    // An empty path is refused in the same way, again without a begin signal.
    QVERIFY(!document->reopenDocument(QString(), false));
    QCOMPARE(begin.count(), 0);
}

void TestDocumentOpen::syncOpenPromptsOnGuiThread_data()
{
    QTest::addColumn<bool>("onWorker");
    QTest::addColumn<QString>("answer"); // a password, "<cancel>" or "" (typed nothing)
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("message");

    QTest::newRow("gui thread, right password") << false << kPassword << true << QString();
    QTest::newRow("worker thread, right password") << true << kPassword << true << QString();
    QTest::newRow("worker thread, cancel") << true << "<cancel>" << false << QString();
    // An empty answer is refused like a wrong one: the prompt shows again, saying so.
    QTest::newRow("worker thread, empty password") << true << "" << false << QStringLiteral("密码错误，请重新输入");
}

// openDocumentSync gives its result as a return value. Called from the worker, it still has to
// show its prompt on the GUI thread, since Qt widgets may be used only there.
void TestDocumentOpen::syncOpenPromptsOnGuiThread()
{
    QFETCH(bool, onWorker);
    QFETCH(QString, answer);
    QFETCH(bool, opened);
    QFETCH(QString, message);

    const QString path = work(QStringLiteral("files/recovered.pdf"));
    QVERIFY(copyFixture(kPasswordFixture, path));

    ModalDriver driver;
    driver.answer(answer == QLatin1String("<cancel>") ? ModalDriver::cancel() : ModalDriver::typePassword(answer));
    // Meant for a second box, which comes up only for the empty password; in the other rows this
    // answer stays unused.
    driver.answer(ModalDriver::acknowledge());

    DocumentDetail document(nullptr);
    // -1 means not finished, so the wait below ends on a failure as well as on a success.
    std::atomic<int> result{-1};
    if (onWorker) {
        // As the recovery does: the open runs on the worker while the GUI thread keeps going.
        DocumentWorker::instance()->async<void>(-1, [&] { result = document.openDocumentSync(path) ? 1 : 0; },
                                                nullptr, {});
        // This wait keeps the event loop running. A blocking one would stop the GUI thread from
        // showing the prompt that the worker is waiting for.
        QTRY_VERIFY_WITH_TIMEOUT(result != -1, testwait::kStateTimeout);
    } else {
        result = document.openDocumentSync(path) ? 1 : 0;
    }
    QCOMPARE(result.load(), opened ? 1 : 0);

    QVERIFY(!driver.seen().isEmpty());
    QCOMPARE(driver.seen().first().className, QStringLiteral("TextInputDialog"));
    QVERIFY(driver.seen().first().hidesInput);
    if (message.isEmpty()) {
        QCOMPARE(driver.seen().size(), 1);
    } else {
        QCOMPARE(driver.seen().size(), 2);
        QVERIFY(driver.seen().at(1).texts.contains(message));
    }
    if (opened) {
        QCOMPARE(document.pageCount(), 1);
        QCOMPARE(document.displayController()->pageCount(), 1);
        QVERIFY(document.permission());
        // Even when the open ran on the worker, the permission object has to end up on the GUI
        // thread.
        QCOMPARE(document.permission()->thread(), qApp->thread());
    }
}

// openDirect answers at once, so there is no signal to wait for. It makes no working copy either,
// which is why the shadow path stays empty.
void TestDocumentOpen::openDirect()
{
    const QString ofd = work(QStringLiteral("files/direct.ofd"));
    const QString pdf = work(QStringLiteral("files/direct.pdf"));
    QVERIFY(copyFixture(QStringLiteral("ofd/helloworld.ofd"), ofd));
    QVERIFY(copyFixture(QStringLiteral("pdf/minimal-document.pdf"), pdf));

    DocumentDetail ofdDocument(nullptr);
    QVERIFY(ofdDocument.openDirect(ofd, QString()));
    QVERIFY(ofdDocument.isOfd());
    QVERIFY(ofdDocument.permission());
    QVERIFY(ofdDocument.shadowFilePath().isEmpty());

    DocumentDetail pdfDocument(nullptr);
    QVERIFY(pdfDocument.openDirect(pdf, QString()));
    QVERIFY(pdfDocument.isPdf());
    QVERIFY(!pdfDocument.permission()); // the blank-document code builds it for PDF

    // init has emptied the folder and this test writes no such file, so the open has to fail.
    DocumentDetail wrong(nullptr);
    QVERIFY(!wrong.openDirect(work(QStringLiteral("files/none.pdf")), QString()));
}

int main(int argc, char** argv)
{
    // The child branch runs on a plain QCoreApplication, without the program's own Application or
    // any test, and its return value becomes the exit code that ofdPasswordPrompt reads.
    if (argc == 5 && QByteArray(argv[1]) == "--make-encrypted-ofd") {
        QCoreApplication app(argc, argv);
        return makeEncryptedOfd(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                QString::fromLocal8Bit(argv[4]));
    }
    Application app(argc, argv);
    // Declared before the test object, so that it is in place for the whole run and is destroyed
    // after it.
    opentest::DialogPromptsInUse prompts;
    TestDocumentOpen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documentopen.moc"
