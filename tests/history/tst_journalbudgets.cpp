// Crafted journals replayed block by block on an open document, as recovery replays them: each
// stops quickly at its bad block, a read failure or an item that refuses to apply, with the
// blocks before it applied and without memory beyond the reader's budget.
#include "CpuTime.h"
#include "HistoryTestSupport.h"

#include "history/AutoSaveAnnotItems.h"
#include "history/AutoSavePageItems.h"
#include "history/PageEdits.h"

#include <climits>

#include <sys/resource.h>

using namespace historytest;

namespace {

enum Stop { AtEnd, ReadFails, ApplyFails };

template <typename... T>
QByteArray streamed(const T&... values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    (out << ... << values);
    return bytes;
}

QByteArray blockOf(const AutoSaveItem::Ptr& item)
{
    item->insert(AutoSaveItem::kTypeKey, AutoSaveValue::of(item->typeId()));
    return AutoSaveStream::serialize(*item);
}

// The good block before each bad one: the first page a quarter turn to the left.
QByteArray turnFirstPage()
{
    auto item = std::make_shared<AutoSaveRotatePageItem>(nullptr, AutoSaveBlock());
    item->setPageIndexes({0});
    item->setLeftRotation(true);
    return blockOf(item);
}

QByteArray blankPages(int start, int count)
{
    auto item = std::make_shared<AutoSaveInsertBlankPageItem>(nullptr, AutoSaveBlock());
    item->setStartIndex(start);
    item->setPageCount(count);
    item->setPageSize(QSizeF(595, 842));
    return blockOf(item);
}

// The start of a block whose first unit is the list "L"; its count and elements follow.
QByteArray listUnit()
{
    return streamed(qint8(BlockBegin), qint8(List), QStringLiteral("L"));
}

struct Replay {
    int applied = 0;
    Stop stop = AtEnd;
};

// The replay loop of recovery: the next block, its item applied, until the first failure.
Replay replay(const QString& journal, DocumentDetail* document)
{
    Replay result;
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QDataStream data(&file);
    AutoSaveStream stream(&data);
    stream.skipHeader();
    while (const std::optional<AutoSaveStream::PositionedBlock> read = stream.nextBlock()) {
        const int type = read->block.value(AutoSaveItem::kTypeKey).toInt();
        const AutoSaveItem::Ptr item = AutoSaveHandler::createItem(type, document, read->block);
        if (!item || !item->apply()) {
            result.stop = ApplyFails;
            return result;
        }
        ++result.applied;
    }
    result.stop = stream.status() == AutoSaveStream::Good ? AtEnd : ReadFails;
    return result;
}

qint64 peakMemoryKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestJournalBudgets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void craftedJournalStopsAtItsBadBlock_data();
    void craftedJournalStopsAtItsBadBlock();

private:
    opentest::WorkerThread m_worker;
    OpenDocument m_open;
};

void TestJournalBudgets::initTestCase()
{
    m_worker.start();
    QVERIFY(m_open.open("pdf/pdflatex-4-pages.pdf", 700));
    QCOMPARE(m_open.document->pageCount(), 4);
}

void TestJournalBudgets::cleanupTestCase()
{
    m_open.document.reset();
    m_worker.stop();
}

