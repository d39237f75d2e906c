#include "document/DocumentActions.h"

#include "document/PdfConversions.h"

#include <QtGlobal>

#include <cmath>

using nsKestrum::IPDFAction;
using nsKestrum::IPDFActionList;
using nsKestrum::IPDFByteString;
using nsKestrum::IPDFIterator;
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
    const int mode = scaleModeOfFitType(fitType);
    return mode == 1 && zoom <= 0 ? -1 : mode;
}

bool fuzzyEqual(float a, float b)
{
    return std::fabs(a - b) * 100000.f <= qMin(std::fabs(a), std::fabs(b));
}

void walkBackwards(IPDFActionList* list, const std::function<void(const PdfAutoPtr<IPDFAction>&)>& visit)
{
    if (!list)
        return;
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

bool readPageAction(IPDFAction* action, PageOpenAction* record)
{
    switch (action->GetType()) {
    case GoToAction:
        record->kind = PageOpenAction::GoTo;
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

} // namespace DocumentActions
