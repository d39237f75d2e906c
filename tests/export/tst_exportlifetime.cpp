// Exports that end early: the dialog or the document closed mid-export, the program killed
// mid-export, broken input, no room.
#include "ExportTestSupport.h"
#include "../history/KillRecoverySupport.h"

#include "app/AppPaths.h"
#include "export/ExportOutput.h"

#include <QStorageInfo>
#include <QtTest>

#include <algorithm>

using namespace exporttest;
using Type = ExportInterface::ExportType;

namespace {

// Mounted by scripts/test.sh (as root) with 1 MiB; absent elsewhere.
const QString kFullDisk = QStringLiteral("/tmp/lexvane-full-disk");

// What this program does as a child: "export" (until killed) or "start" (the program's start).
const char kChild[] = "LEXVANE_EXPORT_CHILD";
const char kChildType[] = "LEXVANE_EXPORT_TYPE";
const char kChildKillAt[] = "LEXVANE_EXPORT_KILL_AT";
const char kChildStartBetween[] = "LEXVANE_EXPORT_START_BETWEEN";
const char kChildSeen[] = "LEXVANE_EXPORT_SEEN";
// The line a child adds to what it saw once another start of the program has run.
const char kKeptAfterStart[] = "staged entries kept by another start:";

// Everything under folder (files and folders, hidden ones too), relative to it.
QStringList entriesUnder(const QString& folder)
{
    QStringList entries;
    const QDir root(QDir(folder).absolutePath());
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << root.relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// The export's staging folders under folder, with what they hold.
QStringList stagedUnder(const QString& folder)
{
    return entriesUnder(folder).filter(QStringLiteral(".export-output-"));
}

// Child: the program's start as main makes it, which clears what killed processes left.
int startProgram(int argc, char** argv)
{
    Application app(argc, argv);
    app.initialize();
    return 0;
}

// Runs this program as a start of the program; false when it did not end well.
bool runStart()
{
    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChild), QStringLiteral("start"));
    start.setProcessEnvironment(environment);
    start.setProcessChannelMode(QProcess::ForwardedChannels);
    start.start(QCoreApplication::applicationFilePath(), QStringList());
    return start.waitForFinished(testwait::kStateTimeout) && start.exitStatus() == QProcess::NormalExit
        && start.exitCode() == 0;
}

// Child: exports a long document into "out/long" and, once the export is at the point the parent
// asked for, writes down the staging folders it saw (and whether another start of the program
// left them alone), says READY and runs until killed.
int exportUntilKilled(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    paneltest::PanelWindow window;
    const auto type = Type(qEnvironmentVariableIntValue(kChildType));
    const QString killAt = qEnvironmentVariable(kChildKillAt);
    // Long enough to be killed and started again beside; short where it is to complete.
    const int pages = killAt == QLatin1String("done") ? 3 : 2000;
    DocumentDetail* document = window.open(QStringLiteral("killed.pdf"), QString(), pagesPdf(pages));
    if (!document)
        return killtest::notReady(2, "the document to open");
    // The output replaces a file already there, as the user agrees.
    paneltest::BoxAnswerer replace({QStringLiteral("替换")});
    QPointer<ExportMainDialog> dialog =
        startExport(document, window.window.get(), type, QDir::current().absoluteFilePath(QStringLiteral("out/long")));
    if (!dialog)
        return killtest::notReady(3, "the export dialog");
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    const auto atPoint = [&] {
        if (!dialog)
            return true;
        if (killAt == QLatin1String("done"))
            return dialog->stackWidget()->currentPage() == int(ExportStackWidget::ConvertedPage)
                && labelText(dialog, "convertedTips") == QStringLiteral("转换成功");
        // "running": its staging folder is there; "staged": with output in it.
        const QStringList staged = stagedUnder(QStringLiteral("out"));
        return killAt == QLatin1String("staged") ? staged.size() > 1 : !staged.isEmpty();
    };
    if (!QTest::qWaitFor(atPoint, testwait::kStateTimeout) || !dialog)
        return killtest::notReady(4, "the export to reach the point of the kill");
    QStringList seen = stagedUnder(QStringLiteral("out"));
    if (qEnvironmentVariableIsSet(kChildStartBetween)) {
        if (!runStart())
            return killtest::notReady(5, "another start of the program to end");
        if (!dialog || !dialog->conversion()->isConverting())
            return killtest::notReady(6, "the export to outlast another start of the program");
        const QStringList now = stagedUnder(QStringLiteral("out"));
        const auto kept =
            std::count_if(seen.begin(), seen.end(), [&now](const QString& entry) { return now.contains(entry); });
        seen << QStringLiteral("%1 %2 of %3").arg(QLatin1String(kKeptAfterStart)).arg(kept).arg(seen.size());
    }
    return killtest::reportReadyAndWait(app, kChildSeen, seen, 7);
}

