// The program's OFD bookmark objects and the destination helpers of the bookmark and outline
// panels.
#pragma once

#include <kestrum/bookmarks.h>

#include <vector>

namespace nsPdfProtocol {

// Element identifier of an OFD bookmark list: sixteen zero bytes.
struct OFDBookarmksGUID {
    static const nsKestrum::GUID& guid()
    {
        static const nsKestrum::GUID id{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        return id;
    }
};

// One OFD bookmark; the interface has no setters, its owners write the members directly.
class COFDBookmark_Realize : public nsKestrum::CPdfUnknown<nsKestrum::IOFDBookmark> {
public:
    COFDBookmark_Realize() = default;

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    nsKestrum::IPDFWideString* GetName() override;
    nsKestrum::IPDFDestination* GetDestination() override;

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString> name;
    // Null when the bookmark has no target.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> destination;
};

using OFDBookmarkList =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IOFDBookmarkList,
                                          std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDBookmark>>, OFDBookarmksGUID>;

} // namespace nsPdfProtocol

// A copy (fit type, page number, left, top, zoom; no name); null for null.
nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> cloneDestination(nsKestrum::IPDFDestination* source);
// The same with another page number.
nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> cloneDestinationToPage(nsKestrum::IPDFDestination* source,
                                                                         int64_t pageNumber);
// The bookmark's own destination, else that of the first go-to action of its action list.
nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> effectiveDestination(nsKestrum::IPDFBookmark* bookmark);
// A destination that leads somewhere: not null and its page number at least 1.
bool hasTargetPage(nsKestrum::IPDFDestination* destination);

#include <functional>

class DocumentDetail;

// Runs engine work on the document worker while the calling thread waits (directly when
// called on the worker's own thread).
void runEngineWork(const std::function<void()>& work);
// Whether the document takes edits now: it exists and is not being saved.
bool acceptsEdits(DocumentDetail* document);
