/*
 * Translates between the engine's action lists and the plain records the program works with.
 * Reading lets each visited action overwrite the one record, so the direction of the walk decides
 * which action wins. Writing builds a fresh list around the actions that stay and hands it to the
 * document whole. A null record means there was no action list, while a record still at its
 * defaults means the list held nothing usable.
 */
#include "document/DocumentActions.h"

#include "document/PdfCollections.h"
#include "document/PdfConversions.h"
#include "document/PdfValueObjects.h"

#include <QtGlobal>

#include <cmath>

using nsKestrum::IPDFAction;
using nsKestrum::IPDFActionList;
using nsKestrum::IPDFByteString;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFIterator;
using nsKestrum::IPDFObjectFactory;
using nsKestrum::PdfAutoPtr;

bool DocumentOpenAction::sameAs(const DocumentOpenAction& other) const
{
    return pageNumber == other.pageNumber && fitType == other.fitType
        && DocumentActions::fuzzyEqual(zoom, other.zoom) && DocumentActions::fuzzyEqual(top, other.top)
        && DocumentActions::fuzzyEqual(left, other.left);
}

namespace DocumentActions {

int scaleModeOfFitType(int fitType)
{
    switch (fitType) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 2;
    case 4: return 3;
    default: return -1;
    }
}

int scaleModeOfDestination(int fitType, float zoom)
{
    // Only fit type 1 depends on the zoom: type 1 with zoom 0 gives -1, while type 2 with zoom 0
    // still gives 4.
    const int mode = scaleModeOfFitType(fitType);
    return mode == 1 && zoom <= 0 ? -1 : mode;
}

bool fuzzyEqual(float a, float b)
{
    // The tolerance is relative: 1.0 and 1.000005 are equal, as 0.5 <= 1, but 0 equals nothing
    // except 0, because the smaller magnitude is then 0.
    return std::fabs(a - b) * 100000.f <= qMin(std::fabs(a), std::fabs(b));
}

void walkBackwards(IPDFActionList* list, const std::function<void(const PdfAutoPtr<IPDFAction>&)>& visit)
{
    if (!list)
        return;
    // The iterator starts beyond the last entry, so it has to move before Current() is read.
    const PdfAutoPtr<IPDFIterator<IPDFAction*>> it(list->End());
    while (it && it->MovePrevious()) {
        const PdfAutoPtr<IPDFAction> action(it->Current());
        if (action)
            visit(action);
    }
}

void walkForwards(IPDFActionList* list, const std::function<void(const PdfAutoPtr<IPDFAction>&)>& visit)
{
    if (!list)
        return;
    const PdfAutoPtr<IPDFIterator<IPDFAction*>> it(list->Begin());
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IPDFAction> action(it->Current());
        if (action)
            visit(action);
    }
}

// Sets the kind and the fields of that kind only. Values an earlier action left in the record
// stay, which matters when one record is passed through a whole list.
bool readPageAction(IPDFAction* action, PageOpenAction* record)
{
    switch (action->GetType()) {
    case GoToAction:
        record->kind = PageOpenAction::GoTo;
        // The result is dropped: a go-to without a destination still counts as taken, with the
        // record's page and zoom left as they were.
        readDestination(action, record);
        return true;
    case UriAction:
        record->kind = PageOpenAction::WebLink;
        record->linkText = toQString(PdfAutoPtr<IPDFByteString>(action->GetURI()));
        return true;
    case MediaAction:
        record->kind = PageOpenAction::Media;
        record->mediaText = toQString(PdfAutoPtr<IPDFByteString>(action->GetURI()));
        return true;
    case MediaOtherAction:
        record->kind = PageOpenAction::MediaOther;
        record->mediaText = toQString(PdfAutoPtr<IPDFByteString>(action->GetURI()));
        return true;
    default:
        return false;
    }
}

