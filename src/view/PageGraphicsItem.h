#pragma once

#include "annotation/AnnotatedPage.h"
#include "view/LayerGraphicsItem.h"
#include "view/PageEngineObjects.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRectF>
#include <QSharedPointer>
#include <QSizeF>

#include <memory>

class AnnotationLayerGraphicsItem;
class PageAnnotation;
class PageTransform;
class QGraphicsRectItem;
class TextSearchGraphicsItem;
class TextSelectionGraphicsItem;

// One page of a document in its scene. Item space is the page in points, origin at the top
// left, y down. The item renders only the exposed part of its page, on the worker, at the
// painter's scale, and keeps the last slice that answered its request.
class PageGraphicsItem : public LayerGraphicsItem, public AnnotatedPage {
public:
    static constexpr int Type = QGraphicsItem::UserType + 2;

    PageGraphicsItem(int pageIndex, const QSizeF& size, DocumentDetail* document, QGraphicsItem* parent);
    ~PageGraphicsItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override { return Type; }

    int pageIndex() const override { return m_pageIndex; }
    void setPageIndex(int index);
    int sortIndex() const { return m_sortIndex; }
    void setSortIndex(int index) { m_sortIndex = index; }
    QSizeF pageSize() const { return m_pageSize; }
    int pageTag() const { return m_pageTag; }
    bool isImageReady() const override { return m_imageReady; }
    QRectF exposedRect() const { return m_lastExposedRect; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    QPointF layoutPosition() const { return m_layoutPosition; }
    void setLayoutPosition(const QPointF& position) { m_layoutPosition = position; }
    // Shown: at the layout position. Hidden: parked far outside the scene.
    void setShown(bool shown);
    // The item itself and its document, as the annotations on it ask.
    DocumentDetail* documentDetail() const override { return LayerGraphicsItem::documentDetail(); }
    PageGraphicsItem* pageItem() const override { return LayerGraphicsItem::pageItem(); }

    // Engine objects: a new reference each, null when the engine has none. Blocking loads wait
    // for the worker (or load directly on the worker itself).
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> pdfDocPage(bool blocking) override;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSelector> pdfTextSelector(bool blocking);
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageObjects> pdfPageContentList(bool blocking);
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSearch> pdfTextSearch();
    // The page's live annotation list, cached with the page.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots> pdfPageAnnots(bool blocking) override;
    // Null without an engine page.
    QSharedPointer<PageTransform> pageContext();
    void releasePageContext();
    // Every engine object, the text selector too (the engine document is being replaced).
    void releaseEngineObjects();
    void updatePageSize();
    void fetchIfDirty();
    void clearCoreRenderCache();

    // Child layers, made on first use below the marker rectangles.
    TextSelectionGraphicsItem* textSelectionItem();
    bool textSelectionItemMissing() const { return !m_textSelectionItem; }
    void deleteTextSelectionItem();
    TextSearchGraphicsItem* textSearchItem();
    AnnotationLayerGraphicsItem* annotationLayerItem();
    bool annotationLayerMissing() const { return !m_annotationLayerItem; }
    // The annotation becomes the only selection of the page's annotation layer.
    void selectAnnotation(const std::shared_ptr<PageAnnotation>& annotation);
    // Hits in page space.
    void setSearchResults(const QList<QRectF>& hits);
    // 0 both layers low and hidden, 1 annotation layer on top, 2 text-selection layer on top,
    // other modes hide both; layers that do not exist are skipped.
    void setLayerMode(int mode);

    // Marker rectangles of overlap printing, in item space, recorded with the document.
    QGraphicsRectItem* addMarkerRect(const QColor& color, const QRectF& rect);
    void removeMarkerRect(QGraphicsRectItem* item);
    void clearMarkerRects();
    void setMarkerRectsVisible(bool visible);
    // The most recently added marker containing the point; null when none.
    QGraphicsRectItem* markerRectAt(const QPointF& point) const;
    QList<QGraphicsRectItem*> markerRects() const { return m_markerRects; }

    // Images.
    void fetchImage(double scale, const QRectF& rect);
    void setRenderedImage(const QRectF& rect, const QImage& image, double scale);
    void refetch();
    void clearCache();

    // An existing annotation layer drops its selection and the page image is asked for again.
    void refreshAnnotationLayer();

    QImage image() const { return m_image; }
    QRectF imageRect() const { return m_imageRect; }
    double imageScale() const { return m_imageScale; }
    double pendingScale() const;
    QRectF pendingRect() const { return m_pendingRect; }

private:
    class RunningRender;
    // What worker tasks share with the item; outlives it while a task holds it.
    struct Shared {
        Shared(DocumentDetail* document, int pageIndex) : engine(document, pageIndex) {}
        // Whether the render running on the worker is of this slice and still the one wanted.
        bool runs(double scale, const QRectF& rect);

        PageEngineObjects engine;
        std::atomic<double> pendingScale{0.0};
        // Image requests are numbered; a render whose number is no longer the last stops and
        // delivers nothing.
        std::atomic<quint64> lastRequest{0};
        QMutex runningMutex; // guards the three below: the render running on the worker
        quint64 runningRequest = 0; // 0: none
        double runningScale = 0.0;
        QRectF runningRect;
        PageGraphicsItem* item = nullptr; // GUI thread only; null once the item is gone
    };

    // A page loaded anywhere reports its real size to the item on the GUI thread.
    static void reportLoadedPage(const std::shared_ptr<Shared>& shared, DocumentDetail* document,
                                 const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage>& page);
    void applyEngineSize(const QSizeF& size);
    // Whether a paint of only part of the visible page (viewportInItem: the viewport in item
    // space) is served by the image at hand or the render under way.
    bool coversPartialRepaint(const QRectF& exposed, double scale, const QRectF& viewportInItem) const;
    void drawImage(QPainter* painter) const;
    // Queues the render of a slice unless the same one is queued already, or running on content
    // that has not changed since.
    void requestImage(double scale, const QRectF& rect, bool contentChanged);
    int enginePageIndex();

    int m_pageIndex;
    int m_pageTag = 0;
    QSizeF m_pageSize;
    bool m_imageReady = false;
    QRectF m_lastExposedRect;
    QRectF m_pendingRect;
    QImage m_image;
    QRectF m_imageRect;
    double m_imageScale = 0.0;
    bool m_dirty = false;
    QSharedPointer<PageTransform> m_pageContext;
    QPointF m_layoutPosition;
    int m_sortIndex = -1;
    bool m_pageOpenPending = true;
    std::shared_ptr<Shared> m_shared;
    TextSelectionGraphicsItem* m_textSelectionItem = nullptr; // child
    TextSearchGraphicsItem* m_textSearchItem = nullptr; // child
    AnnotationLayerGraphicsItem* m_annotationLayerItem = nullptr; // child
    QList<QGraphicsRectItem*> m_markerRects; // children
};
