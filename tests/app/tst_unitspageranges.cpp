/*
 * Checks the free functions for length units, page rotation, page-range text and size fitting
 * against worked values. Table-driven slots come in pairs: the one ending in _data fills the rows,
 * and Qt Test runs its partner once per row, where QFETCH reads the columns by name. Page lists
 * hold 0-based indexes while range text holds 1-based page numbers, so index 0 is written as 1.
 * The slots share no members, so each can run alone.
 */
#include "app/PageRange.h"
#include "app/Units.h"

#include <QFont>
#include <QFontMetricsF>
#include <QtTest>

// Several slots bear the name of the function they check and hide it inside the class, hence the
// leading :: in those calls.
class UnitsPageRangesTest : public QObject {
    Q_OBJECT

private slots:
    void convertUnit_data();
    void convertUnit();
    void pointSizesInUnits();
    void pixels();
    void rotateRectInPage_data();
    void rotateRectInPage();
    void formatPageRange_data();
    void formatPageRange();
    void parsePageRangeSelection_data();
    void parsePageRangeSelection();
    void parsePageRangeWithSubset_data();
    void parsePageRangeWithSubset();
    void fitSizes();
    void fitFontPixelSize();
};

void UnitsPageRangesTest::convertUnit_data()
{
    // Unit codes in the rows: 0 inch, 1 centimetre, 2 millimetre, 3 point, 4 pica. The 9 in the
    // last two rows is handled as points, so 144 / 72 gives 2 inches.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("expected");
    QTest::newRow("cm to points") << 1 << 3 << 2.54f << 72.f;
    QTest::newRow("points to picas") << 3 << 4 << 72.f << 6.f;
    QTest::newRow("inch to mm") << 0 << 2 << 1.f << 25.4f;
    QTest::newRow("mm to inch") << 2 << 0 << 25.4f << 1.f;
    QTest::newRow("picas to inch") << 4 << 0 << 6.f << 1.f;
    QTest::newRow("inch to cm") << 0 << 1 << 1.f << 2.54f;
    QTest::newRow("unknown from is points") << 9 << 0 << 144.f << 2.f;
    QTest::newRow("unknown to is points") << 0 << 9 << 2.f << 144.f;
}

void UnitsPageRangesTest::convertUnit()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(float, value);
    QFETCH(float, expected);
    QCOMPARE(::convertUnit(from, to, value), expected);
}

void UnitsPageRangesTest::pointSizesInUnits()
{
    QCOMPARE(pointsToPicas(QSize(612, 792)), QSizeF(51, 66));
    QCOMPARE(pointsToInches(QSize(612, 792)), QSizeF(8.5, 11));
    const QSizeF cm = pointsToCentimetres(QSize(72, 144));
    // Narrowed to float for the wider float tolerance: 2.54f is further from the double 2.54 than
    // a double comparison forgives.
    QCOMPARE(float(cm.width()), 2.54f);
    QCOMPARE(float(cm.height()), 5.08f);
    const QSizeF mm = pointsToMillimetres(QSize(72, 36));
    QCOMPARE(float(mm.width()), 25.4f);
    QCOMPARE(float(mm.height()), 12.7f);
}

void UnitsPageRangesTest::pixels()
{
    QCOMPARE(inchesToPixels(300, 0.2f), 60);
    // Fractions are cut, not rounded: 96 / 2.54 = 37.8 gives 37.
    QCOMPARE(centimetresToPixels(96, 1.f), 37);
    QCOMPARE(centimetresToPixels(300, 2.f), 236);
    QCOMPARE(picasToPixels(72, 6.f), 72);
    QCOMPARE(inchesToPoints(1.5f), 108);
    QCOMPARE(centimetresToPoints(10.f), 283);
    QCOMPARE(pointsToPixels(QSizeF(612, 792), 150), QSizeF(1275, 1650));
    // The result is a QSizeF but holds whole pixels: 10 * 96 / 72 = 13.33 becomes 13.
    QCOMPARE(pointsToPixels(QSizeF(100.5, 10), 96), QSizeF(134, 13));
    QCOMPARE(pageSizePixels(QPageSize(QPageSize::A4), 72), QSize(595, 842));
}

