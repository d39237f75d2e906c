/*
 * Runs the organiser around a list view whose model and delegate are created at the first show.
 * Scrolling, resizing and finished page edits lead to updateVisibleRange, which measures the cells
 * on screen and passes the range to the display controller and then to the model, which renders
 * those pages. The controller's completion signals for rotating, deleting, inserting and
 * exchanging pages refresh or reload the rows and then set the selection. Selection changes travel
 * the other way, to the window's tool bar and the active document's controller. Steps that depend
 * on the list's new geometry mostly wait for a short timer.
 */
#include "panels/PageDocThumbnailWidget.h"

#include "dialogs/PageInsertDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "panels/NavigateBarBase.h"
#include "panels/PageDocThumbnailDelegate.h"
#include "panels/PageDocThumbnailModel.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/ProgressWidget.h"
#include "view/DocumentWindow.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTimer>

namespace {

// Milliseconds to wait before measuring or selecting, so that the event loop can handle pending
// layout and resize events first.
constexpr int kLayoutDelay = 10;

// Null without a document or when its view is of another type, so callers test the result.
DocumentGraphicsView* documentView(DocumentDetail* document)
{
    return document ? qobject_cast<DocumentGraphicsView*>(document->view()) : nullptr;
}

} // namespace

PageDocThumbnailWidget::PageDocThumbnailWidget(DocumentDetail* document, DocumentWindow* context, QWidget* parent)
    : PageListWidgetBase(document, parent), m_context(context)
{
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// PageInsertDialog, which the header only declares.
PageDocThumbnailWidget::~PageDocThumbnailWidget() = default;

bool PageDocThumbnailWidget::permitsPageEdits(DocumentDetail* document)
{
    DocumentPermission* permission = document ? document->permission() : nullptr;
    // A missing document or permission object counts as editable; only an existing permission can
    // refuse.
    return !permission || permission->isEditable();
}

bool PageDocThumbnailWidget::mayEdit() const
{
    return permitsPageEdits(m_document);
}

bool PageDocThumbnailWidget::isActiveDocument() const
{
    return m_context && m_context->activeDocument() == m_document;
}

void PageDocThumbnailWidget::showEvent(QShowEvent* event)
{
    PageListWidgetBase::showEvent(event);
    // m_built also keeps resizeEvent from relaying out a list that has no model yet.
    if (!m_built) {
        setAttribute(Qt::WA_StyledBackground);
        initialize();
        m_built = true;
    }
    // With this as context object the call is dropped if the widget is destroyed before the timer
    // fires. The cells are centred before they are measured, as centring may move them.
    QTimer::singleShot(kLayoutDelay, this, [this] {
        m_listView->centerItems(true);
        updateVisibleRange();
        if (DocumentGraphicsView* view = documentView(m_document); view && view->currentPageIndex() >= 0)
            selectPage(view->currentPageIndex());
    });
}

void PageDocThumbnailWidget::initialize()
{
    // The view takes ownership of neither model nor delegate; both are children of the widget.
    // They must exist before connectDocument, which connects to the delegate and sets its buttons.
    m_model = new PageDocThumbnailModel(m_document, this);
    m_delegate = new PageDocThumbnailDelegate(this);
    m_model->setView(m_listView);
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(m_delegate);
    m_listView->installEventFilter(this);
    // Wheel events reach the viewport, not the view.
    m_listView->viewport()->installEventFilter(this);
    connectDocument();
}

void PageDocThumbnailWidget::connectDocument()
{
    // Needs a document: m_document is used unchecked from here on. It runs once, from initialize,
    // so no connection is doubled.
    DisplayController* controller = m_document->displayController();
    ProgressWidget* progress = ProgressWidget::instance();
    connect(controller, &DisplayController::insertPageProgress, progress, &ProgressWidget::setProgress);
    connect(controller, &DisplayController::extractPageProgress, progress, &ProgressWidget::setProgress);
    insertDialog();
    connect(m_delegate, &PageDocThumbnailDelegate::rotateToLeft, this, &PageDocThumbnailWidget::onRotateToLeft);
    connect(m_delegate, &PageDocThumbnailDelegate::rotateToRight, this, &PageDocThumbnailWidget::onRotateToRight);
    connect(m_delegate, &PageDocThumbnailDelegate::deleteItem, this, &PageDocThumbnailWidget::onDeleteItem);
    connect(m_delegate, &PageDocThumbnailDelegate::itemDoubleClick, this, &PageDocThumbnailWidget::onItemDoubleClick);
    // The cells' rotate and delete buttons follow the right to edit.
    const auto followEditable = [this] {
        m_delegate->setButtonsEnabled(mayEdit());
        m_listView->viewport()->update();
    };
    // Called once by hand for the starting state, since the signal reports only later changes.
    followEditable();
    if (DocumentPermission* permission = m_document->permission())
        connect(permission, &DocumentPermission::editableChanged, this, followEditable);
    connect(controller, &DisplayController::pageIndexChanged, this, &PageDocThumbnailWidget::selectPage);
    connect(controller, &DisplayController::deletePagesFinished, this, &PageDocThumbnailWidget::onDeletePagesFinished);
    connect(controller, &DisplayController::rotatePagesFinished, this, &PageDocThumbnailWidget::onRotatePagesFinished);
    connect(controller, &DisplayController::insertPageFinished, this, &PageDocThumbnailWidget::onInsertPageFinished);
    connect(controller, &DisplayController::exchangePagesFinished, this,
            &PageDocThumbnailWidget::onExchangePagesFinished);
    // Thumbnails follow edits of the pages' looks.
    connect(controller, &DisplayController::pageAppearanceUpdate, this,
            [this](const QList<int>& pages, int) { onPageAppearanceUpdate(pages); });
    connect(m_listView, &PageListView::dragDropped, this, &PageDocThumbnailWidget::onPageDragDropped);
    connect(this, &PageDocThumbnailWidget::navigateNotify, this, [this](int index) {
        if (DocumentGraphicsView* view = documentView(m_document))
            view->setCurrentPage(index);
    });
    QScrollBar* bar = m_listView->verticalScrollBar();
    // While the slider is held, the range stays as it is, so pages that merely fly past are not
    // rendered; sliderReleased then measures once. Wheel, keyboard and programmed scrolling update
    // at once.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
        if (!bar->isSliderDown())
            updateVisibleRange();
    });
    connect(bar, &QScrollBar::sliderReleased, this, &PageDocThumbnailWidget::updateVisibleRange);
    connect(m_listView, &PageListView::selectionAboutChanged, this, &PageDocThumbnailWidget::onSelectionAboutChanged);
    connect(m_listView, &QWidget::customContextMenuRequested, this, &PageDocThumbnailWidget::showContextMenu);
    if (m_context) {
        connect(m_context, &DocumentWindow::menuBarChanged, this, [this](MenuRole role) { onMenuBarChanged(role); });
        connect(m_context, &DocumentWindow::toolBarButtonClicked, this, &PageDocThumbnailWidget::onToolBarButtonClicked);
        connect(m_context, &DocumentWindow::activeDocumentChanged, this,
                &PageDocThumbnailWidget::onActiveDocumentChanged);
    }
    connect(controller, &DisplayController::pageSetTypeSelectChanged, this,
            &PageDocThumbnailWidget::onPageSetTypeSelectChanged);
}

