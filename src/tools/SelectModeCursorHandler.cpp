#include "tools/SelectModeCursorHandler.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationHitTester.h"
#include "annotation/LinkAnnotation.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/PageTransform.h"
#include "items/PageAnnotationGraphicsItem.h"
#include "items/ShapeVertexHandleItem.h"
#include "protection/SignatureManager.h"
#include "tools/AnnotationClipboard.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectToolContextMenus.h"
#include "tools/SelectedTextAnnotator.h"
#include "tools/SelectedTextLinker.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "view/RubberGraphicsItem.h"
#include "view/TextSelectionGraphicsItem.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PopupAnnotationWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDataStream>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMimeData>
#include <QMouseEvent>
#include <QReadLocker>
#include <QToolTip>

namespace {


DocumentDetail* documentOf(QGraphicsView* view)
{
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view);
    return documentView ? documentView->documentDetail() : nullptr;
}

} // namespace

SelectModeCursorHandler::SelectModeCursorHandler(QGraphicsView* view) : CursorHandler(view)
{
    if (view) {
        view->setDragMode(QGraphicsView::NoDrag);
        view->setAttribute(Qt::WA_MouseTracking);
        setCursor(Qt::ArrowCursor);
        m_textSelection = std::make_shared<MultiPageTextSelection>(view);
    }
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(1000);
    connect(&m_tipTimer, &QTimer::timeout, this, [this] { QToolTip::showText(m_tipPos, m_tipText); });
}

SelectModeCursorHandler::~SelectModeCursorHandler()
{
    deleteRubberBand();
}

int SelectModeCursorHandler::kind()
{
    return SelectKind;
}

// ---- cursors

void SelectModeCursorHandler::setIdleCursor()
{
    setCursor(Qt::ArrowCursor);
}

void SelectModeCursorHandler::setTextCursor()
{
    setCursor(Qt::IBeamCursor);
}

void SelectModeCursorHandler::setAnnotationCursor()
{
    setCursor(BlackArrowCursor);
}

void SelectModeCursorHandler::setMoveCursor()
{
    setCursor(SizeAllCursor);
}

void SelectModeCursorHandler::setLinkCursor()
{
    setCursor(Qt::PointingHandCursor);
}

void SelectModeCursorHandler::setActionCursor()
{
    setCursor(Qt::PointingHandCursor);
}

// ---- text selection

bool SelectModeCursorHandler::hasTextSelection() const
{
    return m_textSelection && (m_textSelection->state() == 1 || m_textSelection->hasSelectedText());
}

QVector<QRectF> SelectModeCursorHandler::selectedTextRects(PageGraphicsItem* page) const
{
    if (!hasTextSelection())
        return {};
    const std::shared_ptr<PageTextSelection> part = m_textSelection->findPageSelection(page);
    return part && part->pageItem() ? part->selectedRects() : QVector<QRectF>();
}

QString SelectModeCursorHandler::selectedText() const
{
    return m_textSelection ? m_textSelection->selectedText() : QString();
}

void SelectModeCursorHandler::clearTextSelection()
{
    if (m_textSelection)
        m_textSelection->clear();
}

void SelectModeCursorHandler::clearAnnotationSelections()
{
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view());
    DocumentGraphicsScene* scene = documentView ? documentView->documentScene() : nullptr;
    if (!scene)
        return;
    for (PageGraphicsItem* page : scene->pageItems()) {
        if (!page->annotationLayerMissing() && page->annotationLayerItem()->hasSelection())
            page->annotationLayerItem()->clearSelection(true);
    }
    emit documentView->pageAnnotationSelected(nullptr);
}

void SelectModeCursorHandler::clearSelections()
{
    clearTextSelection();
    clearAnnotationSelections();
}

void SelectModeCursorHandler::selectAllText()
{
    PageGraphicsItem* page = hasLayerItem() ? layerItem()->pageItem() : nullptr;
    if (!page)
        return;
    if (!m_textSelection)
        m_textSelection = std::make_shared<MultiPageTextSelection>(view());
    page->textSelectionItem();
    page->setLayerMode(2);
    m_textSelection->pageSelection(page)->selectAll();
    page->textSelectionItem()->update();
}