// Parent: runs this program as an export into "out/long" (see exportUntilKilled), kills it at the
// point and reads the staged entries it saw. Gives what went wrong, empty when nothing did.
QString exportAndKill(Type type, const QString& killAt, bool startBetween, QStringList* seen)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChild), QStringLiteral("export"));
    environment.insert(QLatin1String(kChildType), QString::number(int(type)));
    environment.insert(QLatin1String(kChildKillAt), killAt);
    if (startBetween)
        environment.insert(QLatin1String(kChildStartBetween), QStringLiteral("1"));
    const QString seenPath = QDir::current().absoluteFilePath(QStringLiteral("seen.txt"));
    environment.insert(QLatin1String(kChildSeen), seenPath);
    const QString failure = killtest::runChildAndKill(environment, seenPath, seen);
    seen->removeAll(QString());
    return failure;
}

// Whether the file at path is a whole export of its kind, by the format's own end.
bool wholeOutput(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (path.endsWith(QLatin1String(".docx")))
        return bytes.startsWith("PK") && bytes.lastIndexOf(QByteArray("PK\x05\x06", 4)) >= bytes.size() - 22 - 0xffff;
    if (path.endsWith(QLatin1String(".jpg")))
        return bytes.startsWith("\xff\xd8") && bytes.endsWith("\xff\xd9");
    if (path.endsWith(QLatin1String(".html")))
        return bytes.trimmed().toLower().endsWith("</html>");
    return false;
}

} // namespace

class ExportLifetimeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void init()
    {
        QFile::remove(QStringLiteral("plain"));
        for (const QString& name : QDir::current().entryList(QDir::AllDirs | QDir::NoDotAndDotDot)) {
            QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(name).removeRecursively();
        }
        m_window = std::make_unique<paneltest::PanelWindow>();
    }
    void cleanup()
    {
        m_window.reset();
        QFile::remove(kFullDisk + QStringLiteral("/filler"));
        QDir(kFullDisk + QStringLiteral("/result")).removeRecursively();
    }

    void destroyedAsItStarts_data();
    void destroyedAsItStarts();
    void closingMidExport_data();
    void closingMidExport();
    void cancelOnceTheOutputIsComplete_data();
    void cancelOnceTheOutputIsComplete();
    void brokenInputFails_data();
    void brokenInputFails();
    void killedMidExportLeavesNothing_data();
    void killedMidExportLeavesNothing();
    void startFollowsNoLinkLeftForAStagingFolder();

private:
    windowtest::WorkerThread m_worker;
    std::unique_ptr<paneltest::PanelWindow> m_window;
};

void ExportLifetimeTest::destroyedAsItStarts_data()
{
    QTest::addColumn<Type>("type");
    const QMetaEnum types = QMetaEnum::fromType<Type>();
    for (int i = 0; i < types.keyCount(); ++i)
        QTest::newRow(types.key(i)) << Type(types.value(i));
}

void ExportLifetimeTest::destroyedAsItStarts()
{
    QFETCH(Type, type);
    // Named so that no proposed output is the document's own file.
    DocumentDetail* document = m_window->open(QStringLiteral("short.final.pdf"), QString(), pagesPdf(3));
    QVERIFY(document);
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), type,
                                                    QDir::current().absoluteFilePath(QStringLiteral("out/short")));
    QVERIFY(dialog);
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QPointer<ExportInterface> conversion = dialog->conversion();
    QVERIFY(conversion);
    // Whether or not its thread has entered run yet, the thread ends and the dialog goes.
    delete dialog.data();
    QVERIFY(!conversion);
}

