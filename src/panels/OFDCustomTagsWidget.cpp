/*
 * Shows the custom-tag tree in a tree view and turns clicks, buttons, keys and a context menu into
 * edits, page highlights or an XML export. The first show builds the widgets and then the model; a
 * reopened document gets a new model, while a tag change only swaps the tree inside the existing
 * one. Edits go through the model, and updateButtons then recomputes what is allowed from the
 * model's state, the current node and m_unreadable. Engine work that reads or builds whole trees
 * runs through DocumentWorker, and the result is back before the calling method goes on.
 */
#include "panels/OFDCustomTagsWidget.h"

#include "dialogs/StandardMessageBox.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentWorker.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "ofd/OFDCustomTagNodes.h"
#include "ofd/OFDCustomTagsModel.h"
#include "ofd/OFDCustomTagsXml.h"
#include "panels/TreeItemDelegate.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Choosers.h"
#include "widgets/Menu.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"

#include <kestrum/content.h>

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using nsKestrum::IOFDCustomTagNode;
using nsKestrum::PdfAutoPtr;

namespace {

// Yes only when the user says so; the question goes with the asker.
bool askYes(const QString& question, QObject* asker)
{
    // The box runs its own event loop, so the asker can be destroyed while it is open. endWith
    // ties the box to the asker, and testing the box after exec turns that case into a no, which
    // lets callers skip their members by short-circuiting.
    Modal<StandardMessageBox> box(question, nullptr);
    box.endWith(asker);
    const int answer = box->exec();
    return box && answer == DialogBase::Yes;
}

QToolButton* panelButton(const QString& name, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFixedSize(32, 32);
    return button;
}

// The page-space rectangles of the page's text objects with one of the ids.
QList<QRectF> taggedRects(PageGraphicsItem* item, const std::set<int>& ids)
{
    QList<QRectF> rects;
    // Each step tolerates a null from the one before it, so a page that cannot be obtained gives
    // an empty list instead of a crash.
    const PdfAutoPtr<nsKestrum::IPDFDocPage> page = item->pdfDocPage(true);
    const PdfAutoPtr<nsKestrum::IPDFPageObjects> objects(page ? page->GetPageObjects() : nullptr);
    const PdfAutoPtr<nsKestrum::IPDFPageObjectIterator> it(objects ? objects->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<nsKestrum::IPDFPageObject> object(it->Current());
        // Only text objects count: an image or path carrying a listed id adds no rectangle.
        if (object && object->GetType() == nsKestrum::PageObjectText && ids.count(GetOFDCustomObjectId(object.get())))
            rects << toQRectF(object->GetBounds());
    }
    return rects;
}

} // namespace

OFDCustomTagsWidget::OFDCustomTagsWidget(DocumentDetail* document, QWidget* parent)
    : NavigateBarTreeWidgetBase(document, parent)
{
    // A plain QWidget subclass does not paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
}

OFDCustomTagsWidget::~OFDCustomTagsWidget() = default;

void OFDCustomTagsWidget::showEvent(QShowEvent* event)
{
    // The flag limits the set-up to the first show. A second run would create the buttons again
    // and double the signal connections.
    if (!m_initialized) {
        initializeWidget();
        m_initialized = true;
    }
    NavigateBarTreeWidgetBase::showEvent(event);
}

