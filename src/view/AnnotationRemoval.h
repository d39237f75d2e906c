#pragma once

#include "annotation/PageAnnotation.h"

#include <QList>

class DocumentDetail;

// Removes the annotations from their pages as one undo step of the document.
void pushRemoveAnnotations(DocumentDetail* document, const QList<PageAnnotation::Ptr>& annotations);
