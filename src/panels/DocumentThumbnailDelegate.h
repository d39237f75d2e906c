#pragma once

#include <QStyledItemDelegate>

// Draws a thumbnail row: the page image centred 12 pixels below the row's top in a thin frame
// (blue when selected), the page number under it, and a thick blue rectangle over the part of
// the page the main view holds rendered.
class DocumentThumbnailDelegate : public QStyledItemDelegate {
public:
    explicit DocumentThumbnailDelegate(QObject* parent);
    ~DocumentThumbnailDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The rendered-area rectangle inside a thumbnail of imageSize, at horizontal offset g and
    // row top T, for the page area `area` of a page of pageSize (points) shown at rotation.
    static QRect renderedAreaRect(const QRectF& area, const QSizeF& pageSize, int rotation, const QSize& imageSize,
                                  int offset, int top);
};
