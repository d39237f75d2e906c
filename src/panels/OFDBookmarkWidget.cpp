/*
 * Shows a document's OFD bookmarks in a tree and turns clicks, keys, the add button and the
 * context menu into calls on the bookmark model. The model is built from the engine's list at the
 * start and again when the document is reopened. When pages are deleted, inserted or moved, the
 * panel has the model renumber its targets. For moves it relies on a snapshot of the page objects
 * in their order, which must be renewed after each page change, once the targets are adjusted.
 */
#include "panels/OFDBookmarkWidget.h"

#include "print/PrintMainDialog.h"
#include "dialogs/StandardMessageBox.h"
#include "document/DocumentDetail.h"
#include "panels/BookmarkNavigation.h"
#include "panels/OFDBookmarkModel.h"
#include "panels/TreeItemDelegate.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using nsKestrum::PdfAutoPtr;

namespace {

// Limit, in QChar units, for titles given by addNamedBookmark, such as those from selected text;
// names typed in the tree are not cut.
constexpr int kTitleLength = 25;

} // namespace

OFDBookmarkWidget::OFDBookmarkWidget(DocumentDetail* document, QWidget* parent)
    : NavigateBarTreeWidgetBase(document, parent)
{
    setAttribute(Qt::WA_StyledBackground);
    auto* addButton = new QPushButton(tr("添加"), this);
    addButton->setCursor(Qt::PointingHandCursor);
    addButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addButton->setObjectName(QStringLiteral("addBookmarkBtn"));
    connect(addButton, &QPushButton::clicked, this, [this] {
        if (m_document)
            addFromSelection();
        else
            addBookmark();
    });
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(10, 0, 10, 0);
    buttonRow->addSpacing(4);
    buttonRow->addWidget(addButton, 0, Qt::AlignLeft);
    setTitle(tr("书签"));
    connect(m_treeView, &QTreeView::clicked, this, &OFDBookmarkWidget::navigate);
    m_treeView->setWordWrap(true);
    m_treeView->header()->hide();
    m_treeView->setItemDelegate(new TreeItemDelegate(this));
    m_treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_mainLayout->addSpacing(10);
    m_mainLayout->addLayout(buttonRow);
    m_mainLayout->addWidget(m_treeView, 1);
    setObjectName(QStringLiteral("ofdBookmarkWidget"));
    rebuildModel();
    connect(m_treeView, &QTreeView::customContextMenuRequested, this, [this] { showContextMenu(); });
    if (m_document) {
        // The old model reflects the list read before the reopening, so a new one is built from
        // the engine document the reopened document now gives.
        connect(m_document, &DocumentDetail::documentReopened, this, [this] {
            setObjectName(QStringLiteral("ofdBookmarkWidget"));
            rebuildModel();
        });
        connect(m_document, &DocumentDetail::renameSelectedBookmark, this, [this] {
            const QModelIndex current = m_treeView->currentIndex();
            if (current.isValid())
                m_treeView->edit(current);
        });
    }
}

OFDBookmarkWidget::~OFDBookmarkWidget() = default;

void OFDBookmarkWidget::rebuildModel()
{
    // Without a document or an engine document the list stays null and the model starts empty.
    PdfAutoPtr<nsKestrum::IOFDBookmarkList> list;
    if (m_document) {
        if (PdfAutoPtr<nsKestrum::IPDFDocument> engine = m_document->pdfDocument())
            list.reset(engine->GetOFDBookmarks());
    }
    // The previous model stays alive as a child of the panel: undo commands may still name it.
    initialize(new OFDBookmarkModel(m_document, list, this));
}

// Runs for each new model, while the controller's signals are connected just once. A second
// connection would shift the targets twice for one page change. The handlers read m_model when
// they run, so they follow the current model.
void OFDBookmarkWidget::initialize(OFDBookmarkModel* model)
{
    m_model = model;
    m_treeView->setModel(model);
    rememberPageOrder();
    DisplayController* controller = m_document ? m_document->displayController() : nullptr;
    // The flag stays false while there is no controller, so a later rebuild tries again.
    if (!controller || m_pageSignalsConnected)
        return;
    m_pageSignalsConnected = true;
    connect(controller, &DisplayController::deletePagesFinished, this, [this](const QList<int>& pages) {
        if (m_model)
            m_model->adjustForDeletedPages(pages);
        rememberPageOrder();
    });
    connect(controller, &DisplayController::insertPageFinished, this, [this](const QList<int>& pages) {
        if (m_model)
            m_model->adjustForInsertedPages(pages);
        rememberPageOrder();
    });
    connect(controller, &DisplayController::exchangePagesFinished, this, [this] { followPageMoves(); });
}

