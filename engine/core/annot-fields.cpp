/*
 * Defines what each annotation field is called, what shape its value must have and how action
 * lists and destinations are turned into bytes. One table links a field's key, type and name, and
 * the lookups and the shape check draw on it. The encoders and decoders are pairs that must handle
 * the same items in the same order. A decoder fills a local object first and hands it over only
 * when the whole input has been accepted.
 */
#include "annot-fields.h"

#include "byte-codec.h"

#include <cmath>
#include <cstring>

namespace kestrum {

namespace {

// Largest magnitude accepted for a stored or decoded number. Values are later narrowed to float,
// which still represents whole numbers of this size exactly.
constexpr double kMaxNumber = 1.0e7;
constexpr size_t kMaxActions = 64;

// Indexed directly by AnnotSubtype, so the order must follow the enum. Slot 0 is null because
// subtypes start at 1.
const char* const kSubtypeNames[] = {nullptr,        "Text",         "Link",      "FreeText",  "FreeTextCallout",
                                     "FreeTextTypeWriter", "Line",   "LineArrow", "Square",    "Circle",
                                     "Polygon",      "PolyLine",     "PolygonCloud", "Highlight", "Underline",
                                     "Squiggly",     "StrikeOut",    "Stamp",     "Caret",     "Other",
                                     "Ink",          "FileAttachment", "Watermark", "Redact"};

// The position is the line ending code, 0 to 9. The last entry doubles as the fallback for unknown
// codes and names.
const char* const kLineEndings[] = {"Butt", "Circle", "ClosedArrow", "Diamond", "OpenArrow",
                                    "RClosedArrow", "ROpenArrow", "Slash", "Square", "None"};

struct FieldInfo {
    AnnotField field;
    FieldType type;
    const char* name;
};

// A field has to be listed here to be usable: wellFormed rejects one that is not, so AnnotAccess
// would drop every attempt to set it. The row order is also the order allFields reports. Some
// names differ from their keys, such as FillColor for InteriorColor and LineWidth for BorderWidth.
const FieldInfo kFields[] = {
    {AnnotField::Rect, FieldType::Numbers, "Rect"},
    {AnnotField::Flags, FieldType::Number, "Flags"},
    {AnnotField::Contents, FieldType::Text, "Contents"},
    {AnnotField::ModDate, FieldType::Text, "ModDate"},
    {AnnotField::Author, FieldType::Text, "Author"},
    {AnnotField::Subject, FieldType::Text, "Subject"},
    {AnnotField::CreationDate, FieldType::Text, "CreationDate"},
    {AnnotField::Opacity, FieldType::Number, "Opacity"},
    {AnnotField::Color, FieldType::Color, "Color"},
    {AnnotField::InteriorColor, FieldType::Color, "FillColor"},
    {AnnotField::BorderColor, FieldType::Color, "BorderColor"},
    {AnnotField::BorderWidth, FieldType::Number, "LineWidth"},
    {AnnotField::BorderStyle, FieldType::Number, "BorderStyle"},
    {AnnotField::BorderDashes, FieldType::Numbers, "DashPattern"},
    {AnnotField::EffectKind, FieldType::Number, "EffectKind"},
    {AnnotField::EffectIntensity, FieldType::Number, "EffectIntensity"},
    {AnnotField::LinePoints, FieldType::Numbers, "Line"},
    {AnnotField::LineEndings, FieldType::Numbers, "LineEndings"},
    {AnnotField::Vertices, FieldType::Points, "Vertices"},
    {AnnotField::InkList, FieldType::Ink, "InkList"},
    {AnnotField::QuadPoints, FieldType::Points, "QuadPoints"},
    {AnnotField::Margins, FieldType::Numbers, "Margins"},
    {AnnotField::HighlightMode, FieldType::Number, "HighlightMode"},
    {AnnotField::StampName, FieldType::Text, "StampName"},
    {AnnotField::TextFill, FieldType::Color, "TextFillColor"},
    {AnnotField::FontName, FieldType::Text, "FontName"},
    {AnnotField::FontSize, FieldType::Number, "FontSize"},
    {AnnotField::FontColor, FieldType::Color, "FontColor"},
    {AnnotField::Bold, FieldType::Number, "Bold"},
    {AnnotField::Italic, FieldType::Number, "Italic"},
    {AnnotField::Alignment, FieldType::Number, "Alignment"},
    {AnnotField::TextOptions, FieldType::Number, "TextOptions"},
    {AnnotField::TextExtraOptions, FieldType::Number, "TextExtraOptions"},
    {AnnotField::RichText, FieldType::Text, "RichText"},
    {AnnotField::Actions, FieldType::Text, "Actions"},
    {AnnotField::Destination, FieldType::Text, "Destination"},
    {AnnotField::Rotation, FieldType::Number, "Rotate"},
};

// Null for a key that is not in the table; callers turn that into their own fallback.
const FieldInfo* info(AnnotField field)
{
    for (const FieldInfo& f : kFields)
        if (f.field == field)
            return &f;
    return nullptr;
}

// Writes the items in exactly the order readDestination expects them. The page index travels as a
// double.
void writeDestination(ByteWriter& w, const DestinationEntry& d)
{
    w.u32(uint32_t(d.fit));
    w.f64(double(d.page));
    w.f64(d.left);
    w.f64(d.top);
    w.f64(d.right);
    w.f64(d.bottom);
    w.f64(d.zoom);
    w.bytes(d.name);
}

// Rejects NaN, infinities and numbers beyond kMaxNumber, and leaves the target alone when it
// fails.
bool readFloat(ByteReader& r, float* out)
{
    double v;
    if (!r.f64(&v) || !std::isfinite(v) || std::fabs(v) > kMaxNumber)
        return false;
    *out = float(v);
    return true;
}

// Fills the destination step by step, so after a failure it may be half written. Callers therefore
// pass a local object.
bool readDestination(ByteReader& r, DestinationEntry* d)
{
    uint32_t fit;
    double page;
    // The page is range-checked while still a double, because converting an infinite or oversized
    // double to an integer is undefined.
    if (!r.u32(&fit) || fit > 4 || !r.f64(&page) || !std::isfinite(page) || std::fabs(page) > 1e7)
        return false;
    d->fit = int(fit);
    d->page = int64_t(page);
    return readFloat(r, &d->left) && readFloat(r, &d->top) && readFloat(r, &d->right) && readFloat(r, &d->bottom)
           && readFloat(r, &d->zoom) && r.bytes(&d->name, 4096);
}

} // namespace

// Guards the index into kSubtypeNames, so the upper bound must grow together with the enum and
// that table.
bool validSubtype(int subtype)
{
    return subtype >= 1 && subtype <= 23;
}

// Subtypes 1 to 18 keep their number and the later ones are renumbered: ink 20 becomes 19,
// watermark 22 becomes 23, redaction 23 becomes 24. SubtypeOther and invalid numbers give 22.
int kindOfSubtype(int subtype)
{
    if (subtype >= 1 && subtype <= 18)
        return subtype;
    switch (subtype) {
    case SubtypeInk:
        return 19;
    case SubtypeFileAttachment:
        return 21;
    case SubtypeWatermark:
        return 23;
    case SubtypeRedact:
        return 24;
    default:
        return 22;
    }
}

bool isMarkupSubtype(int subtype)
{
    return validSubtype(subtype) && subtype != SubtypeLink;
}

const char* subtypeName(int subtype)
{
    return validSubtype(subtype) ? kSubtypeNames[subtype] : nullptr;
}

int subtypeOfName(const std::string& name)
{
    // Starts at 1 because entry 0 is a null pointer, which must not be compared with a string. The
    // result 0 for an unknown name is one that validSubtype refuses.
    for (int i = 1; i <= 23; ++i)
        if (name == kSubtypeNames[i])
            return i;
    return 0;
}

const char* lineEndingName(int code)
{
    return code >= 0 && code <= 9 ? kLineEndings[code] : kLineEndings[9];
}

// A null name skips the loop and gives 9, as does an unknown name, so neither can be told apart
// from None.
int lineEndingCode(const char* name)
{
    for (int i = 0; i <= 9 && name; ++i)
        if (std::strcmp(name, kLineEndings[i]) == 0)
            return i;
    return 9;
}

FieldType fieldType(AnnotField field)
{
    const FieldInfo* f = info(field);
    return f ? f->type : FieldType::Text;
}

// Built once on the first call; the returned reference stays valid for the rest of the run.
const std::vector<AnnotField>& allFields()
{
    static const std::vector<AnnotField> fields = [] {
        std::vector<AnnotField> v;
        for (const FieldInfo& f : kFields)
            v.push_back(f.field);
        return v;
    }();
    return fields;
}

const char* fieldName(AnnotField field)
{
    const FieldInfo* f = info(field);
    return f ? f->name : "";
}

// Matches the exact spelling, case included, and leaves the output untouched when nothing matches.
bool fieldOfName(const std::string& name, AnnotField* out)
{
    for (const FieldInfo& f : kFields) {
        if (name == f.name) {
            *out = f.field;
            return true;
        }
    }
    return false;
}

// Margins are left out: they are distances, not positions, so moving the page space must not shift
// them.
bool isGeometryField(AnnotField field)
{
    return field == AnnotField::Rect || field == AnnotField::LinePoints || field == AnnotField::Vertices
           || field == AnnotField::InkList || field == AnnotField::QuadPoints;
}

bool wellFormed(AnnotField field, const AnnotValue& value)
{
    if (!info(field))
        return false;
    // An absent value is the way to clear a field and has to be completely empty.
    if (!value.present)
        return value.numbers.empty() && value.counts.empty() && value.text.empty();
    for (double v : value.numbers)
        if (!std::isfinite(v) || std::fabs(v) > kMaxNumber)
            return false;
    const size_t n = value.numbers.size();
    switch (fieldType(field)) {
    case FieldType::Number:
        // No rotation is expressed by leaving the field out, so an explicit 0 is rejected along
        // with angles that are not quarter turns.
        if (field == AnnotField::Rotation)
            return n == 1 && value.counts.empty() && (value.numbers[0] == 90 || value.numbers[0] == 180
                                                      || value.numbers[0] == 270);
        return n == 1 && value.counts.empty();
    case FieldType::Numbers:
        if (!value.counts.empty())
            return false;
        if (field == AnnotField::Rect || field == AnnotField::LinePoints || field == AnnotField::Margins)
            return n == 4;
        if (field == AnnotField::LineEndings)
            return n == 2;
        // The remaining lists, such as dash patterns, may have any length.
        return true;
    case FieldType::Color:
        return value.counts.empty() && (n == 1 || n == 3 || n == 4);
    case FieldType::Points:
        // Points come as x, y pairs, so the count must be even; an empty list passes.
        return value.counts.empty() && n % 2 == 0;
    case FieldType::Ink: {
        size_t total = 0;
        for (int c : value.counts) {
            // A negative count has to be caught before the cast, which would turn it into a huge
            // unsigned number.
            if (c < 0)
                return false;
            total += size_t(c);
        }
        // Counts are in points and each point takes two numbers: strokes of 3 and 2 points need 10
        // numbers.
        return total * 2 == n;
    }
    case FieldType::Text:
        return n == 0 && value.counts.empty();
    }
    return false;
}

std::string encodeActions(const std::vector<ActionEntry>& actions)
{
    ByteWriter w;
    w.u32(uint32_t(actions.size()));
    for (const ActionEntry& a : actions) {
        w.u32(uint32_t(a.type));
        w.u8(a.hasDestination ? 1 : 0);
        // The destination is written even when the flag says there is none, so every record has
        // the same sequence and the reader needs no branch.
        writeDestination(w, a.destination);
        w.bytes(a.uri);
        w.bytes(a.file);
    }
    return w.take();
}

// Refuses the whole list if one record is bad or the count is above kMaxActions; the caller's
// vector changes only on success.
bool decodeActions(const std::string& bytes, std::vector<ActionEntry>* out)
{
    ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    uint32_t n;
    if (!r.count(&n, 64) || n > kMaxActions)
        return false;
    std::vector<ActionEntry> list;
    for (uint32_t i = 0; i < n; ++i) {
        ActionEntry a;
        uint32_t type;
        uint8_t has;
        if (!r.u32(&type) || type > 1000 || !r.u8(&has) || has > 1 || !readDestination(r, &a.destination)
            || !r.bytes(&a.uri, 65536) || !r.bytes(&a.file, 65536))
            return false;
        a.type = int(type);
        a.hasDestination = has != 0;
        list.push_back(std::move(a));
    }
    // Bytes left over mean that the text is not a plain action list, so it is rejected.
    if (r.left() != 0)
        return false;
    *out = std::move(list);
    return true;
}

std::string encodeDestination(const DestinationEntry& d)
{
    ByteWriter w;
    writeDestination(w, d);
    return w.take();
}

bool decodeDestination(const std::string& bytes, DestinationEntry* out)
{
    ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    DestinationEntry d;
    // As with action lists, trailing bytes make the input invalid.
    if (!readDestination(r, &d) || r.left() != 0)
        return false;
    *out = std::move(d);
    return true;
}

// Moves each pair on its own and leaves an odd last number as it is. Corners are not sorted again:
// a quarter turn counter-clockwise takes 0 0 10 20 to 0 0 -20 10, so a rectangle needs reordering
// by the caller. Stroke counts are untouched, which keeps ink lists divided as before.
void transformPoints(AnnotValue* value, const fz_matrix& m)
{
    std::vector<double>& v = value->numbers;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        const fz_point p = fz_transform_point_xy(float(v[i]), float(v[i + 1]), m);
        v[i] = p.x;
        v[i + 1] = p.y;
    }
}

} // namespace kestrum