void SelectModeCursorHandler::beginTextSelection(PageGraphicsItem* page, QMouseEvent* event)
{
    clearAnnotationSelections();
    if (!page->annotationLayerMissing())
        page->annotationLayerItem()->setHoverAnnotation(nullptr);
    TextSelectionGraphicsItem* textLayer = page->textSelectionItem();
    page->setLayerMode(2);
    setLayerItem(textLayer);
    if (event->button() == Qt::LeftButton && m_textSelection
        && m_textSelection->begin(page, mapToItem(event, page)) == 1) {
        setTextCursor();
        m_state = SelectingText;
        return;
    }
    setIdleCursor();
    m_state = Idle;
}

// ---- rubber band

RubberGraphicsItem* SelectModeCursorHandler::rubberBand() const
{
    // The band goes with its page.
    return m_rubberPage ? m_rubberBand : nullptr;
}

void SelectModeCursorHandler::deleteRubberBand()
{
    delete rubberBand();
    m_rubberBand = nullptr;
    m_rubberPage = nullptr;
}

void SelectModeCursorHandler::startRubberBand(PageGraphicsItem* page, const QPointF& point)
{
    if (!rubberBand() || m_rubberBand->parentItem() != page) {
        deleteRubberBand();
        m_rubberBand = new RubberGraphicsItem(page);
        m_rubberPage = page;
    }
    m_rubberBand->setPen(QPen(QColor(QStringLiteral("#316ac5"))));
    m_rubberBand->setBrush(QBrush(QColor(QStringLiteral("#66d4e5f6")), Qt::SolidPattern));
    m_rubberBand->setStartPoint(point);
    m_rubberBand->setEndPoint(point);
    m_rubberBand->show();
}

void SelectModeCursorHandler::selectAnnotations(const QRectF& rect)
{
    PageGraphicsItem* page = hasLayerItem() ? layerItem()->pageItem() : nullptr;
    if (!page || (rect.width() == 0 && rect.height() == 0))
        return;
    const QSharedPointer<PageTransform> context = page->pageContext();
    if (!context)
        return;
    const QRectF area = context->mapRectToPage(rect).normalized();
    const QList<PageAnnotation::Ptr> found = AnnotationHitTester(page).findAll([&area](const PageAnnotation::Ptr& a) {
        QReadLocker locker(a->lock());
        const auto typed = a->createAnnotation();
        if (!typed || !typed->isSelectable() || AnnotationLayerGraphicsItem::isSignature(a))
            return false;
        const auto appearance = typed->appearance();
        return appearance && appearance->boundingRect().normalized().intersects(area);
    });
    page->annotationLayerItem();
    page->setLayerMode(1);
    page->annotationLayerItem()->selectAnnotations(found);
}

// ---- pointer

bool SelectModeCursorHandler::hitsAnnotationItem(const QPoint& viewPos, PageGraphicsItem* page) const
{
    const QSharedPointer<PageTransform> context = page ? page->pageContext() : nullptr;
    if (!view() || !context)
        return false;
    const QPointF scenePoint = view()->mapToScene(viewPos);
    const QPointF enginePoint = context->mapPointFToPage(page->mapFromScene(scenePoint));
    for (QGraphicsItem* item : view()->items(viewPos)) {
        if (!item->isVisible())
            continue;
        if (item->type() == ShapeVertexHandleItem::Type)
            return true;
        if (!PageAnnotationGraphicsItem::isAnnotationItemType(item->type()))
            continue;
        if (item->type() == PageAnnotationGraphicsItem::TextType)
            return item->contains(item->mapFromScene(scenePoint));
        const auto* holder = dynamic_cast<IPageAnnotationHolder*>(item);
        const PageAnnotation::Ptr annotation = holder ? holder->annotation() : nullptr;
        if (!annotation)
            continue;
        QReadLocker locker(annotation->lock());
        const auto typed = annotation->createAnnotation();
        const auto appearance = typed ? typed->appearance() : nullptr;
        if (appearance && appearance->contains(enginePoint))
            return true;
    }
    return false;
}