// Entry i holds the object of the page at 0-based index i. Holding the objects and not numbers
// lets a page be found again after it has moved.
void OFDBookmarkWidget::rememberPageOrder()
{
    m_pageOrder.clear();
    const PdfAutoPtr<nsKestrum::IPDFDocPages> pages = m_document ? m_document->pdfPages() : nullptr;
    const int count = pages ? pages->GetCount() : 0;
    m_pageOrder.reserve(count);
    for (int i = 0; i < count; ++i)
        m_pageOrder << IPDFDocPagePtr(pages->GetPage(i));
}

void OFDBookmarkWidget::followPageMoves()
{
    if (m_model) {
        // A target keeps its page: the page object knows where it stands now.
        m_model->remapPages([this](int64_t number) -> int64_t {
            // With pages A B C and C moved to the front, a target on page 3 looks up entry 2,
            // finds C now at index 0 and becomes page 1; a target on page 1 finds A at index 1 and
            // becomes page 2. A number outside the snapshot, or a page without an index, keeps its
            // number.
            const int64_t index = number - 1;
            if (index < 0 || index >= m_pageOrder.size() || !m_pageOrder[int(index)])
                return number;
            const int now = m_pageOrder[int(index)]->GetIndex();
            return now >= 0 ? now + 1 : number;
        });
    }
    // Must follow the remapping: renewed earlier, each entry would already stand at its new place
    // and no target would change.
    rememberPageOrder();
}

// Selected text becomes the title; without a selection the bookmark gets the model's default name.
void OFDBookmarkWidget::addFromSelection()
{
    const QString text = m_document ? m_document->selectedText() : QString();
    if (!text.isEmpty())
        addNamedBookmark(text.left(kTitleLength));
    else
        addBookmark();
}

void OFDBookmarkWidget::addBookmark()
{
    if (!m_model)
        return;
    const int n = m_model->rowCount();
    // The model refuses while edits are not accepted; returning here keeps the next lines from
    // altering the bookmark that was last before.
    if (!m_model->insertRows(n, 1, QModelIndex()))
        return;
    const QModelIndex index = m_model->index(m_model->rowCount() - 1, 0);
    setDestinationToCurrentView(index);
    m_treeView->setCurrentIndex(index);
}

// Places the new bookmark right below the current one, so with row 2 current it goes to row 3;
// without a current one it goes to the end.
void OFDBookmarkWidget::addNamedBookmark(const QString& name)
{
    if (!m_model || name.isEmpty())
        return;
    const QString title = name.left(kTitleLength);
    const QModelIndex current = m_treeView->selectionModel() ? m_treeView->selectionModel()->currentIndex() : QModelIndex();
    QModelIndex index;
    QModelIndex parent;
    if (current.isValid()) {
        OFDBookmarkNode* node = m_model->nodeFromIndex(current);
        if (!node)
            return;
        const int row = node->row() + 1;
        parent = m_model->parent(current);
        if (!m_model->insertRows(row, 1, parent))
            return;
        index = m_model->index(row, 0, parent);
    } else {
        if (!m_model->insertRows(m_model->rowCount(), 1, QModelIndex()))
            return;
        index = m_model->index(m_model->rowCount() - 1, 0);
    }
    // The row exists under its default name by now, and the title follows as a command of its own,
    // separate from the add.
    m_model->setData(index, title, Qt::EditRole);
    if (current.isValid() && parent.isValid() && !m_treeView->isExpanded(parent))
        m_treeView->expand(parent);
    setDestinationToCurrentView(index);
    m_treeView->setCurrentIndex(index);
}

// Writes the target straight into the bookmark, without an undo command, and therefore has to
// commit the list itself. It serves bookmarks that were just added; a new target for an existing
// one goes through askSetDestination, which is undoable.
void OFDBookmarkWidget::setDestinationToCurrentView(const QModelIndex& index)
{
    if (!m_model || !index.isValid())
        return;
    auto* view = m_document ? qobject_cast<DocumentGraphicsView*>(m_document->view()) : nullptr;
    OFDBookmarkNode* node = m_model->nodeFromIndex(index);
    if (!view || !node || !node->bookmark())
        return;
    node->bookmark()->destination = view->currentDestination();
    m_model->commitBookmarks();
}

void OFDBookmarkWidget::deleteBookmark(const QModelIndex& index)
{
    if (!m_model || !index.isValid())
        return;
    // Row and neighbours are read before the removal, while they still surround the node;
    // afterwards the rows below have moved up.
    OFDBookmarkNode* node = m_model->nodeFromIndex(index);
    OFDBookmarkNode* parent = node->parent();
    const int row = node->row();
    OFDBookmarkNode* next = parent ? parent->child(row + 1) : nullptr;
    OFDBookmarkNode* previous = parent && row > 0 ? parent->child(row - 1) : nullptr;
    m_model->removeRows(row, 1, m_model->parent(index));
    // The neighbour shows whether a bookmark is left. After the last one goes, it is the root,
    // which has no index, and the selection is not touched.
    OFDBookmarkNode* neighbour = next ? next : previous ? previous : parent;
    if (m_model->indexFromNode(neighbour).isValid())
        m_treeView->clearSelection();
}