void OFDCustomTagsWidget::initializeWidget()
{
    setTitle(tr("公文语义树"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addItem(new QSpacerItem(20, 4, QSizePolicy::Expanding, QSizePolicy::Fixed));
    m_addButton = panelButton(QStringLiteral("addCustomTagsBtn"), tr("添加语义树节点"), this);
    m_deleteButton = panelButton(QStringLiteral("deleteCustomTagsBtn"), tr("删除语义树节点"), this);
    m_exportButton = panelButton(QStringLiteral("exportCustomTagsBtn"), tr("导出语义树xml文件"), this);
    row->addWidget(m_addButton);
    row->addSpacing(2);
    row->addWidget(m_deleteButton);
    row->addSpacing(2);
    row->addWidget(m_exportButton);
    row->addSpacing(4);
    // Both start disabled because there is no model yet; reloadModel further down ends in
    // updateButtons, which sets the real state.
    m_deleteButton->setEnabled(false);
    m_exportButton->setEnabled(false);
    connect(m_addButton, &QToolButton::clicked, this, &OFDCustomTagsWidget::onAddClicked);
    connect(m_deleteButton, &QToolButton::clicked, this, &OFDCustomTagsWidget::onDeleteClicked);
    connect(m_exportButton, &QToolButton::clicked, this, &OFDCustomTagsWidget::exportCustomTagsXml);
    // Highlighting hangs on a click, not on a change of the current node: moving through the tree
    // with the arrow keys updates the buttons but leaves the pages as they are.
    connect(m_treeView, &QTreeView::clicked, this, &OFDCustomTagsWidget::locateTaggedContent, Qt::DirectConnection);

    m_treeView->setWordWrap(true);
    m_treeView->header()->hide();
    m_treeView->setItemDelegate(new TreeItemDelegate(m_treeView));
    m_mainLayout->addSpacing(10);
    m_mainLayout->addLayout(row);
    m_mainLayout->addSpacing(10);
    m_mainLayout->addWidget(m_treeView, 1);
    // Must come after the buttons and their layout exist, since updateButtons returns early
    // without m_addButton and the first state would be lost.
    reloadModel();

    connect(m_treeView, &QTreeView::customContextMenuRequested, this, &OFDCustomTagsWidget::showContextMenu,
            Qt::DirectConnection);
    if (m_document) {
        connect(m_document, &DocumentDetail::documentReopened, this, &OFDCustomTagsWidget::reloadModel);
        connect(m_document, &DocumentDetail::customTagChanged, this, &OFDCustomTagsWidget::onUpdateView);
        // Edits wait for a running save.
        connect(m_document, &DocumentDetail::savingStarted, this, &OFDCustomTagsWidget::updateButtons);
        connect(m_document, &DocumentDetail::savingFinished, this, &OFDCustomTagsWidget::updateButtons);
        if (DocumentPermission* permission = m_document->permission())
            connect(permission, &DocumentPermission::editableChanged, this, &OFDCustomTagsWidget::updateButtons);
    }
}

// Keeps the model and its connections and replaces only the tree it shows. Without an engine
// document the model receives a null root.
void OFDCustomTagsWidget::onUpdateView()
{
    if (!m_model || !m_document)
        return;
    const PdfAutoPtr<nsKestrum::IPDFDocument> engine = m_document->pdfDocument();
    m_model->setCustomTagsTree(PdfAutoPtr<IOFDCustomTagNode>(engine ? engine->GetCustomTags() : nullptr));
    updateButtons();
}

void OFDCustomTagsWidget::message(const QString& title, const QString& message)
{
    if (title.isEmpty())
        TipMessageBox::information(message);
    else
        WarningMessageBox::warning(title, message, tr("知道了"));
}

void OFDCustomTagsWidget::reloadModel()
{
    // The old model goes first and m_model is null until setModel, so the slots that test it
    // return early in between. The view drops a destroyed model by itself.
    delete m_model;
    m_model = nullptr;
    const PdfAutoPtr<nsKestrum::IPDFDocument> engine = m_document ? m_document->pdfDocument() : nullptr;
    PdfAutoPtr<IOFDCustomTagNode> root;
    int state = 0;
    if (engine)
        DocumentWorker::instance()->sync<int>([engine, &root] {
            root.reset(engine->GetCustomTags());
            return engine->GetCustomTagsState();
        }, [&state](int s) { state = s; });
    // State 2 blocks adding, renaming through the menu and the default tree until the next reload
    // reads another state.
    m_unreadable = state == 2;
    setModel(new OFDCustomTagsModel(root, m_document, this));
}

void OFDCustomTagsWidget::setModel(OFDCustomTagsModel* model)
{
    m_treeView->setModel(model);
    m_model = model;
    // Shown once the model's work is done: a refused rename arrives inside the editor's
    // commit, and a modal box there would outlive the editor.
    connect(model, &OFDCustomTagsModel::sigMessage, this, &OFDCustomTagsWidget::message, Qt::QueuedConnection);
    // The view creates a new selection model in setModel, so this connection has to be made again
    // for each model and only after that call.
    connect(m_treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OFDCustomTagsWidget::updateButtons);
    connect(model, &QAbstractItemModel::modelReset, this, &OFDCustomTagsWidget::updateButtons);
    updateButtons();
}

void OFDCustomTagsWidget::updateButtons()
{
    if (!m_model || !m_addButton)
        return;
    const bool editable = m_model->canEdit() && !m_unreadable;
    const bool hasTree = m_model->rootRealize();
    m_exportButton->setEnabled(hasTree);
    m_deleteButton->setEnabled(hasTree && editable);
    // Without a tree the button needs no current node, because it then offers the default tree.
    // With a tree, a node must be current to become the parent: a tree with nothing selected
    // leaves the button disabled.
    m_addButton->setEnabled(editable && (!hasTree || m_treeView->currentIndex().isValid()));
}

bool OFDCustomTagsWidget::treeIsEmpty() const
{
    // A root without rows counts as empty too, so adding then offers the default tree instead of
    // asking for a parent node that cannot be selected.
    return !m_model || !m_model->rootRealize() || m_model->rowCount() == 0;
}

void OFDCustomTagsWidget::onAddClicked()
{
    if (!m_model || !m_model->canEdit() || m_unreadable)
        return;
    if (treeIsEmpty()) {
        createDefaultTree();
        return;
    }
    addChild(m_treeView->currentIndex());
}

void OFDCustomTagsWidget::addChild(const QModelIndex& index)
{
    if (!m_model || !index.isValid())
        return;
    // Inserting at the child count appends: a node with three children gets the new one at row 3,
    // after rows 0 to 2.
    m_model->insertRows(m_model->nodeFromIndex(index)->childCount(), 1, index);
    updateButtons();
}

void OFDCustomTagsWidget::createDefaultTree()
{
    // canEdit is asked again after the question because a save may have started while the box was
    // open.
    if (!askYes(tr("确定要创建默认语义树吗?"), this) || !m_model->canEdit())
        return;
    // The factory's temporary pointer dies at the end of this statement, so root takes its own
    // reference with the true argument.
    const PdfAutoPtr<IOFDCustomTagNode> root(CreateDefaultOFDCustomTag().get(), true);
    // The document is written before the view changes. If the write is refused, the panel goes on
    // showing what the document holds.
    if (!m_model->writeTree(root.get()))
        return;
    m_model->setCustomTagsTree(root);
    updateButtons();
}

void OFDCustomTagsWidget::onDeleteClicked()
{
    if (!m_model || !m_model->canEdit())
        return;
    const QModelIndex current = m_treeView->currentIndex();
    if (!current.isValid()) {
        // No current node means the whole tree is meant. Rows must exist before the question is
        // asked, and canEdit is checked again once it has been answered.
        if (m_model->rowCount() == 0 || !askYes(tr("是否删除整个语义树?"), this) || !m_model->canEdit())
            return;
        // Writing a null root removes the tree from the document; the model is emptied only when
        // that succeeded.
        if (m_model->writeTree(nullptr))
            m_model->clear();
    } else if (askYes(tr("是否删除当前语义树节点?"), this)) {
        m_model->removeIndex(current);
    }
    // Highlights may belong to the node just removed, so they are cleared on all page items.
    clearHighlights();
    updateButtons();
}

void OFDCustomTagsWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && m_model && m_treeView && m_treeView->currentIndex().isValid()) {
        m_model->removeIndex(m_treeView->currentIndex());
        updateButtons();
    }
    // Accepting the event for every key keeps it from travelling on to the parent widget, also
    // when the key did nothing here.
    event->accept();
}

