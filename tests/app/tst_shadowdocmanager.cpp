/*
 * Checks the working copies that ShadowDocManager makes of opened documents: where they lie, when
 * they are reused, and what removal and start cleanup may delete. Each manager has its own
 * instance folder under a shared root, with a lock file beside it that tells a running instance
 * from a dead one. The test with two instances starts this same executable again; main sees an
 * environment variable and runs a small command loop instead of the tests. Parent and child then
 * talk line by line over the child's standard input and output.
 */
#include "app/AppSettings.h"
#include "document/ShadowDocManager.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

// Its presence alone makes main take the child's role, so no command line argument is needed that
// QTest would have to understand.
const char* const kChildRoot = "LEXVANE_SHADOW_CHILD_ROOT";
const char* const kChildSource = "LEXVANE_SHADOW_CHILD_SOURCE";

// Gives an empty array both for an empty file and for one that cannot be opened, so the tests
// compare against non-empty content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes missing parent folders and replaces earlier content. The result of mkpath is not looked
// at, as a missing folder makes open fail; a short write counts as failure too.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A second running instance: cleans up at start as the program does, makes a working copy of
// the given file and then answers commands on its standard input.
int runChildInstance()
{
    spdlog::set_level(spdlog::level::off); // standard output carries the answers
    const QString root = qEnvironmentVariable(kChildRoot);
    const QString source = qEnvironmentVariable(kChildSource);
    // Runs before this process has a manager, so the only live folder it can meet is that of the
    // parent.
    ShadowDocManager::removeStaleFolders(root);
    ShadowDocManager manager(root);
    // The first answer is the path of the copy, or an empty line if the copy failed. std::endl
    // flushes, which matters because output to a pipe is buffered and the parent waits for each
    // answer.
    std::cout << manager.copyToShadow(source).toStdString() << std::endl;
    std::string line;
    // Also ends when the parent closes the pipe, so the child does not outlive its input.
    while (std::getline(std::cin, line)) {
        // Asks the manager again instead of reading a remembered path. Had the copy been deleted,
        // it would be made anew from the source and the answer would be the source's text, not
        // what was saved into the copy.
        if (line == "read")
            std::cout << readAll(manager.copyToShadow(source)).toStdString() << std::endl;
        else if (line == "cleanup") {
            // Runs while this process's own manager is alive, so it must spare both its own folder
            // and the parent's.
            ShadowDocManager::removeStaleFolders(root);
            std::cout << "done" << std::endl;
        } else {
            break;
        }
    }
    return 0;
}

} // namespace

class TestShadowDocManager : public QObject {
    Q_OBJECT

private slots:
    void init();

    void copyLayout();
    void sameNameInTwoFoldersGetsTwoCopies();
    void repeatedRequestReusesCopy();
    void copyOfReadOnlyFileIsWritable();
    void removeTouchesOnlyItsOwnCopy();
    void emptySettingUsesDefaultFolder();
    void startCleanupRemovesOnlyStaleInstanceFolders();
    void twoRunningInstancesDoNotDisturbEachOther();

private:
    // Only named by init, not created; making it is left to the code under test.
    QString m_root;
    QString m_files;
    // Replacing the pointer in init deletes the previous test's folder with all its content.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest calls this before each test function, so no test sees files of another.
void TestShadowDocManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->filePath(QStringLiteral("ShadowDocs"));
    m_files = m_dir->filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(m_files));
}

