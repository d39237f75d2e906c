/*
 * Shows a document's annotations in a list that can be sorted, edited and exchanged as FDF. The
 * first show builds the view and model and starts a page walk through the document's async call,
 * whose result fill puts into the model. Later change reports patch single rows, while a typed
 * comment travels the other way, from the model's dataChanged to an undo command. m_refreshing
 * marks the panel's own model writes so that they make no commands, and m_generation numbers the
 * walks so that a superseded one never fills the list.
 */
#include "panels/AnnotationListWidget.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/PageAnnotation.h"
#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "history/AnnotationCommands.h"
#include "items/TextAnnotWriteBack.h"
#include "panels/AnnotationListDelegate.h"
#include "panels/AnnotationListModel.h"
#include "panels/PanelResources.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Choosers.h"
#include "widgets/Menu.h"
#include "widgets/Modal.h"

#include <QActionGroup>
#include <QCursor>
#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QReadLocker>
#include <QScrollBar>
#include <QDir>
#include <QFileInfo>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWriteLocker>

using nsKestrum::IPDFAnnot;
using nsKestrum::IPDFAP;
using nsKestrum::PdfAutoPtr;

namespace {

// Takes an index counted from zero, whereas the engine's page numbers count from one: page number
// 3 is index 2.
PageGraphicsItem* pageItemOf(DocumentDetail* document, int pageIndex)
{
    auto* scene = document ? qobject_cast<DocumentGraphicsScene*>(document->scene()) : nullptr;
    return scene ? scene->pageItem(pageIndex) : nullptr;
}

IPDFPageAnnotPtr annotOf(const QModelIndex& index)
{
    // An invalid index yields an invalid QVariant and so a null annotation, which lets callers
    // pass currentIndex() or indexAt() unchecked.
    const QVariant value = index.data(AnnotationListRoles::PageAnnot);
    return value.canConvert<IPDFPageAnnotPtr>() ? value.value<IPDFPageAnnotPtr>() : IPDFPageAnnotPtr();
}

int pageNumberOf(const IPDFPageAnnotPtr& annot)
{
    // 0 means there is no engine object, as real page numbers start at one.
    PdfAutoPtr<IPDFAnnot> object(annot ? annot->GetAnnot() : nullptr);
    return object ? object->GetPageNumber() : 0;
}

// A page annotation of the engine annotation on its page item; null without a page item.
PageAnnotation::Ptr pageAnnotationOf(DocumentDetail* document, const IPDFPageAnnotPtr& annot)
{
    PageGraphicsItem* pageItem = pageItemOf(document, pageNumberOf(annot) - 1);
    if (!pageItem)
        return nullptr;
    // Finding a page item proves that document is not null. Each call makes a new wrapper, so two
    // wrappers of one engine annotation are different objects and must not be compared by pointer.
    auto annotation = std::make_shared<PageAnnotation>(annot, document->pdfDocument());
    annotation->setPageItem(pageItem);
    return annotation;
}

} // namespace

AnnotationListWidget::AnnotationListWidget(DocumentDetail* document, QWidget* parent)
    : NavigateBarListWidgetBase(document, parent), m_generation(std::make_shared<std::atomic<int>>(0))
{
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // sets.
    setAttribute(Qt::WA_StyledBackground);
}

AnnotationListWidget::~AnnotationListWidget()
{
    // Raising the number first makes a walk still running stop before its next page and its result
    // be dropped. The counter is shared with the walk, so it outlives the panel if need be.
    ++*m_generation;
    if (m_model) {
        m_refreshing = true;
        m_model->clear();
    }
}

void AnnotationListWidget::showEvent(QShowEvent* event)
{
    // Building waits for the first show, so a panel that is never opened costs no page walk. The
    // three steps depend on their order: initConnect needs the model and delegate, and initAnnots
    // needs the model.
    if (!m_built) {
        initWidget();
        initConnect();
        initAnnots();
        // Queued, so that the width is read after this show event has been handled rather than in
        // the middle of it.
        QMetaObject::invokeMethod(this, &AnnotationListWidget::updateWidth, Qt::QueuedConnection);
        m_built = true;
    }
    NavigateBarListWidgetBase::showEvent(event);
}

void AnnotationListWidget::resizeEvent(QResizeEvent* event)
{
    // Resize events can arrive before the first show, when there is no delegate to give a width
    // to.
    if (m_built)
        updateWidth();
    NavigateBarListWidgetBase::resizeEvent(event);
}