namespace {

// A detached go-to action to the record's destination.
PdfAutoPtr<IPDFAction> makeGoTo(IPDFObjectFactory* factory, const DocumentOpenAction& target)
{
    // Null when the factory gives no action; callers test for it before adding the action to a
    // list.
    PdfAutoPtr<IPDFAction> action(factory->CreateAction(GoToAction));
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

DocumentOpenAction::Ptr readOpenAction(IPDFDocument* document)
{
    if (!document)
        return nullptr;
    const PdfAutoPtr<IPDFActionList> actions(document->GetOpenAction());
    if (!actions)
        return nullptr;
    // Created before the walk, so a list without a go-to answers the defaults (page 0, fit type 1,
    // zoom 1) and not null.
    const DocumentOpenAction::Ptr result = DocumentOpenAction::Ptr::create();
    // Walked from the end: the go-to nearest the start is read last and wins.
    walkBackwards(actions.get(), [&result](const PdfAutoPtr<IPDFAction>& action) {
        if (action->GetType() == GoToAction)
            readDestination(action.get(), result.data());
    });
    return result;
}

void writeOpenAction(IPDFDocument* document, const DocumentOpenAction& target)
{
    const PdfAutoPtr<IPDFObjectFactory> factory(document->GetObjectFactory());
    if (!factory)
        return;
    const PdfAutoPtr<IPDFActionList> actions(document->GetOpenAction());

    // The new list is filled while the old one is walked, so the old one is not changed under its
    // iterator. Actions that are not go-tos are carried over as the same objects. A list of link,
    // go-to, go-to becomes link, new go-to, new go-to.
    const PdfAutoPtr<nsPdfProtocol::CPdfActionList> list(new nsPdfProtocol::CPdfActionList);
    bool goToMet = false;
    walkForwards(actions.get(), [&](const PdfAutoPtr<IPDFAction>& existing) {
        if (existing->GetType() != GoToAction) {
            list->items().push_back(existing);
            return;
        }
        goToMet = true;
        if (PdfAutoPtr<IPDFAction> goTo = makeGoTo(factory.get(), target))
            list->items().push_back(goTo);
    });
    // Also reached when the document had no open action at all, as walking a null list visits
    // nothing; the new list then holds just this go-to.
    if (!goToMet) {
        if (PdfAutoPtr<IPDFAction> goTo = makeGoTo(factory.get(), target))
            list->items().push_back(goTo);
    }
    document->SetOpenAction(list.get());
}

std::pair<PageOpenAction::Ptr, bool> readPageOpenAction(IPDFDocument* document, int pageIndex)
{
    std::pair<PageOpenAction::Ptr, bool> found(nullptr, false);
    if (!document)
        return found;
    const PdfAutoPtr<IPDFActionList> actions(document->GetPageAction(int64_t(pageIndex)));
    if (!actions)
        return found;
    found.first = PageOpenAction::Ptr::create();
    // Walked from the end: the action nearest the start is read last and wins.
    walkBackwards(actions.get(), [&found](const PdfAutoPtr<IPDFAction>& action) {
        if (action->GetType() == GoToAction) {
            // The kind is set even if the destination cannot be read. The flag is raised but never
            // lowered again: for a list of link, go-to, the go-to is visited first and raises it,
            // then the link turns the kind into WebLink, and the answer is a WebLink record with
            // the flag still true.
            found.first->kind = PageOpenAction::GoTo;
            if (readDestination(action.get(), found.first.data()))
                found.second = true;
            return;
        }
        // A type the record does not take leaves everything as the previously visited action set
        // it.
        readPageAction(action.get(), found.first.data());
    });
    return found;
}

PageOpenAction::Ptr readClickAction(IPDFActionList* actions, bool* destinationRead)
{
    *destinationRead = false;
    const PageOpenAction::Ptr record = PageOpenAction::Ptr::create();
    // One step back from the end reads the last action alone; there is no search for an earlier
    // usable one. The record is never null, and with no list or an unknown type it keeps its
    // defaults.
    const PdfAutoPtr<IPDFIterator<IPDFAction*>> it(actions ? actions->End() : nullptr);
    if (it && it->MovePrevious()) {
        const PdfAutoPtr<IPDFAction> action(it->Current());
        // The kind is not set here, because a new record already starts as GoTo.
        if (action && action->GetType() == GoToAction)
            *destinationRead = readDestination(action.get(), record.data());
        else if (action)
            readPageAction(action.get(), record.data());
    }
    return record;
}

} // namespace DocumentActions
