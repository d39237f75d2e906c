/*
 * Checks the conversions between Qt values and the engine's own types: geometry, colors, strings,
 * dates, fonts, collections and painter paths. Most tests convert a value, compare the fields and,
 * where a way back exists, convert it again. Small fake engine objects record what they are given,
 * and their reference counts, together with a shared counter of destroyed strings, show who owns
 * what after a call. That counter keeps growing across tests, so each use compares it with a value
 * taken just before. The tests therefore do not depend on the order in which they run.
 */
#include "TimeZoneInUse.h"

#include "document/PdfConversions.h"

#include <QtTest>

using namespace nsKestrum;
using namespace nsPdfProtocol;

namespace {

// Compares exactly, without tolerance. This works because expected values are narrowed to float in
// the same way as the converted ones.
bool sameRect(const PdfRectF& a, const PdfRectF& b)
{
    return a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top;
}

// Prints in the order left, right, bottom, top, the same as the vectors in the data rows.
QString describe(const PdfRectF& r)
{
    return QStringLiteral("{%1, %2, %3, %4}").arg(r.left).arg(r.right).arg(r.bottom).arg(r.top);
}

// Strings of the kinds below destroyed so far.
int destroyedStrings = 0;

// A byte string as the engine may give it: any data pointer and length.
class RawByteString : public CPdfUnknown<IPDFByteString> {
public:
    // The buffer is borrowed, not copied, so it must outlive the string. The length is passed on
    // unchecked, which lets tests try -1 or a length that goes with null data.
    RawByteString(const char* data, int length) : m_data(data), m_length(length) {}
    ~RawByteString() override { ++destroyedStrings; }
    bool QueryInterface(const GUID&, void**) override { return false; }
    const char* GetData() override { return m_data; }
    int GetLength() override { return m_length; }

private:
    const char* m_data;
    int m_length;
};

// The same for 32-bit code points. It shares the destruction counter with RawByteString.
class RawWideString : public CPdfUnknown<IPDFWideString> {
public:
    RawWideString(const uint32_t* data, int length) : m_data(data), m_length(length) {}
    ~RawWideString() override { ++destroyedStrings; }
    bool QueryInterface(const GUID&, void**) override { return false; }
    const uint32_t* GetData() override { return m_data; }
    int GetLength() override { return m_length; }

private:
    const uint32_t* m_data;
    int m_length;
};

// Carries no content: collectionMakers looks at its address and its reference count.
class FakeAction : public CPdfUnknown<IPDFAction> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    int GetType() override { return 0; }
    IPDFDestination* GetDestination() override { return nullptr; }
    IPDFByteString* GetURI() override { return nullptr; }
    IPDFWideString* GetFilePath() override { return nullptr; }
    IPDFPathItems* GetRegion() override { return nullptr; }
    void SetDestination(IPDFDestination*) override {}
    void SetLaunchFile(IPDFWideString*) override {}
    void SetWebAddress(IPDFByteString*) override {}
};

// Created and owned by FakeFontManager, which hands out this one object for each successful
// request.
class FakeFont : public CPdfUnknown<IPDFFont> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    float GetSize() override { return 12.0f; }
};

// Knows one family; keeps the last family string it was given.
class FakeFontManager : public CPdfUnknown<IPDFFontManager> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    IPDFFont* CreateFont(IPDFWideString* family, int a1, int a2, int a3, int a4) override
    {
        // The flag makes the pointer add a reference of its own instead of taking over the
        // caller's. Without it the string would be gone once the caller releases it, and
        // lastFamily would dangle.
        lastFamily = PdfAutoPtr<IPDFWideString>(family, true);
        args = {a1, a2, a3, a4};
        if (toQString(lastFamily) != QStringLiteral("宋体"))
            return nullptr;
        // The caller takes over the returned reference, so one is added to leave the manager's own
        // in place.
        font->AddRef();
        return font;
    }

    // Holds the reference that came with new until the destructor releases it.
    FakeFont* font = new FakeFont;
    PdfAutoPtr<IPDFWideString> lastFamily;
    QVector<int> args;

protected:
    // Protected, so that the manager ends through its reference count and not by a direct delete
    // or as a local variable.
    ~FakeFontManager() override { font->Release(); }
};

