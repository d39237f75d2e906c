// Images: loading through a document's object factory, placing them on pages, and the page's
// content objects.
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <QBuffer>
#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

// Raw samples of an image: red, green, blue per pixel, or its alpha when alpha is set.
QByteArray samples(const QImage& image, bool alpha)
{
    // The result is tightly packed, top row first and with no padding between rows, so its size is
    // exactly width * height * 3, or width * height for alpha. A 7 x 5 picture gives 105 bytes of
    // colour or 35 of alpha. Reading pixel by pixel also makes the result independent of the
    // image's own storage format.
    QByteArray out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (alpha) {
                out.append(char(qAlpha(p)));
            } else {
                out.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
            }
        }
    }
    return out;
}

// JPEG has no alpha and is lossy even at quality 95, so a check on a picture that went through
// here needs a colour tolerance, as in isRed().
QByteArray jpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// A w x h picture: its left half opaque red, its right half (alpha only) transparent.
QImage halfTransparent(int w, int h)
{
    // ARGB32 is not premultiplied, so the transparent pixels keep red 255. The colour samples are
    // therefore red all over, and only the mask can hide the right half. At width 40, columns 0 to
    // 19 are opaque and 20 to 39 transparent.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(qRgba(255, 0, 0, 255));
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            image.setPixel(x, y, qRgba(255, 0, 0, 0));
    return image;
}

// With encoded 0, data holds raw samples, three bytes per pixel for kind 2 and one for kind 1, and
// w and h must describe them. With encoded 1, data is a whole image file, and the callers pass 0 x
// 0 to take the size from it. The result is null when the factory, the source or the load fails;
// doc itself must not be null.
PdfAutoPtr<IPDFImage> load(IPDFDocument* doc, int encoded, int kind, const QByteArray& data, int w, int h)
{
    PdfAutoPtr<IPDFObjectFactory> factory(doc->GetObjectFactory());
    PdfAutoPtr<IPDFImageSource> source(factory ? factory->CreateImage() : nullptr);
    if (!source)
        return {};
    auto stream = memoryStream(data);
    // The position is moved before every load, so the rows that must succeed also show that Load
    // does not depend on where the stream stands.
    stream->Seek(0, 2); // callers leave the stream anywhere
    return PdfAutoPtr<IPDFImage>(source->Load(encoded, kind, stream.get(), w, h));
}

// The picture as an engine image (raw samples, with its alpha as a mask when it has one).
PdfAutoPtr<IPDFImage> engineImage(IPDFDocument* doc, const QImage& picture)
{
    // Colour and alpha travel as two images of the same size. A picture in a format without alpha,
    // such as RGB32, gets no mask at all.
    auto image = load(doc, 0, 2, samples(picture, false), picture.width(), picture.height());
    if (image && picture.hasAlphaChannel()) {
        auto mask = load(doc, 0, 1, samples(picture, true), picture.width(), picture.height());
        // The local mask is released at the end of this block, while the alpha is checked much
        // later, so the image has to keep what it needs of it.
        image->SetSoftMask(mask.get());
    }
    return image;
}

// The page collection is released on return and the page is used on its own afterwards. A document
// without pages to hand out gives null.
PdfAutoPtr<IPDFDocPage> firstPage(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(0) : nullptr);
}

// Keeps a rendering together with the matrix from page space to its pixels, so that tests can name
// points in page units.
struct Rendered {
    QImage image;
    PdfMatrix m;
    QPoint at(float x, float y) const
    {
        // Truncation picks the pixel that contains the point. With a matrix {1, 0, 0, -1, 0, 100},
        // page point (60, 90) lands on pixel (60, 10): y is turned over, because rows count
        // downwards.
        return QPoint(int(m.a * x + m.c * y + m.e), int(m.b * x + m.d * y + m.f));
    }
};

Rendered renderAtScaleOne(IPDFFactory* factory, IPDFDocPage* page)
{
    const PdfSizeF size = page->GetSize();
    const int w = qRound(size.width), h = qRound(size.width * size.height / size.width);
    // The picture and the matrix must be made for the same pixel size, or at() would point beside
    // the content. One pixel per point keeps the distances in the tests readable as pixels.
    Rendered r{renderPage(factory, page, w), page->GetRenderMatrix(0, 0, 0, float(w), float(qMax(1, h)))};
    return r;
}

