// The pixels the renderer leaves in engine bitmaps: PDF fixtures drawn exactly as before the
// bitmap passes and bands were reworked, and the alpha bytes of RGB32 bitmaps however they were
// filled and drawn.
#include "OfdTestSupport.h"
#include "PdfBytes.h"

#include <QCryptographicHash>
#include <QtTest>

#include <cstring>

using namespace enginetest;
using namespace nsKestrum;

namespace {

enum class Drawing { None, Whole, Interrupted };

// Pixels of the area whose colour is not the given one.
int differing(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFFu) != (colour & 0xFFFFFFu);
    }
    return n;
}

// A digest of the pixels of a bitmap (row padding left out).
QByteArray pixelDigest(IPDFBitmap* bitmap)
{
    const int bytesPerPixel = bitmap->GetFormat() == 8 ? 1 : 4;
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int y = 0; y < bitmap->GetHeight(); ++y)
        hash.addData(reinterpret_cast<const char*>(bitmap->GetBuffer()) + qsizetype(y) * bitmap->GetPitch(),
                     bitmap->GetWidth() * bytesPerPixel);
    return hash.result().toHex().left(16);
}

// A 300 x 100 page whose content is one transparency group: red, half-transparent green and
// blue squares side by side over the top half, the bottom half left blank.
QByteArray groupPagePdf()
{
    const QByteArray content = "1 0 0 rg 0 50 100 50 re f 0 0 1 rg 200 50 100 50 re f /Half gs 0 1 0 rg 100 50 100 50 re f";
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R"
                           " /Group << /S /Transparency /CS /DeviceRGB /I true >>"
                           " /Resources << /ExtGState << /Half << /ca 0.5 >> >> >> >>",
                           "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                               + "\nendstream"});
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 && qAbs(qBlue(a) - qBlue(b)) <= 2
        && qAbs(qAlpha(a) - qAlpha(b)) <= 2;
}

} // namespace

Q_DECLARE_METATYPE(Drawing)