class FakeObjectFactory : public CPdfUnknown<IPDFObjectFactory> {
public:
    // Takes over the reference the caller got from new. A null manager is allowed and makes
    // GetFontManager return null.
    explicit FakeObjectFactory(FakeFontManager* manager) : m_manager(manager) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    IPDFFontManager* GetFontManager() override
    {
        // A getter hands out a reference that the caller must release, so one is added for each
        // call.
        if (m_manager)
            m_manager->AddRef();
        return m_manager.get();
    }
    IPDFImageSource* CreateImage() override { return nullptr; }
    nsKestrum::IPDFAction* CreateAction(int) override { return nullptr; }
    nsKestrum::IPDFAPStream* CreateForm(nsKestrum::PdfRectF) override { return nullptr; }
    nsKestrum::IPDFAttachedFile* CreateAttachedFile() override { return nullptr; }

private:
    PdfAutoPtr<FakeFontManager> m_manager;
};

} // namespace

class TestConversions : public QObject {
    Q_OBJECT
private slots:
    void toPdfRectNormalises_data();
    void toPdfRectNormalises();
    void toQRectFKeepsPageOrientation_data();
    void toQRectFKeepsPageOrientation();
    void marginsAndMatrices();
    void pointsLinesAndNarrowing();
    void rectHelpers();
    void quadPoints_data();
    void quadPoints();
    void toQColorByComponentCount_data();
    void toQColorByComponentCount();
    void toPdfColorRules_data();
    void toPdfColorRules();
    void colorFromArgbAndNullColor();
    void nullTexts();
    void byteStrings_data();
    void byteStrings();
    void wideStrings_data();
    void wideStrings();
    void pdfDateToDisplay_data();
    void pdfDateToDisplay();
    void currentPdfDate_data();
    void currentPdfDate();
    void createPdfFontAsksTheFontManager();
    void collectionMakers();
    void pathItems();
    void strokedPaths();
    void pathBuilders();
};

void TestConversions::toPdfRectNormalises_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QVector<float>>("expected"); // left, right, bottom, top
    // x runs from 10 to 10 - 5 = 5 and y from 20 to 20 - 8 = 12, so left is 5, right 10, bottom 12
    // and top 20. Bottom is always the smaller y here.
    QTest::newRow("negative size") << QRectF(10, 20, -5, -8) << QVector<float>{5, 10, 12, 20};
    QTest::newRow("positive size") << QRectF(1, 2, 3, 4) << QVector<float>{1, 4, 2, 6};
    QTest::newRow("negative width only") << QRectF(0, 0, -10, 10) << QVector<float>{-10, 0, 0, 10};
    QTest::newRow("empty") << QRectF() << QVector<float>{0, 0, 0, 0};
    // The right edge is added up in double and narrowed once at the end.
    QTest::newRow("narrowed") << QRectF(0.1, 0, 0.2, 1) << QVector<float>{0.1f, float(0.1 + 0.2), 0, 1};
}

void TestConversions::toPdfRectNormalises()
{
    QFETCH(QRectF, rect);
    QFETCH(QVector<float>, expected);
    const PdfRectF r = toPdfRect(rect);
    const PdfRectF e{expected[0], expected[1], expected[2], expected[3]};
    QVERIFY2(sameRect(r, e), qPrintable(describe(r)));
}

void TestConversions::toQRectFKeepsPageOrientation_data()
{
    QTest::addColumn<QVector<float>>("rect"); // left, right, bottom, top
    QTest::addColumn<QRectF>("expected");
    // The origin is (left, top) and the height is bottom - top, here 0 - 50 = -50. With y pointing
    // up, an upright rectangle therefore has a negative height.
    QTest::newRow("page space") << QVector<float>{0, 100, 0, 50} << QRectF(0, 50, 100, -50);
    QTest::newRow("annotation") << QVector<float>{100, 200, 700, 742} << QRectF(100, 742, 100, -42);
    // Here bottom is the larger value, so the height is 10 - 5 = 5 and stays positive.
    QTest::newRow("y down") << QVector<float>{1, 2, 10, 5} << QRectF(1, 5, 1, 5);
}

void TestConversions::toQRectFKeepsPageOrientation()
{
    QFETCH(QVector<float>, rect);
    QFETCH(QRectF, expected);
    const QRectF r = toQRectF(PdfRectF{rect[0], rect[1], rect[2], rect[3]});
    QCOMPARE(r, expected);
    QCOMPARE(r.height(), expected.height()); // the sign matters
}

