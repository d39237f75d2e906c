// The view state kept per file, actions and overlap print markers.
#include "document/DocumentDetailPrivate.h"

#include "view/DisplayController.h"
#include "view/DisplayStateStore.h"

using nsKestrum::IPDFActionList;
using nsKestrum::PdfAutoPtr;

void DocumentDetail::saveDisplayState()
{
    if (d->displayController && !d->restoringDisplayState)
        DisplayStateStore::save(*d->displayController, filePath());
}

void DocumentDetail::restoreDisplayState()
{
    if (!d->displayController || !d->session->document())
        return;
    // saveDisplayState returns early while this flag is set, so it must cover the whole restore
    // call and be cleared right after it; left set, no later view state would be saved.
    d->restoringDisplayState = true;
    DisplayStateStore::restore(*d->displayController, filePath(), d->session->document().get(),
                               documentOpenAction());
    d->restoringDisplayState = false;
}

DocumentOpenAction::Ptr DocumentDetail::documentOpenAction() const
{
    // Stays null when the worker does not run the read, so callers must expect a null action.
    DocumentOpenAction::Ptr result;
    // The lambda writes to a local by reference, which only works because sync blocks until the
    // job is done; a queued job would outlive result.
    DocumentWorker::instance()->sync<void>(
        [this, &result]() { result = DocumentActions::readOpenAction(d->session->document().get()); });
    return result;
}

void DocumentDetail::setDocumentOpenAction(const DocumentOpenAction& action)
{
    const DocumentOpenAction::Ptr current = documentOpenAction();
    // A null current action never counts as the same, so the write then goes ahead.
    if (current && current->sameAs(action))
        return;
    if (d->session->document())
        DocumentActions::writeOpenAction(d->session->document().get(), action);
}

// Page numbers of a destination start at 1 and the controller's indexes at 0, so page 3 becomes
// index 2. Zoom is a factor that is passed on in hundredths, cut to a whole number: 1.5 becomes
// 150.
void DocumentDetail::applyDestination(int pageNumber, int fitType, float zoom) const
{
    if (!d->displayController)
        return;
    const int mode = DocumentActions::scaleModeOfDestination(fitType, zoom);
    // A negative mode means the destination sets no scale: the current one stays and only the page
    // changes.
    if (mode >= 0)
        d->displayController->setScale(mode, int(zoom * 100));
    d->displayController->setPageIndex(pageNumber - 1);
}

void DocumentDetail::pageOpenAction(int pageIndex, std::function<void(PageOpenAction::Ptr)> onResult)
{
    // The record and whether a go-to's destination was read, made on the worker.
    using Found = std::pair<PageOpenAction::Ptr, bool>;
    // The callback is moved into the second lambda because this method can return before the
    // record is there.
    async<Found>(
        [this, pageIndex]() { return DocumentActions::readPageOpenAction(d->session->document().get(), pageIndex); },
        [this, onResult = std::move(onResult)](const Found& found) {
            const PageOpenAction::Ptr& record = found.first;
            // The view moves before the callback runs. A record without a destination, or a null
            // one, moves nothing but still reaches onResult.
            if (record && found.second)
                applyDestination(record->pageNumber, record->fitType, record->zoom);
            if (onResult)
                onResult(record);
        },
        DocumentWorker::High);
}

void DocumentDetail::performAnnotationAction(PdfAutoPtr<IPDFActionList> actions)
{
    bool destinationRead = false;
    const PageOpenAction::Ptr record = DocumentActions::readClickAction(actions.get(), &destinationRead);
    if (destinationRead)
        applyDestination(record->pageNumber, record->fitType, record->zoom);
    // Emitted whether or not there was a destination, and after the view has moved to it.
    emit sigPageClickAction(record);
}

void DocumentDetail::addOverlapPrintArea(int page, const OverlapPrintArea& area) { d->overlapPrintAreas.add(page, area); }
void DocumentDetail::removeOverlapPrintArea(int page, QGraphicsRectItem* item) { d->overlapPrintAreas.remove(page, item); }
void DocumentDetail::clearOverlapPrintAreas(int pageIndex) { d->overlapPrintAreas.clear(pageIndex); }

QSet<DocumentDetail::OverlapPrintArea> DocumentDetail::overlapPrintAreas(int pageIndex) const
{
    return d->overlapPrintAreas.areas(pageIndex);
}
