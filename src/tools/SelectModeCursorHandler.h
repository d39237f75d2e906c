#pragma once

#include "tools/CursorHandler.h"
#include "view/LayerGraphicsItem.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <memory>
#include <utility>

class MultiPageTextSelection;
class PageGraphicsItem;
class QGraphicsProxyWidget;
class RubberGraphicsItem;

// The select tool: the tool a document starts with and returns to. It picks annotations (a
// press, Ctrl+press, a rubber band), lets their items drag them, selects text across pages,
// follows links of the page content and carries the edit commands of the select family.
class SelectModeCursorHandler : public CursorHandler {
    Q_OBJECT
public:
    enum SelectState { Idle, SelectingText, DraggingItem, DraggingPopup, HoveringAnnotation };
    enum SelectionFlag { SelectText = 1, SelectAnnotations = 2 };

    explicit SelectModeCursorHandler(QGraphicsView* view);
    ~SelectModeCursorHandler() override;

    int kind() override;
    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    bool mouseDoubleClickEvent(QMouseEvent* event) override;
    bool contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void showTextSelectionMenu(const QPoint& screenPos);
    // Markup of the TextMarkupAnnotationType over the selected text; pos: screen position.
    void annotateSelectedText(int type, const QPoint& pos);
    // One link a page over the selected text, kept when the link editor is confirmed; pos is
    // not used.
    void annotateSelectedLink(const QPoint& pos);
    // The link editor on the links (the first one shown); true when its settings were applied.
    bool openLinkAnnotEditDialog(const QList<PageAnnotation::Ptr>& links);
    // The link editor on one link, its settings applied as an undoable modification.
    bool editLink(const PageAnnotation::Ptr& link);
    bool copy() override;
    // Pastes at the pointer (see pasteAt).
    bool paste() override;
    // Pastes the copied annotations centred at the viewport point when it lies on a page, else
    // in the middle of the current page's visible part; pastes again at the same place step
    // aside by (8, −8) page units each.
    bool pasteAt(const QPoint& viewPos);
    bool canPaste() override;
    // Delete: the selected seal goes too, through the signature manager.
    bool remove() override;
    // A seal is never copied, so cutting leaves it where it is.
    bool cut() override;
    void selectAll() override;
    void clearTemporaryItem() override;

    // Cursor presets of the select family.
    virtual void setIdleCursor();
    virtual void setTextCursor();
    virtual void setAnnotationCursor();
    virtual void setMoveCursor();
    virtual void setLinkCursor();
    virtual void setActionCursor();

    // Null once dropped by clearTemporaryItem.
    std::shared_ptr<MultiPageTextSelection> textSelection() const { return m_textSelection; }
    // Selecting, or text is selected.
    bool hasTextSelection() const;
    QVector<QRectF> selectedTextRects(PageGraphicsItem* page) const override;
    QString selectedText() const;
    void clearTextSelection();
    // Drops the text selection and the picked annotations of every page.
    void clearSelections();
    // Selects all text of the current layer item's page.
    void selectAllText();

    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    int selectionFlags() const { return m_selectionFlags; }
    void setSelectionFlags(int flags) { m_selectionFlags = flags; }
    bool annotationsSelectable() const { return m_selectionFlags & SelectAnnotations; }
    // Picks every selectable annotation of the current page whose rectangle meets rect
    // (page-item coordinates).
    void selectAnnotations(const QRectF& rect);
    // The viewport point lies on a picked annotation's item or one of its handles.
    bool hitsAnnotationItem(const QPoint& viewPos, PageGraphicsItem* page) const;
    RubberGraphicsItem* rubberBand() const;
    // Opens the note window of each annotation at the bottom-right corner of its appearance.
    void openPopupNotes(const QList<PageAnnotation::Ptr>& annotations);
    // The open note window at the scene position; null when none.
    QGraphicsProxyWidget* popupAt(const QPointF& scenePos) const;
    QList<QGraphicsProxyWidget*> popups() const;

signals:
    void selectedTextChanged(QString text);
    void pageAnnotSelectedNotify(std::shared_ptr<PageAnnotation> pageAnnot);

protected:
    // Clears the annotation selection and starts a text selection at the press.
    void beginTextSelection(PageGraphicsItem* page, QMouseEvent* event);

private:
    void clearAnnotationSelections();
    // The page and its page-space point where pasteAt puts the annotations; no page when none.
    std::pair<PageGraphicsItem*, QPointF> pastePlace(const QPoint& viewPos) const;
    void deleteRubberBand();
    void startRubberBand(PageGraphicsItem* page, const QPointF& point);
    void hideToolTip();
    void closePopups();

    std::shared_ptr<MultiPageTextSelection> m_textSelection;
    int m_state = Idle;
    RubberGraphicsItem* m_rubberBand = nullptr; // child of m_rubberPage
    LayerPointer<PageGraphicsItem> m_rubberPage;
    int m_pasteCount = 0;
    // Where the last paste went, for the step aside of the next one there.
    LayerPointer<PageGraphicsItem> m_pastePage;
    QPointF m_pastePoint;
    QPoint m_lastPressPos;
    // The scene owns the windows; they go when closed or on the next press elsewhere.
    QList<QPointer<QGraphicsProxyWidget>> m_popups;
    int m_selectionFlags = SelectText | SelectAnnotations;
    QTimer m_tipTimer;
    QString m_tipText;
    QPoint m_tipPos;
};