void AnnotationListWidget::updateWidth()
{
    // The scroll bar's width is taken off whether or not the bar is visible, so items keep their
    // width when it appears: a view 300 wide with a bar of 15 gives 285.
    m_delegate->setWidth(m_listView->width() - m_listView->verticalScrollBar()->sizeHint().width());
    // The reset makes the view lay its items out with the new width. It also closes an open editor
    // without committing it and drops the selection.
    m_listView->reset();
}

void AnnotationListWidget::initWidget()
{
    initPanelResources();
    setTitle(tr("注释"));
    m_sortButton = new QToolButton(this);
    m_sortButton->setObjectName(QStringLiteral("sortByButton"));
    auto* importButton = new QToolButton(this);
    importButton->setObjectName(QStringLiteral("importFdfBtn"));
    importButton->setToolTip(tr("导入注释"));
    auto* exportButton = new QToolButton(this);
    exportButton->setObjectName(QStringLiteral("exportFdfBtn"));
    exportButton->setToolTip(tr("导出注释"));
    connect(m_sortButton, &QToolButton::clicked, this, &AnnotationListWidget::showSortMenu);
    connect(importButton, &QToolButton::clicked, this, &AnnotationListWidget::onImportClicked);
    connect(exportButton, &QToolButton::clicked, this, &AnnotationListWidget::onExportClicked);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(10);
    tools->setContentsMargins(10, 0, 10, 0);
    tools->addWidget(m_sortButton);
    tools->addStretch(1);
    tools->addWidget(importButton);
    tools->addWidget(exportButton);

    m_sortType = AnnotationListModel::ByPage;
    m_delegate = new AnnotationListDelegate(this);
    // The view owns the model, so the model goes when the view does.
    m_model = new AnnotationListModel(m_listView);
    m_model->setSortType(m_sortType);

    m_listView->setObjectName(QStringLiteral("annotationListView"));
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setItemDelegate(m_delegate);
    m_listView->setModel(m_model);
    m_listView->setViewMode(QListView::ListMode);
    m_listView->setDragEnabled(false);
    // Only a double click opens the comment editor; a single click just makes the row current and
    // leads to goToAnnotation.
    m_listView->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_listView->setMouseTracking(true);

    m_mainLayout->addSpacing(10);
    m_mainLayout->addLayout(tools);
    m_mainLayout->addSpacing(10);
    m_mainLayout->addWidget(m_listView);
}

void AnnotationListWidget::initConnect()
{
    // Only the top left index is passed on, so commitEdit handles one row per signal.
    connect(m_model, &AnnotationListModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex&, const QVector<int>& roles) {
                commitEdit(topLeft, roles);
            });
    connect(m_delegate, &AnnotationListDelegate::viewItemUpdate, m_listView, &QListView::reset);
    // setModel gives the view a new selection model, so this connection has to be made after
    // initWidget has set the model.
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { goToAnnotation(current); });
    if (auto* view = m_document ? qobject_cast<DocumentGraphicsView*>(m_document->view()) : nullptr)
        connect(view, &DocumentGraphicsView::pageAnnotationSelected, this, &AnnotationListWidget::selectEntry);
    connect(m_listView, &QListView::customContextMenuRequested, this, &AnnotationListWidget::showContextMenu);
    if (m_document) {
        connect(m_document, &DocumentDetail::annotationListChanged, this, &AnnotationListWidget::onAnnotsChanged);
        connect(m_document, &DocumentDetail::documentReopened, this, &AnnotationListWidget::initAnnots);
    }
}

void AnnotationListWidget::onCleanItemModel()
{
    // The flag must come down again after each model write: left up, it would make commitEdit
    // ignore what the user types.
    m_refreshing = true;
    m_model->clear();
    m_refreshing = false;
}

void AnnotationListWidget::initAnnots()
{
    // Before the first show there is no model to fill. An import made by then is not lost to the
    // list, as the first show walks the document anyway.
    if (!m_model)
        return;
    // Clearing comes before the document check, so a panel without a document ends up empty.
    onCleanItemModel();
    // Retires an earlier walk: one started as number 3 finds 4 in the counter, stops before its
    // next page, and its result is refused.
    const int generation = ++*m_generation;
    if (!m_document)
        return;
    // The walk captures the counter and the pages but not the panel, which may be destroyed while
    // it runs; the result callback reaches the panel through the QPointer alone.
    const std::shared_ptr<std::atomic<int>> current = m_generation;
    const PdfAutoPtr<nsKestrum::IPDFDocPages> pages = m_document->pdfPages();
    QPointer<AnnotationListWidget> self(this);
    m_document->async<QList<AnnotationListEntry>>(
        [pages, current, generation] {
            return collectListedAnnotations(pages, [&] { return current->load() != generation; });
        },
        [self, current, generation](const QList<AnnotationListEntry>& entries) {
            // A later rebuild cleared the list again: this result belongs to no list.
            if (!self || current->load() != generation)
                return;
            self->fill(entries);
        },
        DocumentWorker::Low, false, DocumentWorker::GeneralRequest);
}