// An empty result means there is nothing to print; the user has been told by then, so the caller
// just stops.
QList<int> OFDBookmarkWidget::printBookmarkPage(const QModelIndex& index)
{
    OFDBookmarkNode* node = m_model && index.isValid() ? m_model->nodeFromIndex(index) : nullptr;
    const QList<int> pages = node && node->bookmark() ? printPagesOf(node->bookmark()->destination.get()) : QList<int>();
    if (pages.isEmpty())
        TipMessageBox::information(tr("当前书签节点目标为空") + QStringLiteral("!"));
    return pages;
}

void OFDBookmarkWidget::navigate(const QModelIndex& index)
{
    if (!m_model || !index.isValid())
        return;
    OFDBookmarkNode* node = m_model->nodeFromIndex(index);
    if (!node || !node->bookmark())
        return;
    // A bookmark can exist without a target, and a click on it then gives a message instead of
    // doing nothing.
    if (!node->bookmark()->destination) {
        TipMessageBox::information(tr("该OFD书签目标为空！"));
        return;
    }
    showDestination(m_document, node->bookmark()->destination.get());
}

void OFDBookmarkWidget::askSetDestination(const QModelIndex& index)
{
    // Goes with this panel, which goes with the window.
    Modal<StandardMessageBox> box(tr("设置当前页为书签") + QStringLiteral("?"), nullptr);
    box.endWith(this);
    const int answer = box->exec();
    // The dialog runs its own event loop, in which this panel may end and take the box along. The
    // box is therefore tested first, before a member of the panel is read.
    if (!box || answer != DialogBase::Yes || !m_model)
        return;
    auto* view = m_document ? qobject_cast<DocumentGraphicsView*>(m_document->view()) : nullptr;
    // Goes through the model's command, so the new target can be undone.
    if (view)
        m_model->setDestination(index, view->currentDestination());
}

void OFDBookmarkWidget::showContextMenu()
{
    // Finds the row under the cursor, which need not be the current one; the entries for a single
    // bookmark act on this row.
    const QModelIndex index = m_treeView->indexAt(m_treeView->viewport()->mapFromGlobal(QCursor::pos()));
    // Goes with the window, should that end while it is open.
    Modal<Menu> held(this);
    Menu& menu = *held;
    menu.setObjectName(QStringLiteral("contextMenu"));
    const QSize iconSize(16, 16);
    QAction* remove = createAction(&menu, QStringLiteral("deleteAction"), tr("删除书签"), [this, index] { deleteBookmark(index); }, iconSize);
    createAction(&menu, QStringLiteral("addBookmarkAction"), tr("添加书签"), [this] { addFromSelection(); }, iconSize);
    // Editing starts in a later turn of the event loop, outside the menu's own handling of the
    // click. With the panel as context, the call is dropped if the panel ends first.
    QAction* rename = createAction(
        &menu, QStringLiteral("renameAction"), tr("重命名书签"),
        [this, index] { QTimer::singleShot(0, this, [this, index] { m_treeView->edit(index); }); }, iconSize);
    QAction* target = createAction(&menu, QStringLiteral("setDestinationAction"), tr("设置目标"),
                                   [this, index] { askSetDestination(index); }, iconSize);
    menu.addSeparator();
    QAction* print = createAction(
        &menu, QStringLiteral("printPageAction"), tr("打印页面"),
        [this, index] {
            const QList<int> pages = printBookmarkPage(index);
            if (!pages.isEmpty() && m_document)
                emit m_document->printRequested(pages);
        },
        iconSize);
    print->setEnabled(index.isValid() && PrintMainDialog::mayPrint(m_document));
    // Over empty space there is no bookmark to act on; adding one stays possible.
    if (!index.isValid()) {
        for (QAction* action : {remove, rename, target})
            action->setEnabled(false);
    }
    // Stays the last step: the panel may end while the menu is open, so no member is used
    // afterwards.
    menu.exec(QCursor::pos());
}

void OFDBookmarkWidget::keyPressEvent(QKeyEvent* event)
{
    // The tree itself must have the focus. While a name is being edited the focus is in the
    // editor, and Delete there must not remove the bookmark.
    if (event->key() == Qt::Key_Delete && QApplication::focusWidget() == m_treeView
        && m_treeView->currentIndex().isValid())
        deleteBookmark(m_treeView->currentIndex());
    QWidget::keyPressEvent(event);
}
