// The print file of a picture job: the inked parts of page pictures, their compression in
// strips joined into one stream, and the file read back by the engine.
#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "print/PictureCoding.h"
#include "print/PictureDeflate.h"
#include "print/PicturePdfWriter.h"

#include <kestrum/kestrum.h>

#include <QPainter>
#include <QtTest>

#include <zlib.h>

using namespace nsKestrum;

namespace {

// Black "text": short bars on white, in rows of lines.
void drawText(QImage& image, const QRect& area)
{
    QPainter painter(&image);
    // The bars start at fractions of a pixel; antialiasing turns those fractions into grey edges,
    // so the text has more than two tones.
    painter.setRenderHint(QPainter::Antialiasing);
    // For the area 100,50,200,60 bars start at rows 50, 70 and 90 and at columns 100 to 260 in
    // steps of 40. Their ink covers 190 by 53 pixels, less than the area, since a bar that would
    // not fit is left out.
    for (int y = area.top(); y + 12 <= area.bottom(); y += 20) {
        for (int x = area.left(); x + 30 <= area.right(); x += 40)
            painter.fillRect(QRectF(x + 0.5, y + 0.3, 29, 12), Qt::black);
    }
}

// A grey photograph: a smooth ramp, all mid-tones.
void drawRamp(QImage& image, const QRect& area, bool colour)
{
    QPainter painter(&image);
    QLinearGradient ramp(area.topLeft(), area.bottomRight());
    // Both ends of the ramp are well below white, so the whole area counts as ink and the expected
    // part equals the area.
    ramp.setColorAt(0, colour ? QColor(200, 60, 40) : QColor(60, 60, 60));
    ramp.setColorAt(1, colour ? QColor(40, 90, 200) : QColor(200, 200, 200));
    painter.fillRect(area, ramp);
}

QImage blankPage(const QSize& size, QImage::Format format)
{
    QImage image(size, format);
    // A new image holds undefined pixels until it is filled.
    image.fill(Qt::white);
    return image;
}

QByteArray bytesOf(const picture::Bytes& bytes)
{
    return QByteArray(bytes.data(), int(bytes.size()));
}

// The part compressed strip by strip and joined, as the writer does.
picture::Bytes joined(const QImage& image, const picture::InkBand& band)
{
    const QVector<QRect> strips = picture::stripsOf(band);
    // Sized in advance because pointers to the elements are collected below; a vector that grew
    // meanwhile could move them.
    std::vector<picture::Bytes> parts(size_t(strips.size()));
    std::vector<const picture::Bytes*> pointers;
    for (int i = 0; i < strips.size(); ++i) {
        const picture::PixelRows rows = picture::PixelRows::of(image, strips.at(i));
        // The last strip is marked so that it can end the stream. A failure here or in joining
        // gives an empty result, which the caller checks for.
        if (!picture::encodeStrip(rows, band, i + 1 == strips.size(), &parts[size_t(i)]))
            return {};
        pointers.push_back(&parts[size_t(i)]);
    }
    picture::Bytes out;
    if (!picture::joinStrips(band, pointers, &out))
        return {};
    return out;
}

int differingPixels(const QImage& a, const QImage& b, int tolerance)
{
    // Images of different sizes give -1, so a comparison with 0 fails for them too.
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // A pixel counts once if at least one channel is off by more than the tolerance: with
            // 40, a difference of 40 passes and 41 counts. Alpha is not compared.
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance ||
                qAbs(qBlue(p) - qBlue(q)) > tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace

class PicturePdfTest : public QObject {
    Q_OBJECT
private slots:
    // Releases the documents opened by renderBack() while the application and the renderer still
    // exist; main() destroys the renderer afterwards.
    void cleanupTestCase() { m_documents.clear(); }
    void inkBands_data();
    void inkBands();
    void stripsJoinIntoOneStream_data();
    void stripsJoinIntoOneStream();
    void rowDeflateInflates_data();
    void rowDeflateInflates();
    void fileReadBack_data();
    void fileReadBack();

private:
    QImage renderBack(const QString& path, int index, const QSize& size);
    // Keeps the documents that renderBack() opened until cleanupTestCase() clears the list.
    QList<std::shared_ptr<DocumentDetail>> m_documents;
};

void PicturePdfTest::inkBands_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QList<QRect>>("rects");
    QTest::addColumn<QList<int>>("kinds"); // 0 grey line art, 1 grey photograph, 2 colour
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8}) {
        const QString name = format == QImage::Format_RGB32 ? QStringLiteral("colour image") : QStringLiteral("grey image");
        QTest::addRow("%s: blank", qPrintable(name)) << int(format) << "" << QList<QRect>() << QList<int>();
        // The expected rectangles are those of the bars, not of the areas: in 40,300,100,60 only
        // the bars at columns 40 and 80 fit, so the ink is 70 wide.
        QTest::addRow("%s: two text blocks", qPrintable(name))
            << int(format) << "text 100,50,200,60; text 40,300,100,60"
            << QList<QRect>({QRect(100, 50, 190, 53), QRect(40, 300, 70, 53)}) << QList<int>({0, 0});
        QTest::addRow("%s: photograph", qPrintable(name))
            << int(format) << "ramp 20,20,300,100" << QList<QRect>({QRect(20, 20, 300, 100)}) << QList<int>({1});
    }
    // Blocks a few rows apart are one part; a coloured one is colour.
    QTest::addRow("close blocks") << int(QImage::Format_RGB32) << "text 10,10,100,40; text 10,50,100,40"
                                  << QList<QRect>({QRect(10, 10, 70, 73)}) << QList<int>({0});
    // The first block's ink ends at row 42. In the row before this one the second block starts at
    // 50, leaving 7 white rows, and the two become one part; here it starts at 52, leaving 9, and
    // they stay apart.
    QTest::addRow("blocks apart") << int(QImage::Format_RGB32) << "text 10,10,100,40; text 10,52,100,40"
                                  << QList<QRect>({QRect(10, 10, 70, 33), QRect(10, 52, 70, 33)})
                                  << QList<int>({0, 0});
    QTest::addRow("colour") << int(QImage::Format_RGB32) << "colour 30,200,50,50"
                            << QList<QRect>({QRect(30, 200, 50, 50)}) << QList<int>({2});
}

