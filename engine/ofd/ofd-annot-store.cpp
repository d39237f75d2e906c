/*
 * Keeps the annotations of an OFD document as editable handles over its annotation XML,
 * translating between engine fields in page space and OFD attributes, Parameter elements and
 * millimetres. The store reads a page's files when the page is first listed, caches the handles
 * with the page's seals behind them, and hands out unit IDs. A handle that is new or removed holds
 * its element in an XML document of its own; inserting copies that element into a file's tree and
 * attaches the handle to the copy. Edits through a handle end in changed(), which settles a
 * pending ID and marks the file modified.
 */
#include "ofd/ofd-annot-store.h"

#include "core/geometry.h"

#include "ofd/ofd-seal-annot.h"

#include "core/dates.h"
#include "core/fz-call.h"
#include "ofd/ofd-actions.h"
#include "ofd/ofd-annotations.h"
#include "ofd/ofd-appearance.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-res-file.h"
#include "ofd/ofd-xml.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kestrum::ofd {

// extension() compares this string exactly, so changing it would hide the links and kept
// appearances in documents already saved.
const char* const kExtensionNamespace = "urn:kestrum:ofd-annotation:1";

namespace {

// Lengths are multiplied by this on reading and divided by it on writing: 10 mm is about 28.35 pt.
constexpr double kPtPerMm = 72.0 / 25.4;
// Limit for one page, counted over its files together; Annot elements past it stay in the XML but
// get no handle.
constexpr size_t kMaxAnnots = 100000;
// Ceiling for unit IDs. freeId() clamps a larger MaxUnitID to it and throws on reaching it, so its
// increment cannot wrap round to zero.
constexpr unsigned kLastUnitId = 0xfffffff0u;
// The extension element holding the Appearance elements an annotation had when first fitted.
const char* const kKeptAppearance = "KeptAppearance";

// Many subtypes share one OFD Type, so Type alone cannot lead back to the subtype;
// subtypeOfElement() needs the Subtype attribute as well.
struct OfdType {
    int subtype;
    const char* type;
};

// OFD Type of each engine subtype; the Subtype attribute holds the engine's name.
const OfdType kTypes[] = {
    {SubtypeNote, "Path"},       {SubtypeLink, "Link"},          {SubtypeFreeText, "Path"},
    {SubtypeCallout, "Path"},    {SubtypeTypeWriter, "Path"},    {SubtypeLine, "Path"},
    {SubtypeArrow, "Path"},      {SubtypeSquare, "Path"},        {SubtypeCircle, "Path"},
    {SubtypePolygon, "Path"},    {SubtypePolyLine, "Path"},      {SubtypeCloud, "Path"},
    {SubtypeHighlight, "Highlight"}, {SubtypeUnderline, "Highlight"}, {SubtypeSquiggly, "Highlight"},
    {SubtypeStrikeOut, "Highlight"}, {SubtypeStamp, "Stamp"},     {SubtypeCaret, "Path"},
    {SubtypeOther, "Path"},      {SubtypeInk, "Path"},           {SubtypeFileAttachment, "Path"},
    {SubtypeWatermark, "Watermark"}, {SubtypeRedact, "Path"},
};

// Flags kept as OFD attributes, with their defaults.
struct FlagAttribute {
    // Mask of the flag in the engine's flags value, not a bit index.
    int bit;
    const char* name;
    bool value; // attribute value that sets the bit
    // What a missing attribute counts as on reading. Visible falls back to true, which leaves its
    // bit clear.
    bool fallback;
};
// Visible is the inverted entry: flag 2 set is written as Visible="false", while flag 4 set is
// written as Print="true".
const FlagAttribute kFlagAttributes[] = {
    {2, "Visible", false, true}, {4, "Print", true, true}, {8, "NoZoom", true, false},
    {16, "NoRotate", true, false}, {64, "ReadOnly", true, false},
};

// The numbers are parsed as float and only then widened, so the doubles carry float precision.
std::vector<double> parseList(const std::string& text)
{
    std::vector<float> v;
    parseNumbers(text.c_str(), &v);
    return std::vector<double>(v.begin(), v.end());
}

// Separates by single spaces; an empty vector gives an empty string.
std::string joinList(const std::vector<double>& v)
{
    std::string s;
    for (double d : v)
        s += (s.empty() ? "" : " ") + decimal(d);
    return s;
}

} // namespace

// A subtype absent from the table is written as Path, so the result is never null.
const char* ofdTypeOf(int subtype)
{
    for (const OfdType& t : kTypes)
        if (t.subtype == subtype)
            return t.type;
    return "Path";
}