void TestConversions::marginsAndMatrices()
{
    // QMarginsF takes left, top, right, bottom, while the engine's struct is laid out as left,
    // bottom, right, top. The conversion must go by name, not by position.
    const PdfMarginsF m = toPdfMargins(QMarginsF(1, 2, 3, 4));
    QCOMPARE(m.left, 1.0f);
    QCOMPARE(m.bottom, 4.0f);
    QCOMPARE(m.right, 3.0f);
    QCOMPARE(m.top, 2.0f);
    QCOMPARE(toQMarginsF(m), QMarginsF(1, 2, 3, 4));
    // By position these are left 1, bottom 2, right 3 and top 4, which reads as (1, 4, 3, 2) in
    // Qt's order.
    QCOMPARE(toQMarginsF(PdfMarginsF{1, 2, 3, 4}), QMarginsF(1, 4, 3, 2));
    QCOMPARE(uniformMargins(2.5), QMarginsF(2.5, 2.5, 2.5, 2.5));

    const PdfMatrix pm{1, 2, 3, 4, 5, 6};
    const QMatrix qm = toQMatrix(pm);
    QCOMPARE(qm, QMatrix(1, 2, 3, 4, 5, 6));
    // x' = a·x + c·y + e, y' = b·x + d·y + f
    QCOMPARE(qm.map(QPointF(1, 1)), QPointF(1 + 3 + 5, 2 + 4 + 6));
    // A float holds all of these values exactly, so narrowing loses nothing.
    const PdfMatrix back = toPdfMatrix(QMatrix(0.5, 0, 0, -0.5, 10.25, 842));
    QCOMPARE(back.a, 0.5f);
    QCOMPARE(back.b, 0.0f);
    QCOMPARE(back.c, 0.0f);
    QCOMPARE(back.d, -0.5f);
    QCOMPARE(back.e, 10.25f);
    QCOMPARE(back.f, 842.0f);
}

void TestConversions::pointsLinesAndNarrowing()
{
    const TPDFPoint<float> p = toPdfPoint(QPointF(0.1, -2.75));
    QCOMPARE(p.x, 0.1f);
    QCOMPARE(p.y, -2.75f);
    // Widening is exact: the float value comes back, not the original double.
    QCOMPARE(toQPointF(p), QPointF(double(0.1f), -2.75));
    // 0.1f widened to double is about 0.10000000149. A result equal to 0.1 would mean that
    // something had rounded it back.
    QVERIFY(toQPointF(p).x() != 0.1);
    // Integer points go through an overload of their own.
    const TPDFPoint<float> ip = toPdfPoint(QPoint(-3, 7));
    QCOMPARE(ip.x, -3.0f);
    QCOMPARE(ip.y, 7.0f);

    const PdfLineF l = toPdfLine(QLineF(1, 2, 3, 4));
    QCOMPARE(l.x1, 1.0f);
    QCOMPARE(l.y2, 4.0f);
    QCOMPARE(toQLineF(l), QLineF(1, 2, 3, 4));
    QCOMPARE(toQSizeF(PdfSizeF{595.5f, 842}), QSizeF(595.5, 842));
}

void TestConversions::rectHelpers()
{
    // No rectangles give a zero rectangle at the origin. Rectangles of negative size are
    // normalised before they are united: (10, 10, -5, -5) counts as (5, 5, 5, 5).
    QCOMPARE(unitedRect({}), QRectF(0, 0, 0, 0));
    QCOMPARE(unitedRect({QRectF(0, 0, 10, 10), QRectF(20, 5, 5, 30)}), QRectF(0, 0, 25, 35));
    QCOMPARE(unitedRect({QRectF(10, 10, -5, -5)}), QRectF(5, 5, 5, 5));
    QCOMPARE(normalizedRect(QRectF(10, 10, -5, -5)), QRectF(5, 5, 5, 5));
    // Unlike normalizedRect, the copy keeps a negative width.
    QCOMPARE(copyRectF(QRectF(1, 2, -3, 4)), QRectF(1, 2, -3, 4));

    // The middle lies at x = 10 + 30 / 2 = 25 and y = 20 + 40 / 2 = 40. The right edge is at 40
    // and the bottom edge at 60.
    const QRectF r(10, 20, 30, 40);
    QCOMPARE(rectLeftMidPoint(r), QPointF(10, 40));
    QCOMPARE(rectRightMidPoint(r), QPointF(40, 40));
    QCOMPARE(rectTopMidPoint(r), QPointF(25, 20));
    QCOMPARE(rectBottomMidPoint(r), QPointF(25, 60));
}

void TestConversions::quadPoints_data()
{
    QTest::addColumn<QVector<QRectF>>("rects");
    QTest::newRow("none") << QVector<QRectF>{};
    QTest::newRow("one") << QVector<QRectF>{QRectF(10, 20, 30, 40)};
    QTest::newRow("two lines") << QVector<QRectF>{QRectF(72, 700, 200, 12), QRectF(72, 686, 150.5, 12)};
}

