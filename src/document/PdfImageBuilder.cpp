/*
 * Turns Qt pictures and image files into engine images, places them on pages, and wraps engine
 * bitmaps as QImage. Both creation routes get an image source from the document's object factory
 * through imageSource; JPEG files are then passed on still encoded, while other pictures are
 * unpacked into raw samples by convert. In the other direction the QImage uses the engine's buffer
 * without copying and holds the bitmap's reference until the buffer is no longer needed. Failures
 * are reported as null handles, null images or false.
 */
#include "document/PdfImageBuilder.h"

#include "document/BufferStream.h"
#include "document/CFileStream.h"
#include "document/DocumentDetail.h"

#include <QFileInfo>
#include <QImageReader>
#include <QtGlobal>

#include <vector>

using namespace nsKestrum;

// The engine's bitmaps are B,G,R,A bytes: the 32-bit QImage formats read them so only on
// little-endian machines.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "engine bitmaps are shared with QImage as little-endian words");

namespace {

// Largest picture handed over, in pixels (the engine takes no more).
constexpr qint64 kMaxPixels = qint64(1) << 26;

// These two enums number the first two arguments of IPDFImageSource::Load.
enum ImageEncoding { RawSamples = 0, EncodedFile = 1 };
enum ImageColour { GrayBytes = 1, RgbBytes = 2 };

PdfAutoPtr<IPDFImage> load(IPDFImageSource* source, int encoded, int colour, const void* data, qint64 size, int width,
                           int height)
{
    PdfAutoPtr<BufferStream> stream(new BufferStream(data, size));
    return PdfAutoPtr<IPDFImage>(source->Load(encoded, colour, stream.get(), width, height));
}

PdfAutoPtr<IPDFImage> loadStream(IPDFImageSource* source, IPDFStream* stream, int width, int height)
{
    return PdfAutoPtr<IPDFImage>(source->Load(EncodedFile, RgbBytes, stream, width, height));
}

// Samples in rows from top to bottom, each pixel red, green, blue, and the alpha channel, when
// there is one, as a soft mask. The engine reads the samples during Load.
PdfAutoPtr<IPDFImage> convert(IPDFImageSource* source, const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    // Multiplied in 64 bits, since the product of two ints can overflow before the limit is
    // tested. A picture of 8192 x 8192 is exactly 2^26 pixels and still passes.
    const qint64 pixels = qint64(w) * h;
    if (pixels < 1 || pixels > kMaxPixels)
        return {};
    const bool hasAlpha = image.hasAlphaChannel();
    // Both formats give one QRgb per pixel, as the loop below expects. ARGB32 is not
    // premultiplied, so the colours stay at full strength beside the separate mask.
    const QImage pixelsImage = image.convertToFormat(hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::vector<uchar> colour(size_t(pixels) * 3);
    std::vector<uchar> alpha(hasAlpha ? size_t(pixels) : 0);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixelsImage.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // The output rows are packed without padding, whereas QImage rows are reached through
            // constScanLine. With a width of 100, pixel (5, 2) has index 205 and fills colour
            // bytes 615 to 617.
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            colour[i * 3] = uchar(qRed(line[x]));
            colour[i * 3 + 1] = uchar(qGreen(line[x]));
            colour[i * 3 + 2] = uchar(qBlue(line[x]));
            if (hasAlpha)
                alpha[i] = uchar(qAlpha(line[x]));
        }
    }
    PdfAutoPtr<IPDFImage> result = load(source, RawSamples, RgbBytes, colour.data(), qint64(colour.size()), w, h);
    if (result && hasAlpha) {
        PdfAutoPtr<IPDFImage> mask = load(source, RawSamples, GrayBytes, alpha.data(), qint64(alpha.size()), w, h);
        // When the mask cannot be made the picture is still returned, without its transparency.
        if (mask)
            result->SetSoftMask(mask.get());
    }
    return result;
}

} // namespace

PdfImageBuilder::PdfImageBuilder(DocumentDetail* document) : m_document(document) {}

// The document handle lives just long enough to fetch the factory and is released before
// CreateImage runs. Each missing link in the chain gives a null source.
PdfAutoPtr<IPDFImageSource> PdfImageBuilder::imageSource() const
{
    if (!m_document)
        return {};
    PdfAutoPtr<IPDFObjectFactory> factory;
    {
        PdfAutoPtr<IPDFDocument> document = m_document->pdfDocument();
        if (!document)
            return {};
        factory.reset(document->GetObjectFactory());
    }
    if (!factory)
        return {};
    return PdfAutoPtr<IPDFImageSource>(factory->CreateImage());
}

PdfAutoPtr<IPDFImage> PdfImageBuilder::toPdfImage(const QImage& image) const
{
    if (!m_document || image.isNull())
        return {};
    PdfAutoPtr<IPDFImageSource> source = imageSource();
    if (!source)
        return {};
    return convert(source.get(), image);
}

