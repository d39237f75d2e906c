/*
 * Shows an outline model as a tree with an add button, a context menu and a Delete key, and turns
 * each of them into calls on the model. Wording, object names and a few switches come from
 * m_texts, so a panel is adapted by data. An add runs from requestAdd to addItem or
 * addItemWithTitle, which insert a row, give it the current view as target and make it current. A
 * click goes through effectiveDestination to showDestination. buildModel makes a new model on each
 * reopen, so indexes must not be kept across one.
 */
#include "panels/OutlineTreeWidget.h"

#include "print/PrintMainDialog.h"
#include "dialogs/StandardMessageBox.h"
#include "document/DocumentDetail.h"
#include "panels/BookmarkNavigation.h"
#include "panels/BookmarkValues.h"
#include "panels/OFDOutlineModel.h"
#include "panels/TreeItemDelegate.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using nsKestrum::IPDFDestination;
using nsKestrum::PdfAutoPtr;

namespace {

// Longest title taken from selected text, counted in QChar units: of 40 selected characters the
// first 25 are used.
constexpr int kTitleLength = 25;

} // namespace

OutlineTreeWidget::OutlineTreeWidget(DocumentDetail* document, const OutlinePanelTexts& texts, QWidget* parent)
    : NavigateBarTreeWidgetBase(document, parent), m_texts(texts)
{
    setAttribute(Qt::WA_StyledBackground);
    auto* addButton = new QPushButton(tr("添加"), this);
    addButton->setCursor(Qt::PointingHandCursor);
    addButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addButton->setObjectName(m_texts.addButtonName);
    // The current index is read at the click, so the new item goes next to whatever is current
    // then.
    connect(addButton, &QPushButton::clicked, this, [this] { requestAdd(m_treeView->currentIndex()); });
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(10, 0, 10, 0);
    buttonRow->addSpacing(4);
    buttonRow->addWidget(addButton, 0, Qt::AlignLeft);
    setTitle(m_texts.title);
    connect(m_treeView, &QTreeView::clicked, this, &OutlineTreeWidget::navigateToItem);
    m_treeView->setWordWrap(true);
    m_treeView->header()->hide();
    // A view does not take ownership of its delegate, so the panel is made its parent.
    m_treeView->setItemDelegate(new TreeItemDelegate(this));
    m_treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The drag events of a scroll area arrive at its viewport, so the event filter has to sit
    // there and not on the tree itself.
    if (m_texts.dragAndDrop) {
        m_treeView->setFocusPolicy(Qt::StrongFocus);
        m_treeView->setDragDropMode(QAbstractItemView::DragDrop);
        m_treeView->setAcceptDrops(true);
        m_treeView->setDropIndicatorShown(true);
        // Drops are taken only from this panel's own tree.
        m_treeView->viewport()->installEventFilter(this);
    }
    m_mainLayout->addSpacing(10);
    m_mainLayout->addLayout(buttonRow);
    m_mainLayout->addWidget(m_treeView, 1);
    if (!m_texts.panelName.isEmpty())
        setObjectName(m_texts.panelName);
    buildModel();
    connect(m_treeView, &QTreeView::customContextMenuRequested, this, [this] { showContextMenu(); });
    if (m_document) {
        connect(m_document, &DocumentDetail::documentReopened, this, [this] { buildModel(); });
        // The selection model is asked for at each signal and not kept, because setting a new
        // model gives the view a new selection model.
        connect(m_document, &DocumentDetail::addBookmarkRequested, this,
                [this] { requestAdd(m_treeView->selectionModel() ? m_treeView->selectionModel()->currentIndex() : QModelIndex()); });
        connect(m_document, &DocumentDetail::renameSelectedBookmark, this, [this] {
            const QModelIndex current = m_treeView->currentIndex();
            if (current.isValid())
                m_treeView->edit(current);
        });
    }
}

OutlineTreeWidget::~OutlineTreeWidget() = default;