void ExportLifetimeTest::closingMidExport_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("way"); // "closeBtn", "cancelConvert" or "document"
    QTest::newRow("dialog, powerpoint") << Type::PowerPoint << "closeBtn";
    QTest::newRow("cancel, powerpoint") << Type::PowerPoint << "cancelConvert";
    QTest::newRow("document, powerpoint") << Type::PowerPoint << "document";
    QTest::newRow("dialog, images") << Type::Photo << "closeBtn";
    QTest::newRow("cancel, images") << Type::Photo << "cancelConvert";
    QTest::newRow("document, images") << Type::Photo << "document";
}

void ExportLifetimeTest::closingMidExport()
{
    QFETCH(Type, type);
    QFETCH(QString, way);
    DocumentDetail* document = m_window->open(QStringLiteral("long.pdf"), QString(), pagesPdf(500));
    QVERIFY(document);
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), type,
                                                    QDir::current().absoluteFilePath(QStringLiteral("out/long")));
    QVERIFY(dialog);
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(labelText(dialog, "convertingRate") != QLatin1String("0.00%"), testwait::kStateTimeout);
    QCOMPARE(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertingPage));
    if (way == QLatin1String("document"))
        QVERIFY(m_window->window->closeAllDocuments());
    else
        dialog->findChild<QToolButton*>(way)->click();
    // Cancelled and waited for: the dialog goes, and nothing of the output is left.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, testwait::kStateTimeout);
    QTRY_COMPARE(filesUnder(QStringLiteral("out")), QStringList());
    QCOMPARE(QDir(QStringLiteral("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void ExportLifetimeTest::cancelOnceTheOutputIsComplete_data()
{
    QTest::addColumn<Type>("type");
    QTest::newRow("word") << Type::Word;
    QTest::newRow("text") << Type::Text;
    QTest::newRow("html, in a folder of its own") << Type::Html;
}

// The bar lags behind the converter: a cancel that comes once the output is complete, before
// the dialog has heard of it, shows the result that is on disk; nothing reports it cancelled.
void ExportLifetimeTest::cancelOnceTheOutputIsComplete()
{
    QFETCH(Type, type);
    DocumentDetail* document = m_window->open(QStringLiteral("done.pdf"), QString(), pagesPdf(3));
    QVERIFY(document);
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    QPointer<ExportMainDialog> dialog = startExport(document, m_window->window.get(), type,
                                                    QDir::current().absoluteFilePath(QStringLiteral("out/done")));
    QVERIFY(dialog);
    // The converter is through; its answers still wait in the queue.
    QVERIFY(dialog->conversion()->wait(testwait::kStateTimeout));
    const QString output = dialog->outputPath();
    QVERIFY(QFileInfo::exists(output));
    QCOMPARE(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertingPage));

    dialog->findChild<QToolButton*>(QStringLiteral("cancelConvert"))->click();
    QVERIFY(dialog);
    QCOMPARE(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage));
    QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换成功"));
    QCoreApplication::processEvents();
    QVERIFY(dialog);
    QCOMPARE(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage));
    QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换成功"));
    QVERIFY(QFileInfo::exists(output));

    dialog->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
    QTRY_VERIFY(!dialog);
    QVERIFY(QFileInfo::exists(output));
}

void ExportLifetimeTest::brokenInputFails_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("source"); // replaces the document's file on disk
    QTest::addColumn<QString>("outputFolder");

    const QString data = QStringLiteral(LEXVANE_TEST_DATA_DIR);
    const QString fixtures = QStringLiteral(LEXVANE_FIXTURES_DIR);
    QTest::newRow("damaged pdf") << Type::Word << QStringLiteral("damaged") << QStringLiteral("out");
    QTest::newRow("password pdf") << Type::Text << fixtures + QStringLiteral("/pdf/libreoffice-writer-password.pdf")
                                  << QStringLiteral("out");
    QTest::newRow("encrypted ofd") << Type::Epub << data + QStringLiteral("/fuzz/ofd-encrypted.ofd")
                                   << QStringLiteral("out");
    QTest::newRow("read-only folder") << Type::Word << QString() << QStringLiteral("locked");
    QTest::newRow("read-only folder, html") << Type::Html << QString() << QStringLiteral("locked");
    QTest::newRow("folder is a file") << Type::Text << QString() << QStringLiteral("plain/inside");
    QTest::newRow("folder is a file, images") << Type::Photo << QString() << QStringLiteral("plain/inside");
    QTest::newRow("full disk") << Type::PowerPoint << QString() << kFullDisk;
    QTest::newRow("full disk, images") << Type::Photo << QString() << kFullDisk;
}

