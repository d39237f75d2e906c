#pragma once

#include "annotation/PageAnnotation.h"

#include <kestrum/document.h>

#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVector>
#include <QSharedPointer>

#include <memory>

class DocumentDetail;
class DocumentWindow;
class LayerGraphicsItem;
class PageGraphicsItem;
class QEvent;
class QGraphicsItem;
class QGraphicsSceneContextMenuEvent;
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QGraphicsView;
class QKeyEvent;
class QMouseEvent;

// The interaction tool of one open document's view. The document holds the current one and
// the view, its proxies and the page layers feed it their events; every event operation
// answers whether the tool consumed the event.
class CursorHandler : public QObject {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<CursorHandler>;

    // Tool kinds answered by kind().
    enum Kind {
        HandKind = 0,
        SelectKind = 1,
        TextMarkupKind = 2,
        ShapeKind = 3,
        RubberKind = 4,
        TextAnnotKind = 5,
        InkKind = 6,
        InkEraserKind = 7,
        OverlapPrintKind = 8,
        LinkKind = 9,
        StampKind = 10,
    };

    // Cursor ids of setCursor beyond Qt's shapes: pixmap cursors of the resource file.
    enum PixmapCursor {
        BlackArrowCursor = 26,
        CrossCursor = 27,
        DashedBoxCursor = 28,
        PenCursor = 29,
        EraserCursor = 30,
        SizeAllCursor = 31,
        NoToolCursor = 32,
    };

    explicit CursorHandler(QGraphicsView* view);
    ~CursorHandler() override;

    // A new hand tool, or select tool when hand is false, for the view.
    static Ptr createHandOrSelectTool(bool hand, QGraphicsView* view);

    virtual int kind() = 0;
    // The annotation type the tool makes; 0 by default.
    virtual int subKind();
    // A Qt::CursorShape or a pixmap cursor id; set on the view's viewport.
    virtual void setCursor(int shape);

    // The page layer that last received a scene press or hover move, or that the tool stored.
    virtual LayerGraphicsItem* layerItem();
    virtual void setLayerItem(LayerGraphicsItem* layer);
    // The engine page of the layer item's page; null without a layer item.
    virtual nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> pdfDocPage();
    virtual QGraphicsView* view() const;
    virtual void setView(QGraphicsView* view);
    virtual bool hasLayerItem();

    // Viewport events, passed on by the view's edit-mode proxy.
    virtual bool mousePressEvent(QMouseEvent* event);
    virtual bool mouseMoveEvent(QMouseEvent* event);
    virtual bool mouseReleaseEvent(QMouseEvent* event);
    virtual bool mouseDoubleClickEvent(QMouseEvent* event);
    // Scene events, passed on by the page layers.
    virtual bool contextMenuEvent(QGraphicsSceneContextMenuEvent* event);
    virtual bool sceneMousePressEvent(QGraphicsSceneMouseEvent* event, LayerGraphicsItem* layer);
    virtual bool sceneMouseReleaseEvent(QGraphicsSceneMouseEvent* event);
    virtual bool sceneMouseMoveEvent(QGraphicsSceneMouseEvent* event);
    virtual bool sceneHoverEnterEvent(QGraphicsSceneHoverEvent* event);
    virtual bool sceneHoverLeaveEvent(QGraphicsSceneHoverEvent* event);
    virtual bool sceneHoverMoveEvent(QGraphicsSceneHoverEvent* event, LayerGraphicsItem* layer);
    // Keys of the view: Escape, Delete, Copy and Paste reach the operations below.
    virtual bool keyPressEvent(QKeyEvent* event);
    virtual bool keyReleaseEvent(QKeyEvent* event);
    virtual bool enterEvent(QEvent* event);
    virtual bool leaveEvent(QEvent* event);
    virtual bool deleteKeyPressed();
    virtual bool escapeKeyPressed();
    // Edit commands; cut is copy followed by remove.
    virtual bool cut();
    virtual bool copy();
    virtual bool paste();
    virtual bool remove();
    // The clipboard holds something paste() takes.
    virtual bool canPaste();
    virtual void selectAll();
    // The text the tool has selected on the page, as page-space rectangles; none by default.
    virtual QVector<QRectF> selectedTextRects(PageGraphicsItem* page) const;
    // Installs a new select tool for view() as the document's current tool.
    virtual void switchToSelectMode();
    // Drops the item the tool draws while the mouse moves and any pending data.
    virtual void clearTemporaryItem();
    // Called on an outgoing text-annotation tool so that it finishes the text being typed.
    virtual void onItemFoucsOut();

    bool keepTool() const;
    void setKeepTool(bool keep);
    // After one finished job: back to the select tool unless the tool is kept.
    void finishTool();
    DocumentWindow* windowContext() const;
    bool annotationsVisible() const;

    // Annotations are visible and the annotation is none of typewriter, text box and link.
    bool acceptsDoubleClick(const PageAnnotation::Ptr& annotation) const;

    // The first visible item of the type under the event position; null when none.
    QGraphicsItem* itemAt(QMouseEvent* event, int type) const;
    // The same at a viewport point.
    QGraphicsItem* itemAt(const QPoint& viewPos, int type) const;
    QGraphicsItem* pageItemAt(QMouseEvent* event) const;
    PageGraphicsItem* pageAt(QMouseEvent* event) const;
    // The document the view shows; null for other views.
    DocumentDetail* document() const;
    QPointF mapToItem(QMouseEvent* event, QGraphicsItem* item) const;
    struct PagePoint {
        bool found = false;
        QPointF point;
    };
    PagePoint pagePointAt(QMouseEvent* event) const;
    // The top-most annotation under the pointer; null off a page or without a hit.
    PageAnnotation::Ptr annotationAt(QMouseEvent* event) const;
    // The same under a context-menu event, on the first visible page there.
    PageAnnotation::Ptr annotationAt(QGraphicsSceneContextMenuEvent* event) const;
    // The first visible page under a context-menu event; null when none.
    PageGraphicsItem* pageAt(QGraphicsSceneContextMenuEvent* event) const;
    // The action list of the page content under the pointer; null off a page or without one.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> contentActionAt(QMouseEvent* event) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(CursorHandler::Ptr)