void PicturePdfTest::inkBands()
{
    QFETCH(int, format);
    QFETCH(QString, content);
    QFETCH(QList<QRect>, rects);
    QFETCH(QList<int>, kinds);
    QImage image = blankPage(QSize(400, 500), QImage::Format_RGB32);
    // Items have the form "kind x,y,width,height" and are separated by semicolons. Empty content
    // gives no items, so the page stays blank and no parts are expected.
    for (const QString& item : content.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char(' '));
        const QStringList n = parts.at(1).split(QLatin1Char(','));
        const QRect area(n.at(0).toInt(), n.at(1).toInt(), n.at(2).toInt(), n.at(3).toInt());
        if (parts.at(0) == QLatin1String("text"))
            drawText(image, area);
        else
            drawRamp(image, area, parts.at(0) == QLatin1String("colour"));
    }
    // The page is painted in RGB32 and converted afterwards, so both formats start from the same
    // picture.
    image = image.convertToFormat(QImage::Format(format));
    const QVector<picture::InkBand> bands = picture::inkBands(image, picture::threadPool());
    QCOMPARE(bands.size(), rects.size());
    for (int i = 0; i < bands.size(); ++i) {
        QCOMPARE(bands.at(i).rect, rects.at(i));
        QCOMPARE(bands.at(i).gray, kinds.at(i) != 2);
        // Of the three kinds only line art, kind 0, is deflated; the grey photograph, kind 1, is
        // grey but not deflated, and colour is neither.
        QCOMPARE(bands.at(i).deflated(), kinds.at(i) == 0);
    }
    // Nothing outside the parts but white.
    QImage rest = image.convertToFormat(QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is compared.
        QPainter painter(&rest);
        for (const picture::InkBand& band : bands)
            painter.fillRect(band.rect, Qt::white);
    }
    // With the reported parts painted over, a single pixel left off-white means that ink was
    // missed; the tolerance of 0 catches even faint edges.
    QCOMPARE(differingPixels(rest, blankPage(rest.size(), QImage::Format_RGB32), 0), 0);
}

void PicturePdfTest::stripsJoinIntoOneStream_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("format");
    // Tall enough for several strips, with a last strip of a few rows.
    QTest::newRow("grey line art, deflated") << "text" << int(QImage::Format_RGB32);
    QTest::newRow("grey line art of a grey image") << "text" << int(QImage::Format_Grayscale8);
    QTest::newRow("grey photograph, JPEG") << "ramp" << int(QImage::Format_RGB32);
    QTest::newRow("colour, JPEG") << "colour" << int(QImage::Format_RGB32);
}

