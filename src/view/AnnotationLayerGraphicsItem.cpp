/*
 * Holds the selection of one page as graphics items and paints the frame of the hovered
 * annotation. Selecting builds an item that fits the annotation's type; most go into one group,
 * while a seal and a link have a member each, so code that asks for the whole selection must look
 * in all three places. Clearing commits text being edited, deletes the items and can request a new
 * page image. The selected annotations are read back from the items, so there is no separate list
 * to keep in step. Deletion collects them and pushes their removal on the document, while a seal
 * goes through a callback.
 */
#include "view/AnnotationLayerGraphicsItem.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/InkAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "items/InkGraphicsItem.h"
#include "items/LineGraphicsItem.h"
#include "items/LinkGraphicsItem.h"
#include "items/PolygonGraphicsItem.h"
#include "items/RectangleGraphicsItem.h"
#include "items/SignatureGraphicsItem.h"
#include "items/StampGraphicsItem.h"
#include "items/TextAnnotGraphicsItem.h"
#include "items/TextMarkupGraphicsItem.h"
#include "items/UnknownAnnotGraphicsItem.h"
#include "view/AnnotationRemoval.h"
#include "view/DocumentGraphicsView.h"
#include "view/GraphicsHelpers.h"
#include "view/PageGraphicsItem.h"

#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QPainter>
#include <QReadLocker>

using namespace nsKestrum;

AnnotationLayerGraphicsItem::AnnotationLayerGraphicsItem(DocumentDetail* document, PageGraphicsItem* page,
                                                         QGraphicsItem* parent)
    : LayerGraphicsItem(document, page, parent), m_group(new QGraphicsItemGroup(this))
{
    setCacheMode(NoCache);
    // A group takes its children's events by default. Turned off, so that each annotation item
    // gets its own mouse and key events.
    m_group->setHandlesChildEvents(false);
}

AnnotationLayerGraphicsItem::~AnnotationLayerGraphicsItem() = default;

QRectF AnnotationLayerGraphicsItem::boundingRect() const
{
    return pageItem() ? pageItem()->boundingRect() : QRectF();
}

// A 1-pixel frame around the hovered annotation, by its kind.
void AnnotationLayerGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_hoverAnnotation || !pageItem())
        return;
    const QSharedPointer<PageTransform> context = pageItem()->pageContext();
    if (!context)
        return;
    // Held until the function returns, so the appearance is read and the frames are drawn under
    // the same lock.
    QReadLocker locker(m_hoverAnnotation->lock());
    const auto typed = m_hoverAnnotation->createAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    if (!appearance)
        return;
    QVector<QRectF> rects;
    QColor color;
    switch (typed->type()) {
    case AnnotationType::Highlight:
    case AnnotationType::Underline:
    case AnnotationType::Strikeout:
    case AnnotationType::SquigglyUnderline:
        // Markup can cover several lines of text, so it may give several rectangles, each framed
        // on its own.
        if (const auto markup = appearance->asTextMarkupAppearance())
            rects = quadPointsToRects(markup->points());
        color.setNamedColor(QStringLiteral("#798caa"));
        break;
    case AnnotationType::InsertCaret:
        rects << appearance->boundingRect();
        color.setNamedColor(QStringLiteral("#798caa"));
        break;
    case AnnotationType::Rectangle:
    case AnnotationType::Oval:
    case AnnotationType::TypeWriter:
    case AnnotationType::TextBox:
    case AnnotationType::Link:
        rects << appearance->boundingRect();
        color.setNamedColor(QStringLiteral("#ffa500"));
        break;
    case AnnotationType::Ink:
        // The frame follows the drawn strokes, not the appearance's own rectangle as in the cases
        // above.
        rects << appearance->painterPath().boundingRect();
        color.setNamedColor(QStringLiteral("#ffb020"));
        break;
    default:
        return;
    }
    painter->save();
    painter->setPen(QPen(color, 1));
    painter->setBrush(Qt::NoBrush);
    for (const QRectF& rect : qAsConst(rects)) {
        // The rectangles are in page space and are mapped to this item's coordinates before they
        // are drawn.
        paintRectInDeviceSpace(
            painter, [painter](const QRectF& device) { painter->drawRect(device); },
            context->mapRectFromPageNormalized(rect));
    }
    painter->restore();
}

