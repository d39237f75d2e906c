#pragma once

#include "annotation/PageAnnotation.h"

#include <QList>

class DocumentDetail;

// Removes the annotations from their pages as one undo step of the document; false when
// nothing was pushed (no annotation, or the document refused the step while saving).
bool pushRemoveAnnotations(DocumentDetail* document, const QList<PageAnnotation::Ptr>& annotations);