void PicturePdfTest::stripsJoinIntoOneStream()
{
    QFETCH(QString, content);
    QFETCH(int, format);
    QImage image = blankPage(QSize(333, 1100), QImage::Format_RGB32);
    const QRect area(5, 3, 321, 1093);
    if (content == QLatin1String("text"))
        drawText(image, area);
    else
        drawRamp(image, area, content == QLatin1String("colour"));
    image = image.convertToFormat(QImage::Format(format));
    const QVector<picture::InkBand> bands = picture::inkBands(image, picture::threadPool());
    // The text lines are 7 white rows apart, close enough to stay one part, so every content here
    // gives a single band.
    QCOMPARE(bands.size(), 1);
    const picture::InkBand band = bands.first();
    // Three strips are the least that include a first, a middle and a last one.
    QVERIFY(picture::stripsOf(band).size() >= 3);
    const picture::Bytes stream = joined(image, band);
    QVERIFY(!stream.empty());
    const QImage part = image.copy(band.rect).convertToFormat(QImage::Format_Grayscale8);
    if (band.deflated()) {
        // The zlib stream inflates, its check sum included, to the part's grey bytes.
        QByteArray raw(part.width() * part.height(), Qt::Uninitialized);
        // Holds the room available on entry and the bytes written on return. The buffer fits the
        // part exactly, so surplus data fails as well.
        uLongf size = uLongf(raw.size());
        QCOMPARE(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                            reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size())),
                 Z_OK);
        QCOMPARE(int(size), raw.size());
        // Compared row by row because the image pads its scan lines to a multiple of 4 bytes,
        // while the inflated rows follow each other without gaps.
        for (int y = 0; y < part.height(); ++y)
            QVERIFY(std::memcmp(raw.constData() + y * part.width(), part.constScanLine(y), size_t(part.width())) == 0);
        return;
    }
    // The joined JPEG decodes to what one JPEG of the whole part decodes to.
    picture::Bytes whole;
    // The reference uses the same rows, colour mode and quality, so strips and joining are the
    // only difference.
    QVERIFY(picture::encodeJpeg(picture::PixelRows::of(image, band.rect), band.gray, picture::kJpegQuality, &whole));
    const QImage fromStrips = QImage::fromData(bytesOf(stream), "JPEG");
    const QImage fromWhole = QImage::fromData(bytesOf(whole), "JPEG");
    QVERIFY(!fromStrips.isNull());
    QCOMPARE(fromStrips.size(), band.rect.size());
    QCOMPARE(fromStrips.isGrayscale(), band.gray);
    // No tolerance: a seam or a shift in tone at a strip's edge would show up as differing pixels.
    QCOMPARE(differingPixels(fromStrips, fromWhole, 0), 0);
}

void PicturePdfTest::rowDeflateInflates_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("strips");
    QTest::newRow("one pixel") << 1 << 1 << "noise" << 1;
    QTest::newRow("narrow rows, three strips") << 7 << 30 << "noise" << 3;
    // A deflate match covers at most 258 bytes, so a white row of 1000 takes several.
    QTest::newRow("white, runs past the longest match") << 1000 << 40 << "white" << 1;
    // Noise offers hardly any repeats, so the bytes have to go out mostly as literals.
    QTest::newRow("noise: literals of every value") << 259 << 64 << "noise" << 2;
    QTest::newRow("bars: runs and repeated rows") << 2049 << 300 << "bars" << 3;
    // Wider than the farthest distance: no match with the row above.
    QTest::newRow("rows wider than the window") << 40000 << 6 << "bars" << 2;
}