// The limits leave room for JPEG loss. White also has red 255 but fails on green and blue, so an
// empty page does not count as red. The point must lie inside the image.
bool isRed(const QImage& image, const QPoint& p)
{
    const QRgb c = image.pixel(p);
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

// Answers false: a form the engine did not make.
class ForeignForm : public CPdfUnknown<IPDFAPForm> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    // Preparation succeeds, so a refusal by the renderer cannot be put down to a form that failed
    // to prepare.
    bool Prepare() override { return true; }
    PdfRectF GetBBox() override { return {0, 10, 0, 10}; }
};

} // namespace

// Qt Test calls each private slot as a test, and runs one that has a partner ending in _data once
// per row. Every test opens its own documents, so changes made to one do not reach the next.
class TestEngineImages : public FactoryTest {
    Q_OBJECT

private slots:
    void loads_data()
    {
        QTest::addColumn<int>("encoded");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("expected"); // empty: refused

        QImage picture(7, 5, QImage::Format_RGB32);
        picture.fill(qRgb(10, 200, 30));
        const QByteArray rgb = samples(picture, false);
        // 7 * 5 * 3 = 105 bytes, exactly what the size asks for; the refused rows below mostly
        // change one thing from here.
        QTest::newRow("rgb") << 0 << 2 << rgb << 7 << 5 << QSize(7, 5);
        // One byte per pixel: 7 * 5 = 35.
        QTest::newRow("gray") << 0 << 1 << QByteArray(35, 'x') << 7 << 5 << QSize(7, 5);
        QTest::newRow("jpeg, size from the file") << 1 << 2 << jpegBytes(picture) << 0 << 0 << QSize(7, 5);
        // 104 bytes where 105 are needed; together with the next row, 106 bytes, this pins the
        // length to an exact match.
        QTest::newRow("short samples") << 0 << 2 << rgb.left(rgb.size() - 1) << 7 << 5 << QSize();
        QTest::newRow("extra samples") << 0 << 2 << rgb + "x" << 7 << 5 << QSize();
        QTest::newRow("no size") << 0 << 2 << rgb << 0 << 5 << QSize();
        // Both signs are negative on purpose: -7 * -5 * 3 is 105 again, so a check of the product
        // alone would let this through.
        QTest::newRow("negative size") << 0 << 2 << rgb << -7 << -5 << QSize();
        // 0x7fffffff * 3 is 6442450941, which does not fit in 32 bits, so the needed length has to
        // be worked out without overflow.
        QTest::newRow("huge size") << 0 << 2 << rgb << 1 << 0x7fffffff << QSize();
        // Size and data are valid for three bytes per pixel, which leaves the kind as the reason
        // for the refusal.
        QTest::newRow("unknown kind") << 0 << 4 << rgb << 7 << 5 << QSize();
        QTest::newRow("not an image file") << 1 << 2 << QByteArray("not a picture at all") << 0 << 0 << QSize();
        QTest::newRow("empty file") << 1 << 2 << QByteArray() << 0 << 0 << QSize();
    }

