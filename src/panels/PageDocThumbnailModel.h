#pragma once

#include "view/DisplayController.h"

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSizeF>

#include <memory>

class DocumentDetail;
class PageGraphicsItem;
class PageListView;
class ThumbnailRenderLink;

// The page organiser's rows: one per page, each with a thumbnail that fits a square box of
// 1200 x scale pixels. Only the rows of the visible range are rendered and kept; the scale
// steps through a table of eleven zoom levels.
class PageDocThumbnailModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ThumbnailRole = Qt::UserRole, // QImage: the rendered thumbnail or a white placeholder
        PageIndexRole,                // int
        PageSizeRole,                 // QSizeF, points
        ThumbnailSizeRole,            // QSizeF, pixels at the current scale, unrounded
        ImageRectRole,                // QRectF, points: what the main view holds rendered
        PageRotationRole,             // int, degrees
        ScaleRole,                    // double
    };

    struct ImageCache {
        int pageIndex = -1;
        QImage image;
    };

    static constexpr int kZoomSteps = 11;
    static constexpr int kDefaultZoomIndex = 2;

    PageDocThumbnailModel(DocumentDetail* document, QObject* parent);
    ~PageDocThumbnailModel() override;

    // The scale of a zoom step, 0 to 10 (0.1 to 1.0).
    static double zoomScale(int zoomIndex);
    // The page of pageSize points fitted with its aspect into the square box of the scale.
    static QSizeF thumbnailSize(const QSizeF& pageSize, double scale);

    void setView(PageListView* view) { m_view = view; }
    PageListView* view() const { return m_view; }
    int zoomIndex() const { return m_zoomIndex; }
    double scale() const { return m_scale; }
    QSet<int> pendingPages() const { return m_pendingPages; }
    // Pages with a kept image, in order of arrival.
    QList<int> cachedPages() const;

    void zoomIn();
    void zoomOut();
    // The rows now on screen: images outside go, missing ones are asked for.
    void setVisibleRange(const IndexRange& range);
    // Drops every image and asks for the document's thumbnail range again.
    void reload();
    // Renders the page again. Out of sight, or while the view is hidden, only its image goes:
    // the next range update asks for it.
    void refreshPage(int page);
    void fetch(int page, double scale);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void updateImage(int index, const QImage& image);

private:
    PageGraphicsItem* pageItem(int page) const;
    const ImageCache* cachedImage(int page) const;
    void dropImage(int page);
    void setZoomIndex(int zoomIndex);
    void emitAllChanged();

    DocumentDetail* m_document; // not owned
    QSet<int> m_pendingPages;
    QList<std::shared_ptr<ImageCache>> m_imageCaches;
    double m_scale;
    int m_zoomIndex = kDefaultZoomIndex;
    PageListView* m_view = nullptr; // not owned
    std::shared_ptr<ThumbnailRenderLink> m_link;
};