void OFDCustomTagsWidget::showContextMenu()
{
    if (!m_model)
        return;
    // The signal's position is not used: the cursor is mapped into the viewport, and the same
    // cursor position places the menu. Over empty space the index is invalid.
    const QModelIndex index = m_treeView->indexAt(m_treeView->viewport()->mapFromGlobal(QCursor::pos()));
    const bool editable = m_model->canEdit() && !m_unreadable;
    // Goes with the window, should that end while it is open.
    Modal<Menu> held(this);
    Menu& menu = *held;
    menu.setObjectName(QStringLiteral("contextMenu"));
    const QSize iconSize(16, 16);
    QAction* remove = createAction(&menu, QStringLiteral("deleteAction"), tr("删除此节点"), {}, iconSize);
    QAction* rename = createAction(&menu, QStringLiteral("renameAction"), tr("重命名此节点"), {}, iconSize);
    QAction* add = createAction(&menu, QStringLiteral("addSubCustomTagsAction"), tr("添加语义树节点"), {}, iconSize);
    QAction* expand = createAction(&menu, QStringLiteral("expandAllAction"), tr("全部展开"), {}, iconSize);
    QAction* collapse = createAction(&menu, QStringLiteral("collapseAllAction"), tr("全部收缩"), {}, iconSize);
    connect(remove, &QAction::triggered, this, [this, index] {
        m_model->removeRows(index.row(), 1, index.parent());
        updateButtons();
    });
    // The zero timer opens the editor on the next turn of the event loop, after the menu has
    // finished with the action, so the closing menu does not take the focus from it.
    connect(rename, &QAction::triggered, this,
            [this, index] { QTimer::singleShot(0, this, [this, index] { m_treeView->edit(index); }); });
    // Without a node under the cursor the entry adds to the current node, if any.
    connect(add, &QAction::triggered, this,
            [this, index] { addChild(index.isValid() ? index : m_treeView->currentIndex()); });
    connect(expand, &QAction::triggered, m_treeView, &QTreeView::expandAll);
    connect(collapse, &QAction::triggered, m_treeView, &QTreeView::collapseAll);
    // The add action is left out here because it can fall back to the current node when the cursor
    // is over empty space.
    for (QAction* action : {remove, rename, expand, collapse})
        action->setEnabled(index.isValid());
    // Combines with the loop above: remove and rename need both a node and edit rights, while
    // expand and collapse stay usable in a read-only document.
    for (QAction* action : {remove, rename, add})
        action->setEnabled(action->isEnabled() && editable);
    menu.exec(QCursor::pos());
}