void AnnotationListWidget::fill(const QList<AnnotationListEntry>& entries)
{
    m_refreshing = true;
    m_model->setEntries(entries);
    m_refreshing = false;
    // The reset lays out the new rows and clears the view's selection without emitting
    // currentChanged, so filling the list does not move the page view.
    m_listView->reset();
    emit annotationsLoaded();
}

void AnnotationListWidget::onAnnotsChanged(AnnotsChangedEventArgs args)
{
    // Changes reported before the first show need no record, since the walk started then reads the
    // document as it is.
    if (!m_model)
        return;
    // Each change goes into or out of its place; no sort runs.
    m_refreshing = true;
    for (const IPDFPageAnnotPtr& annot : args.annots) {
        // The filter is the one the page walk uses, so a change report cannot bring in a link or
        // seal stamp that the walk left out.
        if (!isListedAnnotation(annot.get()))
            continue;
        switch (args.action) {
        case AnnotsChangedEventArgs::Added:
            // An annotation that is listed already is refused by add, so a repeated report makes
            // no second row.
            m_model->add({annot, annotationContents(annot.get()), annotationSortKeys(annot.get())});
            break;
        case AnnotsChangedEventArgs::Removed:
            // Removal goes by the id alone; contents and sort keys are not read from an annotation
            // that is going away.
            m_model->remove(annot->GetId());
            break;
        case AnnotsChangedEventArgs::Modified:
            m_model->update({annot, annotationContents(annot.get()), annotationSortKeys(annot.get())});
            break;
        default:
            break;
        }
    }
    m_refreshing = false;
}

void AnnotationListWidget::commitEdit(const QModelIndex& topLeft, const QVector<int>& roles)
{
    // Only the editor's text becomes a command: the panel's own refreshes and role changes
    // other than the comment make none.
    if (m_refreshing || (!roles.isEmpty() && !roles.contains(AnnotationListRoles::Contents)))
        return;
    const IPDFPageAnnotPtr annot = annotOf(topLeft);
    const QVariant typed = topLeft.data(AnnotationListRoles::Contents);
    if (!annot || !typed.canConvert<QString>() || !m_document)
        return;
    // Needs the page item, so an edit makes no command when the annotation's page has none.
    const PageAnnotation::Ptr annotation = pageAnnotationOf(m_document, annot);
    if (!annotation)
        return;
    const int type = annotation->type();
    const bool textKind = type == AnnotationType::TypeWriter || type == AnnotationType::TextBox;
    QString oldText;
    QRectF pageRect;
    {
        // The old text comes from the annotation, because the row already holds the typed one. The
        // block ends the read lock before the command is pushed: the edit takes the same lock for
        // writing and would wait forever if this thread still held it for reading.
        QReadLocker locker(annotation->lock());
        const std::shared_ptr<Annotation> typedAnnotation = annotation->createAnnotation();
        if (!typedAnnotation)
            return;
        oldText = typedAnnotation->contents();
        const auto appearance = textKind ? typedAnnotation->appearance() : nullptr;
        if (appearance)
            pageRect = appearance->boundingRect();
    }
    const QString newText = typed.toString();
    // Closing the editor without a change leaves no undo step.
    if (oldText == newText)
        return;
    // A text box or typewriter shows its comment as its text: the text is written back and drawn
    // again, and emptied it goes as on the page. Other kinds keep the edit in their comment.
    const auto apply = [annotation](const QString& text) -> std::function<void()> {
        // The closure keeps the annotation and text alive for as long as the command exists, and
        // makes the typed annotation afresh on each run. One is built with the new text to do the
        // edit, one with the old to undo it.
        return [annotation, text] {
            QWriteLocker locker(annotation->lock());
            if (const std::shared_ptr<Annotation> a = annotation->createAnnotation())
                a->setContents(text);
        };
    };
    // The same rectangle goes with the old and the new text, as editing in the list does not move
    // the box.
    QUndoCommand* command =
        textKind ? TextAnnotWriteBack::editCommand(m_document, annotation, oldText, pageRect, newText, pageRect, true)
                 : new ModifyAnnotationCommand(m_document, apply(newText), apply(oldText), annotation, nullptr, true);
    // A push that fails leaves the command to be deleted here; after one that succeeds it must not
    // be touched.
    if (!m_document->pushCommand(command))
        delete command;
}

