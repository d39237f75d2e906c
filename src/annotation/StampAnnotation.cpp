/*
 * Places, sizes and draws rubber stamps and seals. The stamp name decides the path: a catalogue
 * name is drawn anew by drawContent, from vector template items or from a picture, while an
 * unknown name with an engine appearance has that drawing fitted to the rectangle. Changes of
 * rectangle and appearance updates both ask keepsAppearance first, so the two kinds stay apart.
 * Placing and drawing use the same annotation rotation, which keeps the template's proportions
 * matched to the turned rectangle.
 */
#include "annotation/StampAnnotation.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/SignatureActivity.h"
#include "annotation/SignatureIds.h"
#include "annotation/StampProvider.h"
#include "annotation/UprightFrame.h"
#include "document/BufferStream.h"
#include "document/PdfConversions.h"

#include <QMatrix>
#include <QTransform>

#include <algorithm>

using namespace nsKestrum;

namespace {

const QSize kMaxImageStampSize(550, 800);

} // namespace

// ---- annotations

std::shared_ptr<IAnnotationAppearance> StampAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPStamp>();
    return ap ? std::make_shared<StampAppearance>(shared_from_this(), ap) : nullptr;
}

void StampAnnotation::saveAsDefault()
{
    const auto base = appearance();
    if (!base)
        return;
    const auto stamp = base->asStampAppearance();
    saveStyle({{QStringLiteral("Opacity"), double(stamp->opacity())},
               {QStringLiteral("Color"), AnnotationStyles::colorValue(stamp->color())}});
}

void StampAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    const auto base = appearance();
    if (!base)
        return;
    const auto stamp = base->asStampAppearance();
    stamp->setColor(AnnotationStyles::color(style, QStringLiteral("Color"), 0xFFFF0000));
    stamp->setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
}

// Only the "SignId" value counts here; the subtype is not checked as SignatureIds::isSignature
// does. isCopyable follows this result.
bool StampAnnotation::isSelectable() const
{
    return !SignatureIds::signIdOf(pdfAnnot(), nullptr);
}

std::shared_ptr<IAnnotationAppearance> SignatureAnnotation::appearance()
{
    // An inactive seal has no appearance at all, so callers must expect null; saving or loading a
    // default style then does nothing.
    if (!SignatureActivity::isActive(pageAnnotation()->pdfAnnot()))
        return nullptr;
    const auto ap = typedAP<IPDFAPStamp>();
    return ap ? std::make_shared<SignatureAppearance>(shared_from_this(), ap) : nullptr;
}

// ---- appearance

std::shared_ptr<StampAppearance> StampAppearance::asStampAppearance()
{
    return self<StampAppearance>();
}

QPainterPath StampAppearance::painterPath() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

QString StampAppearance::stampName() const
{
    return toQString(PdfAutoPtr<IPDFByteString>(ap()->GetStampName()));
}

void StampAppearance::setStampName(const QString& name)
{
    ap()->SetStampName(toPdfByteString(name).get());
}

QColor StampAppearance::color() const
{
    return toQColor(PdfAutoPtr<IPDFColor>(ap()->GetColor()));
}

void StampAppearance::setColor(const QColor& color)
{
    ap()->SetColor(toPdfColor(color).get());
}

QPixmap StampAppearance::picture(const QString& name)
{
    // placeAt takes an image stamp's natural size from this picture, so the limit bounds the
    // placed size as well as the pixels.
    return StampProvider::instance()->imageStamp(name, kMaxImageStampSize);
}

QRectF StampAppearance::placedRect(const QSizeF& size, const QPointF& centre, const QRectF& area)
{
    QSizeF placed = size;
    const QRectF box = area.normalized();
    if (box.isEmpty())
        return QRectF(centre.x() - placed.width() / 2, centre.y() - placed.height() / 2, placed.width(),
                      placed.height());
    // A 200 by 100 stamp in an area 100 wide and 300 high shrinks to 100 by 50. Centred on (90,
    // 290) it would start at (40, 265); the clamps below move it to (0, 250) for an area starting
    // at the origin.
    if (placed.width() > box.width() || placed.height() > box.height())
        placed.scale(box.size(), Qt::KeepAspectRatio);
    QRectF rect(QPointF(0, 0), placed);
    rect.moveCenter(centre);
    // The near edge wins where rounding leaves the stamp a hair larger than the area.
    rect.moveLeft(std::max(box.left(), std::min(rect.left(), box.right() - rect.width())));
    rect.moveTop(std::max(box.top(), std::min(rect.top(), box.bottom() - rect.height())));
    return rect;
}

