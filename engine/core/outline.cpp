/*
 * Gives the program bookmark objects in two forms. Outline items hold only a document core and an
 * id, and go through withModel on each read or write, so they show the model's present state. OFD
 * bookmarks are copied as whole lists in both directions, so a list handed out does not follow
 * later changes. Objects supplied by the caller are read before the model is entered.
 */
#include "outline.h"

#include "actions.h"
#include "document.h"
#include "strings.h"

#include <new>

namespace kestrum {

namespace {

KESTRUM_ELEMENT_GUID(EngineBookmarksGUID, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00)

using BookmarkList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IOFDBookmarkList,
                                                           std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDBookmark>>,
                                                           EngineBookmarksGUID>;

// Longest bookmark list taken from a caller.
constexpr int kMaxBookmarks = 100000;

} // namespace

bool Bookmark::read(OutlineItemEntry* entry)
{
    return m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { *entry = model.outlineItem(ctx, m_id); });
}

nsKestrum::IPDFWideString* Bookmark::GetTitle()
{
    OutlineItemEntry entry;
    if (!read(&entry))
        return nullptr;
    return newWideString(entry.title);
}

void Bookmark::SetTitle(nsKestrum::IPDFWideString* title)
{
    const std::string text = readWide(title);
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setOutlineTitle(ctx, m_id, text); });
}

nsKestrum::IPDFDestination* Bookmark::GetDestination()
{
    OutlineItemEntry entry;
    if (!read(&entry) || !entry.hasDestination)
        return nullptr;
    return new (std::nothrow) Destination(entry.destination);
}

void Bookmark::SetDestination(nsKestrum::IPDFDestination* destination)
{
    // The caller's object is read before the lock: it may call back into the engine.
    const DestinationEntry copy = destination ? readDestination(destination) : DestinationEntry();
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        // A null destination reaches the model as null, not as the empty entry made above.
        model.setOutlineDestination(ctx, m_id, destination ? &copy : nullptr);
    });
}

nsKestrum::IPDFActionList* Bookmark::GetActions()
{
    OutlineItemEntry entry;
    if (!read(&entry))
        return nullptr;
    return newActionList(m_core, entry.actions);
}

bool BookmarkTree::idOf(nsKestrum::IPDFBookmark* item, uint64_t* id) const
{
    *id = 0;
    if (!item)
        return true;
    // Ids mean something only within one document, so an object of another implementation or of
    // another core is refused before its id is used.
    auto* own = dynamic_cast<Bookmark*>(item);
    if (!own || own->core() != m_core)
        return false;
    *id = own->id();
    return true;
}

// Callers start their result at 0, so both a model that found nothing and a withModel that did not
// run end as null here.
nsKestrum::IPDFBookmark* BookmarkTree::wrap(uint64_t id)
{
    return id ? new (std::nothrow) Bookmark(m_core, id) : nullptr;
}

nsKestrum::IPDFBookmark* BookmarkTree::GetFirstChild(nsKestrum::IPDFBookmark* parent)
{
    // A null parent is passed on as id 0; GetNextSibling and RemoveBookmark refuse null instead.
    uint64_t parentId = 0, found = 0;
    if (!idOf(parent, &parentId))
        return nullptr;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { found = model.outlineFirstChild(ctx, parentId); });
    return wrap(found);
}

nsKestrum::IPDFBookmark* BookmarkTree::GetNextSibling(nsKestrum::IPDFBookmark* item)
{
    uint64_t itemId = 0, found = 0;
    if (!item || !idOf(item, &itemId))
        return nullptr;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { found = model.outlineNextSibling(ctx, itemId); });
    return wrap(found);
}

nsKestrum::IPDFBookmark* BookmarkTree::InsertBookmark(nsKestrum::IPDFBookmark* parent, nsKestrum::IPDFBookmark* previous)
{
    uint64_t parentId = 0, previousId = 0, made = 0;
    // Either argument may be null and then counts as id 0, but a foreign one stops the insertion
    // before the model is touched.
    if (!idOf(parent, &parentId) || !idOf(previous, &previousId))
        return nullptr;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { made = model.insertOutlineItem(ctx, parentId, previousId); });
    return wrap(made);
}

void BookmarkTree::RemoveBookmark(nsKestrum::IPDFBookmark* item)
{
    uint64_t itemId = 0;
    // Id 0 stands for no item, so it must not reach the removal.
    if (!item || !idOf(item, &itemId) || !itemId)
        return;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.removeOutlineItem(ctx, itemId); });
}

nsKestrum::IPDFWideString* OfdBookmark::GetName()
{
    return newWideString(m_entry.name);
}

nsKestrum::IPDFDestination* OfdBookmark::GetDestination()
{
    return m_entry.hasDestination ? new (std::nothrow) Destination(m_entry.destination) : nullptr;
}

std::vector<BookmarkEntry> readBookmarkList(nsKestrum::IOFDBookmarkList* list)
{
    std::vector<BookmarkEntry> entries;
    if (!list)
        return entries;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::IOFDBookmark*>> it(list->Begin());
    // The limit counts entries kept, not nulls passed over; what follows the 100000th kept entry
    // is dropped without an error.
    while (it && it->MoveNext() && int(entries.size()) < kMaxBookmarks) {
        // Each object got from the caller's list is held by a PdfAutoPtr, which releases its
        // reference at the end of the pass, also when an exception leaves the loop.
        nsKestrum::PdfAutoPtr<nsKestrum::IOFDBookmark> bookmark(it->Current());
        if (!bookmark)
            continue;
        BookmarkEntry entry;
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString> name(bookmark->GetName());
        entry.name = readWide(name.get());
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> destination(bookmark->GetDestination());
        if (destination) {
            entry.hasDestination = true;
            entry.destination = readDestination(destination.get());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

nsKestrum::IOFDBookmarkList* newBookmarkList(const std::vector<BookmarkEntry>& entries)
{
    auto* list = new (std::nothrow) BookmarkList();
    if (!list)
        return nullptr;
    for (const BookmarkEntry& entry : entries) {
        // A bookmark that cannot be allocated is left out, so under low memory the list may be
        // shorter than entries.
        auto* bookmark = new (std::nothrow) OfdBookmark(entry);
        if (bookmark)
            list->items().emplace_back(bookmark);
    }
    return list;
}

nsKestrum::IPDFBookmarkTree* Document::GetBookmarkTree()
{
    bool editable = false;
    if (!m_core->withModel([&](DocumentBackend& model, fz_context*) { editable = model.hasEditableOutline(); })
        || !editable)
        return nullptr;
    return new (std::nothrow) BookmarkTree(m_core);
}

nsKestrum::IOFDBookmarkList* Document::GetOFDBookmarks()
{
    std::vector<BookmarkEntry> entries;
    bool has = false;
    // When hasBookmarks answers true but the model returns no entries, the caller gets an empty
    // list, not null.
    if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
            has = model.hasBookmarks();
            if (has)
                entries = model.bookmarks(ctx);
        })
        || !has)
        return nullptr;
    return newBookmarkList(entries);
}

void Document::SetOFDBookmarks(nsKestrum::IOFDBookmarkList* bookmarks)
{
    // The caller's list is read before the lock: its objects may call back into the engine.
    const std::vector<BookmarkEntry> entries = readBookmarkList(bookmarks);
    // A null list was read as an empty one, so it hands the model an empty set; when hasBookmarks
    // is false nothing is changed.
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        if (model.hasBookmarks())
            model.setBookmarks(ctx, entries);
    });
}

} // namespace kestrum
