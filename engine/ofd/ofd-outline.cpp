/*
 * Edits the outline tree in place in the document XML and reads or writes the bookmark list as a
 * whole. Callers name outline items by numbers, and two maps tie each number to its XML node in
 * both directions. Removing an item moves its subtree into a separate tree and points its numbers
 * there, so they still work for reading and editing. Changes that reach the document's own tree
 * mark its XML as modified.
 */
#include "ofd/ofd-outline.h"

#include "ofd/ofd-actions.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-xml.h"

#include <stdexcept>

namespace kestrum::ofd {

namespace {

// Bounds reading only: readBookmarks stops once it holds this many entries, while writeBookmarks
// writes whatever list it is given.
constexpr size_t kMaxBookmarks = 100000;
// Levels below an item that its go-to takes: Actions, Action, Goto, Dest.
constexpr int kGotoLevels = 4;

bool isItem(const pugi::xml_node& n)
{
    return isElement(n, "OutlineElem");
}

// Children that are not items, such as Actions, are passed over. A null parent has no children, so
// the result is a null node, which idOf turns into 0.
pugi::xml_node firstItem(const pugi::xml_node& parent)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
        if (isItem(n))
            return n;
    return pugi::xml_node();
}

pugi::xml_node nextItem(const pugi::xml_node& node)
{
    for (pugi::xml_node n = node.next_sibling(); n; n = n.next_sibling())
        if (isItem(n))
            return n;
    return pugi::xml_node();
}

// The Dest of the first go-to action of an item.
pugi::xml_node gotoDest(const pugi::xml_node& item)
{
    for (pugi::xml_node a = child(item, "Actions").first_child(); a; a = a.next_sibling())
        if (isElement(a, "Action"))
            if (pugi::xml_node dest = child(child(a, "Goto"), "Dest"))
                return dest;
    return pugi::xml_node();
}

} // namespace

// A removed item still has a node, but under the root of m_removed, so comparing roots tells it
// from an item in the document.
bool OutlineEditor::isLive(const pugi::xml_node& node) const
{
    return node && node.root() == m_doc.documentXml().root();
}

// Finds removed items too; callers that need the item to be in the document check isLive
// themselves.
pugi::xml_node OutlineEditor::node(uint64_t item) const
{
    auto found = m_nodes.find(item);
    if (found == m_nodes.end() || !found->second)
        throw std::invalid_argument("no outline item");
    return found->second;
}

// Numbers are given out lazily, when a node is first handed to a caller, and the same node keeps
// its number. 0 stands for no item, so walks with firstChild and nextSibling end on it.
uint64_t OutlineEditor::idOf(const pugi::xml_node& node)
{
    if (!node)
        return 0;
    auto found = m_ids.find(node.internal_object());
    if (found != m_ids.end())
        return found->second;
    const uint64_t id = ++m_last;
    m_ids.emplace(node.internal_object(), id);
    m_nodes.emplace(id, node);
    return id;
}

// Parent 0 means the top level, the Outlines element. Without create the result is null when there
// is no such element; a removed item is refused as a parent.
pugi::xml_node OutlineEditor::liveParent(uint64_t parent, bool create)
{
    if (parent) {
        pugi::xml_node n = node(parent);
        if (!isLive(n))
            throw std::invalid_argument("the item is not in the outline");
        return n;
    }
    pugi::xml_node document = m_doc.documentXml().document_element();
    pugi::xml_node outlines = child(document, "Outlines");
    if (!outlines && create)
        outlines = ensureDocumentChild(document, "Outlines");
    return outlines;
}

void OutlineEditor::changed(const pugi::xml_node& node)
{
    if (isLive(node))
        m_doc.markDocumentXmlModified();
}

uint64_t OutlineEditor::firstChild(fz_context*, uint64_t parent)
{
    // A given parent may be a removed item, so its kept subtree can still be walked; only parent 0
    // looks in the document.
    return idOf(firstItem(parent ? node(parent) : liveParent(0, false)));
}