// The fast deflate of grey rows, strip by strip, inflates to the rows.
void PicturePdfTest::rowDeflateInflates()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, pattern);
    QFETCH(int, strips);
    // Starts out white, which is already the "white" pattern; the loop changes pixels for the
    // other two only.
    QByteArray pixels(width * height, char(0xff));
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char& p = pixels.data()[y * width + x];
            if (pattern == QLatin1String("noise")) {
                seed = seed * 1103515245u + 12345u;
                // Takes bits 16 to 23, because the lowest bits of such a generator repeat after
                // short periods.
                p = char(seed >> 16);
            } else if (pattern == QLatin1String("bars")) {
                // Bars with grey edges, their ends moving every few rows.
                const int at = (x + (y / 5) * 3) % 37;
                // Of every 37 pixels 20 are white, 15 black and the two between them grey. Rows 0
                // to 4 are equal; from row 5 the pattern shifts by 3, so column 0 is at position
                // 3.
                p = char(at < 20 ? 0xff : at == 20 || at == 36 ? 0x80 : 0x00);
            }
        }
    }
    picture::Bytes stream;
    // Rounded up so that the rows never need more strips than asked for: 30 rows in 3 strips give
    // 32 / 3 = 10 each.
    const int rowsPerStrip = (height + strips - 1) / strips;
    for (int top = 0; top < height; top += rowsPerStrip) {
        const int rows = qMin(rowsPerStrip, height - top);
        // Strips append to the same stream, each with its own deflater, and only the one that
        // reaches the last row is told to end it.
        picture::RowDeflater deflater(&stream, width, rows, top + rows >= height);
        for (int y = top; y < top + rows; ++y)
            deflater.addRow(reinterpret_cast<const uchar*>(pixels.constData()) + y * width);
        deflater.finish();
    }
    // The spare 16 bytes let output that is slightly too long show up as a wrong size.
    QByteArray inflated(pixels.size() + 16, Qt::Uninitialized);
    z_stream inflater;
    // Zeroed allocator fields make zlib use its own allocation functions.
    std::memset(&inflater, 0, sizeof inflater);
    // The negative window size means raw deflate: 15 bits, a window of 32768 bytes, with no zlib
    // header or check sum, as the deflater writes bare blocks.
    QCOMPARE(inflateInit2(&inflater, -15), Z_OK);
    inflater.next_in = reinterpret_cast<Bytef*>(stream.data());
    inflater.avail_in = uInt(stream.size());
    inflater.next_out = reinterpret_cast<Bytef*>(inflated.data());
    inflater.avail_out = uInt(inflated.size());
    const int result = inflate(&inflater, Z_FINISH);
    // The counters are read before the inflater is released, and the checks come after that, so a
    // failing one leaks nothing.
    const uLong produced = inflater.total_out;
    const uInt left = inflater.avail_in;
    inflateEnd(&inflater);
    QCOMPARE(result, Z_STREAM_END);
    // No input may remain: leftover bytes would mean that a strip before the last had ended the
    // stream.
    QCOMPARE(left, 0u);
    QCOMPARE(int(produced), pixels.size());
    QVERIFY(inflated.left(pixels.size()) == pixels);
}

// Opens the file anew and draws one page, counted from 0. A file that does not open or a page that
// is not there gives a null image, which the caller checks for.
QImage PicturePdfTest::renderBack(const QString& path, int index, const QSize& size)
{
    auto document = std::make_shared<DocumentDetail>(nullptr);
    if (!document->openDirect(path, QString()))
        return QImage();
    m_documents << document;
    PdfAutoPtr<IPDFDocPages> pages(document->pdfDocument()->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages ? pages->GetPage(index) : nullptr);
    if (!page)
        return QImage();
    DocumentRenderer::RenderRequest request(page);
    // The full size and the rectangle match, so the whole page is drawn; at the paper's size in
    // points a pixel of the result is a point of the sheet.
    request.fullSize = QSizeF(size);
    request.rect = QRectF(QPointF(0, 0), QSizeF(size));
    return DocumentRenderer::instance()->renderImage(request);
}

void PicturePdfTest::fileReadBack_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("colour pictures") << int(QImage::Format_RGB32);
    QTest::newRow("grey pictures") << int(QImage::Format_Grayscale8);
}

