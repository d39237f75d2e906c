/*
 * Lays out and paints one thumbnail row from the roles of DocumentThumbnailModel. The base class
 * paints first, then come the image, its frame, the page number and the rendered-area rectangle on
 * top. All of these share one horizontal offset or row width and the 12-pixel top margin, which
 * sizeHint's extra height has to cover.
 */
#include "panels/DocumentThumbnailDelegate.h"

#include "panels/DocumentThumbnailModel.h"

#include <QPainter>

DocumentThumbnailDelegate::DocumentThumbnailDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

DocumentThumbnailDelegate::~DocumentThumbnailDelegate() = default;

QSize DocumentThumbnailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const QVariant value = index.data(DocumentThumbnailModel::ThumbnailSizeRole);
    const QSizeF size = value.canConvert<QSizeF>() ? value.toSizeF() : QSizeF(-1, -1);
    // The extra 50 holds the 12-pixel margin above the image and the 30-pixel number line, leaving
    // 8 below.
    return QSize(qRound(size.width()), qRound(size.height() + 50));
}

QRect DocumentThumbnailDelegate::renderedAreaRect(const QRectF& area, const QSizeF& pageSize, int rotation,
                                                  const QSize& imageSize, int offset, int top)
{
    const double pw = pageSize.width();
    const double ph = pageSize.height();
    const double fx = area.x() / pw;
    const double fy = area.y() / ph;
    const double fw = area.width() / pw;
    const double fh = area.height() / ph;
    // Fractions of the page left free to the right of and below the area; a turned page measures
    // from these edges.
    const double fr = (pw - area.x() - area.width()) / pw;
    const double fb = (ph - area.y() - area.height()) / ph;
    const double iw = imageSize.width();
    const double ih = imageSize.height();
    double x, y, w, h;
    // At 90 the page's bottom edge lies on the left and its left edge on top. For a 600 x 800 page
    // with area (0, 0, 600, 200) and a 200 x 150 image, fb is 0.75, so x = 150, y = 0, w = 50, h =
    // 150: the page's top strip becomes the right-hand one.
    switch (rotation) {
    case 90:
    case -270:
        x = iw * fb, y = ih * fx, w = iw * fh, h = ih * fw;
        break;
    case 180:
    case -180:
        x = iw * fr, y = ih * fb, w = iw * fw, h = ih * fh;
        break;
    case 270:
    case -90:
        x = iw * fy, y = ih * fr, w = iw * fh, h = ih * fw;
        break;
    default:
        x = iw * fx, y = ih * fy, w = iw * fw, h = ih * fh;
        break;
    }
    // The 12 must match the image's top margin in paint.
    return QRect(int(offset + x), int(top + y + 12), int(w), int(h));
}

void DocumentThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    painter->save();
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QVariant imageValue = index.data(DocumentThumbnailModel::ThumbnailRole);
    // With a null image iw and ih are 0, and the number moves up to just under the margin.
    const QImage image = imageValue.canConvert<QImage>() ? imageValue.value<QImage>() : QImage();
    const int iw = image.width();
    const int ih = image.height();
    QStyledItemDelegate::paint(painter, item, index);

    const QRect& row = item.rect;
    const int top = row.top();
    // Rows start at the viewport's left edge.
    const int offset = row.width() - iw > 0 ? (row.width() - iw) >> 1 : 0;
    painter->drawImage(QPoint(offset, top + 12), image);

    const bool selected = item.state & QStyle::State_Selected;
    painter->setPen(selected ? QPen(QColor(QStringLiteral("#4864ff"))) : QPen(QColor(QStringLiteral("#c0c0c0")), 1));
    // A filled brush would cover the image, as the frame and the area rectangle are drawn over it.
    painter->setBrush(Qt::NoBrush);
    const QRect frame(offset, top + 12, iw, ih);
    painter->drawRects(&frame, 1);

    painter->setPen(QColor(QStringLiteral("#8e4d8e")));
    painter->drawText(QRect(0, top + ih + 12, row.width(), 30), Qt::AlignCenter,
                      QString::number(index.data(DocumentThumbnailModel::PageIndexRole).toInt() + 1));

    const QRectF area = index.data(DocumentThumbnailModel::ImageRectRole).toRectF();
    // An empty area, as when the role gives no rectangle, draws nothing.
    if (area.width() > 0 && area.height() > 0) {
        const QSizeF pageSize = index.data(DocumentThumbnailModel::PageSizeRole).toSizeF();
        const int rotation = index.data(DocumentThumbnailModel::PageRotationRole).toInt();
        painter->setPen(QPen(QColor(QStringLiteral("#4864ff")), 3));
        painter->drawRect(renderedAreaRect(area, pageSize, rotation, QSize(iw, ih), offset, top));
    }
    painter->restore();
}
