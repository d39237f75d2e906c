/*
 * Implements the reference-counted bookmark object, the helpers that copy and look up
 * destinations, and two helpers for document work. Getters hand out raw pointers that carry a
 * reference, so the lookups put each result in a PdfAutoPtr, which releases it on every return
 * path.
 */
#include "panels/BookmarkValues.h"

#include "document/PdfValueObjects.h"

using nsKestrum::IPDFDestination;
using nsKestrum::PdfAutoPtr;

namespace nsPdfProtocol {

bool COFDBookmark_Realize::QueryInterface(const nsKestrum::GUID&, void**)
{
    return false;
}

nsKestrum::IPDFWideString* COFDBookmark_Realize::GetName()
{
    // The caller gets a reference of its own; without it, releasing the result would take away the
    // member's.
    if (name)
        name->AddRef();
    return name.get();
}

nsKestrum::IPDFDestination* COFDBookmark_Realize::GetDestination()
{
    if (destination)
        destination->AddRef();
    return destination.get();
}

} // namespace nsPdfProtocol

PdfAutoPtr<IPDFDestination> cloneDestinationToPage(IPDFDestination* source, int64_t pageNumber)
{
    if (!source)
        return nullptr;
    auto* copy = new nsPdfProtocol::CPdfDestination();
    PdfAutoPtr<IPDFDestination> result(copy);
    copy->setFitType(source->GetFitType());
    copy->setPageIndex(pageNumber);
    copy->setLeft(source->GetLeft());
    copy->setTop(source->GetTop());
    copy->setZoom(source->GetZoom());
    return result;
}

PdfAutoPtr<IPDFDestination> cloneDestination(IPDFDestination* source)
{
    return source ? cloneDestinationToPage(source, source->GetPageIndex()) : nullptr;
}

PdfAutoPtr<IPDFDestination> effectiveDestination(nsKestrum::IPDFBookmark* bookmark)
{
    if (!bookmark)
        return nullptr;
    // An own destination wins even if its page number is below 1; that test is left to
    // hasTargetPage.
    if (PdfAutoPtr<IPDFDestination> own{bookmark->GetDestination()})
        return own;
    PdfAutoPtr<nsKestrum::IPDFActionList> actions(bookmark->GetActions());
    if (!actions)
        return nullptr;
    PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::IPDFAction*>> it(actions->Begin());
    while (it && it->MoveNext()) {
        PdfAutoPtr<nsKestrum::IPDFAction> action(it->Current());
        // Type 0 is go-to. The first such action ends the search, even if its destination is null.
        if (action && action->GetType() == 0)
            return PdfAutoPtr<IPDFDestination>(action->GetDestination());
    }
    return nullptr;
}

bool hasTargetPage(IPDFDestination* destination)
{
    return destination && destination->GetPageIndex() >= 1;
}

#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"

#include <QThread>

void runEngineWork(const std::function<void()>& work)
{
    DocumentWorker* worker = DocumentWorker::instance();
    // On the worker's own thread a blocking call would wait for itself, and a stopped thread would
    // not take the work.
    if (!worker || worker->thread() == QThread::currentThread() || !worker->thread()->isRunning()) {
        work();
        return;
    }
    worker->sync<void>(work);
}

bool acceptsEdits(DocumentDetail* document)
{
    // Saving is one bit of the state word; the other bits don't block edits.
    return document && !(document->stateWord() & DocumentDetail::Saving);
}