namespace {

// Null for a handle of another class, such as a seal, and for an empty pointer; callers use that
// to refuse what has no element in an annotation file.
OfdAnnot* own(const AnnotHandlePtr& h)
{
    return dynamic_cast<OfdAnnot*>(h.get());
}

// Finds the Parameters element, or creates it when asked. A new one goes right after Remark, or
// first when there is no Remark. As Contents puts a new Remark at the front and Rect appends a new
// Appearance, the elements come out in the order Remark, Parameters, Appearance.
pugi::xml_node parametersOf(pugi::xml_node annot, bool create)
{
    pugi::xml_node params = child(annot, "Parameters");
    if (params || !create)
        return params;
    // New elements take the annotation's own namespace prefix, so they fall under the same
    // namespace declaration as their parent.
    const std::string name = prefixOf(annot) + "Parameters";
    pugi::xml_node remark = child(annot, "Remark");
    if (remark)
        return annot.insert_child_after(name.c_str(), remark);
    return annot.prepend_child(name.c_str());
}

// Sets the first Parameter of this name, or removes it when value is null. Removing does not
// create the container, since parametersOf() is asked to create only when there is something to
// write.
void writeParam(pugi::xml_node annot, const char* name, const std::string* value)
{
    pugi::xml_node params = parametersOf(annot, value != nullptr);
    pugi::xml_node found;
    for (pugi::xml_node p = params.first_child(); p && !found; p = p.next_sibling())
        if (isElement(p, "Parameter") && std::strcmp(p.attribute("Name").value(), name) == 0)
            found = p;
    if (!value) {
        if (found)
            params.remove_child(found);
        // Drops the container with its last Parameter, so clearing a field leaves no empty
        // Parameters element behind.
        if (params && !params.first_child())
            annot.remove_child(params);
        return;
    }
    if (!found) {
        found = params.append_child((prefixOf(annot) + "Parameter").c_str());
        found.append_attribute("Name") = name;
    }
    found.text().set(value->c_str());
}

void writePoints(pugi::xml_node annot, const fz_matrix& toMm, const char* name, const AnnotValue& value)
{
    if (!value.present) {
        writeParam(annot, name, nullptr);
        return;
    }
    // Works on a copy because transformPoints() changes the numbers in place and the caller's
    // value must stay in page space.
    AnnotValue mm = value;
    transformPoints(&mm, toMm);
    const std::string text = joinList(mm.numbers);
    writeParam(annot, name, &text);
}

} // namespace

// Writes one field into the element without marking anything modified; OfdAnnot::set() does that
// afterwards. The matrix comes as a function because computing it throws for an annotation whose
// page is gone: fields without coordinates, such as Contents or Color, never call it and can still
// be written. A present Rect must hold four numbers, as they are read unchecked.
void writeAnnotField(pugi::xml_node annot, AnnotField field, const AnnotValue& value,
                     const std::function<fz_matrix()>& toMm)
{
    const char* name = fieldName(field);
    const bool has = value.present;
    std::string text;
    switch (field) {
    case AnnotField::Rect: {
        const fz_rect mm = fz_transform_rect(
            has ? fz_make_rect(float(value.numbers[0]), float(value.numbers[1]), float(value.numbers[2]), float(value.numbers[3]))
                : fz_make_rect(0, 0, 0, 0),
            toMm());
        pugi::xml_node ap = child(annot, "Appearance");
        if (!ap)
            ap = annot.append_child((prefixOf(annot) + "Appearance").c_str());
        // Boundary holds origin and size, not two corners: a box from 10,20 to 40,60 mm becomes 10
        // 20 30 40.
        const std::string box = decimal(mm.x0) + ' ' + decimal(mm.y0) + ' ' + decimal(mm.x1 - mm.x0) + ' ' + decimal(mm.y1 - mm.y0);
        if (!ap.attribute("Boundary"))
            ap.append_attribute("Boundary");
        ap.attribute("Boundary").set_value(box.c_str());
        return;
    }
    case AnnotField::Flags: {
        const int flags = int(value.first(0));
        // Each attribute is written even when it equals its default, so an old value cannot
        // survive the change.
        for (const FlagAttribute& f : kFlagAttributes) {
            const bool set = (flags & f.bit) != 0;
            const bool attr = set ? f.value : !f.value;
            if (!annot.attribute(f.name))
                annot.append_attribute(f.name);
            annot.attribute(f.name).set_value(attr ? "true" : "false");
        }
        // Bits OFD has no attribute for go into a parameter.
        int attributes = 0;
        for (const FlagAttribute& f : kFlagAttributes)
            attributes |= f.bit;
        // The parameter stores the whole flags value, not just the leftover bits. The attributes
        // cover 2+4+8+16+64 = 94, so flags 5 leaves bit 1 over and stores 5, while flags 4 leaves
        // nothing over and removes the parameter. On reading, the attributes override their own
        // bits in it.
        text = std::to_string(flags);
        writeParam(annot, name, has && (flags & ~attributes) ? &text : nullptr);
        return;
    }
    case AnnotField::Contents: {
        pugi::xml_node remark = child(annot, "Remark");
        if (!has) {
            if (remark)
                annot.remove_child(remark);
        } else {
            // Placed first, ahead of any Parameters element, which keeps the order parametersOf()
            // relies on.
            if (!remark)
                remark = annot.prepend_child((prefixOf(annot) + "Remark").c_str());
            remark.text().set(value.text.c_str());
        }
        return;
    }
    case AnnotField::Author:
        if (has) {
            if (!annot.attribute("Creator"))
                annot.append_attribute("Creator");
            annot.attribute("Creator").set_value(value.text.c_str());
        } else {
            annot.remove_attribute("Creator");
        }
        return;
    case AnnotField::ModDate: {
        DateParts date;
        // The date is stored twice: LastModDate in XML form for other readers, and the original
        // text as a parameter, which get() prefers so that the text comes back unchanged. Text
        // that does not parse goes to the parameter only and leaves LastModDate as it was.
        if (has && parsePdfDate(value.text, &date)) {
            if (!annot.attribute("LastModDate"))
                annot.append_attribute("LastModDate");
            annot.attribute("LastModDate").set_value(formatXsDate(date).c_str());
        } else if (!has) {
            annot.remove_attribute("LastModDate");
        }
        writeParam(annot, name, has ? &value.text : nullptr);
        return;
    }
    case AnnotField::Color:
    case AnnotField::InteriorColor:
    case AnnotField::BorderColor:
    case AnnotField::TextFill:
    case AnnotField::FontColor:
        // Components are clamped to 0..1 and stored as whole numbers up to 255: 0.5 gives 127.5,
        // rounded to 128, which reads back as about 0.502.
        for (double d : value.numbers)
            text += (text.empty() ? "" : " ") + std::to_string(int(std::lround(std::min(1.0, std::max(0.0, d)) * 255)));
        writeParam(annot, name, has ? &text : nullptr);
        return;
    case AnnotField::LinePoints:
    case AnnotField::Vertices:
    case AnnotField::QuadPoints:
        writePoints(annot, toMm(), name, value);
        return;
    // Strokes are separated by semicolons, with the points of a stroke as x y pairs in
    // millimetres. counts gives the points per stroke and numbers runs on through all strokes, so
    // the index is not reset between them.
    case AnnotField::InkList: {
        const fz_matrix m = toMm();
        size_t at = 0;
        for (size_t s = 0; s < value.counts.size(); ++s) {
            if (s)
                text += ';';
            std::string stroke;
            // The second condition stops a count larger than the numbers supplied from reading
            // past their end.
            for (int k = 0; k < value.counts[s] && at + 1 < value.numbers.size(); ++k, at += 2) {
                const fz_point p = fz_transform_point_xy(float(value.numbers[at]), float(value.numbers[at + 1]), m);
                stroke += (stroke.empty() ? "" : " ") + decimal(p.x) + ' ' + decimal(p.y);
            }
            text += stroke;
        }
        if (!value.counts.empty() && value.counts.back() == 0)
            text += ';';
        writeParam(annot, name, has ? &text : nullptr);
        return;
    }
    case AnnotField::BorderWidth:
    case AnnotField::BorderDashes:
    // These are plain lengths, so they are scaled but not moved by the page matrix: 1 pt is stored
    // as about 0.353 mm.
    case AnnotField::Margins: {
        std::vector<double> mm = value.numbers;
        for (double& d : mm)
            d /= kPtPerMm;
        text = joinList(mm);
        writeParam(annot, name, has ? &text : nullptr);
        return;
    }
    case AnnotField::Actions:
    // Not stored as parameters; setActions() and setDestination() write them into the Link
    // extension.
    case AnnotField::Destination:
        return;
    default:
        break;
    }
    text = fieldType(field) == FieldType::Text ? value.text : joinList(value.numbers);
    writeParam(annot, name, has ? &text : nullptr);
}

