/*
 * Paints a seal's picture centred on a movable point, or a thin frame around an existing
 * annotation's appearance rectangle. The constructor used decides which: one reads the rectangle
 * once and maps it to page item coordinates, the other loads a picture with limited alpha.
 * boundingRect() then chooses between the two by m_seal, and paint() draws picture and frame into
 * whatever it returns.
 */
#include "items/SignatureGraphicsItem.h"

#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "view/PageSpace.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QImage>
#include <QPainter>

using namespace nsKestrum;

SignatureGraphicsItem::SignatureGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : PageAnnotationGraphicsItem(annotation, parent)
{
    setFlag(ItemIsSelectable);
    setAcceptHoverEvents(true);
    const PdfAutoPtr<IPDFPageAnnot> pageAnnot = annotation ? annotation->pdfAnnot() : nullptr;
    const PdfAutoPtr<IPDFAnnot> annot(pageAnnot ? pageAnnot->GetAnnot() : nullptr);
    const PdfAutoPtr<IPDFAP> ap(annot ? annot->GetAP() : nullptr);
    // Without an appearance the rectangle stays null and so does the bounding rectangle. Past this
    // point annotation cannot be null, since ap was reached through it.
    if (!ap)
        return;
    m_annotationRect = toQRectF(ap->GetRect());
    PageGraphicsItem* page = annotation->pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (context)
        m_annotationRect = context->mapRectFromPageNormalized(m_annotationRect);
}

SignatureGraphicsItem::SignatureGraphicsItem(const SignatureInfo::Ptr& seal, QGraphicsItem* parent)
    : PageAnnotationGraphicsItem(parent), m_seal(seal)
{
    setFlags(ItemIsMovable | ItemIsSelectable);
    if (m_seal)
        m_sealPixmap = previewPixmap(m_seal->imagePath);
}

SignatureGraphicsItem::~SignatureGraphicsItem() = default;

QPixmap SignatureGraphicsItem::previewPixmap(const QString& imagePath)
{
    QImage image(imagePath);
    if (image.isNull())
        return QPixmap();
    // The loop below reads each scan line as QRgb, which needs 32-bit pixels; this format also
    // keeps colour apart from alpha, so alpha can drop without rescaling the colours.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // A cap, not a scale: alpha 255 becomes 230, while 100 stays 100 and transparent areas
            // stay transparent.
            if (qAlpha(pixel) > PreviewAlpha)
                line[x] = qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), PreviewAlpha);
        }
    }
    return QPixmap::fromImage(image);
}

QRectF SignatureGraphicsItem::boundingRect() const
{
    if (m_seal) {
        const double w = m_seal->width;
        const double h = m_seal->height;
        // A seal 120 by 80 at (200, 100) covers (140, 60) to (260, 140).
        return QRectF(m_previewPos.x() - w / 2, m_previewPos.y() - h / 2, w, h);
    }
    return m_annotationRect;
}

QPainterPath SignatureGraphicsItem::shape() const
{
    return QPainterPath();
}

void SignatureGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_seal && !m_sealPixmap.isNull()) {
        painter->save();
        // The picture is stretched to the seal's width and height, whatever its own proportions.
        painter->drawPixmap(boundingRect(), m_sealPixmap, QRectF(m_sealPixmap.rect()));
        painter->restore();
    }
    if (m_framed) {
        QPen pen(QColor(QStringLiteral("#c6e6ea")), 1);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(boundingRect());
    }
}

void SignatureGraphicsItem::setPreviewPos(const QPointF& point)
{
    // The bounding rectangle is derived from m_previewPos, so the scene has to be told before it
    // changes.
    prepareGeometryChange();
    m_previewPos = point;
    update();
}

void SignatureGraphicsItem::setStateFlags(bool framed)
{
    m_framed = framed;
}

void SignatureGraphicsItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(shape().contains(event->pos()) ? Qt::SizeAllCursor : Qt::ArrowCursor);
    PageAnnotationGraphicsItem::hoverMoveEvent(event);
}
