// The journal file of one document: header and block index through writes and undos, the
// order of operations answered from several places, saves, and paths items may name.
#include "history/AutoSaveAnnotItems.h"
#include "history/AutoSaveHandler.h"
#include "history/AutoSavePageItems.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// A record that needs no open document: the item gets a null document and an empty block. The
// annotation index is fixed at 0, so the page index alone tells one record from another when the
// tests read the journal back.
AutoSaveItem::Ptr record(int pageIndex, const QByteArray& buffer = QByteArray("bytes"))
{
    auto item = std::make_shared<AutoSaveAddAnnotItem>(nullptr, AutoSaveBlock());
    item->setPageIndex(pageIndex);
    item->setAnnotIndex(0);
    item->setBuffer(buffer);
    return item;
}

// Gives empty bytes when the file cannot be opened, so a missing file and an empty one look the
// same here. Tests that care about the difference ask QFile::exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The eight bytes a journal starts with: a fixed 1 in four bytes, then the number of blocks. The
// count is copied in the host's byte order, so on a little-endian machine header(1) is 01 00 00 00
// 01 00 00 00.
QByteArray header(qint32 count)
{
    // The length 4 is given because the literal holds zero bytes; without it the array would end
    // after the first byte.
    return QByteArray("\x01\x00\x00\x00", 4) + QByteArray(reinterpret_cast<const char*>(&count), 4);
}

AutoSaveItem::Ptr pageRemoval()
{
    auto item = std::make_shared<AutoSaveRemovePageItem>(nullptr, AutoSaveBlock());
    item->setPageIndexes({0});
    return item;
}

// A short write counts as a failure. The bytes have left QFile's buffer when this returns, since
// the destructor closes the file.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The blocks of the journal.
QList<AutoSaveBlock> journalBlocks(const QString& path)
{
    QFile file(path);
    QList<AutoSaveBlock> blocks;
    if (!file.open(QIODevice::ReadOnly))
        return blocks;
    QDataStream data(&file);
    AutoSaveStream stream(&data);
    stream.skipHeader();
    while (!data.atEnd()) {
        const AutoSaveBlock block = stream.readBlock();
        // Blocks read before a bad or empty one are still returned. Without the break, a read that
        // fails short of the end could keep atEnd() false and the loop running.
        if (stream.status() != AutoSaveStream::Good || block.isEmpty())
            break;
        blocks << block;
    }
    return blocks;
}

// The page indexes of the blocks in the journal.
QList<int> journalPages(const QString& path)
{
    QList<int> pages;
    for (const AutoSaveBlock& block : journalBlocks(path))
        pages << block.value("PageIndex").toInt();
    return pages;
}

} // namespace

// Qt Test runs init() before and cleanup() after every test function and every data row, so no
// journal, pause or reservation passes from one case to the next.
class TestAutoSaveHandler : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesAndUndos();
    void stampsTypeOnce();
    void operationsTakeEffectInReservedOrder();
    void savesStartAfresh();
    void pageEditFreezesUntilSave();
    void pauseIsToldOnce_data();
    void pauseIsToldOnce();
    void newBaseTakesTheJournalsTurn();
    void baseThatCannotServeKeepsTheJournal_data();
    void baseThatCannotServeKeepsTheJournal();
    void unknownTypeMakesNoItem();
    void journalPathsStayInsideTheFolder_data();
    void journalPathsStayInsideTheFolder();

private:
    // Owns the folder that holds the source and the backup; resetting it deletes both from the
    // disk.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_source;
    std::shared_ptr<AutoSaveHandler> m_handler;
};

void TestAutoSaveHandler::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The backup folder's name is 32 lower-case hex digits, the form that resolveJournalPath
    // accepts.
    QDir(m_dir->path()).mkpath("0123456789abcdef0123456789abcdef");
    m_source = m_dir->filePath("doc.pdf");
    QFile source(m_source);
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("original");
    source.close();
    m_handler = std::make_shared<AutoSaveHandler>(m_source, m_dir->filePath("0123456789abcdef0123456789abcdef"));
    // The copy now holds "original". Later tests compare it with those bytes to tell whether a
    // save or a new base has replaced it.
    m_handler->refreshBackupCopy();
}