bool SelectModeCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    m_lastPressPos = event->pos();
    if (view() && popupAt(view()->mapToScene(event->pos()))) {
        m_state = DraggingPopup;
        return true;
    }
    closePopups();
    auto* page = static_cast<PageGraphicsItem*>(pageItemAt(event));
    if (!page) {
        // Beside the pages: nothing stays selected.
        clearSelections();
        return true;
    }
    setLayerItem(page);
    const QPointF point = mapToItem(event, page);
    if (annotationsSelectable() && annotationsVisible()) {
        if (hitsAnnotationItem(event->pos(), page)) {
            if (!itemAt(event, ShapeVertexHandleItem::Type))
                setMoveCursor();
            m_state = DraggingItem;
            return true;
        }
        if (const PageAnnotation::Ptr annotation = annotationAt(event)) {
            clearTextSelection();
            if (DocumentDetail* document = documentOf(view()))
                document->setFocusItem(page);
            AnnotationLayerGraphicsItem* layer = page->annotationLayerItem();
            page->setLayerMode(1);
            setLayerItem(layer);
            const auto typed = annotation->createAnnotation();
            if (typed && typed->isMovable())
                setMoveCursor();
            if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)
                layer->toggleAnnotation(annotation);
            else
                layer->selectAnnotation(annotation);
        } else if (nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> actions = contentActionAt(event)) {
            beginTextSelection(page, event);
            if (DocumentDetail* document = documentOf(view()))
                document->performAnnotationAction(actions);
        } else {
            if (!page->annotationLayerMissing())
                page->annotationLayerItem()->commitTextEditing();
            beginTextSelection(page, event);
        }
    } else {
        beginTextSelection(page, event);
    }
    if (m_state == Idle)
        startRubberBand(page, point);
    return true;
}

void SelectModeCursorHandler::hideToolTip()
{
    if (m_tipTimer.isActive())
        m_tipTimer.stop();
    QToolTip::showText(QPoint(0, 0), QString());
}

bool SelectModeCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    if (m_state == DraggingPopup && view()) {
        const QPointF scenePos = view()->mapToScene(event->pos());
        if (QGraphicsProxyWidget* popup = popupAt(scenePos)) {
            // The window moves by the scene distance, in whole units; moving the embedded
            // widget would place the window at the widget's own coordinates instead.
            const QPoint delta = (scenePos - view()->mapToScene(m_lastPressPos)).toPoint();
            popup->setPos(popup->pos() + delta);
        }
        m_lastPressPos = event->pos();
        return true;
    }
    if (m_textSelection && m_textSelection->state() == 1) {
        if (event->buttons() & Qt::LeftButton)
            m_textSelection->extendTo(event->pos());
        return false;
    }
    if (m_state == DraggingItem)
        return false;
    auto* page = static_cast<PageGraphicsItem*>(pageItemAt(event));
    if (!page)
        return false;
    setLayerItem(page);
    const QPointF point = mapToItem(event, page);
    if (rubberBand() && m_rubberBand->parentItem() == page) {
        m_rubberBand->setEndPoint(point);
        return false;
    }
    const PageAnnotation::Ptr annotation = annotationAt(event);
    if (!annotation) {
        if (!page->annotationLayerMissing()) {
            page->annotationLayerItem()->setHoverAnnotation(nullptr);
            hideToolTip();
        }
        if (PageTextSelection(page).isOverText(point))
            setTextCursor();
        else if (contentActionAt(event))
            setActionCursor();
        else
            setIdleCursor();
        return false;
    }
    if (!annotationsVisible())
        return false;
    AnnotationLayerGraphicsItem* layer = page->annotationLayerItem();
    page->setLayerMode(1);
    layer->setHoverAnnotation(annotation);
    const int type = annotation->type();
    const bool textKind = type == AnnotationType::TypeWriter || type == AnnotationType::TextBox;
    bool movable = false;
    {
        QReadLocker locker(annotation->lock());
        const auto typed = annotation->createAnnotation();
        m_tipText = typed ? typed->contents() : QString();
        movable = typed && typed->isMovable();
        if (type == AnnotationType::Link) {
            if (const auto link = annotation->createLinkAnnotation())
                m_tipText = link->actionDescription();
        }
    }
    m_tipPos = event->globalPos() + QPoint(6, 6);
    if (movable && layer->hasAnnotationItem(annotation)) {
        setMoveCursor();
        if (!textKind)
            m_state = HoveringAnnotation;
        return false;
    }
    if (type == AnnotationType::Link)
        setLinkCursor();
    else if (textKind)
        setTextCursor();
    else
        setAnnotationCursor();
    m_state = HoveringAnnotation;
    if (!m_tipTimer.isActive())
        m_tipTimer.start();
    return false;
}

