#include "view/AnnotationRemoval.h"

#include "document/DocumentDetail.h"

void pushRemoveAnnotations(DocumentDetail* document, const QList<PageAnnotation::Ptr>& annotations)
{
    Q_UNUSED(document)
    Q_UNUSED(annotations)
}
