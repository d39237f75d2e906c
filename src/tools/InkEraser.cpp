#include "tools/InkEraser.h"

#include "document/DocumentDetail.h"
#include "history/AnnotationCommands.h"
#include "view/PageSpace.h"

#include <QPainterPathStroker>
#include <QPolygonF>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>

namespace {

std::shared_ptr<InkAppearance> inkAppearanceOf(const PageAnnotation::Ptr& annotation)
{
    const auto typed = annotation ? annotation->createInkAnnotation() : nullptr;
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asInkAppearance() : nullptr;
}

// Sets the strokes and draws the appearance again, under the annotation's write lock.
std::function<void()> setStrokes(const PageAnnotation::Ptr& annotation, const std::shared_ptr<InkAppearance>& ink,
                                 const InkStrokes& strokes)
{
    return [annotation, ink, strokes] {
        QWriteLocker locker(annotation->lock());
        ink->setInkList(strokes);
        ink->updateAppearanceStream();
    };
}

// The stroker leaves nothing of a path that does not move; such a path covers a square of
// the stroke's width around its point, as a square cap would.
QPainterPath outlineOf(const QPainterPathStroker& stroker, const QPainterPath& path)
{
    QPainterPath outline = stroker.createStroke(path);
    if (outline.isEmpty() && path.elementCount() > 0) {
        const QPointF at = path.elementAt(0);
        const qreal half = std::max<qreal>(stroker.width() / 2, 0.5);
        outline.addRect(QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half));
    }
    return outline;
}

} // namespace

InkEraser::InkEraser(const PageAnnotation::Ptr& annotation) : m_annotation(annotation)
{
    const auto ink = inkAppearanceOf(annotation);
    if (!ink)
        return;
    QReadLocker locker(annotation->lock());
    m_prior = ink->inkList();
    m_width = ink->borderStyle()->width();
    m_current = m_prior;
}

InkStrokes InkEraser::cut(const InkStrokes& strokes, qreal width, const QPainterPath& eraserOutline, bool* changed)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    InkStrokes result;
    bool crossed = false;
    for (const QVector<QPointF>& stroke : strokes) {
        const int n = stroke.size();
        QPainterPath line;
        line.addPolygon(QPolygonF(stroke));
        if (n < 2 || !eraserOutline.intersects(outlineOf(stroker, line))) {
            if (n >= 2)
                result.append(stroke);
            continue;
        }
        crossed = true;
        QVector<QPointF> piece;
        for (int i = 0; i + 1 < n; ++i) {
            QPainterPath segment(stroke[i]);
            segment.lineTo(stroke[i + 1]);
            if (!eraserOutline.intersects(outlineOf(stroker, segment))) {
                piece.append(stroke[i]);
                continue;
            }
            if (!eraserOutline.contains(stroke[i]))
                piece.append(stroke[i]);
            // A single point stays and starts the next piece.
            if (piece.size() >= 2) {
                result.append(piece);
                piece.clear();
            }
        }
        if (n > 0 && !eraserOutline.contains(stroke[n - 1]))
            piece.append(stroke[n - 1]);
        if (piece.size() >= 2)
            result.append(piece);
    }
    if (changed)
        *changed = crossed;
    return result;
}

void InkEraser::erased(const QPainterPath& eraserOutline, DocumentDetail* document)
{
    const auto ink = inkAppearanceOf(m_annotation);
    if (!ink || !document)
        return;
    bool changed = false;
    // Cut from what the queued cuts will have left, not from what the engine holds now.
    const InkStrokes strokes = cut(m_current, m_width, eraserOutline, &changed);
    if (!changed)
        return;
    m_current = strokes;
    const PageAnnotation::Ptr annotation = m_annotation;
    document->async<void>(setStrokes(annotation, ink, strokes), [annotation] {
        refetchPage(annotation->pageItem());
    });
}

void InkEraser::commit(QUndoCommand* parent, DocumentDetail* document)
{
    const auto ink = inkAppearanceOf(m_annotation);
    if (!ink || !document)
        return;
    const bool emptied = m_current.isEmpty();
    // When no stroke is left the modification comes first, so that undoing the gesture gives
    // the annotation its strokes back; it also selects it again once they are back.
    new ModifyAnnotationCommand(document, setStrokes(m_annotation, ink, m_current),
                                setStrokes(m_annotation, ink, m_prior), m_annotation, parent, emptied);
    if (emptied)
        new RemoveAnnotationCommand(document, m_annotation, parent);
}
