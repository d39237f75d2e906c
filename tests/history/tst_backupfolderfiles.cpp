// Files of the backup folder replaced by a link or a FIFO: the journal, the document's copy,
// the registry and a file an insertion copied there are refused without waiting on a FIFO and
// without reading or writing through a link; a new base is written in place of either.
#include "HistoryTestSupport.h"

#include "history/AutoSavePageItems.h"

#include <QTemporaryDir>

#include <sys/stat.h>

using namespace historytest;

namespace {

enum Role { Journal, Copy, Registry, InsertedFile };
enum Kind { Link, Fifo };

const QString kFolderName = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kInsertedName = QStringLiteral("fedcba9876543210fedcba9876543210/pages.pdf");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool copyFixture(const QString& fixture, const QString& path)
{
    return QFile::copy(opentest::fixture(fixture), path)
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Puts a link to target, or a FIFO, at path.
bool placeInstead(const QString& path, Kind kind, const QString& target)
{
    QFile::remove(path);
    if (kind == Link)
        return QFile::link(target, path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool isRegularFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

AutoSaveItem::Ptr turnFirstPage()
{
    auto item = std::make_shared<AutoSaveRotatePageItem>(nullptr, AutoSaveBlock());
    item->setPageIndexes({0});
    return item;
}

// An insertion of the pages of the file the backup folder holds as kInsertedName.
AutoSaveItem::Ptr insertion()
{
    AutoSaveBlock block;
    block.insert(QStringLiteral("startIndex"), AutoSaveValue::of(0));
    block.insert(QStringLiteral("filePath"), AutoSaveValue::of(kInsertedName));
    return AutoSaveHandler::createItem(AutoSaveItem::InsertDocumentPageType, nullptr, block);
}

int pageCountOf(DocumentDetail* document)
{
    int count = -1;
    DocumentWorker::instance()->sync<void>([&] { count = document->pdfPages()->GetCount(); });
    return count;
}

} // namespace

class TestBackupFolderFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void replacedFileIsRefused_data();
    void replacedFileIsRefused();
    void newBaseReplacesWhatLiesAtItsName_data();
    void newBaseReplacesWhatLiesAtItsName();

private:
    opentest::WorkerThread m_worker;
};

void TestBackupFolderFiles::replacedFileIsRefused_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("kind");
    const QPair<const char*, Role> roles[] = {
        {"journal", Journal}, {"copy", Copy}, {"registry", Registry}, {"inserted file", InsertedFile}};
    for (const auto& role : roles) {
        QTest::addRow("%s as a link", role.first) << int(role.second) << int(Link);
        QTest::addRow("%s as a FIFO", role.first) << int(role.second) << int(Fifo);
    }
}

void TestBackupFolderFiles::replacedFileIsRefused()
{
    QFETCH(int, role);
    QFETCH(int, kind);

    QTemporaryDir dir;
    const QString root = dir.filePath("backup");
    const QString folder = BackupRegistry::absoluteBackupDir(root, kFolderName);
    QVERIFY(QDir().mkpath(folder + "/" + QFileInfo(kInsertedName).path()));
    const QString source = dir.filePath("doc.pdf");
    QVERIFY(copyFixture("pdf/pdflatex-4-pages.pdf", source));
    auto handler = std::make_shared<AutoSaveHandler>(source, folder);
    handler->refreshBackupCopy();

    // What the link leads to: a document outside the folder, or for an inserted file the copy
    // inside it (a link out of the folder is refused before the file is looked at).
    const QString outside = dir.filePath("outside.pdf");
    QVERIFY(copyFixture("pdf/minimal-document.pdf", outside));
    const QString target = role == InsertedFile ? handler->backupCopyPath() : outside;
    const QByteArray targetBytes = readAll(target);
    if (role == InsertedFile)
        handler->write(insertion());
    const QString replaced = role == Journal ? handler->journalPath()
        : role == Copy                       ? handler->backupCopyPath()
        : role == Registry                   ? QDir(root).filePath("backup.json")
                                             : QDir(folder).filePath(kInsertedName);
    QVERIFY(placeInstead(replaced, Kind(kind), target));

    int replayed = -1;
    switch (role) {
    case Journal: {
        QCOMPARE(handler->readHeader(), qMakePair(1, 0));
        handler->write(turnFirstPage());
        handler->removeLast();
        const std::unique_ptr<DocumentDetail> restored = recover(handler, &replayed);
        QVERIFY(restored);
        QCOMPARE(replayed, 0);
        break;
    }
    case Copy:
        QVERIFY(!recover(handler, &replayed));
        break;
    case Registry: {
        BackupRegistry registry(root);
        registry.handlerFor(source);
        QVERIFY(registry.recoverableDocuments().isEmpty());
        break;
    }
    case InsertedFile: {
        const std::unique_ptr<DocumentDetail> restored = recover(handler, &replayed);
        QVERIFY(restored);
        QCOMPARE(pageCountOf(restored.get()), 4);
        break;
    }
    }
    QCOMPARE(readAll(target), targetBytes);
    QFileInfo left(replaced);
    QVERIFY(kind == Link ? left.isSymLink() : !left.isFile() && left.exists());
}

void TestBackupFolderFiles::newBaseReplacesWhatLiesAtItsName_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("link") << int(Link);
    QTest::newRow("FIFO") << int(Fifo);
}

// A paused journal takes the document's state as its new base, written beside the copy first.
void TestBackupFolderFiles::newBaseReplacesWhatLiesAtItsName()
{
    QFETCH(int, kind);
    OpenDocument open;
    QVERIFY(open.open("pdf/minimal-document.pdf", 800 + kind));
    const std::shared_ptr<AutoSaveHandler> handler = open.document->autoSaveHandler();
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside.pdf");
    QVERIFY(copyFixture("pdf/pdflatex-4-pages.pdf", outside));
    const QByteArray outsideBytes = readAll(outside);
    QVERIFY(placeInstead(handler->snapshotPath(), Kind(kind), outside));

    handler->freeze();
    QVERIFY(QTest::qWaitFor([&] { return !handler->isFrozen(); }, testwait::kStateTimeout));
    QCOMPARE(readAll(outside), outsideBytes);
    QVERIFY(isRegularFile(handler->backupCopyPath()));
    QVERIFY(!QFileInfo(handler->snapshotPath()).exists() && !QFileInfo(handler->snapshotPath()).isSymLink());
}

int main(int argc, char** argv)
{
    Application app(argc, argv); // holds the engine factory
    TestBackupFolderFiles test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_backupfolderfiles.moc"
