/*
 * Checks how PageTransform maps points, rectangles, lines and paths between page space, where y
 * grows upwards, and the display, where it grows downwards. A fake page supplies the display
 * matrix, either worked out from its box and rotation or fixed by the test, and records the
 * requests. PageTransform asks on construction and again in update(), and maps with the stored
 * matrix in between. Several tests keep a raw pointer to the fake for inspection, which is valid
 * as long as a PdfAutoPtr or a transform holds the page.
 */
#include "FakeDocPage.h"
#include "document/PageTransform.h"

#include <QTransform>
#include <QtTest>

#include <cmath>

using namespace nsKestrum;

namespace {

// A page with a crop box (page space, y up) and its own rotation. Like the engine it maps page
// space onto the display rectangle: flip to y down at the box's top-left, the page's rotation
// (clockwise), the rotation argument, then a scale onto width x height and the shift to left, top.
class FakePage : public FakeDocPage {
public:
    FakePage(const QRectF& box, int rotation) : m_box(box), m_rotation(rotation) {}

    void setBox(const QRectF& box) { m_box = box; }
    // From this call on the given matrix is returned whatever the box, rotation and arguments are,
    // but requests are still counted and recorded.
    void setMatrix(const PdfMatrix& matrix)
    {
        m_fixed = true;
        m_matrix = matrix;
    }

    PdfSizeF GetSize() override
    {
        // A quarter turn swaps the sides: a 595 x 842 box with rotation 90 reports 842 x 595.
        const bool quarter = (m_rotation / 90) % 2 != 0;
        const float w = float(m_box.width());
        const float h = float(m_box.height());
        return quarter ? PdfSizeF{h, w} : PdfSizeF{w, h};
    }
    PdfMatrix GetDisplayMatrix(int left, int top, int width, int height, int rotation) override
    {
        ++displayMatrixCalls;
        lastArgs = {left, top, width, height, rotation};
        if (m_fixed)
            return m_matrix;
        const double w0 = m_box.width();
        const double h0 = m_box.height();
        // Takes x to x - left and y to the top edge minus y, so the A4 corner (0, 842) goes to (0,
        // 0). The turns below rely on a box that starts at zero.
        QTransform t(1, 0, 0, -1, -m_box.left(), m_box.bottom()); // box.bottom() is the top edge (y up)
        // Adding 4 before the second remainder keeps the result in 0 to 3 for negative sums too:
        // -90 gives -1, then 3.
        const int turns = ((m_rotation + rotation) / 90 % 4 + 4) % 4;
        const bool quarter = turns % 2 != 0;
        switch (turns) {
        case 1:
            // Here x' = h0 - y and y' = x, so the top-left corner (0, 0) moves to (h0, 0). The
            // shift by h0 keeps the turned box in positive coordinates; the other turns use their
            // shifts in the same way.
            t *= QTransform(0, 1, -1, 0, h0, 0);
            break;
        case 2:
            t *= QTransform(-1, 0, 0, -1, w0, h0);
            break;
        case 3:
            t *= QTransform(0, -1, 1, 0, 0, w0);
            break;
        default:
            break;
        }
        // These are the sides after the turn, so width is divided by the extent that now runs
        // across. Being doubles, they also prevent an integer division.
        const double dw = quarter ? h0 : w0;
        const double dh = quarter ? w0 : h0;
        t *= QTransform::fromScale(width / dw, height / dh);
        t *= QTransform::fromTranslate(left, top);
        return {float(t.m11()), float(t.m12()), float(t.m21()), float(t.m22()), float(t.dx()), float(t.dy())};
    }
    PdfMatrix GetRenderMatrix(int, float, float, float, float) override { return {1, 0, 0, 1, 0, 0}; }
    PdfRectF GetMediaBox() override { return GetCropBox(); }
    PdfRectF GetCropBox() override
    {
        // The order is left, right, bottom, top. QRectF's top() is the smaller y, which is the
        // bottom edge in page space.
        return {float(m_box.left()), float(m_box.right()), float(m_box.top()), float(m_box.bottom())};
    }
    int GetRotation() override { return m_rotation; }

    int displayMatrixCalls = 0;
    QVector<int> lastArgs;

private:
    QRectF m_box; // x, y = left, bottom in page space
    int m_rotation;
    bool m_fixed = false;
    PdfMatrix m_matrix{};
};

// The matrix is passed on as floats, whose step near 842 is about 6e-5, so mapped values can't be
// expected to match exactly.
bool near(double a, double b, double tolerance = 1e-3) { return std::abs(a - b) <= tolerance; }

bool near(const QPointF& a, const QPointF& b, double tolerance = 1e-3)
{
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance);
}

// Compares opposite corners, so a rectangle with a negative width or height does not match its
// normalised form.
bool near(const QRectF& a, const QRectF& b, double tolerance = 1e-3)
{
    return near(a.topLeft(), b.topLeft(), tolerance) && near(a.bottomRight(), b.bottomRight(), tolerance);
}

