// Outline items, the outline tree and OFD bookmarks of a document.
#pragma once

#include <kestrum/bookmarks.h>

#include "doc-core.h"
#include "object.h"

namespace kestrum {

// An outline item named by its identity in the document's model.
class Bookmark final : public EngineObject<nsKestrum::IPDFBookmark> {
public:
    Bookmark(DocCorePtr core, uint64_t id) : m_core(std::move(core)), m_id(id) {}

    nsKestrum::IPDFWideString* GetTitle() override;
    void SetTitle(nsKestrum::IPDFWideString* title) override;
    nsKestrum::IPDFDestination* GetDestination() override;
    void SetDestination(nsKestrum::IPDFDestination* destination) override;
    nsKestrum::IPDFActionList* GetActions() override;

    const DocCorePtr& core() const { return m_core; }
    uint64_t id() const { return m_id; }

private:
    bool read(OutlineItemEntry* entry);

    DocCorePtr m_core;
    uint64_t m_id;
};

class BookmarkTree final : public EngineObject<nsKestrum::IPDFBookmarkTree> {
public:
    explicit BookmarkTree(DocCorePtr core) : m_core(std::move(core)) {}

    nsKestrum::IPDFBookmark* GetFirstChild(nsKestrum::IPDFBookmark* parent) override;
    nsKestrum::IPDFBookmark* GetNextSibling(nsKestrum::IPDFBookmark* item) override;
    nsKestrum::IPDFBookmark* InsertBookmark(nsKestrum::IPDFBookmark* parent, nsKestrum::IPDFBookmark* previous) override;
    void RemoveBookmark(nsKestrum::IPDFBookmark* item) override;

private:
    // The identity of an item of this document; 0 for null; false for an item of another.
    bool idOf(nsKestrum::IPDFBookmark* item, uint64_t* id) const;
    nsKestrum::IPDFBookmark* wrap(uint64_t id);

    DocCorePtr m_core;
};

// An OFD bookmark as the engine hands it out: a copy.
class OfdBookmark final : public EngineObject<nsKestrum::IOFDBookmark> {
public:
    explicit OfdBookmark(BookmarkEntry entry) : m_entry(std::move(entry)) {}
    nsKestrum::IPDFWideString* GetName() override;
    nsKestrum::IPDFDestination* GetDestination() override;

private:
    BookmarkEntry m_entry;
};

// Copies of a caller's bookmark list, read through the interfaces; null entries are skipped.
std::vector<BookmarkEntry> readBookmarkList(nsKestrum::IOFDBookmarkList* list);
// A new engine list of copies.
nsKestrum::IOFDBookmarkList* newBookmarkList(const std::vector<BookmarkEntry>& entries);

} // namespace kestrum