void TestConversions::quadPoints()
{
    QFETCH(QVector<QRectF>, rects);
    const QVector<QPointF> quads = rectsToQuadPoints(rects);
    // Four points per rectangle, in the order top left, top right, bottom left, bottom right. They
    // run row by row rather than around the outline, and quadPointsToRects relies on the same
    // order.
    QCOMPARE(quads.size(), rects.size() * 4);
    if (!rects.isEmpty()) {
        const QRectF& r = rects.first();
        QCOMPARE(quads.mid(0, 4), (QVector<QPointF>{r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}));
    }
    QCOMPARE(quadPointsToRects(quads), rects);

    // Leftover points are ignored; fewer than four give nothing.
    QVector<QPointF> seven = rectsToQuadPoints({QRectF(0, 0, 4, 2), QRectF(1, 1, 1, 1)});
    seven.removeLast();
    QCOMPARE(quadPointsToRects(seven), (QVector<QRectF>{QRectF(0, 0, 4, 2)}));
    QVERIFY(quadPointsToRects(seven.mid(0, 3)).isEmpty());
}

void TestConversions::toQColorByComponentCount_data()
{
    QTest::addColumn<QVector<float>>("components");
    QTest::addColumn<QColor>("expected");
    // A single component is used for red, green and blue alike.
    QTest::newRow("gray") << QVector<float>{0.5f} << QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
    QTest::newRow("rgb") << QVector<float>{1.0f, 0.0f, 0.25f} << QColor::fromRgbF(1.0, 0.0, 0.25, 1.0);
    // The expected values are widened from float, because that is the precision the components
    // were stored with.
    QTest::newRow("cmyk") << QVector<float>{0.1f, 0.2f, 0.3f, 0.4f}
                          << QColor::fromCmykF(double(0.1f), double(0.2f), double(0.3f), double(0.4f), 1.0);
    // Component counts other than 1, 3 and 4 are tried with two and none; both give an invalid
    // color.
    QTest::newRow("two components") << QVector<float>{0.1f, 0.2f} << QColor();
    QTest::newRow("none") << QVector<float>{} << QColor();
}

void TestConversions::toQColorByComponentCount()
{
    QFETCH(QVector<float>, components);
    QFETCH(QColor, expected);
    // The space kind is deliberately not the component count: readers go by count alone.
    const PdfAutoPtr<IPDFColor> color(new CPdfColor(PdfAutoPtr<IPDFColorSpace>(new CPdfColorSpace(2, 3)), components));
    const QColor c = toQColor(color);
    QCOMPARE(c, expected);
    QCOMPARE(c.isValid(), expected.isValid());
    if (c.isValid())
        QCOMPARE(c.alphaF(), 1.0);
}

void TestConversions::toPdfColorRules_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QColor>("rgb");
    // Full transparency and an invalid color both mean "no color" and become a null pointer.
    QTest::newRow("transparent") << QColor(255, 0, 0, 0) << true << QColor();
    QTest::newRow("invalid") << QColor() << true << QColor();
    // Partial alpha is dropped: the engine color keeps red alone, and converting back gives an
    // opaque red.
    QTest::newRow("half transparent") << QColor(255, 0, 0, 128) << false << QColor(255, 0, 0);
    QTest::newRow("opaque") << QColor(0, 128, 255) << false << QColor(0, 128, 255);
    // Colors of other models arrive as their RGB equivalents, so the engine color has three
    // components in each of these rows.
    const QColor cmyk = QColor::fromCmyk(0, 255, 255, 0);
    QTest::newRow("cmyk") << cmyk << false << cmyk.toRgb();
    const QColor hsv = QColor::fromHsv(120, 255, 255);
    QTest::newRow("hsv") << hsv << false << hsv.toRgb();
}

void TestConversions::toPdfColorRules()
{
    QFETCH(QColor, color);
    QFETCH(bool, isNull);
    QFETCH(QColor, rgb);
    const PdfAutoPtr<IPDFColor> pdf = toPdfColor(color);
    QCOMPARE(pdf.isNull(), isNull);
    if (isNull)
        return;
    // The returned pointer is the sole owner. The cast relies on toPdfColor creating a CPdfColor.
    QCOMPARE(static_cast<CPdfColor*>(pdf.get())->refCount(), 1);
    QCOMPARE(pdf->GetComponentCount(), 3);
    const PdfAutoPtr<IPDFColorSpace> space(pdf->GetColorSpace());
    QVERIFY(space);
    QCOMPARE(space->GetKind(), 2);
    QCOMPARE(space->GetComponentCount(), int64_t(3));
    float c[3] = {};
    QVERIFY(pdf->GetComponents(c));
    QCOMPARE(c[0], float(rgb.redF()));
    QCOMPARE(c[1], float(rgb.greenF()));
    QCOMPARE(c[2], float(rgb.blueF()));
    // Back again: opaque, same RGB.
    const QColor round = toQColor(pdf);
    QCOMPARE(round.alpha(), 255);
    QCOMPARE(round.rgb(), rgb.rgb());
}