// Trusts the Subtype attribute only if its Type is the one ofdTypeOf() would write for it. If
// another program changed Type to Stamp and left a Subtype that belongs to Path, the result is
// SubtypeStamp. Without a matching Subtype, Type decides, and Path or an unknown Type gives
// SubtypeOther.
int subtypeOfElement(const pugi::xml_node& annot)
{
    const std::string type = trimmed(annot.attribute("Type").value());
    const int named = subtypeOfName(trimmed(annot.attribute("Subtype").value()));
    if (named && type == ofdTypeOf(named))
        return named;
    if (type == "Link")
        return SubtypeLink;
    if (type == "Highlight")
        return SubtypeHighlight;
    if (type == "Stamp")
        return SubtypeStamp;
    if (type == "Watermark")
        return SubtypeWatermark;
    return SubtypeOther;
}

int OfdAnnot::subtype(fz_context*)
{
    return subtypeOfElement(m_node);
}

// Every edit of the element has to end here. The ID is settled first, so an annotation that was
// listed under an ID held only in memory gets it written along with its first edit. For a detached
// annotation the file name is empty and nothing is marked.
void OfdAnnot::changed()
{
    m_store->writeId(*this);
    m_store->touched(m_file);
}

// Matrix from page space to OFD millimetres, the inverse of the one used for drawing; readers
// invert it again to get back. Throws when the page is no longer in the document.
fz_matrix OfdAnnot::toMm(fz_context* ctx)
{
    const int index = m_store->pageIndexOf(m_pageId);
    if (index < 0)
        throw std::runtime_error("annotation on no page");
    return fz_invert_matrix(ofdToPageSpace(m_store->document().pageBoxes(ctx, index).physical));
}

// Returns the first Parameter of that name, the same one writeParam() changes. out is left
// untouched when there is none.
bool readAnnotParam(const pugi::xml_node& annot, const char* name, std::string* out)
{
    for (pugi::xml_node p = child(annot, "Parameters").first_child(); p; p = p.next_sibling()) {
        if (isElement(p, "Parameter") && std::strcmp(p.attribute("Name").value(), name) == 0) {
            *out = p.child_value();
            return true;
        }
    }
    return false;
}

bool OfdAnnot::param(const char* name, std::string* out) const
{
    return readAnnotParam(m_node, name, out);
}

void OfdAnnot::setParam(const char* name, const std::string* value)
{
    writeParam(m_node, name, value);
    changed();
}

// Reads a list of x y pairs into page space. A missing parameter gives no value, and an odd number
// at the end is dropped: 1 2 3 yields one point.
AnnotValue OfdAnnot::points(fz_context* ctx, const char* name)
{
    std::string text;
    if (!param(name, &text))
        return AnnotValue::none();
    AnnotValue v = AnnotValue::ofNumbers(parseList(text));
    if (v.numbers.size() % 2)
        v.numbers.pop_back();
    transformPoints(&v, fz_invert_matrix(toMm(ctx)));
    return v;
}

