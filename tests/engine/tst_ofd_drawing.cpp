// OFD drawing rules on small hand-made pages of 40 × 40 mm drawn at 10 pixels a millimetre:
// format defaults, clips, tilings, shadings, text runs and image borders.
#include "OfdTestSupport.h"

#include <QBuffer>
#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

// Tests that read image.pixel directly have this factor built into their coordinates, for example
// 60, 40 for the point 6, 4 mm. Changing it means changing those as well.
constexpr int kPixelsPerMm = 10;
// Path coordinates count from the corner of the object's Boundary. In OFD path data a C closes the
// figure; it is not a curve.
const QByteArray kSquare = "<ofd:AbbreviatedData>M 0 0 L 40 0 L 40 40 L 0 40 C</ofd:AbbreviatedData>";

// A path object covering the page, filled black, with the given clips.
QByteArray clippedSquare(const QByteArray& clips)
{
    // The fill is black over the whole page, so a point is dark exactly where the clips let it
    // through.
    return "<ofd:PathObject ID=\"9\" Boundary=\"0 0 40 40\" Fill=\"true\" Stroke=\"false\">"
           "<ofd:FillColor Value=\"0 0 0\"/><ofd:Clips>" + clips + "</ofd:Clips>" + kSquare + "</ofd:PathObject>";
}

// A path object covering the page, filled with the given colour element's children.
QByteArray paintedSquare(const QByteArray& fill)
{
    // FillColor gets no Value, so what is seen comes from the pattern or shading passed in. Stroke
    // is off to keep an outline from darkening points near the page edge.
    return "<ofd:PathObject ID=\"9\" Boundary=\"0 0 40 40\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor>" + fill +
           "</ofd:FillColor>" + kSquare + "</ofd:PathObject>";
}

QByteArray blackToWhite()
{
    // A linear ramp: at fraction t of the way the gray is 255 * t, which is where the expected
    // values of the gradient tests come from.
    return "<ofd:Segment Position=\"0\"><ofd:Color Value=\"0 0 0\"/></ofd:Segment>"
           "<ofd:Segment Position=\"1\"><ofd:Color Value=\"255 255 255\"/></ofd:Segment>";
}

int grayAt(const QImage& image, float xMm, float yMm)
{
    // Millimetres count from the top left corner, like image rows. Coordinates must stay below 40:
    // 40 mm gives index 400, one past the last pixel.
    return qGray(image.pixel(qRound(xMm * kPixelsPerMm), qRound(yMm * kPixelsPerMm)));
}

QPointF pointsOf(float xMm, float yMm)
{
    // Converts page millimetres, measured down from the top, to the selector's points, measured up
    // from the bottom. The point 7, 0 becomes about 19.8, 113.4. Tests that need one axis pass 0
    // for the other.
    return QPointF(xMm * 72 / 25.4, (40 - yMm) * 72 / 25.4);
}

} // namespace

// Tests of appearance go through draw() and read pixels; tests of text take the page from
// firstPage() and ask its selector or search. Both build a complete package in memory for each
// call.
class TestOfdDrawing : public FactoryTest {
    Q_OBJECT

    PdfAutoPtr<IPDFDocPage> firstPage(const QByteArray& content, const QByteArray& resources = QByteArray(),
                                      QMap<QString, QByteArray> extra = {})
    {
        // Entries in extra are laid over the generated ones, so a name that already exists is
        // replaced.
        QMap<QString, QByteArray> files = ofdFiles(content, resources, "0 0 40 40");
        for (auto it = extra.begin(); it != extra.end(); ++it)
            files[it.key()] = it.value();
        // The document is kept in the member because the returned page needs it after this
        // function ends. Each call replaces the previous document, so a page from an earlier call
        // must no longer be in use.
        m_doc = open(zipArchive(files));
        if (!m_doc)
            return PdfAutoPtr<IPDFDocPage>();
        PdfAutoPtr<IPDFDocPages> pages(m_doc->GetPages());
        return PdfAutoPtr<IPDFDocPage>(pages->GetPage(0));
    }

