// The document's open action, page and link actions, and overlap print markers.
#include "document/DocumentDetail.h"

#include "document/DocumentSession.h"
#include "document/PdfCollections.h"
#include "document/PdfValueObjects.h"
#include "view/DisplayController.h"

using nsKestrum::IPDFAction;
using nsKestrum::IPDFActionList;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFObjectFactory;
using nsKestrum::PdfAutoPtr;

namespace {

// A detached go-to action to the record's destination.
PdfAutoPtr<IPDFAction> makeGoTo(IPDFObjectFactory* factory, const DocumentOpenAction& target)
{
    // The factory makes the bare action, and the destination is filled in separately and attached
    // last. Null is returned when the factory yields no action, so callers test the result before
    // adding it to a list.
    PdfAutoPtr<IPDFAction> action(factory->CreateAction(DocumentActions::GoToAction));
    if (!action)
        return nullptr;
    const PdfAutoPtr<nsPdfProtocol::CPdfDestination> destination(new nsPdfProtocol::CPdfDestination);
    destination->setPageIndex(target.pageNumber);
    destination->setFitType(target.fitType);
    destination->setZoom(target.zoom);
    destination->setLeft(target.left);
    destination->setTop(target.top);
    action->SetDestination(destination.get());
    return action;
}

} // namespace

DocumentOpenAction::Ptr DocumentDetail::documentOpenAction() const
{
    // Null stands for a document that is not loaded or has no open action list. The lambda fills
    // this local by reference, which works because the call waits for the worker before returning.
    DocumentOpenAction::Ptr result;
    DocumentWorker::instance()->sync<void>([this, &result]() {
        if (!m_session->document())
            return;
        const PdfAutoPtr<IPDFActionList> actions(m_session->document()->GetOpenAction());
        if (!actions)
            return;
        // Made as soon as a list exists, so a list without any go-to yields a record with its
        // default values, not null.
        result = DocumentOpenAction::Ptr::create();
        // Walked from the end: the go-to nearest the start is read last and wins.
        DocumentActions::walkBackwards(actions.get(), [&result](const PdfAutoPtr<IPDFAction>& action) {
            if (action->GetType() == DocumentActions::GoToAction)
                DocumentActions::readDestination(action.get(), result.data());
        });
    });
    return result;
}

// Every go-to of the current list is replaced by one to the record's destination; other
// actions keep their place. Without a go-to, one is added at the end.
void DocumentDetail::setDocumentOpenAction(const DocumentOpenAction& action)
{
    // An equal destination ends the call here, so setting the same values again leaves the engine
    // document untouched.
    const DocumentOpenAction::Ptr current = documentOpenAction();
    if (current && current->sameAs(action))
        return;
    if (!m_session->document())
        return;
    const PdfAutoPtr<IPDFObjectFactory> factory(m_session->document()->GetObjectFactory());
    if (!factory)
        return;
    const PdfAutoPtr<IPDFActionList> actions(m_session->document()->GetOpenAction());

    // A fresh list is filled and handed over whole at the end; the current one is only read. With
    // a target of page 7, a list of script, go-to 3, go-to 5 becomes script, go-to 7, go-to 7,
    // while a list of just the script becomes script, go-to 7.
    const PdfAutoPtr<nsPdfProtocol::CPdfActionList> list(new nsPdfProtocol::CPdfActionList);
    bool goToMet = false;
    DocumentActions::walkForwards(actions.get(), [&](const PdfAutoPtr<IPDFAction>& existing) {
        if (existing->GetType() != DocumentActions::GoToAction) {
            list->items().push_back(existing);
            return;
        }
        goToMet = true;
        if (PdfAutoPtr<IPDFAction> goTo = makeGoTo(factory.get(), action))
            list->items().push_back(goTo);
    });
    if (!goToMet) {
        if (PdfAutoPtr<IPDFAction> goTo = makeGoTo(factory.get(), action))
            list->items().push_back(goTo);
    }
    m_session->document()->SetOpenAction(list.get());
}

