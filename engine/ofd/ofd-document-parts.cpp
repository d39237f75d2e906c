/*
 * Flattens the nested outline of Document.xml into one list, parents before their children, with
 * page IDs turned into page indexes through a map built once for the whole walk.
 */
#include "ofd/ofd-document-parts.h"

#include "ofd/ofd-document.h"
#include "ofd/ofd-xml.h"

#include <cmath>
#include <map>

namespace kestrum::ofd {

namespace {

constexpr size_t kMaxOutlineItems = 100000;
constexpr int kMaxOutlineDepth = 64;

void readOutline(fz_context* ctx, Document& doc, const pugi::xml_node& parent, int depth,
                 const std::map<unsigned, int>& pages, std::vector<OutlineEntry>* out)
{
    // The list is shared by the whole recursion, so the limit bounds the total, not one level.
    for (pugi::xml_node n = parent.first_child(); n && out->size() < kMaxOutlineItems; n = n.next_sibling()) {
        if (!isElement(n, "OutlineElem"))
            continue;
        OutlineEntry entry;
        entry.title = n.attribute("Title").value();
        entry.depth = depth;
        // The first action whose Dest names a known page wins; with none, the item is still
        // listed, without a target.
        for (pugi::xml_node action = child(child(n, "Actions"), "Action"); action; action = action.next_sibling()) {
            const pugi::xml_node dest = child(child(action, "Goto"), "Dest");
            auto page = pages.find(attrId(dest, "PageID"));
            if (!dest || page == pages.end())
                continue;
            entry.page = page->second;
            // A missing coordinate reads as NaN, so the point is set only when both are given; on
            // a 210 x 297 box, Left 25.4 and Top 0 become about (72, 841.9).
            const float left = attrFloat(dest, "Left", NAN), top = attrFloat(dest, "Top", NAN);
            if (std::isfinite(left) && std::isfinite(top)) {
                const fz_rect physical = doc.pageBoxes(ctx, entry.page).physical;
                entry.point = fz_transform_point_xy(left, top, ofdToPageSpace(physical));
                entry.hasPoint = true;
            }
            break;
        }
        out->push_back(std::move(entry));
        // Depths run from 0 to 63; deeper items are left out.
        if (depth + 1 < kMaxOutlineDepth)
            readOutline(ctx, doc, n, depth + 1, pages, out);
    }
}

} // namespace

std::vector<OutlineEntry> outline(fz_context* ctx, Document& doc)
{
    std::vector<OutlineEntry> entries;
    const pugi::xml_node outlines = child(doc.documentXml().document_element(), "Outlines");
    if (!outlines)
        return entries;
    std::map<unsigned, int> pages;
    // When pages share an ID, emplace keeps the first one.
    for (int i = 0; i < doc.pageCount(); ++i)
        pages.emplace(doc.page(i).ofdId, i);
    readOutline(ctx, doc, outlines, 0, pages, &entries);
    return entries;
}

} // namespace kestrum::ofd