void AnnotationLayerGraphicsItem::setHoverAnnotation(const PageAnnotation::Ptr& annotation)
{
    // A null annotation removes the frame, since paint() then returns at once.
    m_hoverAnnotation = annotation;
    update();
}

// No nested event loop here: the callers are inside mouse and key handlers; the new image is
// requested instead and arrives through the queue.
void AnnotationLayerGraphicsItem::clearSelection(bool refresh)
{
    m_hoverAnnotation.reset();
    delete m_signatureItem;
    m_signatureItem = nullptr;
    delete m_linkItem;
    m_linkItem = nullptr;
    // A text edited in place becomes its step before its item goes.
    for (QGraphicsItem* child : m_group->childItems()) {
        // A pass of its own before the deletions, so that every text in the group is committed
        // while all the group's items still exist.
        if (auto* text = qgraphicsitem_cast<TextAnnotGraphicsItem*>(child))
            text->finishEditing();
    }
    // The child list is read anew on each turn: a deleted item leaves its group, and a list taken
    // beforehand could hold items that are already gone.
    while (!m_group->childItems().isEmpty())
        delete m_group->childItems().first();
    if (refresh) {
        update();
        if (PageGraphicsItem* page = pageItem())
            page->refetch();
    }
}

bool AnnotationLayerGraphicsItem::isSignature(const PageAnnotation::Ptr& annotation)
{
    // A seal is a stamp whose custom value SignId reads as a whole number: "12" makes it a seal,
    // "12a" does not. Any other stamp is treated as an ordinary one.
    if (!annotation || annotation->type() != AnnotationType::Stamp)
        return false;
    const PdfAutoPtr<IPDFPageAnnot> pageAnnot = annotation->pdfAnnot();
    const PdfAutoPtr<IPDFAnnot> annot(pageAnnot ? pageAnnot->GetAnnot() : nullptr);
    if (!annot)
        return false;
    const PdfAutoPtr<IPDFByteString> key(toPdfByteString(QStringLiteral("SignId")));
    const PdfAutoPtr<IPDFByteString> value(annot->GetCustomValue(key.get()));
    bool isInteger = false;
    toQString(value).toInt(&isInteger);
    return isInteger;
}