// Reads a field back from where writeAnnotField() puts it, undoing its unit conversion. Stored
// data that does not fit the field, such as a colour of two components, counts as absent instead
// of raising an error. Fields with coordinates need the page and throw when it is gone.
AnnotValue OfdAnnot::get(fz_context* ctx, AnnotField field)
{
    std::string text;
    const char* name = fieldName(field);
    switch (field) {
    case AnnotField::Rect: {
        if (!hasRect())
            return AnnotValue::none();
        const fz_rect r = appearanceBox(ctx);
        return AnnotValue::ofNumbers({r.x0, r.y0, r.x1, r.y1});
    }
    case AnnotField::Flags: {
        const std::vector<double> stored = param(name, &text) ? parseList(text) : std::vector<double>();
        int flags = stored.empty() ? 0 : int(std::lround(stored[0]));
        // The attributes win over the stored parameter for their own bits. With 5 in the parameter
        // and Print="false", bit 4 is cleared and the result is 1.
        for (const FlagAttribute& f : kFlagAttributes) {
            if (attrBool(m_node, f.name, f.fallback) == f.value)
                flags |= f.bit;
            else
                flags &= ~f.bit;
        }
        return AnnotValue::number(flags);
    }
    case AnnotField::Contents: {
        pugi::xml_node remark = child(m_node, "Remark");
        return remark ? AnnotValue::ofText(remark.child_value()) : AnnotValue::none();
    }
    case AnnotField::Author: {
        pugi::xml_attribute creator = m_node.attribute("Creator");
        return creator ? AnnotValue::ofText(creator.value()) : AnnotValue::none();
    }
    case AnnotField::ModDate: {
        // The parameter has the text exactly as it was set; LastModDate is converted only when
        // there is no parameter, as in annotations written by other programs.
        if (param(name, &text))
            return AnnotValue::ofText(text);
        DateParts date;
        if (parseXsDate(trimmed(m_node.attribute("LastModDate").value()), &date))
            return AnnotValue::ofText(formatPdfDate(date));
        return AnnotValue::none();
    }
    case AnnotField::Color:
    case AnnotField::InteriorColor:
    case AnnotField::BorderColor:
    case AnnotField::TextFill:
    case AnnotField::FontColor: {
        if (!param(name, &text))
            return AnnotValue::none();
        std::vector<double> v = parseList(text);
        // One, three or four components are accepted; other counts make the colour absent.
        if (v.size() != 1 && v.size() != 3 && v.size() != 4)
            return AnnotValue::none();
        for (double& d : v)
            d = std::min(1.0, std::max(0.0, d / 255.0));
        return AnnotValue::ofNumbers(std::move(v));
    }
    case AnnotField::LinePoints: {
        AnnotValue v = points(ctx, name);
        // A line is exactly two points, so four numbers.
        return v.numbers.size() == 4 ? v : AnnotValue::none();
    }
    case AnnotField::Vertices:
    case AnnotField::QuadPoints:
        return points(ctx, name);
    case AnnotField::InkList: {
        if (!param(name, &text))
            return AnnotValue::none();
        const fz_matrix m = fz_invert_matrix(toMm(ctx));
        AnnotValue v;
        v.present = true;
        std::stringstream strokes(text);
        std::string stroke;
        // Each stroke is parsed and cut to whole points by itself, so an odd number in one stroke
        // does not shift the coordinates of the next.
        while (std::getline(strokes, stroke, ';')) {
            std::vector<double> pts = parseList(stroke);
            if (pts.size() % 2)
                pts.pop_back();
            for (size_t i = 0; i + 1 < pts.size(); i += 2) {
                const fz_point p = fz_transform_point_xy(float(pts[i]), float(pts[i + 1]), m);
                v.numbers.push_back(p.x);
                v.numbers.push_back(p.y);
            }
            v.counts.push_back(int(pts.size() / 2));
        }
        if (!text.empty() && text.back() == ';')
            v.counts.push_back(0);
        return v;
    }
    case AnnotField::BorderWidth:
    case AnnotField::BorderDashes:
    case AnnotField::Margins: {
        if (!param(name, &text))
            return AnnotValue::none();
        std::vector<double> v = parseList(text);
        for (double& d : v)
            d *= kPtPerMm;
        AnnotValue value = AnnotValue::ofNumbers(std::move(v));
        return wellFormed(field, value) ? value : AnnotValue::none();
    }
    case AnnotField::Rotation: {
        // Quarter turns only, however many times round.
        const std::vector<double> v = param(name, &text) ? parseList(text) : std::vector<double>();
        const int degrees = v.size() == 1 ? normalizeRotation(v[0]) : 0;
        // A rotation of zero is reported as no value, the same as a missing or malformed
        // parameter.
        return degrees ? AnnotValue::number(degrees) : AnnotValue::none();
    }
    case AnnotField::Actions:
    case AnnotField::Destination:
        return AnnotValue::none();
    default:
        break;
    }
    if (!param(name, &text))
        return AnnotValue::none();
    if (fieldType(field) == FieldType::Text)
        return AnnotValue::ofText(text);
    AnnotValue value = AnnotValue::ofNumbers(parseList(text));
    return wellFormed(field, value) ? value : AnnotValue::none();
}

void OfdAnnot::set(fz_context* ctx, AnnotField field, const AnnotValue& value)
{
    // Returning before changed() matters: nothing is written for these two, so the file must not
    // be marked as modified.
    if (field == AnnotField::Actions || field == AnnotField::Destination)
        return;
    writeAnnotField(m_node, field, value, [&] { return toMm(ctx); });
    changed();
}

