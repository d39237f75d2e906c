#pragma once

#include "annotation/InkAnnotation.h"
#include "annotation/PageAnnotation.h"

#include <QPainterPath>

class DocumentDetail;
class QUndoCommand;

// One ink annotation touched by an eraser gesture: it remembers the strokes from before the
// gesture, cuts the strokes with the eraser's outline as the gesture grows, and records the
// gesture's change of the annotation as an undo command.
class InkEraser {
public:
    explicit InkEraser(const PageAnnotation::Ptr& annotation);

    PageAnnotation::Ptr pageAnnotation() const { return m_annotation; }
    InkStrokes priorStrokes() const { return m_prior; }
    // The strokes as the engine holds them once every cut queued so far has run.
    InkStrokes currentStrokes() const { return m_current; }

    // Cuts the strokes with the outline (page space); a change is queued on the document's
    // worker and the page is rendered again after it.
    void erased(const QPainterPath& eraserOutline, DocumentDetail* document);
    // Adds the gesture's command as a child of parent: a modification, or, when no stroke is
    // left, a removal whose undo brings the strokes from before the gesture back.
    void commit(QUndoCommand* parent, DocumentDetail* document);

    // The strokes left when the outline cuts strokes of width w: crossed segments split their
    // stroke, points inside the outline go, and pieces of fewer than two points vanish.
    // changed tells whether the outline crossed any stroke.
    static InkStrokes cut(const InkStrokes& strokes, qreal width, const QPainterPath& eraserOutline, bool* changed);

private:
    PageAnnotation::Ptr m_annotation;
    InkStrokes m_prior;
    InkStrokes m_current;
    qreal m_width = 0;
};
