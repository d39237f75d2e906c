// Page ranges, sheets and the geometry of the three print modes.
#include "../view/ViewTestSupport.h"

#include "app/Units.h"
#include "print/PrintLayout.h"
#include "print/PrintSettings.h"
#include "widgets/PageNavigateWidget.h"

#include <QLabel>
#include <QtTest>

// Drives PrintSettings, the sheet navigator and the printlayout functions directly and compares
// the lists, grids and rectangles they return with literal values; nothing is printed. The range
// tests share one ten-page document, opened in initTestCase, but each builds its own PrintSettings
// on it, so no range, order or subset carries over from one test to the next. Tests with a twin
// ending in _data run once for each row that the twin adds. The layout tests pass plain sizes and
// need no document.
class PrintSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase()
    {
        // The reverse of initTestCase: the document goes while the worker thread is still running.
        m_document.reset();
        m_worker.stop();
    }
    void pageRange_data();
    void pageRange();
    void reversedAndEven();
    void currentPageIgnoresSubset();
    void sheets();
    void posterGrid_data();
    void posterGrid();
    void posterOfAPaperSizedPage_data();
    void posterOfAPaperSizedPage();
    void posterTilesStayInTheImage();
    void multipageCellOfPagesWithoutSize();
    void multipageOrder_data();
    void multipageOrder();

private:
    opentest::WorkerThread m_worker;
    std::unique_ptr<DocumentDetail> m_document;
};

void PrintSettingsTest::initTestCase()
{
    m_worker.start();
    QList<QSizeF> sizes;
    for (int i = 0; i < 10; ++i)
        sizes << QSizeF(595, 842);
    m_document = viewtest::openDocument(QStringLiteral("ten.pdf"), 601, QString(), viewtest::pdfWithPages(sizes));
    QVERIFY(m_document);
    QCOMPARE(m_document->pageCount(), 10);
}

void PrintSettingsTest::pageRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("pages");
    QTest::newRow("list and run") << "1,3,4-8" << QList<int>{1, 3, 4, 5, 6, 7, 8};
    QTest::newRow("open end") << "8-" << QList<int>{8, 9, 10};
    QTest::newRow("open start") << "-3" << QList<int>{1, 2, 3};
    // With both ends missing, the run goes from page 1 to the last page.
    QTest::newRow("lone hyphen") << "-" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // A run written backwards selects nothing; its ends are not swapped. Printing backwards is a
    // matter of the page order instead.
    QTest::newRow("reversed") << "5-2" << QList<int>{};
    QTest::newRow("three pieces") << "1-2-3" << QList<int>{};
    // Pages count from 1, so in a ten-page document both 0 and 11 name no page.
    QTest::newRow("out of range") << "0,11" << QList<int>{};
    // The end of a run is cut to the last page, 99 becoming 10, whereas a single number out of
    // range is dropped.
    QTest::newRow("end past the document") << "7-99" << QList<int>{7, 8, 9, 10};
    QTest::newRow("duplicate") << "3,3" << QList<int>{3};
    QTest::newRow("empty") << "" << QList<int>{};
    // This number does not fit a 32-bit int, and must give no page instead of wrapping round to
    // some valid one.
    QTest::newRow("huge number") << "99999999999" << QList<int>{};
}

void PrintSettingsTest::pageRange()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, pages);
    PrintSettings settings(m_document.get());
    settings.setPageCount(10);
    // The spy is made after setPageCount, so it counts only what setPageRangeText emits, which
    // must be nothing.
    QSignalSpy changed(&settings, &PrintSettings::settingsChanged);
    settings.setPageRangeText(text);
    QCOMPARE(settings.rangePageList(), pages);
    // With order and subset left at their defaults, the list to print equals the list parsed from
    // the text.
    QCOMPARE(settings.pageIndexList(), pages);
    QCOMPARE(changed.count(), 0);
}

void PrintSettingsTest::reversedAndEven()
{
    PrintSettings settings(m_document.get());
    settings.setPageCount(10);
    settings.setPageOrder(PrintSettings::LastPageFirst);
    settings.setPageRangeText(QStringLiteral("2-4"));
    QCOMPARE(settings.pageIndexList(), QList<int>({4, 3, 2}));
    settings.setPageRangeSubsetMode(PrintSettings::OnlyEvenPagesInRange);
    // The subset goes by page number, not by position: in 4, 3, 2 the even pages are 4 and 2, and
    // they keep the reversed order.
    QCOMPARE(settings.pageIndexList(), QList<int>({4, 2}));
    settings.setPageRangeSubsetMode(PrintSettings::OnlyOddPagesInRange);
    // Each subset is taken from the whole range again; from the even pages left before, no odd
    // page could come back.
    QCOMPARE(settings.pageIndexList(), QList<int>({3}));
    settings.setPageOrder(PrintSettings::FirstPageFirst);
    settings.setPageRangeSubsetMode(PrintSettings::AllPagesInRange);
    QCOMPARE(settings.pageIndexList(), QList<int>({2, 3, 4}));

    // Without a document the text is not kept, so it reads back empty and selects no pages.
    PrintSettings orphan(nullptr);
    orphan.setPageRangeText(QStringLiteral("1-3"));
    QVERIFY(orphan.pageRangeText().isEmpty());
    QVERIFY(orphan.pageIndexList().isEmpty());
}