void DocumentDetail::applyDestination(int pageNumber, int fitType, float zoom) const
{
    if (!m_displayController)
        return;
    // A negative mode means the destination asks for no change of scale, so the current one stays.
    // Otherwise the zoom factor becomes a whole percentage, 1.5 giving 150, with any fraction cut
    // off.
    const int mode = DocumentActions::scaleModeOfDestination(fitType, zoom);
    if (mode >= 0)
        m_displayController->setScale(mode, int(zoom * 100));
    // Page numbers in the record count from 1 and the display controller's from 0, so page 1 goes
    // to index 0.
    m_displayController->setPageIndex(pageNumber - 1);
}

void DocumentDetail::pageOpenAction(int pageIndex, std::function<void(PageOpenAction::Ptr)> onResult)
{
    // The record and whether a go-to's destination was read, made on the worker.
    using Found = std::pair<PageOpenAction::Ptr, bool>;
    async<Found>(
        [this, pageIndex]() {
            Found found(nullptr, false);
            if (!m_session->document())
                return found;
            const PdfAutoPtr<IPDFActionList> actions(m_session->document()->GetPageAction(int64_t(pageIndex)));
            if (!actions)
                return found;
            // From here on the record is not null, even when the list turns out to be empty.
            found.first = PageOpenAction::Ptr::create();
            // Walked from the end: the action nearest the start is read last and wins.
            DocumentActions::walkBackwards(actions.get(), [&found](const PdfAutoPtr<IPDFAction>& action) {
                if (action->GetType() == DocumentActions::GoToAction) {
                    // The kind is set before the destination is read, so a go-to whose destination
                    // can't be read is still reported as one but does not move the view. The flag
                    // is never cleared, so a go-to still moves the view when another action is
                    // read after it.
                    found.first->kind = PageOpenAction::GoTo;
                    if (DocumentActions::readDestination(action.get(), found.first.data()))
                        found.second = true;
                    return;
                }
                DocumentActions::readPageAction(action.get(), found.first.data());
            });
            return found;
        },
        [this, onResult = std::move(onResult)](const Found& found) {
            const PageOpenAction::Ptr& record = found.first;
            // The view moves before the callback runs, so the callback already finds the document
            // on the destination page.
            if (record && found.second)
                applyDestination(record->pageNumber, record->fitType, record->zoom);
            if (onResult)
                onResult(record);
        },
        DocumentWorker::High);
}

void DocumentDetail::performAnnotationAction(PdfAutoPtr<IPDFActionList> actions)
{
    const PageOpenAction::Ptr record = PageOpenAction::Ptr::create();
    // Starting at the end and stepping back once reaches the last action; earlier ones are not
    // looked at.
    const PdfAutoPtr<IPDFIterator<IPDFAction*>> it(actions ? actions->End() : nullptr);
    if (it && it->MovePrevious()) {
        const PdfAutoPtr<IPDFAction> action(it->Current());
        if (action && action->GetType() == DocumentActions::GoToAction) {
            if (DocumentActions::readDestination(action.get(), record.data()))
                applyDestination(record->pageNumber, record->fitType, record->zoom);
        } else if (action) {
            DocumentActions::readPageAction(action.get(), record.data());
        }
    }
    // Emitted even for a null or empty list, so receivers get a record with default values in that
    // case, never null.
    emit sigPageClickAction(record);
}

void DocumentDetail::addOverlapPrintArea(int pageIndex, const OverlapPrintArea& area)
{
    // The page's set is created on first use, and an area equal to one already held is not added
    // twice.
    m_overlapPrintAreas[pageIndex].insert(area);
}

void DocumentDetail::removeOverlapPrintArea(int pageIndex, QGraphicsRectItem* item)
{
    // Looked up with find because indexing would create an empty set for a page without markers.
    const auto page = m_overlapPrintAreas.find(pageIndex);
    if (page == m_overlapPrintAreas.end())
        return;
    for (auto it = page->begin(); it != page->end(); ++it) {
        // Matched by the item alone, whatever its creation time. Erasing invalidates the iterator,
        // so the loop ends at the first match. The graphics item itself is not deleted here.
        if (it->first == item) {
            page->erase(it);
            return;
        }
    }
}

void DocumentDetail::clearOverlapPrintAreas(int pageIndex)
{
    m_overlapPrintAreas.remove(pageIndex);
}

QSet<DocumentDetail::OverlapPrintArea> DocumentDetail::overlapPrintAreas(int pageIndex) const
{
    // The caller gets its own copy, empty for a page without markers, so changing it does not
    // affect the document.
    return m_overlapPrintAreas.value(pageIndex);
}
