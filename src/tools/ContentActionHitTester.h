// Finds the click action of a page's content under a point: the action list of the first
// content object, in content order, whose first action's region holds the point. The search
// runs on the document worker while the calling GUI thread waits.
#pragma once

#include <kestrum/content.h>
#include <kestrum/document.h>

#include <QPointF>

class PageGraphicsItem;

class ContentActionHitTester {
public:
    explicit ContentActionHitTester(PageGraphicsItem* pageItem) : m_pageItem(pageItem) {}

    // The point is in page-item coordinates. Null when nothing is hit, and before the page
    // has been rendered.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> hitTest(const QPointF& point) const;

    // Whether a region (page space) holds the page point: inside its closed path, or within
    // 0.01 of the segment from its start to its last point that differs from the start. A
    // region of fewer than two distinct points holds nothing.
    static bool regionContains(nsKestrum::IPDFPathItems* region, const QPointF& point);

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFActionList> search(const QPointF& pagePoint) const;

    PageGraphicsItem* m_pageItem; // not owned
};
