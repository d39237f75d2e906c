/*
 * Draws engine pages and annotation forms into Qt images. Each render gets its renderer from
 * engineRenderer(), works out a bitmap size and a matrix, lets the engine draw on a filled bitmap
 * and converts the result. renderImage() draws a chosen area at a chosen scale, renderPageImage()
 * the whole media box at one pixel per unit, and renderAnnotationImage() a form on a transparent
 * ground. Missing input, renderer or bitmap gives a null image. The pixmap and receiver variants
 * wrap these methods and finish before they return.
 */
#include "document/DocumentRenderer.h"

#include "app/Application.h"
#include "document/PdfConversions.h"
#include "document/PdfImageBuilder.h"

#include <QMatrix>
#include <QTransform>

#include <atomic>
#include <cmath>

using namespace nsKestrum;

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr uint32_t kTransparentWhite = 0x00FFFFFF;
constexpr int kArgbFormat = 544;

// Running total for renderImage() alone; atomic, so that renders on several threads can add to it.
std::atomic<quint64> renderedPixels{0};

// Asks the current application services on each call and returns null when there are no services
// or no factory. The inner block lets the factory go before the renderer is returned.
PdfAutoPtr<IPDFRenderer> engineRenderer()
{
    AppServices* services = AppServices::current();
    if (!services)
        return {};
    PdfAutoPtr<IPDFRenderer> renderer;
    {
        PdfAutoPtr<IPDFFactory> factory = services->pdfFactory();
        if (factory)
            renderer.reset(factory->GetRenderer());
    }
    return renderer;
}

// A side in whole pixels for the engine; 0 for what cannot be a bitmap side.
unsigned pixels(double side)
{
    // The range is checked before the cast, because converting a double outside the range of
    // unsigned is undefined. Fractions are cut: 595.9 gives 595, while 0.9 and NaN give 0.
    return std::isfinite(side) && side >= 1 && side < 4294967296.0 ? unsigned(side) : 0;
}

// Renders the page into a new bitmap of the given size; null image when no bitmap could be made.
QImage renderIntoBitmap(IPDFRenderer* renderer, const DocumentRenderer::RenderRequest& request, unsigned width,
                        unsigned height, const PdfMatrix& matrix)
{
    PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(request.bitmapFormat, width, height, 0));
    if (!bitmap)
        return QImage();
    // The page is drawn over white, so unpainted parts come out white; without a device the image
    // stays blank white.
    bitmap->Fill(kOpaqueWhite);
    {
        // The block ends the device's life before the bitmap is read back into an image.
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        if (device) {
            // A pause leaves what was drawn so far; the bitmap is returned either way.
            renderer->RenderPage(request.page.get(), request.flags, request.flags2, device.get(), matrix,
                                 request.renderOption.get());
        }
    }
    return imageFromPdfBitmap(request.bitmapFormat, bitmap);
}

} // namespace

DocumentRenderer::RenderRequest::RenderRequest(PdfAutoPtr<IPDFDocPage> page) : page(std::move(page)) {}

DocumentRenderer::AnnotRenderRequest::AnnotRenderRequest(PdfAutoPtr<IPDFAPForm> form) : form(std::move(form)) {}

// Nothing is stored: the render methods fetch a renderer when they are called.
DocumentRenderer::DocumentRenderer(PdfAutoPtr<IPDFRenderer>) {}

DocumentRenderer::~DocumentRenderer() = default;

QImage DocumentRenderer::renderImage(const RenderRequest& request) const
{
    if (!request.page)
        return QImage();
    PdfAutoPtr<IPDFRenderer> renderer = engineRenderer();
    if (!renderer)
        return QImage();
    unsigned width = 0;
    unsigned height = 0;
    // A request without an area takes the page's own size, rounded: 595.3 by 841.9 gives 595 by
    // 842. A given area has its fractions cut instead.
    if (request.rect.width() > 0 && request.rect.height() > 0) {
        width = pixels(request.rect.width());
        height = pixels(request.rect.height());
    } else {
        const PdfSizeF size = request.page->GetSize();
        width = pixels(qRound(size.width));
        height = pixels(qRound(size.height));
    }
    // The negative offsets move the wanted area to the bitmap's corner: for an area at (100, 50)
    // of the full-size page the shift is (-100, -50).
    const PdfMatrix matrix =
        request.page->GetRenderMatrix(request.rotation, float(-request.rect.x()), float(-request.rect.y()),
                                      float(request.fullSize.width()), float(request.fullSize.height()));
    // Counted before drawing, so a render whose bitmap cannot be made is included.
    renderedPixels += quint64(width) * height;
    return renderIntoBitmap(renderer.get(), request, width, height, matrix);
}