// Without a document or an engine document the tree stays null, and the model is then made all the
// same but empty, so the rest of the panel has a model to work with.
void OutlineTreeWidget::buildModel()
{
    PdfAutoPtr<nsKestrum::IPDFBookmarkTree> tree;
    if (m_document) {
        if (PdfAutoPtr<nsKestrum::IPDFDocument> engine = m_document->pdfDocument())
            tree.reset(engine->GetBookmarkTree());
    }
    auto* model = new OFDOutlineModel(m_document, tree, this);
    model->setDefaultTitle(m_texts.newTitle);
    // A replaced model stays alive as a child of the panel: undo commands may still name it.
    setModel(model);
}

void OutlineTreeWidget::setModel(OFDOutlineModel* model)
{
    m_model = model;
    m_treeView->setModel(model);
}

// Drag enter and drag move events derive from QDropEvent, so one cast fits all three types. The
// source is null for a drag from another application, which is therefore refused too. Returning
// true ends the handling here, and the tree does not see the event.
bool OutlineTreeWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_treeView->viewport()
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() != m_treeView) {
            drop->ignore();
            return true;
        }
    }
    return NavigateBarTreeWidgetBase::eventFilter(watched, event);
}

PdfAutoPtr<IPDFDestination> OutlineTreeWidget::effectiveDestination(const QModelIndex& index) const
{
    if (!m_model || !index.isValid())
        return nullptr;
    OFDOutlineNode* node = m_model->nodeFromIndex(index);
    // The leading colons reach the free function; without them the method of the same name would
    // hide it.
    return node ? ::effectiveDestination(node->bookmark().get()) : nullptr;
}

// An item without a target leaves the view where it is, and a tip appears only if the panel has a
// text for it.
void OutlineTreeWidget::navigateToItem(const QModelIndex& index)
{
    const PdfAutoPtr<IPDFDestination> destination = effectiveDestination(index);
    if (!destination) {
        if (!m_texts.noTargetTip.isEmpty())
            TipMessageBox::information(m_texts.noTargetTip);
        return;
    }
    showDestination(m_document, destination.get());
}

// Takes the place now shown in the view as the item's target. Nothing happens when the view is not
// a DocumentGraphicsView. The model turns the change into an undo command, so on a new item this
// comes on top of the command for the insertion.
void OutlineTreeWidget::setCurrentDestination(const QModelIndex& index)
{
    auto* view = m_document ? qobject_cast<DocumentGraphicsView*>(m_document->view()) : nullptr;
    if (m_model && view && index.isValid())
        m_model->setDestination(index, view->currentDestination());
}

// Without a valid item the new one goes to the end of the top level; otherwise it becomes the next
// sibling, so an item at row 2 gets the new one at row 3 under the same parent.
void OutlineTreeWidget::addItem(const QModelIndex& item)
{
    if (!m_model)
        return;
    QModelIndex made;
    if (!item.isValid()) {
        const int row = m_model->rowCount();
        if (!m_model->insertRows(row, 1))
            return;
        made = m_model->index(m_model->rowCount() - 1, 0);
    } else {
        OFDOutlineNode* node = m_model->nodeFromIndex(item);
        if (!node || !node->parent())
            return;
        const int row = node->row() + 1;
        const QModelIndex parent = item.parent();
        if (!m_model->insertRows(row, 1, parent))
            return;
        // The index is made only after the insertion, since the row belonged to another item or to
        // none before.
        made = m_model->index(row, 0, parent);
        if (parent.isValid() && !m_treeView->isExpanded(parent))
            m_treeView->expand(parent);
    }
    setCurrentDestination(made);
    m_treeView->setCurrentIndex(made);
}