bool SelectModeCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    m_state = Idle;
    if (m_textSelection && m_textSelection->state() == 1) {
        // A click on text selects nothing.
        if (event->pos() == m_lastPressPos)
            m_textSelection->clear();
        emit selectedTextChanged(m_textSelection->selectedText());
        m_textSelection->finishSelecting();
        setIdleCursor();
    }
    if (RubberGraphicsItem* band = rubberBand()) {
        if (annotationsSelectable())
            selectAnnotations(band->boundingRect());
        deleteRubberBand();
    }
    return false;
}

bool SelectModeCursorHandler::mouseDoubleClickEvent(QMouseEvent* event)
{
    auto* page = static_cast<PageGraphicsItem*>(pageItemAt(event));
    if (!page)
        return false;
    setLayerItem(page);
    const PageAnnotation::Ptr annotation = annotationAt(event);
    if (!annotation || !acceptsDoubleClick(annotation) || AnnotationLayerGraphicsItem::isSignature(annotation))
        return false;
    if (DocumentDetail* document = documentOf(view()))
        document->setFocusItem(page);
    page->annotationLayerItem();
    page->setLayerMode(1);
    setLayerItem(page->annotationLayerItem());
    page->annotationLayerItem()->selectAnnotation(annotation);
    openPopupNotes({annotation});
    return false;
}

// ---- context menus

bool SelectModeCursorHandler::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    SelectToolContextMenus(this).show(event);
    return false;
}

void SelectModeCursorHandler::showTextSelectionMenu(const QPoint& screenPos)
{
    SelectToolContextMenus(this).showTextSelectionMenu(screenPos);
}

void SelectModeCursorHandler::annotateSelectedText(int type, const QPoint& pos)
{
    SelectedTextAnnotator(this).annotateSelectedText(type, pos);
}

void SelectModeCursorHandler::annotateSelectedLink(const QPoint&)
{
    SelectedTextLinker(this).annotateSelectedLink();
}

bool SelectModeCursorHandler::openLinkAnnotEditDialog(const QList<PageAnnotation::Ptr>& links)
{
    return SelectedTextLinker(this).openLinkAnnotEditDialog(links);
}

bool SelectModeCursorHandler::editLink(const PageAnnotation::Ptr& link)
{
    return SelectedTextLinker(this).editLink(link);
}

// ---- note windows

QList<QGraphicsProxyWidget*> SelectModeCursorHandler::popups() const
{
    QList<QGraphicsProxyWidget*> open;
    for (const QPointer<QGraphicsProxyWidget>& popup : m_popups) {
        if (popup)
            open << popup.data();
    }
    return open;
}

void SelectModeCursorHandler::closePopups()
{
    for (QGraphicsProxyWidget* popup : popups())
        popup->deleteLater();
    m_popups.clear();
}

QGraphicsProxyWidget* SelectModeCursorHandler::popupAt(const QPointF& scenePos) const
{
    if (!view())
        return nullptr;
    const QPoint at = view()->mapFromScene(scenePos);
    for (QGraphicsProxyWidget* popup : popups()) {
        const QPolygonF shape =
            popup->deviceTransform(view()->viewportTransform()).map(QRectF(QPointF(0, 0), popup->size()));
        if (shape.boundingRect().contains(at))
            return popup;
    }
    return nullptr;
}