QString describe(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The returned pointer takes over the reference that the new page starts with, so nothing else has
// to release it.
PdfAutoPtr<IPDFDocPage> pageWithMatrix(const PdfMatrix& matrix, const QRectF& box = QRectF(0, 0, 595, 842))
{
    auto* page = new FakePage(box, 0);
    page->setMatrix(matrix);
    return PdfAutoPtr<IPDFDocPage>(page);
}

} // namespace

class TestPageTransform : public QObject {
    Q_OBJECT
private slots:
    void roundTrips_data();
    void roundTrips();
    void a4Examples();
    void asksWithTruncatedSize();
    void withoutPageEverythingIsIdentity();
    void uninvertibleMatrixGivesIdentityBack();
    void updateRereadsThePage();
};

void TestPageTransform::roundTrips_data()
{
    QTest::addColumn<QRectF>("box"); // left, bottom, width, height in page space
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QPointF>("topLeftLandsAt"); // where the page's top-left corner is displayed
    const QRectF a4(0, 0, 595, 842);
    const QRectF shifted(100, 200, 300, 500);
    for (const auto& [name, box] : {std::make_pair("A4", a4), std::make_pair("shifted box", shifted)}) {
        // At 90 and 270 degrees the displayed page has its sides swapped, so the top-left corner
        // of A4 lands at (842, 0) and (0, 595).
        const QSizeF upright = box.size();
        const QSizeF turned = upright.transposed();
        QTest::newRow(QByteArray(name) + " 0") << box << 0 << QPointF(0, 0);
        QTest::newRow(QByteArray(name) + " 90") << box << 90 << QPointF(turned.width(), 0);
        QTest::newRow(QByteArray(name) + " 180") << box << 180 << QPointF(upright.width(), upright.height());
        QTest::newRow(QByteArray(name) + " 270") << box << 270 << QPointF(0, turned.height());
    }
}

void TestPageTransform::roundTrips()
{
    QFETCH(QRectF, box);
    QFETCH(int, rotation);
    QFETCH(QPointF, topLeftLandsAt);
    auto* fake = new FakePage(box, rotation);
    const PdfAutoPtr<IPDFDocPage> page(fake);
    const PageTransform transform(page);
    const PdfSizeF size = fake->GetSize();
    const QRectF display(0, 0, size.width, size.height);

    // The page's box fills the display rectangle; its top-left corner lands where it should.
    const PdfRectF pdfBox = fake->GetCropBox();
    const QRectF mappedBox = transform.mapPdfRectFromPage(pdfBox);
    QVERIFY2(near(mappedBox, display), qPrintable(describe(mappedBox)));
    QVERIFY(near(transform.mapFromPage(QPointF(box.left(), box.bottom())), topLeftLandsAt));
    QCOMPARE(transform.mapPointFromPage(QPointF(box.left() + 1, box.top() + 2)),
             transform.mapFromPage(QPointF(box.left() + 1, box.top() + 2)));

    // Page -> display -> page.
    const PdfRectF annot{float(box.left() + 10), float(box.left() + 60), float(box.top() + 20),
                         float(box.top() + 100)};
    const PdfRectF back = transform.mapRectToPdfRect(transform.mapPdfRectFromPage(annot));
    QVERIFY(near(back.left, annot.left) && near(back.right, annot.right));
    QVERIFY(near(back.bottom, annot.bottom) && near(back.top, annot.top));

    const QPointF pagePoint(box.left() + 33.3, box.top() + 77.7);
    const TPDFPoint<float> p = transform.mapPointToPage(transform.mapFromPage(pagePoint));
    QVERIFY(near(QPointF(p.x, p.y), pagePoint));

    // Display -> page -> display.
    const QPointF displayPoint(12.5, 40.25);
    QVERIFY(near(transform.mapFromPage(transform.mapPointFToPage(displayPoint)), displayPoint));
    const QRectF displayRect(20, 30, 40, 10);
    QVERIFY(near(transform.mapRectFromPage(transform.mapRectToPage(displayRect)), displayRect));
    const QLineF line(5, 6, 70, 80);
    const QLineF lineBack = transform.mapLineFromPage(transform.mapLineToPage(line));
    QVERIFY(near(lineBack.p1(), line.p1()) && near(lineBack.p2(), line.p2()));

    QPainterPath path;
    path.moveTo(10, 10);
    path.cubicTo(20, 10, 30, 40, 50, 50);
    const QPainterPath pathBack = transform.mapPathFromPage(transform.mapPathToPage(path));
    QCOMPARE(pathBack.elementCount(), path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i)
        QVERIFY(near(QPointF(pathBack.elementAt(i)), QPointF(path.elementAt(i))));

    const QVector<QPointF> points{{1, 2}, {300, 400}, {0, 0}};
    const QVector<QPointF> pointsBack = transform.mapPointsFromPage(transform.mapPointsToPage(points));
    QCOMPARE(pointsBack.size(), points.size());
    for (int i = 0; i < points.size(); ++i)
        QVERIFY(near(pointsBack.at(i), points.at(i)));

    // Rectangles come out normalised whatever their orientation.
    const QRectF flipped = transform.mapRectFromPage(QRectF(box.left() + 50, box.top() + 50, -20, -30));
    QVERIFY(flipped.width() > 0 && flipped.height() > 0);
    QVERIFY(near(flipped, transform.mapRectFromPageNormalized(QRectF(box.left() + 30, box.top() + 20, 20, 30))));

    QCOMPARE(fake->displayMatrixCalls, 1); // asked once; every mapping after that is arithmetic
}

