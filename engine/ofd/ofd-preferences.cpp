/*
 * Reads and edits the Permissions and VPreferences elements below the Document element. The
 * getters treat missing entries as defaults and create nothing; the setters go through
 * ensureChild, which finds an element or inserts it at its schema position with the parent's
 * prefix. Kinds, modes and layouts are plain numbers that the tables here map to the names in the
 * XML. The functions change just the tree they are given, so saving it is left to the caller.
 */
#include "ofd/ofd-preferences.h"

#include "core/dates.h"
#include "core/name-codes.h"
#include "ofd/ofd-xml.h"

#include <cstring>

namespace kestrum::ofd {

std::string prefixOf(const pugi::xml_node& node)
{
    const std::string name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
}

namespace {

// Indexed by permission kind, so the order is part of the interface: moving an entry changes what
// a kind means. The schema order is kept apart in kPermissionOrder.
const char* const kPermissionNames[] = {"Edit", "Export", "Print", "Annot", "Signature", "Watermark"};
// Children of Permissions and of Document in schema order, for inserting new elements.
const char* const kPermissionOrder[] = {"Edit", "Annot", "Export", "Signature", "Watermark", "PrintScreen", "Print", "ValidPeriod"};
const char* const kDocumentOrder[] = {"CommonData", "Pages", "Outlines", "Permissions", "Actions", "VPreferences",
                                      "Bookmarks", "Annotations", "CustomTags", "Attachments", "Extensions"};
const char* const kPreferenceOrder[] = {"PageMode", "PageLayout", "TabDisplay", "HideToolbar", "HideMenubar", "HideWindowUI", "ZoomMode", "Zoom"};

template <size_t N>
int orderOf(const char* const (&order)[N], const char* name)
{
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(order[i], name) == 0)
            return int(i);
    // An unknown name ranks after all the known ones, so a known element is inserted before it.
    return int(N);
}

// The child with that local name, created in schema order when missing.
template <size_t N>
pugi::xml_node ensureChild(pugi::xml_node parent, const char* name, const char* const (&order)[N])
{
    pugi::xml_node found = child(parent, name);
    if (found)
        return found;
    const std::string qualified = prefixOf(parent) + name;
    const int rank = orderOf(order, name);
    // The new element goes before the first sibling of higher rank. With Edit, Annot and Print
    // present (0, 1 and 6), Export has rank 2 and lands before Print. A name missing from the
    // order has the highest rank and is appended.
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && orderOf(order, localName(n)) > rank)
            return parent.insert_child_before(qualified.c_str(), n);
    }
    return parent.append_child(qualified.c_str());
}

bool textBool(const pugi::xml_node& node, bool fallback)
{
    const std::string text = trimmed(node.child_value());
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return fallback;
}

std::string toDisplay(const std::string& xsDate)
{
    DateParts d;
    return parseXsDate(xsDate, &d) ? formatDisplayDate(toLocalTime(d)) : std::string();
}

bool fromDisplay(const std::string& display, std::string* xsDate)
{
    DateParts parts;
    if (!parseDisplayDate(display, &parts))
        return false;
    *xsDate = formatXsDateTime(parts);
    return true;
}

const NameCode kModes[] = {{"None", 1}, {"UseOutlines", 2}, {"UseThumbs", 3}, {"FullScreen", 4}};
const NameCode kLayouts[] = {{"OnePage", 2}, {"OneColumn", 3}, {"TwoPageL", 4}, {"TwoColumnL", 5}, {"TwoPageR", 6}, {"TwoColumnR", 7}};


void setPreference(pugi::xml_node document, const char* name, const char* value)
{
    pugi::xml_node prefs = child(document, "VPreferences");
    // A null value removes the preference. This path returns before ensureChild, so clearing a
    // preference never creates VPreferences, and an emptied one stays in place.
    if (!value) {
        if (pugi::xml_node old = child(prefs, name))
            prefs.remove_child(old);
        return;
    }
    prefs = ensureChild(document, "VPreferences", kDocumentOrder);
    pugi::xml_node node = ensureChild(prefs, name, kPreferenceOrder);
    node.text().set(value);
}

} // namespace

