// Text boxes and typewriter text on documents of both formats: the font kept in the rich text,
// the default style file, the geometry of the appearances, and the text as it shows on the page
// (every line, CJK glyphs after saving and reopening).
#include "AnnotationTestSupport.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/TextAnnotation.h"
#include "annotation/TextAppearance.h"
#include "document/PdfConversions.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace annottest;
using namespace nsKestrum;

namespace {

// Subtype numbers passed to EngineDocument::add. typedAppearances checks that createAnnotation
// turns the first into a TextBoxAnnotation and the second into a TypeWriterAnnotation.
constexpr int kTextBoxSubtype = 3;
constexpr int kTypeWriterSubtype = 5;

// Adds an annotation to the page and wraps it as A. The caller must pair A with the matching
// subtype. Page y grows upwards and the rectangles start at their top edge, so QRectF(100, 700,
// 200, -100) covers y 600 to 700. The result is null when the document adds no annotation.
template <class A>
std::shared_ptr<A> newText(EngineDocument& doc, int subtype, const QRectF& rect)
{
    const PageAnnotation::Ptr page = doc.add(subtype);
    if (!page)
        return nullptr;
    auto annotation = std::make_shared<A>(page);
    // The appearance is null when the wrapper and the page annotation differ in kind; the wrapper
    // is then returned without a rectangle.
    if (const auto appearance = annotation->appearance())
        appearance->setBoundingRect(rect);
    return annotation;
}

// Writes the contents and the font, then draws the appearance.
void writeText(BaseTextAnnotation& text, const QString& contents, const QString& family, float size)
{
    // On a new annotation this brings in the defaults that fontDefaults lists, and the setters
    // below then replace the family and size.
    text.loadFont();
    text.setContents(contents);
    text.setFontFamily(family);
    text.setFontSize(size);
    // A failed QVERIFY returns from this helper alone. The calling test carries on and fails again
    // at its own ink checks if nothing was drawn.
    QVERIFY(text.appearance()->updateAppearanceStream());
}

// Rows of the image (1 pixel a point) holding ink inside the page rectangle.
QPair<int, int> inkRows(const QImage& image, const QRectF& pageRect)
{
    // Page y runs up from the bottom and image rows run down from the top, so the upper page edge
    // becomes the first row. With an image 842 rows high, QRectF(50, 800, 240, -300) starts at row
    // 842 - 800 = 42 and is 300 rows high. The width must be positive, since left() is taken
    // before normalizing.
    const QRect area = QRectF(pageRect.left(), image.height() - pageRect.normalized().bottom(), pageRect.width(),
                              pageRect.normalized().height())
                           .toAlignedRect();
    // Both stay at -1 when no row holds ink, so callers test first >= 0 before comparing rows.
    int first = -1, last = -1;
    // QRect::bottom() is the last row inside the rectangle, hence the <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        if (enginetest::inkPixels(image, QRect(area.left(), y, area.width(), 1)) > 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

// HexArgb puts the alpha in front, so opaque blue reads "#ff0000ff" and a lost alpha fails the
// comparison too.
QString colorName(const PdfAutoPtr<IPDFColor>& color)
{
    return toQColor(color).name(QColor::HexArgb);
}

} // namespace

class TestTextAnnotations : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and each data row, so a default saved by
    // textBoxDefaultStyle cannot reach a later loadDefault. cleanupTestCase removes what the last
    // test leaves behind.
    void init() { removeStyleFiles(); }
    void cleanupTestCase() { removeStyleFiles(); }

    // Qt Test does not run slots ending in _data as tests; it calls them to fill the table of the
    // test with the same name. Each test for both formats therefore needs its own forwarding slot.
    void formats_data();
    void fontDefaults_data() { formats_data(); }
    void fontDefaults();
    void fontRoundTrips_data() { formats_data(); }
    void fontRoundTrips();
    void alignmentEncodings();
    void textBoxDefaultStyle();
    void typedAppearances();
    void geometry();
    void blankLineKeepsEveryLine_data() { formats_data(); }
    void blankLineKeepsEveryLine();
    void cjkTextShowsAfterReopening_data() { formats_data(); }
    void cjkTextShowsAfterReopening();
};

void TestTextAnnotations::formats_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::newRow("pdf") << false;
    QTest::newRow("ofd") << true;
}