// Created on the first call and reused afterwards. It has no parent, so the unique_ptr is its only
// owner.
PageInsertDialog* PageDocThumbnailWidget::insertDialog()
{
    if (!m_insertDialog)
        m_insertDialog = std::make_unique<PageInsertDialog>(m_document, nullptr);
    return m_insertDialog.get();
}

void PageDocThumbnailWidget::resizeEvent(QResizeEvent* event)
{
    PageListWidgetBase::resizeEvent(event);
    if (!m_built)
        return;
    QTimer::singleShot(kLayoutDelay, this, [this] {
        if (m_listView->selectionModel())
            relayoutKeepingSelection({});
    });
}

// Runs an optional change of the layout and puts the current row and the selection back
// afterwards. Both are saved as row numbers before the change, because model indexes may not
// outlive it. An empty function, as resizeEvent passes, only lays out again.
void PageDocThumbnailWidget::relayoutKeepingSelection(const std::function<void()>& change)
{
    const int current = m_listView->currentIndex().row();
    const QList<int> selected = rowsOf(m_listView->selectionModel()->selectedIndexes());
    if (change)
        change();
    m_listView->centerItems(true);
    updateVisibleRange();
    if (current >= 0) {
        const QModelIndex index = m_model->index(current);
        // NoUpdate moves the current item without touching the selection, which is rebuilt
        // separately below.
        m_listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_listView->scrollTo(index, QAbstractItemView::PositionAtCenter);
    }
    m_listView->clearSelection();
    if (!selected.isEmpty())
        selectRows(selected);
}