    void loads()
    {
        QFETCH(int, encoded);
        QFETCH(int, kind);
        QFETCH(QByteArray, data);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, expected);
        auto doc = open(readFile(fixture("pdf/minimal-document.pdf")));
        QVERIFY(doc);
        auto image = load(doc.get(), encoded, kind, data, width, height);
        // A default QSize is -1 x -1 and counts as empty, so the refused rows expect a null image.
        QCOMPARE(bool(image), !expected.isEmpty());
        if (image)
            QCOMPARE(QSize(image->GetWidth(), image->GetHeight()), expected);
    }

    void imageDataIsTheEncodedFile()
    {
        auto doc = open(readFile(fixture("pdf/minimal-document.pdf")));
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        auto jpeg = load(doc.get(), 1, 2, jpegBytes(picture), 0, 0);
        QVERIFY(jpeg);
        PdfAutoPtr<IPDFUnknown> data(jpeg->GetImageData());
        // The cast pointer is only borrowed: data owns the buffer, and each data.reset() below
        // ends the life of the old one, so bytes must be fetched again after it.
        auto* bytes = dynamic_cast<IPDFBuffer*>(data.get());
        QVERIFY(bytes && bytes->GetSize() > 2);
        // FF D8 is the marker that starts every JPEG file.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes->GetData()), 2), QByteArray("\xFF\xD8"));

        auto masked = engineImage(doc.get(), halfTransparent(8, 4));
        data.reset(masked->GetImageData());
        bytes = dynamic_cast<IPDFBuffer*>(data.get());
        QVERIFY(bytes);
        // An image made from raw samples has no file of its own, and its data comes back as a PNG
        // that carries the mask as alpha. Of 8 columns, 1 lies in the opaque half and 6 in the
        // transparent one.
        const QImage png = QImage::fromData(bytes->GetData(), int(bytes->GetSize()), "PNG");
        QCOMPARE(png.size(), QSize(8, 4));
        QCOMPARE(qAlpha(png.pixel(1, 1)), 255);
        QCOMPARE(qAlpha(png.pixel(6, 1)), 0);

        // Partly transparent pixels keep their colour (MuPDF's writer takes premultiplied samples).
        QImage graded(8, 1, QImage::Format_ARGB32);
        // Alpha falls from 255 in steps of 32 to 31 and never reaches 0, so every pixel still has
        // a colour to compare.
        for (int x = 0; x < 8; ++x)
            graded.setPixel(x, 0, qRgba(0, 0, 255, 255 - 32 * x));
        // The engine image is a temporary that is gone after this statement, so the buffer has to
        // stay valid without it.
        data.reset(engineImage(doc.get(), graded)->GetImageData());
        bytes = dynamic_cast<IPDFBuffer*>(data.get());
        QVERIFY(bytes);
        const QImage gradedPng =
            QImage::fromData(bytes->GetData(), int(bytes->GetSize()), "PNG").convertToFormat(QImage::Format_ARGB32);
        for (int x = 0; x < 8; ++x) {
            const QRgb p = gradedPng.pixel(x, 0);
            QCOMPARE(qAlpha(p), 255 - 32 * x);
            // Blue may be off by up to 5 for rounding. Had premultiplied colour been stored as it
            // is, the last pixel would show blue 31 instead of 255.
            QVERIFY2(qBlue(p) >= 250 && qRed(p) == 0 && qGreen(p) == 0, qPrintable(QString::number(p, 16)));
        }
    }

    void placesImages_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("source"); // 0 samples with mask, 1 JPEG, 2 JPEG with mask
        const QByteArray pdf = readFile(fixture("pdf/minimal-document.pdf"));
        const QByteArray ofd = readFile(fixture("ofd/helloworld.ofd"));
        QTest::newRow("pdf, samples with mask") << pdf << 0;
        QTest::newRow("pdf, jpeg") << pdf << 1;
        QTest::newRow("pdf, jpeg with mask") << pdf << 2;
        QTest::newRow("pdf with resources") << readFile(fixture("pdf/pdflatex-image.pdf")) << 0;
        QTest::newRow("ofd, samples with mask") << ofd << 0;
        QTest::newRow("ofd, jpeg") << ofd << 1;
        QTest::newRow("ofd, jpeg with mask") << ofd << 2;
        // Without a DocumentRes file one is made.
        QTest::newRow("ofd without document resources") << zipArchive(ofdFiles(QByteArray())) << 0;
    }

    // The image lands where the matrix puts it, renders, and survives a save and a reopen.
    void placesImages()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, source);
        // True only for the JPEG without a mask, the one source whose right half must stay
        // visible.
        const bool jpeg = source == 1;
        auto doc = open(file);
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        const PdfRectF box = page->GetMediaBox();
        PdfAutoPtr<IPDFPageObjects> objects(page->GetPageObjects());
        QVERIFY(objects);
        // The files may already have content, so all later counts are relative to this one.
        const int before = objects->GetCount();

        // 40 x 20 pixels, one point each, top-left corner at (left, top) of page space.
        const float left = box.left + 60, top = box.bottom + 200;
        QImage red(40, 20, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        PdfAutoPtr<IPDFImage> image;
        if (source == 0) {
            image = engineImage(doc.get(), halfTransparent(40, 20));
        } else {
            image = load(doc.get(), 1, 2, jpegBytes(red), 0, 0);
            if (source == 2 && image)
                image->SetSoftMask(load(doc.get(), 0, 1, samples(halfTransparent(40, 20), true), 40, 20).get());
        }
        QVERIFY(image);
        PdfAutoPtr<IPDFPageObjectIterator> end(objects->End());
        // The matrix maps the unit square onto the page: (0, 0) goes to (left, top - 20) and (1,
        // 1) to (left + 40, top). detach() hands the image over and leaves the local pointer
        // empty, so it is not used again below.
        PdfAutoPtr<IPDFPageObjectIterator> at(objects->InsertImage(end.get(), {40, 0, 0, 20, left, top - 20}, image.detach()));
        QVERIFY(at);
        PdfAutoPtr<IPDFPageObject> inserted(at->Current());
        QVERIFY(inserted);
        QCOMPARE(inserted->GetType(), int(PageObjectImage));
        const PdfRectF bounds = inserted->GetBounds();
        QCOMPARE(bounds.left, left);
        QCOMPARE(bounds.top, top);
        QCOMPARE(bounds.right, left + 40);
        QCOMPARE(bounds.bottom, top - 20);
        QCOMPARE(objects->GetCount(), before + 1);
        // The returned iterator stands on the new object, and nothing follows it because it went
        // in at the end.
        QVERIFY(!at->MoveNext());

        // Nothing is drawn before the content is generated.
        Rendered shown = renderAtScaleOne(m_factory.get(), page.get());
        QVERIFY(!isRed(shown.image, shown.at(left + 10, top - 10)));
        QVERIFY(inserted->GenerateContent());
        QVERIFY(inserted->GenerateContent()); // nothing left: no second copy

        // QVERIFY and QCOMPARE return from the lambda only: a failure in here is recorded, but the
        // test body carries on after the call.
        auto check = [&](IPDFDocPage* p) {
            const Rendered r = renderAtScaleOne(m_factory.get(), p);
            QVERIFY(isRed(r.image, r.at(left + 10, top - 10)));
            QVERIFY(isRed(r.image, r.at(left + 2, top - 2)));
            // These three points lie 3 units outside the left, upper and lower edges, so a
            // shifted, enlarged or flipped-out image shows up.
            QVERIFY(!isRed(r.image, r.at(left - 3, top - 10)));
            QVERIFY(!isRed(r.image, r.at(left + 10, top + 3)));
            QVERIFY(!isRed(r.image, r.at(left + 10, top - 23)));
            // The masked half is transparent, the JPEG is not.
            QCOMPARE(isRed(r.image, r.at(left + 30, top - 10)), jpeg);
        };
        check(page.get());
        // A fresh list read from the page must count one new object, which also covers the second
        // GenerateContent() call.
        PdfAutoPtr<IPDFPageObjects> again(page->GetPageObjects());
        QCOMPARE(again->GetCount(), before + 1);

        PdfAutoPtr<MemoryStream> saved(new MemoryStream);
        QVERIFY(doc->Save(saved.get(), nullptr));
        auto reopened = open(saved->data());
        QVERIFY(reopened);
        auto reopenedPage = firstPage(reopened.get());
        check(reopenedPage.get());
        PdfAutoPtr<IPDFPageObjects> afterReopen(reopenedPage->GetPageObjects());
        QCOMPARE(afterReopen->GetCount(), before + 1);
    }

    void ofdSaveWritesTheNewParts()
    {
        auto doc = open(zipArchive(ofdFiles(squareAt(10, 10))));
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        PdfAutoPtr<IPDFPageObjects> objects(page->GetPageObjects());
        QCOMPARE(objects->GetCount(), 1);
        PdfAutoPtr<IPDFPageObjectIterator> end(objects->End());
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::green);
        PdfAutoPtr<IPDFPageObjectIterator> at(
            objects->InsertImage(end.get(), {4, 0, 0, 4, 10, 700}, engineImage(doc.get(), picture).detach()));
        QVERIFY(at);
        // The object has to generate its content before the save, as that step puts the image into
        // the page.
        PdfAutoPtr<IPDFPageObject>(at->Current())->GenerateContent();
        PdfAutoPtr<MemoryStream> saved(new MemoryStream);
        QVERIFY(doc->Save(saved.get(), nullptr));
        // New unit IDs above MaxUnitID (100): the image file, its MultiMedia in a new resource
        // file named by Document.xml, and the ImageObject in the page's layer.
        const QMap<QString, QByteArray> parts = zipEntries(saved->data());
        QVERIFY(parts.contains("Doc_0/Res/Image_101.png"));
        QVERIFY(!QImage::fromData(parts.value("Doc_0/Res/Image_101.png"), "PNG").isNull());
        const QByteArray document = parts.value("Doc_0/Document.xml");
        // The image resource takes 101 and the ImageObject 102, and the stored maximum must follow
        // the last ID given out.
        QVERIFY(document.contains("<ofd:MaxUnitID>102</ofd:MaxUnitID>"));
        QVERIFY(document.contains("<ofd:DocumentRes>DocumentRes.xml</ofd:DocumentRes>"));
        const QByteArray res = parts.value("Doc_0/DocumentRes.xml");
        // The search is for literal text, so a change in attribute order or namespace prefix in
        // the writer fails here even if the XML means the same.
        QVERIFY(res.contains("<ofd:MultiMedia ID=\"101\" Type=\"Image\" Format=\"PNG\"><ofd:MediaFile>Image_101.png</ofd:MediaFile>"));
        const QByteArray content = parts.value("Doc_0/Pages/Page_0/Content.xml");
        QVERIFY(content.contains("<ofd:ImageObject ID=\"102\" ResourceID=\"101\""));
        // Parts nobody changed are kept as they were.
        QCOMPARE(parts.value("Doc_0/PublicRes.xml"), ofdFiles(squareAt(10, 10)).value("Doc_0/PublicRes.xml"));
    }

    void refusesWhatCannotBePlaced()
    {
        auto doc = open(readFile(fixture("pdf/minimal-document.pdf")));
        auto page = firstPage(doc.get());
        PdfAutoPtr<IPDFPageObjects> objects(page->GetPageObjects());
        QVERIFY(objects && objects->GetCount() > 0);
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.fill(Qt::red);
        PdfAutoPtr<IPDFPageObjectIterator> end(objects->End());
        PdfAutoPtr<IPDFPageObjectIterator> begin(objects->Begin());
        // begin must stand on an existing object, so that the insertion below asks for a place
        // under content that is already there.
        QVERIFY(begin->MoveNext());
        const PdfMatrix m{2, 0, 0, 2, 10, 10};
        // Only on top of the content.
        QVERIFY(!PdfAutoPtr<IPDFPageObjectIterator>(objects->InsertImage(begin.get(), m, engineImage(doc.get(), picture).detach())));
        QVERIFY(!PdfAutoPtr<IPDFPageObjectIterator>(objects->InsertImage(nullptr, m, engineImage(doc.get(), picture).detach())));
        // Matrices that cannot be written.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // In turn: a value that is not a number, a matrix that squashes the image to a single
        // point, and a scale far too large for a page.
        for (const PdfMatrix& bad : {PdfMatrix{nan, 0, 0, 2, 0, 0}, PdfMatrix{0, 0, 0, 0, 10, 10}, PdfMatrix{1e9f, 0, 0, 1, 0, 0}})
            QVERIFY(!PdfAutoPtr<IPDFPageObjectIterator>(objects->InsertImage(end.get(), bad, engineImage(doc.get(), picture).detach())));
        // An image of another factory's document.
        PdfAutoPtr<IPDFFactory> other(CreateFactory());
        int result = -1;
        auto otherDoc = openBytes(other.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        QVERIFY(!PdfAutoPtr<IPDFPageObjectIterator>(objects->InsertImage(end.get(), m, engineImage(otherDoc.get(), picture).detach())));
        // The list held since the start and a fresh one must agree, so no refused insertion has
        // left an object in only one of them.
        QCOMPARE(objects->GetCount(), PdfAutoPtr<IPDFPageObjects>(page->GetPageObjects())->GetCount());
        // A closed document places nothing.
        QVERIFY(doc->Close());
        // objects, end and page are still held after Close() and must remain callable, answering
        // null.
        QVERIFY(!PdfAutoPtr<IPDFPageObjectIterator>(objects->InsertImage(end.get(), m, nullptr)));
        QVERIFY(!PdfAutoPtr<IPDFPageObjects>(page->GetPageObjects()));
    }

    void foreignFormsAreNotRendered()
    {
        PdfAutoPtr<IPDFRenderer> renderer(m_factory->GetRenderer());
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(544, 10, 10, 0));
        bitmap->Fill(0x00FFFFFF);
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        PdfAutoPtr<ForeignForm> form(new ForeignForm);
        // Renderer, bitmap and device are real, so the form is what gets refused; a null form is
        // turned down the same way.
        QVERIFY(!renderer->RenderForm(form.get(), 0, device.get(), {1, 0, 0, -1, 0, 10}, nullptr));
        QVERIFY(!renderer->RenderForm(nullptr, 0, device.get(), {1, 0, 0, -1, 0, 10}, nullptr));
    }
};

// Runs without a GUI application, so no display is needed; QImage works without one. The moc
// include below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestEngineImages)
#include "tst_engine_images.moc"
