// The organiser's page operations, context menu, zoom, page sets and ribbon buttons.
#include "panels/PageDocThumbnailWidget.h"

#include "print/PrintMainDialog.h"
#include "app/PageRange.h"
#include "dialogs/PageExtractDialog.h"
#include "dialogs/PageInsertDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "panels/NavigateBarBase.h"
#include "panels/PageDocThumbnailModel.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "widgets/ProgressWidget.h"
#include "view/DocumentWindow.h"

#include <QCursor>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

namespace {

// Milliseconds, as QTimer::singleShot takes them.
constexpr int kZoomDelay = 100;

// The values are compared with the button index given to onToolBarButtonClicked. Its range test
// needs the two rotate buttons and the delete button to stay adjacent, in this order.
enum ToolBarButton {
    ZoomInButton,
    ZoomOutButton,
    RotateLeftButton,
    RotateRightButton,
    DeleteButton,
    ExtractButton,
    InsertBlankButton,
    InsertFileButton,
};

DocumentGraphicsView* documentView(DocumentDetail* document)
{
    // Null for a missing document, a missing view or a view of another class, so callers test the
    // result before using it.
    return document ? qobject_cast<DocumentGraphicsView*>(document->view()) : nullptr;
}

} // namespace

void PageDocThumbnailWidget::onRotateToLeft(const QModelIndex& index)
{
    onRotateAllSelectItemToLeft({index});
}

void PageDocThumbnailWidget::onRotateToRight(const QModelIndex& index)
{
    onRotateAllSelectItemToRight({index});
}

void PageDocThumbnailWidget::onRotateAllSelectItemToLeft(const QList<QModelIndex>& indexList)
{
    // The last argument picks the direction: 0 turns left, 1 turns right.
    rotatePages(m_document, indexList, 0);
}

void PageDocThumbnailWidget::onRotateAllSelectItemToRight(const QList<QModelIndex>& indexList)
{
    rotatePages(m_document, indexList, 1);
}

void PageDocThumbnailWidget::onDeleteItem(const QModelIndex& index)
{
    onDeleteItems({index});
}

void PageDocThumbnailWidget::onDeleteItems(const QList<QModelIndex>& indexList)
{
    // An empty list stops here, so a delete command with nothing selected asks no question.
    if (indexList.isEmpty() || !isActiveDocument())
        return;
    // Refused before the question, not after it.
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    const int pageCount = m_document->pageCount();
    // At least one page has to remain: with 5 pages, selecting 5 leaves 0 and is refused, while
    // selecting 4 leaves 1 and goes on to the question.
    if (pageCount - indexList.size() < 1 || pageCount == 1) {
        WarningMessageBox::warning(tr("删除页面"), tr("您无法删除所有页面，请留下至少一个页面"), tr("确定"), this);
        return;
    }
    // Read before the question is shown, so the row is the one that was current when the deletion
    // was requested.
    const int row = m_listView->currentIndex().row();
    if (WarningMessageBox::question(tr("删除页面"), tr("你确定要删除页面吗？"), tr("否"), tr("删除"), this)
        != MessageBoxBase::Yes)
        return;
    DocumentGraphicsView* view = documentView(m_document);
    if (!view)
        return;
    // Only this deletion, once done, brings the view to the row.
    m_rememberedRow = row;
    // Both members are set before the view is called, so they are already in place for anything
    // that reacts while the deletion runs.
    m_ownDeletion = rowsOf(indexList);
    view->onDeletePage(m_ownDeletion);
}

void PageDocThumbnailWidget::onItemDoubleClick(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // The switch to the view ribbon is announced before the page is, and is left out when there is
    // no context.
    if (m_context)
        emit m_context->menuBarChanged(ViewRole);
    emit navigateNotify(index.row());
}