void OFDCustomTagsWidget::clearHighlights()
{
    auto* scene = m_document ? qobject_cast<DocumentGraphicsScene*>(m_document->scene()) : nullptr;
    // The highlights share storage with the search results, so this also wipes the hits of a text
    // search from the pages.
    if (scene)
        scene->forEachPageItem([](PageGraphicsItem* item, int) { item->setSearchResults({}); });
}

void OFDCustomTagsWidget::locateTaggedContent(const QModelIndex& index)
{
    if (!index.isValid() || !m_model) {
        m_deleteButton->setEnabled(false);
        return;
    }
    // Runs before the tagged objects are looked up, so clicking a node that tags nothing still
    // removes the previous highlight.
    clearHighlights();
    updateButtons();
    auto* scene = qobject_cast<DocumentGraphicsScene*>(m_document->scene());
    const TaggedObjects objects = taggedObjectsOf(m_model->nodeFromIndex(index)->realize());
    if (!scene || objects.empty())
        return;
    int first = -1;
    QPointF anchor;
    for (const auto& page : objects) {
        PageGraphicsItem* item = scene->pageItem(page.first);
        if (!item)
            continue;
        const QList<QRectF> rects = taggedRects(item, page.second);
        // Only the first page with a match sets the scroll target; later pages are highlighted
        // without moving the view.
        if (first == -1 && !rects.isEmpty()) {
            QRectF united;
            for (const QRectF& r : rects)
                united |= r.normalized();
            // The top left of the tagged objects, page space having y up.
            const auto transform = item->pageContext();
            // QRectF calls the larger y its bottom, which is the upper edge when y points up: for
            // a rectangle from y 700 to 720, bottom() gives 720, the visual top.
            anchor = transform ? transform->mapFromPage(QPointF(united.left(), united.bottom())) : QPointF();
            first = page.first;
        }
        item->setSearchResults(rects);
    }
    if (auto* view = qobject_cast<DocumentGraphicsView*>(m_document->view()); view && first != -1)
        view->gotoPage(first, anchor);
}

QString OFDCustomTagsWidget::taggedText(const QString& tagPath) const
{
    const PdfAutoPtr<nsKestrum::IPDFDocument> engine = m_document ? m_document->pdfDocument() : nullptr;
    if (!engine)
        return QString();
    // A panel never shown has no model yet: the document's tree answers.
    const PdfAutoPtr<IOFDCustomTagNode> shown(m_model ? m_model->rootRealize() : nullptr, true);
    QString text;
    DocumentWorker::instance()->sync<QString>(
        [&] {
            const PdfAutoPtr<IOFDCustomTagNode> root = m_model ? shown : PdfAutoPtr<IOFDCustomTagNode>(engine->GetCustomTags());
            return taggedTextAt(root.get(), engine.get(), tagPath);
        },
        [&text](QString found) { text = found; });
    return text;
}

bool OFDCustomTagsWidget::exportTo(const QString& chosen)
{
    if (!m_model || !m_model->rootRealize() || chosen.isEmpty())
        return false;
    QString path = chosen;
    // The suffix test ignores case, so "tree.XML" is kept, while "tree.txt" becomes
    // "tree.txt.xml".
    if (QFileInfo(path).suffix().toLower() != QStringLiteral("xml"))
        path += QStringLiteral(".xml");
    const PdfAutoPtr<nsKestrum::IPDFDocument> engine = m_document->pdfDocument();
    const PdfAutoPtr<IOFDCustomTagNode> root(m_model->rootRealize(), true);
    QString refused;
    QByteArray xml;
    DocumentWorker::instance()->sync<QByteArray>([&] { return customTagsXml(root.get(), engine.get(), &refused); },
                                                 [&xml](QByteArray built) { xml = built; });
    // An empty result means the build was refused, and refused then carries the node name quoted
    // in the message.
    if (xml.isEmpty()) {
        message(QString(), tr("节点名称“%1”不是有效的XML名称，无法导出！").arg(refused));
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves an existing export untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit()) {
        message(QString(), tr("导出语义树失败：%1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

void OFDCustomTagsWidget::exportCustomTagsXml()
{
    if (!m_model || !m_model->rootRealize())
        return;
    // The file dialog runs an event loop in which the panel can be destroyed; the guarded pointer
    // is tested before any member is used again.
    const QPointer<OFDCustomTagsWidget> self(this);
    const QString path = Choosers::saveFileName(this, tr("保存语义树"),
                                                m_document ? m_document->dialogFolder() : QString(), tr("XML文件(*.xml)"));
    if (self)
        exportTo(path);
}
