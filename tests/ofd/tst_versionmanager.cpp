// The version manager panel over a package with versions made at test time.
#include "OfdPanelTestSupport.h"

#include "app/Application.h"
#include "history/UndoStack.h"
#include "ofd/OFDVersionManagerWidget.h"
#include "view/PageControlWidget.h"

#include <QHeaderView>
#include <QUndoCommand>

using namespace ofdtest;

namespace {

const QString kSaveQuestion = QStringLiteral("该操作将直接保存到文件中，请确认是否执行该操作？");
const QString kChangesQuestion = QStringLiteral("执行该操作当前所有的未保存的修改都将被保存到该版本文件中，是否继续？");

// Brings the version panel of the document's navigation bar forward and gives its table. The tests
// check the result for null before using it.
QTableWidget* shownTable(PanelWindow& window, DocumentDetail* document)
{
    return window.shownTable<OFDVersionManagerWidget>(document, &NavigationBar::showVersionManager);
}

// The rows as rows() gives them, cells joined by "|": version, state, name, date. 2.0 starts
// active and has one page, 1.0 has two, so the page count tells which is shown. 3.0 has no name or
// date and its document does not load.
const QStringList kListed = {"1.0|未激活|初稿|2024-01-01", "2.0|激活|定稿|2024-02-01", "3.0|未激活||"};

} // namespace

// The tests emit the table's cellDoubleClicked(row, column) instead of sending mouse events. A
// BoxScript is made before the emit, so that its answer is ready when the question opens; its
// texts keep the boxes in the order shown.
class TestVersionManager : public QObject {
    Q_OBJECT

private slots:
    // One worker serves all the tests. Each window is local to its test, so it is gone before the
    // worker stops.
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void questionFollowsTheModifiedState_data();
    void questionFollowsTheModifiedState();
    void activationSavesAndShowsTheVersion();
    void failedSaveKeepsTheCurrentVersion();
    void damagedVersionIsReported();
    void installingADocumentClearsTheUndoStack();
    void allColumnsShowAtTheDefaultWidth();

private:
    WorkerThread m_worker;
};

void TestVersionManager::questionFollowsTheModifiedState_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("question");
    // Without changes the question only warns that the file is saved directly; with changes it
    // adds that all unsaved ones go into the version file.
    QTest::newRow("unmodified") << false << kSaveQuestion;
    QTest::newRow("modified") << true << kChangesQuestion;
}

void TestVersionManager::questionFollowsTheModifiedState()
{
    QFETCH(bool, modified);
    QFETCH(QString, question);
    PanelWindow window;
    const QString path = writeFile("versions.ofd", versionedBody());
    DocumentDetail* document = window.open(path);
    QVERIFY(document);
    QTableWidget* table = shownTable(window, document);
    QVERIFY(table);
    QCOMPARE(rows(table), kListed);
    // A plain QUndoCommand does nothing itself, but having it on the stack makes the document
    // modified.
    if (modified)
        document->pushCommand(new QUndoCommand(QStringLiteral("edit")));
    // Read before the double click, to compare with the file after the answer. If the file cannot
    // be opened here, the empty array fails that comparison.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    BoxScript boxes({QStringLiteral("否")});
    emit table->cellDoubleClicked(0, 3);
    // Compared without waiting: the box has been shown and answered by the time the emit returns.
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains(question), qPrintable(boxes.texts.first()));
    // Declined: nothing changes.
    QCOMPARE(rows(table), kListed);
    QCOMPARE(document->pageCount(), 1);
    QCOMPARE(document->isModified(), modified);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestVersionManager::activationSavesAndShowsTheVersion()
{
    const QString path = writeFile("activate.ofd", versionedBody());
    {
        // The inner block closes this window before the file is opened again, so the second window
        // has only the saved file to go by.
        PanelWindow window;
        DocumentDetail* document = window.open(path);
        QTableWidget* table = shownTable(window, document);
        QVERIFY(table);
        // Puts a command on the stack, so that the checks for an unmodified document and an empty
        // stack below have something to clear.
        document->pushCommand(new QUndoCommand(QStringLiteral("edit")));
        BoxScript boxes({QStringLiteral("是")});
        emit table->cellDoubleClicked(0, 1);
        QCOMPARE(document->pageCount(), 2);
        // Only the two states swap; names and dates stay. mid(0, 2) leaves the row of 3.0 out.
        QCOMPARE(rows(table).mid(0, 2), QStringList({"1.0|激活|初稿|2024-01-01", "2.0|未激活|定稿|2024-02-01"}));
        QVERIFY(!document->isModified());
        QCOMPARE(document->undoStack()->count(), 0);
        // The page strip counts the pages of the version shown.
        auto* strip = window.window->findChild<PageControlWidget*>();
        QVERIFY(strip);
        const auto stripTexts = [strip] {
            QStringList texts;
            for (QLabel* label : strip->findChildren<QLabel*>())
                texts << label->text();
            return texts;
        };
        // The first page of two: 1.0 has two pages, where 2.0 would give a total of 1.
        QVERIFY2(stripTexts().contains(QStringLiteral("(1 / 2)")), qPrintable(stripTexts().join(',')));
    }
    // The file opens on the version made current.
    PanelWindow again;
    DocumentDetail* reopened = again.open(path);
    QVERIFY(reopened);
    QCOMPARE(reopened->pageCount(), 2);
    QTableWidget* table = shownTable(again, reopened);
    QVERIFY(table);
    QCOMPARE(rows(table).first(), QStringLiteral("1.0|激活|初稿|2024-01-01"));
}

