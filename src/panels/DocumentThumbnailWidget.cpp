/*
 * Drives a list of page thumbnails beside the main view. The first show builds the list, its model
 * and the connections; from then on the widget measures which rows are on screen and hands that
 * range to the display controller and the model. A click goes out as navigateNotify and comes back
 * into the main view as its current page, while the controller's signals select, refresh or reload
 * rows here. The menu's page edits act on the list's selection and check the edit permission again
 * themselves. Deleting pages cuts the watch connections first, and they are made again when the
 * deletion finishes or could not start.
 */
#include "panels/DocumentThumbnailWidget.h"

#include "print/PrintMainDialog.h"
#include "dialogs/PageExtractDialog.h"
#include "dialogs/PageInsertDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "panels/DocumentThumbnailDelegate.h"
#include "panels/DocumentThumbnailModel.h"
#include "panels/PageDocThumbnailWidget.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentWindow.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"

#include <QCursor>
#include <QDebug>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The main view's page deletion, called by name: the view offers it once page editing exists.
const char* const kDeletePages = "onDeletePage";

} // namespace

DocumentThumbnailWidget::DocumentThumbnailWidget(DocumentDetail* document, DocumentWindow* context, QWidget* parent)
    : NavigateBarListWidgetBase(document, parent), m_context(context)
{
}

DocumentThumbnailWidget::~DocumentThumbnailWidget()
{
    // The model is a child of this widget and is destroyed after this body, so the document must
    // let go of it first. If another model has been registered since, that one stays.
    if (m_document && m_document->thumbnailModel() == m_model)
        m_document->setThumbnailModel(nullptr);
}

QSize DocumentThumbnailWidget::sizeHint() const
{
    return QSize(215, 0);
}

void DocumentThumbnailWidget::showEvent(QShowEvent* event)
{
    NavigateBarListWidgetBase::showEvent(event);
    // A show event comes each time the panel appears, but the model and connections must be made
    // once. Until then m_model is null, which is why updateVisibleRange and selectPage test it.
    if (!m_built) {
        buildContents();
        m_built = true;
    }
    // Measured on each show, because updateVisibleRange ignores calls made while the panel is
    // hidden. The selection may be behind for a similar reason: before the first show nothing
    // follows the main view.
    updateVisibleRange();
    if (auto* view = qobject_cast<DocumentGraphicsView*>(m_document->view()); view && view->currentPageIndex() >= 0)
        selectPage(view->currentPageIndex());
}

void DocumentThumbnailWidget::buildContents()
{
    setAttribute(Qt::WA_StyledBackground);
    setTitle(tr("缩略图"));
    // The signal comes from the mouse, not from setCurrentIndex, so selectPage can follow the main
    // view without sending a navigation back to it.
    connect(
        m_listView, &QListView::clicked, this,
        [this](const QModelIndex& index) {
            if (index.row() >= 0 && index.column() >= 0 && index.model())
                emit navigateNotify(index.row());
        },
        Qt::DirectConnection);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setFocusPolicy(Qt::WheelFocus);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_mainLayout->addWidget(m_listView, 1);

    m_model = new DocumentThumbnailModel(m_document, this);
    m_document->setThumbnailModel(m_model);
    m_listView->setModel(m_model);
    // A view does not take ownership of its delegate, so the panel is given as its parent.
    m_listView->setItemDelegate(new DocumentThumbnailDelegate(this));

    // Made after the model exists: several of the connected slots use m_model without a null test.
    connectWatches();
    // These connections stay in place during a deletion, unlike the watches. deletePagesFinished
    // has to get through, since its slot restores the watches.
    DisplayController* controller = m_document->displayController();
    connect(controller, &DisplayController::deletePagesFinished, this, &DocumentThumbnailWidget::onDeletePagesFinished);
    connect(controller, &DisplayController::rotatePagesFinished, this, &DocumentThumbnailWidget::onRotatePagesFinished);
    connect(controller, &DisplayController::insertPageFinished, this, [this] {
        updateVisibleRange();
        m_model->reload();
        m_listView->reset();
    });
    connect(this, &DocumentThumbnailWidget::navigateNotify, this, [this](int index) {
        if (auto* view = qobject_cast<DocumentGraphicsView*>(m_document->view()))
            view->setCurrentPage(index);
    });
    // Scrolling moves other rows into sight, so the range is measured again and missing thumbnails
    // are asked for.
    connect(m_listView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DocumentThumbnailWidget::updateVisibleRange);
    connect(m_listView, &QListView::customContextMenuRequested, this, &DocumentThumbnailWidget::createContextMenu);
}