void AnnotationListWidget::goToAnnotation(const QModelIndex& current)
{
    // A cleared list reports an invalid current index, which gives a null annotation and ends
    // here.
    const IPDFPageAnnotPtr annot = annotOf(current);
    if (!annot || !m_document)
        return;
    const int pageNumber = pageNumberOf(annot);
    PageGraphicsItem* pageItem = pageItemOf(m_document, pageNumber - 1);
    auto* view = qobject_cast<DocumentGraphicsView*>(m_document->view());
    if (!pageItem || !view)
        return;
    PdfAutoPtr<IPDFAnnot> object(annot->GetAnnot());
    PdfAutoPtr<IPDFAP> ap(object ? object->GetAP() : nullptr);
    QRectF rect;
    // Without an appearance the rectangle stays empty at the origin, so the view goes to the page
    // at (0, -10).
    if (ap && pageItem->pageContext())
        rect = pageItem->pageContext()->mapPdfRectFromPage(ap->GetRect());
    // The 10 leaves a margin above the annotation: a top edge at 200 asks for 190.
    view->gotoPage(pageNumber - 1, QPointF(rect.left(), rect.top() - 10));
    pageItem->annotationLayerItem()->selectAnnotation(pageAnnotationOf(m_document, annot));
    pageItem->setLayerMode(1);
}

void AnnotationListWidget::selectEntry(const std::shared_ptr<PageAnnotation>& annotation)
{
    QItemSelectionModel* selection = m_listView->selectionModel();
    // No annotation means that the selection on the page ended, so the list drops its own.
    if (!annotation) {
        if (selection)
            selection->clearSelection();
        return;
    }
    const IPDFPageAnnotPtr annot = annotation->pdfAnnot();
    if (!selection || !annot)
        return;
    // A selected link or seal stamp has no row, and the list's selection then stays as it was.
    const QModelIndex index = m_model->indexOf(annot->GetId());
    if (!index.isValid())
        return;
    // A selection made from the list already has its row current and is left alone. Otherwise
    // select() changes the highlight but not the current index, so currentChanged does not fire
    // and goToAnnotation does not move the view in return.
    if (index.row() != m_listView->currentIndex().row()) {
        selection->clearSelection();
        selection->select(index, QItemSelectionModel::Select);
    }
}

void AnnotationListWidget::showContextMenu(const QPoint&)
{
    // No menu opens without a current row or while a comment is being edited.
    const IPDFPageAnnotPtr annot = annotOf(m_listView->currentIndex());
    if (!annot || m_delegate->isEditing())
        return;
    // Its entry works on this list: it goes with it.
    Modal<Menu> held(nullptr);
    held.endWith(this);
    Menu& menu = *held;
    // The action holds the annotation that was current when the menu opened, so rows that shift
    // meanwhile do not change what it deletes.
    QAction* action = createAction(&menu, QStringLiteral("deleteAction"), tr("删除"),
                                   [this, annot] { deleteAnnotation(annot); }, QSize(24, 24));
    const QPoint local = m_listView->viewport()->mapFromGlobal(QCursor::pos());
    // Over the blank area below the rows there is no item, and the action is shown disabled.
    action->setEnabled(bool(annotOf(m_listView->indexAt(local))));
    menu.exec(QCursor::pos());
}

void AnnotationListWidget::deleteAnnotation(const IPDFPageAnnotPtr& annot)
{
    PdfAutoPtr<IPDFAnnot> object(annot ? annot->GetAnnot() : nullptr);
    if (!object)
        return;
    // The row goes when the removal is reported: a refused removal leaves the entry listed.
    if (PageAnnotation::Ptr annotation = pageAnnotationOf(m_document, annot))
        annotation->pageItem()->annotationLayerItem()->removeAnnotations({annotation});
}

void AnnotationListWidget::chooseSortType(int type)
{
    // Choosing the type already in use does nothing, which spares the reset and keeps the
    // selection.
    if (!m_model || m_model->sortType() == type)
        return;
    m_model->setSortType(type);
    m_listView->reset();
    // showSortMenu ticks its entry from this field, so it must follow the model's sort type.
    m_sortType = type;
}