// Custom values share the Parameter elements with the engine's fields. A key that is a field name
// gives an empty string, so stored field data does not show up as a custom value; a missing key
// gives the same.
std::string OfdAnnot::custom(fz_context*, const std::string& key)
{
    AnnotField field;
    std::string text;
    if (fieldOfName(key, &field) || !param(key.c_str(), &text))
        return std::string();
    return text;
}

// Each name once, with the value custom() answers for it: the first.
std::vector<std::pair<std::string, std::string>> OfdAnnot::customValues(fz_context*)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> seen;
    for (pugi::xml_node p = child(m_node, "Parameters").first_child(); p; p = p.next_sibling()) {
        AnnotField field;
        const std::string key = p.attribute("Name").value();
        if (isElement(p, "Parameter") && !key.empty() && !fieldOfName(key, &field) && seen.insert(key).second)
            out.emplace_back(key, p.child_value());
    }
    return out;
}

// Ignores an empty key and field names, which would otherwise let a custom value overwrite a
// field's parameter. An empty value removes the parameter.
void OfdAnnot::setCustom(fz_context*, const std::string& key, const std::string& value)
{
    AnnotField field;
    if (key.empty() || fieldOfName(key, &field))
        return;
    setParam(key.c_str(), value.empty() ? nullptr : &value);
}

// Finds or creates a child element in this program's own namespace. The xmlns:kst declaration must
// stand on the element itself, as it does on those created here, so an element of the same name
// from elsewhere is not taken for an extension.
pugi::xml_node OfdAnnot::extension(const char* name, bool create)
{
    for (pugi::xml_node n = m_node.first_child(); n; n = n.next_sibling()) {
        if (isElement(n, name) && std::strcmp(n.attribute("xmlns:kst").value(), kExtensionNamespace) == 0)
            return n;
    }
    if (!create)
        return pugi::xml_node();
    pugi::xml_node element = m_node.append_child((std::string("kst:") + name).c_str());
    element.append_attribute("xmlns:kst") = kExtensionNamespace;
    return element;
}

// The list sits inside the Link extension, so setActions() deletes the parent of what this returns
// to remove the whole extension.
pugi::xml_node OfdAnnot::actionsElement(bool create)
{
    if (pugi::xml_node link = extension("Link", false))
        return child(link, "Actions");
    if (!create)
        return pugi::xml_node();
    return extension("Link", true).append_child((prefixOf(m_node) + "Actions").c_str());
}

// A list in the Link extension takes precedence. Without one, the first object in an Appearance
// that has click actions supplies them, and later objects are not looked at.
std::vector<ActionEntry> OfdAnnot::actions(fz_context* ctx)
{
    if (pugi::xml_node list = actionsElement(false))
        return readActionList(ctx, m_store->document(), list, "DO");
    // Links of other producers: the click actions of their appearance's objects.
    for (pugi::xml_node ap = m_node.first_child(); ap; ap = ap.next_sibling()) {
        if (!isElement(ap, "Appearance"))
            continue;
        for (pugi::xml_node object = ap.first_child(); object; object = object.next_sibling()) {
            std::vector<ActionEntry> found = readActionList(ctx, m_store->document(), child(object, "Actions"), "CLICK");
            if (!found.empty())
                return found;
        }
    }
    return {};
}

// Replaces the whole list instead of merging into it; an empty vector just removes the extension.
void OfdAnnot::setActions(fz_context* ctx, const std::vector<ActionEntry>& entries)
{
    if (pugi::xml_node old = actionsElement(false))
        m_node.remove_child(old.parent());
    if (!entries.empty()) {
        pugi::xml_node list = actionsElement(true);
        for (const ActionEntry& entry : entries)
            appendAction(ctx, m_store->document(), list, entry);
        // An empty list must not stay behind: actions() would take it as the answer and no longer
        // look at the appearance's objects.
        if (!list.first_child())
            m_node.remove_child(list.parent());
    }
    changed();
}

// Only the first action counts, and it must be of type 0 and carry a destination.
bool OfdAnnot::destination(fz_context* ctx, DestinationEntry* out)
{
    const std::vector<ActionEntry> list = actions(ctx);
    if (list.empty() || list.front().type != 0 || !list.front().hasDestination)
        return false;
    *out = list.front().destination;
    return true;
}

bool OfdAnnot::setDestination(fz_context* ctx, const DestinationEntry& d)
{
    // Pages are numbered from 1 here, so the page count itself is still valid. A refused
    // destination leaves the existing actions alone.
    if (d.page < 1 || d.page > m_store->document().pageCount())
        return false;
    ActionEntry entry;
    entry.type = 0;
    entry.hasDestination = true;
    entry.destination = d;
    setActions(ctx, {entry});
    return true;
}

// An Appearance element with nothing inside does not count. Setting Rect alone creates such an
// element, with only a Boundary.
bool OfdAnnot::hasAppearance(fz_context*)
{
    for (pugi::xml_node ap = m_node.first_child(); ap; ap = ap.next_sibling())
        if (isElement(ap, "Appearance") && ap.first_child())
            return true;
    return false;
}

bool OfdAnnot::hasRect() const
{
    for (pugi::xml_node ap = m_node.first_child(); ap; ap = ap.next_sibling())
        if (isElement(ap, "Appearance") && ap.attribute("Boundary"))
            return true;
    return false;
}

