#pragma once

#include "tools/AnnotationCursorHandler.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>

class DocumentDetail;
class LinkAnnotation;
class LinkGraphicsItem;
class PageGraphicsItem;

// The tool that draws a link as a rectangle. On the release the link is created on the page,
// the link editor opens on it, and the link is kept with the editor's settings as one undo
// step, or taken off its page again when the editor is not confirmed.
class LinkCursorHandler : public AnnotationCursorHandler {
    Q_OBJECT
public:
    // linkKind: 0 go to a page, 1 open a document or file, 2 open a web page.
    LinkCursorHandler(QGraphicsView* view, int linkKind);
    ~LinkCursorHandler() override;

    int kind() override { return LinkKind; }
    // Tools of different link kinds count as different tools.
    int subKind() override { return m_actionKind; }
    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    void clearTemporaryItem() override;

    // Opens the editor on the new link; true when it was confirmed and its settings applied.
    bool openLinkAnnotEditDialog(const std::shared_ptr<LinkAnnotation>& link, const QRectF& pageRect);

    int actionKind() const { return m_actionKind; }
    LinkGraphicsItem* drawingItem() const { return m_drawingItem; }

private:
    QPointF pointIn(QMouseEvent* event, QGraphicsItem* item) const;
    PageGraphicsItem* drawingPage() const;
    void deleteDrawingItem();
    // Creates the link from start to end (page item coordinates), runs the editor and keeps
    // or removes the link.
    void createLink(PageGraphicsItem* page, const QPointF& start, const QPointF& end, bool shift);

    int m_actionKind;
    QList<QPointF> m_points;
    LinkGraphicsItem* m_drawingItem = nullptr; // owned
};
