// Page pictures through DocumentRenderer: sizes, rotations, media box origins, pausing,
// appearance forms and the render options.
#include "PdfBytes.h"
#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "document/RenderOptions.h"

#include <kestrum/kestrum.h>

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace nsKestrum;

namespace {

QString fixture(const QString& relative)
{
    return QStringLiteral(LEXVANE_FIXTURES_DIR "/") + relative;
}

// A one-page PDF with a black 100 x 100 square at (150, 250) of a media box that starts at
// (100, 200).
QByteArray offsetPdf()
{
    // The page is 300 x 400 units. Less the origin, the square lies 50 to 150 from the left and 50
    // to 150 from the bottom, which is 250 to 350 from the top.
    const QByteArray content = "0 0 0 rg 150 250 100 100 re f\n";
    // The order matters: the objects refer to each other by number, and the first in the list is
    // object 1.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [100 200 400 600] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    return pdfFromObjects(objects);
}

// Counts pixels with a gray value below 200 of 255, so white paper and the faint edges of smoothed
// text are left out.
int inkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                ++n;
    return n;
}

// Mean position of the ink, as a share of the image's size.
QPointF inkCentre(const QImage& image)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200) {
                sx += x;
                sy += y;
                ++n;
            }
    // An image without ink gives (-1, -1), which no real share between 0 and 1 can equal, and
    // avoids dividing by zero.
    return n ? QPointF(sx / n / image.width(), sy / n / image.height()) : QPointF(-1, -1);
}

// A form the engine did not make: it draws nothing.
class PlainForm : public CPdfUnknown<IPDFAPForm> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool Prepare() override
    {
        // Counted so that annotationImage can tell that one render prepares the form exactly once.
        ++prepared;
        return true;
    }
    // A box 10.2 wide and 5 high, the same size as the rectangle annotationImage asks for.
    PdfRectF GetBBox() override { return {0, 10.2f, 0, 5}; }
    int prepared = 0;
};

} // namespace

class TestDocumentRenderer : public QObject {
    Q_OBJECT

    // Opened documents stay open for the whole test.
    QList<std::shared_ptr<DocumentDetail>> m_documents;

    // Opens a copy of the file and returns one of its pages, or a null pointer if copying, opening
    // or fetching the page fails. The document goes into m_documents, so it outlives the returned
    // page and can be reached there as the last entry.
    PdfAutoPtr<IPDFDocPage> openPage(const QString& path, int index = 0)
    {
        // The running number gives each opened document a file of its own, so the same fixture can
        // be opened again while the earlier copy is still in use.
        const QString copy = QDir::current().filePath(QString::number(m_documents.size()) + "-" + QFileInfo(path).fileName());
        QFile::remove(copy);
        if (!QFile::copy(path, copy))
            return {};
        auto document = std::make_shared<DocumentDetail>(nullptr);
        if (!document->openDirect(copy, QString()))
            return {};
        m_documents << document;
        PdfAutoPtr<IPDFDocPages> pages(document->pdfDocument()->GetPages());
        return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(index) : nullptr);
    }

    static DocumentRenderer* renderer() { return DocumentRenderer::instance(); }

