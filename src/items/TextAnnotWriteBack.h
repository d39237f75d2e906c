// Writing an edited text back into its text box or typewriter annotation.
#pragma once

#include "annotation/PageAnnotation.h"

#include <QRectF>
#include <QString>

#include <functional>

class BaseTextAnnotation;

namespace TextAnnotWriteBack {

// Sets the text and the page-space rectangle and draws the appearance again. The annotation
// keeps its own font, fill, opacity, border and effect. Callers hold its write lock.
void apply(BaseTextAnnotation& annotation, const QString& text, const QRectF& pageRect);

// apply as a worker step: takes the annotation's write lock itself; does nothing for
// annotations of other types.
std::function<void()> step(const PageAnnotation::Ptr& annotation, const QString& text, const QRectF& pageRect);

} // namespace TextAnnotWriteBack
