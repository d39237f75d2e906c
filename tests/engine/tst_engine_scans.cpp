// Big scanned pictures and dense drawings are drawn whole, in PDF and in OFD, at the resolution
// the drawing needs and within the document's memory; only what the memory cannot hold even
// reduced is left out, and the page then says so. Fixtures are made at test time: pictures of
// one colour (a few bits a JPEG block) and generated plots.
#include "OfdTestSupport.h"
#include "ScanPages.h"
#include "ZipTestReader.h"

#include <kestrum/diagnostics.h>

#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// The picture's colour, as the page shows it.
constexpr QRgb kScanColour = 0xffc83c28;

// A sanitized build draws a quarter of a dense plot's markers: the same drawing and conversion,
// in a share of the time it takes there.
#ifdef LEXVANE_SANITIZED_BUILD
constexpr int kMarkerShare = 4;
#else
constexpr int kMarkerShare = 1;
#endif

PdfAutoPtr<IPDFDocPage> firstPage(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(0) : nullptr);
}

// Pixels of the image further than a JPEG's rounding from colour.
int pixelsOtherThan(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) > 6 || qAbs(qGreen(p) - qGreen(colour)) > 6
                || qAbs(qBlue(p) - qBlue(colour)) > 6)
                ++n;
        }
    }
    return n;
}

uint64_t memoryUsed(IPDFDocument* doc)
{
    DocumentFigures f;
    GetDocumentFigures(doc, &f);
    return f.memoryUsed;
}

uint64_t memoryPeak(IPDFDocument* doc)
{
    DocumentFigures f;
    GetDocumentFigures(doc, &f);
    return f.memoryPeak;
}

// A build with AddressSanitizer runs heavy rows many times slower: they are drawn smaller there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

} // namespace

class TestEngineScans : public FactoryTest {
    Q_OBJECT

    // A PDF page and an OFD page of the picture's size at 600 dpi, showing it whole.
    QByteArray scan(bool pdf, int w, int h)
    {
        const QByteArray picture =
            scanpages::flatJpeg(w, h, qRed(kScanColour), qGreen(kScanColour), qBlue(kScanColour));
        return pdf ? scanpages::scanPdf({picture}, w, h, w * 72.0 / 600, h * 72.0 / 600)
                   : enginetest::scanOfd(picture, w * 25.4 / 600, h * 25.4 / 600);
    }

