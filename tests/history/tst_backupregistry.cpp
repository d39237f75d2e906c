// The registry of backup folders: entries and folders as documents come and go, what survives
// a start, and crafted registries that must not reach outside the backup root.
#include "history/AutoSaveAnnotItems.h"
#include "history/AutoSaveHandler.h"
#include "history/BackupRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile creates a file but not the folders above it, so those are made first. An existing file
    // is overwritten.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Reads the registry from disk, not from the object, so the tests see what a later start would
// find. A missing file and one that holds no JSON array both give an empty array, so a comparison
// with QJsonArray() accepts either.
QJsonArray registryOf(const BackupRegistry& registry)
{
    QFile file(registry.registryPath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).array();
}

// The last part of the folder's path, which is the form the registry stores under "BackupDir".
QString nameOf(const std::shared_ptr<AutoSaveHandler>& handler)
{
    return QFileInfo(handler->backupDir()).fileName();
}

} // namespace

class TestBackupRegistry : public QObject {
    Q_OBJECT

private slots:
    void init();
    void firstStartAndFirstDocument();
    void foldersAreReusedOnlyWhenFree();
    void journalsDecideWhatSurvives();
    void journalOlderThanTheSavedFileIsDropped_data();
    void journalOlderThanTheSavedFileIsDropped();
    void closingFollowsTheDocumentsState();
    void sourcePathFollowsSaveAs();
    void craftedRegistryReachesNothingOutside();

private:
    // Held by pointer so that init() can replace it; the old folder is deleted from disk at that
    // moment.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_source;
};

// QtTest calls this before each test function and each data row, so none of them sees another's
// registry. The backup root is only named here, not created, because the first test checks that
// the registry makes it.
void TestBackupRegistry::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_root = m_dir->filePath("data/Backup");
    m_source = m_dir->filePath("docs/a.pdf");
    writeFile(m_source, "pdf bytes");
}

void TestBackupRegistry::firstStartAndFirstDocument()
{
    BackupRegistry registry(m_root);
    QVERIFY(QFileInfo(m_root).isDir());
    // The mask picks the bits that must be clear, and comparing with an empty set means that not
    // one of them is set. The copy of the document is checked the same way below.
    QCOMPARE(QFile::permissions(m_root) & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup),
             QFile::Permissions());
    QVERIFY(registry.recoverableDocuments().isEmpty());
    // Asking for the recoverable documents, as the line before does, leaves the startup check
    // pending.
    QVERIFY(registry.isStartupCheckPending());

    const auto handler = registry.handlerFor(m_source);
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(nameOf(handler)).hasMatch());
    // The folder lies directly in the root, so its bare name in the registry is enough to find it
    // again.
    QCOMPARE(QFileInfo(handler->backupDir()).absolutePath(), QDir(m_root).absolutePath());
    QFile copy(handler->backupCopyPath());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("pdf bytes"));
    QCOMPARE(QFile::permissions(handler->backupCopyPath()) & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    const QJsonArray entries = registryOf(registry);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().toObject().value("SourcePath").toString(), m_source);
    QCOMPARE(entries.first().toObject().value("BackupDir").toString(), nameOf(handler));
}

// A folder is never shared with a live document (a restored one and its original), nor reused
// while it holds a journal not yet restored.
void TestBackupRegistry::foldersAreReusedOnlyWhenFree()
{
    BackupRegistry registry(m_root);
    QString firstName;
    {
        // Both handlers are alive at once for the same source, so the second must get a folder of
        // its own. The end of this scope releases them, which is what makes the folders free
        // again.
        const auto first = registry.handlerFor(m_source);
        firstName = nameOf(first);
        const auto second = registry.handlerFor(m_source);
        QVERIFY(nameOf(second) != firstName);
    }
    // The new content tells a fresh copy from a leftover one: the reused folder must hold
    // "changed", not the "pdf bytes" of its first use.
    writeFile(m_source, "changed");
    const auto again = registry.handlerFor(m_source);
    QCOMPARE(nameOf(again), firstName);
    QFile copy(again->backupCopyPath());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("changed"));

    // The content does not matter here; that a journal is present is enough to keep the folder
    // from being reused.
    writeFile(again->journalPath(), "journal");
    const QString withJournal = nameOf(again);
    // The journal's folder stays for the next start; a new one serves the document now.
    BackupRegistry restarted(m_root);
    QVERIFY(nameOf(restarted.handlerFor(m_source)) != withJournal);
}