// Fills just the empty entries of m_watches, so it can be called repeatedly without doubling a
// slot's calls. Entry 0 needs the graphics view; if the document has none yet, it stays empty and
// a later call can fill it.
void DocumentThumbnailWidget::connectWatches()
{
    DisplayController* controller = m_document->displayController();
    auto* view = qobject_cast<DocumentGraphicsView*>(m_document->view());
    if (view && !m_watches[0])
        m_watches[0] = connect(view, &DocumentGraphicsView::pageExposedRectChanged, this,
                               &DocumentThumbnailWidget::onPageExposedRectChanged);
    if (!m_watches[1])
        m_watches[1] = connect(controller, &DisplayController::pageIndexChanged, this, &DocumentThumbnailWidget::selectPage);
    if (!m_watches[2])
        m_watches[2] = connect(controller, &DisplayController::pageAppearanceUpdate, this,
                               &DocumentThumbnailWidget::onPageAppearanceUpdate);
    if (!m_watches[3])
        m_watches[3] = connect(controller, &DisplayController::mainViewVisibleIndexRangeChanged, this,
                               &DocumentThumbnailWidget::onMainViewVisibleIndexRangeChanged);
}

void DocumentThumbnailWidget::disconnectWatches()
{
    for (QMetaObject::Connection& watch : m_watches) {
        disconnect(watch);
        // The empty connection tests false, which is how connectWatches knows to make it again.
        watch = QMetaObject::Connection();
    }
}

void DocumentThumbnailWidget::updateVisibleRange()
{
    // The page organiser shares the range: only the list on screen sets it.
    if (!m_model || !isVisible())
        return;
    // indexAt takes viewport coordinates, so this finds the row touching the upper edge at the
    // current scroll position.
    const QModelIndex top = m_listView->indexAt(QPoint(0, 0));
    // Measured at the panel's height, which reaches the first row under the list's lower edge.
    const QModelIndex bottom = m_listView->indexAt(QPoint(0, height()));
    // With row 3 at the top and row 8 at the lower point the range is 3 to 8. If ten pages end
    // above the lower point, bottom is invalid and last becomes 9, the final row.
    const int first = top.isValid() ? top.row() : -1;
    const int last = bottom.isValid() ? bottom.row() : m_model->rowCount() - 1;
    // No row at the top (a list not laid out yet) shows nothing, rather than every page.
    const IndexRange range = first < 0 ? IndexRange() : IndexRange(first, last);
    // The display state comes first: the model drops queued thumbnails outside the document's
    // thumbnail range, so it must not ask for new rows while the old range still stands.
    m_document->displayController()->setThumbnailVisibleRange(range);
    m_model->setVisibleRange(range);
}

void DocumentThumbnailWidget::selectPage(int page)
{
    if (!m_model)
        return;
    const QModelIndex index = m_model->index(page);
    // This also selects the row, so a page change in the main view can alter a selection of
    // several pages made here.
    m_listView->setCurrentIndex(index);
    m_listView->scrollTo(index, QAbstractItemView::EnsureVisible);
    qDebug() << "DisplayController::pageIndexChanged";
}

bool DocumentThumbnailWidget::canDeletePages() const
{
    QObject* view = m_document->view();
    // Builds the signature "onDeletePage(QList<int>)" and looks it up among the view's invokable
    // methods, inherited ones included. The argument type has to match the Q_ARG in onDeleteItems,
    // or the test and the call would disagree.
    return view && view->metaObject()->indexOfMethod(QByteArray(kDeletePages) + "(QList<int>)") >= 0;
}