void TestAutoSaveHandler::cleanup()
{
    // The handler goes before the folder, so that it does not outlive the files it works on.
    m_handler.reset();
    m_dir.reset();
}

void TestAutoSaveHandler::writesAndUndos()
{
    const QString journal = m_handler->journalPath();
    // Creating a handler makes no journal; the first write does.
    QVERIFY(!QFile::exists(journal));

    m_handler->write(record(1));
    // The same record serialized without going through write(), to compare with the length of the
    // block in the file.
    const QByteArray first = AutoSaveStream::serialize(*record(1).get());
    QByteArray bytes = readFile(journal);
    QVERIFY(bytes.startsWith(header(1)));
    // An index entry is the block's offset and length. The header takes bytes 0 to 7, so the first
    // block starts at 8 and, being alone, runs to the end of the file.
    QCOMPARE(m_handler->blockIndex().first(), qMakePair(qint64(8), qint64(bytes.size() - 8)));
    QCOMPARE(QFile::permissions(journal) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    const qint64 firstLength = bytes.size() - 8;
    QVERIFY(firstLength > first.size()); // "__Type__" was added

    m_handler->write(record(2));
    m_handler->removeLast();
    // The undo cuts the second block off the file and lowers the count in the header; the first
    // block's bytes keep their place and length.
    bytes = readFile(journal);
    QCOMPARE(bytes.left(8), header(1));
    QCOMPARE(bytes.size(), 8 + firstLength);
    QCOMPARE(m_handler->readHeader(), qMakePair(1, 1));

    m_handler->removeLast();
    // Undoing the last record leaves a file of eight bytes with a count of 0; the file itself is
    // not deleted.
    QCOMPARE(readFile(journal), header(0));
    m_handler->removeLast(); // nothing left: nothing happens
    QCOMPARE(readFile(journal), header(0));

    m_handler->write(record(3));
    // The index was emptied along with the file, so the next block starts at 8 again and not
    // behind the two that were removed.
    QCOMPARE(m_handler->blockIndex().first().first, qint64(8));
    QCOMPARE(m_handler->readHeader(), qMakePair(1, 1));
    QCOMPARE(journalPages(journal), QList<int>{3});
}

void TestAutoSaveHandler::stampsTypeOnce()
{
    const AutoSaveItem::Ptr item = record(0);
    // A wrong type planted in the item beforehand: write() has to replace the 7 with the item's
    // own type and not keep it or add a second entry.
    item->insert(AutoSaveItem::kTypeKey, AutoSaveValue::of(7));
    m_handler->write(item);
    QFile file(m_handler->journalPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDataStream data(&file);
    AutoSaveStream stream(&data);
    stream.skipHeader();
    const AutoSaveBlock block = stream.readBlock();
    QCOMPARE(block.value(AutoSaveItem::kTypeKey).toInt(), int(AutoSaveItem::AddAnnotType));
    QCOMPARE(block.keys(), (QStringList{"AnnotIndex", "Buffer", "PageIndex", "__Type__"}));
}

// A later operation answered first waits; a reservation dropped unanswered is skipped, even
// when answered from another thread.
void TestAutoSaveHandler::operationsTakeEffectInReservedOrder()
{
    const QString journal = m_handler->journalPath();
    auto first = m_handler->reserve();
    auto second = m_handler->reserve();
    auto dropped = m_handler->reserve();
    auto undo = m_handler->reserve();
    auto last = m_handler->reserve();

    // Three operations are answered while the first is still open. None may touch the disk yet, so
    // the journal file does not even exist.
    m_handler->removeLast(undo);
    m_handler->write(last, record(5));
    m_handler->write(second, record(2));
    QVERIFY(!QFile::exists(journal));

    QThread* thread = QThread::create([&] { m_handler->write(first, record(1)); });
    thread->start();
    // The wait keeps the captured references valid and puts the check of the journal after the
    // write. Deleting a QThread that still runs would end the program.
    QVERIFY(thread->wait(testwait::kStateTimeout));
    delete thread;
    // Answering the first lets the second follow. The queue then stops at the reservation still
    // held in dropped, so the undo and record 5 go on waiting.
    QCOMPARE(journalPages(journal), (QList<int>{1, 2}));

    // Letting go of the reservation is enough to move the queue: the undo takes record 2 from {1,
    // 2}, then record 5 lands, which gives {1, 5} and a count of 2.
    dropped.reset();
    QCOMPARE(journalPages(journal), (QList<int>{1, 5}));
    QCOMPARE(m_handler->readHeader(), qMakePair(1, 2));
}

void TestAutoSaveHandler::savesStartAfresh()
{
    for (int i = 0; i < 3; ++i)
        m_handler->write(record(i));
    // The handler is not told the new contents; onSaved() has to fetch them from the source file.
    QFile source(m_source);
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write("saved");
    source.close();

    m_handler->onSaved();
    QVERIFY(!QFile::exists(m_handler->journalPath()));
    QCOMPARE(readFile(m_handler->backupCopyPath()), QByteArray("saved"));
    QVERIFY(m_handler->blockIndex().isEmpty());
    m_handler->write(record(9));
    // The count is 1 and not 4: the three records from before the save are part of the saved file
    // and no longer counted.
    QCOMPARE(m_handler->readHeader(), qMakePair(1, 1));

    const QString renamed = m_dir->filePath("renamed.ofd");
    QVERIFY(QFile::copy(m_source, renamed));
    const QString oldCopy = m_handler->backupCopyPath();
    // The copy takes the name and suffix of the new file, and the one under the old name goes.
    // Record 9 is dropped with the journal, as in a plain save.
    m_handler->onSavedAs(renamed);
    QVERIFY(!QFile::exists(oldCopy));
    QCOMPARE(QFileInfo(m_handler->backupCopyPath()).fileName(), QStringLiteral("renamed.ofd"));
    QVERIFY(QFile::exists(m_handler->backupCopyPath()));
    QVERIFY(!QFile::exists(m_handler->journalPath()));
}

// Records after a page edit would name pages that moved: nothing is recorded from the edit's
// turn until the next save, and records reserved before it still land.
void TestAutoSaveHandler::pageEditFreezesUntilSave()
{
    const QString journal = m_handler->journalPath();
    m_handler->write(record(1));
    // Reserved ahead of the freeze but answered after it, so the freeze has to wait for its turn
    // as any other operation does.
    auto before = m_handler->reserve();
    m_handler->freeze();
    m_handler->write(record(2));
    m_handler->removeLast();
    // This answer sets the queue moving: record 7 lands behind record 1, and only then does the
    // pause take effect.
    m_handler->write(before, record(7));
    QVERIFY(m_handler->isFrozen());
    QCOMPARE(journalPages(journal), (QList<int>{1, 7}));
    QCOMPARE(m_handler->readHeader(), qMakePair(1, 2));

    m_handler->onSaved();
    QVERIFY(!m_handler->isFrozen());
    m_handler->write(record(3));
    QCOMPARE(journalPages(journal), QList<int>{3});
}

// The cause picks the branch in the test; "freeze" is the one that falls to the last branch.
void TestAutoSaveHandler::pauseIsToldOnce_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("page edit") << "freeze";
    QTest::newRow("undo behind a removal of pages") << "removal";
    QTest::newRow("undo behind the edit of another body's tab") << "body";
}

// Once per pause, with the document's file, whatever else arrives while paused.
void TestAutoSaveHandler::pauseIsToldOnce()
{
    QFETCH(QString, cause);
    QSignalSpy paused(m_handler.get(), &AutoSaveHandler::pausedNotify);
    m_handler->write(record(1));
    if (cause == "removal") {
        m_handler->write(pageRemoval());
        m_handler->removeLast();
    } else if (cause == "body") {
        // The body's block, which names its body, stays: the package's undo does not take it.
        const auto body = m_handler->bodyJournal(QStringLiteral("Doc_1"));
        body->write(record(2));
        m_handler->removeLast();
        const QList<AutoSaveBlock> blocks = journalBlocks(m_handler->journalPath());
        QCOMPARE(journalPages(m_handler->journalPath()), (QList<int>{1, 2}));
        QVERIFY(!blocks.first().contains(AutoSaveHandler::kBodyKey));
        QCOMPARE(blocks.last().value(AutoSaveHandler::kBodyKey).toString(), QStringLiteral("Doc_1"));
    } else {
        m_handler->freeze();
    }
    // Two more reasons to pause, sent while paused: the signal count has to stay at 1.
    m_handler->removeLast();
    m_handler->freeze();
    QVERIFY(m_handler->isFrozen());
    QCOMPARE(paused.count(), 1);
    QCOMPARE(paused.first().first().toString(), m_source);
}

// The base lands in its reserved turn: records reserved before it are in it and dropped, later
// ones follow it. An undo behind the base pauses again; one behind a save does not.
void TestAutoSaveHandler::newBaseTakesTheJournalsTurn()
{
    QSignalSpy paused(m_handler.get(), &AutoSaveHandler::pausedNotify);
    const QString journal = m_handler->journalPath();
    // The pause starts with record 1 in the journal. The three reservations then fix the order:
    // record 2, the base, record 3.
    m_handler->write(record(1));
    m_handler->freeze();
    auto before = m_handler->reserve();
    auto base = m_handler->reserve();
    auto after = m_handler->reserve();

    // The snapshot lies in the backup folder and keeps the source's suffix, since it is to become
    // the copy of that document.
    const QString snapshot = m_handler->snapshotPath();
    QCOMPARE(QFileInfo(snapshot).dir(), QDir(m_handler->backupDir()));
    QCOMPARE(QFileInfo(snapshot).suffix(), QStringLiteral("pdf"));
    QVERIFY(writeFile(snapshot, "snapshot"));
    m_handler->write(after, record(3));
    // Both later answers are in, but the reservation before them is open: the pause holds and the
    // copy is still the old one.
    m_handler->setBase(base, snapshot);
    QVERIFY(m_handler->isFrozen());
    QCOMPARE(readFile(m_handler->backupCopyPath()), QByteArray("original"));
    // The last answer releases all three. Record 2 is dropped, the base replaces the copy, empties
    // the journal and ends the pause, and record 3 is written as the only block.
    m_handler->write(before, record(2));

    QVERIFY(!m_handler->isFrozen());
    QCOMPARE(readFile(m_handler->backupCopyPath()), QByteArray("snapshot"));
    // The snapshot file is used up in becoming the copy; nothing is left under its own name.
    QVERIFY(!QFile::exists(snapshot));
    QCOMPARE(QFile::permissions(m_handler->backupCopyPath()) & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    QCOMPARE(journalPages(journal), QList<int>{3});
    QCOMPARE(m_handler->readHeader(), qMakePair(1, 1));

    m_handler->removeLast();
    QCOMPARE(readFile(journal), header(0)); // an empty journal still marks a document to restore
    QVERIFY(!m_handler->isFrozen());
    // The edit this undo takes back is inside the copy and has no block to remove, so copy and
    // journal could no longer give the document. The handler pauses a second time, after the
    // freeze at the start.
    m_handler->removeLast();
    QVERIFY(m_handler->isFrozen());
    QCOMPARE(paused.count(), 2);

    m_handler->onSaved();
    m_handler->write(record(4));
    m_handler->removeLast();
    // The journal is empty here as well, but the copy comes from a save and not from a base, so
    // the extra undo is ignored.
    m_handler->removeLast();
    QVERIFY(!m_handler->isFrozen());
}

void TestAutoSaveHandler::baseThatCannotServeKeepsTheJournal_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("savedBetween");
    QTest::newRow("snapshot not written") << false << false;
    QTest::newRow("save in between") << true << true;
}

// The copy and the journal stay a pair: a base that was not written leaves both (still paused),
// a base taken before a save is older than the saved copy and goes.
void TestAutoSaveHandler::baseThatCannotServeKeepsTheJournal()
{
    QFETCH(bool, written);
    QFETCH(bool, savedBetween);
    const QString journal = m_handler->journalPath();
    m_handler->write(record(1));
    m_handler->freeze();
    auto base = m_handler->reserve();
    const QString snapshot = m_handler->snapshotPath();
    if (written)
        QVERIFY(writeFile(snapshot, "snapshot"));
    // The save falls between the base's reservation and its answer, which makes the snapshot out
    // of date by the time it arrives.
    if (savedBetween)
        m_handler->onSaved();
    // An empty path says that no snapshot was written.
    m_handler->setBase(base, written ? snapshot : QString());
    // Shows which state the handler is in: still paused, it drops record 2 and the journal stays
    // {1}; after the save it records it and the journal is {2}.
    m_handler->write(record(2));

    QVERIFY(!QFile::exists(snapshot));
    // The source was never rewritten, so the copy reads "original" after the save too; "snapshot"
    // here would mean that the refused base was taken.
    QCOMPARE(readFile(m_handler->backupCopyPath()), QByteArray("original"));
    QCOMPARE(m_handler->isFrozen(), !savedBetween);
    QCOMPARE(journalPages(journal), savedBetween ? QList<int>{2} : QList<int>{1});
}

void TestAutoSaveHandler::unknownTypeMakesNoItem()
{
    // Numbers on either side of the known types give null and not an item of some other kind.
    QVERIFY(!AutoSaveHandler::createItem(10, nullptr, AutoSaveBlock()));
    QVERIFY(!AutoSaveHandler::createItem(-1, nullptr, AutoSaveBlock()));
    const AutoSaveItem::Ptr item = AutoSaveHandler::createItem(2, nullptr, AutoSaveBlock());
    QVERIFY(item && item->typeId() == AutoSaveItem::RemoveAnnotType);
}

// The accepted form is one folder of 32 lower-case hex digits and one plain file name. Most
// refused rows break a single part of it, such as the folder's length, its case or the number of
// levels.
void TestAutoSaveHandler::journalPathsStayInsideTheFolder_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("own file") << "0123456789abcdef0123456789abcdef/inserted.pdf" << true;
    QTest::newRow("up and out") << "../../etc/passwd" << false;
    QTest::newRow("folder then up") << "0123456789abcdef0123456789abcdef/.." << false;
    QTest::newRow("deeper") << "0123456789abcdef0123456789abcdef/a/b.pdf" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("upper-case folder") << "0123456789ABCDEF0123456789abcdef/a.pdf" << false;
    QTest::newRow("short folder") << "0123/a.pdf" << false;
    QTest::newRow("backslash") << "0123456789abcdef0123456789abcdef/..\\x" << false;
}

void TestAutoSaveHandler::journalPathsStayInsideTheFolder()
{
    QFETCH(QString, relative);
    QFETCH(bool, accepted);
    // A refusal is an empty string. No row creates its file, so the answer rests on the text of
    // the path and not on what is on the disk.
    const QString path = m_handler->resolveJournalPath(relative);
    QCOMPARE(!path.isEmpty(), accepted);
    // The relative path already names the backup folder, so it is resolved from the folder above:
    // "0123456789abcdef0123456789abcdef/inserted.pdf" ends up directly inside backupDir().
    if (accepted)
        QVERIFY(path.startsWith(m_handler->backupDir() + '/'));
}

// The guiless main sets up a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestAutoSaveHandler)
#include "tst_autosavehandler.moc"
