// Outline items (PDF outline, OFD Outlines) and OFD bookmarks.
#pragma once

#include "values.h"

namespace nsKestrum {

// One outline item. It stays readable after RemoveBookmark took it out of its tree.
class IPDFBookmark : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0c, 0x01)
    virtual IPDFWideString* GetTitle() = 0;
    virtual void SetTitle(IPDFWideString* title) = 0;
    // The item's own destination; null when it has none.
    virtual IPDFDestination* GetDestination() = 0;
    // Copies the destination through its getters; null removes the item's own destination
    // (and its go-to actions).
    virtual void SetDestination(IPDFDestination* destination) = 0;
    // The item's actions in order; null when it has none.
    virtual IPDFActionList* GetActions() = 0;
};

// The outline of a document; never null for an open document.
class IPDFBookmarkTree : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0c, 0x02)
    // Null parent: the first top-level item.
    virtual IPDFBookmark* GetFirstChild(IPDFBookmark* parent) = 0;
    virtual IPDFBookmark* GetNextSibling(IPDFBookmark* item) = 0;
    // A new item without title or destination after previous (first when null) under parent
    // (top level when null); null when it cannot be made.
    virtual IPDFBookmark* InsertBookmark(IPDFBookmark* parent, IPDFBookmark* previous) = 0;
    // Takes the item and everything below it out of the tree.
    virtual void RemoveBookmark(IPDFBookmark* item) = 0;
};

// One OFD bookmark: a name and a destination.
class IOFDBookmark : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0c, 0x03)
    virtual IPDFWideString* GetName() = 0;
    // Page number from 1; -1: the page is gone. Null when the bookmark has no target.
    virtual IPDFDestination* GetDestination() = 0;
};

using IOFDBookmarkList = IPDFReadOnlyCollection<IOFDBookmark*>;

} // namespace nsKestrum