// Joins the Boundary boxes of all Appearance elements in millimetres and converts the result to
// page space. Without a usable box it returns a zero rectangle and needs no page, as the matrix is
// not computed.
fz_rect OfdAnnot::appearanceBox(fz_context* ctx)
{
    fz_rect area = fz_empty_rect;
    for (pugi::xml_node ap = m_node.first_child(); ap; ap = ap.next_sibling()) {
        fz_rect box;
        if (isElement(ap, "Appearance") && parseBox(ap.attribute("Boundary").value(), &box))
            area = fz_is_empty_rect(area) ? box : fz_union_rect(area, box);
    }
    if (fz_is_empty_rect(area))
        return fz_make_rect(0, 0, 0, 0);
    return fz_transform_rect(area, fz_invert_matrix(toMm(ctx)));
}

void OfdAnnot::runAppearance(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie* cookie)
{
    const int index = m_store->pageIndexOf(m_pageId);
    if (index < 0)
        return;
    const fz_rect physical = m_store->document().pageBoxes(ctx, index).physical;
    // The points go from millimetres to page space first and then through the caller's matrix. If
    // the page is gone nothing is drawn, whereas setAppearance() throws.
    runAnnotElement(ctx, m_store->document(), index, m_node, dev, fz_concat(ofdToPageSpace(physical), ctm), cookie);
}

void OfdAnnot::setAppearance(fz_context* ctx, const AppearanceProgram& source)
{
    const int index = m_store->pageIndexOf(m_pageId);
    if (index < 0)
        throw std::runtime_error("annotation on no page");
    // Copied so that an empty bbox can be filled in from the annotation's current box, which has
    // to be read before the new appearance is written.
    AppearanceProgram program = source;
    if (fz_is_empty_rect(program.bbox))
        program.bbox = appearanceBox(ctx);
    writeOfdAppearance(ctx, *m_store, m_node, index, program);
    // A drawing of the program's own replaces what a fit kept.
    if (pugi::xml_node kept = extension(kKeptAppearance, false))
        m_node.remove_child(kept);
    changed();
}

// Fits the drawing into rect by working from a kept copy of the original appearance, not from the
// result of the previous fit. Repeated resizing or opacity changes therefore do not add up. The
// first call makes the copy and later ones reuse it until setAppearance() removes it.
void OfdAnnot::fitAppearance(fz_context* ctx, const fz_rect& rect, float opacity)
{
    const fz_rect target = fz_transform_rect(rect, toMm(ctx));
    pugi::xml_node kept = extension(kKeptAppearance, false);
    if (!kept) {
        if (!hasAppearance(ctx))
            throw std::runtime_error("no appearance");
        // The drawing as it is now is what every fit starts from, kept one level further down.
        for (pugi::xml_node ap = m_node.first_child(); ap; ap = ap.next_sibling())
            if (isElement(ap, "Appearance") && !roomBelow(m_node, 1 + heightOf(ap)))
                throw std::length_error("appearance nested too deep");
        kept = extension(kKeptAppearance, true);
        for (pugi::xml_node ap = m_node.first_child(); ap; ap = ap.next_sibling())
            if (isElement(ap, "Appearance"))
                kept.append_copy(ap);
    }
    fitOfdAppearance(ctx, *m_store, m_node, kept, target, opacity);
    changed();
}

// ---- the store ------------------------------------------------------------------------------

OfdAnnotStore::OfdAnnotStore(Document& doc) : m_doc(doc) {}

OfdAnnotStore::~OfdAnnotStore() = default;

// Handles hold the page's serial instead of its index, so the index is looked up at each use;
// callers take a negative result to mean that the page is gone.
int OfdAnnotStore::pageIndexOf(uint64_t pageId) const
{
    return m_doc.indexOfSerial(pageId);
}

// An empty name means the annotation is in no file yet, as while make() sets its first fields.
void OfdAnnotStore::touched(const std::string& file)
{
    if (!file.empty())
        m_doc.markModified(file);
}

unsigned OfdAnnotStore::freeId()
{
    // Above MaxUnitID and every ID of the annotation files listed so far. The files of pages not
    // listed are not read for it: an ID of theirs taken again is told apart when they are listed.
    pugi::xml_node max = child(child(m_doc.documentXml().document_element(), "CommonData"), "MaxUnitID");
    const unsigned long parsed = max ? std::strtoul(trimmed(max.child_value()).c_str(), nullptr, 10) : 0;
    const unsigned stored = parsed < kLastUnitId ? unsigned(parsed) : kLastUnitId;
    // Starts from the higher of the two limits, then steps over IDs in use. With m_maxId 5,
    // MaxUnitID 9 and 10 taken, the result is 11. Nothing is written to the document here.
    unsigned id = std::max(m_maxId, stored);
    while (m_usedIds.count(id + 1))
        ++id;
    if (id >= kLastUnitId)
        throw std::runtime_error("no unit IDs left");
    m_maxId = ++id;
    m_usedIds.insert(id);
    return id;
}

// Takes an ID and records it in MaxUnitID at once, unlike the IDs list() assigns, which wait for
// writeId(). CommonData is checked first so that a malformed document uses up no ID.
unsigned OfdAnnotStore::newId(fz_context*)
{
    pugi::xml_node document = m_doc.documentXml().document_element();
    pugi::xml_node common = child(document, "CommonData");
    if (!common)
        throw std::runtime_error("malformed document");
    const unsigned id = freeId();
    pugi::xml_node max = child(common, "MaxUnitID");
    if (!max)
        max = common.prepend_child((prefixOf(document) + "MaxUnitID").c_str());
    max.text().set(id);
    m_doc.markDocumentXmlModified();
    return id;
}