void TestConversions::colorFromArgbAndNullColor()
{
    // A null engine color becomes a valid, fully transparent black, not an invalid QColor. That
    // differs from a color with an unsupported number of components.
    const QColor none = toQColor(PdfAutoPtr<IPDFColor>());
    QCOMPARE(none.spec(), QColor::Rgb);
    QCOMPARE(none.alpha(), 0);
    QCOMPARE(none.rgb() & 0xFFFFFFu, 0u);

    // The bytes are alpha, red, green and blue from the highest down: 80, FF, 40, 01.
    const QColor c = colorFromArgb(0x80FF4001u);
    QCOMPARE(c, QColor::fromRgba(0x80FF4001u));
    QCOMPARE(c.spec(), QColor::Rgb);
    QCOMPARE(c.alpha(), 0x80);
    QCOMPARE(c.red(), 0xFF);
    QCOMPARE(c.green(), 0x40);
    QCOMPARE(c.blue(), 0x01);
    // Widening an 8-bit channel to 16 bits multiplies it by 257, so 0x40 becomes 0x4040.
    QCOMPARE(c.rgba64().green(), quint16(0x40 * 257));
}

void TestConversions::nullTexts()
{
    // The cast selects the overload, as a bare nullptr could mean several of them.
    QVERIFY(toQString(static_cast<IPDFByteString*>(nullptr)).isEmpty());
    QVERIFY(toQString(PdfAutoPtr<IPDFWideString>()).isEmpty());
    const int destroyed = destroyedStrings;
    // Null data must not be read, whether the length is positive or -1. A length of 0 gives an
    // empty text even though the data is there.
    QVERIFY(toQString(new RawByteString(nullptr, 3)).isEmpty());
    QVERIFY(toQString(new RawByteString("abc", 0)).isEmpty());
    QVERIFY(toQString(new RawWideString(nullptr, -1)).isEmpty());
    // A string as a getter hands it out is taken over and released.
    QCOMPARE(destroyedStrings, destroyed + 3);
}

void TestConversions::byteStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("Hello");
    QTest::newRow("cjk") << QStringLiteral("电子签章 OFD");
    // U+20000 takes two UTF-16 units in the QString and four bytes in UTF-8.
    QTest::newRow("outside basic plane") << QString::fromUcs4(U"\U00020000字");
    QTest::newRow("empty") << QString();
}

void TestConversions::byteStrings()
{
    QFETCH(QString, text);
    const PdfAutoPtr<CPdfByteString_Realize> bytes = toPdfByteString(text);
    QVERIFY(bytes);
    QCOMPARE(bytes->refCount(), 1);
    // The length counts bytes, not characters: "电子签章 OFD" has 8 characters but 4 x 3 + 4 = 16
    // bytes.
    QCOMPARE(QByteArray(bytes->GetData(), bytes->GetLength()), text.toUtf8());
    // The zero lies just behind the counted bytes, so the data can also be read as a terminated
    // string.
    QCOMPARE(bytes->GetData()[bytes->GetLength()], '\0');
    QCOMPARE(toQString(PdfAutoPtr<IPDFByteString>(bytes)), text);

    // -1 means up to the terminating zero. A held string stays held; a handed-out one goes.
    const QByteArray utf8 = text.toUtf8();
    const PdfAutoPtr<RawByteString> zeroTerminated(new RawByteString(utf8.constData(), -1));
    QCOMPARE(toQString(PdfAutoPtr<IPDFByteString>(zeroTerminated)), text);
    QCOMPARE(zeroTerminated->refCount(), 1);
    const int destroyed = destroyedStrings;
    QCOMPARE(toQString(new RawByteString(utf8.constData(), -1)), text);
    QCOMPARE(destroyedStrings, destroyed + 1);
}

void TestConversions::wideStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<uint>>("codePoints");
    QTest::newRow("ascii") << QStringLiteral("ab") << QVector<uint>{0x61, 0x62};
    QTest::newRow("cjk") << QStringLiteral("中文") << QVector<uint>{0x4E2D, 0x6587};
    // The QString has four UTF-16 units, but the engine string has length 3, since it stores whole
    // code points.
    QTest::newRow("surrogate pair is one character")
        << QString::fromUcs4(U"a\U0001F600b") << QVector<uint>{0x61, 0x1F600, 0x62};
    QTest::newRow("empty") << QString() << QVector<uint>{};
}

