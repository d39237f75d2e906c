/*
 * Reads and writes document information as children of a DocInfo element, converting between the
 * file's form and the program's: dates change format, keywords become one string split by
 * semicolons, and one DocUsage value changes spelling. Reading and writing mirror each other, so a
 * conversion changed on one side has to be changed on the other. New elements go through
 * ensureChild, which keeps the children in schema order. Custom entries are addressed by position,
 * and each call looks the list up afresh, so an index holds only until an entry is removed.
 */
#include "ofd/ofd-info.h"

#include "core/dates.h"
#include "ofd/ofd-xml.h"

#include <vector>

namespace kestrum::ofd {

namespace {

// A null result means the field has no element here, as for Producer: readInfo then gives an empty
// string and writeInfo does nothing.
const char* elementName(InfoField field)
{
    switch (field) {
    case InfoField::Title:
        return "Title";
    case InfoField::Author:
        return "Author";
    case InfoField::Subject:
        return "Subject";
    case InfoField::Keywords:
        return "Keywords";
    case InfoField::Creator:
        return "Creator";
    case InfoField::CreatorVersion:
        return "CreatorVersion";
    case InfoField::CreationDate:
        return "CreationDate";
    case InfoField::ModDate:
        return "ModDate";
    case InfoField::DocID:
        return "DocID";
    case InfoField::Abstract:
        return "Abstract";
    case InfoField::DocUsage:
        return "DocUsage";
    case InfoField::Cover:
        return "Cover";
    case InfoField::Producer:
        break;
    }
    return nullptr;
}

// Element name with the prefix its parent uses.
std::string prefixed(const pugi::xml_node& parent, const char* name)
{
    // With a parent named "ofd:DocInfo", "Title" becomes "ofd:Title".
    const std::string p = parent.name();
    const size_t colon = p.rfind(':');
    return (colon == std::string::npos ? std::string() : p.substr(0, colon + 1)) + name;
}

// Order of DocInfo's children in the schema, for placing a new one.
const std::vector<std::string>& schemaOrder()
{
    static const std::vector<std::string> order = {"DocID",    "Title",        "Author",     "Subject",
                                                   "Abstract", "CreationDate", "ModDate",    "DocUsage",
                                                   "Cover",    "Keywords",     "Creator",    "CreatorVersion",
                                                   "CustomDatas"};
    return order;
}

// Returns the existing child, or inserts one before the first sibling that ranks later. Adding
// Author to Title, Subject, Creator puts it before Subject. A name that is not in the list gets
// the rank past the end, so nothing ranks later and it is appended.
pugi::xml_node ensureChild(pugi::xml_node parent, const char* name)
{
    if (pugi::xml_node c = child(parent, name))
        return c;
    const auto& order = schemaOrder();
    size_t rank = order.size();
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == name)
            rank = i;
    }
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        for (size_t i = rank + 1; i < order.size(); ++i) {
            if (isElement(c, order[i].c_str()))
                return parent.insert_child_before(prefixed(parent, name).c_str(), c);
        }
    }
    return parent.append_child(prefixed(parent, name).c_str());
}

// Indexes used by the custom data functions are positions in this list; other elements inside
// CustomDatas are not counted.
std::vector<pugi::xml_node> customDatas(const pugi::xml_node& info)
{
    std::vector<pugi::xml_node> list;
    for (pugi::xml_node c = child(info, "CustomDatas").first_child(); c; c = c.next_sibling()) {
        if (isElement(c, "CustomData"))
            list.push_back(c);
    }
    return list;
}

} // namespace

std::string ofdDateToPdf(const std::string& text)
{
    const std::string s = trimmed(text.c_str());
    // Text that already starts like a PDF date is only normalised, not parsed as an XML date.
    if (s.compare(0, 2, "D:") == 0)
        return normalizePdfDate(s);
    DateParts d;
    return parseXsDate(s, &d) ? formatPdfDate(d) : text;
}

std::string pdfDateToOfd(const std::string& text)
{
    DateParts d;
    // On failure the caller's text comes back untrimmed, so a free-form date is not lost.
    return parsePdfDate(trimmed(text.c_str()), &d) ? formatXsDate(d) : text;
}

