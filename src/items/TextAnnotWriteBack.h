// Writing an edited text back into its text box or typewriter annotation.
#pragma once

#include "annotation/PageAnnotation.h"

#include <QRectF>
#include <QString>

#include <functional>

class BaseTextAnnotation;
class DocumentDetail;
class QUndoCommand;

namespace TextAnnotWriteBack {

// Sets the text and the page-space rectangle and draws the appearance again. The annotation
// keeps its own font, fill, opacity, border and effect. Callers hold its write lock.
void apply(BaseTextAnnotation& annotation, const QString& text, const QRectF& pageRect);

// apply as a worker step: takes the annotation's write lock itself; does nothing for
// annotations of other types.
std::function<void()> step(const PageAnnotation::Ptr& annotation, const QString& text, const QRectF& pageRect);

// Whether an edit from oldText to text empties the text: nothing but blanks is left of a text
// that showed something.
bool empties(const QString& oldText, const QString& text);

// The undo step of an edit from oldText over oldRect to text over pageRect (page space): a
// modification, selecting the annotation again with select; or, when the edit empties the
// text, the annotation's removal, whose undo brings it back with its old text, as a text never
// typed leaves none. The caller pushes it.
QUndoCommand* editCommand(DocumentDetail* document, const PageAnnotation::Ptr& annotation, const QString& oldText,
                          const QRectF& oldRect, const QString& text, const QRectF& pageRect, bool select);

} // namespace TextAnnotWriteBack
