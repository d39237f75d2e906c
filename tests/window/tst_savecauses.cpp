// Saving a document in place from the window: a failed save names its cause, and a file changed
// on disk by another writer is not written over. The full and the read-only disk are small
// file systems mounted for this test alone (in a mount namespace of its own, as root); their
// rows skip elsewhere.
#include "WindowTestSupport.h"

#include "app/Application.h"
#include "window/DocumentArea.h"

#include <QStorageInfo>
#include <QVBoxLayout>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace windowtest;

namespace {

const char* const kPdf = "pdf/pdflatex-4-pages.pdf";
const char* const kOfd = "ofd/helloworld.ofd";

QString disk(const char* name)
{
    return QDir::temp().absoluteFilePath(QString::fromLatin1(name));
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Before any thread starts: a mount namespace of the process's own with a 1 MiB disk ("full",
// filled by the rows) and a read-only one holding a PDF and an OFD. False where mounting is not
// allowed.
bool mountDisks()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const QString full = disk("full");
    const QString readOnly = disk("read-only");
    QDir().mkpath(full);
    QDir().mkpath(readOnly);
    const auto tmpfs = [](const QString& path) {
        return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=1m,mode=0755") == 0;
    };
    if (!tmpfs(full) || !tmpfs(readOnly))
        return false;
    for (const char* name : {kPdf, kOfd}) {
        const QString target = QDir(readOnly).filePath(QFileInfo(QString::fromLatin1(name)).fileName());
        if (!QFile::copy(fixture(name), target)
            || !QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner))
            return false;
    }
    return ::mount(nullptr, QFile::encodeName(readOnly).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool g_disks = false;

// Fills the disk at folder up to its last byte.
void fill(const QString& folder)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    filler.open(QIODevice::WriteOnly);
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

} // namespace

class SaveCausesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_worker.start();
        m_window = std::make_unique<WindowContext>(nullptr);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->addWidget(new DocumentStackedWidget(m_window.get()));
        m_window->resize(1000, 700);
        m_window->show();
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_worker.stop();
    }
    void cleanup()
    {
        BoxAnswerer discard({QStringLiteral("reject"), QStringLiteral("reject")});
        m_window->closeAllDocuments();
        QFile::remove(QDir(disk("full")).filePath(QStringLiteral("filler")));
        for (const QString& name : QDir(disk("full")).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(QDir(disk("full")).filePath(name));
    }

    void failedSaveNamesItsCause_data();
    void failedSaveNamesItsCause();
    void fileChangedOnDiskIsNotWrittenOver_data();
    void fileChangedOnDiskIsNotWrittenOver();
    void bytesWrittenBackAfterASaveAreAChange_data();
    void bytesWrittenBackAfterASaveAreAChange();

private:
    DocumentDetail* open(const QString& path)
    {
        DocumentDetail* document = openAndWait(m_window.get(), {path}).value(0);
        if (document)
            m_window->setActiveDocument(document);
        return document;
    }

    WorkerThread m_worker;
    std::unique_ptr<WindowContext> m_window;
};

void SaveCausesTest::failedSaveNamesItsCause_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("where"); // "full" or "read-only"
    QTest::addColumn<bool>("onClose");  // saved from the close prompt, else with the save command
    QTest::addColumn<QString>("message");

    const QString full = QStringLiteral("磁盘空间不足，保存失败");
    const QString readOnly = QStringLiteral("文件夹没有写入权限，保存失败");
    QTest::newRow("pdf, full disk") << kPdf << "full" << false << full;
    QTest::newRow("ofd, full disk") << kOfd << "full" << false << full;
    QTest::newRow("ofd, full disk, on close") << kOfd << "full" << true << full;
    QTest::newRow("pdf, read-only disk") << kPdf << "read-only" << false << readOnly;
    QTest::newRow("ofd, read-only disk") << kOfd << "read-only" << false << readOnly;
    QTest::newRow("pdf, read-only disk, on close") << kPdf << "read-only" << true << readOnly;
}

void SaveCausesTest::failedSaveNamesItsCause()
{
    QFETCH(QString, fixtureName);
    QFETCH(QString, where);
    QFETCH(bool, onClose);
    QFETCH(QString, message);
    if (!g_disks)
        QSKIP("no small disks could be mounted (needs root)");
    const QString folder = disk(where.toLatin1().constData());
    const QString path = QDir(folder).filePath(QFileInfo(fixtureName).fileName());
    if (where == QLatin1String("full"))
        QVERIFY(QFile::copy(fixture(fixtureName.toLatin1().constData()), path));
    QVERIFY(QStorageInfo(folder).isReadOnly() == (where == QLatin1String("read-only")));
    const QByteArray before = bytesOf(path);
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    DocumentDetail* document = open(path);
    QVERIFY(document);
    modify(document);
    if (where == QLatin1String("full"))
        fill(folder);

    if (onClose) {
        BoxAnswerer answerer({QStringLiteral("accept")});
        m_window->confirmCloseDocument(document);
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.tips().isEmpty(), testwait::kStateTimeout);
        QVERIFY2(answerer.tips().first().contains(message), qPrintable(answerer.tips().join('|')));
    } else {
        BoxAnswerer answerer;
        m_window->save();
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.tips().isEmpty(), testwait::kStateTimeout);
        QVERIFY2(answerer.tips().first().contains(message), qPrintable(answerer.tips().join('|')));
        QVERIFY(document->needsSave());
    }
    QCOMPARE(bytesOf(path), before);
    // Nothing staged is left beside the file.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("filler"));
    QCOMPARE(left, files);
}