std::string readInfo(const pugi::xml_node& info, InfoField field)
{
    // Keywords have one element per word: "red" and "blue" are read as "red;blue".
    if (field == InfoField::Keywords) {
        std::string joined;
        for (pugi::xml_node k = child(info, "Keywords").first_child(); k; k = k.next_sibling()) {
            if (!isElement(k, "Keyword"))
                continue;
            if (!joined.empty())
                joined += ';';
            joined += trimmed(k.child_value());
        }
        return joined;
    }
    const char* name = elementName(field);
    if (!name)
        return {};
    std::string value = trimmed(child(info, name).child_value());
    if (field == InfoField::CreationDate || field == InfoField::ModDate)
        return value.empty() ? value : ofdDateToPdf(value);
    // writeInfo makes the opposite swap, so the file keeps its own spelling.
    if (field == InfoField::DocUsage && value == "EMagzine")
        return "EMagziine"; // the program's spelling
    return value;
}

void writeInfo(pugi::xml_node info, InfoField field, const std::string& value)
{
    const char* name = elementName(field);
    if (!info || !name)
        return;
    // An empty value deletes the element instead of leaving an empty one behind.
    if (value.empty()) {
        if (pugi::xml_node c = child(info, name))
            info.remove_child(c);
        return;
    }
    pugi::xml_node node = ensureChild(info, name);
    // Old text and Keyword elements are cleared first; otherwise new keywords would be added to
    // the old ones.
    while (node.first_child())
        node.remove_child(node.first_child());
    if (field == InfoField::Keywords) {
        size_t start = 0;
        // The limit includes value.size() so that the last piece is handled too; after it, start
        // is one past the size and the loop ends. "a; b;" gives "a" and "b", as pieces are trimmed
        // and empty ones dropped.
        while (start <= value.size()) {
            size_t end = value.find(';', start);
            if (end == std::string::npos)
                end = value.size();
            const std::string word = trimmed(value.substr(start, end - start).c_str());
            if (!word.empty())
                node.append_child(prefixed(info, "Keyword").c_str()).text().set(word.c_str());
            start = end + 1;
        }
        return;
    }
    std::string text = value;
    if (field == InfoField::CreationDate || field == InfoField::ModDate)
        text = pdfDateToOfd(value);
    else if (field == InfoField::DocUsage && value == "EMagziine")
        text = "EMagzine";
    node.text().set(text.c_str());
}

int customDataCount(const pugi::xml_node& info)
{
    return int(customDatas(info).size());
}

std::string customDataName(const pugi::xml_node& info, int index)
{
    // An index out of range and an entry without a Name both give an empty string.
    const auto list = customDatas(info);
    return index >= 0 && size_t(index) < list.size() ? std::string(list[size_t(index)].attribute("Name").value())
                                                     : std::string();
}

std::string customDataValue(const pugi::xml_node& info, int index)
{
    const auto list = customDatas(info);
    return index >= 0 && size_t(index) < list.size() ? std::string(list[size_t(index)].text().get()) : std::string();
}

// An index below the count overwrites name and value, one equal to the count appends, and others
// are ignored. A negative index becomes a huge size_t and so never equals the count.
void setCustomData(pugi::xml_node info, int index, const std::string& value, const std::string& name)
{
    if (!info)
        return;
    const auto list = customDatas(info);
    pugi::xml_node node;
    if (index >= 0 && size_t(index) < list.size()) {
        node = list[size_t(index)];
    } else if (size_t(index) == list.size()) {
        pugi::xml_node group = ensureChild(info, "CustomDatas");
        node = group.append_child(prefixed(info, "CustomData").c_str());
    } else {
        return;
    }
    // pugixml ignores set_value on a missing attribute, so it has to be created first.
    if (!node.attribute("Name"))
        node.append_attribute("Name");
    node.attribute("Name").set_value(name.c_str());
    node.text().set(value.c_str());
}

// Later entries move down by one. The CustomDatas element stays even when its last entry goes.
void removeCustomData(pugi::xml_node info, int index)
{
    const auto list = customDatas(info);
    if (index >= 0 && size_t(index) < list.size())
        list[size_t(index)].parent().remove_child(list[size_t(index)]);
}

} // namespace kestrum::ofd
