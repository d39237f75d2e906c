// A spool delivered to a file: the file ends up holding the job, and a delivery that fails
// leaves a file already there as it was.
#include "FileSizeLimit.h"
#include "document/DocumentFiles.h"
#include "print/PrintSpool.h"

#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also proves
// that the file is there.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing empties a file already there. The QFile closes on return, so the bytes are
// flushed before other code reads the path.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each test writes the job into the spool's file itself, in place of a printer, then calls deliver
// and looks at the destination. For every test init points TMPDIR at a new folder in memory, where
// the spools are then made, and cleanup restores it. The destination's folder decides whether
// delivery stays on one file system or has to cross to another.
class PrintSpoolTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void replacesAFileThere_data();
    void replacesAFileThere();
    void failedCopyKeepsTheFileThere();
    void openDocumentIsNotWrittenOver();

private:
    QString destinationIn(bool otherFileSystem) const;

    QByteArray m_oldTmp;
    std::unique_ptr<QTemporaryDir> m_spoolRoot;
    // Built with the test object, before init changes TMPDIR, so it lies in the usual temporary
    // folder. It lasts for all tests, while the two folders in memory are made anew for each.
    QTemporaryDir m_here;
    std::unique_ptr<QTemporaryDir> m_elsewhere;
};

void PrintSpoolTest::init()
{
    // Spools go to memory; the destination is on the disk, or in memory beside them.
    m_oldTmp = qgetenv("TMPDIR");
    m_spoolRoot = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/spool-test-XXXXXX"));
    m_elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/spool-dest-XXXXXX"));
    if (!m_spoolRoot->isValid() || !m_elsewhere->isValid())
        QSKIP("no file system in memory");
    qputenv("TMPDIR", QFile::encodeName(m_spoolRoot->path()));
}

void PrintSpoolTest::cleanup()
{
    // A null array means that TMPDIR was not set at all, which differs from set but empty, so it
    // is removed again.
    if (m_oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmp);
    m_elsewhere.reset();
    m_spoolRoot.reset();
}

QString PrintSpoolTest::destinationIn(bool otherFileSystem) const
{
    const QString folder = otherFileSystem ? m_here.path() : m_elsewhere->path();
    return folder + QStringLiteral("/out.pdf");
}

void PrintSpoolTest::replacesAFileThere_data()
{
    QTest::addColumn<bool>("otherFileSystem");
    QTest::newRow("same file system") << false;
    QTest::newRow("other file system") << true;
}

void PrintSpoolTest::replacesAFileThere()
{
    QFETCH(bool, otherFileSystem);
    // On one shared device this row would only repeat the other one.
    if (otherFileSystem && QStorageInfo(m_here.path()).device() == QStorageInfo(m_spoolRoot->path()).device())
        QSKIP("the temporary folder is in memory too");
    PrintSpool::Destination destination;
    destination.file = destinationIn(otherFileSystem);
    QVERIFY(writeFile(destination.file, "old"));
    PrintSpool spool(destination);
    // Shows that the spool followed TMPDIR, on which the choice between the two file systems
    // rests.
    QVERIFY(spool.spoolFile().startsWith(m_spoolRoot->path()));
    QVERIFY(writeFile(spool.spoolFile(), "new job"));
    QString error;
    QVERIFY(spool.deliver(QStringLiteral("job"), &error));
    QCOMPARE(readAll(destination.file), QByteArray("new job"));
    // The spool object is still alive here, so it is deliver that removed the file, not the
    // destructor.
    QVERIFY(!QFile::exists(spool.spoolFile()));
}

void PrintSpoolTest::failedCopyKeepsTheFileThere()
{
    if (QStorageInfo(m_here.path()).device() == QStorageInfo(m_spoolRoot->path()).device())
        QSKIP("the temporary folder is in memory too");
    PrintSpool::Destination destination;
    destination.file = destinationIn(true);
    QVERIFY(writeFile(destination.file, "the user's old file"));
    PrintSpool spool(destination);
    // Written before the limit is set, since at 256 KiB the spool is itself four times the 64 KiB
    // allowed.
    QVERIFY(writeFile(spool.spoolFile(), QByteArray(256 * 1024, 'x')));
    QString error;
    // Starts as true, so the check below passes only if deliver returned false. The inner block
    // ends the limit before the results are read.
    bool delivered = true;
    {
        // The copy onto the other file system cannot be written whole.
        FileSizeLimit limit(64 * 1024);
        delivered = spool.deliver(QStringLiteral("job"), &error);
    }
    QVERIFY(!delivered);
    QVERIFY(error.contains(destination.file));
    QCOMPARE(readAll(destination.file), QByteArray("the user's old file"));
    QVERIFY(!QFile::exists(spool.spoolFile()));
}

// A file an open document shows is not replaced by a print, whatever name it is reached by.
void PrintSpoolTest::openDocumentIsNotWrittenOver()
{
    const QString open = m_elsewhere->path() + QStringLiteral("/open.pdf");
    QVERIFY(writeFile(open, "the open document"));
    const QString link = m_elsewhere->path() + QStringLiteral("/second-name.pdf");
    // A hard link is a second name for the same file and no path comparison reveals it; the
    // refusal has to recognise the file itself.
    QVERIFY(::link(QFile::encodeName(open).constData(), QFile::encodeName(link).constData()) == 0);
    // The claim marks the file as open and has to last through the whole loop.
    FileClaim claim(open);
    // The third target is the first path spelled differently, with a needless dot folder in it.
    for (const QString& target : {open, link, m_elsewhere->path() + QStringLiteral("/./open.pdf")}) {
        PrintSpool::Destination destination;
        destination.file = target;
        PrintSpool spool(destination);
        QVERIFY(writeFile(spool.spoolFile(), "new job"));
        QString error;
        QVERIFY(!spool.deliver(QStringLiteral("job"), &error));
        // The message names the path as the caller gave it, not the name under which the document
        // was opened.
        QVERIFY(error.contains(target));
        QCOMPARE(readAll(open), QByteArray("the open document"));
    }
}

QTEST_GUILESS_MAIN(PrintSpoolTest)
#include "tst_printspool.moc"
