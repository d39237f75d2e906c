// Pictures handed to the engine, images placed on pages, engine bitmaps seen as QImages, and
// the read-only memory stream under them.
#include "app/Application.h"
#include "document/BufferStream.h"
#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "document/PDFFileStream.h"
#include "document/PdfImageBuilder.h"

#include <kestrum/kestrum.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtTest>

using namespace nsKestrum;

namespace {

QString fixture(const QString& relative)
{
    // The macro must expand to a string literal, because it is joined to "/" at compile time.
    // fixture("pdf/a.pdf") then gives the fixtures directory, a slash and pdf/a.pdf.
    return QStringLiteral(LEXVANE_FIXTURES_DIR "/") + relative;
}

// Asks the engine for the image's stored data and copies it into the QByteArray before the local
// pointer lets go of the engine's object. A null image, or data that is not an IPDFBuffer, gives
// an empty array.
QByteArray imageDataBytes(IPDFImage* image)
{
    PdfAutoPtr<IPDFUnknown> data(image ? image->GetImageData() : nullptr);
    auto* buffer = dynamic_cast<IPDFBuffer*>(data.get());
    return buffer ? QByteArray(reinterpret_cast<const char*>(buffer->GetData()), int(buffer->GetSize())) : QByteArray();
}

// Encodes in memory so that imageFiles can write these exact bytes to disk and later compare them
// with what the engine holds.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The thresholds leave room for small rendering differences. Pure red (255, 0, 0) passes, while
// white paper fails because its green and blue are 255, not below 60.
bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

} // namespace

class TestPdfImageBuilder : public QObject {
    Q_OBJECT

    QList<std::shared_ptr<DocumentDetail>> m_documents;

    // Works on a copy in the current directory, so that fixtures stay untouched. The number of
    // documents already open goes in front of the name, as in "0-minimal-document.pdf", which lets
    // the same fixture be opened several times. Returns null if copying or opening fails. The raw
    // pointer stays valid until cleanupTestCase, because m_documents holds the owner.
    DocumentDetail* open(const QString& path)
    {
        const QString copy = QDir::current().filePath(QString::number(m_documents.size()) + "-" + QFileInfo(path).fileName());
        // QFile::copy does not overwrite, so a copy left by an earlier run would make the next
        // line fail.
        QFile::remove(copy);
        if (!QFile::copy(path, copy))
            return nullptr;
        // QFile::copy carries the permissions over, so the copy of a read-only fixture would be
        // read-only too.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        auto document = std::make_shared<DocumentDetail>(nullptr);
        if (!document->openDirect(copy, QString()))
            return nullptr;
        m_documents << document;
        return document.get();
    }

private slots:
    // Runs after the last test and drops the documents while the renderer still exists. Left to
    // the destructor, they would go at the end of main, after DocumentRenderer::destroyInstance().
    void cleanupTestCase() { m_documents.clear(); }

    void bufferStream()
    {
        const char data[] = "abcdefgh";
        // The array has nine bytes with its terminating zero; the size of 8 keeps that zero out of
        // the stream.
        PdfAutoPtr<BufferStream> stream(new BufferStream(data, 8));
        QVERIFY(stream->IsReadable());
        QVERIFY(!stream->IsWritable());
        QVERIFY(stream->Flush());
        QCOMPARE(stream->GetSize(), int64_t(8));
        QVERIFY(!stream->SetSize(2));
        QCOMPARE(stream->GetSize(), int64_t(8));
        QCOMPARE(stream->Write("x", 1), uint64_t(0));
        QVERIFY(!stream->QueryInterface(IPDFBitmap::iid(), nullptr));

        char out[16] = {};
        // The stream keeps one position for all calls, so the order of these checks matters: 3
        // bytes are read here, and the request for 16 below gets the remaining 5.
        QCOMPARE(stream->Read(out, 3), uint64_t(3));
        QCOMPARE(QByteArray(out, 3), QByteArray("abc"));
        QCOMPARE(stream->Tell(), int64_t(3));
        QCOMPARE(stream->Read(out, 16), uint64_t(5)); // what is left
        QCOMPARE(QByteArray(out, 5), QByteArray("defgh"));
        QCOMPARE(stream->Read(out, 1), uint64_t(0)); // at the end
        // The second argument is the origin: 0 is the start, 1 the current position, 2 the end.
        // Here 8 - 2 = 6, and the next step gives 6 + 1 = 7.
        QCOMPARE(stream->Seek(-2, 2), int64_t(6));
        QCOMPARE(stream->Seek(1, 1), int64_t(7));
        QCOMPARE(stream->Seek(5, 9), int64_t(7)); // unknown origin: stays
        QCOMPARE(stream->Read(nullptr, 1), uint64_t(0));
        QCOMPARE(stream->Read(out, 0), uint64_t(0));
        // A position outside the data is accepted and returned as it is, not clamped; it is Read
        // that then yields nothing.
        QCOMPARE(stream->Seek(-1, 0), int64_t(-1));
        QCOMPARE(stream->Read(out, 1), uint64_t(0)); // negative position
        QCOMPARE(stream->Seek(100, 0), int64_t(100));
        QCOMPARE(stream->Read(out, 1), uint64_t(0)); // past the end
        QCOMPARE(stream->Seek(INT64_MAX, 0), INT64_MAX);
        QCOMPARE(stream->Seek(1, 1), INT64_MAX); // no overflow

        // Null data counts as empty whatever size is given, so the 5 is ignored.
        PdfAutoPtr<BufferStream> empty(new BufferStream(nullptr, 5));
        QCOMPARE(empty->GetSize(), int64_t(0));
        QCOMPARE(empty->Read(out, 1), uint64_t(0));
    }