// Writes an ID that list() had only assigned in memory. Other annotations return at the first
// test, so it can be called on every edit.
void OfdAnnotStore::writeId(OfdAnnot& annot)
{
    const unsigned id = unsigned(annot.id());
    if (!m_unwritten.count(id) || !annot.node())
        return;
    pugi::xml_node document = m_doc.documentXml().document_element();
    pugi::xml_node common = child(document, "CommonData");
    if (!common)
        throw std::runtime_error("malformed document");
    pugi::xml_node node = annot.node();
    if (!node.attribute("ID"))
        node.append_attribute("ID");
    node.attribute("ID").set_value(id);
    m_unwritten.erase(id);
    pugi::xml_node max = child(common, "MaxUnitID");
    const unsigned long stored = max ? std::strtoul(trimmed(max.child_value()).c_str(), nullptr, 10) : 0;
    // MaxUnitID is only ever raised, and the document XML is marked modified only if it changes.
    if (stored >= id)
        return;
    if (!max)
        max = common.prepend_child((prefixOf(document) + "MaxUnitID").c_str());
    max.text().set(id);
    m_doc.markDocumentXmlModified();
}

// Returns the page's handles, reading them on the first call and from the cache afterwards.
// insert(), remove() and sealsChanged() update the cached list in place. A page that is gone gets
// an empty list.
const std::vector<AnnotHandlePtr>& OfdAnnotStore::list(fz_context* ctx, uint64_t pageId)
{
    auto cached = m_pages.find(pageId);
    if (cached != m_pages.end())
        return cached->second.list;
    PageList page;
    const int index = pageIndexOf(pageId);
    if (index >= 0) {
        // The page's annotation files are read within one budget, and kept within what the
        // package keeps; those past either stay as stored, unlisted.
        XmlBudget budget(m_doc.pageLedger(), m_doc.page(index).serial);
        for (const std::string& file : m_doc.annotationFiles(m_doc.page(index).ofdId)) {
            pugi::xml_document* xml = m_doc.editablePart(ctx, file, false, &budget);
            if (!xml)
                continue;
            // With several files the last readable one stays here, and fileFor() gives it for new
            // annotations.
            page.file = file;
            // Done before the file's elements are read, so an ID made up for one of them cannot
            // equal the ID of a later element in the same file.
            m_maxId = std::max(m_maxId, largestId(xml->document_element()));
            for (pugi::xml_node n = xml->document_element().first_child(); n && page.list.size() < kMaxAnnots;
                 n = n.next_sibling()) {
                if (!isElement(n, "Annot"))
                    continue;
                unsigned id = attrId(n, "ID");
                if (!id || m_handles.count(id)) {
                    // Missing or repeated: told apart by a new ID held in memory, which new units
                    // stay above; the element keeps its own until the annotation is edited.
                    id = freeId();
                    m_unwritten.insert(id);
                    m_doc.holdUnitId(id);
                }
                m_usedIds.insert(id);
                auto handle = std::make_shared<OfdAnnot>(this, id, pageId);
                handle->attach(n, file);
                m_handles.emplace(id, handle);
                page.list.push_back(std::move(handle));
            }
        }
    }
    // Seals come after the annotations from the files and are not entered in m_handles.
    if (index >= 0)
        for (AnnotHandlePtr& seal : sealAnnots(ctx, m_doc, index, pageId))
            page.list.push_back(std::move(seal));
    return m_pages.emplace(pageId, std::move(page)).first->second.list;
}

// Rebuilds the seals of the pages already listed; others get theirs when first listed. File
// annotations keep their handles, so pointers to them stay good, while the lists let go of the old
// seal handles.
void OfdAnnotStore::sealsChanged(fz_context* ctx)
{
    for (auto& page : m_pages) {
        auto& list = page.second.list;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const AnnotHandlePtr& a) { return dynamic_cast<SealAnnot*>(a.get()) != nullptr; }),
                   list.end());
        const int index = pageIndexOf(page.first);
        if (index >= 0)
            for (AnnotHandlePtr& seal : sealAnnots(ctx, m_doc, index, page.first))
                list.push_back(std::move(seal));
    }
}

// Returns the file where new annotations of the page go, creating and registering one if the page
// has none. list() must run first, as it finds an existing file and fills the cache entry used
// below.
std::string OfdAnnotStore::fileFor(fz_context* ctx, uint64_t pageId)
{
    list(ctx, pageId);
    PageList& page = m_pages[pageId];
    if (!page.file.empty())
        return page.file;
    const int index = pageIndexOf(pageId);
    const PageEntry& entry = m_doc.page(index);
    const std::string folder = entry.path.empty()
                                   ? Package::folderOf(m_doc.documentPath()) + "Annots/Page_" + std::to_string(index) + "/"
                                   : Package::folderOf(entry.path);
    std::string path;
    for (int n = 1; n < 100000 && path.empty(); ++n) {
        const std::string candidate =
            Package::normalise(folder + (n == 1 ? std::string("Annotation.xml") : "Annotation_" + std::to_string(n) + ".xml"));
        // A name must be free both in the package and among the parts open for editing, since a
        // newly created part may not be in the package yet. The names tried are Annotation.xml,
        // Annotation_2.xml and so on.
        if (!candidate.empty() && !m_doc.package()->has(candidate) && !m_doc.editablePart(ctx, candidate, false))
            path = candidate;
    }
    if (path.empty())
        throw std::runtime_error("no free package path");
    pugi::xml_document* xml = m_doc.editablePart(ctx, path, true);
    const std::string prefix = prefixOf(m_doc.documentXml().document_element());
    pugi::xml_node root = xml->append_child((prefix + "PageAnnot").c_str());
    // The prefix includes its colon, which is cut off for the declaration: ofd: becomes xmlns:ofd,
    // and no prefix becomes plain xmlns.
    const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
    root.append_attribute(ns.c_str()) = "http://www.ofdspec.org/2016";
    m_doc.addAnnotationFile(ctx, entry.ofdId, path);
    m_doc.markModified(path);
    page.file = path;
    return path;
}

