/*
 * Lists the graphic units on a page's shown layers, with their type, bounds, ID, text and click
 * actions in page space. pageContentObjects() gets the page XML and hands the layers one after
 * another to an ObjectLister, which descends through PageBlock elements and appends an entry for
 * each unit it recognises. For units with actions, RegionReader turns the Region areas into path
 * items. One output vector is shared by the whole walk, so the object limit counts the page as a
 * whole, not a layer.
 */
#include "ofd/ofd-page-objects.h"

#include "ofd/ofd-actions.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-page.h"
#include "ofd/ofd-xml.h"

#include <kestrum/content.h>
#include <kestrum/values.h>

#include <cstring>

namespace kestrum::ofd {

namespace {

// A layer starts at depth 0, so PageBlocks nested up to 32 deep are read; a 33rd level is skipped
// with its content.
constexpr int kMaxDepth = 32;
constexpr size_t kMaxObjects = size_t(1) << 20;
constexpr size_t kMaxRegionItems = 4096;
// Actions read per object; the same bound as the action reader's.
constexpr size_t kMaxActions = 256;

// Returns 0 for an element that is not one of the four units; block() takes that as the sign to
// skip it.
int objectType(const pugi::xml_node& node)
{
    const char* name = localName(node);
    if (std::strcmp(name, "TextObject") == 0)
        return nsKestrum::PageObjectText;
    if (std::strcmp(name, "PathObject") == 0)
        return nsKestrum::PageObjectPath;
    if (std::strcmp(name, "ImageObject") == 0)
        return nsKestrum::PageObjectImage;
    if (std::strcmp(name, "CompositeObject") == 0)
        return nsKestrum::PageObjectComposite;
    return 0;
}

// Leaves out untouched and returns false unless the attribute yields two numbers.
bool readPoint(const pugi::xml_node& node, const char* attribute, fz_point* out)
{
    std::vector<float> values;
    parseNumbers(node.attribute(attribute).value(), &values, 2);
    if (values.size() < 2)
        return false;
    *out = fz_make_point(values[0], values[1]);
    return true;
}

// Builds the path items of a Region (millimetres) in page space.
class RegionReader {
public:
    RegionReader(const fz_matrix& toPage, std::vector<PathItemEntry>* out) : m_toPage(toPage), m_out(out) {}

    void area(const pugi::xml_node& area)
    {
        fz_point start;
        // Without a readable Start the whole area adds nothing to the region.
        if (!readPoint(area, "Start", &start))
            return;
        add(start, nsKestrum::PathPointMoveTo);
        m_start = m_current = start;
        for (pugi::xml_node n = area.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element)
                continue;
            fz_point p1, p2, p3;
            const char* name = localName(n);
            // A segment whose points don't parse matches no branch and is skipped, so the next one
            // continues from the last point added.
            if (std::strcmp(name, "Move") == 0 && readPoint(n, "Point1", &p1)) {
                add(p1, nsKestrum::PathPointMoveTo);
                m_start = p1;
            } else if (std::strcmp(name, "Line") == 0 && readPoint(n, "Point1", &p1)) {
                add(p1, nsKestrum::PathPointLineTo);
            } else if (std::strcmp(name, "QuadraticBezier") == 0 && readPoint(n, "Point1", &p1)
                       && readPoint(n, "Point2", &p2)) {
                // As the cubic curve it is.
                const fz_point c1 = fz_make_point(m_current.x + 2 * (p1.x - m_current.x) / 3,
                                                  m_current.y + 2 * (p1.y - m_current.y) / 3);
                // Each control point lies two thirds of the way from its end point to p1. From
                // (0,0) with p1 (3,3) and p2 (6,0), c1 is (2,2) and c2 is (4,2).
                const fz_point c2 = fz_make_point(p2.x + 2 * (p1.x - p2.x) / 3, p2.y + 2 * (p1.y - p2.y) / 3);
                add(c1, nsKestrum::PathPointCurveTo);
                add(c2, nsKestrum::PathPointCurveTo);
                add(p2, nsKestrum::PathPointCurveTo);
            } else if (std::strcmp(name, "CubicBezier") == 0 && readPoint(n, "Point1", &p1)
                       && readPoint(n, "Point2", &p2) && readPoint(n, "Point3", &p3)) {
                add(p1, nsKestrum::PathPointCurveTo);
                add(p2, nsKestrum::PathPointCurveTo);
                add(p3, nsKestrum::PathPointCurveTo);
            } else if (std::strcmp(name, "Arc") == 0 && readPoint(n, "EndPoint", &p1)) {
                // An area to click needs no exact arc: its chord stands in.
                add(p1, nsKestrum::PathPointLineTo);
            } else if (std::strcmp(name, "Close") == 0) {
                // Repeats the subpath's first point, which also makes it the current point for any
                // segment that follows.
                add(m_start, nsKestrum::PathPointOther);
            }
        }
    }

private:
    void add(const fz_point& p, int type)
    {
        // The limit covers all areas of one Region, since they append to the same vector.
        if (m_out->size() >= kMaxRegionItems)
            return;
        const fz_point page = fz_transform_point(p, m_toPage);
        m_out->push_back(PathItemEntry{page.x, page.y, type});
        // Kept in the file's own coordinates, not page space, because the quadratic conversion
        // mixes it with points not yet transformed.
        m_current = p;
    }