// Places the new item like addItem, but beside the tree's current item rather than one passed in,
// and then renames it. An empty text falls back to the panel's title for new items.
void OutlineTreeWidget::addItemWithTitle(const QString& text)
{
    if (!m_model)
        return;
    const QString title = text.isEmpty() ? m_texts.newTitle : text.left(kTitleLength);
    const QModelIndex current = m_treeView->selectionModel() ? m_treeView->selectionModel()->currentIndex() : QModelIndex();
    QModelIndex made;
    QModelIndex parent;
    if (!current.isValid()) {
        if (!m_model->insertRows(m_model->rowCount(), 1))
            return;
        made = m_model->index(m_model->rowCount() - 1, 0);
    } else {
        OFDOutlineNode* node = m_model->nodeFromIndex(current);
        if (!node || !node->parent())
            return;
        const int row = node->row() + 1;
        parent = current.parent();
        if (!m_model->insertRows(row, 1, parent))
            return;
        made = m_model->index(row, 0, parent);
    }
    // The title goes through setData and so through a rename command of its own. If insertRows has
    // already given the item this same title, setData refuses it and no command is pushed.
    m_model->setData(made, title, Qt::EditRole);
    if (parent.isValid() && !m_treeView->isExpanded(parent))
        m_treeView->expand(parent);
    setCurrentDestination(made);
    m_treeView->setCurrentIndex(made);
}

// Selected text in the document decides the path: with a selection its beginning becomes the
// title, without one the item gets the default title.
void OutlineTreeWidget::requestAdd(const QModelIndex& item)
{
    const QString text = m_document ? m_document->selectedText() : QString();
    if (!text.isEmpty())
        addItemWithTitle(text.left(kTitleLength));
    else
        addItem(item);
}

// Appends as the last child: under an item with 3 children the new one gets row 3, and is found
// again as rowCount - 1.
void OutlineTreeWidget::addSubItem(const QModelIndex& item)
{
    if (!m_model || !item.isValid())
        return;
    const int n = m_model->rowCount(item);
    m_model->insertRows(n, 1, item);
    const QModelIndex made = m_model->index(m_model->rowCount(item) - 1, 0, item);
    setCurrentDestination(made);
    if (!m_treeView->isExpanded(item) && m_model->hasChildren(item))
        m_treeView->expand(item);
    m_treeView->setCurrentIndex(made);
}

// Goes through removeRows, so the deletion, with everything below the item, can be undone. A node
// without a parent is not deleted.
void OutlineTreeWidget::deleteItem(const QModelIndex& item)
{
    if (!m_model || !item.isValid())
        return;
    OFDOutlineNode* node = m_model->nodeFromIndex(item);
    OFDOutlineNode* parent = node->parent();
    if (!parent)
        return;
    const int row = node->row();
    OFDOutlineNode* next = parent->child(row + 1);
    m_model->removeRows(row, 1, item.parent());
    OFDOutlineNode* neighbour = next ? next : parent;
    if (m_model->indexFromNode(neighbour).isValid())
        m_treeView->clearSelection();
}

// Only works out the pages and leaves the printing to the caller. An empty list means that there
// is nothing to print and that the user has been told so.
QList<int> OutlineTreeWidget::printItemPage(const QModelIndex& item)
{
    const PdfAutoPtr<IPDFDestination> destination = effectiveDestination(item);
    const QList<int> pages = printPagesOf(destination.get());
    if (pages.isEmpty())
        TipMessageBox::information(m_texts.printNoTargetTip);
    return pages;
}

void OutlineTreeWidget::askSetDestination(const QModelIndex& item)
{
    // Goes with this panel, which goes with the window.
    Modal<StandardMessageBox> box(m_texts.setTargetQuestion, nullptr);
    box.endWith(this);
    const int answer = box->exec();
    // The box can be ended while exec() is still running, so it is tested before the answer
    // counts.
    if (box && answer == DialogBase::Yes)
        setCurrentDestination(item);
}

// Searches depth first for an item with children whose expanded state equals the flag, and stops
// at the first hit. Items without children are passed over, as they have nothing to expand. For a
// single collapsed parent, false finds it and true finds nothing.
bool OutlineTreeWidget::anyItemWithChildren(const QModelIndex& parent, bool expanded) const
{
    if (!m_model)
        return false;
    for (int row = 0; row < m_model->rowCount(parent); ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        if (!m_model->hasChildren(index))
            continue;
        if (m_treeView->isExpanded(index) == expanded)
            return true;
        if (anyItemWithChildren(index, expanded))
            return true;
    }
    return false;
}