    void formats_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("format");
        // Three codes have a QImage counterpart. The last two rows stand for the rest, which must
        // give Format_Invalid rather than a near match.
        QTest::newRow("gray") << 8 << int(QImage::Format_Grayscale8);
        QTest::newRow("rgb") << 32 << int(QImage::Format_RGB32);
        QTest::newRow("argb") << 544 << int(QImage::Format_ARGB32);
        QTest::newRow("24") << 24 << int(QImage::Format_Invalid);
        QTest::newRow("0") << 0 << int(QImage::Format_Invalid);
    }

    void formats()
    {
        QFETCH(int, code);
        QFETCH(int, format);
        QCOMPARE(int(bitmapFormatToImageFormat(code)), format);
    }

    // The image is the bitmap's memory, reads its bytes right and releases it with the last copy.
    void bitmapImages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<uint>("fill");
        QTest::addColumn<uint>("pixel");
        QTest::newRow("rgb") << 32 << 0xFF112233u << qRgb(0x11, 0x22, 0x33);
        // The fill value is read as alpha, red, green, blue. Straight alpha means the colour is
        // not scaled: red stays 0x11, where premultiplied memory would hold about half of it (17 *
        // 128 / 255 = 8.5).
        QTest::newRow("argb, straight alpha") << 544 << 0x80112233u << qRgba(0x11, 0x22, 0x33, 0x80);
        QTest::newRow("gray") << 8 << 0xFFFFFFFFu << qRgb(255, 255, 255);
    }

    void bitmapImages()
    {
        QFETCH(int, code);
        QFETCH(uint, fill);
        QFETCH(uint, pixel);
        PdfAutoPtr<IPDFFactory> factory = Application::instance()->pdfFactory();
        PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
        // Seven gray pixels take 7 bytes, which is not a multiple of 4, so the image's row length
        // must be taken from GetPitch and cannot be worked out from the width.
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(code, 7, 3, 0));
        bitmap->Fill(fill);
        IPDFBitmap* raw = bitmap.get();
        raw->AddRef(); // the test's own reference, to watch the image's
        {
            // The call takes the reference out of bitmap and leaves it empty. From here on the
            // image keeps the engine's memory alive, and raw is the only way left to inspect the
            // bitmap.
            QImage image = imageFromPdfBitmap(bitmap);
            QVERIFY(!bitmap);
            QCOMPARE(image.size(), QSize(7, 3));
            QCOMPARE(image.constBits(), raw->GetBuffer());
            QCOMPARE(image.bytesPerLine(), raw->GetPitch());
            QCOMPARE(image.pixel(6, 2), QRgb(pixel));
            // QImage copies share their data, so dropping the first image must not release the
            // bitmap while copy still points into it.
            const QImage copy = image;
            image = QImage();
            QCOMPARE(copy.constBits(), raw->GetBuffer());
        }
        // Zero shows that the test held the last reference. Had the images failed to give theirs
        // back, the result would be higher.
        QCOMPARE(raw->Release(), int64_t(0));

        // A format the caller gives that QImage cannot show: a null image, the bitmap released.
        bitmap.reset(renderer->CreateBitmap(code, 2, 2, 0));
        raw = bitmap.get();
        raw->AddRef();
        // The explicit code 24 is used instead of the bitmap's own. The bitmap is consumed on
        // failure as well, so a caller has nothing to release in either case.
        QVERIFY(imageFromPdfBitmap(24, bitmap).isNull());
        QVERIFY(!bitmap);
        QCOMPARE(raw->Release(), int64_t(0));
        // bitmap is empty by now, so this covers the null bitmap: it gives a null image.
        QVERIFY(imageFromPdfBitmap(bitmap).isNull());
    }

    void withoutDocument()
    {
        // A builder without a document can be created and called; each operation reports failure
        // through a null image or false.
        PdfImageBuilder builder(nullptr);
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(!builder.toPdfImage(picture));
        QVERIFY(!builder.createPdfImageFromFile(fixture("ofd/helloworld.ofd")));
        PdfAutoPtr<IPDFDocPage> page;
        PdfAutoPtr<IPDFImage> image;
        QVERIFY(!builder.insertImageObject(page, image, {0, 1, 0, 1}));
    }

    // Samples go over row by row, red, green, blue; an alpha channel becomes the mask.
    void picturesBecomeImages()
    {
        DocumentDetail* document = open(fixture("pdf/minimal-document.pdf"));
        QVERIFY(document);
        PdfImageBuilder builder(document);
        QVERIFY(!builder.toPdfImage(QImage()));

        QImage withAlpha(2, 1, QImage::Format_ARGB32);
        withAlpha.setPixel(0, 0, qRgba(10, 20, 30, 255));
        withAlpha.setPixel(1, 0, qRgba(200, 100, 50, 0));
        auto image = builder.toPdfImage(withAlpha);
        QVERIFY(image);
        QCOMPARE(image->GetWidth(), 2);
        QCOMPARE(image->GetHeight(), 1);
        // Though the builder hands over samples, the engine's data for such an image reads back as
        // a PNG file.
        QImage back = QImage::fromData(imageDataBytes(image.get()), "PNG");
        QVERIFY(back.hasAlphaChannel());
        back = back.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(back.pixel(0, 0), qRgba(10, 20, 30, 255));
        // Only the alpha is compared, so nothing is demanded of the colour under a fully
        // transparent pixel.
        QCOMPARE(qAlpha(back.pixel(1, 0)), 0);

        QImage opaque(2, 1, QImage::Format_RGB32);
        // The three channels differ on purpose: with red and blue swapped, this pixel would come
        // back as (30, 20, 10).
        opaque.setPixel(0, 0, qRgb(10, 20, 30));
        opaque.setPixel(1, 0, qRgb(200, 100, 50));
        image = builder.toPdfImage(opaque);
        back = QImage::fromData(imageDataBytes(image.get()), "PNG");
        QVERIFY(!back.hasAlphaChannel());
        QCOMPARE(back.pixel(0, 0), qRgb(10, 20, 30));
        QCOMPARE(back.pixel(1, 0), qRgb(200, 100, 50));
    }

    // JPEG files (by suffix, any case) pass undecoded; others are decoded by Qt.
    void imageFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("passedAsIs");
        QTest::newRow("jpg") << "photo.jpg" << QByteArray("JPG") << true;
        QTest::newRow("JPG") << "photo.JPG" << QByteArray("JPG") << true;
        QTest::newRow("jpeg") << "photo.jpeg" << QByteArray("JPG") << true;
        // The content is JPEG, but this suffix is not among those passed through, so the picture
        // is decoded and the stored bytes differ from the file's.
        QTest::newRow("jpe") << "photo.jpe" << QByteArray("JPG") << false;
        QTest::newRow("png") << "picture.png" << QByteArray("PNG") << false;
    }

    void imageFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(bool, passedAsIs);
        DocumentDetail* document = open(fixture("ofd/helloworld.ofd"));
        QVERIFY(document);
        QImage picture(9, 4, QImage::Format_RGB32);
        picture.fill(qRgb(0, 128, 255));
        const QByteArray bytes = encoded(picture, format.constData());
        QFile file(QDir::current().filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The builder reads the file by name, so the bytes must have left QFile's buffer first.
        file.close();

        PdfImageBuilder builder(document);
        auto image = builder.createPdfImageFromFile(file.fileName());
        QVERIFY(image);
        QCOMPARE(QSize(image->GetWidth(), image->GetHeight()), QSize(9, 4));
        // Equal bytes mean that the file went in undecoded; a picture that was decoded and stored
        // anew has other bytes.
        QCOMPARE(imageDataBytes(image.get()) == bytes, passedAsIs);
        // Both routes must report a file that does not exist: the one that decodes and the one
        // that passes JPEG data through.
        QVERIFY(!builder.createPdfImageFromFile(QDir::current().filePath("missing.png")));
        QVERIFY(!builder.createPdfImageFromFile(QDir::current().filePath("missing.jpg")));
    }

    // The image's top-left pixel lands on the rectangle's left and top, one point per pixel.
    void placesImages_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("pdf") << fixture("pdf/minimal-document.pdf");
        QTest::newRow("ofd") << fixture("ofd/helloworld.ofd");
    }

    void placesImages()
    {
        QFETCH(QString, file);
        DocumentDetail* document = open(file);
        QVERIFY(document);
        PdfAutoPtr<IPDFDocPages> pages(document->pdfDocument()->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        QVERIFY(page);
        // Positions are counted from the media box's corner, since a page's box need not start at
        // 0, 0.
        const PdfRectF box = page->GetMediaBox();
        PdfImageBuilder builder(document);
        QImage picture(40, 10, QImage::Format_RGB32);
        picture.fill(qRgb(255, 0, 0));
        auto image = builder.toPdfImage(picture);
        QVERIFY(image);
        // The picture fills the rectangle, whatever its pixel size.
        const PdfRectF rect{box.left + 100, box.left + 300, box.bottom + 650, box.bottom + 700};
        PdfAutoPtr<IPDFImage> spare = builder.toPdfImage(picture);
        // PdfRectF takes left, right, bottom, top. Left and right are equal here, so the width is
        // zero and the insertion is refused.
        QVERIFY(!builder.insertImageObject(page, spare, {box.left + 100, box.left + 100, box.bottom, box.bottom + 10}));
        QVERIFY(builder.insertImageObject(page, image, rect));
        // A successful insertion takes the caller's reference, leaving image empty.
        QVERIFY(!image);

        // The matrix {200, 0, 0, 50, 100, 650} in page space.
        PdfAutoPtr<IPDFPageObjects> objects(page->GetPageObjects());
        PdfAutoPtr<IPDFPageObject> last;
        PdfAutoPtr<IPDFPageObjectIterator> it(objects->Begin());
        // Walks to the end because a new object is appended: the last one is the image just
        // inserted.
        while (it->MoveNext())
            last.reset(it->Current());
        QVERIFY(last);
        QCOMPARE(last->GetType(), int(PageObjectImage));
        const PdfRectF bounds = last->GetBounds();
        QCOMPARE(bounds.left, box.left + 100);
        QCOMPARE(bounds.right, box.left + 300);
        QCOMPARE(bounds.top, box.bottom + 700);
        QCOMPARE(bounds.bottom, box.bottom + 650);

        // Page coordinates grow upwards but image rows grow downwards, so the top edge at 700 lies
        // on row height - 700; a page 842 high gives row 142. The red area then spans columns 100
        // to 300 and 50 rows. The probes stay one or two pixels off each edge, where blending
        // cannot decide the result. A failed QVERIFY leaves only the lambda, but the test is still
        // marked as failed.
        auto check = [](const PdfAutoPtr<IPDFDocPage>& shownPage) {
            DocumentRenderer::RenderRequest request(shownPage);
            const QImage shown = DocumentRenderer::instance()->renderPageImage(request);
            const int top = shown.height() - 700;
            QVERIFY(isRed(shown.pixel(101, top + 1)));
            QVERIFY(isRed(shown.pixel(298, top + 48)));
            QVERIFY(!isRed(shown.pixel(98, top + 25)));
            QVERIFY(!isRed(shown.pixel(302, top + 25)));
            QVERIFY(!isRed(shown.pixel(200, top - 2)));
            QVERIFY(!isRed(shown.pixel(200, top + 52)));
        };
        check(page);

        // Saved and opened again, the image is still there.
        const QString savedPath = QDir::current().filePath(QStringLiteral("saved-") + QFileInfo(file).fileName());
        {
            // The stream lives in its own block so that it is closed and released before the saved
            // file is copied and opened.
            PdfAutoPtr<PDFFileStream> out = createPDFFileStream(savedPath);
            QVERIFY(out->open(QIODevice::ReadWrite | QIODevice::Truncate));
            QVERIFY(document->pdfDocument()->Save(out.get(), nullptr));
            out->close();
        }
        DocumentDetail* reopened = open(savedPath);
        QVERIFY(reopened);
        PdfAutoPtr<IPDFDocPages> reopenedPages(reopened->pdfDocument()->GetPages());
        check(PdfAutoPtr<IPDFDocPage>(reopenedPages->GetPage(0)));

        PdfAutoPtr<IPDFDocPage> none;
        image = builder.toPdfImage(picture);
        // Image and rectangle are valid here, so the refusal comes from the null page alone.
        QVERIFY(!builder.insertImageObject(none, image, rect));
    }
};

// Written out instead of using QTEST_MAIN because the tests need the program's own Application
// object. The renderer is destroyed while app still exists, and the result is kept so that this
// can happen before returning.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestPdfImageBuilder test;
    const int result = QTest::qExec(&test, argc, argv);
    DocumentRenderer::destroyInstance();
    return result;
}

#include "tst_pdfimagebuilder.moc"