void PrintSettingsTest::currentPageIgnoresSubset()
{
    PrintSettings settings(m_document.get());
    settings.setPageCount(10);
    settings.setPageRangeMode(PrintSettings::CurrentPage);
    settings.setPageRangeSubsetMode(PrintSettings::OnlyEvenPagesInRange);
    settings.setPageRangeText(QStringLiteral("5"));
    // Page 5 is odd, so the even subset would leave nothing to print if it applied in this mode.
    QCOMPARE(settings.pageIndexList(), QList<int>({5}));
}

void PrintSettingsTest::sheets()
{
    PrintPageNavigateWidget navigator;
    navigator.setPages({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, 0);
    // Ten pages at four a sheet make two full sheets and a third with the remaining two. Sheets
    // are indexed from 0, so index 3 is already past the end.
    QCOMPARE(navigator.sheetCount(), 3);
    QCOMPARE(navigator.pagesOfSheet(0), QList<int>({1, 2, 3, 4}));
    QCOMPARE(navigator.pagesOfSheet(2), QList<int>({9, 10}));
    QVERIFY(navigator.pagesOfSheet(3).isEmpty());
    bool shown = false;
    // The label is found by its text among all labels. Tags and white space are stripped first, so
    // the markup around the numbers does not matter; the first sheet shows as 1.
    for (QLabel* label : navigator.findChildren<QLabel*>())
        shown = shown || label->text().remove(QRegularExpression(QStringLiteral("<[^>]*>|\\s"))) == QLatin1String("1/3");
    QVERIFY(shown);
    // Start index 9 is past the end of two pages, so the last entry, page 3, becomes current. The
    // list keeps its given order and is not sorted.
    navigator.setPages({7, 3}, 1, 9);
    QCOMPARE(navigator.currentPageNumber(), 3);
    navigator.setPages({}, 1, 0);
    QCOMPARE(navigator.sheetCount(), 0);
    QCOMPARE(navigator.currentPageNumber(), -1);
    QVERIFY(navigator.currentSheetPages().isEmpty());
}

void PrintSettingsTest::posterGrid_data()
{
    QTest::addColumn<QSize>("page");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("overlap");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    const QSize a4at75 = pageSizePixels(QPageSize(QPageSize::A4), 75);
    QTest::newRow("page as large as the paper") << a4at75 << 0 << 0 << 1 << 1;
    // The margin takes room from the sheet in both directions, so a page as large as the paper
    // spills onto a second row and column.
    QTest::newRow("with cut marks") << a4at75 << 15 << 0 << 2 << 2;
    // A4 at 75 dpi is about 620 pixels wide and 1 cm about 30. Two overlapping sheets reach about
    // 620 + 590 = 1210 of the 1240 pixels, so a third is needed; the height works out alike.
    QTest::newRow("scale 2 with 1 cm overlap") << QSize(a4at75.width() * 2, a4at75.height() * 2) << 0
                                               << centimetresToPixels(75, 1) << 3 << 3;
    QTest::newRow("page of no size") << QSize(0, 0) << 0 << 0 << 0 << 0;
    // An overlap wider than the sheet would leave no step forward from tile to tile, so the grid
    // is empty.
    QTest::newRow("overlap larger than the paper") << a4at75 << 0 << 5000 << 0 << 0;
}

void PrintSettingsTest::posterGrid()
{
    QFETCH(QSize, page);
    QFETCH(int, margin);
    QFETCH(int, overlap);
    const QSize paper = pageSizePixels(QPageSize(QPageSize::A4), 75);
    const auto grid = printlayout::posterGrid(page, paper, margin, overlap, false);
    QTEST(grid.rows, "rows");
    QTEST(grid.columns, "columns");
}

void PrintSettingsTest::posterOfAPaperSizedPage_data()
{
    QTest::addColumn<int>("dpi");
    for (int dpi : {72, 75, 100, 150, 300, 600, 1200})
        QTest::newRow(qPrintable(QStringLiteral("%1 dpi").arg(dpi))) << dpi;
}

// An A4 page at twice its size covers exactly two by two A4 sheets at every resolution.
void PrintSettingsTest::posterOfAPaperSizedPage()
{
    QFETCH(int, dpi);
    // Page and paper reach pixels by different calls and must round alike: a page even one pixel
    // larger than the paper would need a third row or column once doubled.
    const QSize page = pointsToPixels(QSizeF(595.276, 841.89), dpi).toSize();
    const QSize paper = printlayout::paperPixels(QPageSize(QPageSize::A4), PrintSettings::Portrait, dpi);
    const auto grid = printlayout::posterGrid(page * 2, paper, 0, 0, false);
    QCOMPARE(grid.rows, 2);
    QCOMPARE(grid.columns, 2);
    QCOMPARE(printlayout::paperPixels(QPageSize(QPageSize::A4), PrintSettings::Landscape, dpi), paper.transposed());
}

void PrintSettingsTest::posterTilesStayInTheImage()
{
    // A poster of scale 20 at 1200 dpi: many tiles, each no larger than a sheet.
    const QSize paper = pageSizePixels(QPageSize(QPageSize::A4), 1200);
    const QSize image(paper.width() * 20, paper.height() * 20);
    const int overlap = centimetresToPixels(1200, 1);
    const auto grid = printlayout::posterGrid(image, paper, 0, overlap, false);
    const auto tiles = printlayout::posterTiles(image, paper, grid, 0, overlap, false);
    QCOMPARE(tiles.size(), grid.rows * grid.columns);
    const QRect bounds(QPoint(0, 0), image);
    QRect covered;
    for (const auto& tile : tiles) {
        // A tile may be empty, but one that has content must lie wholly inside the image.
        QVERIFY(bounds.contains(tile.source) || tile.source.isEmpty());
        QVERIFY(tile.source.width() <= paper.width() && tile.source.height() <= paper.height());
        covered |= tile.source;
    }
    // Uniting QRects gives their bounding rectangle, so equality shows that the tiles reach all
    // four edges of the image.
    QCOMPARE(covered, bounds);
    // Row and column are passed from 0 and printed from 1.
    QCOMPARE(printlayout::posterTileLabel(0, 0, 3, QStringLiteral("a.pdf"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
             QStringLiteral("(1,1)-3-a.pdf 2026-01-02 03:04:05"));
}

void PrintSettingsTest::multipageCellOfPagesWithoutSize()
{
    QVERIFY(printlayout::multipageCellSize(QSize(595, 842), {QSizeF(0, 0)}, 1, 2).isEmpty());
    QVERIFY(printlayout::multipageCellSize(QSize(595, 842), {}, 2, 2).isEmpty());
    // One row of two columns: half of 595 is 297.5, which scales the page by 0.5 to a height of
    // 421, and the width is cut to 297. The page without size has no influence.
    QCOMPARE(printlayout::multipageCellSize(QSize(595, 842), {QSizeF(595, 842), QSizeF(0, 0)}, 1, 2),
             QSize(297, 421));
    // Four rows of portrait pages: the paper height sets the cell.
    QCOMPARE(printlayout::multipageCellSize(QSize(600, 800), {QSizeF(600, 800)}, 4, 1), QSize(600, 200));
}

void PrintSettingsTest::multipageOrder_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QList<QPoint>>("cells");
    QTest::newRow("horizontal") << 0 << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    QTest::newRow("horizontal reversed") << 1 << QList<QPoint>{{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    QTest::newRow("vertical") << 2 << QList<QPoint>{{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    // Columns are filled from right to left, but each one still from top to bottom. The points are
    // column first, then row.
    QTest::newRow("vertical reversed") << 3 << QList<QPoint>{{1, 0}, {1, 1}, {0, 0}, {0, 1}};
}

void PrintSettingsTest::multipageOrder()
{
    QFETCH(int, order);
    QFETCH(QList<QPoint>, cells);
    PrintSettings::MultiPagesModeData data;
    data.rows = 2;
    data.columns = 2;
    data.pageOrder = order;
    for (int k = 0; k < 4; ++k) {
        // With both sizes at 100 by 100, dividing the corner by 100 gives the column and row of
        // the cell.
        const QRect r = printlayout::multipageCellRect(data, k, QSize(100, 100), QSize(100, 100));
        QCOMPARE(QPoint(r.x() / 100, r.y() / 100), cells.at(k));
    }
}

LEXVANE_VIEW_TEST_MAIN(PrintSettingsTest)
#include "tst_printsettings.moc"