// Creates an annotation in a document of its own. It is known to the store but in no page list and
// no file until insert() is called, though its ID is already used up. Returns null for a missing
// page or an invalid subtype.
AnnotHandlePtr OfdAnnotStore::make(fz_context* ctx, uint64_t pageId, int subtype)
{
    if (pageIndexOf(pageId) < 0 || !validSubtype(subtype))
        return nullptr;
    const unsigned id = newId(ctx);
    auto doc = std::make_unique<pugi::xml_document>();
    const std::string prefix = prefixOf(m_doc.documentXml().document_element());
    pugi::xml_node annot = doc->append_child((prefix + "Annot").c_str());
    annot.append_attribute("ID") = id;
    annot.append_attribute("Type") = ofdTypeOf(subtype);
    annot.append_attribute("Subtype") = subtypeName(subtype);
    auto handle = std::make_shared<OfdAnnot>(this, id, pageId);
    handle->detach(std::move(doc));
    // Flag 4 alone makes it printable and visible, and writes all five attributes.
    handle->set(ctx, AnnotField::Flags, AnnotValue::number(4));
    if (subtype == SubtypeFreeText || subtype == SubtypeCallout || subtype == SubtypeTypeWriter) {
        handle->set(ctx, AnnotField::FontSize, AnnotValue::number(12));
        handle->set(ctx, AnnotField::FontColor, AnnotValue::ofNumbers({0}));
    }
    m_handles.emplace(id, handle);
    return handle;
}

// Places a detached annotation before another one, or at the end when before is null or not in the
// page's list. Refuses handles already listed, those of other classes, and those no longer in
// m_handles, as after release().
bool OfdAnnotStore::insert(fz_context* ctx, const AnnotHandlePtr& annot, const AnnotHandle* before)
{
    OfdAnnot* h = own(annot);
    if (!h || h->listed() || !h->node() || m_handles.find(unsigned(h->id())) == m_handles.end())
        return false;
    const uint64_t pageId = h->pageId();
    list(ctx, pageId);
    std::vector<AnnotHandlePtr>& entries = m_pages[pageId].list;
    auto at = entries.end();
    for (auto it = entries.begin(); before && it != entries.end(); ++it)
        if (it->get() == before)
            at = it;
    const OfdAnnot* next = at != entries.end() ? own(*at) : nullptr;
    // Goes into the same file as the annotation it precedes, so that the order in the XML matches
    // the list. If the one it precedes is not an OfdAnnot, it is appended to the page's file and
    // only the list shows the order.
    const std::string file = next ? next->file() : fileFor(ctx, pageId);
    pugi::xml_document* xml = m_doc.editablePart(ctx, file, false);
    if (!xml || !xml->document_element())
        return false;
    writeId(*h);
    pugi::xml_node root = xml->document_element();
    // Refuses an element whose nesting would not fit below the root, before the tree or the list
    // is changed.
    if (!roomBelow(root, heightOf(h->node())))
        return false;
    const pugi::xml_node placed = next ? root.insert_copy_before(h->node(), next->node()) : root.append_copy(h->node());
    if (!placed)
        return false;
    // The handle must move to the copy in the file's tree; otherwise later edits would go to the
    // detached element and not be saved.
    h->attach(placed, file);
    entries.insert(at, annot);
    touched(file);
    return true;
}

// Takes the annotation out of its file and list but keeps the handle usable. It stays in m_handles
// with its element and ID, so insert() can put it back.
bool OfdAnnotStore::remove(fz_context*, const AnnotHandlePtr& annot)
{
    OfdAnnot* h = own(annot);
    if (!h || !h->listed())
        return false;
    const std::string file = h->file();
    auto doc = std::make_unique<pugi::xml_document>();
    // Copied before the removal, because remove_child() destroys the node in the file's tree. The
    // file name is saved for the same reason: it is needed after the handle is detached.
    doc->append_copy(h->node());
    pugi::xml_node node = h->node();
    node.parent().remove_child(node);
    h->detach(std::move(doc));
    std::vector<AnnotHandlePtr>& entries = m_pages[h->pageId()].list;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->get() == h) {
            entries.erase(it);
            break;
        }
    }
    touched(file);
    return true;
}

// Callers may still hold shared pointers, so each handle is dropped before the maps let go of it.
// m_usedIds and m_maxId are kept, so IDs already given out are not given again.
void OfdAnnotStore::release(fz_context*)
{
    for (auto& h : m_handles)
        if (OfdAnnot* a = own(h.second))
            a->drop();
    m_handles.clear();
    m_pages.clear();
    m_unwritten.clear();
}

} // namespace kestrum::ofd