void ExportLifetimeTest::brokenInputFails()
{
    QFETCH(Type, type);
    QFETCH(QString, source);
    QFETCH(QString, outputFolder);
    if (outputFolder == kFullDisk) {
        const QStorageInfo storage(kFullDisk);
        if (storage.rootPath() != kFullDisk || !QFileInfo(kFullDisk).isWritable())
            QSKIP("no small disk mounted at /tmp/lexvane-full-disk (scripts/test.sh mounts one as root)");
        // Filled up to the last byte.
        QFile filler(kFullDisk + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QStringList before = filesUnder(outputFolder);

    DocumentDetail* document = m_window->open(QStringLiteral("source.pdf"), QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    if (source == QLatin1String("damaged")) {
        QFile file(document->filePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.resize(file.size() / 3);
        file.seek(400);
        file.write(QByteArray(200, '\0'));
    } else if (!source.isEmpty()) {
        QVERIFY(QFile::remove(document->filePath()));
        QVERIFY(QFile::copy(source, document->filePath()));
    }
    if (outputFolder.startsWith(QLatin1String("plain/"))) {
        // Where the folder should be there is a file: nobody can write under it, root included.
        QFile plain(QStringLiteral("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(outputFolder));
    }
    if (outputFolder == QLatin1String("locked")) {
        QVERIFY(QFile::setPermissions(outputFolder, QFile::ReadOwner | QFile::ExeOwner));
        if (QFileInfo(outputFolder).isWritable())
            QSKIP("the folder stays writable for this user (root)");
    }

    QPointer<ExportMainDialog> dialog =
        startExport(document, m_window->window.get(), type,
                    QDir(outputFolder).absoluteFilePath(QStringLiteral("result") + exportoutput::extension(type)));
    QVERIFY(dialog);
    if (type == Type::Photo)
        dialog->findChild<QToolButton*>(QStringLiteral("startExport"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->stackWidget()->currentPage(), int(ExportStackWidget::ConvertedPage),
                              testwait::kStateTimeout);
    QCOMPARE(labelText(dialog, "convertedTips"), QStringLiteral("转换失败"));
    // The reason in the program's words, never the system's.
    const QString reason = dialog->findChild<QLabel*>(QStringLiteral("convertedInfo"))->toolTip();
    QVERIFY2(!reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))), qPrintable(reason));
    if (outputFolder == kFullDisk && type != Type::Photo)
        QCOMPARE(reason, QStringLiteral("磁盘空间不足"));
    QCOMPARE(filesUnder(outputFolder), before);
    dialog->close();
    // Nor the folder made for the output.
    QTRY_VERIFY(!dialog);
    QVERIFY(!QFileInfo::exists(QDir(outputFolder).filePath(QStringLiteral("result"))));
}

void ExportLifetimeTest::killedMidExportLeavesNothing_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("killAt"); // "running", "staged" (output in the staging folder) or "done"
    QTest::addColumn<bool>("oldOutput"); // a file of the user's already at the output
    QTest::addColumn<bool>("startBetween"); // the program started again while the export runs
    QTest::newRow("word, output staged") << Type::Word << "staged" << false << false;
    QTest::newRow("word over an old file, another start meanwhile") << Type::Word << "running" << true << true;
    QTest::newRow("images, pages staged") << Type::Photo << "staged" << false << false;
    QTest::newRow("html in its own folder, once complete") << Type::Html << "done" << false << false;
}

// The program killed during an export: once started again, the output's folder holds what the
// user had there and at most the whole new output. Another start while an export runs leaves
// the export alone.
void ExportLifetimeTest::killedMidExportLeavesNothing()
{
    QFETCH(Type, type);
    QFETCH(QString, killAt);
    QFETCH(bool, oldOutput);
    QFETCH(bool, startBetween);
    m_window.reset();
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    const QByteArray mine("the user's own file");
    const QByteArray old("the user's old output");
    QFile other(QStringLiteral("out/mine.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write(mine) == mine.size());
    other.close();
    const QString output = exportoutput::target(QDir::current().absoluteFilePath(QStringLiteral("out/long")), type)
                               .outputPath;
    if (oldOutput) {
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    const QStringList before = entriesUnder(QStringLiteral("out"));

    QStringList seen;
    const QString failure = exportAndKill(type, killAt, startBetween, &seen);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (startBetween) {
        const QString kept = seen.takeLast();
        QCOMPARE(kept, QStringLiteral("%1 %2 of %2").arg(QLatin1String(kKeptAfterStart)).arg(seen.size()));
    }
    if (killAt != QLatin1String("done")) {
        // Killed with its output staged: that stays until the next start.
        QVERIFY(!seen.isEmpty());
        for (const QString& entry : qAsConst(seen))
            QVERIFY2(QFileInfo::exists(QStringLiteral("out/") + entry), qPrintable(entry));
    }

    QVERIFY(runStart());
    const QStringList after = entriesUnder(QStringLiteral("out"));
    for (const QString& entry : before)
        QVERIFY2(after.contains(entry), qPrintable(entry));
    QCOMPARE(other.open(QIODevice::ReadOnly) ? other.readAll() : QByteArray(), mine);
    // Whatever is new is the output, whole, and the folder made for it while it holds that.
    const QString outputEntry = QDir(QStringLiteral("out")).relativeFilePath(output);
    for (const QString& entry : after) {
        if (before.contains(entry))
            continue;
        const QString inside = entry + QLatin1Char('/');
        const bool outputFolder = exportoutput::ownsFolder(type) && outputEntry.startsWith(inside)
            && std::any_of(after.begin(), after.end(), [&inside](const QString& e) { return e.startsWith(inside); });
        const bool page = type == Type::Photo
            && QRegularExpression(QStringLiteral("^long/long_\\d+\\.jpg$")).match(entry).hasMatch();
        QVERIFY2(outputFolder || entry == outputEntry || page, qPrintable(entry));
        if (!outputFolder)
            QVERIFY2(wholeOutput(QStringLiteral("out/") + entry), qPrintable(entry));
    }
    if (oldOutput && QFileInfo::exists(output)) {
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        QVERIFY(now == old || wholeOutput(output));
    }
    if (killAt == QLatin1String("done"))
        QVERIFY(wholeOutput(output));
    QVERIFY(stagedUnder(QStringLiteral("out")).isEmpty());
    // Nor does a record of a folder outlive the start.
    QCOMPARE(entriesUnder(AppPaths::writablePath(QStringLiteral("TempFile/Unfinished"))), QStringList());
}

// A staging folder a killed export left, replaced by a link to a folder of the user's before the
// next start: the start removes neither the folder the link leads to nor anything in it.
void ExportLifetimeTest::startFollowsNoLinkLeftForAStagingFolder()
{
    m_window.reset();
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    QVERIFY(QDir().mkpath(QStringLiteral("precious/inner")));
    const QByteArray kept("the user's file");
    for (const QString& name : {QStringLiteral("precious/a.txt"), QStringLiteral("precious/inner/b.txt")}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size());
    }
    const QStringList precious = entriesUnder(QStringLiteral("precious"));
    QStringList seen;
    const QString failure = exportAndKill(Type::Word, QStringLiteral("running"), false, &seen);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!seen.isEmpty());
    const QString staged = QStringLiteral("out/") + seen.first();
    QVERIFY(QDir(staged).removeRecursively());
    QVERIFY(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("precious")), staged));

    QVERIFY(runStart());
    QCOMPARE(entriesUnder(QStringLiteral("precious")), precious);
    QVERIFY(QFileInfo(staged).isSymLink());
    QCOMPARE(entriesUnder(AppPaths::writablePath(QStringLiteral("TempFile/Unfinished"))), QStringList());
    QVERIFY(QFile::remove(staged));
}

int main(int argc, char** argv)
{
    const QByteArray child = qgetenv(kChild);
    if (child == "start")
        return startProgram(argc, argv);
    if (child == "export")
        return exportUntilKilled(argc, argv);
    Application app(argc, argv);
    ExportLifetimeTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_exportlifetime.moc"