// Reads the font of an annotation that has had none written, so these values are what loadFont
// falls back to in both formats.
void TestTextAnnotations::fontDefaults()
{
    QFETCH(bool, ofd);
    EngineDocument doc;
    QVERIFY(doc.openBlank(ofd));
    const auto box = newText<TextBoxAnnotation>(doc, kTextBoxSubtype, QRectF(100, 700, 200, -100));
    QVERIFY(box);
    box->loadFont();
    QCOMPARE(box->fontFamily(), QStringLiteral("Microsoft Sans Serif"));
    QCOMPARE(box->fontSize(), 26.0f);
    QCOMPARE(box->alignment(), 1);
    QCOMPARE(colorName(box->fontColor()), QStringLiteral("#ff000000"));
    QCOMPARE(box->boldItalic(), 0);
}

// Writes every font property, then reads them back twice: through a wrapper requested from the
// same page annotation, and after reopening the document. No appearance is drawn in between, so
// the values must survive without updateAppearanceStream.
void TestTextAnnotations::fontRoundTrips()
{
    QFETCH(bool, ofd);
    EngineDocument doc;
    QVERIFY(doc.openBlank(ofd));
    const auto writer = newText<TypeWriterAnnotation>(doc, kTypeWriterSubtype, QRectF(100, 700, 200, -100));
    QVERIFY(writer);
    writer->loadFont();
    writer->setContents(QStringLiteral("两行\nsecond line"));
    writer->setFontFamily(QStringLiteral("宋体"));
    writer->setFontSize(12.0f);
    writer->setBoldItalic(3);
    writer->setFontColor(toPdfColor(QColor(0, 0, 255)));

    // A failed QCOMPARE leaves only the lambda, so the check after reopening still runs when the
    // first one fails.
    const auto check = [](const std::shared_ptr<BaseTextAnnotation>& text) {
        text->loadFont();
        QCOMPARE(text->fontFamily(), QStringLiteral("宋体"));
        QCOMPARE(text->fontSize(), 12.0f);
        QCOMPARE(text->boldItalic(), 3);
        QCOMPARE(text->alignment(), 1);
        QCOMPARE(colorName(text->fontColor()), QStringLiteral("#ff0000ff"));
        QCOMPARE(text->contents(), QStringLiteral("两行\nsecond line"));
    };
    check(writer->pageAnnotation()->createTypeWriterAnnotation());
    QVERIFY(doc.reopen());
    const auto all = doc.all();
    // One annotation was added, so exactly one must come back; the index below relies on it.
    QCOMPARE(all.size(), 1);
    const auto text = std::dynamic_pointer_cast<BaseTextAnnotation>(all[0]->createAnnotation());
    QVERIFY(text);
    QCOMPARE(int(text->type()), int(AnnotationType::TypeWriter));
    check(text);
}

// The program's alignment values 1 to 4 and the stored values 0 to 3 are numbered in a different
// order: 2 is stored as 2, but 3 as 1 and 4 as 3. Values outside the range fall back to 0 when
// written and to 1 when read, which are each other's counterpart.
void TestTextAnnotations::alignmentEncodings()
{
    const QList<QPair<int, int>> written = {{1, 0}, {2, 2}, {3, 1}, {4, 3}, {0, 0}, {9, 0}};
    for (const auto& p : written)
        QCOMPARE(BaseTextAnnotation::toVariableTextAlignment(p.first), p.second);
    const QList<QPair<int, int>> read = {{0, 1}, {1, 3}, {2, 2}, {3, 4}, {7, 1}, {-1, 1}};
    for (const auto& p : read)
        QCOMPARE(BaseTextAnnotation::fromVariableTextAlignment(p.first), p.second);
    // Only 1 to 4 survive the way there and back; 9 would be written as 0 and read as 1.
    for (int program = 1; program <= 4; ++program)
        QCOMPARE(BaseTextAnnotation::fromVariableTextAlignment(BaseTextAnnotation::toVariableTextAlignment(program)),
                 program);
}