// Expected form: root/instance-(32 hex digits)/(32 hex digits)/report.final.pdf. The two dots in
// the name show that the file name is kept whole.
void TestShadowDocManager::copyLayout()
{
    const QString source = m_files + QStringLiteral("/report.final.pdf");
    QVERIFY(writeFile(source, "%PDF-1.4 original"));

    ShadowDocManager manager(m_root);
    const QString copy = manager.copyToShadow(source);
    const QString root = QFileInfo(m_root).absoluteFilePath();
    // The root is escaped because a temporary path may hold characters with a meaning in a regular
    // expression.
    const QRegularExpression layout(QStringLiteral("^%1/instance-[0-9a-f]{32}/[0-9a-f]{32}/report\\.final\\.pdf$")
                                        .arg(QRegularExpression::escape(root)));
    QVERIFY2(layout.match(copy).hasMatch(), qPrintable(copy));
    QCOMPARE(readAll(copy), QByteArray("%PDF-1.4 original"));
    QVERIFY(copy.startsWith(manager.folder() + QLatin1Char('/')));
    // The lock lies beside the instance folder, not in it, so its name is the folder's path with
    // ".lock" added.
    QVERIFY(QFileInfo::exists(manager.folder() + QStringLiteral(".lock")));
    QVERIFY(manager.isTracked(source));

    QCOMPARE(manager.copyToShadow(m_files + QStringLiteral("/missing.pdf")), QString());
    QVERIFY(!manager.isTracked(m_files + QStringLiteral("/missing.pdf")));
    // The one entry belongs to report.final.pdf; the failed request for missing.pdf must leave no
    // empty folder behind.
    QCOMPARE(QDir(manager.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

// Both copies keep the name doc.ofd, so only the folder made for each source keeps the second from
// overwriting the first.
void TestShadowDocManager::sameNameInTwoFoldersGetsTwoCopies()
{
    const QString a = m_files + QStringLiteral("/a/doc.ofd");
    const QString b = m_files + QStringLiteral("/b/doc.ofd");
    QVERIFY(writeFile(a, "first"));
    QVERIFY(writeFile(b, "second"));

    ShadowDocManager manager(m_root);
    const QString copyA = manager.copyToShadow(a);
    const QString copyB = manager.copyToShadow(b);
    QVERIFY(!copyA.isEmpty() && !copyB.isEmpty());
    QVERIFY(copyA != copyB);
    QCOMPARE(QFileInfo(copyA).fileName(), QStringLiteral("doc.ofd"));
    QCOMPARE(QFileInfo(copyB).fileName(), QStringLiteral("doc.ofd"));
    QCOMPARE(readAll(copyA), QByteArray("first"));
    QCOMPARE(readAll(copyB), QByteArray("second"));
}

// The source goes from v1 to v2 while the copy holds "saved into copy". A repeated request returns
// the same path and keeps that text; only after the copy is deleted does v2 arrive, still under
// the same path.
void TestShadowDocManager::repeatedRequestReusesCopy()
{
    const QString source = m_files + QStringLiteral("/doc.pdf");
    QVERIFY(writeFile(source, "v1"));
    ShadowDocManager manager(m_root);
    const QString copy = manager.copyToShadow(source);

    // What was written into the copy stays: the source is not copied again.
    QVERIFY(writeFile(copy, "saved into copy"));
    QVERIFY(writeFile(source, "v2"));
    QCOMPARE(manager.copyToShadow(source), copy);
    QCOMPARE(readAll(copy), QByteArray("saved into copy"));

    // A copy deleted from outside is made again from the source.
    QVERIFY(QFile::remove(copy));
    QCOMPARE(manager.copyToShadow(source), copy);
    QCOMPARE(readAll(copy), QByteArray("v2"));
}

void TestShadowDocManager::copyOfReadOnlyFileIsWritable()
{
    const QString source = m_files + QStringLiteral("/readonly.pdf");
    QVERIFY(writeFile(source, "content"));
    // Mode 0440. A plain QFile::copy takes the permissions along, so the copy would be read-only
    // unless write access is added.
    QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    ShadowDocManager manager(m_root);
    const QString copy = manager.copyToShadow(source);
    QVERIFY(!copy.isEmpty());
    QVERIFY(QFile::permissions(copy) & QFileDevice::WriteOwner);
}

void TestShadowDocManager::removeTouchesOnlyItsOwnCopy()
{
    const QString a = m_files + QStringLiteral("/a.pdf");
    const QString b = m_files + QStringLiteral("/b.pdf");
    QVERIFY(writeFile(a, "a"));
    QVERIFY(writeFile(b, "b"));
    ShadowDocManager manager(m_root);
    const QString copyA = manager.copyToShadow(a);
    const QString copyB = manager.copyToShadow(b);

    // Removing a path that was never copied must do nothing.
    manager.removeShadowDocument(m_files + QStringLiteral("/never-opened.pdf"));
    QVERIFY(QFileInfo::exists(copyA) && QFileInfo::exists(copyB));

    manager.removeShadowDocument(a);
    // The copy's own folder has to go, not just the file in it.
    QVERIFY(!QFileInfo::exists(QFileInfo(copyA).absolutePath()));
    QVERIFY(QFileInfo::exists(copyB));
    QVERIFY(!manager.isTracked(a));
    QCOMPARE(readAll(a), QByteArray("a"));
}

void TestShadowDocManager::emptySettingUsesDefaultFolder()
{
    AppSettings* settings = AppSettings::instance();
    // AppSettings is one object shared by the whole process, so the value is kept and put back at
    // the end.
    const QString saved = settings->shadowDocDir();
    settings->setShadowDocDir(QString());
    const QString cache = QDir::homePath() + QStringLiteral("/.cache/lexvane");
    QCOMPARE(ShadowDocManager::rootFolder(), cache + QStringLiteral("/ShadowDocs"));
    // A relative setting is taken from the cache folder and cleaned: copies/../Work becomes Work.
    // The absolute path further down is used as it stands.
    settings->setShadowDocDir(QStringLiteral("copies/../Work"));
    QCOMPARE(ShadowDocManager::rootFolder(), cache + QStringLiteral("/Work"));
    settings->setShadowDocDir(m_dir->filePath(QStringLiteral("elsewhere")));
    QCOMPARE(ShadowDocManager::rootFolder(), m_dir->filePath(QStringLiteral("elsewhere")));
    settings->setShadowDocDir(saved);
}

void TestShadowDocManager::startCleanupRemovesOnlyStaleInstanceFolders()
{
    // This manager stays alive during the cleanup, so its folder stands for that of a running
    // instance.
    ShadowDocManager live(m_root);
    const QString source = m_files + QStringLiteral("/doc.pdf");
    QVERIFY(writeFile(source, "doc"));
    const QString liveCopy = live.copyToShadow(source);

    // A crashed instance: its folder and lock file are left, nobody holds the lock.
    const QString stale = m_root + QStringLiteral("/instance-0123456789abcdef0123456789abcdef");
    QVERIFY(writeFile(stale + QStringLiteral("/fedcba9876543210fedcba9876543210/doc.pdf"), "old"));
    QVERIFY(writeFile(stale + QStringLiteral(".lock"), QByteArray()));
    // A lock file without a folder, left by an instance that died before making its folder.
    const QString orphanLock = m_root + QStringLiteral("/instance-11111111111111111111111111111111.lock");
    QVERIFY(writeFile(orphanLock, QByteArray()));
    // Things this program did not make.
    QVERIFY(writeFile(m_root + QStringLiteral("/notes.txt"), "keep"));
    // These two names each miss half of the pattern: the first has 32 hex digits but no prefix,
    // the second has the prefix but no hex digits.
    QVERIFY(writeFile(m_root + QStringLiteral("/0123456789abcdef0123456789abcdef/x.pdf"), "keep"));
    QVERIFY(writeFile(m_root + QStringLiteral("/instance-XYZ/x.pdf"), "keep"));
    // A link that looks like an instance folder must not lead the cleanup outside.
    const QString outside = m_files + QStringLiteral("/outside");
    QVERIFY(writeFile(outside + QStringLiteral("/precious.pdf"), "keep"));
    // The name fits the pattern and there is no lock, so only its being a link sets it apart. What
    // becomes of the link itself is not checked, only that its target survives.
    QVERIFY(QFile::link(outside, m_root + QStringLiteral("/instance-22222222222222222222222222222222")));

    ShadowDocManager::removeStaleFolders(m_root);

    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(!QFileInfo::exists(stale + QStringLiteral(".lock")));
    QVERIFY(!QFileInfo::exists(orphanLock));
    QCOMPARE(readAll(liveCopy), QByteArray("doc"));
    QVERIFY(QFileInfo::exists(live.folder() + QStringLiteral(".lock")));
    QCOMPARE(readAll(m_root + QStringLiteral("/notes.txt")), QByteArray("keep"));
    QCOMPARE(readAll(m_root + QStringLiteral("/0123456789abcdef0123456789abcdef/x.pdf")), QByteArray("keep"));
    QCOMPARE(readAll(m_root + QStringLiteral("/instance-XYZ/x.pdf")), QByteArray("keep"));
    QCOMPARE(readAll(outside + QStringLiteral("/precious.pdf")), QByteArray("keep"));

    // A missing root is no error.
    ShadowDocManager::removeStaleFolders(m_dir->filePath(QStringLiteral("nothing-here")));
}

void TestShadowDocManager::twoRunningInstancesDoNotDisturbEachOther()
{
    const QString mine = m_files + QStringLiteral("/mine.pdf");
    const QString theirs = m_files + QStringLiteral("/theirs.pdf");
    QVERIFY(writeFile(mine, "mine"));
    QVERIFY(writeFile(theirs, "theirs"));

    ShadowDocManager manager(m_root);
    const QString myCopy = manager.copyToShadow(mine);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildRoot), m_root);
    env.insert(QString::fromLatin1(kChildSource), theirs);
    child.setProcessEnvironment(env);
    // The same executable without arguments; the environment set above turns it into the child.
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
    // The child answers only after its start cleanup and its copy, so from here on that cleanup
    // has already passed over this instance's folder.
    QVERIFY(child.waitForReadyRead(testwait::kStateTimeout));
    const QString theirCopy = QString::fromLocal8Bit(child.readLine()).trimmed();
    QVERIFY2(QFileInfo::exists(theirCopy), qPrintable(theirCopy));
    // absolutePath drops the file name and section drops the folder of the single copy, which
    // leaves the instance folder.
    const QString theirFolder = QFileInfo(theirCopy).absolutePath().section(QLatin1Char('/'), 0, -2);

    // The second instance's start left this instance's copy alone: it is still the one tracked,
    // with what this instance's engine wrote.
    QVERIFY(QFileInfo::exists(myCopy));
    QVERIFY(writeFile(myCopy, "my save"));
    // A lost copy would be made again from the source and read "mine", so "my save" proves that
    // the copy was never removed.
    QCOMPARE(manager.copyToShadow(mine), myCopy);
    QCOMPARE(readAll(myCopy), QByteArray("my save"));

    // And this instance's cleanup leaves the running one alone.
    ShadowDocManager::removeStaleFolders(m_root);
    QVERIFY(QFileInfo::exists(theirCopy));
    QVERIFY(writeFile(theirCopy, "their save"));
    child.write("read\n");
    QVERIFY(child.waitForReadyRead(testwait::kStateTimeout));
    QCOMPARE(child.readLine().trimmed(), QByteArray("their save"));

    child.write("cleanup\n");
    QVERIFY(child.waitForReadyRead(testwait::kStateTimeout));
    QCOMPARE(child.readLine().trimmed(), QByteArray("done"));
    QCOMPARE(readAll(myCopy), QByteArray("my save"));

    // Once it is gone (killed, no regular exit) its folder goes at the next cleanup.
    child.kill();
    // The process must be gone before the cleanup, as its folder counts as in use while it runs.
    QVERIFY(child.waitForFinished(testwait::kStateTimeout));
    ShadowDocManager::removeStaleFolders(m_root);
    QVERIFY(!QFileInfo::exists(theirFolder));
    QVERIFY(!QFileInfo::exists(theirFolder + QStringLiteral(".lock")));
    QCOMPARE(readAll(myCopy), QByteArray("my save"));
}

int main(int argc, char** argv)
{
    // Checked before anything else, otherwise the child would run the tests and start children of
    // its own.
    if (qEnvironmentVariableIsSet(kChildRoot)) {
        QCoreApplication app(argc, argv);
        return runChildInstance();
    }
    QCoreApplication app(argc, argv);
    TestShadowDocManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shadowdocmanager.moc"
