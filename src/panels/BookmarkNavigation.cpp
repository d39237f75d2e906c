/*
 * Moves the view to a destination and lists the pages printing it covers. The fit type sets the
 * zoom first, then the controller gets the page, and last the view scrolls to the point that the
 * page's transform yields. Engine page numbers count from 1; the controller, scene and view take
 * indexes from 0.
 */
#include "panels/BookmarkNavigation.h"

#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageSpace.h"

bool showDestination(DocumentDetail* document, nsKestrum::IPDFDestination* destination)
{
    if (!document || !destination)
        return false;
    // Page 1 becomes index 0. The range is checked in 64 bits, before the casts to int below.
    const int64_t page = destination->GetPageIndex() - 1;
    if (page < 0 || page > INT32_MAX)
        return false;
    auto* view = qobject_cast<DocumentGraphicsView*>(document->view());
    DisplayController* controller = document->displayController();
    switch (destination->GetFitType()) {
    case 1:
        // A zoom of 1.5 is passed on as 150.
        if (controller)
            controller->setScale(0, int(destination->GetZoom() * 100.0f));
        break;
    case 2:
        if (view)
            view->fitPage();
        break;
    case 3:
        if (view)
            view->fitWidth();
        break;
    case 4:
        if (view)
            view->fitHeight();
        break;
    default:
        break;
    }
    if (controller)
        controller->setPageIndex(int(page));
    auto* scene = qobject_cast<DocumentGraphicsScene*>(document->scene());
    PageGraphicsItem* item = scene ? scene->pageItem(int(page)) : nullptr;
    // The zoom and the controller's page may already have changed when this returns false.
    if (!item || !view)
        return false;
    // Stays (0, 0) for the other fit types, and when the page has no transform.
    QPointF point;
    const int fit = destination->GetFitType();
    if (QSharedPointer<PageTransform> transform = pageContextOf(item)) {
        const QPointF mapped = transform->mapFromPage(QPointF(destination->GetLeft(), destination->GetTop()));
        // Fit width keeps only the top, fit height only the left; the other fits show the page.
        if (fit == 1)
            point = mapped;
        else if (fit == 3)
            point = QPointF(0, mapped.y());
        else if (fit == 4)
            point = QPointF(mapped.x(), 0);
    }
    view->gotoPage(int(page), point);
    return true;
}

QList<int> printPagesOf(nsKestrum::IPDFDestination* destination)
{
    if (!destination || destination->GetPageIndex() < 1 || destination->GetPageIndex() > INT32_MAX)
        return {};
    return {int(destination->GetPageIndex())};
}
