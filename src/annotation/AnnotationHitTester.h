// Finds the annotations of one page under a point or accepted by a predicate, top-most first,
// by testing each annotation's own appearance geometry. Point tests run on the document worker
// while the calling GUI thread waits.
#pragma once

#include "annotation/AnnotatedPage.h"
#include "annotation/PageAnnotation.h"

#include <QList>
#include <QPointF>

#include <functional>

class AnnotationHitTester {
public:
    using Predicate = std::function<bool(const PageAnnotation::Ptr&)>;

    explicit AnnotationHitTester(AnnotatedPage* page) : m_page(page) {}

    // The top-most annotation under the point (page item coordinates); null when none, and
    // before the page has been rendered for its current request.
    PageAnnotation::Ptr hitTest(const QPointF& point) const;
    // Every annotation under the point, top-most first.
    QList<PageAnnotation::Ptr> hitTestAll(const QPointF& point) const;

    // Walks the page's annotations from the top-most down on the calling thread. The wrappers
    // are new and have no page item set.
    PageAnnotation::Ptr findFirst(const Predicate& accept) const;
    QList<PageAnnotation::Ptr> findAll(const Predicate& accept) const;

    // Whether the annotation's appearance contains the page point.
    static bool contains(const PageAnnotation::Ptr& annotation, const QPointF& pagePoint);

private:
    // Calls visit with each wrapper, top-most first, until it answers false.
    void walk(const std::function<bool(const PageAnnotation::Ptr&)>& visit) const;
    // The point in page space, or nothing when the page is not ready to be searched.
    bool pagePoint(const QPointF& point, QPointF* result) const;

    AnnotatedPage* m_page; // not owned
};
