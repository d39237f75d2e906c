// The creating tools' last step: the annotation is made on the document worker while the GUI
// thread waits, then added to the document as one undo step.
#pragma once

#include "annotation/PageAnnotation.h"

#include <functional>

class AnnotationCreator;
class DocumentDetail;

namespace AnnotationCreation {

using Make = std::function<PageAnnotation::Ptr(AnnotationCreator&)>;

// Null without a document or engine document, or when the creator makes nothing.
PageAnnotation::Ptr createOnWorker(DocumentDetail* document, AnnotatedPage* page, const Make& make);
// Pushes the add command of a created annotation (select: whether it is selected after);
// false for a null annotation or when the document refuses the command.
bool add(DocumentDetail* document, const PageAnnotation::Ptr& annotation, bool select);

} // namespace AnnotationCreation