void TestPageTransform::a4Examples()
{
    // The matrix gives y' = 842 - y and leaves x alone. The top edge 742 maps to 100 and the
    // bottom edge 700 to 142, hence a rectangle at y = 100 that is 42 high.
    const PageTransform transform(pageWithMatrix({1, 0, 0, -1, 0, 842}));
    const QRectF r = transform.mapPdfRectFromPage(PdfRectF{100, 200, 700, 742});
    QCOMPARE(r, QRectF(100, 100, 100, 42));
    const PdfRectF back = transform.mapRectToPdfRect(r);
    QCOMPARE(back.left, 100.0f);
    QCOMPARE(back.right, 200.0f);
    QCOMPARE(back.bottom, 700.0f);
    QCOMPARE(back.top, 742.0f);
    QCOMPARE(transform.mapYFromPage(0), 842.0f);
    QCOMPARE(transform.mapYFromPage(842), 0.0f);
    QCOMPARE(transform.mapRectFromPage(QRectF(200, 700, -100, 42)), QRectF(100, 100, 100, 42));
    QCOMPARE(transform.mapRectToPage(QRectF(100, 100, 100, 42)), QRectF(100, 700, 100, 42));
}

void TestPageTransform::asksWithTruncatedSize()
{
    auto* fake = new FakePage(QRectF(0, 0, 595.5, 842.9), 0);
    // Braces are needed, as parentheses would make this a function declaration. The transform is
    // then the one holder of the page, so fake is valid while it lives.
    const PageTransform transform{PdfAutoPtr<IPDFDocPage>(fake)};
    // Left, top, width, height and rotation. Rounding 595.5 x 842.9 would give 596 x 843. The
    // rotation is 0 because the page adds its own.
    QCOMPARE(fake->lastArgs, (QVector<int>{0, 0, 595, 842, 0}));
}

void TestPageTransform::withoutPageEverythingIsIdentity()
{
    const PageTransform transform{PdfAutoPtr<IPDFDocPage>()};
    const QPointF p(12.345678, -9.5);
    QCOMPARE(transform.mapFromPage(p), p);
    QCOMPARE(transform.mapPointFToPage(p), p);
    const TPDFPoint<float> narrowed = transform.mapPointToPage(p);
    QCOMPARE(narrowed.x, 12.345678f);
    QCOMPARE(narrowed.y, -9.5f);
    QCOMPARE(transform.mapRectFromPage(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
    // Without a page there is no flip either: bottom 2 and top 6 become y = 2 and height 4.
    QCOMPARE(transform.mapPdfRectFromPage(PdfRectF{1, 4, 2, 6}), QRectF(1, 2, 3, 4));
    QCOMPARE(transform.mapYFromPage(7), 7.0f);
    PageTransform copy = transform;
    copy.update(); // no page: nothing to do
    QCOMPARE(copy.mapFromPage(p), p);
}

void TestPageTransform::uninvertibleMatrixGivesIdentityBack()
{
    // Zero scale sends every point to (5, 5) and leaves nothing to invert. Mapping from the page
    // still uses the matrix, while mapping to the page returns the point unchanged.
    const PageTransform transform(pageWithMatrix({0, 0, 0, 0, 5, 5}));
    QCOMPARE(transform.mapFromPage(QPointF(100, 100)), QPointF(5, 5));
    QCOMPARE(transform.mapPointFToPage(QPointF(100, 100)), QPointF(100, 100));
}

void TestPageTransform::updateRereadsThePage()
{
    auto* fake = new FakePage(QRectF(0, 0, 595, 842), 0);
    const PdfAutoPtr<IPDFDocPage> page(fake);
    {
        // The block ends the transform's life before the last check, which shows that it gave its
        // reference back.
        PageTransform transform(page);
        QCOMPARE(fake->refCount(), 2); // the transform keeps the page alive
        QCOMPARE(transform.mapYFromPage(0), 842.0f);
        fake->setBox(QRectF(0, 0, 842, 595)); // turned to landscape
        // The box has changed but the stored matrix has not, so the old height answers until
        // update() asks the page again.
        QCOMPARE(transform.mapYFromPage(0), 842.0f);
        transform.update();
        QCOMPARE(fake->displayMatrixCalls, 2);
        QCOMPARE(transform.mapYFromPage(0), 595.0f);
        QCOMPARE(fake->lastArgs, (QVector<int>{0, 0, 842, 595, 0}));
    }
    QCOMPARE(fake->refCount(), 1);
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the declaration.
QTEST_GUILESS_MAIN(TestPageTransform)
#include "tst_pagetransform.moc"