// Both insert paths obtain and initialise the dialog before calling this, because the upper end of
// the range is the dialog's source page count.
void PageDocThumbnailWidget::prepareInsertProgress()
{
    ProgressWidget* progress = ProgressWidget::instance();
    progress->setText(tr("正在插入页面..."));
    progress->setRange(0, float(m_insertDialog->sourcePageCount()));
}

void PageDocThumbnailWidget::onInsertPageNew()
{
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    PageInsertDialog* dialog = insertDialog();
    const int position = firstSelectedRow(m_listView, m_document->displayController()->pageIndex());
    dialog->initForBlankPages(position, m_document->pageCount(), 0);
    prepareInsertProgress();
    dialog->showModal();
}

void PageDocThumbnailWidget::onInsertPageFromFile()
{
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    // The file chooser can run an event loop in which this widget may be destroyed. The guard is
    // tested right after it returns, before a member is touched; the path is a local and can wait.
    const QPointer<PageDocThumbnailWidget> self(this);
    const QString path = PageInsertDialog::chooseSourceFile(this, m_document->dialogFolder());
    if (!self)
        return;
    if (path.isEmpty())
        return;
    PageInsertDialog* dialog = insertDialog();
    const int position = firstSelectedRow(m_listView, m_document->displayController()->pageIndex());
    // The dialog reports a file it cannot use itself.
    const bool ready = dialog->initForFile(position, m_document->pageCount(), 0, path);
    prepareInsertProgress();
    if (ready)
        dialog->showModal();
}

void PageDocThumbnailWidget::onPageExtract()
{
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    // The snapshot decides the route: without selected pages the user chooses them in the dialog,
    // otherwise the selected rows are extracted at once, with one progress unit per row.
    takeSnapshot();
    if (m_selectionSnapshot.isEmpty()) {
        // It works on the document: it goes with it.
        Modal<PageExtractDialog> dialog(m_document, m_context, nullptr);
        dialog.endWith(m_document);
        dialog->showModal();
        return;
    }
    const QList<int> rows = rowsOf(m_selectionSnapshot);
    ProgressWidget* progress = ProgressWidget::instance();
    progress->setText(tr("正在提取页面..."));
    progress->setRange(0, float(rows.size()));
    if (m_context)
        m_context->extractPagesToNewDocument(rows);
}

void PageDocThumbnailWidget::printPages()
{
    takeSnapshot();
    QList<int> pages;
    // Rows count from 0 and printed pages from 1, so rows 0 and 4 are sent as pages 1 and 5. With
    // nothing selected the list goes out empty.
    for (int row : rowsOf(m_selectionSnapshot))
        pages.append(row + 1);
    emit m_document->printRequested(pages);
}

void PageDocThumbnailWidget::onPageDragDropped(const QList<int>& theDragRowList, int dropRowIndex,
                                               int insertRowIndex)
{
    // Without a document view the drop is ignored and the order stays as it was.
    if (DocumentGraphicsView* view = documentView(m_document))
        view->onExchangePagesBy(theDragRowList, dropRowIndex, insertRowIndex);
}

void PageDocThumbnailWidget::zoomIn()
{
    // The model's zoom step runs inside the helper as a callback, so that the selection can be
    // kept across the new layout.
    relayoutKeepingSelection([this] { m_model->zoomIn(); });
    // The first flag says the largest step is reached and the second the smallest. Index 0 sets
    // the second, index kZoomSteps - 1 the first. zoomOut sends the same pair, so either direction
    // refreshes both flags.
    if (m_context)
        emit m_context->toolBarZoomInOutChanged(m_model->zoomIndex() == PageDocThumbnailModel::kZoomSteps - 1,
                                                m_model->zoomIndex() == 0);
}

void PageDocThumbnailWidget::zoomOut()
{
    relayoutKeepingSelection([this] { m_model->zoomOut(); });
    if (m_context)
        emit m_context->toolBarZoomInOutChanged(m_model->zoomIndex() == PageDocThumbnailModel::kZoomSteps - 1,
                                                m_model->zoomIndex() == 0);
}