void TestTextAnnotations::textBoxDefaultStyle()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const auto box = newText<TextBoxAnnotation>(doc, kTextBoxSubtype, QRectF(100, 700, 200, -100));
    box->loadFont();
    box->setFontColor(toPdfColor(QColor(255, 0, 0)));
    box->setBoldItalic(IPDFChar::Italic);
    box->appearance()->asTextBoxAppearance()->setFillColor(QColor(0, 255, 0));
    box->appearance()->setOpacity(0.3f);
    box->saveAsDefault();

    QFile file(styleFile(AnnotationType::TextBox));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds one object for each display name, and the style keys sit inside it.
    const QJsonObject style = QJsonDocument::fromJson(file.readAll()).object().value(box->displayName()).toObject();
    // Colours are stored as signed 32-bit ARGB numbers: opaque red is 0xffff0000, which is
    // 4294901760 - 4294967296 = -65536.
    QCOMPARE(style.value("FontColor").toInt(), -65536);
    // The fallback passed to toBool is the opposite of the expected value, here and in the next
    // line, so a missing key fails instead of passing unnoticed.
    QCOMPARE(style.value("FontBold").toBool(true), false);
    QCOMPARE(style.value("FontItalic").toBool(false), true);
    QCOMPARE(style.value("FontFamily").toString(), QStringLiteral("Microsoft Sans Serif"));
    QCOMPARE(style.value("FontSize").toDouble(), 26.0);
    QCOMPARE(style.value("FillColor").toInt(), AnnotationStyles::colorValue(QColor(0, 255, 0)));

    // A new box takes fill and opacity but not the font.
    const auto next = newText<TextBoxAnnotation>(doc, kTextBoxSubtype, QRectF(100, 500, 200, -100));
    next->loadDefault();
    const auto appearance = next->appearance()->asTextBoxAppearance();
    QCOMPARE(appearance->fillColor(), QColor(0, 255, 0));
    // Opacity was set as the float 0.3f, which is not equal to the double 0.3, so the comparison
    // needs a tolerance.
    QVERIFY(near(appearance->opacity(), 0.3));
    QCOMPARE(appearance->border()->effectKind(), 1);
    // The first box was saved red and italic. Black and upright here show that loadFont does not
    // pick those up from the style file.
    next->loadFont();
    QCOMPARE(next->boldItalic(), 0);
    QCOMPARE(colorName(next->fontColor()), QStringLiteral("#ff000000"));

    // Typewriter text keeps no default.
    const auto writer = newText<TypeWriterAnnotation>(doc, kTypeWriterSubtype, QRectF(100, 300, 200, -100));
    writer->saveAsDefault();
    QVERIFY(!QFile::exists(styleFile(AnnotationType::TypeWriter)));
}

void TestTextAnnotations::typedAppearances()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const PageAnnotation::Ptr page = doc.add(kTextBoxSubtype);
    const auto base = page->createBaseTextAnnotation();
    QCOMPARE(int(base->type()), int(AnnotationType::TextBox));
    QVERIFY(base->appearance()->asTextBoxAppearance());
    // Changing the type affects this wrapper only: its appearance disappears, while the page
    // annotation still creates a TextBoxAnnotation below.
    base->setAnnotationType(AnnotationType::Rectangle);
    QVERIFY(!base->appearance());
    QVERIFY(std::dynamic_pointer_cast<TextBoxAnnotation>(page->createAnnotation()));
    QVERIFY(std::dynamic_pointer_cast<TypeWriterAnnotation>(doc.add(kTypeWriterSubtype)->createAnnotation()));
    // A typewriter asked for on a text box has no appearance of its kind.
    QVERIFY(!page->createTypeWriterAnnotation()->appearance());
}

void TestTextAnnotations::geometry()
{
    EngineDocument doc;
    QVERIFY(doc.openBlank(false));
    const QRectF rect(100, 700, 200, -100);
    const auto writer = newText<TypeWriterAnnotation>(doc, kTypeWriterSubtype, rect);
    const auto typewriter = writer->appearance()->asTypeWriterAppearance();
    QVERIFY(near(typewriter->textRect(), rect));
    QCOMPARE(typewriter->frameColor(), QColor(Qt::red));
    QCOMPARE(typewriter->frameWidth(), 0.0f);
    // Even with a frame width of 0 the fill stays 1 point inside each edge: x runs from 101 to 299
    // and y from 601 to 699.
    QVERIFY(near(typewriter->fillPath().boundingRect(), QRectF(101, 601, 198, 98)));

    const auto box = newText<TextBoxAnnotation>(doc, kTextBoxSubtype, rect);
    auto appearance = box->appearance()->asTextBoxAppearance();
    appearance->border()->setEffectKind(1);
    appearance->border()->setWidth(1.5f);
    // A width of 1.5 insets the text by 2 whole points a side: 100 + 2 = 102 and 200 - 4 = 196.
    QVERIFY(near(appearance->textRect(), QRectF(102, 602, 196, 96)));
    appearance->border()->setWidth(2.0f);
    // The frame path lies half its width inside the rectangle, so a 2 point stroke centred on 101
    // covers 100 to 102 and stays within the edge. The fill begins at 102, where the stroke ends.
    QVERIFY(near(appearance->painterPath().boundingRect(), QRectF(101, 601, 198, 98)));
    QVERIFY(near(appearance->fillPath().boundingRect(), QRectF(102, 602, 196, 96)));
    // Without background or frame colour the whole rectangle still hits.
    appearance->setFillColor(QColor());
    appearance->border()->setColor(Qt::transparent);
    QVERIFY(appearance->contains(QPointF(200, 650)));
    QVERIFY(!appearance->contains(QPointF(200, 720)));

    // A cloud never takes more than half the width.
    const auto narrow = newText<TextBoxAnnotation>(doc, kTextBoxSubtype, QRectF(300, 400, 10, -100));
    const auto cloudy = narrow->appearance()->asTextBoxAppearance();
    cloudy->border()->setEffectKind(0);
    cloudy->border()->setCloudIntent(2);
    cloudy->border()->setWidth(1);
    const QRectF cloud = cloudy->painterPath().boundingRect();
    QVERIFY(!cloud.isEmpty());
    // The box spans x 300 to 310, so an evenly inset cloud is centred near 305. The check allows
    // less than 3 points either way and leaves the size of the cloud open.
    QVERIFY2(cloud.center().x() > 302 && cloud.center().x() < 308, describe(cloud).constData());
}