class TestEnginePixels : public FactoryTest {
    Q_OBJECT

private slots:
    // Pages of PDF fixtures (fonts embedded) come out exactly as the renderer drew them before
    // its passes over the bitmap and its bands were made faster: digests of those renders, in
    // the three formats (544 on a transparent fill), several bands of rows each.
    void fixturePixelsUnchanged_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("digest");
        const struct {
            const char* file;
            int page;
            int format;
            const char* digest;
        } cases[] = {
            {"pdflatex-4-pages.pdf", 0, 32, "dc418dbbcbe35005"},
            {"pdflatex-4-pages.pdf", 0, 544, "ace6213834d7d9d5"},
            {"pdflatex-4-pages.pdf", 0, 8, "fa5f65ca8879a2d4"},
            {"pdflatex-outline.pdf", 1, 32, "7585b6691a2db5d1"},
            {"multicolumn.pdf", 0, 32, "eafa9856ce65d6b7"},
            {"multicolumn.pdf", 0, 544, "236c08a0c3bac4bc"},
            {"crazyones-pdfa.pdf", 0, 32, "bdfea7f33fe16f4b"},
            {"libre-office-link.pdf", 0, 32, "6fa32bca5361a806"},
            {"pdflatex-image.pdf", 0, 32, "0fbb493e38c01a78"},
            {"pdflatex-image.pdf", 0, 544, "a65c78e5e518375d"},
            // The picture as a render in one band draws it: bands share its decoding.
            {"cmyk-image.pdf", 0, 32, "18db50c93ca8fa2f"},
            {"cmyk-image.pdf", 0, 8, "1676744a1d3d8420"},
        };
        for (const auto& c : cases) {
            QTest::addRow("%s page %d format %d", c.file, c.page, c.format)
                << QString::fromLatin1(c.file) << c.page << c.format << QByteArray(c.digest);
        }
    }

    void fixturePixelsUnchanged()
    {
        QFETCH(QString, file);
        QFETCH(int, page);
        QFETCH(int, format);
        QFETCH(QByteArray, digest);
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/" + file)), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> p(pages->GetPage(page));
        PdfAutoPtr<IPDFRenderer> renderer(m_factory->GetRenderer());
        const PdfSizeF size = p->GetSize();
        const int width = 703, height = qRound(width * size.height / size.width);
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(format, width, height, 0));
        bitmap->Fill(format == 544 ? 0x00FFFFFF : 0xFFFFFFFF);
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        renderer->RenderPage(p.get(), 1, 0, device.get(), p->GetRenderMatrix(0, 0, 0, float(width), float(height)),
                             nullptr);
        QCOMPARE(pixelDigest(bitmap.get()), digest);
    }

    // A page drawn as a transparency group keeps each colour in its channel and blends over
    // what the bitmap held: a pending fill or pixels already written.
    void groupPageColours_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("written");
        QTest::newRow("32, fill pending") << 32 << false;
        QTest::newRow("32, pixels written") << 32 << true;
        QTest::newRow("544, fill pending") << 544 << false;
        QTest::newRow("544, pixels written") << 544 << true;
    }

    void groupPageColours()
    {
        QFETCH(int, format);
        QFETCH(bool, written);
        auto doc = open(groupPagePdf());
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
        PdfAutoPtr<IPDFRenderer> renderer(m_factory->GetRenderer());
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(format, 300, 100, 0));
        bitmap->Fill(0xFF2040C0);
        if (written)
            bitmap->GetBuffer();
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        QVERIFY(renderer->RenderPage(page.get(), 7, 0, device.get(), page->GetRenderMatrix(0, 0, 0, 300, 100), nullptr));
        const QImage image(bitmap->GetBuffer(), 300, 100, bitmap->GetPitch(), QImage::Format_ARGB32);
        const struct {
            QPoint at;
            QRgb colour;
        } expected[] = {
            {{50, 25}, qRgb(255, 0, 0)},
            {{150, 25}, qRgb(0x10, 0xA0, 0x60)}, // half green over the fill
            {{250, 25}, qRgb(0, 0, 255)},
            {{150, 75}, qRgb(0x20, 0x40, 0xC0)},
        };
        for (const auto& e : expected) {
            const QRgb got = image.pixel(e.at);
            QVERIFY2(near(got, e.colour), qPrintable(QStringLiteral("%1 at %2,%3").arg(got, 8, 16).arg(e.at.x()).arg(e.at.y())));
        }
    }

    // Every alpha byte of an RGB32 bitmap is 0xFF, also where nothing was drawn; the blank
    // bottom margin keeps the fill (black when never filled). The memory of a released bitmap
    // of the same size is used again: nothing of it shows through.
    void rgb32Bytes_data()
    {
        QTest::addColumn<bool>("filled");
        QTest::addColumn<quint32>("fill");
        QTest::addColumn<Drawing>("drawing");
        QTest::addColumn<QRgb>("margin");
        QTest::newRow("never filled") << false << 0u << Drawing::None << qRgb(0, 0, 0);
        QTest::newRow("never filled, drawn") << false << 0u << Drawing::Whole << qRgb(0, 0, 0);
        QTest::newRow("opaque fill") << true << 0xFFFFFFFFu << Drawing::None << qRgb(255, 255, 255);
        QTest::newRow("opaque fill, drawn") << true << 0xFFFFFFFFu << Drawing::Whole << qRgb(255, 255, 255);
        QTest::newRow("transparent fill") << true << 0x00FFFFFFu << Drawing::None << qRgb(255, 255, 255);
        QTest::newRow("transparent fill, drawn") << true << 0x00FFFFFFu << Drawing::Whole << qRgb(255, 255, 255);
        QTest::newRow("colour fill, interrupted") << true << 0xFF2040C0u << Drawing::Interrupted << qRgb(0x20, 0x40, 0xC0);
        QTest::newRow("transparent fill, interrupted") << true << 0x00FFFFFFu << Drawing::Interrupted
                                                       << qRgb(255, 255, 255);
    }

    void rgb32Bytes()
    {
        QFETCH(bool, filled);
        QFETCH(quint32, fill);
        QFETCH(Drawing, drawing);
        QFETCH(QRgb, margin);
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/pdflatex-4-pages.pdf")), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFRenderer> renderer(m_factory->GetRenderer());
        // Several bands of rows, so that an interrupted render leaves rows it never reached.
        const int width = 900, height = 1270;
        {
            PdfAutoPtr<IPDFBitmap> used(renderer->CreateBitmap(32, width, height, 0));
            std::memset(used->GetBuffer(), 0x5A, size_t(used->GetPitch()) * height);
        }
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, width, height, 0));
        QVERIFY(bitmap);
        if (filled)
            bitmap->Fill(fill);
        PdfAutoPtr<PauseAfter> pause(new PauseAfter(1));
        if (drawing != Drawing::None) {
            PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
            const PdfMatrix m = page->GetRenderMatrix(0, 0, 0, float(width), float(height));
            renderer->RenderPage(page.get(), 7, 0, device.get(), m, drawing == Drawing::Interrupted ? pause.get() : nullptr);
        }
        const QImage image(bitmap->GetBuffer(), width, height, bitmap->GetPitch(), QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                if (qAlpha(line[x]) != 255)
                    QFAIL(qPrintable(QStringLiteral("alpha %1 at %2,%3").arg(qAlpha(line[x])).arg(x).arg(y)));
            }
        }
        QCOMPARE(image.pixel(width / 2, height - 2), margin);
        QCOMPARE(image.pixel(3, height / 2), margin);
        const QRect top(0, 0, width, 250), lower(0, height / 2, width, height / 2);
        switch (drawing) {
        case Drawing::None:
            QCOMPARE(differing(image, image.rect(), margin), 0);
            break;
        case Drawing::Whole:
            // Black text shows on any fill but black.
            if (margin != qRgb(0, 0, 0)) {
                QVERIFY(differing(image, top, margin) > 100);
                QVERIFY(differing(image, lower, margin) > 100);
            }
            break;
        case Drawing::Interrupted:
            // Drawn at the top; the rows never reached keep the fill.
            QVERIFY(differing(image, top, margin) > 100);
            QCOMPARE(differing(image, lower, margin), 0);
            break;
        }
    }
};

QTEST_GUILESS_MAIN(TestEnginePixels)
#include "tst_engine_pixels.moc"