PdfAutoPtr<IPDFImage> PdfImageBuilder::createPdfImageFromFile(const QString& path) const
{
    if (!m_document)
        return {};
    // The suffix alone picks the JPEG route; the content is not examined first. A JPEG file that
    // cannot be opened falls through to the QImage route below.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        PdfAutoPtr<CFileStream> stream(new CFileStream(path));
        if (stream->open(QIODevice::ReadOnly)) {
            PdfAutoPtr<IPDFImageSource> source = imageSource();
            if (!source)
                return {};
            // Only the size is read here; the engine gets the file's bytes as they are.
            QImageReader reader(path);
            // The reader opens the path on its own, so the read position of the stream handed to
            // the engine does not move. If no size can be read, 0 x 0 is passed.
            const QSize size = reader.canRead() ? reader.size() : QSize(0, 0);
            return loadStream(source.get(), stream.get(), qMax(0, size.width()), qMax(0, size.height()));
        }
    }
    const QImage image(path);
    if (image.isNull())
        return {};
    PdfAutoPtr<IPDFImageSource> source = imageSource();
    if (!source)
        return {};
    return convert(source.get(), image);
}

bool PdfImageBuilder::insertImageObject(PdfAutoPtr<IPDFDocPage>& page, PdfAutoPtr<IPDFImage>& image,
                                        const PdfRectF& rect) const
{
    if (!m_document || !page || !image)
        return false;
    PdfAutoPtr<IPDFPageObjects> objects(page->GetPageObjects());
    if (!objects)
        return false;
    // The end position places the new image after the objects already on the page.
    PdfAutoPtr<IPDFPageObjectIterator> end(objects->End());
    if (!end)
        return false;
    const float width = rect.right - rect.left;
    const float height = rect.top - rect.bottom;
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    // Height is top minus bottom because page space grows upwards.
    if (!(width > 0) || !(height > 0))
        return false;
    // A PDF image fills the unit square, which this matrix stretches onto the rectangle: left 10,
    // right 110, bottom 20, top 70 gives {100, 0, 0, 50, 10, 20}.
    const PdfMatrix matrix{width, 0, 0, height, rect.left, rect.bottom};
    // The caller's reference is given up here, even if the insertion then fails; the earlier
    // returns leave the image with the caller.
    PdfAutoPtr<IPDFPageObjectIterator> inserted(objects->InsertImage(end.get(), matrix, image.detach()));
    if (!inserted)
        return false;
    PdfAutoPtr<IPDFPageObject> object(inserted->Current());
    if (object)
        object->GenerateContent();
    return true;
}

// A code outside these three gives Format_Invalid, which imageFromPdfBitmap answers with a null
// image.
QImage::Format bitmapFormatToImageFormat(int code)
{
    switch (code) {
    case 8:
        return QImage::Format_Grayscale8;
    case 32:
        return QImage::Format_RGB32;
    case 544:
        return QImage::Format_ARGB32;
    default:
        return QImage::Format_Invalid;
    }
}

// Takes void* to match QImage's clean-up function type. Qt calls it once the last QImage sharing
// the buffer is gone.
void releasePdfBitmap(void* bitmap)
{
    if (bitmap)
        static_cast<IPDFBitmap*>(bitmap)->Release();
}

QImage imageFromPdfBitmap(PdfAutoPtr<IPDFBitmap>& bitmap)
{
    return imageFromPdfBitmap(bitmap ? bitmap->GetFormat() : 0, bitmap);
}

// A bitmap passed in is consumed on success and on failure alike, so the caller's handle is empty
// afterwards.
QImage imageFromPdfBitmap(int formatCode, PdfAutoPtr<IPDFBitmap>& bitmap)
{
    if (!bitmap)
        return QImage();
    const QImage::Format format = bitmapFormatToImageFormat(formatCode);
    uchar* buffer = bitmap->GetBuffer();
    const int width = bitmap->GetWidth();
    const int height = bitmap->GetHeight();
    const int pitch = bitmap->GetPitch();
    // Used to check that a row holds all its pixels: 100 pixels of a 32-bit format need a pitch of
    // at least 400.
    const int bytesPerPixel = format == QImage::Format_Grayscale8 ? 1 : 4;
    if (format == QImage::Format_Invalid || !buffer || width <= 0 || height <= 0
        || qint64(pitch) < qint64(width) * bytesPerPixel) {
        // Qt makes no image and would not call the clean-up function: release here.
        bitmap = nullptr;
        return QImage();
    }
    // The reference travels with the image from here on.
    IPDFBitmap* owned = bitmap.detach();
    // The image reads and writes the engine's buffer directly, so that memory must last as long as
    // the image; the detached reference ensures it.
    return QImage(buffer, width, height, pitch, format, releasePdfBitmap, owned);
}