void TestConversions::wideStrings()
{
    QFETCH(QString, text);
    QFETCH(QVector<uint>, codePoints);
    const PdfAutoPtr<CPdfWideString_Realize> wide = toPdfWideString(text);
    QCOMPARE(wide->GetLength(), codePoints.size());
    for (int i = 0; i < codePoints.size(); ++i)
        QCOMPARE(uint(wide->GetData()[i]), codePoints.at(i));
    QCOMPARE(wide->GetData()[codePoints.size()], uint32_t(0));
    QCOMPARE(toQString(PdfAutoPtr<IPDFWideString>(wide)), text);

    // Borrows the buffer of the string above, which must stay alive. The raw string is declared
    // later and so is destroyed first.
    const PdfAutoPtr<RawWideString> zeroTerminated(new RawWideString(wide->GetData(), -1));
    QCOMPARE(toQString(PdfAutoPtr<IPDFWideString>(zeroTerminated)), text);
    QCOMPARE(zeroTerminated->refCount(), 1);
    const int destroyed = destroyedStrings;
    QCOMPARE(toQString(new RawWideString(wide->GetData(), -1)), text);
    QCOMPARE(destroyedStrings, destroyed + 1);
}

void TestConversions::pdfDateToDisplay_data()
{
    QTest::addColumn<QString>("pdfDate");
    QTest::addColumn<QString>("display");
    // The moment a date names, shown in local time.
    const auto local = [](int y, int mo, int d, int h, int mi, int s, int offset) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::OffsetFromUTC, offset)
            .toLocalTime()
            .toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    };
    QTest::newRow("offset +08") << "D:20240102030405+08'00'" << local(2024, 1, 2, 3, 4, 5, 8 * 3600);
    QTest::newRow("afternoon") << "D:20231231235959+08'00'" << local(2023, 12, 31, 23, 59, 59, 8 * 3600);
    // Three and a half hours west are -(3 x 3600 + 1800) = -12600 seconds.
    QTest::newRow("west, half hours") << "D:20231231235959-03'30'" << local(2023, 12, 31, 23, 59, 59, -12600);
    QTest::newRow("Z") << "D:20240102030405Z" << local(2024, 1, 2, 3, 4, 5, 0);
    QTest::newRow("Z with zeros") << "D:20240102030405Z00'00'" << local(2024, 1, 2, 3, 4, 5, 0);
    QTest::newRow("no offset is local time") << "D:20240102030405" << "2024/01/02 03:04:05";
    // Malformed dates give an empty text rather than a partly read one: a bad offset, trailing
    // text, a letter among the digits, an impossible month or missing digits.
    QTest::newRow("offset out of range") << "D:20240102030405+25'00'" << QString();
    QTest::newRow("text after the offset") << "D:20240102030405+08'00'x" << QString();
    QTest::newRow("letters") << "D:2024010203040x+08'00'" << QString();
    QTest::newRow("month 13") << "D:20241302030405+08'00'" << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short") << "D:+08'00'" << QString();
}

void TestConversions::pdfDateToDisplay()
{
    QFETCH(QString, pdfDate);
    QFETCH(QString, display);
    QCOMPARE(pdfDateToDisplayString(pdfDate), display);
}

void TestConversions::currentPdfDate_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("offset"); // in January
    QTest::newRow("UTC") << QByteArray("UTC") << "+00'00'";
    QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << "+08'00'";
    QTest::newRow("New York") << QByteArray("America/New_York") << "-05'00'";
    QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << "+05'30'";
}

// The local clock with the machine's own offset, whatever the zone.
void TestConversions::currentPdfDate()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, offset);
    // Set up before the first date is taken, because the offsets checked below depend on it.
    const TimeZoneInUse inZone(zone);

    // A second of slack on either side allows for the PDF date having no fraction of a second.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QString date = currentPdfDateString();
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    QCOMPARE(date.size(), 23);
    QVERIFY(date.startsWith(QLatin1String("D:")));
    const QDateTime written = pdfDateToDateTime(date);
    QVERIFY(written.isValid());
    // The lower bound is cut to the whole second, as the written date is: 10.700 s becomes 10.000
    // s.
    QVERIFY(written >= before.addMSecs(-before.time().msec()) && written <= after);
    // Skips "D:" and takes the fourteen digits, which must match the clock time of the parsed
    // date.
    QCOMPARE(date.mid(2, 14), written.toString(QStringLiteral("yyyyMMddhhmmss")));
    // A fixed day in January keeps daylight saving out of the comparison: New York is at -05'00'
    // then, but at -04'00' in summer.
    QCOMPARE(pdfDateString(QDateTime(QDate(2024, 1, 15), QTime(12, 0))).right(7), offset);
    QCOMPARE(pdfDateString(QDateTime(QDate(2024, 1, 15), QTime(12, 0))).left(16), QStringLiteral("D:20240115120000"));
}