void PageDocThumbnailWidget::zoomLater(bool in)
{
    // Passing this as context drops a pending shot when the widget is destroyed. Calls are not
    // merged: three quick requests start three timers and give three zoom steps.
    QTimer::singleShot(kZoomDelay, this, [this, in] { in ? zoomIn() : zoomOut(); });
}

void PageDocThumbnailWidget::onToolBarButtonClicked(int menuRole, int buttonIndex)
{
    // Clicks meant for another ribbon page or an inactive document are ignored, as are those that
    // come before the panel is built.
    if (menuRole != PageRole || !isActiveDocument() || !m_built)
        return;
    // Only rotating and deleting use the snapshot in the switch below. Extraction takes its own,
    // and the insert commands read the list's selection directly.
    if (buttonIndex >= RotateLeftButton && buttonIndex <= DeleteButton)
        takeSnapshot();
    switch (buttonIndex) {
    case ZoomInButton: zoomLater(true); break;
    case ZoomOutButton: zoomLater(false); break;
    case RotateLeftButton: onRotateAllSelectItemToLeft(m_selectionSnapshot); break;
    case RotateRightButton: onRotateAllSelectItemToRight(m_selectionSnapshot); break;
    case DeleteButton: onDeleteItems(m_selectionSnapshot); break;
    case ExtractButton: onPageExtract(); break;
    case InsertBlankButton: onInsertPageNew(); break;
    case InsertFileButton: onInsertPageFromFile(); break;
    default: break;
    }
}

void PageDocThumbnailWidget::onPageSetTypeSelectChanged(PageSetType type, const QString& text)
{
    if (!isActiveDocument() || !m_built)
        return;
    m_listView->setFocus(Qt::OtherFocusReason);
    const int rows = m_model->rowCount();
    QList<int> set;
    switch (type) {
    case EvenPages:
    case OddPages:
        m_listView->clearSelection();
        // Page numbers are row + 1, so even pages start at row 1 and odd ones at row 0. With 5
        // rows, even gives rows 1 and 3, odd gives 0, 2 and 4.
        for (int row = type == EvenPages ? 1 : 0; row < rows; row += 2)
            set << row;
        selectRows(set);
        takeSnapshot();
        // A document of one page has no even pages; the snapshot is then empty and the toolbar is
        // not notified.
        if (type == OddPages || !m_selectionSnapshot.isEmpty())
            emit m_context->toolBarChanged(false);
        return;
    case AllPages:
        m_listView->clearSelection();
        m_listView->selectAll();
        emit m_context->toolBarChanged(false);
        return;
    case CustomPages:
        break;
    }
    // Emptied before parsing, so a rejected range leaves no remembered rows, although the
    // selection shown in the list has not been touched yet.
    m_selectedRows.clear();
    if (!parsePageRangeSelection(text, set, rows)) {
        WarningMessageBox::warning(tr("错误"), tr("请输入一个有效的页码范围"), tr("确定"), this);
        return;
    }
    // The flag covers only the clearing, to keep the passing empty selection from being reported.
    // It must be down again before the new rows are selected.
    m_muteSelectionReports = true;
    m_listView->clearSelection();
    m_muteSelectionReports = false;
    selectRows(set);
    m_selectedRows = set;
    emit m_context->toolBarChanged(false);
    // Sent last, when the list and m_selectedRows both hold the new set.
    emit m_document->displayController()->pageSelectFinished(CustomPages, m_selectedRows, rows);
}