// The range is set to the empty (0, -1) before any return, so a caller may ignore the result, as
// onRotatePagesFinished does.
bool PageDocThumbnailWidget::visibleRowRange(IndexRange* range) const
{
    *range = IndexRange(0, -1);
    if (!m_model || m_model->rowCount() < 1)
        return false;
    const QRect test(QPoint(0, 0), QPoint(m_listView->width() - 1, m_listView->height() - 1));
    int first = -1;
    int count = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QRect cell = m_listView->visualRect(m_model->index(row));
        // A cell counts when its top left or bottom right corner is in view. The last test catches
        // a cell taller than the view, whose top and bottom both lie outside; large zoom steps
        // make such cells.
        const bool visible = test.contains(cell.topLeft()) || test.contains(cell.bottomRight())
            || (cell.top() < 0 && cell.bottom() > test.bottom());
        if (!visible)
            continue;
        if (first < 0)
            first = row;
        ++count;
    }
    // The visible cells are taken to be consecutive rows, so first and count suffice: rows 4 to 9
    // give first 4 and count 6, hence the range 4 to 9.
    if (first < 0)
        return false;
    *range = IndexRange(first, first + count - 1);
    return true;
}

void PageDocThumbnailWidget::updateVisibleRange()
{
    // The side panel's list shares the range: only the one on screen sets it.
    if (!m_model || m_model->rowCount() < 1 || !isVisible())
        return;
    IndexRange range;
    if (!visibleRowRange(&range))
        range = IndexRange(0, -1);
    // The controller keeps the range because the model's reload reads it back from there. An empty
    // range is passed on too and makes the model drop its images.
    m_document->displayController()->setThumbnailVisibleRange(range);
    m_model->setVisibleRange(range);
}

