// The annotations of a page and their rectangles, for the tool tests.
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationHitTester.h"
#include "view/PageSpace.h"

#include <QReadLocker>

namespace annotationtest {

inline QList<PageAnnotation::Ptr> annotationsOf(PageGraphicsItem* page)
{
    return AnnotationHitTester(annotatedPageOf(page)).findAll([](const PageAnnotation::Ptr&) { return true; });
}

// The rectangle of the annotation's appearance in page space; empty without one.
inline QRectF rectOf(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    const auto typed = annotation->createAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->boundingRect() : QRectF();
}

} // namespace annotationtest
