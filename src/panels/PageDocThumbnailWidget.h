#pragma once

#include "panels/PageListView.h"
#include "view/DisplayController.h"
#include "widgets/PageSetType.h"

#include <QList>
#include <QModelIndex>

#include <functional>
#include <memory>

class PageDocThumbnailDelegate;
class PageDocThumbnailModel;
class PageInsertDialog;
class DocumentWindow;

// The page organiser: every page of a document as a thumbnail in a grid, shown in place of the
// page view while the page ribbon is active. Pages are selected (also by the ribbon's page
// sets), rotated, deleted, inserted, extracted and reordered by drag and drop; the page view
// carries the operations out and the organiser follows their completion. Built on first show.
class PageDocThumbnailWidget : public PageListWidgetBase {
    Q_OBJECT
public:
    PageDocThumbnailWidget(DocumentDetail* document, DocumentWindow* context, QWidget* parent);
    ~PageDocThumbnailWidget() override;

    PageDocThumbnailModel* model() const { return m_model; }
    PageDocThumbnailDelegate* delegate() const { return m_delegate; }
    // Rows of the last reported selection, or of the last custom page set.
    QList<int> selectedRows() const { return m_selectedRows; }

    // Measures the rows on screen and hands them to the display state and the model.
    void updateVisibleRange();
    // The rows on screen; false when none is.
    bool visibleRowRange(IndexRange* range) const;
    // Makes the row current, and the only one selected, in the middle of the view.
    void selectPage(int row);
    void zoomIn();
    void zoomOut();
    // Whether the document's rights allow page edits; asks nothing and shows nothing. The
    // panels that offer page edits show them enabled by it.
    static bool permitsPageEdits(DocumentDetail* document);

signals:
    void navigateNotify(int index);

public slots:
    void onRotateToLeft(const QModelIndex& index);
    void onRotateToRight(const QModelIndex& index);
    void onRotateAllSelectItemToLeft(const QList<QModelIndex>& indexList);
    void onRotateAllSelectItemToRight(const QList<QModelIndex>& indexList);
    void onDeleteItem(const QModelIndex& index);
    void onDeleteItems(const QList<QModelIndex>& indexList);
    void onItemDoubleClick(const QModelIndex& index);
    void onInsertPageNew();
    void onInsertPageFromFile();
    void onPageExtract();
    void onPageDragDropped(const QList<int>& theDragRowList, int dropRowIndex, int insertRowIndex);
    void onRotatePagesFinished(const QList<int>& pageList);
    void onDeletePagesFinished(const QList<int>& deleteIndexList);
    void onExchangePagesFinished(const QList<int>& needRefreshPageList, const QList<int>& needSelectPageList);
    void onSelectionAboutChanged(bool selectedRowsEmpty);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initialize();
    void connectDocument();
    bool isActiveDocument() const;
    // The document's permission allows page edits; asks nothing and shows nothing.
    bool mayEdit() const;
    void takeSnapshot();
    // Selects the rows as one selection of one-row ranges.
    void selectRows(const QList<int>& rows);
    void relayoutKeepingSelection(const std::function<void()>& change);
    void zoomLater(bool in);
    void showContextMenu(const QPoint& position);
    void printPages();
    void onMenuBarChanged(int role);
    void onActiveDocumentChanged(DocumentDetail* document);
    void onPageSetTypeSelectChanged(PageSetType type, const QString& text);
    void onToolBarButtonClicked(int menuRole, int buttonIndex);
    void onInsertPageFinished(const QList<int>& pageList);
    void onPageAppearanceUpdate(const QList<int>& pageList);
    void prepareInsertProgress();
    PageInsertDialog* insertDialog();

    DocumentWindow* m_context; // not owned
    PageDocThumbnailDelegate* m_delegate = nullptr;
    PageDocThumbnailModel* m_model = nullptr;
    QList<QModelIndex> m_selectionSnapshot;
    bool m_built = false;
    std::unique_ptr<PageInsertDialog> m_insertDialog;
    QList<int> m_selectedRows;
    int m_rememberedRow = -1;
    // The rows of the deletion asked for here and not finished yet.
    QList<int> m_ownDeletion;
    // Set while a page set clears the selection unreported.
    bool m_muteSelectionReports = false;
};