void TestConversions::createPdfFontAsksTheFontManager()
{
    // A missing factory and a factory without a font manager both give a null font.
    QVERIFY(!createPdfFont(PdfAutoPtr<IPDFObjectFactory>(), QStringLiteral("宋体")));
    QVERIFY(!createPdfFont(PdfAutoPtr<IPDFObjectFactory>(new FakeObjectFactory(nullptr)), QStringLiteral("宋体")));

    // The factory takes over the only reference. The bare pointer remains usable for the checks as
    // long as the factory lives.
    auto* manager = new FakeFontManager;
    const PdfAutoPtr<IPDFObjectFactory> factory(new FakeObjectFactory(manager));
    {
        const PdfAutoPtr<IPDFFont> font = createPdfFont(factory, QStringLiteral("宋体"));
        QVERIFY(font);
        QCOMPARE(font.get(), static_cast<IPDFFont*>(manager->font));
        QCOMPARE(manager->font->refCount(), 2); // the manager's and ours
        // Pins the four numbers that createPdfFont passes after the family.
        QCOMPARE(manager->args, (QVector<int>{0, 0, 0, 1}));
        QCOMPARE(toQString(manager->lastFamily), QStringLiteral("宋体"));
        // The family string and the font manager were released after the call.
        QCOMPARE(static_cast<CPdfWideString_Realize*>(manager->lastFamily.get())->refCount(), 1);
        QCOMPARE(manager->refCount(), 1);
    }
    // The font pointer of the inner block is gone, which leaves the manager's own reference.
    QCOMPARE(manager->font->refCount(), 1);
    QVERIFY(!createPdfFont(factory, QStringLiteral("NoSuchFamily")));
}

void TestConversions::collectionMakers()
{
    const auto points = toPdfPointCollection({QPointF(0.1, 1), QPointF(2, 3)});
    QCOMPARE(points->GetCount(), 2);
    QCOMPARE(toQPointVector(points, [](const TPDFPoint<float>& p) { return QPointF(p.x, p.y); }),
             (QVector<QPointF>{QPointF(double(0.1f), 1), QPointF(2, 3)}));
    // With a null output pointer, the call merely answers whether the interface is supported.
    QVERIFY(points->QueryInterface(PointGUID::guid(), nullptr));

    // Repeated values are kept, so three numbers give a count of three.
    const auto ints = toPdfIntCollection({3, 0, 3});
    QCOMPARE(ints->GetCount(), 3);
    QVERIFY(ints->QueryInterface(IntGUID::guid(), nullptr));

    // Actions are borrowed from the source vector: no reference is added.
    auto* action = new FakeAction;
    // Must outlive the collection built from it, since the collection does not keep the actions
    // alive.
    const QVector<PdfAutoPtr<IPDFAction>> source{PdfAutoPtr<IPDFAction>(action)};
    const auto actions = toPdfActionCollection(source);
    QCOMPARE(action->refCount(), 1);
    QVERIFY(actions->QueryInterface(IPDFActionGUID::guid(), nullptr));
    // An iterator starts in front of the first element, so MoveNext has to succeed before Current
    // is asked.
    PdfAutoPtr<IPDFIterator<IPDFAction*>> actionIt(actions->Begin());
    QVERIFY(actionIt->MoveNext());
    // Current hands out a new reference. The temporary takes it over and releases it, which is why
    // the count is back at 1 afterwards.
    QCOMPARE(PdfAutoPtr<IPDFAction>(actionIt->Current()).get(), static_cast<IPDFAction*>(action));
    QCOMPARE(action->refCount(), 1);

    const auto empty = toPdfActionCollection({});
    QVERIFY(empty->IsEmpty());

    // An ink list holds one reference to each stroke's points; an empty stroke stays a stroke.
    const auto ink = toPdfInkList({{QPointF(1, 1), QPointF(2, 2)}, {}});
    QCOMPARE(ink->GetCount(), 2);
    PdfAutoPtr<IPDFIterator<IPDFPointCollection*>> it(ink->Begin());
    QVERIFY(it->MoveNext());
    {
        PdfAutoPtr<IPDFPointCollection> first(it->Current());
        QCOMPARE(first->GetCount(), 2);
        // One reference belongs to the list and one to the local pointer.
        QCOMPARE(static_cast<CPdfPointCollection*>(first.get())->refCount(), 2);
    }
    QVERIFY(it->MoveNext());
    PdfAutoPtr<IPDFPointCollection> second(it->Current());
    QVERIFY(second);
    QVERIFY(second->IsEmpty());
    QVERIFY(!it->MoveNext());
}