    fz_matrix m_toPage;
    std::vector<PathItemEntry>* m_out;
    fz_point m_start = {0, 0};
    fz_point m_current = {0, 0};
};

// Four corners in order around r, starting at (x0, y0); no item repeats the first corner.
std::vector<PathItemEntry> rectangleRegion(const fz_rect& r)
{
    return {PathItemEntry{r.x0, r.y0, nsKestrum::PathPointMoveTo}, PathItemEntry{r.x1, r.y0, nsKestrum::PathPointLineTo},
            PathItemEntry{r.x1, r.y1, nsKestrum::PathPointLineTo}, PathItemEntry{r.x0, r.y1, nsKestrum::PathPointLineTo}};
}

class ObjectLister {
public:
    ObjectLister(fz_context* ctx, Document& doc, const fz_matrix& toPage, std::vector<ContentObjectEntry>* out)
        : m_ctx(ctx), m_doc(doc), m_toPage(toPage), m_out(out)
    {
    }

    void block(const pugi::xml_node& parent, int depth)
    {
        if (depth > kMaxDepth)
            return;
        for (pugi::xml_node n = parent.first_child(); n && m_out->size() < kMaxObjects; n = n.next_sibling()) {
            if (n.type() != pugi::node_element)
                continue;
            if (isElement(n, "PageBlock")) {
                block(n, depth + 1);
                continue;
            }
            if (const int type = objectType(n))
                object(n, type);
        }
    }

private:
    void object(const pugi::xml_node& node, int type)
    {
        ContentObjectEntry entry;
        entry.type = type;
        fz_rect box;
        if (parseBox(node.attribute("Boundary").value(), &box))
            entry.bounds = fz_transform_rect(box, m_toPage);
        // An ID that reads as 0 leaves the entry's default in place.
        if (const unsigned id = attrId(node, "ID"))
            entry.id = int64_t(id);
        // Text of successive TextCode elements is joined without a separator: "ab" and "cd" give
        // "abcd".
        if (isElement(node, "TextObject"))
            for (pugi::xml_node code = node.first_child(); code; code = code.next_sibling())
                if (isElement(code, "TextCode"))
                    entry.text += trimmed(code.child_value());
        const pugi::xml_node actions = child(node, "Actions");
        if (actions) {
            entry.actions = readActionList(m_ctx, m_doc, actions, "CLICK");
            // The reader keeps the order of the CLICK actions: their regions follow it.
            size_t i = 0;
            for (pugi::xml_node a = actions.first_child(); a && i < entry.actions.size() && i < kMaxActions;
                 a = a.next_sibling()) {
                // Skipped actions must not advance i, or regions would land on the wrong entries:
                // with CLICK, another event, CLICK, the third element belongs to actions[1].
                if (!isElement(a, "Action") || std::strcmp(a.attribute("Event").value(), "CLICK") != 0)
                    continue;
                std::vector<PathItemEntry>& region = entry.actions[i++].region;
                RegionReader reader(m_toPage, &region);
                for (pugi::xml_node area = child(a, "Region").first_child(); area; area = area.next_sibling()) {
                    if (isElement(area, "Area"))
                        reader.area(area);
                }
                // The bounds are already in page space, so they are used without another
                // transform. With empty bounds the region stays empty.
                if (region.empty() && !fz_is_empty_rect(entry.bounds))
                    region = rectangleRegion(entry.bounds);
            }
        }
        m_out->push_back(std::move(entry));
    }

    fz_context* m_ctx;
    Document& m_doc;
    fz_matrix m_toPage;
    std::vector<ContentObjectEntry>* m_out;
};

} // namespace

std::vector<ContentObjectEntry> pageContentObjects(fz_context* ctx, Document& doc, int index)
{
    std::vector<ContentObjectEntry> objects;
    if (index < 0 || index >= doc.pageCount())
        return objects;
    const fz_matrix toPage = ofdToPageSpace(doc.pageBoxes(ctx, index).physical);
    // Within the page's share of what the operations on all pages parse.
    XmlBudget budget(doc.pageLedger(), doc.page(index).serial);
    // Owns the tree that the page and layer nodes point into, so it has to outlive the walk below.
    const std::unique_ptr<pugi::xml_document> xml = doc.pageXml(ctx, index, &budget);
    if (!xml)
        return objects;
    const pugi::xml_node page = xml->document_element();
    ObjectLister lister(ctx, doc, toPage, &objects);
    for (const pugi::xml_node& layer : shownPageLayers(ctx, doc, index, page))
        lister.block(layer, 0);
    return objects;
}

} // namespace kestrum::ofd