void SaveCausesTest::fileChangedOnDiskIsNotWrittenOver_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::newRow("ofd") << kOfd;
    QTest::newRow("pdf") << kPdf;
}

// Another writer's bytes stay: the save is refused with the text a changed PDF gets.
void SaveCausesTest::fileChangedOnDiskIsNotWrittenOver()
{
    QFETCH(QString, fixtureName);
    const QString path =
        copyFixture(fixtureName.toLatin1().constData(), QStringLiteral("changed.") + QFileInfo(fixtureName).suffix());
    QVERIFY(!path.isEmpty());
    DocumentDetail* document = open(path);
    QVERIFY(document);
    modify(document);

    // The other writer replaces the whole file, as an editor's save does.
    QByteArray theirs = bytesOf(path);
    theirs.append("\n% their edit\n");
    {
        QFile other(path + QStringLiteral(".theirs"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        QCOMPARE(other.write(theirs), qint64(theirs.size()));
    }
    QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".theirs")).constData(),
                     QFile::encodeName(path).constData())
            == 0);

    BoxAnswerer answerer;
    m_window->save();
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.tips().isEmpty(), testwait::kStateTimeout);
    QVERIFY2(answerer.tips().first().contains(QStringLiteral("文件被其他应用程序占用，保存失败")),
             qPrintable(answerer.tips().join('|')));
    QCOMPARE(bytesOf(path), theirs);
    QVERIFY(document->needsSave());
}

void SaveCausesTest::bytesWrittenBackAfterASaveAreAChange_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("back");    // "opened": the bytes first opened; "saved": those the save wrote
    QTest::addColumn<bool>("inPlace");    // written into the file, else a copy renamed over it
    QTest::addColumn<bool>("refused");
    QTest::newRow("ofd, opened bytes in place") << kOfd << "opened" << true << true;
    QTest::newRow("ofd, opened bytes renamed over") << kOfd << "opened" << false << true;
    QTest::newRow("pdf, opened bytes in place") << kPdf << "opened" << true << true;
    QTest::newRow("pdf, opened bytes renamed over") << kPdf << "opened" << false << true;
    // The same bytes again (a sync client rewriting the file) are no change.
    QTest::newRow("ofd, saved bytes again") << kOfd << "saved" << false << false;
    QTest::newRow("pdf, saved bytes again") << kPdf << "saved" << true << false;
}

// Open, edit, save; another program writes bytes back; edit, save. Older bytes written back
// (a backup tool restoring the file) are another writer's: the save is refused and they stay.
void SaveCausesTest::bytesWrittenBackAfterASaveAreAChange()
{
    QFETCH(QString, fixtureName);
    QFETCH(QString, back);
    QFETCH(bool, inPlace);
    QFETCH(bool, refused);
    const QString path =
        copyFixture(fixtureName.toLatin1().constData(), QStringLiteral("restored.") + QFileInfo(fixtureName).suffix());
    QVERIFY(!path.isEmpty());
    const QByteArray opened = bytesOf(path);
    DocumentDetail* document = open(path);
    QVERIFY(document);
    modify(document);
    {
        BoxAnswerer answerer;
        QSignalSpy finished(document, &DocumentDetail::savingFinished);
        m_window->save();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, testwait::kStateTimeout);
        QVERIFY2(answerer.tips().isEmpty(), qPrintable(answerer.tips().join('|')));
    }
    QVERIFY(!document->needsSave());
    const QByteArray saved = bytesOf(path);
    QVERIFY(saved != opened);

    const QByteArray written = back == QLatin1String("opened") ? opened : saved;
    if (inPlace) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(written), qint64(written.size()));
    } else {
        QFile other(path + QStringLiteral(".theirs"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        QCOMPARE(other.write(written), qint64(written.size()));
        other.close();
        QVERIFY(::rename(QFile::encodeName(other.fileName()).constData(), QFile::encodeName(path).constData()) == 0);
    }

    modify(document);
    BoxAnswerer answerer;
    QSignalSpy finished(document, &DocumentDetail::savingFinished);
    m_window->save();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, testwait::kStateTimeout);
    if (refused) {
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.tips().isEmpty(), testwait::kStateTimeout);
        QVERIFY2(answerer.tips().first().contains(QStringLiteral("文件被其他应用程序占用，保存失败")),
                 qPrintable(answerer.tips().join('|')));
        QCOMPARE(bytesOf(path), written);
        QVERIFY(document->needsSave());
    } else {
        QVERIFY2(answerer.tips().isEmpty(), qPrintable(answerer.tips().join('|')));
        QVERIFY(!document->needsSave());
    }
}

int main(int argc, char** argv)
{
    g_disks = mountDisks();
    Application app(argc, argv);
    SaveCausesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savecauses.moc"