    QImage draw(const QByteArray& content, const QByteArray& resources = QByteArray(),
                const QMap<QString, QByteArray>& extra = {})
    {
        auto page = firstPage(content, resources, extra);
        // A package that does not open gives a null image, which the callers that test isNull()
        // report as a failure.
        return page ? renderPage(m_factory.get(), page.get(), 40 * kPixelsPerMm) : QImage();
    }

    static QString pageText(IPDFDocPage* page)
    {
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        // A page without a selector yields an empty string, so comparing it with the expected text
        // fails instead of crashing.
        return selector ? toQString(selector->GetText(0, selector->GetCharCount())) : QString();
    }

    // Must outlive the pages taken from it. As a member of the derived class it is destroyed
    // before anything FactoryTest holds.
    PdfAutoPtr<IPDFDocument> m_doc;

private slots:
    // Each row: page content, resources, a point in millimetres and whether it is inked.
    void pixels_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("resources");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<bool>("inked");
        // Neither Fill nor Stroke is given, so the two rows below show the defaults. The line is
        // centred on the edge at x = 5 and covers 4.5 to 5.5 mm; the point 20, 20 is 15 mm from
        // every edge.
        const QByteArray frame = "<ofd:PathObject ID=\"9\" Boundary=\"5 5 30 30\" LineWidth=\"1\">"
                                 "<ofd:AbbreviatedData>M 0 0 L 30 0 L 30 30 L 0 30 C</ofd:AbbreviatedData>"
                                 "</ofd:PathObject>";
        QTest::newRow("a path is stroked by default") << frame << QByteArray() << QPointF(5, 20) << true;
        QTest::newRow("and not filled") << frame << QByteArray() << QPointF(20, 20) << false;
        QTest::newRow("no fill colour: transparent")
            << QByteArray("<ofd:PathObject ID=\"9\" Boundary=\"5 5 30 30\" Fill=\"true\" Stroke=\"false\">"
                          "<ofd:AbbreviatedData>M 0 0 L 30 0 L 30 30 L 0 30 C</ofd:AbbreviatedData></ofd:PathObject>")
            << QByteArray() << QPointF(20, 20) << false;
        // The same path as in the row above, with only the draw parameter added, so the ink can
        // come only from the parameter's colour.
        QTest::newRow("fill colour from a draw parameter")
            << QByteArray("<ofd:PathObject ID=\"9\" Boundary=\"5 5 30 30\" Fill=\"true\" Stroke=\"false\" DrawParam=\"7\">"
                          "<ofd:AbbreviatedData>M 0 0 L 30 0 L 30 30 L 0 30 C</ofd:AbbreviatedData></ofd:PathObject>")
            << QByteArray("<ofd:DrawParams><ofd:DrawParam ID=\"7\"><ofd:FillColor Value=\"0 0 0\"/></ofd:DrawParam>"
                          "</ofd:DrawParams>")
            << QPointF(20, 20) << true;

        // Clips: the path of an area carries its own CTM (here half size: the left top quarter).
        const QByteArray halfArea = "<ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 40 40\" CTM=\"0.5 0 0 0.5 0 0\">" +
                                    kSquare + "</ofd:Path></ofd:Area></ofd:Clip>";
        // Halving 40 mm leaves the clip at 0 to 20 mm both ways: 10, 10 is inside and 30, 30
        // outside. If the CTM were ignored, the second point would be black too.
        QTest::newRow("clip path CTM: inside") << clippedSquare(halfArea) << QByteArray() << QPointF(10, 10) << true;
        QTest::newRow("clip path CTM: outside") << clippedSquare(halfArea) << QByteArray() << QPointF(30, 30) << false;
        // Two areas of one clip: only where both are.
        const QByteArray twoAreas =
            "<ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 25 40\"><ofd:AbbreviatedData>M 0 0 L 25 0 L 25 40 L 0 40 C"
            "</ofd:AbbreviatedData></ofd:Path></ofd:Area><ofd:Area><ofd:Path Boundary=\"15 0 25 40\">"
            "<ofd:AbbreviatedData>M 0 0 L 25 0 L 25 40 L 0 40 C</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip>";
        // The areas span x from 0 to 25 and from 15 to 40, so they share 15 to 25. The point at 20
        // is in both; the one at 8 is only in the first and would be inked if the areas were added
        // together.
        QTest::newRow("areas intersect: both") << clippedSquare(twoAreas) << QByteArray() << QPointF(20, 20) << true;
        QTest::newRow("areas intersect: one") << clippedSquare(twoAreas) << QByteArray() << QPointF(8, 20) << false;
        // A stroked clip path takes its line width from the area's draw parameter.
        const QByteArray band = "<ofd:Clip><ofd:Area DrawParam=\"7\"><ofd:Path Boundary=\"0 0 40 40\" Stroke=\"true\">"
                                "<ofd:AbbreviatedData>M 0 20 L 40 20</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip>";
        // A width of 6 around y = 20 covers 17 to 23 mm. The point at y = 22 is reached only by a
        // line of at least 4 mm, so it fails if the parameter's width is not picked up.
        const QByteArray wide = "<ofd:DrawParams><ofd:DrawParam ID=\"7\" LineWidth=\"6\"/></ofd:DrawParams>";
        QTest::newRow("stroked clip: on the band") << clippedSquare(band) << wide << QPointF(20, 22) << true;
        QTest::newRow("stroked clip: off the band") << clippedSquare(band) << wide << QPointF(20, 30) << false;