void PageDocThumbnailWidget::selectPage(int row)
{
    // This method is public and may be called before the first show has created the model.
    if (!m_model)
        return;
    const QModelIndex index = m_model->index(row);
    m_listView->setCurrentIndex(index);
    m_listView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Plain model indexes go stale when rows change, so onMenuBarChanged and onActiveDocumentChanged
// each take a new snapshot right before reading it.
void PageDocThumbnailWidget::takeSnapshot()
{
    m_selectionSnapshot = m_listView->selectionModel() ? m_listView->selectionModel()->selectedIndexes()
                                                       : QList<QModelIndex>();
}

// Rows outside the model, such as -1, are skipped. The rows are added to what is already selected,
// so a caller that wants only these clears the selection first. One select call for the whole set
// reports one change instead of one for each row.
void PageDocThumbnailWidget::selectRows(const QList<int>& rows)
{
    QItemSelection selection;
    for (int row : rows) {
        if (row < 0 || row >= m_model->rowCount())
            continue;
        const QModelIndex index = m_model->index(row);
        selection.select(index, index);
    }
    m_listView->selectionModel()->select(selection, QItemSelectionModel::Select);
}

void PageDocThumbnailWidget::onSelectionAboutChanged(bool selectedRowsEmpty)
{
    if (m_muteSelectionReports)
        return;
    if (m_context)
        emit m_context->toolBarChanged(selectedRowsEmpty);
    m_selectedRows = rowsOf(m_listView->selectionModel()->selectedIndexes());
    const int rows = m_model->rowCount();
    if (m_context && m_context->activeDocument()) {
        // With 10 pages, 10 selected rows are reported as AllPages and 9 as CustomPages.
        const PageSetType type = m_selectedRows.size() == rows ? AllPages : CustomPages;
        emit m_context->activeDocument()->displayController()->pageSelectFinished(type, m_selectedRows, rows);
    }
}

void PageDocThumbnailWidget::onMenuBarChanged(int role)
{
    if (!isActiveDocument())
        return;
    if (role == PageRole) {
        // The same value that onSelectionAboutChanged sends for an empty selection.
        emit m_context->toolBarChanged(true);
        return;
    }
    takeSnapshot();
    // Leaving the organiser opens the page view on the first selected page.
    if (!m_selectionSnapshot.isEmpty())
        emit navigateNotify(m_selectionSnapshot.first().row());
}

void PageDocThumbnailWidget::onActiveDocumentChanged(DocumentDetail* document)
{
    if (document != m_document || !m_context)
        return;
    takeSnapshot();
    emit m_context->toolBarChanged(m_selectionSnapshot.isEmpty());
    // The two flags tell that zooming has reached an end: the first is true at step 10, the second
    // at step 0.
    emit m_context->toolBarZoomInOutChanged(m_model->zoomIndex() == PageDocThumbnailModel::kZoomSteps - 1,
                                            m_model->zoomIndex() == 0);
}

void PageDocThumbnailWidget::onRotatePagesFinished(const QList<int>& pageList)
{
    IndexRange visible;
    visibleRowRange(&visible);
    // The model's range has to be current before refreshPage, which fetches only pages inside it.
    // While the widget is on screen this also drops images outside the range, so the loop can
    // leave those pages alone.
    updateVisibleRange();
    for (int page : pageList) {
        if (page >= 0 && visible.contains(page))
            m_model->refreshPage(page);
    }
    // The list is captured by value, because the reference may be gone when the timer fires.
    QTimer::singleShot(kLayoutDelay, this, [this, pageList] {
        m_listView->clearSelection();
        selectRows(pageList);
    });
}

void PageDocThumbnailWidget::onDeletePagesFinished(const QList<int>& deleteIndexList)
{
    // Pages deleted elsewhere (the thumbnail panel, an undone insertion) only renumber the rows.
    bool own = !m_ownDeletion.isEmpty();
    // The deletion is our own only if each finished row was asked for here: with 2 and 3
    // requested, finishing 2 and 3 counts, finishing 2 and 5 does not.
    for (int index : deleteIndexList)
        own = own && m_ownDeletion.contains(index);
    // Cleared at once so that a later deletion from elsewhere is not taken for this one; the timer
    // works with the copied flag.
    m_ownDeletion.clear();
    m_model->reload();
    // The model's reload emits only dataChanged, which says nothing of a new row count, so the
    // view is reset by hand. The reset also clears the selection.
    m_listView->reset();
    updateVisibleRange();
    QTimer::singleShot(kLayoutDelay, this, [this, own] {
        m_listView->centerItems(false);
        const int rows = m_model->rowCount();
        // Of 10 pages, deleting row 9 leaves 9 rows and moves the remembered row to 8. Deleting
        // row 3 keeps 3, where the following page has moved up.
        if (own) {
            // After the last page went, its new last page takes its place.
            if (m_rememberedRow >= rows - 1)
                m_rememberedRow = rows - 1;
            // With no rows left the remembered row has become -1 and nothing is selected.
            if (m_rememberedRow >= 0)
                selectRows({m_rememberedRow});
            m_document->displayController()->setPageIndex(m_rememberedRow);
        } else if (DocumentGraphicsView* view = documentView(m_document); view && view->currentPageIndex() >= 0) {
            selectPage(view->currentPageIndex());
        }
        if (m_context)
            emit m_context->documentDeletePageFinished(m_document);
    });
}

void PageDocThumbnailWidget::onInsertPageFinished(const QList<int>& pageList)
{
    if (!isActiveDocument())
        return;
    // Measured before the reload, which takes its range from the controller and does not look at
    // the list. The timer measures again once the new rows are laid out.
    updateVisibleRange();
    m_model->reload();
    m_listView->reset();
    QTimer::singleShot(kLayoutDelay, this, [this, pageList] {
        m_listView->centerItems(false);
        updateVisibleRange();
        m_listView->clearSelection();
        selectRows(pageList);
    });
}

void PageDocThumbnailWidget::onExchangePagesFinished(const QList<int>& needRefreshPageList,
                                                     const QList<int>& needSelectPageList)
{
    if (DocumentGraphicsView* view = documentView(m_document)) {
        view->refreshVisiblePages();
        view->relayout(m_document->displayController()->pageMode());
    }
    // The rows are refreshed in place, without a reload or reset of the list, so no timer is
    // needed before selecting. For pages out of range refreshPage only drops the image.
    for (int page : needRefreshPageList)
        m_model->refreshPage(page);
    // selectRows only adds, so the old selection has to go first.
    m_listView->clearSelection();
    selectRows(needSelectPageList);
}

void PageDocThumbnailWidget::onPageAppearanceUpdate(const QList<int>& pageList)
{
    // No filtering is needed here: refreshPage ignores page numbers outside the document and does
    // not render pages out of sight.
    for (int page : pageList)
        m_model->refreshPage(page);
}