quint64 DocumentRenderer::renderedPixelCount()
{
    return renderedPixels.load();
}

QPixmap DocumentRenderer::renderPixmap(const RenderRequest& request) const
{
    const QImage image = renderImage(request);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

// The receiver runs on the calling thread before this returns, and also gets the null image of a
// failed render. It must hold a callable.
void DocumentRenderer::renderImageTo(const RenderRequest& request,
                                     const std::function<void(const RenderRequest&, const QImage&)>& receiver) const
{
    const QImage image = renderImage(request);
    receiver(request, image);
}

QImage DocumentRenderer::renderPageImage(const RenderRequest& request) const
{
    if (!request.page)
        return QImage();
    PdfAutoPtr<IPDFRenderer> renderer = engineRenderer();
    if (!renderer)
        return QImage();
    const PdfRectF box = request.page->GetMediaBox();
    // Whole units only: a box 595.3 wide gives 595, so the matrix offsets below match the bitmap's
    // size.
    const float w = float(int(box.right - box.left));
    const float h = float(int(box.top - box.bottom));
    // Whole quarter turns, brought into 0 to 3: 450 gives 1, and -90 gives -1, which becomes 3.
    // Angles in between are cut towards zero.
    int quarter = (request.rotation / 90) % 4;
    if (quarter < 0)
        quarter += 4;
    PdfMatrix matrix;
    unsigned width = pixels(w);
    unsigned height = pixels(h);
    // Page y runs up and bitmap y runs down, so the unturned case flips y: with h = 800 the point
    // (0, 800) lands at (0, 0). Quarter turns exchange the axes and so also swap the sides: 600 by
    // 800 becomes 800 by 600.
    switch (quarter) {
    case 1:
        matrix = {0, 1, 1, 0, 0, 0};
        std::swap(width, height);
        break;
    case 2:
        matrix = {-1, 0, 0, 1, w, 0};
        break;
    case 3:
        matrix = {0, -1, -1, 0, h, w};
        std::swap(width, height);
        break;
    default:
        matrix = {1, 0, 0, -1, 0, h};
        break;
    }
    // The page is drawn from the box's own origin, which need not be (0, 0).
    const QMatrix fromOrigin = QMatrix(1, 0, 0, 1, -box.left, -box.bottom) * toQMatrix(matrix);
    // In a QMatrix product the left factor applies first, so the box's corner is moved to (0, 0)
    // before the turn.
    return renderIntoBitmap(renderer.get(), request, width, height, toPdfMatrix(fromOrigin));
}

void DocumentRenderer::renderPageImageTo(const RenderRequest& request,
                                         const std::function<void(const QImage&)>& receiver) const
{
    const QImage image = renderPageImage(request);
    receiver(image);
}

QImage DocumentRenderer::renderAnnotationImage(const AnnotRenderRequest& request) const
{
    if (!request.form)
        return QImage();
    PdfAutoPtr<IPDFRenderer> renderer = engineRenderer();
    if (!renderer)
        return QImage();
    // Sides are rounded up below so that no partly covered pixel is lost: 10.2 wide at scale 2 is
    // 20.4, which needs 21 pixels.
    const QRectF area = QTransform::fromScale(request.scale, request.scale).mapRect(request.rect).normalized();
    PdfAutoPtr<IPDFBitmap> bitmap(
        renderer->CreateBitmap(kArgbFormat, pixels(std::ceil(area.width())), pixels(std::ceil(area.height())), 0));
    if (!bitmap)
        return QImage();
    bitmap->Fill(kTransparentWhite);
    {
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        if (device) {
            request.form->Prepare();
            const PdfRectF box = request.form->GetBBox();
            const double scale = request.scale;
            // Scales, flips y and puts the top left corner of the form's box at (0, 0): with left
            // 10, top 50 and scale 2 the offsets are -20 and 100, so (10, 50) maps to (0, 0).
            const PdfMatrix matrix = toPdfMatrix(QMatrix(scale, 0, 0, -scale, -box.left * scale, box.top * scale));
            renderer->RenderForm(request.form.get(), 0, device.get(), matrix, nullptr);
        }
    }
    return imageFromPdfBitmap(kArgbFormat, bitmap);
}