void AnnotationListWidget::showSortMenu()
{
    auto* menu = new Menu(this);
    // The button owns the group, not the menu, so deleting the menu does not free it and each
    // opening has to delete its own group below.
    auto* group = new QActionGroup(m_sortButton);
    group->setExclusive(true);
    struct Entry {
        const char* name;
        QString text;
        int type;
    };
    const Entry entries[] = {{"sortByPageAction", tr("页面"), AnnotationListModel::ByPage},
                             {"sortByDateAction", tr("日期"), AnnotationListModel::ByDate},
                             {"sortByAuthorAction", tr("作者"), AnnotationListModel::ByAuthor},
                             {"sortByTypeAction", tr("类型"), AnnotationListModel::ByKind}};
    for (const Entry& entry : entries) {
        // The lambda captures this copy by value, since it runs after the loop entry is out of
        // scope.
        const int type = entry.type;
        QAction* action = createAction(menu, QLatin1String(entry.name), entry.text,
                                       [this, type] { chooseSortType(type); }, QSize(10, 10));
        action->setObjectName(QLatin1String(entry.name));
        action->setCheckable(true);
        action->setChecked(type == m_sortType);
        group->addAction(action);
    }
    // Both go with the list, should that end while the menu is open.
    const QPointer<Menu> guard(menu);
    const QPointer<QActionGroup> actions(group);
    // The menu opens 3 pixels in from the button's left edge and 3 below it: at a height of 24 the
    // offset is (3, 27).
    menu->exec(m_sortButton->mapToGlobal(QPoint(3, m_sortButton->height() + 3)));
    // If the menu went during exec, the panel may have gone with it, so no member can be used from
    // here on.
    if (!guard)
        return;
    delete guard.data();
    delete actions.data();
    m_sortButton->update();
}

bool AnnotationListWidget::exportFdf(const QString& chosenPath)
{
    if (chosenPath.isEmpty() || !m_document)
        return false;
    const QString path = AnnotationFdf::exportPath(chosenPath);
    // The FDF file names the PDF file it annotates; a new document has only its name yet.
    const QString reference = m_document->isNewDocument()
        ? m_document->fileName()
        : AnnotationFdf::documentReference(m_document->filePath(), path);
    return AnnotationFdf::exportTo(m_document->pdfDocument().get(), path, reference);
}

bool AnnotationListWidget::importFdf(const QString& path)
{
    // The permission is checked before the file is opened, so a document that forbids annotating
    // is left alone.
    if (path.isEmpty() || !m_document || !m_document->permits(DocumentPermission::kAnnot))
        return false;
    if (!AnnotationFdf::importFrom(AppServices::current()->pdfFactory().get(), m_document->pdfDocument().get(), path))
        return false;
    // importFrom tells only whether it succeeded, not what it added, so the whole list is
    // collected again.
    initAnnots();
    // The import is not an undo step: the journal takes a base holding it.
    m_document->markModifiedOutside();
    // Pages drawn earlier lack the imported annotations. Each drops its cache before being asked
    // to repaint, or the old picture could be shown again.
    if (auto* scene = qobject_cast<DocumentGraphicsScene*>(m_document->scene())) {
        for (PageGraphicsItem* item : scene->pageItems()) {
            item->clearCache();
            item->update();
        }
    }
    return true;
}

void AnnotationListWidget::onExportClicked()
{
    if (!m_document)
        return;
    // The document's name with ".fdf", beside the document.
    const QString proposed = QDir(m_document->dialogFolder())
                                 .filePath(QFileInfo(m_document->fileName()).completeBaseName() + QStringLiteral(".fdf"));
    // The panel can be destroyed while the chooser is open, so it is checked before any member is
    // used again.
    const QPointer<AnnotationListWidget> self(this);
    const QString path = Choosers::saveFileName(this, tr("另存为"), proposed, QStringLiteral("(*.fdf)"));
    if (self)
        exportFdf(path);
}

void AnnotationListWidget::onImportClicked()
{
    if (!m_document)
        return;
    // Guards the wait for the chooser as in onExportClicked; an empty path is turned away by
    // importFdf.
    const QPointer<AnnotationListWidget> self(this);
    const QString path = Choosers::openFileName(this, tr("打开"), m_document->dialogFolder(), QStringLiteral("(*.fdf)"));
    if (self)
        importFdf(path);
}