void TestBackupRegistry::journalsDecideWhatSurvives()
{
    QString kept;
    QString dropped;
    {
        // Leaving this scope without a call to documentClosed() stands for a program that ended
        // abruptly: what is on disk stays as it was.
        BackupRegistry registry(m_root);
        const auto edited = registry.handlerFor(m_source);
        writeFile(m_dir->filePath("docs/b.pdf"), "b");
        const auto untouched = registry.handlerFor(m_dir->filePath("docs/b.pdf"));
        // Writing one item gives this document a journal. The other one gets a folder and an entry
        // but no journal, and so has nothing to recover.
        edited->write(std::make_shared<AutoSaveRemoveAnnotItem>(nullptr, AutoSaveBlock()));
        kept = nameOf(edited);
        dropped = nameOf(untouched);
    }
    BackupRegistry registry(m_root);
    const QList<BackupRegistry::Entry> entries = registry.recoverableDocuments();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().sourcePath, m_source);
    QCOMPARE(entries.first().backupDir, kept);
    QVERIFY(!QFileInfo::exists(QDir(m_root).filePath(dropped)));

    registry.removeAll();
    QVERIFY(registry.recoverableDocuments().isEmpty());
    QVERIFY(!QFileInfo::exists(QDir(m_root).filePath(kept)));
    QCOMPARE(registryOf(registry), QJsonArray());
}

void TestBackupRegistry::journalOlderThanTheSavedFileIsDropped_data()
{
    QTest::addColumn<bool>("saving"); // the program ended during a save
    QTest::addColumn<int>("fileAge");  // seconds before the save marker (or the journal); 0: no file
    QTest::addColumn<bool>("offered");
    // Only the first row loses its backup. It needs both a save marker and a file newer than that
    // marker; the third row has the newer file but no marker, and in the last the backup is all
    // that is left of the document.
    QTest::newRow("saved while the save ran") << true << -60 << false;
    QTest::newRow("save did not get through") << true << 60 << true;
    QTest::newRow("file touched later, no save") << false << -60 << true;
    QTest::newRow("file gone") << true << 0 << true;
}

// A save committed but the program ended before the journal started afresh: the file holds the
// journal's edits, and the next start drops the backup without offering it. A file changed by
// another program after a crash keeps the backup.
void TestBackupRegistry::journalOlderThanTheSavedFileIsDropped()
{
    QFETCH(bool, saving);
    QFETCH(int, fileAge);
    QFETCH(bool, offered);
    QString folder;
    {
        BackupRegistry registry(m_root);
        const auto handler = registry.handlerFor(m_source);
        handler->write(std::make_shared<AutoSaveRemoveAnnotItem>(nullptr, AutoSaveBlock()));
        // Kept as a path because the handler is gone by the time the folder is checked.
        folder = handler->backupDir();
        if (saving)
            handler->beginSave();
        // The time is taken from the file on disk, so the source's age is relative to what the
        // registry will compare. A fileAge of 60 sets the source a minute before the mark, -60 a
        // minute after it.
        const QDateTime mark = QFileInfo(saving ? handler->saveMarkerPath() : handler->journalPath()).lastModified();
        // setFileTime() works only on an open file, and ReadWrite opens it without emptying it.
        QFile source(m_source);
        if (fileAge == 0)
            QVERIFY(source.remove());
        else
            QVERIFY(source.open(QIODevice::ReadWrite)
                    && source.setFileTime(mark.addSecs(-fileAge), QFileDevice::FileModificationTime));
    }
    BackupRegistry registry(m_root);
    QCOMPARE(registry.recoverableDocuments().size(), offered ? 1 : 0);
    QCOMPARE(QFileInfo::exists(folder), offered);
    // A marker of a save that did not get through is gone.
    QVERIFY(!QFileInfo::exists(QDir(folder).absoluteFilePath(AutoSaveHandler::kSaveMarkerName)));
}

