/*
 * Shows the text of one text box or typewriter annotation as an editable Qt item and carries
 * changes back to the annotation. Painting, handles and write-back share m_boundRect, kept in the
 * parent's coordinates. A gesture or a changed text alters it first; updateAnnotation then
 * compares text and rectangle with m_oldText and m_oldRect and pushes one undo command for the
 * difference. During an in-place edit the annotation is hidden and keystrokes go through
 * reFreshAppearance to the worker instead, until endInPlaceEdit shows the annotation and pushes
 * the whole change. Without a bound annotation both routes return at once.
 */
#include "items/TextAnnotGraphicsItem.h"

#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/TextAnnotation.h"
#include "annotation/TextAppearance.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "items/PageBounds.h"
#include "items/ShapeGraphicsItem.h"
#include "items/ShapeVertexHandleItem.h"
#include "items/TextAnnotWriteBack.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"

#include <QAction>
#include <QGraphicsScene>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFocusEvent>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextOption>
#include <QUndoCommand>
#include <QWriteLocker>

#include <algorithm>

namespace {

// Compares with a tolerance, so that rounding in the item's position does not turn a click into a
// drag in mouseReleaseEvent.
bool fuzzyEqualPosition(const QPointF& a, const QPointF& b)
{
    return fuzzyEqualCoordinate(a.x(), b.x()) && fuzzyEqualCoordinate(a.y(), b.y());
}

} // namespace

TextAnnotGraphicsItem::TextAnnotGraphicsItem(QGraphicsItem* parent, int kind)
    : QGraphicsTextItem(parent), m_kind(kind == 1 ? 1 : 2)
{
    setUp();
    loadDefaultStyle(kind == 1 ? AnnotationType::TypeWriter : AnnotationType::TextBox);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { fitToText(); });
}

TextAnnotGraphicsItem::TextAnnotGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : QGraphicsTextItem(parent), m_pageAnnotation(annotation)
{
    setUp();
    readAnnotation();
    setPos(m_boundRect.topLeft());
    // Connected only after loading: setPlainText in readAnnotation changes the contents too, and
    // fitToText would then run on a half-filled item.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { fitToText(); });
}

void TextAnnotGraphicsItem::setUp()
{
    m_state = ShowHandles | PaintOutline;
    createEditMenu();
    setFlags(ItemIsMovable | ItemIsSelectable);
    // Lines break between words as the appearance breaks them; a longer word widens the box.
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document()->setDefaultTextOption(option);
}

// A bound annotation's own type decides. m_kind counts only for a new text; the annotation
// constructor leaves it at 2 even for a typewriter.
bool TextAnnotGraphicsItem::isTextBox() const
{
    return m_annotation ? m_annotation->type() == AnnotationType::TextBox : m_kind == 2;
}

TextAnnotGraphicsItem::~TextAnnotGraphicsItem()
{
    // An edit still open (its page rebuilt under it) is kept as a step while the item still
    // stands on its page; the annotation is shown again in any case.
    if (m_inPlaceEdit) {
        // Cleared before the push, because updateAnnotation returns at once while it is set.
        m_inPlaceEdit = false;
        setAnnotationVisible(true);
        updateAnnotation(true);
    }
    m_vertexGroup.reset();
    m_editMenu.reset();
}