uint64_t OutlineEditor::nextSibling(fz_context*, uint64_t item)
{
    return idOf(nextItem(node(item)));
}

// Previous 0 puts the new item first among its siblings. The depth asked for is 5 levels: the item
// itself plus the four of its go-to.
uint64_t OutlineEditor::insert(fz_context*, uint64_t parent, uint64_t previous)
{
    pugi::xml_node parentNode = liveParent(parent, true);
    if (!parentNode)
        throw std::runtime_error("no outline");
    // An item is made only where its go-to still fits when the part is read again.
    if (!roomBelow(parentNode, 1 + kGotoLevels))
        throw std::length_error("outline nested too deep");
    const std::string name = prefixOf(m_doc.documentXml().document_element()) + "OutlineElem";
    pugi::xml_node made;
    if (previous) {
        pugi::xml_node previousNode = node(previous);
        // This also refuses a removed previous item, whose parent is no longer in the document's
        // tree.
        if (previousNode.parent() != parentNode)
            throw std::invalid_argument("the previous item is not a child of the parent");
        made = parentNode.insert_child_after(name.c_str(), previousNode);
    } else if (pugi::xml_node first = firstItem(parentNode)) {
        // Placed before the first item rather than as the very first child, so that an Actions
        // element ahead of the items stays ahead.
        made = parentNode.insert_child_before(name.c_str(), first);
    } else {
        made = parentNode.append_child(name.c_str());
    }
    if (!made)
        throw std::runtime_error("outline item not added");
    made.append_attribute("Title").set_value("");
    m_doc.markDocumentXmlModified();
    return idOf(made);
}

// Moves the numbers of a subtree to its copy. Both trees hold the same items in the same order, so
// walking them side by side pairs each item with its copy. An item without a number is skipped,
// but its children are still visited.
void OutlineEditor::remap(const pugi::xml_node& from, const pugi::xml_node& to)
{
    auto found = m_ids.find(from.internal_object());
    if (found != m_ids.end()) {
        const uint64_t id = found->second;
        // The old key must go: the node it points to is about to be destroyed, and a later node at
        // the same address would otherwise inherit this number.
        m_ids.erase(found);
        m_ids[to.internal_object()] = id;
        m_nodes[id] = to;
    }
    for (pugi::xml_node a = firstItem(from), b = firstItem(to); a && b; a = nextItem(a), b = nextItem(b))
        remap(a, b);
}

void OutlineEditor::remove(fz_context*, uint64_t item)
{
    pugi::xml_node n = node(item);
    if (!isLive(n))
        return;
    // The copy comes first because remove_child destroys the node and all below it; if copying
    // fails, the document is still untouched.
    pugi::xml_node copy = m_removed.append_copy(n);
    if (!copy)
        throw std::runtime_error("outline item not kept");
    // Must run while both trees exist, before the original is removed.
    remap(n, copy);
    pugi::xml_node parent = n.parent();
    parent.remove_child(n);
    // An Outlines element holds at least one item.
    if (isElement(parent, "Outlines") && !firstItem(parent))
        parent.parent().remove_child(parent);
    m_doc.markDocumentXmlModified();
}

OutlineItemEntry OutlineEditor::item(fz_context* ctx, uint64_t item)
{
    pugi::xml_node n = node(item);
    OutlineItemEntry entry;
    entry.title = n.attribute("Title").value();
    if (pugi::xml_node dest = gotoDest(n)) {
        entry.hasDestination = true;
        entry.destination = readDestination(ctx, m_doc, dest);
    }
    const pugi::xml_node actions = child(n, "Actions");
    for (pugi::xml_node a = actions.first_child(); a; a = a.next_sibling()) {
        if (!isElement(a, "Action"))
            continue;
        const char* event = a.attribute("Event").value();
        for (ActionEntry& e : readActionList(ctx, m_doc, actions, event))
            entry.actions.push_back(std::move(e));
        break; // one event's actions: those of the first action's event
    }
    return entry;
}