void UnitsPageRangesTest::rotateRectInPage_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QRectF>("expected");
    // The rectangle (10, 20, 30, 40) lies in a 100 x 200 page. At 0 degrees only y is flipped: 200
    // - 20 - 40 = 140.
    QTest::newRow("0") << 0 << QRectF(10, 140, 30, 40);
    QTest::newRow("90") << 90 << QRectF(20, 10, 40, 30);
    QTest::newRow("-270") << -270 << QRectF(20, 10, 40, 30);
    QTest::newRow("180") << 180 << QRectF(60, 20, 30, 40);
    QTest::newRow("-180") << -180 << QRectF(60, 20, 30, 40);
    // For 270, x is 200 - 20 - 40 = 140, y is 100 - 10 - 30 = 60, and width and height trade
    // places.
    QTest::newRow("270") << 270 << QRectF(140, 60, 40, 30);
    QTest::newRow("-90") << -90 << QRectF(140, 60, 40, 30);
    QTest::newRow("other is 0") << 45 << QRectF(10, 140, 30, 40);
}

void UnitsPageRangesTest::rotateRectInPage()
{
    QFETCH(int, rotation);
    QFETCH(QRectF, expected);
    QCOMPARE(::rotateRectInPage(QSizeF(100, 200), QRectF(10, 20, 30, 40), rotation), expected);
}

void UnitsPageRangesTest::formatPageRange_data()
{
    QTest::addColumn<QList<int>>("pages");
    // Subset 0 takes all pages, 1 only even page numbers, other values only odd ones; page 2, an
    // even one, is index 1.
    QTest::addColumn<int>("subset");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::newRow("runs") << QList<int>{0, 1, 2, 4, 6, 7} << 0 << true << "1-3,5,7-8";
    QTest::newRow("unsorted with repeats") << QList<int>{4, 0, 1, 1} << 0 << true << "1-2,5";
    QTest::newRow("empty") << QList<int>{} << 0 << true << "";
    // A page outside 0..9 or outside the subset makes the call return false, and the text keeps
    // only what came before it: {0, 12} leaves "1", {-1, 2} leaves nothing.
    QTest::newRow("beyond the count") << QList<int>{0, 12} << 0 << false << "1";
    QTest::newRow("negative") << QList<int>{-1, 2} << 0 << false << "";
    QTest::newRow("even pages") << QList<int>{1, 3, 5} << 1 << true << "2,4,6";
    QTest::newRow("odd page in even subset") << QList<int>{1, 2} << 1 << false << "2";
    QTest::newRow("odd pages") << QList<int>{0, 2, 4} << 2 << true << "1,3,5";
    QTest::newRow("other subset means odd") << QList<int>{0, 2, 3} << 7 << false << "1,3";
}

void UnitsPageRangesTest::formatPageRange()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, subset);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    // Seeded to show that old text is replaced even for an empty list or a failure.
    QString result = "stale";
    QCOMPARE(::formatPageRange(pages, result, 10, subset), ok);
    QCOMPARE(result, text);
}

void UnitsPageRangesTest::parsePageRangeSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("pages");
    QTest::newRow("mixed") << "1,3,5,7-10" << 20 << true << QList<int>{0, 2, 4, 6, 7, 8, 9};
    QTest::newRow("repeats") << "2,2,1" << 5 << true << QList<int>{0, 1};
    QTest::newRow("reversed range adds nothing") << "3-1" << 5 << true << QList<int>{};
    QTest::newRow("two dashes add nothing") << "1-2-3,4" << 5 << true << QList<int>{3};
    QTest::newRow("empty part") << "1,,3" << 5 << true << QList<int>{0, 2};
    QTest::newRow("commas only") << ",,," << 5 << true << QList<int>{};
    // Page 0 fails the call yet leaves its index -1 in the list, so the return value must be
    // checked before the pages are used.
    QTest::newRow("page 0") << "0" << 5 << false << QList<int>{-1};
    QTest::newRow("beyond the count") << "4-6" << 5 << false << QList<int>();
    QTest::newRow("huge range") << "1-2147483647" << 5 << false << QList<int>();
    // For a blank or an empty text the call fails and leaves the list as it was, so the seeded 42
    // stays.
    QTest::newRow("blank") << "1, 3" << 5 << false << QList<int>{42};
    QTest::newRow("empty") << "" << 5 << false << QList<int>{42};
}