void TextAnnotGraphicsItem::readAnnotation()
{
    if (!m_pageAnnotation)
        return;
    // Held to the end of the method, so that font, text and rectangle come from one state of the
    // annotation.
    QWriteLocker locker(m_pageAnnotation->lock());
    m_annotation = m_pageAnnotation->createBaseTextAnnotation();
    if (!m_annotation)
        return;
    m_annotation->loadFont();
    QFont font(m_annotation->fontFamily());
    // Cut to whole pixels: 12.8 becomes 12. A size below 1 gives 0, which QFont does not accept,
    // so the font keeps its default size.
    const int size = static_cast<int>(m_annotation->fontSize());
    if (size > 0)
        font.setPixelSize(size);
    font.setItalic(BaseTextAnnotation::isItalicKind(m_annotation->boldItalic()));
    font.setWeight(BaseTextAnnotation::isBoldKind(m_annotation->boldItalic()) ? QFont::Bold : QFont::Normal);
    setFont(font);
    setPlainText(m_annotation->contents());
    setDefaultTextColor(toQColor(m_annotation->fontColor()));
    // Taken from the document, not from contents(), because Qt may change line ends ("\r\n" comes
    // back as "\n") and that must not count as an edit.
    m_oldText = toPlainText();

    PageGraphicsItem* page = m_pageAnnotation->pageItem();
    const QSharedPointer<PageTransform> context = page ? page->pageContext() : nullptr;
    const auto appearance = m_annotation->appearance();
    // Without a page or an appearance the text is loaded but the rectangle stays empty.
    if (!context || !appearance)
        return;
    if (const auto writer = appearance->asTypeWriterAppearance()) {
        m_boundRect = context->mapRectFromPage(writer->boundingRect());
        m_fillColor = QColor(Qt::transparent);
        m_borderColor = writer->frameColor();
    } else if (const auto box = appearance->asTextBoxAppearance()) {
        m_boundRect = context->mapRectFromPage(box->boundingRect());
        m_fillColor = box->fillColor();
        m_borderColor = box->frameColor();
        // The painted frame has a whole width while the margin keeps the fraction: a frame of 1.5
        // gives a border of 1 and a margin of 1.5. The margin keeps the text clear of the frame.
        m_borderWidth = static_cast<int>(box->frameWidth());
        document()->setDocumentMargin(box->frameWidth());
    }
    // The undo side of a change made before the first press.
    m_oldRect = m_boundRect;
}

void TextAnnotGraphicsItem::loadDefaultStyle(int type)
{
    m_style = TextAnnotStyle::load(type);
    setFont(m_style.font());
    setDefaultTextColor(m_style.color);
}

void TextAnnotGraphicsItem::createEditMenu()
{
    // Held in a QPointer that turns null when the clipboard goes, which is why the actions test
    // it.
    m_clipboard = QApplication::clipboard();
    m_editMenu = std::make_unique<QMenu>();
    const auto add = [this](const char* text, std::function<void()> run) {
        QAction* action = m_editMenu->addAction(tr(text));
        connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    };
    // Steps back in the QTextDocument's own history, which is separate from the commands
    // updateAnnotation pushes. The changed contents still reach fitToText.
    add("撤销", [this] { document()->undo(); });
    add("剪切", [this] {
        QTextCursor cursor = textCursor();
        if (m_clipboard)
            m_clipboard->setText(cursor.selection().toPlainText());
        cursor.removeSelectedText();
        // textCursor() returned a copy, so the cursor is handed back with its new position and no
        // selection.
        setTextCursor(cursor);
    });
    add("复制", [this] {
        if (m_clipboard)
            m_clipboard->setText(textCursor().selection().toPlainText());
    });
    add("粘贴", [this] {
        QTextCursor cursor = textCursor();
        // Pasted text replaces a selection; the edit block makes removal and insertion one step of
        // the text's own history.
        cursor.beginEditBlock();
        cursor.insertText(m_clipboard ? m_clipboard->text() : QString());
        cursor.endEditBlock();
        setTextCursor(cursor);
    });
    add("删除", [this] {
        QTextCursor cursor = textCursor();
        cursor.removeSelectedText();
        setTextCursor(cursor);
    });
    add("全选", [this] {
        if (m_clipboard)
            m_clipboard->setText(toPlainText());
    });
}

// An item without a parent is its own top-level item; the type test turns it away and is what
// permits the static_cast.
PageGraphicsItem* TextAnnotGraphicsItem::pageItem() const
{
    QGraphicsItem* top = topLevelItem();
    return top && top->type() == PageGraphicsItem::Type ? static_cast<PageGraphicsItem*>(top) : nullptr;
}