    // The document written in the other format, opened.
    PdfAutoPtr<IPDFDocument> converted(IPDFDocument* doc, bool fromPdf)
    {
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        if (!(fromPdf ? doc->SaveAsOfd(out.get(), 0, nullptr) : doc->SaveAsPdf(out.get(), 0, nullptr)))
            return PdfAutoPtr<IPDFDocument>();
        return open(raw->data());
    }

private slots:
    void bigPicturesAreDrawn_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        for (bool pdf : {true, false}) {
            const char* format = pdf ? "PDF" : "OFD";
            QTest::addRow("%s, A3 at 600 dpi", format) << pdf << 7016 << 9921;
            QTest::addRow("%s, past 100 million pixels", format) << pdf << 10240 << 10240;
        }
    }

    // Drawn at the size of a view or a thumbnail, the picture is decoded reduced: the page shows
    // its colour whole within a memory the picture's full decoding (over 200 MB) passes. Written
    // in the other format and opened again, it shows the same. Where the memory cannot hold it
    // even reduced, it is left out and the page says it is incomplete.
    void bigPicturesAreDrawn()
    {
        QFETCH(bool, pdf);
        QFETCH(int, w);
        QFETCH(int, h);
        auto doc = open(scan(pdf, w, h));
        QVERIFY(doc);
        QVERIFY(SetDocumentMemoryLimit(doc.get(), memoryUsed(doc.get()) + (64u << 20)));
        auto page = firstPage(doc.get());
        const QImage drawn = renderPage(m_factory.get(), page.get(), 300);
        QCOMPARE(pixelsOtherThan(drawn, kScanColour), 0);
        QVERIFY(!page->IsIncomplete());
        // A thumbnail's size too.
        QCOMPARE(pixelsOtherThan(renderPage(m_factory.get(), page.get(), 60), kScanColour), 0);

        QVERIFY(SetDocumentMemoryLimit(doc.get(), size_t(2) << 30));
        auto other = converted(doc.get(), pdf);
        QVERIFY(other);
        QVERIFY(!doc->IsTooLargeToConvert());
        auto otherPage = firstPage(other.get());
        QCOMPARE(pixelsOtherThan(renderPage(m_factory.get(), otherPage.get(), 300), kScanColour), 0);
        QVERIFY(!otherPage->IsIncomplete());

        // Not even the picture reduced fits: left out (where no band of it fits), and said. MuPDF
        // gives the failed decoding up without a word and draws on.
        auto tight = open(scan(pdf, w, h));
        QVERIFY(tight);
        auto tightPage = firstPage(tight.get());
        // The page's list is recorded (the picture in it still compressed) before the memory
        // is lowered: the decoding alone is refused.
        QVERIFY(PdfAutoPtr<IPDFTextSearch>(tightPage->GetTextSearch()));
        QVERIFY(SetDocumentMemoryLimit(tight.get(), memoryUsed(tight.get()) + (16u << 10)));
        // Drawn in one band: the refused decoding is the last thing asked for.
        const QImage cut = renderPage(m_factory.get(), tightPage.get(), 150);
        QVERIFY(pixelsOtherThan(cut, kScanColour) > 0);
        QVERIFY(tightPage->IsIncomplete());
    }

    void bandsShareThePicture_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("PDF") << true;
        QTest::newRow("OFD") << false;
    }

    // A render in bands has the picture decoded once for all of them, where the memory holds
    // the part the render shows (13 MB here): a render at another size, whose bands fall on
    // other rows of the picture, finds that part decoded and holds nothing more. Where the memory
    // holds only a band's part, each band decodes its own, and the page is still drawn whole and
    // not said to be incomplete.
    void bandsShareThePicture()
    {
        QFETCH(bool, pdf);
        auto doc = open(scan(pdf, 7016, 9921));
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        QVERIFY(PdfAutoPtr<IPDFTextSearch>(page->GetTextSearch()));
        for (const uint64_t room : {uint64_t(6) << 20, uint64_t(64) << 20}) {
            QVERIFY(SetDocumentMemoryLimit(doc.get(), memoryUsed(doc.get()) + room));
            const QImage drawn = renderPage(m_factory.get(), page.get(), 1200);
            QCOMPARE(pixelsOtherThan(drawn, kScanColour), 0);
            QVERIFY(!page->IsIncomplete());
        }
        // Both sizes decode the picture at a quarter of its size (1754 x 2480 pixels).
        const uint64_t held = memoryUsed(doc.get());
        QCOMPARE(pixelsOtherThan(renderPage(m_factory.get(), page.get(), 1000), kScanColour), 0);
        QVERIFY(!page->IsIncomplete());
        QVERIFY2(memoryUsed(doc.get()) < held + (uint64_t(2) << 20),
                 qPrintable(QStringLiteral("%1 bytes more").arg(qint64(memoryUsed(doc.get()) - held))));
    }

    // The pictures of a scanned OFD (the document's resources, as a conversion writes them) are
    // kept as the PDF's are: within what the memory holds, read again once let go. Drawn page
    // after page within a memory below what all of them take, every page is whole.
    void documentPicturesAreNotKeptForever()
    {
        const int count = 24, w = 600, h = 800;
        QVector<QByteArray> pictures;
        int bytes = 0;
        for (int i = 0; i < count; ++i) {
            QRandomGenerator random(quint32(i + 1));
            pictures << scanpages::jpeg(w, h, [&](int, unsigned char* row) {
                for (int x = 0; x < 3 * w; ++x)
                    row[x] = static_cast<unsigned char>(random.bounded(256));
            });
            bytes += pictures.last().size();
        }
        auto pdf = open(scanpages::scanPdf(pictures, w, h, w * 72.0 / 100, h * 72.0 / 100));
        QVERIFY(pdf);
        auto doc = converted(pdf.get(), true);
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        QCOMPARE(pages->GetCount(), count);
        QVERIFY(SetDocumentMemoryLimit(doc.get(), memoryUsed(doc.get()) + uint64_t(bytes) / 2));
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
            QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 120)) > 0);
            QVERIFY2(!page->IsIncomplete(), qPrintable(QStringLiteral("page %1").arg(i)));
            PdfAutoPtr<IPDFRenderCache>(page->GetRenderCache())->Clear();
        }
    }

    void densePlotsAreDrawnWhole_data()
    {
        QTest::addColumn<int>("markers");
        QTest::addColumn<bool>("readBack");
        QTest::addColumn<bool>("inAnnotation");
        QTest::newRow("200000 markers") << 200000 << true << false;
        QTest::newRow("500000 markers") << 500000 << false << false;
        QTest::newRow("200000 markers in a stamp's appearance") << 200000 << false << true;
        // The marker's path written once, each marker a composite unit placing it: tens of bytes a
        // marker, which the reader parses whole.
        QTest::newRow("500000 markers, read back") << (kSanitized ? 100000 : 500000) << true << false;
    }

    // A one-page scatter plot of hundreds of thousands of markers is drawn whole, read whole for
    // its text, and converts to OFD; the OFD of 200000 and of 500000 opens and is drawn whole, as
    // the PDF. The same as an annotation's appearance converts within the same page's limit.
    void densePlotsAreDrawnWhole()
    {
        QFETCH(int, markers);
        QFETCH(bool, readBack);
        QFETCH(bool, inAnnotation);
        auto doc = open(scanpages::scatterPdf(markers / kMarkerShare, inAnnotation));
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 200)) > 0);
        QVERIFY(!page->IsIncomplete());
        page->UnloadContent();
        QVERIFY(PdfAutoPtr<IPDFTextSearch>(page->GetTextSearch()));
        QVERIFY(!page->IsIncomplete());
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        QVERIFY(doc->SaveAsOfd(out.get(), 0, nullptr));
        QVERIFY(!doc->IsTooLargeToConvert());
        if (!readBack)
            return;
        auto ofd = open(raw->data());
        QVERIFY(ofd);
        auto ofdPage = firstPage(ofd.get());
        const QImage pdfDrawn = renderPage(m_factory.get(), page.get(), 300);
        const QImage ofdDrawn = renderPage(m_factory.get(), ofdPage.get(), 300);
        QVERIFY(!ofdPage->IsIncomplete());
        QCOMPARE(ofdDrawn.size(), pdfDrawn.size());
        int differ = 0;
        for (int y = 0; y < pdfDrawn.height(); ++y)
            for (int x = 0; x < pdfDrawn.width(); ++x) {
                const QRgb a = pdfDrawn.pixel(x, y), b = ofdDrawn.pixel(x, y);
                differ += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 48;
            }
        QVERIFY2(differ < pdfDrawn.width() * pdfDrawn.height() / 100, qPrintable(QString::number(differ)));
    }

    // What a conversion writes counts in the document's memory: the page's text was held whole at
    // once, so the peak of a document converted right after opening is no less.
    void conversionMemoryIsCounted()
    {
        auto doc = open(scanpages::scatterPdf(50000));
        QVERIFY(doc);
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        QVERIFY(doc->SaveAsOfd(out.get(), 0, nullptr));
        const QByteArray content = zipEntries(raw->data()).value("Doc_0/Pages/Page_0/Content.xml");
        QVERIFY(content.size() > (1 << 20));
        QVERIFY2(memoryPeak(doc.get()) >= uint64_t(content.size()),
                 qPrintable(QStringLiteral("%1 of %2").arg(memoryPeak(doc.get())).arg(content.size())));
    }

    void bigPagesKeepTheirSize_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<double>("side");
        QTest::addColumn<bool>("whole");
        // A 20000 x 20000 scan as img2pdf places it (here a small picture on a page that size).
        QTest::newRow("15000 pt PDF page") << true << 15000.0 << true;
        QTest::newRow("57600 pt PDF page, the largest taken") << true << 57600.0 << true;
        QTest::newRow("60000 pt PDF page") << true << 60000.0 << false;
        QTest::newRow("5292 mm OFD page") << false << 5292.0 << true;
        QTest::newRow("30000 mm OFD page") << false << 30000.0 << false;
    }

    // A page up to the largest the engine takes converts to the other format and back at its own
    // size, showing its picture. A larger one is not silently made another size: an OFD page says
    // it is drawn in part, and neither converts.
    void bigPagesKeepTheirSize()
    {
        QFETCH(bool, pdf);
        QFETCH(double, side);
        QFETCH(bool, whole);
        const QByteArray picture = scanpages::flatJpeg(64, 64, qRed(kScanColour), qGreen(kScanColour), qBlue(kScanColour));
        auto doc = open(pdf ? scanpages::scanPdf({picture}, 64, 64, side, side) : enginetest::scanOfd(picture, side, side));
        QVERIFY(doc);
        // PDF pages are read at their size, OFD pages up to the largest taken.
        const double taken = pdf ? side : qMin(side * 72 / 25.4, 57600.0);
        auto page = firstPage(doc.get());
        QVERIFY(qAbs(page->GetSize().width - taken) < 0.1 && qAbs(page->GetSize().height - taken) < 0.1);
        QCOMPARE(pixelsOtherThan(renderPage(m_factory.get(), page.get(), 100), kScanColour), 0);
        QCOMPARE(page->IsIncomplete(), !pdf && !whole);

        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        QCOMPARE(pdf ? doc->SaveAsOfd(out.get(), 0, nullptr) : doc->SaveAsPdf(out.get(), 0, nullptr), whole);
        QCOMPARE(doc->IsTooLargeToConvert(), !whole);
        if (!whole) {
            QVERIFY(raw->data().isEmpty());
            return;
        }
        // There and back again.
        auto other = open(raw->data());
        QVERIFY(other);
        auto* again = new MemoryStream;
        PdfAutoPtr<IPDFStream> back(again);
        QVERIFY(pdf ? other->SaveAsPdf(back.get(), 0, nullptr) : other->SaveAsOfd(back.get(), 0, nullptr));
        auto returned = open(again->data());
        QVERIFY(returned);
        for (IPDFDocument* d : {other.get(), returned.get()}) {
            auto p = firstPage(d);
            QVERIFY2(qAbs(p->GetSize().width - taken) < 0.1 && qAbs(p->GetSize().height - taken) < 0.1,
                     qPrintable(QStringLiteral("%1 x %2").arg(p->GetSize().width).arg(p->GetSize().height)));
            QCOMPARE(pixelsOtherThan(renderPage(m_factory.get(), p.get(), 100), kScanColour), 0);
            QVERIFY(!p->IsIncomplete());
        }
    }
};

QTEST_GUILESS_MAIN(TestEngineScans)
#include "tst_engine_scans.moc"
