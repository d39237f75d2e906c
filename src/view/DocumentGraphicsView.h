#pragma once

#include "app/EngineMetaTypes.h"
#include "view/DisplayController.h"
#include "view/ViewSearchBox.h"

#include <QGraphicsView>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QSet>

#include <memory>

class DocumentDetail;
class DocumentGraphicsScene;
class ViewSearchBox;
class PageAnnotation;
class PageGraphicsItem;
class PDFProgress;
class ProgressWidget;
class ToastWidget;
class ViewEditModeProxy;
class ViewHandModeProxy;

namespace nsKestrum {
class IPDFDestination;
}

// Shows one document's scene and turns its display state into what the user sees: zoom (a pure
// scale of logical DPI / 72 x percent / 100), page layout, current page, scrolling and flipping.
class DocumentGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    DocumentGraphicsView(DocumentDetail* document, QWidget* parent);
    ~DocumentGraphicsView() override;

    // Completes the document's main view: select tool, display-state wiring, toast, drops.
    void setupMainView();
    // Completes a page-picker view: hand tool, zoom and page wiring only.
    void setupNavigationView();
    // Forgets the current and pressed pages and the visible pages.
    void resetPageState();

    DocumentDetail* documentDetail() const { return m_document; }
    DocumentGraphicsScene* documentScene() const;
    int currentPageIndex() const { return m_currentPageIndex; }
    PageGraphicsItem* currentPageItem() const { return m_currentPageItem; }
    PageGraphicsItem* pressedPageItem() const { return m_pressedPageItem; }
    QList<PageGraphicsItem*> visiblePageItems() const { return m_visiblePageItems; }
    // Pixels per point at 100 %.
    float pointToPixelScale() const;

    void applyZoom(int mode, int percent);
    void actualSize();
    void fitWidth();
    void fitHeight();
    void fitPage();

    void setPageMode(int mode, int zoomMode, int percent, int pageIndex);
    void relayout(int mode);

    void gotoPage(int index, const QPointF& point);
    // Makes the page current and scrolls its rectangle (page item coordinates) into the part
    // of the view that the search dialog leaves free, a third down that part; a rectangle
    // already there stays where it is.
    void showRectInFreePart(int index, const QRectF& rect);
    void setCurrentPage(int index);
    void setCurrentPageItem(PageGraphicsItem* item);

    void scrollOrFlip(bool down, int step);
    void scrollUp();
    void scrollDown();
    void scrollLeft();
    void scrollRight();
    void centerHorizontally();
    void alignToPageTop();

    // Where the user looks: the viewport's top-left corner on the current page, in page space.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> currentDestination();

    // Visible pages, collected on paint by the page mode.
    void updateVisiblePages(const QList<PageGraphicsItem*>& items, IndexRange range);
    void collectVisibleSingle();
    void collectVisiblePair();
    void collectVisibleContinuous();
    // Makes the page at the viewport's top edge current (continuous layouts).
    void trackCurrentPageByScroll();
    void refreshVisiblePages();

    void enterFullScreen();
    void exitFullScreen();

    void showToast(const QString& text, int milliseconds);
    void placeFullScreenHint();
    ToastWidget* toast() const { return m_toast; }
    void centerProgressWidget();
    void connectProgress(PDFProgress* progress);
    // The find dialog, made on first use by the maker, at the view's top right.
    void openSearchDialog();
    static void setSearchBoxMaker(ViewSearchBox::Maker maker);
    void placeSearchDialog();

    // Page operations: commands on the document's undo stack, or (delete, extract) engine work
    // on the document worker followed by the scene.
    void rotatePressedPage(bool right);
    void onPageCropBoxChange(QList<int> pages, QRectF rect);

public slots:
    void onInsertPageFromNew(int insertIndex, int pageNum);
    void onInsertPageFromFile(QPair<const QString, const IPDFDocumentPtr> srcDocument, int startIndex, FileType fileType);
    // On the view of a new document: its first pages become the listed pages of srcDocument, and
    // the pages it was made with go. extracted(n) tells how many pages were copied.
    void onExtractPageToNewFile(QList<int> extractPageList, nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> srcDocument,
                                FileType type);
    void onDeletePage(QList<int> deletePageList);
    void onRotatePage(QList<int> pageList, int rotateDirection);
    void onExchangePagesBy(QList<int> dragItemIndexList, int dropIndex, int insertRowIndex);

signals:
    void extracted(int count);
    void activeIndexChanged(int index);
    void activePageChanged(IPDFDocPagePtr pdfPage);
    void pageExposedRectChanged(int index);
    void visibleRectChanged();
    // An annotation became the selection of its page (null: none); the properties panel follows.
    void pageAnnotationSelected(const std::shared_ptr<PageAnnotation>& annotation);
    // The properties panel is to open on the annotation.
    void openPropertiesPanel(const std::shared_ptr<PageAnnotation>& annotation);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Goes to the page a new layout starts on while one is pending (see setPageMode).
    void goToStartPage();
    // The partner of a page in the two-page layouts; -1 when none.
    int partnerIndex(int index) const;
    double pageExtent(bool horizontal) const;
    int pageMode() const;
    QSizeF availableSize() const;
    // The percentage at which the current page fits the view for zoom mode 2, 3 or 4 (width,
    // height, page); 0 for other modes or without a current page.
    int fittedPercent(int mode) const;
    void fitTo(int mode);
    // Fits again when the zoom mode is a fit and the fitting percentage changed.
    void keepFitted();
    // The non-continuous layouts show only the current page or pair.
    void showCurrentPages();
    void releaseAllPageContexts();
    // Forgets the items that left the scene and keeps the current page within the pages.
    void forgetRemovedItems();
    // The scene and view after pages left the document.
    void showPagesDeleted(const QList<int>& pages);
    void reloadExposedPages();

    int m_currentPageIndex = -1;
    PageGraphicsItem* m_pressedPageItem = nullptr;
    PageGraphicsItem* m_currentPageItem = nullptr;
    DocumentDetail* m_document; // not owned
    std::unique_ptr<ViewHandModeProxy> m_handModeProxy;
    std::unique_ptr<ViewEditModeProxy> m_editModeProxy;
    QList<PageGraphicsItem*> m_visiblePageItems;
    ToastWidget* m_toast = nullptr;
    // Until the viewport first painted, a toast waits: its window is made after the first page
    // was asked for.
    bool m_viewportPainted = false;
    QString m_waitingToast;
    int m_waitingToastMs = 0;
    bool m_scrollSyncGuard = false;
    // The page a new layout starts on while the view may still be resized before it settles.
    int m_startPageIndex = -1;
    ViewSearchBox* m_searchDialog = nullptr;
    ProgressWidget* m_progressWidget = nullptr;
    QSet<PageGraphicsItem*> m_exposedPages;
};