void OutlineTreeWidget::showContextMenu()
{
    // The item is fixed when the menu opens, and the handlers below hold a copy of it, so they act
    // on this item whatever becomes current meanwhile.
    const QModelIndex item = m_treeView->currentIndex();
    const QSize iconSize(16, 16);
    // Goes with the window, should that end while it is open.
    Modal<Menu> held(this);
    Menu& menu = *held;
    menu.setObjectName(QStringLiteral("contextMenu"));
    QAction* remove = createAction(&menu, QStringLiteral("deleteAction"), m_texts.deleteText, {}, iconSize);
    QAction* rename = createAction(&menu, QStringLiteral("renameAction"), m_texts.renameText, {}, iconSize);
    QAction* add = createAction(&menu, m_texts.addIconName, m_texts.addText, {}, iconSize);
    QAction* addChild = createAction(&menu, m_texts.addChildIconName, m_texts.addChildText, {}, iconSize);
    QAction* target = createAction(&menu, QStringLiteral("setDestinationAction"), tr("设置目标"), {}, iconSize);
    menu.addSeparator();
    QAction* expandAll = createAction(&menu, QStringLiteral("expandAllAction"), m_texts.expandAllText, {}, iconSize);
    QAction* collapseAll = createAction(&menu, QStringLiteral("collapseAllAction"), m_texts.collapseAllText, {}, iconSize);
    menu.addSeparator();
    QAction* print = createAction(&menu, QStringLiteral("printPageAction"), tr("打印页面"), {}, iconSize);
    connect(print, &QAction::triggered, this, [this, item] {
        const QList<int> pages = printItemPage(item);
        if (!pages.isEmpty() && m_document)
            emit m_document->printRequested(pages);
    });
    connect(remove, &QAction::triggered, this, [this, item] { deleteItem(item); });
    // The timer of 0 opens the editor when the event loop next runs, and not from inside the
    // menu's own signal.
    connect(rename, &QAction::triggered, this,
            [this, item] { QTimer::singleShot(0, this, [this, item] { m_treeView->edit(item); }); });
    connect(add, &QAction::triggered, this, [this, item] { requestAdd(item); });
    connect(addChild, &QAction::triggered, this, [this, item] { addSubItem(item); });
    connect(target, &QAction::triggered, this, [this, item] { askSetDestination(item); });
    connect(expandAll, &QAction::triggered, this, [this, item] {
        if (m_texts.expandMenuItem)
            m_treeView->expand(item);
        for (int row = 0; m_model && row < m_model->rowCount(); ++row)
            m_treeView->expand(m_model->index(row, 0));
    });
    connect(collapseAll, &QAction::triggered, this, [this] {
        for (int row = 0; m_model && row < m_model->rowCount(); ++row) {
            m_treeView->collapse(m_model->index(row, 0));
            m_treeView->clearSelection();
        }
    });
    // Each action is offered only if it has something to act on: expanding needs a collapsed item
    // with children, collapsing an expanded one.
    expandAll->setEnabled(anyItemWithChildren(QModelIndex(), false));
    collapseAll->setEnabled(anyItemWithChildren(QModelIndex(), true));
    print->setEnabled(item.isValid() && PrintMainDialog::mayPrint(m_document));
    // Has to follow the lines above, since it overrides what they enabled. With no current item
    // only adding is left, which then appends to the top level; printing is already off through
    // its own test.
    if (!item.isValid()) {
        for (QAction* action : {remove, rename, addChild, target, expandAll, collapseAll})
            action->setEnabled(false);
    }
    menu.exec(QCursor::pos());
}

// Delete counts only while the tree itself has the focus, so pressing it in an open title editor
// does not remove the item. The event is passed on to QWidget in either case.
void OutlineTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && QApplication::focusWidget() == m_treeView
        && m_treeView->selectionModel() && m_treeView->selectionModel()->currentIndex().isValid())
        deleteItem(m_treeView->selectionModel()->currentIndex());
    QWidget::keyPressEvent(event);
}