void SelectModeCursorHandler::openPopupNotes(const QList<PageAnnotation::Ptr>& annotations)
{
    PageGraphicsItem* page = hasLayerItem() ? layerItem()->pageItem() : nullptr;
    QGraphicsScene* scene = view() ? view()->scene() : nullptr;
    const QSharedPointer<PageTransform> context = page ? page->pageContext() : nullptr;
    if (!page || !scene || !context)
        return;
    for (const PageAnnotation::Ptr& annotation : annotations) {
        if (!annotation)
            continue;
        annotation->setPageItem(page);
        auto* proxy = new QGraphicsProxyWidget(nullptr, Qt::FramelessWindowHint);
        proxy->setFlags(QGraphicsItem::ItemIgnoresTransformations | QGraphicsItem::ItemIsFocusable
                        | QGraphicsItem::ItemAcceptsInputMethod);
        proxy->setZValue(2147483647);
        auto* widget = new PopupAnnotationWidget(annotation, documentOf(view()), nullptr);
        QPointer<SelectModeCursorHandler> self(this);
        connect(widget, &PopupAnnotationWidget::closeNotify, proxy, [proxy, self] {
            if (proxy->scene())
                proxy->scene()->removeItem(proxy);
            proxy->deleteLater();
            if (self)
                self->m_popups.removeAll(proxy);
        });
        scene->addItem(proxy);
        proxy->setWidget(widget);
        proxy->show();
        QRectF rect;
        {
            QReadLocker locker(annotation->lock());
            const auto typed = annotation->createAnnotation();
            const auto appearance = typed ? typed->appearance() : nullptr;
            if (appearance)
                rect = appearance->boundingRect();
        }
        const QRectF onScene = page->mapToScene(context->mapRectFromPage(rect)).boundingRect();
        proxy->setPos(onScene.bottomRight());
        m_popups << proxy;
    }
}

// ---- edit commands

bool SelectModeCursorHandler::copy()
{
    if (m_textSelection && m_textSelection->hasSelectedText()) {
        QGuiApplication::clipboard()->setText(m_textSelection->selectedText(), QClipboard::Clipboard);
        return true;
    }
    if (!hasLayerItem())
        return false;
    PageGraphicsItem* page = layerItem()->pageItem();
    if (!page)
        return true;
    const QList<PageAnnotation::Ptr> picked =
        page->annotationLayerMissing() ? QList<PageAnnotation::Ptr>() : page->annotationLayerItem()->selectedAnnotations();
    // Nothing picked: the clipboard keeps what it holds.
    if (picked.isEmpty())
        return false;
    QList<QByteArray> records;
    for (const PageAnnotation::Ptr& annotation : picked) {
        QReadLocker locker(annotation->lock());
        const auto typed = annotation->createAnnotation();
        if (!typed || !typed->isCopyable() || AnnotationLayerGraphicsItem::isSignature(annotation))
            return false;
        records << annotation->exportData();
        if (records.last().isEmpty())
            break;
    }
    // A drawing too large for a record: nothing is copied, the clipboard keeps what it holds.
    if (records.last().isEmpty()) {
        TipMessageBox::information(tr("注释过于复杂，无法复制"));
        return false;
    }
    auto* data = new QMimeData;
    data->setData(AnnotationClipboard::mimeType(), AnnotationClipboard::encode(records));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    m_pasteCount = 0;
    return true;
}

bool SelectModeCursorHandler::paste()
{
    return view() && pasteAt(view()->viewport()->mapFromGlobal(QCursor::pos()));
}