// The position passed in is unused; the cursor decides both where the menu opens and which menu it
// is. Both menus are built on each call and one of them is run.
void PageDocThumbnailWidget::showContextMenu(const QPoint&)
{
    takeSnapshot();
    // What the document forbids shows disabled, not only refused when chosen.
    const bool editable = mayEdit();
    // Goes with the window, should that end while it is open.
    Modal<Menu> pageMenuHeld(this);
    Menu& pageMenu = *pageMenuHeld;
    pageMenu.setObjectName(QStringLiteral("contextMenu"));
    QAction* remove = createAction(
        &pageMenu, QStringLiteral("deletePageAction"), tr("删除页面"),
        [this] {
            // Taken again when the entry is chosen, so the deletion works on the selection of that
            // moment and not on the one from when the menu opened.
            takeSnapshot();
            onDeleteItems(m_selectionSnapshot);
        },
        QSize(16, 16));
    pageMenu.addSeparator();
    // Owned by the page menu and destroyed with it.
    auto* insertMenu = new Menu(&pageMenu);
    insertMenu->setObjectName(QStringLiteral("insertPageMenu"));
    insertMenu->setTitle(tr("插入页面"));
    insertMenu->setContentsMargins(4, 4, 4, 4);
    Menu::connectAboutToShow(insertMenu);
    insertMenu->addActions({new StyledWidgetAction(insertMenu, QStringLiteral("insertNewPageAction"), tr("空白页面"),
                                                   [this] { onInsertPageNew(); }, QSize(24, 24)),
                            new StyledWidgetAction(insertMenu, QStringLiteral("insertOFDPageAction"),
                                                   tr("从OFD或PDF文件插入"), [this] { onInsertPageFromFile(); },
                                                   QSize(24, 24))});
    QAction* insert = pageMenu.addMenu(insertMenu);
    QAction* extract = createAction(&pageMenu, QStringLiteral("exportPageAction"), tr("提取页面"),
                                    [this] { onPageExtract(); }, QSize(16, 16));
    for (QAction* action : {remove, insert, extract})
        action->setEnabled(editable);
    QAction* print = createAction(&pageMenu, QStringLiteral("printPageAction"), tr("打印页面"),
                                  [this] { printPages(); }, QSize(16, 16));
    // Printing has its own permission test, so a document closed to editing can still offer this
    // entry.
    print->setEnabled(PrintMainDialog::mayPrint(m_document));

    // Goes with the window, should that end while it is open.
    Modal<Menu> zoomMenuHeld(this);
    Menu& zoomMenu = *zoomMenuHeld;
    QAction* in = createAction(&zoomMenu, QStringLiteral("zoomInAction"), tr("放大页面缩略图"),
                               [this] { zoomLater(true); }, QSize(16, 16));
    QAction* out = createAction(&zoomMenu, QStringLiteral("zoomOutAction"), tr("缩小页面缩略图"),
                                [this] { zoomLater(false); }, QSize(16, 16));
    // Each entry is disabled at its own end of the scale: zooming in at the last step, zooming out
    // at step 0.
    in->setEnabled(m_model->zoomIndex() < PageDocThumbnailModel::kZoomSteps - 1);
    out->setEnabled(m_model->zoomIndex() > 0);

    const QPoint cursor = QCursor::pos();
    // indexAt expects viewport coordinates, hence the mapping from the screen. Over a thumbnail
    // the page menu opens, over empty space the zoom menu.
    const QModelIndex at = m_listView->indexAt(m_listView->viewport()->mapFromGlobal(cursor));
    if (at.isValid())
        pageMenu.exec(cursor);
    else
        zoomMenu.exec(cursor);
}

bool PageDocThumbnailWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Both objects are matched because wheel events arrive at the viewport and key events at the
    // list. The null test protects the viewport() call while there is no list.
    if (watched == m_listView || (m_listView && watched == m_listView->viewport())) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // The match is exact: Ctrl together with Shift falls through to the base class. A
            // delta of 120 zooms in, -120 zooms out.
            if (wheel->modifiers() == Qt::ControlModifier) {
                zoomLater(wheel->angleDelta().y() >= 1);
                wheel->accept();
                // Returning true keeps the list from also scrolling on the same event.
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            // Acts when the key is released and goes through onDeleteItems, so its permission test
            // and question apply here too.
            takeSnapshot();
            onDeleteItems(m_selectionSnapshot);
            return true;
        }
    }
    return PageListWidgetBase::eventFilter(watched, event);
}