// In local coordinates: the origin stands for the top-left of m_boundRect, so only the size is
// used. Qt needs prepareGeometryChange before that size changes.
QRectF TextAnnotGraphicsItem::boundingRect() const
{
    return QRectF(0, 0, m_boundRect.width(), m_boundRect.height());
}

// Outside editor mode at most the outline is drawn, not the text. The outline also needs the
// handle group, so hiding the handles removes it.
void TextAnnotGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QStyleOptionGraphicsItem copy(*option);
    if ((m_state & ShowHandles) && !(m_state & PaintAppearance) && m_vertexGroup) {
        QPen pen(QColor(QStringLiteral("#c6e6ea")), 1);
        // Cosmetic, so the line stays one pixel wide at any zoom.
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A handle drag changes m_boundRect but not pos() until release, so the top-left need not
        // be the origin: with pos() at (50, 50) and a corner dragged to (40, 45), the outline
        // starts at (-10, -5).
        painter->drawRect(QRectF(mapFromParent(m_boundRect.topLeft()), m_boundRect.size()).normalized());
    }
    if (!isEditing())
        return;
    if (m_annotation && m_annotation->type() == AnnotationType::TextBox) {
        const int b = m_borderWidth;
        const double w = m_boundRect.width(), h = m_boundRect.height();
        painter->fillRect(QRectF(b, b, w - 2 * b, h - 2 * b), QBrush(m_fillColor, Qt::SolidPattern));
        // Qt centres a pen on its line, so the frame is inset by half its width: with b = 4 the
        // line runs at 2 and covers 0 to 4, and the fill starts at 4.
        const int c = b / 2;
        painter->setPen(QPen(m_borderColor, b));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(c, c, w - 2 * c, h - 2 * c));
    }
    // Qt draws no selection frame of its own.
    copy.state = QStyle::State_None;
    QGraphicsTextItem::paint(painter, &copy, widget);
}

// A text measuring 60 by 30 gives a rectangle of 100 by 30 with fixedWidth and 60 by 30 without.
// The wrap width is left alone; applyBoundWidth sets it.
void TextAnnotGraphicsItem::setBoundRect(const QPointF& topLeft, bool fixedWidth)
{
    prepareGeometryChange();
    const QSizeF text = document()->size();
    m_boundRect = QRectF(topLeft, fixedWidth ? QSizeF(100, text.height()) : text);
    layoutHandles();
    if (!fixedWidth && m_pageAnnotation)
        updateAnnotation(true);
    update();
}

void TextAnnotGraphicsItem::setBoundRect(const QRectF& rect)
{
    prepareGeometryChange();
    m_boundRect = rect.normalized();
    setPos(m_boundRect.topLeft());
    // The wrap width comes before fittedSize, since the text's height depends on it. Drawn 120 by
    // 80 around text 30 high, a text box stays 80 high and a typewriter text shrinks to 30.
    setTextWidth(m_boundRect.width());
    m_boundRect.setSize(fittedSize());
    layoutHandles();
    update();
}

// Works in the parent's coordinates, as m_boundRect does. It pushes nothing; a caller that wants
// the move recorded calls updateAnnotation afterwards, as vertexReleased does.
void TextAnnotGraphicsItem::keepInsidePage()
{
    PageGraphicsItem* page = pageItem();
    if (!page || !parentItem())
        return;
    const QRectF area = page->mapRectToItem(parentItem(), PageBounds::pageBoxOf(page));
    if (area.isEmpty())
        return;
    QRectF r = m_boundRect;
    if (r.width() > area.width()) {
        r.setWidth(area.width());
        setTextWidth(r.width());
        // Narrower text may wrap onto more lines, so the height is measured again before the
        // rectangle is placed.
        r.setSize(QSizeF(r.width(), std::max(r.height(), document()->size().height())));
    }
    // On an area from 0 to 600, a box 200 wide at 500 moves to 400. The outer max lets the left
    // and top edges win when the box is larger than the area.
    r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() - r.width())));
    r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() - r.height())));
    if (r == m_boundRect)
        return;
    prepareGeometryChange();
    m_boundRect = r;
    setPos(r.topLeft());
    layoutHandles();
    update();
}