std::pair<PageGraphicsItem*, QPointF> SelectModeCursorHandler::pastePlace(const QPoint& viewPos) const
{
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view());
    if (!documentView)
        return {nullptr, QPointF()};
    QPointF scenePoint = documentView->mapToScene(viewPos);
    auto* page = documentView->viewport()->rect().contains(viewPos)
        ? static_cast<PageGraphicsItem*>(itemAt(viewPos, PageGraphicsItem::Type))
        : nullptr;
    if (!page) {
        page = documentView->currentPageItem();
        if (!page)
            return {nullptr, QPointF()};
        const QRectF seen = documentView->mapToScene(documentView->viewport()->rect()).boundingRect();
        const QRectF shown = page->sceneBoundingRect().intersected(seen);
        scenePoint = shown.isEmpty() ? page->sceneBoundingRect().center() : shown.center();
    }
    const QSharedPointer<PageTransform> context = page->pageContext();
    if (!context)
        return {nullptr, QPointF()};
    return {page, context->mapPointFToPage(page->mapFromScene(scenePoint))};
}

bool SelectModeCursorHandler::pasteAt(const QPoint& viewPos)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!AnnotationClipboard::hasAnnotations(data))
        return false;
    auto* view = dynamic_cast<DocumentGraphicsView*>(this->view());
    DocumentDetail* document = view ? view->documentDetail() : nullptr;
    // Pasting adds annotations: it needs the same permission as drawing them.
    if (!document || !document->permission() || !document->permission()->isAnnotable())
        return false;
    const QList<QByteArray> records = AnnotationClipboard::decode(data->data(AnnotationClipboard::mimeType()));
    if (records.size() > AnnotationClipboard::kMaxPasted) {
        TipMessageBox::information(tr("一次最多粘贴%1个注释").arg(AnnotationClipboard::kMaxPasted));
        return true;
    }
    const auto place = pastePlace(viewPos);
    PageGraphicsItem* page = place.first;
    if (!page)
        return true;
    // Each paste again at the same place steps aside from the one before.
    if (page != m_pastePage.get() || place.second != m_pastePoint)
        m_pasteCount = 0;
    m_pastePage = page;
    m_pastePoint = place.second;
    const QPointF centre = place.second + QPointF(8.0, -8.0) * m_pasteCount;
    if (AnnotationClipboard::pasteInto(document, page, records, centre) > 0)
        ++m_pasteCount;
    return true;
}

bool SelectModeCursorHandler::canPaste()
{
    return AnnotationClipboard::canPaste();
}

bool SelectModeCursorHandler::remove()
{
    PageGraphicsItem* page = hasLayerItem() ? layerItem()->pageItem() : nullptr;
    if (!page || page->annotationLayerMissing())
        return false;
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view());
    DocumentDetail* document = documentView ? documentView->documentDetail() : nullptr;
    page->annotationLayerItem()->deleteSelectedAnnotations([page, document](const PageAnnotation::Ptr& seal) {
        SignatureManager* seals = SignatureManager::instance();
        seals->setDocument(document);
        seals->removeSignature(page, seal->pdfAnnot());
    });
    return true;
}

bool SelectModeCursorHandler::cut()
{
    if (!copy())
        return false;
    PageGraphicsItem* page = hasLayerItem() ? layerItem()->pageItem() : nullptr;
    if (!page || page->annotationLayerMissing())
        return false;
    page->annotationLayerItem()->deleteSelectedAnnotations();
    return true;
}

// With nothing picked on the current page, all its text; else all its annotations.
void SelectModeCursorHandler::selectAll()
{
    PageGraphicsItem* page = layerItem() ? layerItem()->pageItem() : nullptr;
    if (!page)
        return;
    if (page->annotationLayerMissing() || page->annotationLayerItem()->annotationItems().isEmpty()) {
        selectAllText();
        return;
    }
    const QList<PageAnnotation::Ptr> all = AnnotationHitTester(page).findAll([](const PageAnnotation::Ptr&) { return true; });
    page->annotationLayerItem()->selectAnnotations(all);
}

void SelectModeCursorHandler::clearTemporaryItem()
{
    deleteRubberBand();
    if (m_textSelection)
        m_textSelection->clear();
    m_textSelection.reset();
}
