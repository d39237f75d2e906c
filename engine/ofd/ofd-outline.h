// The editable outline (Document.xml Outlines) and the bookmarks (Document.xml Bookmarks) of an
// OFD document body.
#pragma once

#include "core/backend.h"

#include <pugixml.hpp>

#include <unordered_map>
#include <vector>

namespace kestrum::ofd {

class Document;

// OutlineElem items named by identities handed out on first sight. A removed item is kept as a
// copy outside the document, so that it stays readable.
class OutlineEditor {
public:
    explicit OutlineEditor(Document& doc) : m_doc(doc) {}

    uint64_t firstChild(fz_context* ctx, uint64_t parent);
    uint64_t nextSibling(fz_context* ctx, uint64_t item);
    uint64_t insert(fz_context* ctx, uint64_t parent, uint64_t previous);
    void remove(fz_context* ctx, uint64_t item);
    OutlineItemEntry item(fz_context* ctx, uint64_t item);
    void setTitle(fz_context* ctx, uint64_t item, const std::string& title);
    void setDestination(fz_context* ctx, uint64_t item, const DestinationEntry* destination);

private:
    // The element of an item (in the document or among the removed); throws for unknown ones.
    pugi::xml_node node(uint64_t item) const;
    bool isLive(const pugi::xml_node& node) const;
    uint64_t idOf(const pugi::xml_node& node);
    // The Outlines element or a live item; throws for a removed one.
    pugi::xml_node liveParent(uint64_t parent, bool create);
    // Points the identities of an element and its items at their copies.
    void remap(const pugi::xml_node& from, const pugi::xml_node& to);
    void changed(const pugi::xml_node& node);

    Document& m_doc;
    std::unordered_map<uint64_t, pugi::xml_node> m_nodes;
    std::unordered_map<const void*, uint64_t> m_ids;
    pugi::xml_document m_removed;
    uint64_t m_last = 0;
};

std::vector<BookmarkEntry> readBookmarks(fz_context* ctx, Document& doc);
// Replaces the Bookmarks element; a bookmark whose page is not in the document keeps its name
// without a target.
void writeBookmarks(fz_context* ctx, Document& doc, const std::vector<BookmarkEntry>& entries);

} // namespace kestrum::ofd
