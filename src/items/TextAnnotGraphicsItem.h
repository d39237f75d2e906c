#pragma once

#include "items/PageAnnotationGraphicsItem.h"
#include "items/TextAnnotStyle.h"

#include <QGraphicsTextItem>
#include <QPointer>

#include <memory>

class BaseTextAnnotation;
class PageGraphicsItem;
class QClipboard;
class QMenu;
class RectangleVertexGroup;

// The item of a text box or typewriter text: a Qt text item that holds the text and edits it in
// place on the page. A new text (made by the text tool) is bound to no annotation and starts
// with the type's default font; an item of a selected annotation is moved by its body, resized
// by eight handles and edited after a double click. A move or resize is one undoable
// modification; an in-place edit, from the double click to leaving it, is one too when it changed
// anything and none otherwise, and one that leaves the text empty removes the annotation. While it is edited the annotation is hidden, so that the page
// image does not show the old text under it; its keystrokes are drawn at once but not recorded.
class TextAnnotGraphicsItem : public QGraphicsTextItem, public IVertexHolder, public IPageAnnotationHolder {
    Q_OBJECT
public:
    enum { Type = PageAnnotationGraphicsItem::TextType };
    enum StateFlag { ShowHandles = 0x01, PaintAppearance = 0x02, PaintOutline = 0x04, DraggingVertex = 0x10 };

    // A new text; kind 1 typewriter, any other a text box.
    TextAnnotGraphicsItem(QGraphicsItem* parent, int kind);
    // The item of an existing text box or typewriter annotation.
    TextAnnotGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);
    ~TextAnnotGraphicsItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override { return Type; }

    PageAnnotation::Ptr annotation() const override { return m_pageAnnotation; }
    void setAnnotation(const PageAnnotation::Ptr& annotation) override { m_pageAnnotation = annotation; }
    void vertexPressed() override;
    void vertexMoved() override;
    void vertexReleased() override;

    // In the parent's coordinates (display space of the page item).
    QRectF boundRect() const { return m_boundRect; }
    // Top-left at topLeft; 100 wide and as high as the text with fixedWidth, else the text's
    // size (written back when bound).
    void setBoundRect(const QPointF& topLeft, bool fixedWidth);
    // The rectangle the user drew for a new text: the text wraps at its width and a text box
    // keeps at least its height.
    void setBoundRect(const QRectF& rect);
    // Moves the rectangle (narrowed when wider than the page) so that it lies on its page.
    void keepInsidePage();
    // The text wraps at the bound width; the handles are made when missing.
    void applyBoundWidth();
    void setVertexHandleVisible(bool visible);
    void setStateFlags(int state);
    int stateFlags() const { return m_state; }
    bool isEditing() const { return textInteractionFlags() == Qt::TextEditorInteraction; }

    // Pushes the change of text and rectangle since the last step as one modification (or the
    // annotation's removal when the text was emptied): nothing without push, without a change,
    // or while an in-place edit is open.
    void updateAnnotation(bool push);
    // Ends an in-place edit as a click elsewhere does: annotation shown again, change pushed.
    void finishEditing();
    // finishEditing on the scene's text item being edited, if any (before a save or close).
    static void finishEditingIn(QGraphicsScene* scene);
    // Draws the annotation again from the item before editing starts; not undoable.
    void reFreshAppearance();

    // The font and colour of a new text.
    const TextAnnotStyle& textStyle() const { return m_style; }
    QColor fillColor() const { return m_fillColor; }
    QColor borderColor() const { return m_borderColor; }
    int borderWidth() const { return m_borderWidth; }
    RectangleVertexGroup* vertexGroup() const { return m_vertexGroup.get(); }
    QMenu* editMenu() const { return m_editMenu.get(); }
    // The page item the item lies on; null when none.
    PageGraphicsItem* pageItem() const;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    // A body drag keeps the rectangle on its page.
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    // What both kinds of item set up first.
    void setUp();
    bool isTextBox() const;
    void loadDefaultStyle(int type);
    void readAnnotation();
    void createEditMenu();
    // The text's size; a text box keeps at least its present height.
    QSizeF fittedSize() const;
    void fitToText();
    void beginInPlaceEdit();
    void endInPlaceEdit();
    void setAnnotationVisible(bool visible);
    void layoutHandles();

    QColor m_fillColor;
    QColor m_borderColor;
    int m_borderWidth = 0;
    int m_kind = 2; // of a new text: 1 typewriter, 2 text box
    // The text and rectangle of the last step: the undo side of the next.
    QString m_oldText;
    QRectF m_boundRect;
    QRectF m_oldRect;
    // Where the last press found the item and its rectangle.
    QPointF m_oldPosition;
    QPointF m_pressTopLeft;
    // From a press to its release.
    bool m_dragging = false;
    // Set from the start of an in-place edit until it ends; the annotation is hidden meanwhile.
    bool m_inPlaceEdit = false;
    PageAnnotation::Ptr m_pageAnnotation;
    std::shared_ptr<BaseTextAnnotation> m_annotation;
    int m_state = ShowHandles | PaintOutline;
    std::unique_ptr<RectangleVertexGroup> m_vertexGroup;
    QPointer<QClipboard> m_clipboard;
    std::unique_ptr<QMenu> m_editMenu;
    TextAnnotStyle m_style;
};