void StampAppearance::placeAt(const QPointF& centre, const QRectF& area)
{
    const QString name = stampName();
    const StampProvider* provider = StampProvider::instance();
    // Stays empty when the catalogue gives neither a template nor a picture.
    QSize size(0, 0);
    if (provider->isPathStamp(name)) {
        if (const auto stamp = provider->stampPainterPath(name, false))
            size = stamp->size;
    } else {
        const QPixmap image = StampAppearance::picture(name);
        if (!image.isNull())
            size = image.size();
    }
    // Upright for the reader: turned with the page it lies on.
    const int turn = annotation() ? annotation()->rotation() : 0;
    if (area.isEmpty()) {
        // Whole points from the centre, as a stamp has always been placed.
        const QSize turned = UprightFrame::pageSize(QSizeF(size), turn).toSize();
        const int w = turned.width();
        const int h = turned.height();
        // The halves are integer divisions: a width of 5 around x 100 runs from 98 to 103.
        setBoundingRect(QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h));
        return;
    }
    setBoundingRect(placedRect(UprightFrame::pageSize(QSizeF(size), turn), centre, area));
}

// The catalogue is asked first, so a known name is drawn anew even if the engine already holds an
// appearance for it.
bool StampAppearance::keepsAppearance() const
{
    if (StampProvider::instance()->contains(stampName()))
        return false;
    const PdfAutoPtr<IPDFAPDictionary> dictionary(ap()->GetAPDictionary());
    return dictionary && PdfAutoPtr<IPDFAPStream>(dictionary->GetAppearance(0));
}

bool StampAppearance::fitAppearance(const QRectF& rect)
{
    const PdfAutoPtr<IPDFAPDictionary> dictionary(ap()->GetAPDictionary());
    return dictionary && dictionary->FitAppearance(0, toPdfRect(rect), opacity());
}

void StampAppearance::setBoundingRect(const QRectF& rect)
{
    // When fitting fails, the rectangle is still set the ordinary way.
    if (!keepsAppearance() || !fitAppearance(rect))
        IAnnotationAppearance::setBoundingRect(rect);
}

bool StampAppearance::updateAppearanceStream()
{
    // drawContent draws from the catalogue, which has no entry for this name, so rebuilding the
    // stream would lose the existing drawing.
    if (keepsAppearance())
        return fitAppearance(boundingRect());
    return IAnnotationAppearance::updateAppearanceStream();
}

void StampAppearance::drawContent(IPDFContentBuilder* builder)
{
    const QString name = stampName();
    const PdfAutoPtr<IPDFColor> color = toPdfColor(this->color());
    // The stamp colour is set for filling and, if that works, for stroking. If it fails, path
    // stamps fall back to the colours of their template items.
    const bool colored = AppearanceDrawing::setColor(builder, color, true);
    if (colored)
        AppearanceDrawing::setColor(builder, color, false);
    if (StampProvider::instance()->isPathStamp(name))
        drawPathStamp(builder, name, !colored);
    else
        drawImageStamp(builder, name);
}

void StampAppearance::drawPathStamp(IPDFContentBuilder* builder, const QString& name, bool ownColors)
{
    // A dynamic stamp is built anew here: it shows the time of this drawing.
    const auto stamp = StampProvider::instance()->stampPainterPath(name, false);
    // Also guards the divisions below against a template without width or height.
    if (!stamp || stamp->size.width() <= 0 || stamp->size.height() <= 0)
        return;
    // The template as the reader sees it, turned for the page.
    const UprightFrame frame(boundingRect(), annotation() ? annotation()->rotation() : 0);
    // Scales first and then maps to the page, as QMatrix products apply the left factor first. A
    // 200 by 50 template in a 100 by 50 frame is scaled by 0.5 and 1.
    const QMatrix matrix = QMatrix(frame.size().width() / stamp->size.width(), 0, 0,
                                   frame.size().height() / stamp->size.height(), 0, 0)
        * frame.toPage();
    for (const auto& item : stamp->items) {
        if (!item)
            continue;
        const auto path = toPdfPathItems(item->path, matrix);
        if (!path)
            continue;
        const bool outline = item->kind == StampPathItem::Outline;
        // An outline takes its pen colour as the stroke colour, any other item its brush colour as
        // the fill colour.
        if (ownColors)
            AppearanceDrawing::setColor(builder, toPdfColor(outline ? item->pen.color() : item->brush.color()), !outline);
        if (!outline) {
            builder->DrawPath(2, path.get());
        } else {
            // The width is the template's own; the matrix is applied to the path only.
            builder->SetLineWidth(static_cast<float>(item->pen.widthF()));
            builder->SetLineJoin(1);
            builder->SetLineCap(1);
            builder->DrawPath(1, path.get());
        }
    }
}