void TestConversions::pathItems()
{
    QPainterPath curve;
    curve.moveTo(0, 0);
    curve.cubicTo(10, 0, 20, 10, 20, 20);
    // The matrix maps (x, y) to (x + 5, 100 - y), flipping the y axis. The start (0, 0) becomes
    // (5, 100) and the end (20, 20) becomes (25, 80).
    const auto items = toPdfPathItems(curve, QMatrix(1, 0, 0, -1, 5, 100));
    QCOMPARE(items->refCount(), 1);
    // A cubic curve adds three items, its two control points and its end, to the one for the
    // starting move. Type 6 is the move and type 4 each curve point; the rectangle below shows 2
    // for a line.
    QCOMPARE(items->GetCount(), 4);
    const QVector<int> types{items->GetType(0), items->GetType(1), items->GetType(2), items->GetType(3)};
    QCOMPARE(types, (QVector<int>{6, 4, 4, 4}));
    QCOMPARE(items->GetPoint(0).x, 5.0f);
    QCOMPARE(items->GetPoint(0).y, 100.0f);
    QCOMPARE(items->GetPoint(3).x, 25.0f);
    QCOMPARE(items->GetPoint(3).y, 80.0f);

    QPainterPath lines;
    lines.addRect(0, 0, 1, 1);
    const auto rectItems = toPdfPathItems(lines, QMatrix());
    // One item per path element, including the line that leads back to the start.
    QCOMPARE(rectItems->GetCount(), lines.elementCount());
    QCOMPARE(rectItems->GetType(0), 6);
    QCOMPARE(rectItems->GetType(1), 2);
    QCOMPARE(toPdfPathItems(QPainterPath(), QMatrix())->GetCount(), 0);
}

void TestConversions::strokedPaths()
{
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(100, 0);

    // Without a pen style there is nothing to outline, so the path itself comes back. An empty
    // path stays empty with any pen.
    QCOMPARE(strokedPath(line, QPen(Qt::NoPen)), line);
    QCOMPARE(strokedPath(QPainterPath(), QPen(Qt::red, 3)), QPainterPath());

    const QRectF wide = strokedPath(line, 4.0).boundingRect();
    // The width is spread evenly around the line, 2 above and 2 below.
    QCOMPARE(wide.height(), 4.0);

    // A flat cap ends exactly at the end points, so the outline runs from 0 to 100 in x and from
    // -3 to 3 in y.
    QPen thick(Qt::blue, 6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const QRectF flat = strokedPath(line, thick).boundingRect();
    QCOMPARE(flat, QRectF(0, -3, 100, 6));

    // A zero-width pen still gives a (hairline-thin) outline, not the cosmetic default.
    QPen hairline(Qt::black, 0);
    const QRectF thin = strokedPath(line, hairline).boundingRect();
    QVERIFY(thin.height() > 0);
    QVERIFY(thin.height() < 1e-6);
}

void TestConversions::pathBuilders()
{
    const QPainterPath rects = rectsToPath({QRectF(0, 0, 10, 10), QRectF(20, 0, 5, 5)});
    QCOMPARE(rects.boundingRect(), QRectF(0, 0, 25, 10));
    // This point lies in the second rectangle. The two stay separate subpaths, and the bounds span
    // the gap between them.
    QVERIFY(rects.contains(QPointF(22, 2)));
    QCOMPARE(rects.toSubpathPolygons().size(), 2);

    // No points give no elements, not even a starting move.
    QVERIFY(pointsToPolylinePath({}).isEmpty());
    const QPainterPath polyline = pointsToPolylinePath({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)});
    // One move and two lines. The polyline is left open and ends at its last point.
    QCOMPARE(polyline.elementCount(), 3);
    QVERIFY(polyline.elementAt(0).isMoveTo());
    QVERIFY(polyline.elementAt(2).isLineTo());
    QCOMPARE(polyline.currentPosition(), QPointF(10, 10));

    QPainterPath path;
    // Appends to the path passed in. Three points give three elements, so no closing line back to
    // the start is added.
    addPolygonToPath(QPolygonF({QPointF(0, 0), QPointF(4, 0), QPointF(4, 4)}), path);
    QCOMPARE(path.elementCount(), 3);
    QCOMPARE(path.boundingRect(), QRectF(0, 0, 4, 4));
}

// Runs with a core application and no GUI one, so tests added here must not need windows, pixmaps
// or font lookups.
QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