void TextAnnotGraphicsItem::applyBoundWidth()
{
    setTextWidth(m_boundRect.width());
    if (!m_vertexGroup)
        setVertexHandleVisible(true);
    update();
}

// Showing twice keeps the group already there. The group is given parentItem() because m_boundRect
// is in that item's coordinates.
void TextAnnotGraphicsItem::setVertexHandleVisible(bool visible)
{
    if (visible && !m_vertexGroup)
        m_vertexGroup = std::make_unique<RectangleVertexGroup>(m_boundRect, nullptr, nullptr, nullptr, this, parentItem());
    else if (!visible)
        m_vertexGroup.reset();
    update();
}

// Replaces all flags instead of adding to them, so callers name again those that are to stay.
void TextAnnotGraphicsItem::setStateFlags(int state)
{
    m_state = state;
    update();
}

void TextAnnotGraphicsItem::layoutHandles()
{
    if (m_vertexGroup)
        m_vertexGroup->layoutHandles(m_boundRect, nullptr);
}

// A text box grows with its text but does not shrink with it: at 80 high, text of 95 makes it 95,
// and it stays 95 when lines are deleted. Releasing a handle can make it lower again, because the
// dragged height is then the minimum.
QSizeF TextAnnotGraphicsItem::fittedSize() const
{
    QSizeF size = document()->size();
    if (isTextBox())
        size.setHeight(std::max(size.height(), m_boundRect.height()));
    return size;
}

// Runs at each change of the document's contents. The top-left stays, so the box grows to the
// right and downwards.
void TextAnnotGraphicsItem::fitToText()
{
    prepareGeometryChange();
    m_boundRect.setSize(fittedSize());
    layoutHandles();
    // Keystrokes of an in-place edit are drawn at once and become a step when the edit ends.
    if (m_inPlaceEdit)
        reFreshAppearance();
    else
        updateAnnotation(true);
    update();
}

// ---- handles

void TextAnnotGraphicsItem::vertexPressed()
{
    // Drops DraggingVertex, which vertexMoved sets again; vertexReleased can thus tell a resize
    // from a mere click on a handle.
    setStateFlags(ShowHandles);
}

// Only the rectangle and the handles' outline follow the drag; wrap width, position and annotation
// wait for vertexReleased.
void TextAnnotGraphicsItem::vertexMoved()
{
    prepareGeometryChange();
    if (m_vertexGroup)
        m_boundRect = m_vertexGroup->currentRect();
    setStateFlags(ShowHandles | DraggingVertex);
}

void TextAnnotGraphicsItem::vertexReleased()
{
    // Read before the next call overwrites the flags.
    const bool resized = m_state & DraggingVertex;
    setStateFlags(ShowHandles | PaintOutline);
    if (!resized)
        return;
    // Wrapping first, then measuring: a text box dragged to 200 by 40 whose text then needs 60
    // becomes 200 by 60.
    setTextWidth(m_boundRect.width());
    prepareGeometryChange();
    m_boundRect.setSize(fittedSize());
    setPos(m_boundRect.topLeft());
    // Text that wraps onto more lines may grow the box past the page's edge.
    keepInsidePage();
    // Needed even after keepInsidePage, which returns early when the box already fits although
    // fitting the text may have changed its size.
    layoutHandles();
    updateAnnotation(true);
    update();
}

// ---- pointer

void TextAnnotGraphicsItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(isEditing() ? QCursor(Qt::IBeamCursor) : QCursor(Qt::SizeAllCursor));
    QGraphicsTextItem::hoverMoveEvent(event);
}

void TextAnnotGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_oldPosition = pos();
    // Drags are measured from these two press values, not summed from move to move, so no rounding
    // error builds up.
    m_pressTopLeft = m_boundRect.topLeft();
    m_dragging = true;
    // Without this flag Qt does not send itemChange the position changes it limits.
    setFlag(ItemSendsGeometryChanges);
    setStateFlags(ShowHandles | PaintOutline);
    QGraphicsTextItem::mousePressEvent(event);
}

void TextAnnotGraphicsItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    prepareGeometryChange();
    // The base call below does the moving, so pos() is still that of the previous event;
    // mouseReleaseEvent sets the rectangle from the final one.
    m_boundRect.moveTopLeft(m_pressTopLeft + (pos() - m_oldPosition));
    if (m_state != (ShowHandles | DraggingVertex) && !hasFocus())
        setStateFlags(ShowHandles | DraggingVertex);
    QGraphicsTextItem::mouseMoveEvent(event);
}

// A click that only selects the item, or only places the text cursor, changes nothing; a drag
// moves the rectangle as it is.
void TextAnnotGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    setStateFlags(ShowHandles | PaintOutline);
    QGraphicsTextItem::mouseReleaseEvent(event);
    m_dragging = false;
    if (fuzzyEqualPosition(pos(), m_oldPosition))
        return;
    prepareGeometryChange();
    // The rectangle moves by as much as the item did: from (52, 51), a move of pos() from (50, 50)
    // to (80, 50) takes it to (82, 51).
    m_boundRect.moveTopLeft(m_pressTopLeft + (pos() - m_oldPosition));
    m_oldPosition = pos();
    layoutHandles();
    updateAnnotation(true);
    update();
}

QVariant TextAnnotGraphicsItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Limits body drags only: setPos calls outside a drag pass unchanged. body is the rectangle
    // relative to pos(), since the value to correct is a position of the item.
    if (change == ItemPositionChange && m_dragging && !isEditing()) {
        const QRectF body(m_pressTopLeft - m_oldPosition, m_boundRect.size());
        return PageBounds::offsetInside(PageBounds::pageAreaInParent(this), body, value.toPointF());
    }
    return QGraphicsTextItem::itemChange(change, value);
}

void TextAnnotGraphicsItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Must precede setFocus: editor interaction makes the item focusable, and focusInEvent opens
    // an edit only when isEditing() is already true.
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setFocus(Qt::OtherFocusReason);
    // Covers an item that had the focus already and so got no focusInEvent; otherwise the edit is
    // open and this returns at once.
    beginInPlaceEdit();
    QGraphicsTextItem::mouseDoubleClickEvent(event);
}

void TextAnnotGraphicsItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    m_editMenu->exec(event->screenPos());
}

void TextAnnotGraphicsItem::keyPressEvent(QKeyEvent* event)
{
    QGraphicsTextItem::keyPressEvent(event);
}

// Focus coming back to an item still in editor mode opens a new edit.
void TextAnnotGraphicsItem::focusInEvent(QFocusEvent* event)
{
    QGraphicsTextItem::focusInEvent(event);
    // After a return from another window the old edit is still open, and beginInPlaceEdit leaves
    // it as it is.
    if (isEditing())
        beginInPlaceEdit();
}

// A click elsewhere ends the edit: the page shows the annotation again. Leaving by keyboard
// or another window keeps it hidden.
void TextAnnotGraphicsItem::focusOutEvent(QFocusEvent* event)
{
    // Opening the context menu also takes the focus for another reason than the mouse, so using it
    // does not end the edit.
    if (event->reason() != Qt::MouseFocusReason) {
        QGraphicsTextItem::focusOutEvent(event);
        return;
    }
    endInPlaceEdit();
}

void TextAnnotGraphicsItem::finishEditing()
{
    if (!isEditing())
        return;
    // Ended here because clearFocus gives a reason other than the mouse, for which focusOutEvent
    // leaves an edit open.
    endInPlaceEdit();
    clearFocus();
}