void TestTextAnnotations::blankLineKeepsEveryLine()
{
    QFETCH(bool, ofd);
    EngineDocument doc;
    QVERIFY(doc.openBlank(ofd));
    // The two rectangles share their top edge but cover separate columns, x 50 to 290 and 300 to
    // 540, so inkRows measures each text alone and the rows compare directly.
    const QRectF withBlank(50, 800, 240, -300);
    const QRectF withoutBlank(300, 800, 240, -300);
    const auto a = newText<TypeWriterAnnotation>(doc, kTypeWriterSubtype, withBlank);
    const auto b = newText<TypeWriterAnnotation>(doc, kTypeWriterSubtype, withoutBlank);
    writeText(*a, QStringLiteral("First\n\nThird\nFourth"), QStringLiteral("Microsoft Sans Serif"), 20);
    writeText(*b, QStringLiteral("First\nThird\nFourth"), QStringLiteral("Microsoft Sans Serif"), 20);
    const QImage page = doc.render();
    const auto rowsA = inkRows(page, withBlank);
    const auto rowsB = inkRows(page, withoutBlank);
    QVERIFY(rowsA.first >= 0 && rowsB.first >= 0);
    QVERIFY(qAbs(rowsA.first - rowsB.first) <= 2);
    // The blank line pushes the last two lines down by one line.
    const int shift = rowsA.second - rowsB.second;
    // One line at size 20 should move the last ink by 16 to 40 rows. If the blank line were
    // dropped, or "Fourth" were lost after it, both texts would end on the same row and the shift
    // would be near 0.
    QVERIFY2(shift >= 16 && shift <= 40, qPrintable(QString::number(shift)));
}

void TestTextAnnotations::cjkTextShowsAfterReopening()
{
    QFETCH(bool, ofd);
    EngineDocument doc;
    QVERIFY(doc.openBlank(ofd));
    const QRectF rect(100, 700, 300, -120);
    const auto box = newText<TextBoxAnnotation>(doc, kTextBoxSubtype, rect);
    box->loadDefault();
    writeText(*box, QStringLiteral("中文文本框\n第二行"), QStringLiteral("宋体"), 24);
    // The area is converted to image rows on a page 842 points high and drawn in by 4 on each side
    // to keep the frame's ink out of the count. It starts at x 104, row 842 - 700 + 4 = 146, and
    // measures 292 by 112.
    const QRect inside = QRectF(rect.left() + 4, 842 - rect.top() + 4, rect.width() - 8, -rect.height() - 8).toRect();
    const int before = enginetest::inkPixels(doc.render(), inside);
    // Besides catching missing glyphs, this minimum keeps the tolerance below meaningful, since a
    // tenth of a tiny count would round down to nothing.
    QVERIFY2(before > 400, qPrintable(QString::number(before)));
    QVERIFY(doc.reopen());
    const int after = enginetest::inkPixels(doc.render(), inside);
    // Antialiasing may differ a little after reopening, but glyphs lost with their font would
    // change the ink by more than a tenth.
    QVERIFY2(qAbs(after - before) < before / 10, qPrintable(QStringLiteral("%1 %2").arg(before).arg(after)));
    const auto text = std::dynamic_pointer_cast<TextBoxAnnotation>(doc.all().value(0)->createAnnotation());
    QVERIFY(text);
    text->loadFont();
    QCOMPARE(text->fontFamily(), QStringLiteral("宋体"));
    QCOMPARE(text->contents(), QStringLiteral("中文文本框\n第二行"));
}

QTEST_MAIN(TestTextAnnotations)
#include "tst_textannotations.moc"