// Opens the page menu when the cursor is over a row; over empty space nothing opens. The row under
// the cursor decides just that, while the entries work on the list's selection.
void DocumentThumbnailWidget::createContextMenu(const QPoint& position)
{
    m_selectionSnapshot = m_listView->selectionModel()->selectedIndexes();
    // The row is looked up from the cursor's screen position, mapped to the viewport, and the menu
    // opens at the cursor too.
    const QModelIndex at = m_listView->indexAt(m_listView->viewport()->mapFromGlobal(QCursor::pos()));
    Q_UNUSED(position)
    if (at.row() < 0 || at.column() < 0 || !at.model())
        return;

    // Goes with the window, should that end while it is open.
    Modal<Menu> held(this);
    Menu& menu = *held;
    menu.setObjectName(QStringLiteral("contextMenu"));
    auto* insertMenu = new Menu(&menu);
    insertMenu->setObjectName(QStringLiteral("insertPageMenu"));
    insertMenu->setTitle(tr("插入页面"));
    Menu::connectAboutToShow(insertMenu);
    insertMenu->addActions(
        {new StyledWidgetAction(insertMenu, QStringLiteral("insertNewPageAction"), tr("空白页面"),
                                [this] { onInsertPageNew(); }, QSize(24, 24)),
         new StyledWidgetAction(insertMenu, QStringLiteral("insertOFDPageAction"), tr("从OFD或PDF文件插入"),
                                [this] { onInsertPageFromFile(); }, QSize(24, 24))});
    QAction* insert = menu.addMenu(insertMenu);
    QAction* extract = createAction(
        &menu, QStringLiteral("exportPageAction"), tr("提取页面"), [this] { onPageExtract(); }, QSize(16, 16));
    QAction* remove = createAction(
        &menu, QStringLiteral("deletePageAction"), tr("删除页面"),
        [this] {
            m_selectionSnapshot = m_listView->selectionModel()->selectedIndexes();
            onDeleteItems(m_selectionSnapshot);
        },
        QSize(16, 16));
    QAction* print = createAction(
        &menu, QStringLiteral("printPageAction"), tr("打印页面"),
        [this] {
            QList<int> pages;
            // Rows count from 0 and the print request from 1: selected rows 0 and 2 go out as
            // pages 1 and 3.
            for (const QModelIndex& index : m_listView->selectionModel()->selectedIndexes())
                pages.append(index.row() + 1);
            if (m_document)
                emit m_document->printRequested(pages);
        },
        QSize(16, 16));
    menu.addSeparator();
    createAction(
        &menu, QStringLiteral("zoomInAction"), tr("放大页面缩略图"),
        [this] {
            m_model->zoomIn();
            // Another scale changes how many rows fit on screen, so the range is measured again.
            updateVisibleRange();
        },
        QSize(16, 16));
    createAction(
        &menu, QStringLiteral("zoomOutAction"), tr("缩小页面缩略图"),
        [this] {
            m_model->zoomOut();
            updateVisibleRange();
        },
        QSize(16, 16));
    // What the document forbids shows disabled, as in the page organiser.
    const bool editable = PageDocThumbnailWidget::permitsPageEdits(m_document);
    print->setEnabled(PrintMainDialog::mayPrint(m_document));
    insert->setEnabled(editable);
    // Extraction of a selection is carried out by the window, so it needs m_context as well as the
    // permission; deletion needs a view that has the method.
    extract->setEnabled(editable && m_context != nullptr);
    remove->setEnabled(editable && canDeletePages());
    menu.exec(QCursor::pos());
}

void DocumentThumbnailWidget::onRotateToLeft(const QModelIndex& index)
{
    onRotateAllSelectItemToLeft({index});
}

void DocumentThumbnailWidget::onRotateToRight(const QModelIndex& index)
{
    onRotateAllSelectItemToRight({index});
}

void DocumentThumbnailWidget::onRotateAllSelectItemToLeft(const QList<QModelIndex>& indexList)
{
    rotatePages(m_document, indexList, 0);
}

void DocumentThumbnailWidget::onRotateAllSelectItemToRight(const QList<QModelIndex>& indexList)
{
    rotatePages(m_document, indexList, 1);
}

void DocumentThumbnailWidget::onDeleteItem(const QModelIndex& index)
{
    // Goes through the list version, so the guards and the question apply to a single page too.
    onDeleteItems({index});
}