bool isPermitted(const pugi::xml_node& document, int kind)
{
    if (kind < 0 || kind > 5)
        return false;
    const pugi::xml_node entry = child(child(document, "Permissions"), kPermissionNames[kind]);
    if (!entry)
        return true;
    // Print keeps its answer in the Printable attribute; the other kinds keep it as the element's
    // text.
    if (kind == 2)
        return attrBool(entry, "Printable", true);
    return textBool(entry, true);
}

bool setPermitted(pugi::xml_node document, int kind, bool permitted)
{
    // Permitting a kind that has no entry stops here too, because absent already means permitted,
    // and no needless elements are added.
    if (kind < 0 || kind > 5 || isPermitted(document, kind) == permitted)
        return false;
    pugi::xml_node permissions = ensureChild(document, "Permissions", kDocumentOrder);
    pugi::xml_node entry = ensureChild(permissions, kPermissionNames[kind], kPermissionOrder);
    if (kind == 2) {
        pugi::xml_attribute printable = entry.attribute("Printable");
        if (!printable)
            printable = entry.append_attribute("Printable");
        printable.set_value(permitted ? "true" : "false");
    } else {
        entry.text().set(permitted ? "true" : "false");
    }
    return true;
}

void restrictLikePdf(pugi::xml_node document, int32_t pdfPermissions)
{
    if (pdfPermissions == -1)
        return;
    struct Rule {
        int32_t bit;
        int kind;
    };
    // Each rule denies a kind when its bit is clear; no rule grants one, so existing denials stay.
    // Bit 0x8 covers both edit and watermark, and kind 4, signing, has no rule. For the word 0x14,
    // bits 0x4 and 0x10 are set, so print and export are left alone while edit, watermark and
    // annotate are denied.
    static const Rule rules[] = {{0x4, 2}, {0x8, 0}, {0x8, 5}, {0x10, 1}, {0x20, 3}};
    for (const Rule& rule : rules) {
        if (!(pdfPermissions & rule.bit))
            setPermitted(document, rule.kind, false);
    }
}

std::string validDate(const pugi::xml_node& document, bool start)
{
    const pugi::xml_node period = child(child(document, "Permissions"), "ValidPeriod");
    return toDisplay(period.attribute(start ? "StartDate" : "EndDate").value());
}

bool setValidDate(pugi::xml_node document, bool start, const std::string& date)
{
    const char* name = start ? "StartDate" : "EndDate";
    if (date.empty()) {
        pugi::xml_node period = child(child(document, "Permissions"), "ValidPeriod");
        // True only when there was a bound to remove. ValidPeriod itself stays, even with no
        // attributes left.
        return period && period.remove_attribute(name);
    }
    // The text is parsed before any element is created, so a bad date leaves the tree as it was.
    std::string xs;
    if (!fromDisplay(date, &xs))
        return false;
    pugi::xml_node permissions = ensureChild(document, "Permissions", kDocumentOrder);
    pugi::xml_node period = ensureChild(permissions, "ValidPeriod", kPermissionOrder);
    pugi::xml_attribute attribute = period.attribute(name);
    if (!attribute)
        attribute = period.append_attribute(name);
    attribute.set_value(xs.c_str());
    return true;
}

int pageMode(const pugi::xml_node& document)
{
    return codeOf(kModes, childText(child(document, "VPreferences"), "PageMode").c_str(), 1);
}

void setPageMode(pugi::xml_node document, int mode)
{
    setPreference(document, "PageMode", nameOf(kModes, mode));
}

int pageLayout(const pugi::xml_node& document)
{
    return codeOf(kLayouts, childText(child(document, "VPreferences"), "PageLayout").c_str(), 1);
}

void setPageLayout(pugi::xml_node document, int layout)
{
    // The name goes straight to setPreference, so a null one removes PageLayout. Code 1, the
    // default, has no entry in kLayouts.
    setPreference(document, "PageLayout", nameOf(kLayouts, layout));
}

pugi::xml_node ensureDocumentChild(pugi::xml_node document, const char* name)
{
    // A name outside kDocumentOrder is appended after the existing children.
    return ensureChild(document, name, kDocumentOrder);
}

} // namespace kestrum::ofd