// Two sheets at 72 dpi, a pixel a point: a page picture with text, a photograph and a coloured
// area, then rectangles, lines and a label with transparency. The engine reads the file back
// and draws what was written where it was written.
void PicturePdfTest::fileReadBack()
{
    QFETCH(int, format);
    const QSize paper(300, 400);
    QImage picture = blankPage(QSize(260, 360), QImage::Format_RGB32);
    drawText(picture, QRect(10, 10, 240, 100));
    drawRamp(picture, QRect(10, 150, 240, 80), false);
    // A grey picture could not keep the colours, so its second ramp is drawn grey from the start.
    drawRamp(picture, QRect(10, 260, 240, 80), format == QImage::Format_RGB32);
    picture = picture.convertToFormat(QImage::Format(format));
    QImage label(QSize(80, 20), QImage::Format_ARGB32_Premultiplied);
    label.fill(Qt::transparent);
    {
        QPainter painter(&label);
        // Only the left 40 columns are painted; the right half keeps its full transparency.
        painter.fillRect(QRect(0, 0, 40, 20), QColor(0, 0, 255));
    }

    const QString path = QDir::current().absoluteFilePath(QStringLiteral("sheets-%1.pdf").arg(format));
    PicturePdfWriter writer;
    QVERIFY(writer.begin(path, QSizeF(paper), 72, QStringLiteral("大小模式-文档.pdf"), QStringLiteral("Creator")));
    writer.drawImage(QPoint(20, 20), picture);
    // Lies over the lower part of the picture, from row 350 on, and has to cover it because it is
    // drawn later.
    writer.fillRect(QRectF(200, 350, 50, 30), QColor(255, 0, 0));
    QVERIFY(writer.newPage());
    writer.drawImage(QPoint(0, 0), blankPage(paper, QImage::Format(format)));
    writer.drawLine(QLineF(10, 100, 290, 100), QColor(0x33, 0x33, 0x33), 2);
    writer.drawImage(QPoint(100, 200), label);
    // A picture's parts go under what is drawn after it, on a sheet that ends before they are
    // compressed.
    QImage block = blankPage(QSize(50, 50), QImage::Format(format));
    block.fill(Qt::black);
    writer.drawImage(QPoint(200, 300), block);
    // Inside the black block: if the block were placed on the sheet after this rectangle, the
    // green would be hidden.
    writer.fillRect(QRectF(210, 310, 10, 10), QColor(0, 255, 0));
    QVERIFY(writer.end());
    QVERIFY(!writer.hasError());

    QImage first = renderBack(path, 0, paper);
    QVERIFY(!first.isNull());
    first = first.convertToFormat(QImage::Format_RGB32);
    // The picture where it was drawn: text and the grey photograph nearly as they were (the
    // photograph went through JPEG), the paper around it white.
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    // Rows 0 to 239 of the picture hold the text and the grey ramp. The tolerance of 40 takes up
    // the losses of JPEG and of drawing the page again.
    QCOMPARE(differingPixels(first.copy(QRect(QPoint(20, 20), QSize(260, 240))), source.copy(0, 0, 260, 240), 40), 0);
    // Compares rows 280 to 339 of the sheet and so stops short of the red rectangle at 350, which
    // the source picture does not have.
    QCOMPARE(differingPixels(first.copy(QRect(QPoint(20, 280), QSize(260, 60))), source.copy(0, 260, 260, 60), 40), 0);
    QCOMPARE(QColor(first.pixel(5, 5)), QColor(Qt::white));
    // Row 365 is below the ramp, which ends at 359, in the part of the rectangle that lies over
    // white.
    QCOMPARE(QColor(first.pixel(225, 365)), QColor(Qt::red));

    QImage second = renderBack(path, 1, paper).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!second.isNull());
    // The line is 2 wide around row 100 with a grey value of 51; the bound of 100 leaves room for
    // smoothing at its edges.
    QVERIFY(qGray(second.pixel(150, 100)) < 100);
    QCOMPARE(QColor(second.pixel(150, 50)), QColor(Qt::white));
    // The label's opaque half covers, its transparent half lets the paper through.
    QCOMPARE(QColor(second.pixel(120, 210)), QColor(Qt::blue));
    // On the label, columns 100 to 139 are blue and 140 to 179 transparent, so 160 has to show the
    // white sheet.
    QCOMPARE(QColor(second.pixel(160, 210)), QColor(Qt::white));
    QCOMPARE(QColor(second.pixel(215, 315)), QColor(Qt::green));
    // Part of the same block outside the green rectangle, which shows that the block itself was
    // drawn.
    QCOMPARE(QColor(second.pixel(240, 340)), QColor(Qt::black));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    PicturePdfTest test;
    const int result = QTest::qExec(&test, argc, argv);
    // Runs while the application object still exists and after the test has let go of its
    // documents.
    DocumentRenderer::destroyInstance();
    return result;
}

#include "tst_picturepdf.moc"