void TestVersionManager::failedSaveKeepsTheCurrentVersion()
{
    PanelWindow window;
    const QString path = writeFile("failing.ofd", versionedBody());
    DocumentDetail* document = window.open(path);
    QTableWidget* table = shownTable(window, document);
    QVERIFY(table);
    // The file is gone, so the save cannot replace it.
    QVERIFY(QFile::remove(path));
    BoxScript boxes({QStringLiteral("是")});
    emit table->cellDoubleClicked(0, 0);
    // The first text is the question, the second the error, which may come after the emit has
    // returned, hence the wait.
    QTRY_COMPARE(boxes.texts.size(), 2);
    QVERIFY2(boxes.texts.at(1).contains(QStringLiteral("保存失败")), qPrintable(boxes.texts.at(1)));
    // Still the one page of 2.0; 1.0 would show two.
    QCOMPARE(document->pageCount(), 1);
    QCOMPARE(rows(table), kListed);
    // The package's current version is back: a later save from another place writes it so.
    const QString copy = QDir::current().absoluteFilePath(QStringLiteral("copy.ofd"));
    // Had the failed activation left 1.0 current in the package, this copy would open with two
    // pages and 1.0 marked active.
    document->syncSaveAs(copy);
    PanelWindow again;
    DocumentDetail* reopened = again.open(copy);
    QVERIFY(reopened);
    QCOMPARE(reopened->pageCount(), 1);
    QTableWidget* reopenedTable = shownTable(again, reopened);
    QVERIFY(reopenedTable);
    QCOMPARE(rows(reopenedTable), kListed);
}

void TestVersionManager::damagedVersionIsReported()
{
    PanelWindow window;
    DocumentDetail* document = window.open(writeFile("damaged.ofd", versionedBody()));
    QTableWidget* table = shownTable(window, document);
    QVERIFY(table);
    BoxScript boxes({QStringLiteral("是")});
    // Row 2 is 3.0. Its failure must leave 2.0 active and the document unmodified, although the
    // question was answered with yes.
    emit table->cellDoubleClicked(2, 0);
    QTRY_COMPARE(boxes.texts.size(), 2);
    QVERIFY(boxes.texts.at(1).contains(QStringLiteral("当前版本文档损坏")));
    QCOMPARE(rows(table), kListed);
    QVERIFY(!document->isModified());
}

void TestVersionManager::installingADocumentClearsTheUndoStack()
{
    PanelWindow window;
    DocumentDetail* document = window.open(writeFile("install.ofd", versionedBody()));
    QVERIFY(document);
    document->pushCommand(new QUndoCommand(QStringLiteral("edit")));
    QCOMPARE(document->undoStack()->count(), 1);
    // Installs the very document already held, so the stack is cleared by the installing itself,
    // not because the document differs.
    document->setPdfDocument(document->pdfDocument());
    QCOMPARE(document->undoStack()->count(), 0);
    QVERIFY(!document->canUndo());
}

void TestVersionManager::allColumnsShowAtTheDefaultWidth()
{
    PanelWindow window;
    DocumentDetail* document = window.open(writeFile("columns.ofd", versionedBody()));
    QTableWidget* table = shownTable(window, document);
    QVERIFY(table);
    QCOMPARE(window.navigationBar(document)->width(), NavigationBar::kBarWidth);
    QHeaderView* header = table->horizontalHeader();
    // Once laid out in the panel, the columns fill it.
    QTRY_VERIFY(table->viewport()->width() > NavigationBar::kBarWidth * 3 / 4);
    // The right edge of the last column meets the viewport's edge: no gap and nothing to scroll
    // to. The wait lets the event loop finish the layout.
    QTRY_COMPARE(header->sectionViewportPosition(3) + header->sectionSize(3), table->viewport()->width());
    const int visible = table->viewport()->width();
    QCOMPARE(header->count(), 4);
    for (int column = 0; column < 4; ++column) {
        // The position is relative to the viewport, so it is negative for a column scrolled off to
        // the left.
        const int left = header->sectionViewportPosition(column);
        const int width = header->sectionSize(column);
        // The least width of 40 catches a column that lies inside the viewport but is squeezed to
        // almost nothing.
        QVERIFY2(left >= 0 && left + width <= visible && width >= 40,
                 qPrintable(QStringLiteral("column %1 at %2, %3 wide, of %4").arg(column).arg(left).arg(width).arg(visible)));
    }
    // The dates get more room than the states; a cut date reads whole in its tooltip.
    QVERIFY(header->sectionSize(3) > header->sectionSize(1));
    QCOMPARE(table->item(0, 3)->toolTip(), QStringLiteral("2024-01-01"));
}

// Written out in place of QTEST_MAIN because the tests run under the program's own Application,
// which has to exist before the first widget.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestVersionManager test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_versionmanager.moc"
