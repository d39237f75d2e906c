/*
 * Turns a left drag into live cuts of ink strokes and one undo step at the end. Press and move
 * both go through handleIntersectInks, which lengthens the track in m_path, adds an InkEraser to
 * m_erasers for each ink annotation newly hit, and lets the collected erasers cut with the track's
 * outline. The release commits the erasers under one parent command and empties the list. The
 * press must come first, since it resets the path and the page left from the previous gesture.
 */
#include "tools/InkEraserCursorHandler.h"

#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationHitTester.h"
#include "annotation/AnnotationTypes.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "tools/InkEraser.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageSpace.h"

#include <QMouseEvent>
#include <QPainterPathStroker>
#include <QReadLocker>
#include <QUndoCommand>

InkEraserCursorHandler::InkEraserCursorHandler(QGraphicsView* view) : CursorHandler(view)
{
    setCursor(EraserCursor);
}

InkEraserCursorHandler::~InkEraserCursorHandler() = default;

// Compares with isSame, so a different pointer to the same annotation still counts. A second
// eraser made in mid-gesture would take the already cut strokes as its prior strokes, and its undo
// would bring back those.
bool InkEraserCursorHandler::hasEraserFor(const PageAnnotation::Ptr& annotation) const
{
    for (const std::shared_ptr<InkEraser>& eraser : m_erasers) {
        if (PageAnnotation::isSame(eraser->pageAnnotation(), annotation))
            return true;
    }
    return false;
}

bool InkEraserCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    m_pressed = true;
    m_path = QPainterPath();
    m_page = nullptr;
    handleIntersectInks(event, Press);
    return false;
}

bool InkEraserCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(EraserCursor);
    // The test is for the left button alone, so the track does not grow while another button is
    // held with it.
    if (event->buttons() == Qt::LeftButton && m_pressed)
        handleIntersectInks(event, Move);
    return false;
}

bool InkEraserCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    m_pressed = false;
    DocumentDetail* detail = document();
    if (!m_erasers.isEmpty() && detail) {
        auto* parent = new QUndoCommand;
        for (const std::shared_ptr<InkEraser>& eraser : m_erasers)
            eraser->commit(parent, detail);
        // An erasure that changed no ink is no undo step.
        if (parent->childCount() == 0 || !detail->pushCommand(parent))
            delete parent;
    }
    m_erasers.clear();
    return false;
}

void InkEraserCursorHandler::handleIntersectInks(QMouseEvent* event, Action action)
{
    auto* page = asPageItem(pageItemAt(event));
    // The gesture's path is in the page space of the page it began on.
    if (!page || (m_page && page != m_page))
        return;
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!context)
        return;
    // q is for the hit tester; p, the same point in page space, goes into the path that is
    // compared with the ink.
    const QPointF q = pagePointAt(event).point;
    const QPointF p = context->mapPointFToPage(q);
    // A gesture that reaches its page only after the press begins where it arrives.
    if (action == Press || m_path.elementCount() == 0)
        m_path.moveTo(p);
    else
        m_path.lineTo(p);
    m_page = page;

    QPainterPathStroker stroker;
    stroker.setWidth(5.0);
    // The width of 5 reaches 2.5 to each side of the track. After the press alone the path is a
    // single point with an empty outline, so cutting starts with a later move.
    const QPainterPath outline = stroker.createStroke(m_path);

    for (const PageAnnotation::Ptr& candidate : AnnotationHitTester(annotatedPageOf(page)).hitTestAll(q)) {
        if (candidate->type() != AnnotationType::Ink || hasEraserFor(candidate))
            continue;
        // The eraser renders the page again through the annotation's pageItem(), so this must be
        // set before the first cut.
        candidate->setPageItem(annotatedPageOf(page));
        const auto typed = candidate->createAnnotation();
        const auto appearance = typed ? typed->appearance() : nullptr;
        if (!appearance)
            continue;
        QPainterPath hit;
        {
            QReadLocker locker(candidate->lock());
            hit = appearance->hitPath();
        }
        if (outline.intersects(hit))
            m_erasers.append(std::make_shared<InkEraser>(candidate));
    }
    DocumentDetail* detail = document();
    // Earlier erasers go on cutting after the pointer has left their ink, and a new one gets the
    // outline of the whole track so far.
    for (const std::shared_ptr<InkEraser>& eraser : m_erasers)
        eraser->erased(outline, detail);
}