void UnitsPageRangesTest::parsePageRangeSelection()
{
    QFETCH(QString, text);
    QFETCH(int, pageCount);
    QFETCH(bool, ok);
    QFETCH(QList<int>, pages);
    QList<int> result{42};
    QCOMPARE(::parsePageRangeSelection(text, result, pageCount), ok);
    // In a failing row an empty expected list means the content is left open; in a successful row
    // the list must really be empty, with the seeded 42 gone.
    if (ok || !pages.isEmpty()) {
        std::sort(result.begin(), result.end());
        QCOMPARE(result, pages);
    }
}

void UnitsPageRangesTest::parsePageRangeWithSubset_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<int>("subset");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("pages");
    // Unlike parsePageRangeSelection, a range past the end is clipped, not refused: 1-20 of 10
    // pages keeps 1 to 10, and subset 1 then picks 2, 4, 6, 8 and 10.
    QTest::newRow("even pages") << "1-20" << 10 << 1 << true << QList<int>{1, 3, 5, 7, 9};
    QTest::newRow("all pages") << "1-20" << 10 << 0 << true << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("beyond the count") << "11-12" << 10 << 0 << false << QList<int>{};
    QTest::newRow("mixed even") << "1,3,5,7-10" << 20 << 1 << true << QList<int>{7, 9};
    QTest::newRow("mixed odd") << "1,3,5,7-10" << 20 << 2 << true << QList<int>{0, 2, 4, 6, 8};
    // The result is pages 1 to 3: the 0 adds no page, and -3 acts as a range without a start.
    QTest::newRow("page 0 and -3 dropped") << "0,-3" << 10 << 0 << true << QList<int>{0, 1, 2};
    QTest::newRow("huge range") << "1-2147483647" << 3 << 0 << true << QList<int>{0, 1, 2};
    QTest::newRow("letter") << "1,a" << 10 << 0 << false << QList<int>{42};
}

void UnitsPageRangesTest::parsePageRangeWithSubset()
{
    QFETCH(QString, text);
    QFETCH(int, pageCount);
    QFETCH(int, subset);
    QFETCH(bool, ok);
    QFETCH(QList<int>, pages);
    QList<int> result{42};
    QCOMPARE(::parsePageRangeWithSubset(text, result, pageCount, subset), ok);
    // Compared unsorted, so ascending order is required here.
    QCOMPARE(result, pages);
}

void UnitsPageRangesTest::fitSizes()
{
    QCOMPARE(fitSizeKeepAspect(QSize(200, 100), QSize(100, 100)), QSize(100, 50));
    QCOMPARE(fitSizeKeepAspect(QSize(100, 200), QSize(100, 100)), QSize(50, 100));
    // 300 / 842 * 595 = 211.99 is cut to 211.
    QCOMPARE(fitSizeKeepAspect(QSize(595, 842), QSize(300, 300)), QSize(211, 300));
    QCOMPARE(fitSizeKeepAspect(QSizeF(200.9, 100.7), QSize(100, 100)), QSize(100, 50));
    QCOMPARE(fitSizeKeepAspect(QSize(200, 100), QSize(100, 100), 1), QSize(200, 100));
    // An unknown mode gives (-1, -1), which QSize counts as invalid, so callers can detect it with
    // isValid().
    QCOMPARE(fitSizeKeepAspect(QSize(200, 100), QSize(100, 100), 5), QSize(-1, -1));
    QCOMPARE(truncatedSize(QSizeF(1.9, -1.9)), QSize(1, -1));
}

void UnitsPageRangesTest::fitFontPixelSize()
{
    QFont font;
    ::fitFontPixelSize(font, 30, 10);
    const int size = font.pixelSize();
    // Together with the check on size - 1 this pins the smallest pixel size whose line height
    // reaches 30, searched upward from 10.
    QVERIFY(QFontMetricsF(font).height() >= 30);
    QVERIFY(size > 10);
    QFont smaller = font;
    smaller.setPixelSize(size - 1);
    QVERIFY(QFontMetricsF(smaller).height() < 30);

    // A start size that is already tall enough is kept, not shrunk to the smallest fit.
    QFont already;
    ::fitFontPixelSize(already, 1, 12);
    QCOMPARE(already.pixelSize(), 12);
}

QTEST_MAIN(UnitsPageRangesTest)
#include "tst_unitspageranges.moc"