void OutlineEditor::setTitle(fz_context*, uint64_t item, const std::string& title)
{
    pugi::xml_node n = node(item);
    pugi::xml_attribute attr = n.attribute("Title");
    // A missing title is added as the first attribute.
    if (!attr)
        attr = n.prepend_attribute("Title");
    attr.set_value(title.c_str());
    changed(n);
}

// Replaces the item's go-to actions and keeps its other actions. A null destination or a page
// outside 1 to pageCount only clears: with 10 pages, pages 0 and 11 both remove the go-to.
void OutlineEditor::setDestination(fz_context* ctx, uint64_t item, const DestinationEntry* destination)
{
    pugi::xml_node n = node(item);
    const bool writes = destination && destination->page >= 1 && destination->page <= m_doc.pageCount();
    // Checked before any change, so a throw leaves the old go-to in place.
    if (writes && !roomBelow(n, kGotoLevels))
        throw std::length_error("outline item nested too deep");
    pugi::xml_node actions = child(n, "Actions");
    for (pugi::xml_node a = actions.first_child(); a;) {
        // Taken before the removal, which would leave no way to step on from a.
        const pugi::xml_node next = a.next_sibling();
        if (isElement(a, "Action") && child(a, "Goto"))
            actions.remove_child(a);
        a = next;
    }
    if (writes) {
        const std::string prefix = prefixOf(m_doc.documentXml().document_element());
        if (!actions)
            actions = n.prepend_child((prefix + "Actions").c_str());
        // Put first, so gotoDest meets it before any other action.
        pugi::xml_node action = actions.prepend_child((prefix + "Action").c_str());
        action.append_attribute("Event").set_value("CLICK");
        pugi::xml_node dest = action.append_child((prefix + "Goto").c_str()).append_child((prefix + "Dest").c_str());
        writeDestination(ctx, m_doc, dest, *destination);
    }
    // An Actions element left without any Action is dropped.
    if (actions && !child(actions, "Action"))
        n.remove_child(actions);
    changed(n);
}

std::vector<BookmarkEntry> readBookmarks(fz_context* ctx, Document& doc)
{
    std::vector<BookmarkEntry> entries;
    const pugi::xml_node bookmarks = child(doc.documentXml().document_element(), "Bookmarks");
    // The limit counts kept entries, so children that are not bookmarks do not use it up.
    for (pugi::xml_node b = bookmarks.first_child(); b && entries.size() < kMaxBookmarks; b = b.next_sibling()) {
        if (!isElement(b, "Bookmark"))
            continue;
        BookmarkEntry entry;
        entry.name = b.attribute("Name").value();
        if (pugi::xml_node dest = child(b, "Dest")) {
            entry.hasDestination = true;
            entry.destination = readDestination(ctx, doc, dest);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Replaces the whole Bookmarks element, so entries missing from the list are lost, and an empty
// list leaves no element at all.
void writeBookmarks(fz_context* ctx, Document& doc, const std::vector<BookmarkEntry>& entries)
{
    pugi::xml_node document = doc.documentXml().document_element();
    if (!document)
        throw std::runtime_error("no document element");
    pugi::xml_node bookmarks = child(document, "Bookmarks");
    if (bookmarks)
        document.remove_child(bookmarks);
    if (!entries.empty()) {
        const std::string prefix = prefixOf(document);
        bookmarks = ensureDocumentChild(document, "Bookmarks");
        for (const BookmarkEntry& entry : entries) {
            pugi::xml_node b = bookmarks.append_child((prefix + "Bookmark").c_str());
            b.append_attribute("Name").set_value(entry.name.c_str());
            if (entry.hasDestination) {
                pugi::xml_node dest = b.append_child((prefix + "Dest").c_str());
                // A destination that cannot be written costs the bookmark its Dest but not its
                // name; it then reads back without a destination.
                if (!writeDestination(ctx, doc, dest, entry.destination))
                    b.remove_child(dest);
            }
        }
    }
    doc.markDocumentXmlModified();
}

} // namespace kestrum::ofd
