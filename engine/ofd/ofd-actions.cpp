/*
 * Translates between the Action and Dest elements of an OFD document and the ActionEntry and
 * DestinationEntry values used by its callers. Reading filters an Actions element by event and
 * makes one entry per Action, resolving a go-to to a 1-based page number and page-space
 * coordinates; the entry also keeps the element's own XML text. Writing tries that text first and
 * builds a new element from the typed fields only when the text is empty or unusable. Document
 * actions are edited in place in the document's XML, which is then marked modified; page actions
 * are parsed from the page's own XML and only read.
 */
#include "ofd/ofd-actions.h"

#include "ofd/ofd-document.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-xml.h"

#include <cstring>
#include <sstream>

namespace kestrum::ofd {

namespace {

// 72 points and 25.4 mm both make an inch, so a width of 210 mm becomes about 595.3 points.
constexpr float kPointsPerMm = 72.0f / 25.4f;
// Bounds the entries one readActions call collects; matching actions after that are ignored.
constexpr size_t kMaxActions = 256;

int pageOfId(Document& doc, unsigned id)
{
    // 0 stands for "no reference" here, so it must not be compared with the pages' IDs.
    if (!id)
        return -1;
    for (int i = 0; i < doc.pageCount(); ++i)
        if (doc.page(i).ofdId == id)
            return i;
    return -1;
}

// Reads a Dest element; coordinates go from millimetres (y down) to page space.
DestinationEntry readDest(fz_context* ctx, Document& doc, const pugi::xml_node& dest)
{
    DestinationEntry entry;
    const std::string type = dest.attribute("Type").value();
    // Any other Type, or none, reads as 2, which writeDestination turns back into Fit.
    entry.fit = type == "XYZ" ? 1 : type == "FitH" ? 3 : type == "FitV" ? 4 : 2;
    const unsigned id = attrId(dest, "PageID");
    const int index = pageOfId(doc, id);
    // Three outcomes: the 1-based number of the page found (index 4 gives 5), -1 for an ID that no
    // page has, and 0 when no ID was given.
    entry.page = index >= 0 ? int64_t(index) + 1 : id ? -1 : 0;
    // Without a page there is no box to measure from, so a 210 by 297 mm one stands in and the
    // coordinates can still be converted.
    const fz_rect physical = index >= 0 ? doc.pageBoxes(ctx, index).physical : fz_make_rect(0, 0, 210, 297);
    // An absent attribute defaults to the edge it is measured from and so gives 0. On a box from 0
    // to 297 mm, Top 97 lies 200 mm above the lower edge and becomes about 566.9 points.
    auto x = [&](const char* name) { return (attrFloat(dest, name, physical.x0) - physical.x0) * kPointsPerMm; };
    auto y = [&](const char* name) { return (physical.y1 - attrFloat(dest, name, physical.y1)) * kPointsPerMm; };
    entry.left = x("Left");
    entry.top = y("Top");
    entry.right = x("Right");
    entry.bottom = y("Bottom");
    entry.zoom = attrFloat(dest, "Zoom", 0.0f);
    return entry;
}

// The Dest of a bookmark of the document, by name.
pugi::xml_node bookmarkDest(Document& doc, const char* name)
{
    const pugi::xml_node bookmarks = child(doc.documentXml().document_element(), "Bookmarks");
    // The first bookmark of that name wins, even when it has no Dest; the result is then an empty
    // node, as it is when no name matches.
    for (pugi::xml_node b = bookmarks.first_child(); b; b = b.next_sibling())
        if (isElement(b, "Bookmark") && std::strcmp(b.attribute("Name").value(), name) == 0)
            return child(b, "Dest");
    return pugi::xml_node();
}

std::string print(const pugi::xml_node& node)
{
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

ActionEntry readAction(fz_context* ctx, Document& doc, const pugi::xml_node& action)
{
    ActionEntry entry;
    pugi::xml_node kind;
    // Stops at the first child element other than Region; that element alone decides the type of
    // the action.
    for (pugi::xml_node n = action.first_child(); n && !kind; n = n.next_sibling())
        if (n.type() == pugi::node_element && !isElement(n, "Region"))
            kind = n;
    if (isElement(kind, "Goto")) {
        entry.type = 0;
        pugi::xml_node dest = child(kind, "Dest");
        // A Dest inside the Goto takes precedence; the bookmark is looked up only without one.
        if (!dest)
            dest = bookmarkDest(doc, child(kind, "Bookmark").attribute("Name").value());
        if (dest) {
            entry.hasDestination = true;
            entry.destination = readDest(ctx, doc, dest);
        }
    } else if (isElement(kind, "GotoA")) {
        entry.type = 1;
        entry.file = kind.attribute("AttachID").value();
    } else if (isElement(kind, "URI")) {
        entry.type = 2;
        entry.uri = kind.attribute("URI").value();
    } else if (isElement(kind, "Sound")) {
        entry.type = 12;
        entry.uri = kind.attribute("ResourceID").value();
    } else if (isElement(kind, "Movie")) {
        entry.type = 13;
        entry.uri = kind.attribute("ResourceID").value();
    }
    // Keeps the whole element, including a Region and kinds not recognised above, so that
    // writeAction can put back what the typed fields do not hold.
    entry.native = print(action);
    return entry;
}

std::vector<ActionEntry> readActions(fz_context* ctx, Document& doc, const pugi::xml_node& actions, const char* event)
{
    std::vector<ActionEntry> entries;
    for (pugi::xml_node a = actions.first_child(); a && entries.size() < kMaxActions; a = a.next_sibling())
        if (isElement(a, "Action") && std::strcmp(a.attribute("Event").value(), event) == 0)
            entries.push_back(readAction(ctx, doc, a));
    return entries;
}

std::string number(float v)
{
    std::ostringstream out;
    // The classic locale keeps the decimal separator a point whatever the global locale is. The
    // stream's default precision gives six significant digits, so 123.4567 is written as 123.457.
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

// Writes a new Action element for an entry under actions; false when it cannot be written.
bool writeAction(fz_context* ctx, Document& doc, pugi::xml_node actions, const ActionEntry& entry)
{
    const std::string prefix = prefixOf(actions);
    if (!entry.native.empty()) {
        pugi::xml_document parsed;
        // Text that fails any of these tests is not an error: control falls through to the typed
        // fields.
        if (parseXml(reinterpret_cast<const unsigned char*>(entry.native.data()), entry.native.size(), &parsed)
            && isElement(parsed.document_element(), "Action")
            && roomBelow(actions, heightOf(parsed.document_element()))) {
            pugi::xml_node copy = actions.append_copy(parsed.document_element());
            // An entry read from a page carries the event PO; the copy becomes a document action.
            copy.attribute("Event").set_value("DO");
            return true;
        }
    }
    // A new go-to needs a page of the document.
    if (entry.type == 0
        && (!entry.hasDestination || entry.destination.page < 1 || entry.destination.page > doc.pageCount()))
        return false;
    // Other kinds, such as sound (12) and movie (13), can be written only through their native
    // text.
    if (entry.type != 0 && entry.type != 1 && entry.type != 2)
        return false;
    pugi::xml_node action = actions.append_child((prefix + "Action").c_str());
    action.append_attribute("Event").set_value("DO");
    if (entry.type == 0) {
        // The page range was tested above with the same condition writeDestination uses, so its
        // result needs no check here.
        pugi::xml_node dest = action.append_child((prefix + "Goto").c_str()).append_child((prefix + "Dest").c_str());
        writeDestination(ctx, doc, dest, entry.destination);
    } else if (entry.type == 1) {
        pugi::xml_node gotoA = action.append_child((prefix + "GotoA").c_str());
        gotoA.append_attribute("AttachID").set_value(entry.file.c_str());
    } else {
        pugi::xml_node uri = action.append_child((prefix + "URI").c_str());
        uri.append_attribute("URI").set_value(entry.uri.c_str());
    }
    return true;
}

} // namespace

DestinationEntry readDestination(fz_context* ctx, Document& doc, const pugi::xml_node& dest)
{
    return readDest(ctx, doc, dest);
}

bool writeDestination(fz_context* ctx, Document& doc, pugi::xml_node dest, const DestinationEntry& d)
{
    if (d.page < 1 || d.page > doc.pageCount())
        return false;
    // Indexed by fit. Slot 0 only shifts the others into place, as the range test below keeps it
    // from being used.
    static const char* const types[] = {"Fit", "XYZ", "Fit", "FitH", "FitV"};
    dest.append_attribute("Type").set_value(d.fit >= 1 && d.fit <= 4 ? types[d.fit] : "Fit");
    const int index = int(d.page - 1);
    dest.append_attribute("PageID").set_value(doc.page(index).ofdId);
    const fz_rect physical = doc.pageBoxes(ctx, index).physical;
    // The inverse of readDest: 566.9 points up a page whose box ends at 297 mm gives a Top of
    // about 97.
    const float left = d.left / kPointsPerMm + physical.x0;
    const float top = physical.y1 - d.top / kPointsPerMm;
    // Only the coordinates a type uses are written: both for XYZ, Top for FitH, Left for FitV and
    // none for Fit.
    if (d.fit == 1 || d.fit == 4)
        dest.append_attribute("Left").set_value(number(left).c_str());
    if (d.fit == 1 || d.fit == 3)
        dest.append_attribute("Top").set_value(number(top).c_str());
    // A zoom of 0 is left out because readDest reads a missing Zoom as 0.
    if (d.fit == 1 && d.zoom != 0)
        dest.append_attribute("Zoom").set_value(number(d.zoom).c_str());
    return true;
}

std::vector<ActionEntry> openActions(fz_context* ctx, Document& doc)
{
    return readActions(ctx, doc, child(doc.documentXml().document_element(), "Actions"), "DO");
}

void setOpenActions(fz_context* ctx, Document& doc, const std::vector<ActionEntry>& entries)
{
    pugi::xml_node document = doc.documentXml().document_element();
    if (!document)
        throw std::runtime_error("no document element");
    pugi::xml_node actions = child(document, "Actions");
    if (actions) {
        for (pugi::xml_node a = actions.first_child(); a;) {
            // Fetched before the removal, which destroys the node that a refers to.
            const pugi::xml_node next = a.next_sibling();
            if (isElement(a, "Action") && std::strcmp(a.attribute("Event").value(), "DO") == 0)
                actions.remove_child(a);
            a = next;
        }
    }
    // Created only when there is something to write, so an empty list adds no element to the
    // document.
    if (!entries.empty() && !actions)
        actions = ensureDocumentChild(document, "Actions");
    // An entry that cannot be written is skipped; the others still follow in their order.
    for (const ActionEntry& entry : entries)
        writeAction(ctx, doc, actions, entry);
    // Drops an Actions element left without any Action; actions of other events keep it in place.
    if (actions && !child(actions, "Action"))
        document.remove_child(actions);
    doc.markDocumentXmlModified();
}

std::vector<ActionEntry> pageOpenActions(fz_context* ctx, Document& doc, int pageIndex)
{
    if (pageIndex < 0 || pageIndex >= doc.pageCount())
        return {};
    const std::string& path = doc.page(pageIndex).path;
    // Must outlive the readActions call, since nodes are only handles into this document; the
    // entries returned hold their own strings.
    pugi::xml_document xml;
    if (path.empty() || !doc.package()->readXml(ctx, path, &xml))
        return {};
    return readActions(ctx, doc, child(xml.document_element(), "Actions"), "PO");
}

std::vector<ActionEntry> readActionList(fz_context* ctx, Document& doc, const pugi::xml_node& actions, const char* event)
{
    return readActions(ctx, doc, actions, event);
}

bool appendAction(fz_context* ctx, Document& doc, pugi::xml_node actions, const ActionEntry& entry)
{
    return writeAction(ctx, doc, actions, entry);
}

} // namespace kestrum::ofd