QGraphicsItem* AnnotationLayerGraphicsItem::addAnnotationItem(const PageAnnotation::Ptr& annotation)
{
    if (!annotation)
        return nullptr;
    annotation->setPageItem(pageItem());
    PageAnnotationGraphicsItem* item = nullptr;
    switch (annotation->type()) {
    case AnnotationType::Highlight:
    case AnnotationType::Underline:
    case AnnotationType::Strikeout:
    case AnnotationType::SquigglyUnderline:
        item = new TextMarkupGraphicsItem(annotation, this);
        break;
    // These kinds get no item and so never become part of the selection, though selectAnnotation()
    // still announces them.
    case AnnotationType::AreaHighlight:
    case AnnotationType::Watermark:
        return nullptr;
    case AnnotationType::InsertCaret:
        item = new CaretGraphicsItem(annotation, this);
        break;
    case AnnotationType::Rectangle:
    case AnnotationType::Oval: {
        auto* region = annotation->type() == AnnotationType::Rectangle ? new RectangleGraphicsItem(annotation, this)
                                                                       : new OvalGraphicsItem(annotation, this);
        region->setStateFlags(ShapeGraphicsItem::ShowHandles | ShapeGraphicsItem::PaintOutline);
        region->loadGeometry();
        item = region;
        break;
    }
    case AnnotationType::Arrow:
    case AnnotationType::Line: {
        auto* line = annotation->type() == AnnotationType::Arrow ? new ArrowGraphicsItem(annotation, this)
                                                                 : new LineGraphicsItem(annotation, this);
        line->setStateFlags(ShapeGraphicsItem::ShowHandles | ShapeGraphicsItem::PaintOutline);
        line->loadGeometry();
        item = line;
        break;
    }
    case AnnotationType::Polygon:
    case AnnotationType::PolyLine:
    case AnnotationType::Cloud: {
        PolygonGraphicsItem* polygon = nullptr;
        if (annotation->type() == AnnotationType::Polygon)
            polygon = new PolygonGraphicsItem(annotation, this);
        else if (annotation->type() == AnnotationType::PolyLine)
            polygon = new PolylineGraphicsItem(annotation, this);
        else
            polygon = new CloudGraphicsItem(annotation, this);
        polygon->setStateFlags(ShapeGraphicsItem::ShowHandles | ShapeGraphicsItem::PaintOutline);
        // Joins the group before its geometry is loaded, the reverse of the rectangle and line
        // cases, and therefore returns here instead of reaching the shared addToGroup() below.
        m_group->addToGroup(polygon);
        polygon->loadGeometry();
        return polygon;
    }
    case AnnotationType::Ink:
        item = new InkGraphicsItem(annotation, this);
        static_cast<InkGraphicsItem*>(item)->setStateFlags(ShapeGraphicsItem::ShowHandles
                                                           | ShapeGraphicsItem::PaintOutline);
        break;
    case AnnotationType::TypeWriter:
    case AnnotationType::TextBox: {
        auto* text = new TextAnnotGraphicsItem(annotation, this);
        text->setStateFlags(TextAnnotGraphicsItem::ShowHandles | TextAnnotGraphicsItem::PaintOutline);
        text->setEnabled(true);
        text->setAcceptDrops(true);
        text->setAcceptHoverEvents(true);
        text->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable);
        // The text starts out selected but not in editing: it can be moved and focused, while
        // typing has no effect yet.
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        text->applyBoundWidth();
        text->setFocus(Qt::OtherFocusReason);
        text->update();
        m_group->addToGroup(text);
        return text;
    }
    case AnnotationType::Stamp: {
        // Outside the group a seal is not seen by annotationItems() or selectedAnnotations(),
        // which keeps it out of the ordinary removal. A second seal gets null and the first one
        // stays.
        if (isSignature(annotation)) {
            // One seal item per layer; it stays out of the group.
            if (m_signatureItem)
                return nullptr;
            auto* seal = new SignatureGraphicsItem(annotation, this);
            seal->setStateFlags(true);
            m_signatureItem = seal;
            return m_signatureItem;
        }
        auto* stamp = new StampGraphicsItem(annotation, this);
        m_group->addToGroup(stamp);
        stamp->setStateFlags(true);
        return stamp;
    }
    case AnnotationType::Link:
        // One link item per layer, replaced by the next.
        delete m_linkItem;
        {
            // A link is kept outside the group as well, so hasSelection() and
            // deleteSelectedAnnotations() ask for it separately.
            auto* link = new LinkGraphicsItem(annotation, this, documentDetail());
            link->loadGeometry();
            m_linkItem = link;
        }
        return m_linkItem;
    default:
        item = new UnknownAnnotGraphicsItem(annotation, this);
        break;
    }
    // Moves the item from this layer to the group without changing its place in the scene.
    // clearSelection() relies on finding it there.
    m_group->addToGroup(item);
    return item;
}

void AnnotationLayerGraphicsItem::emitSelected(const PageAnnotation::Ptr& annotation)
{
    // The main view of the document shows this scene.
    const QList<QGraphicsView*> views = scene() ? scene()->views() : QList<QGraphicsView*>();
    // Only the first document view is told, and views of other classes are passed over. Without a
    // scene the list is empty and nothing is emitted.
    for (QGraphicsView* view : views) {
        if (auto* documentView = qobject_cast<DocumentGraphicsView*>(view)) {
            emit documentView->pageAnnotationSelected(annotation);
            return;
        }
    }
}

// Replaces the selection with one annotation. Null clears it, adds no item and still emits the
// signal, so receivers must accept a null annotation.
void AnnotationLayerGraphicsItem::selectAnnotation(const PageAnnotation::Ptr& annotation)
{
    clearSelection(true);
    addAnnotationItem(annotation);
    emitSelected(annotation);
    if (PageGraphicsItem* page = pageItem())
        page->update();
}

// Replaces the selection with several annotations. Unlike selectAnnotation() it does not emit
// pageAnnotationSelected.
void AnnotationLayerGraphicsItem::selectAnnotations(const QList<PageAnnotation::Ptr>& annotations)
{
    clearSelection(true);
    for (const PageAnnotation::Ptr& annotation : annotations)
        addAnnotationItem(annotation);
}

// Changes one annotation's place in the selection and leaves the others: with A and B selected,
// toggling A leaves B, and toggling A again selects both. Only adding emits the signal.
void AnnotationLayerGraphicsItem::toggleAnnotation(const PageAnnotation::Ptr& annotation)
{
    for (QGraphicsItem* item : annotationItems()) {
        const auto* holder = dynamic_cast<IPageAnnotationHolder*>(item);
        if (holder && PageAnnotation::isSame(holder->annotation(), annotation)) {
            // Deleting inside the loop works because annotationItems() returned a separate list
            // and the function leaves right after.
            delete item;
            return;
        }
    }
    addAnnotationItem(annotation);
    emitSelected(annotation);
}