void TestJournalBudgets::craftedJournalStopsAtItsBadBlock_data()
{
    QTest::addColumn<qint32>("claimedBlocks");
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<int>("stop");

    const QByteArray turn = turnFirstPage();
    QTest::newRow("truncated block") << 2 << turn.left(turn.size() / 2) << int(ReadFails);
    // Counts the bytes left could hold as single bytes but not as whole elements.
    QTest::newRow("huge count") << 2 << listUnit() + streamed(qint32(1 << 20)) + QByteArray(1 << 20, '\0')
                                << int(ReadFails);
    QByteArray nested = listUnit() + streamed(qint32(1));
    for (int depth = 2; depth <= AutoSaveStream::kMaxListDepth + 1; ++depth)
        nested += streamed(qint8(List), qint32(1));
    nested += streamed(qint8(Value), QVariant(1), qint8(BlockEnd));
    QTest::newRow("nesting deeper than 8") << 2 << nested << int(ReadFails);
    // The unit itself and its elements: one past the block's budget.
    QByteArray many = listUnit() + streamed(qint32(AutoSaveStream::kMaxBlockElements));
    const QByteArray element = streamed(qint8(Value), QVariant());
    many.reserve(many.size() + element.size() * AutoSaveStream::kMaxBlockElements + 1);
    for (int i = 0; i < AutoSaveStream::kMaxBlockElements; ++i)
        many += element;
    many += streamed(qint8(BlockEnd));
    QTest::newRow("elements past the budget") << 2 << many << int(ReadFails);

    QTest::newRow("2^31-1 blank pages") << 2 << blankPages(0, INT_MAX) << int(ApplyFails);
    QTest::newRow("blank pages past the budget") << 2 << blankPages(0, 10001) << int(ApplyFails);
    QTest::newRow("overflowing start index") << 2 << blankPages(INT_MAX, 2) << int(ApplyFails);
    // Each index counts in the document the removals before it left: 3 is past the end then.
    auto removal = std::make_shared<AutoSaveRemovePageItem>(nullptr, AutoSaveBlock());
    removal->setPageIndexes({0, 3});
    QTest::newRow("second removal past the end") << 2 << blockOf(removal) << int(ApplyFails);
    auto annotation = std::make_shared<AutoSaveAddAnnotItem>(nullptr, AutoSaveBlock());
    annotation->setPageIndex(4);
    QTest::newRow("annotation of a missing page") << 2 << blockOf(annotation) << int(ApplyFails);

    QTest::newRow("header claims more blocks than the file") << INT_MAX << QByteArray() << int(AtEnd);
}

void TestJournalBudgets::craftedJournalStopsAtItsBadBlock()
{
    QFETCH(qint32, claimedBlocks);
    QFETCH(QByteArray, bad);
    QFETCH(int, stop);

    QTemporaryDir folder;
    const auto handler = std::make_shared<AutoSaveHandler>(QStringLiteral("doc.pdf"), folder.path());
    const QByteArray journal = QByteArray("\x01\x00\x00\x00", 4)
        + QByteArray(reinterpret_cast<const char*>(&claimedBlocks), 4) + turnFirstPage() + bad;
    {
        QFile file(handler->journalPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(journal), qint64(journal.size()));
    }
    const qint32 counted = handler->readHeader().second;
    QVERIFY(counted >= 0 && counted <= (journal.size() - AutoSaveStream::kHeaderSize) / 2);

    DocumentDetail* document = m_open.document.get();
    int pageCount = 0;
    int rotation = 0;
    const auto readPages = [&] {
        DocumentWorker::instance()->sync<void>([&] {
            pageCount = document->pdfPages()->GetCount();
            rotation = document->page(0)->GetRotation();
        });
    };
    readPages();
    const int rotationBefore = rotation;
    const qint64 memoryBefore = peakMemoryKb();
    // Its own processor time on the worker: a loaded machine does not stretch it.
    Replay result;
    qint64 elapsed = 0;
    DocumentWorker::instance()->sync<void>([&] {
        const qint64 start = cputime::threadMs();
        result = replay(handler->journalPath(), document);
        elapsed = cputime::threadMs() - start;
    });

    QCOMPARE(result.applied, 1);
    QCOMPARE(int(result.stop), stop);
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    const qint64 grownMb = (peakMemoryKb() - memoryBefore) / 1024;
    QVERIFY2(grownMb < 64, qPrintable(QStringLiteral("%1 MB").arg(grownMb)));
    readPages();
    QCOMPARE(pageCount, 4);
    QCOMPARE(rotation, pageedits::turned(rotationBefore, true));
}

int main(int argc, char** argv)
{
    Application app(argc, argv); // holds the engine factory
    TestJournalBudgets test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_journalbudgets.moc"