QByteArray StampAppearance::rgbBytes(const QImage& image)
{
    // Both formats hold one 32-bit QRgb per pixel, which the cast of the scan line below relies
    // on. ARGB32 is not premultiplied, so the colours come out unscaled by the alpha.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage pixels = image.convertToFormat(format);
    const int w = pixels.width();
    const int h = pixels.height();
    QByteArray rgb(w * h * 3, '\0');
    char* out = rgb.data();
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            *out++ = char(qRed(line[x]));
            *out++ = char(qGreen(line[x]));
            *out++ = char(qBlue(line[x]));
        }
    }
    return rgb;
}

QByteArray StampAppearance::alphaBytes(const QImage& image)
{
    // Empty tells drawImageStamp to set no soft mask.
    if (!image.hasAlphaChannel())
        return QByteArray();
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const int w = pixels.width();
    const int h = pixels.height();
    QByteArray alpha(w * h, '\0');
    char* out = alpha.data();
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < w; ++x)
            *out++ = char(qAlpha(line[x]));
    }
    return alpha;
}

void StampAppearance::drawImageStamp(IPDFContentBuilder* builder, const QString& name)
{
    const QPixmap picture = StampAppearance::picture(name);
    if (picture.isNull())
        return;
    const QRectF r = boundingRect().normalized();
    // Turned for the page, so that it reads upright; one image pixel per point of the stamp's
    // rectangle.
    const int turn = annotation() ? annotation()->rotation() : 0;
    const QImage upright = turn ? picture.toImage().transformed(QTransform().rotate(-turn)) : picture.toImage();
    // The rectangle is already turned, so the picture is turned before it is stretched to it. A
    // rectangle of 100.4 by 49.6 gives 100 by 50 pixels.
    const QImage image = upright.scaled(QSize(qRound(r.width()), qRound(r.height())), Qt::IgnoreAspectRatio,
                                        Qt::FastTransformation);
    if (!annotation() || !annotation()->pdfDocument() || image.isNull())
        return;
    // The streams below get raw pointers into these arrays, so keep both arrays alive until the
    // image has been drawn.
    const QByteArray rgb = rgbBytes(image);
    const QByteArray alpha = alphaBytes(image);
    const PdfAutoPtr<IPDFObjectFactory> factory = objectFactory();
    const PdfAutoPtr<IPDFImageSource> loader(factory ? factory->CreateImage() : nullptr);
    if (!loader)
        return;
    const int w = image.width();
    const int h = image.height();
    const PdfAutoPtr<IPDFImage> pdfImage(
        loader->Load(0, 2, PdfAutoPtr<BufferStream>(new BufferStream(rgb.constData(), rgb.size())).get(), w, h));
    if (!pdfImage)
        return;
    // The mask has the same size as the image, with one byte per pixel instead of three. If it
    // cannot be loaded, the image is still drawn without it.
    if (!alpha.isEmpty()) {
        const PdfAutoPtr<IPDFImage> mask(
            loader->Load(0, 1, PdfAutoPtr<BufferStream>(new BufferStream(alpha.constData(), alpha.size())).get(), w, h));
        if (mask)
            pdfImage->SetSoftMask(mask.get());
    }
    // The drawn size is the pixel size, which is why the image was scaled to the rectangle
    // beforehand.
    builder->DrawImage(pdfImage.get(), float(r.x()), float(r.y()), float(pdfImage->GetWidth()),
                       float(pdfImage->GetHeight()));
}

bool SignatureAppearance::contains(const QPointF& point) const
{
    // Any point of the rectangle counts, even where the seal's picture is transparent; without an
    // engine appearance nothing is hit.
    return pdfAP() && boundingRect().normalized().contains(point);
}
