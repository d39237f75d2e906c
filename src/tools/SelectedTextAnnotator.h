#pragma once

#include "annotation/PageAnnotation.h"
#include "annotation/AnnotationTypes.h"

#include <QColor>
#include <QList>
#include <QPoint>

class DocumentDetail;
class PageGraphicsItem;
class SelectModeCursorHandler;

// Turns the select tool's selected text into markup on the document worker, records it as
// one undo step and offers the colour swatches beside the pointer; a chosen colour is a
// second step.
class SelectedTextAnnotator {
public:
    explicit SelectedTextAnnotator(SelectModeCursorHandler* tool);

    // pos: the screen position the colour menu opens beside.
    void annotateSelectedText(int type, const QPoint& pos);

    // The caret flag picks the caret appearance's colour over the markup's.
    static void recolor(DocumentDetail* document, const QList<PageAnnotation::Ptr>& annotations, bool caret,
                        const QColor& color, const QList<PageGraphicsItem*>& pages);
    // Where the colour menu opens for a position.
    static QPoint colorMenuPos(const QPoint& pos) { return pos + QPoint(4, -30); }

private:
    SelectModeCursorHandler* m_tool;
};