// Deletes the pages of the given rows after a confirmation. The work is done by the main view;
// this panel catches up in onDeletePagesFinished.
void DocumentThumbnailWidget::onDeleteItems(const QList<QModelIndex>& indexList)
{
    // Nothing happens unless this document is the active one in the window.
    if (indexList.isEmpty() || !m_context || m_context->activeDocument() != m_document)
        return;
    // Refused before the question, not after it.
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    const int pageCount = m_document->pageCount();
    // At least one page must remain. Of 5 pages, 4 may go because 1 is left; all 5 give 0 and are
    // refused with the warning.
    if (pageCount - indexList.size() < 1 || pageCount == 1) {
        WarningMessageBox::warning(tr("删除页面"), tr("您无法删除所有页面，请留下至少一个页面"), tr("确定"), this);
        return;
    }
    if (WarningMessageBox::question(tr("删除页面"), tr("你确定要删除页面吗？"), tr("否"), tr("删除"), this)
        != MessageBoxBase::Yes)
        return;
    // The view gets plain row numbers, because model indexes do not hold once the model changes.
    const QList<int> rows = rowsOf(indexList);
    // Cut before the call, since the view's method may run to its end, deletePagesFinished
    // included, before invokeMethod returns. Cutting afterwards would undo the connections that
    // slot has just made.
    disconnectWatches();
    // deletePagesFinished makes the connections again; a view without deletion leaves them.
    if (!canDeletePages()
        || !QMetaObject::invokeMethod(m_document->view(), kDeletePages, Q_ARG(QList<int>, rows)))
        connectWatches();
}

void DocumentThumbnailWidget::onRotatePagesFinished(const QList<int>& pageList)
{
    updateVisibleRange();
    for (int page : pageList)
        m_model->refreshPage(page);
    // Makes the list lay out its rows afresh; the selection is lost with it.
    m_listView->reset();
}

void DocumentThumbnailWidget::onDeletePagesFinished(const QList<int>&)
{
    // Deletions made elsewhere arrive here too: connections that exist are not made twice.
    connectWatches();
    m_model->reload();
    m_listView->reset();
    // Measured last, when the model and list reflect the remaining pages; a range taken earlier
    // could name rows that are gone.
    updateVisibleRange();
}

void DocumentThumbnailWidget::onPageExposedRectChanged(int index)
{
    m_model->refreshPage(index);
}

void DocumentThumbnailWidget::onPageAppearanceUpdate(const QList<int>& list, int mode)
{
    // Other modes leave the thumbnails as they are: with mode 1, for example, no page is
    // refreshed.
    if (mode != 0 && mode != 4 && mode != 5)
        return;
    for (int page : list)
        m_model->refreshPage(page);
}

void DocumentThumbnailWidget::onMainViewVisibleIndexRangeChanged(IndexRange, IndexRange)
{
    // The ranges passed in are the main view's and are not used; the panel measures its own rows.
    updateVisibleRange();
}

void DocumentThumbnailWidget::onInsertPageNew()
{
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    if (!m_insertDialog)
        m_insertDialog = std::make_unique<PageInsertDialog>(m_document, nullptr);
    // The first selected row is the starting point, or the controller's current page if the list
    // has neither a selection nor a current row.
    const int current = firstSelectedRow(m_listView, m_document->displayController()->pageIndex());
    if (m_insertDialog->initForBlankPages(current, m_document->pageCount(), 0))
        m_insertDialog->showModal();
}

void DocumentThumbnailWidget::onInsertPageFromFile()
{
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    // The panel can be destroyed while the file dialog is open. The pointer is tested before any
    // member is touched, and ahead of the file name.
    const QPointer<DocumentThumbnailWidget> self(this);
    const QString file = PageInsertDialog::chooseSourceFile(this, m_document->dialogFolder());
    if (!self)
        return;
    if (file.isEmpty())
        return;
    if (!m_insertDialog)
        m_insertDialog = std::make_unique<PageInsertDialog>(m_document, nullptr);
    // Read after the file dialog has closed, so the row and page count are those of this moment.
    const int current = firstSelectedRow(m_listView, m_document->displayController()->pageIndex());
    if (m_insertDialog->initForFile(current, m_document->pageCount(), 0, file))
        m_insertDialog->showModal();
}

// With pages selected, extracts them straight into a new document through the window. With none
// selected, the extraction dialog opens instead.
void DocumentThumbnailWidget::onPageExtract()
{
    if (!m_document->permits(DocumentPermission::kEdit))
        return;
    m_selectionSnapshot = m_listView->selectionModel()->selectedIndexes();
    if (m_selectionSnapshot.isEmpty()) {
        // It works on the document: it goes with it.
        Modal<PageExtractDialog> dialog(m_document, m_context, nullptr);
        dialog.endWith(m_document);
        dialog->showModal();
        return;
    }
    if (m_context)
        m_context->extractPagesToNewDocument(rowsOf(m_selectionSnapshot));
}