        // Tiling: a cell of 10 mm whose top left quarter is black.
        const QByteArray tile = "<ofd:Pattern Width=\"10\" Height=\"10\"><ofd:CellContent>"
                                "<ofd:PathObject ID=\"20\" Boundary=\"0 0 5 5\" Fill=\"true\" Stroke=\"false\">"
                                "<ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>M 0 0 L 5 0 L 5 5 L 0 5 C"
                                "</ofd:AbbreviatedData></ofd:PathObject></ofd:CellContent></ofd:Pattern>";
        // Marks fill 0 to 5 mm of every 10 mm cell. The repeated row tests the fourth column and
        // third row, where 32.5 and 22.5 both fall 2.5 mm into their cell.
        QTest::newRow("pattern: first cell") << paintedSquare(tile) << QByteArray() << QPointF(2.5, 2.5) << true;
        QTest::newRow("pattern: beside the mark") << paintedSquare(tile) << QByteArray() << QPointF(7.5, 2.5) << false;
        QTest::newRow("pattern: repeated") << paintedSquare(tile) << QByteArray() << QPointF(32.5, 22.5) << true;
        // Reflected by row: the next cell is mirrored, its mark on its right.
        QByteArray mirrored = tile;
        // The trailing space in the search string limits the replacement to the opening tag. In
        // the second column, 10 to 20 mm, the mirrored mark covers 15 to 20, so 17.5 is black and
        // 12.5 free; without reflection it would be the other way round.
        mirrored.replace("<ofd:Pattern ", "<ofd:Pattern ReflectMethod=\"Row\" ");
        QTest::newRow("reflected row: mirrored mark") << paintedSquare(mirrored) << QByteArray() << QPointF(17.5, 2.5) << true;
        QTest::newRow("reflected row: free side") << paintedSquare(mirrored) << QByteArray() << QPointF(12.5, 2.5) << false;
    }

    void pixels()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, resources);
        QFETCH(QPointF, at);
        QFETCH(bool, inked);
        const QImage image = draw(content, resources);
        QVERIFY(!image.isNull());
        const int gray = grayAt(image, float(at.x()), float(at.y()));
        // Grays from 100 to 200 fail whichever way the row expects, so a point that lands on a
        // blurred edge is noticed.
        QVERIFY2(inked ? gray < 100 : gray > 200, qPrintable(QString::number(gray)));
    }

    // Axial gradients from black at 0 to white at 40 mm, with a map unit of 10 mm.
    void gradientMaps_data()
    {
        QTest::addColumn<QByteArray>("mapType");
        QTest::addColumn<int>("at9");
        QTest::addColumn<int>("at11");
        QTest::addColumn<int>("at19");
        // Direct ignores the map unit and spreads the ramp over all 40 mm: 9 / 40 * 255 = 57, 11 /
        // 40 * 255 = 70, 19 / 40 * 255 = 121.
        QTest::newRow("direct") << QByteArray("Direct") << 57 << 70 << 121;
        // The ramp starts again every 10 mm: 9 mm is 0.9 of a unit, about 230, while 11 mm is 0.1
        // of the next one, about 26 and within the tolerance of 28. 19 mm is 0.9 again.
        QTest::newRow("repeat") << QByteArray("Repeat") << 230 << 28 << 230;
        // The second unit runs backwards: 11 mm is 0.9 from black and stays near 230, and 19 mm is
        // 0.1 and nearly black. The samples at 9 and 11 stand on either side of the turn, which
        // tells this from repeating.
        QTest::newRow("reflect") << QByteArray("Reflect") << 230 << 230 << 28;
    }

    void gradientMaps()
    {
        QFETCH(QByteArray, mapType);
        QFETCH(int, at9);
        QFETCH(int, at11);
        QFETCH(int, at19);
        const QImage image = draw(paintedSquare("<ofd:AxialShd StartPoint=\"0 0\" EndPoint=\"40 0\" MapType=\"" +
                                                mapType + "\" MapUnit=\"10\">" + blackToWhite() + "</ofd:AxialShd>"));
        QVERIFY(!image.isNull());
        QVERIFY(qAbs(grayAt(image, 9, 20) - at9) < 20);
        QVERIFY(qAbs(grayAt(image, 11, 20) - at11) < 20);
        QVERIFY(qAbs(grayAt(image, 19, 20) - at19) < 20);
    }

    // An elliptic radial gradient: it reaches white sooner across its axis than along it.
    void radialEccentricity()
    {
        // With radius 20 and eccentricity 0.8 the short half axis is 20 * sqrt(1 - 0.64) = 12 mm.
        // Both samples lie 8 mm from the centre: along the axis 8 / 20 * 255 = 102, across it 8 /
        // 12 * 255 = 170. A plain circle would give 102 for both.
        const QImage image = draw(paintedSquare("<ofd:RadialShd StartPoint=\"20 20\" EndPoint=\"20 20\" EndRadius=\"20\" "
                                                "Eccentricity=\"0.8\" Angle=\"0\">" + blackToWhite() + "</ofd:RadialShd>"));
        QVERIFY(!image.isNull());
        const int along = grayAt(image, 28, 20), across = grayAt(image, 20, 28);
        QVERIFY2(qAbs(along - 102) < 20 && qAbs(across - 170) < 20,
                 qPrintable(QStringLiteral("%1 %2").arg(along).arg(across)));
    }

    void gouraudShadings()
    {
        const QImage triangle = draw(paintedSquare(
            "<ofd:GouraudShd><ofd:Point x=\"2\" y=\"2\" EdgeFlag=\"0\"><ofd:Color Value=\"255 0 0\"/></ofd:Point>"
            "<ofd:Point x=\"38\" y=\"2\" EdgeFlag=\"0\"><ofd:Color Value=\"0 255 0\"/></ofd:Point>"
            "<ofd:Point x=\"20\" y=\"38\" EdgeFlag=\"0\"><ofd:Color Value=\"0 0 255\"/></ofd:Point></ofd:GouraudShd>"));
        QVERIFY(!triangle.isNull());
        // These are pixels, each a little inside one corner. At 6, 4 mm the weights are about 0.86
        // red, 0.08 green and 0.06 blue, so red is near 220 and the limits leave room for
        // rounding.
        const QRgb red = triangle.pixel(60, 40), green = triangle.pixel(340, 40), blue = triangle.pixel(200, 340);
        QVERIFY(qRed(red) > 180 && qGreen(red) < 100);
        QVERIFY(qGreen(green) > 180 && qRed(green) < 100);
        QVERIFY(qBlue(blue) > 180 && qRed(blue) < 100);
        QCOMPARE(triangle.pixel(20, 380), qRgb(255, 255, 255)); // outside the triangle

        // The points carry no edge flags; two vertices per row split the four into a black row at
        // y = 0 and a white one at y = 40. The gray is then 255 * y / 40: about 26, 128 and 230 at
        // the three heights tested.
        const QImage lattice = draw(paintedSquare(
            "<ofd:LaGouraudShd VerticesPerRow=\"2\"><ofd:Point x=\"0\" y=\"0\"><ofd:Color Value=\"0 0 0\"/></ofd:Point>"
            "<ofd:Point x=\"40\" y=\"0\"><ofd:Color Value=\"0 0 0\"/></ofd:Point>"
            "<ofd:Point x=\"0\" y=\"40\"><ofd:Color Value=\"255 255 255\"/></ofd:Point>"
            "<ofd:Point x=\"40\" y=\"40\"><ofd:Color Value=\"255 255 255\"/></ofd:Point></ofd:LaGouraudShd>"));
        QVERIFY(!lattice.isNull());
        QVERIFY(grayAt(lattice, 20, 4) < 50);
        QVERIFY(qAbs(grayAt(lattice, 20, 20) - 128) < 20);
        QVERIFY(grayAt(lattice, 20, 36) > 200);
    }

    // Text painted with a gradient shows its colours and stays the page's text.
    void textWithShading()
    {
        // The gradient spans the object's 40 mm while the glyph covers roughly 5 to 35, so its
        // left strokes lean to red and its right ones to blue.
        auto page = firstPage("<ofd:TextObject ID=\"9\" Boundary=\"0 0 40 40\" Font=\"2\" Size=\"30\"><ofd:FillColor>"
                              "<ofd:AxialShd StartPoint=\"0 0\" EndPoint=\"40 0\"><ofd:Segment Position=\"0\">"
                              "<ofd:Color Value=\"255 0 0\"/></ofd:Segment><ofd:Segment Position=\"1\">"
                              "<ofd:Color Value=\"0 0 255\"/></ofd:Segment></ofd:AxialShd></ofd:FillColor>"
                              "<ofd:TextCode X=\"5\" Y=\"32\">田</ofd:TextCode></ofd:TextObject>");
        QVERIFY(page);
        // Rendered here instead of through draw(), because the same page is asked for its text
        // afterwards.
        const QImage image = renderPage(m_factory.get(), page.get(), 40 * kPixelsPerMm);
        int reddish = 0, bluish = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Red stays above 150 only left of about 16.5 mm, and blue only right of about
                // 23.5, so strokes in the middle count for neither. The green limit keeps white
                // paper and pale glyph edges out.
                reddish += qRed(p) > 150 && qBlue(p) < 110 && qGreen(p) < 80;
                bluish += qBlue(p) > 150 && qRed(p) < 110 && qGreen(p) < 80;
            }
        }
        QVERIFY(reddish > 50 && bluish > 50);
        QCOMPARE(pageText(page.get()), QStringLiteral("田"));
    }

    void imageBorder()
    {
        // White on white paper: the image itself leaves no trace, so colour on the page can come
        // only from the border.
        QImage white(8, 8, QImage::Format_RGB32);
        white.fill(Qt::white);
        QByteArray png;
        // The buffer writes straight into png and has to be open for writing before save() is
        // called.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        white.save(&buffer, "PNG");
        const QImage image = draw("<ofd:ImageObject ID=\"9\" ResourceID=\"8\" Boundary=\"10 10 20 20\" "
                                  "CTM=\"20 0 0 20 0 0\"><ofd:Border LineWidth=\"1\"><ofd:BorderColor Value=\"255 0 0\"/>"
                                  "</ofd:Border></ofd:ImageObject>",
                                  "<ofd:MultiMedias><ofd:MultiMedia ID=\"8\" Type=\"Image\" Format=\"PNG\">"
                                  "<ofd:MediaFile>white.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>",
                                  {{"Doc_0/Res/white.png", png}});
        QVERIFY(!image.isNull());
        // The first pixel is at 10, 20 mm, on the left edge of the image where the border runs.
        // The second is the image's centre, which must remain pure white, so the border colour may
        // not spread inwards.
        const QRgb edge = image.pixel(100, 200), inside = image.pixel(200, 200);
        QVERIFY(qRed(edge) > 200 && qGreen(edge) < 60);
        QCOMPARE(inside, qRgb(255, 255, 255));
    }

    // Weight 700 with a regular face: the glyphs are drawn thicker.
    void syntheticBold()
    {
        const QByteArray text = "<ofd:TextObject ID=\"9\" Boundary=\"0 0 40 40\" Font=\"2\" Size=\"8\"%1>"
                                "<ofd:TextCode X=\"2\" Y=\"20\">IIII</ofd:TextCode></ofd:TextObject>";
        // QByteArray::replace changes the array in place, hence the temporary copy for each
        // variant; %1 is just a marker here. Upright strokes gain the most from emboldening, which
        // suits a run of the letter I.
        const int regular = inkPixels(draw(QByteArray(text).replace("%1", "")));
        const int bold = inkPixels(draw(QByteArray(text).replace("%1", " Weight=\"700\"")));
        // Without the check on regular, a blank first drawing would let any ink in the second one
        // pass as bold.
        QVERIFY2(regular > 0 && bold > regular * 1.2, qPrintable(QStringLiteral("%1 %2").arg(regular).arg(bold)));
    }

    // DeltaX entries belong to printed characters: the line break and indentation the producer
    // put before the text take none.
    void layoutWhitespaceTakesNoDeltas()
    {
        auto page = firstPage("<ofd:TextObject ID=\"9\" Boundary=\"0 0 40 40\" Font=\"2\" Size=\"5\">"
                              "<ofd:TextCode X=\"2\" Y=\"20\" DeltaX=\"5 5\">\n      XYZ\n    </ofd:TextCode>"
                              "</ofd:TextObject>");
        QVERIFY(page);
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        QVERIFY(selector);
        // The selector must not return the line breaks and indentation either, only the three
        // letters.
        QCOMPARE(toQString(selector->GetText(0, selector->GetCharCount())), QStringLiteral("XYZ"));
        // X starts at 2 mm and the two entries of 5 put Y at 7 and Z at 12. If the line break and
        // the six spaces before X used them up, Y and Z would not reach these places. The
        // tolerance is 1 point, about 0.35 mm.
        QVERIFY(qAbs(selector->GetCharBox(1).left - pointsOf(7, 0).x()) < 1);
        QVERIFY(qAbs(selector->GetCharBox(2).left - pointsOf(12, 0).x()) < 1);
    }

    // A character that no font can draw stays in place in the page's text.
    void undrawableCharactersAreText()
    {
        // U+E000 is a private use code point with no standard glyph. With steps of 5 mm it stands
        // at 12, between B at 7 and C at 17.
        auto page = firstPage("<ofd:TextObject ID=\"9\" Boundary=\"0 0 40 40\" Font=\"2\" Size=\"5\">"
                              "<ofd:TextCode X=\"2\" Y=\"20\" DeltaX=\"5 5 5 5\">AB&#xE000;CD</ofd:TextCode>"
                              "</ofd:TextObject>");
        QVERIFY(page);
        QCOMPARE(pageText(page.get()), QStringLiteral("AB\uE000CD"));
        PdfAutoPtr<IPDFTextSearch> search(page->GetTextSearch());
        WideText needle(QStringLiteral("B\uE000C"));
        QVERIFY(search->Start(&needle, true, false, 0));
        QVERIFY(search->FindNext());
        // The match crosses the undrawable character and must still be one rectangle, not one
        // piece on each side of it.
        QCOMPARE(search->GetRectCount(), 1);
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        // The box has to have a width and lie within 11.5 to 17.5 mm, its own place in the line,
        // so the character can be selected like its neighbours.
        const PdfRectF box = selector->GetCharBox(2);
        QVERIFY(box.left > pointsOf(11.5f, 0).x() && box.right < pointsOf(17.5f, 0).x() && box.right > box.left);
    }

    // A CGTransform without GlyphCount gives its character one glyph.
    void glyphCountDefaultsToOne()
    {
        // The test embeds a font from the system, so it runs only where that path exists;
        // elsewhere QSKIP ends it without a failure.
        const QByteArray font = readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        if (font.isEmpty())
            QSKIP("no DejaVu Sans to embed");
        const QByteArray resources = "<ofd:Fonts><ofd:Font ID=\"4\" FontName=\"Embedded\"><ofd:FontFile>f.ttf</ofd:FontFile>"
                                     "</ofd:Font></ofd:Fonts>";
        // The transform names a glyph by index for the character at position 0 and leaves the
        // counts out. Drawing uses that index, while the page's text must still be the x of the
        // TextCode.
        const QByteArray text = "<ofd:TextObject ID=\"9\" Boundary=\"0 0 40 40\" Font=\"4\" Size=\"10\">"
                                "<ofd:CGTransform CodePosition=\"0\"><ofd:Glyphs>43</ofd:Glyphs></ofd:CGTransform>"
                                "<ofd:TextCode X=\"5\" Y=\"20\">x</ofd:TextCode></ofd:TextObject>";
        // The resources replace the default font list: the embedded face is font 4.
        QMap<QString, QByteArray> files = ofdFiles(text, QByteArray(), "0 0 40 40");
        // The search text must equal byte for byte what ofdFiles writes. If it does not, replace()
        // changes nothing and font 4 is never declared.
        files["Doc_0/PublicRes.xml"].replace("<ofd:Fonts><ofd:Font ID=\"2\" FontName=\"宋体\" FamilyName=\"宋体\"/></ofd:Fonts>",
                                             resources);
        files["Doc_0/Res/f.ttf"] = font;
        m_doc = open(zipArchive(files));
        QVERIFY(m_doc);
        PdfAutoPtr<IPDFDocPages> pages(m_doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 400)) > 100);
        QCOMPARE(pageText(page.get()), QStringLiteral("x"));
    }

    // A substitute face keeps to the producer's advances: its wide glyphs do not overlap.
    void substituteGlyphsFitTheirAdvances()
    {
        // At size 5 the steps of 2.5 mm are half an em, less than W and M usually take up in a
        // proportional face. The letters start at 2, 4.5, 7 and 9.5 mm.
        QMap<QString, QByteArray> files = ofdFiles("<ofd:TextObject ID=\"9\" Boundary=\"0 0 40 40\" Font=\"2\" Size=\"5\">"
                                                   "<ofd:TextCode X=\"2\" Y=\"20\" DeltaX=\"2.5 2.5 2.5\">WMWM</ofd:TextCode>"
                                                   "</ofd:TextObject>",
                                                   QByteArray(), "0 0 40 40");
        // Font 2 keeps its ID but names a face that is not installed, which forces a substitute.
        // This replacement too depends on the exact text from ofdFiles.
        files["Doc_0/PublicRes.xml"].replace("FontName=\"宋体\" FamilyName=\"宋体\"", "FontName=\"NoSuchFace\"");
        m_doc = open(zipArchive(files));
        QVERIFY(m_doc);
        PdfAutoPtr<IPDFDocPages> pages(m_doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        QVERIFY(selector);
        QCOMPARE(selector->GetCharCount(), 4);
        // Compares the three neighbouring pairs. The slack of 0.3 points is about 0.1 mm, against
        // a step of about 7.1 points.
        for (int i = 0; i + 1 < 4; ++i)
            QVERIFY2(selector->GetCharBox(i).right <= selector->GetCharBox(i + 1).left + 0.3f, qPrintable(QString::number(i)));
    }

    // Read downwards: characters without DeltaY stack an em apart, in reading order.
    void verticalWriting()
    {
        auto page = firstPage("<ofd:TextObject ID=\"9\" Boundary=\"0 0 40 40\" Font=\"2\" Size=\"5\" ReadDirection=\"90\">"
                              "<ofd:TextCode X=\"10\" Y=\"5\">一二三</ofd:TextCode></ofd:TextObject>");
        QVERIFY(page);
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        QVERIFY(selector);
        QCOMPARE(selector->GetCharCount(), 3);
        // White space is removed first, so a separator reported between the stacked characters
        // does not matter, only their order.
        QCOMPARE(toQString(selector->GetText(0, 3)).remove(QRegularExpression(QStringLiteral("\\s"))),
                 QStringLiteral("一二三"));
        for (int i = 0; i < 3; ++i) {
            const PdfRectF box = selector->GetCharBox(i);
            const float centre = (box.top + box.bottom) / 2;
            // The centres are expected at 3, 8 and 13 mm from the top. One em is about 14.2
            // points, so a tolerance of 5 cannot take one character for the next.
            QVERIFY2(qAbs(centre - pointsOf(0, 3 + 5 * i).y()) < 5, qPrintable(QString::number(centre)));
            QVERIFY(qAbs(box.left - pointsOf(10, 0).x()) < 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestOfdDrawing)
#include "tst_ofd_drawing.moc"