void TestBackupRegistry::closingFollowsTheDocumentsState()
{
    // The first three fields are passed to documentClosed() in this order; the last says whether
    // the folder and its entry should outlive the call.
    struct Case {
        bool discarded, restored, clean, entryStays;
    };
    // Discarding removes the backup whether or not the document was restored. A clean document
    // loses its backup too, unless it was restored, as the last case shows: its edits may exist
    // nowhere but in the backup.
    const Case cases[] = {{true, false, false, false}, {true, true, false, false}, {false, false, true, false},
                          {false, false, false, true}, {false, true, true, true}};
    for (const Case& c : cases) {
        BackupRegistry registry(m_root);
        const auto handler = registry.handlerFor(m_source);
        registry.documentClosed(handler, c.discarded, c.restored, c.clean);
        QCOMPARE(QFileInfo::exists(handler->backupDir()), c.entryStays);
        // Compared as a yes or no, so one line covers both outcomes: the entry still names this
        // folder, or it does not.
        QCOMPARE(registry.backupDirOf(m_source) == nameOf(handler), c.entryStays);
        // init() does not run between the cases of one function, so a folder that stayed has to be
        // cleared before the next case.
        registry.removeAll();
    }
}

void TestBackupRegistry::sourcePathFollowsSaveAs()
{
    BackupRegistry registry(m_root);
    const auto handler = registry.handlerFor(m_source);
    registry.updateSourcePath(m_source, m_dir->filePath("docs/new.pdf"));
    QCOMPARE(registry.backupDirOf(m_dir->filePath("docs/new.pdf")), nameOf(handler));
    // A path the registry does not know changes nothing: no entry is added for the new name, and
    // the count stays at 1.
    registry.updateSourcePath(QStringLiteral("/nowhere.pdf"), QStringLiteral("/other.pdf"));
    QCOMPARE(registryOf(registry).size(), 1);
}

// Entries that name anything but a folder of the root by its 32-digit name are dropped, and
// nothing they name is deleted or read.
void TestBackupRegistry::craftedRegistryReachesNothingOutside()
{
    // The root is data/Backup under the temporary folder, so "../../victim" in an entry leads
    // exactly here.
    const QString victim = m_dir->filePath("victim");
    writeFile(victim + "/restore.bin", "keep me");
    writeFile(victim + "/a.pdf", "keep me");
    // A well-formed name of 32 lower-case hex digits, so its form gives no reason to drop it; it
    // must be refused because it is a link.
    const QString linked = "abcdefabcdefabcdefabcdefabcdef00";
    QDir().mkpath(m_root);
    QVERIFY(QFile::link(victim, QDir(m_root).filePath(linked)));

    QJsonArray crafted;
    // The names climb out of the root, give an absolute path, use capital hex digits, go through
    // the link, or mean the root itself. Each entry carries the real source path, so a removal by
    // source path would reach its folder if the entry had been kept.
    for (const QString& dir : {QString("../../victim"), victim, QString("ABCDEF0123456789ABCDEF0123456789"),
                               linked, QString("."), QString()})
        crafted.append(QJsonObject{{"SourcePath", m_source}, {"BackupDir", dir}});
    crafted.append(QStringLiteral("not an object"));
    writeFile(QDir(m_root).filePath("backup.json"), QJsonDocument(crafted).toJson());

    BackupRegistry registry(m_root);
    QVERIFY(registry.recoverableDocuments().isEmpty());
    // The three ways of removing are tried in turn, the last with the path of a file outside the
    // root. Afterwards the outside files must still exist, and so must the link itself.
    registry.removeAll();
    registry.removeBySourcePath(m_source);
    registry.removeByBackupDir(victim + "/a.pdf");
    QVERIFY(QFile::exists(victim + "/restore.bin"));
    QVERIFY(QFile::exists(victim + "/a.pdf"));
    QVERIFY(QFileInfo(QDir(m_root).filePath(linked)).isSymLink());
    QCOMPARE(registryOf(registry), QJsonArray());
}

QTEST_GUILESS_MAIN(TestBackupRegistry)
#include "tst_backupregistry.moc"
