/*
 * Moves OFD graphic units by an affine map, rewriting their XML attributes in place. A block is
 * walked recursively; each unit found gets a new Boundary, and the same map, re-expressed in the
 * box's own space, is appended to its CTM and, where needed, to its clip areas. Nothing records
 * that a map was applied, so a second call with the same map compounds it.
 */
#include "ofd/ofd-unit-map.h"

#include "core/number-text.h"
#include "ofd/ofd-xml.h"

namespace kestrum::ofd {

namespace {

// Appends m to the CTM attribute of node (absent: identity).
void appendCtm(pugi::xml_node node, const fz_matrix& m)
{
    fz_matrix ctm = fz_identity;
    // An unreadable CTM counts as identity, so the attribute is then replaced by m alone.
    if (node.attribute("CTM") && !parseMatrix(node.attribute("CTM").value(), &ctm))
        ctm = fz_identity;
    // fz_concat applies its left matrix first: content goes through the old CTM, then m.
    if (node.attribute("CTM") || !fz_is_identity(m))
        setAttribute(node, "CTM", matrixText(fz_concat(ctm, m)));
}

bool isUnit(const pugi::xml_node& n)
{
    return isElement(n, "PathObject") || isElement(n, "TextObject") || isElement(n, "ImageObject")
           || isElement(n, "CompositeObject");
}

} // namespace

void setAttribute(pugi::xml_node node, const char* name, const std::string& value)
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    a.set_value(value.c_str());
}

pugi::xml_node ensureChildBefore(pugi::xml_node parent, const std::string& prefix, const char* name,
                           std::initializer_list<const char*> before)
{
    if (pugi::xml_node found = child(parent, name))
        return found;
    // Document order decides, not the order of `before`: the new element goes ahead of the
    // earliest child matching any of the names.
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        for (const char* b : before)
            if (isElement(n, b))
                return parent.insert_child_before((prefix + name).c_str(), n);
    }
    return parent.append_child((prefix + name).c_str());
}

std::string boxText(const fz_rect& r)
{
    return fixedText(r.x0) + ' ' + fixedText(r.y0) + ' ' + fixedText(r.x1 - r.x0) + ' ' + fixedText(r.y1 - r.y0);
}

std::string matrixText(const fz_matrix& m)
{
    return fixedText(m.a) + ' ' + fixedText(m.b) + ' ' + fixedText(m.c) + ' ' + fixedText(m.d) + ' ' + fixedText(m.e) +
           ' ' + fixedText(m.f);
}

fz_matrix boxSpaceMap(const fz_rect& box, const fz_matrix& m)
{
    const fz_rect moved = fz_transform_rect(box, m);
    // Box space to block space, through m, then back to the moved box's corner. For a box from
    // (10, 20) to (30, 50) under (x, y) -> (-y, x), the moved corner is (-50, 10), so the old
    // origin lands at (30, 0).
    return fz_concat(fz_concat(fz_translate(box.x0, box.y0), m), fz_translate(-moved.x0, -moved.y0));
}

void mapUnit(pugi::xml_node unit, const fz_matrix& m)
{
    // Without a box the unit's space is its block's.
    fz_matrix local = m;
    fz_rect box;
    if (parseBox(unit.attribute("Boundary").value(), &box)) {
        local = boxSpaceMap(box, m);
        // A pure translation shows up only here, since its local map is the identity.
        setAttribute(unit, "Boundary", boxText(fz_transform_rect(box, m)));
    }
    appendCtm(unit, local);
    // Clip areas lie in the boundary's space unless they follow the object's CTM.
    const pugi::xml_node clips = child(unit, "Clips");
    // With TransFlag set, the areas already move through the updated CTM; appending here too would
    // map them twice.
    if (clips && !attrBool(clips, "TransFlag", false)) {
        for (pugi::xml_node clip = clips.first_child(); clip; clip = clip.next_sibling())
            for (pugi::xml_node area = clip.first_child(); area; area = area.next_sibling())
                if (isElement(area, "Area"))
                    appendCtm(area, local);
    }
}

void mapBlock(pugi::xml_node block, const fz_matrix& m)
{
    for (pugi::xml_node n = block.first_child(); n; n = n.next_sibling()) {
        // Nested blocks take the same m, as no block has an offset of its own here.
        if (isElement(n, "PageBlock"))
            mapBlock(n, m);
        else if (isUnit(n))
            mapUnit(n, m);
    }
}

} // namespace kestrum::ofd