QList<QGraphicsItem*> AnnotationLayerGraphicsItem::annotationItems() const
{
    QList<QGraphicsItem*> items;
    for (QGraphicsItem* child : m_group->childItems()) {
        // Children of other item types are skipped, so callers see annotation items only.
        if (PageAnnotationGraphicsItem::isAnnotationItemType(child->type()))
            items << child;
    }
    return items;
}

bool AnnotationLayerGraphicsItem::hasSelection() const
{
    return m_signatureItem || m_linkItem || !m_group->childItems().isEmpty();
}

bool AnnotationLayerGraphicsItem::hasAnnotationItem(const PageAnnotation::Ptr& annotation) const
{
    for (QGraphicsItem* item : annotationItems()) {
        const auto* holder = dynamic_cast<IPageAnnotationHolder*>(item);
        if (holder && holder->annotation() && PageAnnotation::isSame(holder->annotation(), annotation))
            return true;
    }
    return false;
}

QList<PageAnnotation::Ptr> AnnotationLayerGraphicsItem::selectedAnnotations() const
{
    QList<PageAnnotation::Ptr> annotations;
    for (QGraphicsItem* item : annotationItems()) {
        const auto* holder = dynamic_cast<IPageAnnotationHolder*>(item);
        if (holder && holder->annotation())
            annotations << holder->annotation();
    }
    return annotations;
}

void AnnotationLayerGraphicsItem::commitTextEditing()
{
    // The commit itself happens in clearSelection(), which finishes each edited text before
    // deleting its item; the whole selection goes with it.
    clearSelection(true);
}

// Seals need the signing permission, everything else the annotating one. Without a document or its
// permissions the answer is no.
bool AnnotationLayerGraphicsItem::mayRemove(bool signature) const
{
    DocumentDetail* document = documentDetail();
    DocumentPermission* permission = document ? document->permission() : nullptr;
    if (!permission)
        return false;
    return signature ? permission->isSignaturable() : permission->isAnnotable();
}

// Returns false when something selected had to stay. With a rectangle and a refused seal, the
// rectangle is still removed if annotating is allowed, and the result is false. An empty selection
// gives true.
bool AnnotationLayerGraphicsItem::deleteSelectedAnnotations(
    const std::function<void(const PageAnnotation::Ptr& seal)>& removeSeal)
{
    // Collected before the seal is handled: removeSeal clears this selection, and the items that
    // hold these annotations go with it.
    QList<PageAnnotation::Ptr> removed;
    if (m_linkItem && m_linkItem->annotation())
        removed << m_linkItem->annotation();
    removed << selectedAnnotations();
    const bool annotable = mayRemove(false);
    DocumentDetail* document = documentDetail();
    // A seal is never removed as an annotation: the signature service takes it out (which
    // clears this selection), with the signing permission.
    bool refused = false;
    if (m_signatureItem) {
        const PageAnnotation::Ptr seal = m_signatureItem->annotation();
        // Refused when the item has no annotation, the caller gave no callback or signing is not
        // permitted.
        refused = !seal || !removeSeal || !mayRemove(true);
        if (!refused)
            removeSeal(seal);
    }
    // With only a seal selected the annotating permission plays no part in the result.
    if (removed.isEmpty())
        return !refused;
    if (!annotable)
        return false;
    if (document)
        pushRemoveAnnotations(document, removed);
    return !refused;
}

// Works on the list it is given, whether or not those annotations are selected; without a document
// it does nothing.
void AnnotationLayerGraphicsItem::removeAnnotations(const QList<PageAnnotation::Ptr>& annotations)
{
    if (DocumentDetail* document = documentDetail())
        pushRemoveAnnotations(document, annotations);
}

// The empty mouse handlers leave the event accepted, where the default press handler would ignore
// it for an item that is neither movable nor selectable. A press that reaches the layer therefore
// stops here, and the layer receives the moves and the release that follow.
void AnnotationLayerGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent*) {}

void AnnotationLayerGraphicsItem::mouseMoveEvent(QGraphicsSceneMouseEvent*) {}

void AnnotationLayerGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {}