void TextAnnotGraphicsItem::beginInPlaceEdit()
{
    if (m_inPlaceEdit || !m_pageAnnotation || !m_annotation)
        return;
    m_inPlaceEdit = true;
    // Hidden before the page is fetched again, so that the new page image lacks the old text.
    setAnnotationVisible(false);
    reFreshAppearance();
    if (PageGraphicsItem* page = pageItem())
        page->refetch();
}

// Shown first, so that the step's journal record holds the annotation as it stays.
void TextAnnotGraphicsItem::endInPlaceEdit()
{
    if (m_inPlaceEdit) {
        m_inPlaceEdit = false;
        setAnnotationVisible(true);
        updateAnnotation(true);
    }
    if (PageGraphicsItem* page = pageItem())
        page->refetch();
}

void TextAnnotGraphicsItem::finishEditingIn(QGraphicsScene* scene)
{
    if (!scene)
        return;
    if (auto* text = qgraphicsitem_cast<TextAnnotGraphicsItem*>(scene->focusItem()))
        text->finishEditing();
}

// Needs a bound annotation; beginInPlaceEdit tests for one before it sets m_inPlaceEdit, on which
// the other callers depend. The lock is given up on return, so a worker step can take it.
void TextAnnotGraphicsItem::setAnnotationVisible(bool visible)
{
    QWriteLocker locker(m_pageAnnotation->lock());
    m_pageAnnotation->setHiddenForEditing(!visible);
}

// ---- write-back

void TextAnnotGraphicsItem::updateAnnotation(bool push)
{
    if (!push || m_inPlaceEdit || !m_pageAnnotation || !m_annotation)
        return;
    const QString text = toPlainText();
    if (text == m_oldText && fuzzyEqualRect(m_boundRect, m_oldRect))
        return;
    PageGraphicsItem* page = pageItem();
    auto* documentScene = qobject_cast<DocumentGraphicsScene*>(scene());
    DocumentDetail* detail = documentScene ? documentScene->documentDetail() : nullptr;
    const QSharedPointer<PageTransform> context = page ? page->pageContext() : nullptr;
    // The old text and rectangle stay untouched here, so the change is still pending for a later
    // call.
    if (!detail || !context)
        return;
    const int type = m_annotation->type();
    if (type != AnnotationType::TypeWriter && type != AnnotationType::TextBox)
        return;
    // The item stays: the command does not select the annotation again. A text emptied goes
    // with its item.
    QUndoCommand* command =
        TextAnnotWriteBack::editCommand(detail, m_pageAnnotation, m_oldText, context->mapRectToPage(m_oldRect), text,
                                        context->mapRectToPage(m_boundRect), false);
    // A refused command still belongs to this method.
    if (!detail->pushCommand(command)) {
        delete command;
        return;
    }
    // Moved on only after an accepted push: after "a" to "ab", the next step goes from "ab" to
    // "abc".
    m_oldText = text;
    m_oldRect = m_boundRect;
}

// The queued step holds copies of the present text and rectangle, so later keystrokes do not alter
// it. m_oldText and m_oldRect are left alone; the step pushed at the end of the edit thus still
// undoes to its start.
void TextAnnotGraphicsItem::reFreshAppearance()
{
    if (!m_pageAnnotation || !m_annotation)
        return;
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = page ? page->pageContext() : nullptr;
    const QList<QGraphicsView*> views = scene() ? scene()->views() : QList<QGraphicsView*>();
    auto* documentScene = qobject_cast<DocumentGraphicsScene*>(scene());
    DocumentDetail* detail = documentScene ? documentScene->documentDetail() : nullptr;
    if (!context || !detail || views.isEmpty())
        return;
    DocumentWorker::instance()->enqueue(
        detail->id(), DocumentWorker::GeneralRequest,
        TextAnnotWriteBack::step(m_pageAnnotation, toPlainText(), context->mapRectToPage(m_boundRect)), QVariant(),
        DocumentWorker::Normal, false);
}