private slots:
    // Closes the documents after the last test, before main() destroys the renderer.
    void cleanupTestCase() { m_documents.clear(); }

    void pageSizes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("rotation");
        // Four files times six rotations. -90 stands for a negative turn, and 45 for an angle that
        // is no quarter turn.
        for (const char* file : {"pdf/minimal-document.pdf", "pdf/pdflatex-4-pages.pdf", "ofd/helloworld.ofd", "ofd/Page5.ofd"})
            for (int rotation : {0, 90, 180, 270, -90, 45})
                QTest::addRow("%s %d", file, rotation) << QString::fromLatin1(file) << rotation;
    }

    void pageSizes()
    {
        QFETCH(QString, file);
        QFETCH(int, rotation);
        // Brings the angle to 0 to 3 quarter turns. -90 / 90 is -1, its remainder is -1, and
        // adding 4 gives 3, the same as 270. 45 / 90 is 0, so that page is expected upright.
        const int quarter = ((rotation / 90) % 4 + 4) % 4;
        // The page returned here is dropped; the call serves to open the document, whose pages are
        // then all visited.
        QVERIFY(openPage(fixture(file)));
        const PdfAutoPtr<IPDFDocPages> pages(m_documents.last()->pdfDocument()->GetPages());
        for (int index = 0; index < pages->GetCount(); ++index) {
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(index));
            QVERIFY(page);
            const PdfRectF box = page->GetMediaBox();
            // PDF heights run upwards, hence top minus bottom. The cast drops fractions, so a side
            // of 595.28 is expected as 595 pixels.
            const QSize upright(int(box.right - box.left), int(box.top - box.bottom));
            const QSize expected = quarter % 2 ? upright.transposed() : upright;

            DocumentRenderer::RenderRequest request(page);
            request.rotation = rotation;
            const QImage whole = renderer()->renderPageImage(request);
            QCOMPARE(whole.size(), expected);
            QCOMPARE(whole.format(), QImage::Format_RGB32);
            QVERIFY(inkPixels(whole) > 0);

            // An area at a zoom: the request's rectangle of the full render.
            const PdfSizeF size = page->GetSize();
            // fullSize describes the page as it appears after turning, so the sides are swapped
            // for an odd number of quarter turns.
            const QSizeF turned = quarter % 2 ? QSizeF(size.height, size.width) : QSizeF(size.width, size.height);
            request.scale = 1.5;
            request.fullSize = turned * request.scale;
            // toAlignedRect() grows the area to whole pixels, so 892.92 becomes 893 and the size
            // check below needs no rounding.
            request.rect = QRectF(QPointF(0, 0), request.fullSize).toAlignedRect();
            const QImage zoomed = renderer()->renderImage(request);
            QCOMPARE(zoomed.size(), request.rect.size().toSize());
            QVERIFY(inkPixels(zoomed) > 0);
        }
    }

    // Quarter turns move the ink as the page turns on screen: q = 1 clockwise.
    void rotationTurnsThePage()
    {
        auto page = openPage(fixture("pdf/pdflatex-4-pages.pdf"));
        QVERIFY(page);
        DocumentRenderer::RenderRequest request(page);
        const QPointF c = inkCentre(renderer()->renderPageImage(request));
        // Expected centres in image coordinates, with y downwards. A clockwise quarter turn takes
        // (x, y) to (1 - y, x): ink at (0.5, 0.3) moves to (0.7, 0.5).
        const QList<QPair<int, QPointF>> turns = {
            {90, QPointF(1 - c.y(), c.x())}, {180, QPointF(1 - c.x(), 1 - c.y())}, {270, QPointF(c.y(), 1 - c.x())}};
        for (const auto& turn : turns) {
            request.rotation = turn.first;
            const QPointF got = inkCentre(renderer()->renderPageImage(request));
            // The differences in x and y together may reach 2 percent of the image, which leaves
            // room for pixel rounding and smoothing.
            QVERIFY2((got - turn.second).manhattanLength() < 0.02,
                     qPrintable(QStringLiteral("%1: %2,%3").arg(turn.first).arg(got.x()).arg(got.y())));
        }
    }

    // A media box that does not start at (0, 0) draws in place, not shifted by its origin.
    void mediaBoxOrigin()
    {
        QFile file(QDir::current().filePath("offset.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(offsetPdf());
        // Closed before openPage() copies the file, so that all the bytes have been written out.
        file.close();
        auto page = openPage(file.fileName());
        QVERIFY(page);
        DocumentRenderer::RenderRequest request(page);
        const QImage image = renderer()->renderPageImage(request);
        QCOMPARE(image.size(), QSize(300, 400));
        // The square spans x 50..150 and, from the top, y 250..350.
        QCOMPARE(qGray(image.pixel(100, 300)), 0);
        // One point left of the square and one above it, each 10 pixels off the edge. A picture
        // shifted by the origin would fail here or at the point inside.
        QCOMPARE(qGray(image.pixel(40, 300)), 255);
        QCOMPARE(qGray(image.pixel(100, 240)), 255);
        // At one pixel per unit the edges fall on pixel borders, so the count is exact and also
        // shows that no part was cut off.
        QCOMPARE(inkPixels(image), 100 * 100);
    }

    void defaultRequests()
    {
        auto page = openPage(fixture("pdf/minimal-document.pdf"));
        QVERIFY(page);
        DocumentRenderer::RenderRequest request(page);
        QCOMPARE(request.rect, QRectF(0, 0, -1, -1));
        QCOMPARE(request.bitmapFormat, 32);
        QCOMPARE(request.flags, 7);
        QCOMPARE(request.flags2, 0);
        const PdfSizeF size = page->GetSize();
        const QSize pageSize(qRound(size.width), qRound(size.height));
        // The rectangle still has its default size of -1 by -1, which asks for the whole page at
        // fullSize.
        request.fullSize = QSizeF(size.width, size.height);
        QCOMPARE(renderer()->renderImage(request).size(), pageSize);
        // A height of 0 makes the rectangle empty, and it is treated like the default: the whole
        // page, not a strip of it.
        request.rect = QRectF(100, 200, 300, 0);
        QCOMPARE(renderer()->renderImage(request).size(), pageSize);
        request.rect = QRectF(10, 20, 30, 40);
        request.bitmapFormat = 8;
        const QImage gray = renderer()->renderImage(request);
        QCOMPARE(gray.size(), QSize(30, 40));
        QCOMPARE(gray.format(), QImage::Format_Grayscale8);
        request.bitmapFormat = 24; // no such bitmap
        QVERIFY(renderer()->renderImage(request).isNull());

        // A request without a page gives a null result from every render call and must not crash.
        DocumentRenderer::RenderRequest none{PdfAutoPtr<IPDFDocPage>()};
        QVERIFY(renderer()->renderImage(none).isNull());
        QVERIFY(renderer()->renderPixmap(none).isNull());
        QVERIFY(renderer()->renderPageImage(none).isNull());
        // Starts as a real image, so the null check below passes only if the callback was run and
        // handed over a null one.
        QImage received(1, 1, QImage::Format_RGB32);
        renderer()->renderPageImageTo(none, [&](const QImage& image) { received = image; });
        QVERIFY(received.isNull());
        int calls = 0;
        // The request still asks for the unsupported format 24, yet the callback has to run once,
        // before renderImageTo() returns. The address check shows that it gets the caller's
        // request and not a copy.
        renderer()->renderImageTo(request, [&](const DocumentRenderer::RenderRequest& r, const QImage&) {
            calls += &r == &request ? 1 : 0;
        });
        QCOMPARE(calls, 1);
    }

    // A pause after the first band (or the first drawing call) returns at once with what was
    // drawn so far: pages drawn by one large call stop too.
    void pauseStopsEarly_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* file : {"ofd/1.ofd", "pdf/multicolumn.pdf", "pdf/pdflatex-4-pages.pdf", "pdf/cmyk-image.pdf"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }

    void pauseStopsEarly()
    {
        QFETCH(QString, file);
        auto page = openPage(fixture(file));
        QVERIFY(page);
        DocumentRenderer::RenderRequest request(page);
        const PdfSizeF size = page->GetSize();
        request.fullSize = QSizeF(size.width, size.height) * 2;
        request.rect = QRectF(QPointF(0, 0), request.fullSize);
        // The full render comes first, without a render option, as the measure for the partial
        // one.
        const int full = inkPixels(renderer()->renderImage(request));
        int polls = 0;
        // The first poll answers false and later ones true, so drawing stops at the second poll.
        // The lambda counts in a local variable, which must live as long as the request uses the
        // option.
        request.renderOption = GenericRenderOption::create([&] { return ++polls > 1; });
        const QImage partial = renderer()->renderImage(request);
        // Fractions of a pixel are dropped.
        QCOMPARE(partial.size(), QSize(int(request.rect.width()), int(request.rect.height())));
        const int drawn = inkPixels(partial);
        // Some ink proves that the part drawn before the pause is returned; less than half proves
        // that the render did stop.
        QVERIFY2(drawn > 0 && drawn < full / 2, qPrintable(QStringLiteral("%1 of %2").arg(drawn).arg(full)));
        // Once told to pause, the renderer may ask a few times more while it winds up, but must
        // not go on through the page.
        QVERIFY(polls < 5);
    }

    void annotationImage()
    {
        PdfAutoPtr<PlainForm> form(new PlainForm);
        DocumentRenderer::AnnotRenderRequest request(form);
        request.rect = QRectF(0, 0, 10.2, 5);
        const QImage image = renderer()->renderAnnotationImage(request);
        // The width of 10.2 is rounded up to 11, so the edge of the annotation is not cut off.
        // Whole pages drop the fraction instead.
        QCOMPARE(image.size(), QSize(11, 5));
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        // The form draws nothing, so any pixel that is not fully transparent would come from the
        // renderer's own background.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
        QCOMPARE(form->prepared, 1);
        request.scale = 2;
        // Scaled by 2, the sides are 20.4 and 10, which gives 21 x 10 pixels once the negative
        // sizes are turned round.
        request.rect = QRectF(3, 4, -10.2, -5); // normalised
        QCOMPARE(renderer()->renderAnnotationImage(request).size(), QSize(21, 10));
        QVERIFY(renderer()->renderAnnotationImage(DocumentRenderer::AnnotRenderRequest{PdfAutoPtr<IPDFAPForm>()}).isNull());
    }

    // The last three columns are the expected answers. The generic option follows the predicate
    // alone, the basic one the cancelled state alone, and the page range option pauses if either
    // says so.
    void options_data()
    {
        QTest::addColumn<int>("predicate"); // -1 none, 0 false, 1 true
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("generic");
        QTest::addColumn<bool>("basic");
        QTest::addColumn<bool>("pageRange");
        QTest::newRow("no predicate") << -1 << false << false << false << false;
        QTest::newRow("no predicate, cancelled") << -1 << true << false << true << true;
        QTest::newRow("false") << 0 << false << false << false << false;
        QTest::newRow("false, cancelled") << 0 << true << false << true << true;
        QTest::newRow("true") << 1 << false << true << false << true;
        QTest::newRow("true, cancelled") << 1 << true << true << true << true;
    }

    void options()
    {
        QFETCH(int, predicate);
        QFETCH(bool, cancelled);
        // The document is never opened; the options need only its state flag.
        DocumentDetail document(nullptr);
        document.setStateFlag(DocumentDetail::Cancelled, cancelled);
        // Stays empty for -1, which the options must take as "do not pause" and must not call.
        std::function<bool()> f;
        if (predicate >= 0)
            f = [predicate] { return predicate == 1; };
        QTEST(GenericRenderOption::create(f)->NeedToPauseNow(), "generic");
        QTEST(BasicRenderOption::create(&document)->NeedToPauseNow(), "basic");
        QTEST(PageRangeRenderOption::create(f, &document)->NeedToPauseNow(), "pageRange");
        // Without a document there is no cancelled state to ask for, so the basic option never
        // pauses and the page range option falls back on its predicate.
        QVERIFY(!BasicRenderOption::create(nullptr)->NeedToPauseNow());
        QCOMPARE(PageRangeRenderOption::create(f, nullptr)->NeedToPauseNow(), predicate == 1);
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestDocumentRenderer test;
    // The result is kept so that the renderer can be destroyed after the tests and before the
    // application object goes.
    const int result = QTest::qExec(&test, argc, argv);
    DocumentRenderer::destroyInstance();
    return result;
}

#include "tst_documentrenderer.moc"
