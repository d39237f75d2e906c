#pragma once

#include "view/DisplayController.h"

#include <kestrum/document.h>

#include <QAbstractListModel>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSizeF>

#include <memory>

class DocumentDetail;
class ThumbnailRenderLink;
class PageGraphicsItem;

// One row per page of a document. Thumbnails are rendered on the document worker for the rows
// of the visible range only, and only those images are kept. savePageImage writes one page as
// a JPEG file for the photo export.
class DocumentThumbnailModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ThumbnailRole = Qt::UserRole,  // QImage: the rendered thumbnail or a white placeholder
        PageIndexRole,                 // int
        PageSizeRole,                  // QSizeF, points
        ThumbnailSizeRole,             // QSizeF, pixels at the current scale
        ImageRectRole,                 // QRectF, points: what the main view holds rendered
        PageRotationRole,              // int, degrees
    };

    struct ImageCache {
        int pageIndex = -1;
        QImage image;
    };

    DocumentThumbnailModel(DocumentDetail* document, QObject* parent);
    ~DocumentThumbnailModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Thumbnail size of a page at a scale: 140 x scale pixels wide.
    static QSizeF thumbnailSize(const QSizeF& pageSize, double scale);

    double scale() const { return m_scale; }
    // Pages whose render was asked for and has not arrived.
    QSet<int> pendingPages() const { return m_pendingPages; }
    // Pages with a kept image, in order of arrival.
    QList<int> cachedPages() const;

    // Queues the render of one thumbnail, first in line; queued thumbnails outside the
    // document's thumbnail range, and of this page at another scale, are dropped.
    void fetch(int page, double scale);
    // Keeps the images inside the range and asks for the ones it lacks.
    void setVisibleRange(const IndexRange& range);
    void reload();
    // The scale steps by 0.2 between 0.4 and 2.0.
    void zoomIn();
    void zoomOut();
    void refreshPage(int page);
    // Renders the page at resolution (dots per inch: one pixel per point at 72, whatever the
    // screen), recorded in the file's header, into a JPEG file on the worker and then emits
    // sigUpdateSaveImage(page); sigSaveImageFailed(page, reason) instead when the page has no
    // engine page, a bound of what the engine parses left part of it out (reason "the source
    // file is too large") or the file could not be written (no part of it is left). Nothing is
    // written once the model is destroyed. Callable from any thread.
    void savePageImage(const QString& path, int page, int resolution);

public slots:
    void updateImage(int index, const QImage& image);

signals:
    // Emitted on the worker thread, or the GUI thread for a page without engine page.
    void sigUpdateSaveImage(int index);
    void sigSaveImageFailed(int index, const QString& reason);

private:
    PageGraphicsItem* pageItem(int page) const;
    // The page's engine object through its page item; null without either.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> enginePageOf(int page) const;
    const ImageCache* cachedImage(int page) const;
    IndexRange thumbnailRange() const;
    // A render of the page arrived, or stopped because its page left the range.
    void imageRendered(int page, const QImage& image, double scale);
    void renderInterrupted(int page);

    DocumentDetail* m_document; // not owned
    QSet<int> m_pendingPages;
    QList<std::shared_ptr<ImageCache>> m_imageCaches;
    double m_scale = 1.0;
    // What the worker's tasks share with the model; outlives it.
    std::shared_ptr<ThumbnailRenderLink> m_link;
};
