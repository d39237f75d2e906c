#pragma once

#include "panels/NavigateBarBase.h"
#include "view/DisplayController.h"

#include <QList>
#include <QMetaObject>
#include <QModelIndex>

#include <memory>

class DocumentThumbnailModel;
class DocumentWindow;
class PageInsertDialog;

// The thumbnail side panel: one thumbnail per page. It follows the main view's current page,
// moves the view on a click, publishes the rows on screen as the document's thumbnail range
// (which drives the rendering) and offers a page menu. Built on its first show.
class DocumentThumbnailWidget : public NavigateBarListWidgetBase {
    Q_OBJECT
public:
    DocumentThumbnailWidget(DocumentDetail* document, DocumentWindow* context, QWidget* parent);
    ~DocumentThumbnailWidget() override;

    QSize sizeHint() const override;

    DocumentThumbnailModel* model() const { return m_model; }
    // Measures the rows on screen and hands them to the display state and the model.
    void updateVisibleRange();
    // Makes the page's row current and scrolls it into sight; emits no navigateNotify.
    void selectPage(int page);

signals:
    // The user clicked the thumbnail of page index.
    void navigateNotify(int index);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onRotateToLeft(const QModelIndex& index);
    void onRotateToRight(const QModelIndex& index);
    void onRotateAllSelectItemToLeft(const QList<QModelIndex>& indexList);
    void onRotateAllSelectItemToRight(const QList<QModelIndex>& indexList);
    void onDeleteItem(const QModelIndex& index);
    void onDeleteItems(const QList<QModelIndex>& indexList);
    void onRotatePagesFinished(const QList<int>& pageList);
    void onDeletePagesFinished(const QList<int>& deleteIndexList);
    void onPageExposedRectChanged(int index);
    void onPageAppearanceUpdate(const QList<int>& list, int mode);
    void onMainViewVisibleIndexRangeChanged(IndexRange oldRange, IndexRange newRange);
    void onInsertPageNew();
    void onInsertPageFromFile();
    void onPageExtract();

private:
    void buildContents();
    void createContextMenu(const QPoint& position);
    // The main view's page deletion, when the view offers one.
    bool canDeletePages() const;
    void connectWatches();
    void disconnectWatches();

    DocumentWindow* m_context; // not owned
    DocumentThumbnailModel* m_model = nullptr;
    QList<QModelIndex> m_selectionSnapshot;
    bool m_built = false;
    // Connections to the main view's state, cut while a deletion of this panel runs; each is
    // made at most once.
    QMetaObject::Connection m_watches[4];
    // Made on first use, kept for every insertion.
    std::unique_ptr<PageInsertDialog> m_insertDialog;
};
