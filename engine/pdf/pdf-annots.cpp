/*
 * Reads, changes, creates and lists the annotations of PDF pages. A PdfAnnot wraps one annotation
 * object and turns its dictionary keys into typed values and back, while PdfAnnotStore keeps one
 * handle per object number and a cached list per page. A new annotation goes through make or
 * adopt, gets its fields, and appears on the page once insert has put it into both /Annots and the
 * cached list. Changes to the rectangle, the appearance or the list make the backend forget its
 * loaded page. MuPDF calls that can throw are mostly wrapped in fzCall, which turns their errors
 * into C++ exceptions.
 */
#include "pdf-annots.h"

#include "core/fz-holders.h"
#include "core/name-codes.h"
#include "core/annot-values.h"
#include "core/geometry.h"
#include "core/number-text.h"
#include "core/rich-text.h"
#include "pdf/pdf-actions.h"
#include "pdf/pdf-appearance.h"
#include "pdf/pdf-backend.h"
#include "core/messages.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace kestrum::pdf {

namespace {

constexpr size_t kMaxAnnots = 100000;
// Limit of 4194304 numbers for one array; for ink it is also tested between strokes.
constexpr size_t kMaxNumbers = 1u << 22;
// Bits of the annotation flags /F as PDF defines them: 2 is Hidden and 32 is NoView. runLinks
// skips a link that has either.
constexpr int kHidden = 2;
constexpr int kNoView = 32;

// Sub-dictionary of the annotation that holds the custom values, the seal's SignId among them.
const char* const kCustomKey = "KstCustom";

// One row ties a subtype number to its /Subtype name and, where several numbers share that name,
// to the /IT intent that tells them apart.
struct SubtypeName {
    int subtype;
    const char* name;
    const char* intent;
};

// Searched by name in pdfAnnotSubtype and by number in pdfPutSubtype. A row without an intent is
// the fallback for its name. SubtypeOther has a row of its own, so writing it gives /Screen,
// although unknown names also read as SubtypeOther.
const SubtypeName kSubtypes[] = {
    {SubtypeNote, "Text", nullptr},
    {SubtypeLink, "Link", nullptr},
    {SubtypeFreeText, "FreeText", nullptr},
    {SubtypeCallout, "FreeText", "FreeTextCallout"},
    {SubtypeTypeWriter, "FreeText", "FreeTextTypeWriter"},
    {SubtypeLine, "Line", nullptr},
    {SubtypeArrow, "Line", "LineArrow"},
    {SubtypeSquare, "Square", nullptr},
    {SubtypeCircle, "Circle", nullptr},
    {SubtypePolygon, "Polygon", nullptr},
    {SubtypePolyLine, "PolyLine", nullptr},
    {SubtypeCloud, "Polygon", "PolygonCloud"},
    {SubtypeHighlight, "Highlight", nullptr},
    {SubtypeUnderline, "Underline", nullptr},
    {SubtypeSquiggly, "Squiggly", nullptr},
    {SubtypeStrikeOut, "StrikeOut", nullptr},
    {SubtypeStamp, "Stamp", nullptr},
    {SubtypeCaret, "Caret", nullptr},
    {SubtypeOther, "Screen", nullptr},
    {SubtypeInk, "Ink", nullptr},
    {SubtypeFileAttachment, "FileAttachment", nullptr},
    {SubtypeWatermark, "Watermark", nullptr},
    {SubtypeRedact, "Redact", nullptr},
};

const NameCode kBorderStyles[] = {{"B", 0}, {"D", 1}, {"I", 2}, {"S", 3}, {"U", 4}};
// P and T share code 1, so the number no longer tells which of the two was in the file.
const NameCode kHighlightModes[] = {{"I", 0}, {"P", 1}, {"O", 2}, {"N", 3}, {"T", 1}};

// Keeps the position of each element: one that is not a finite number becomes 0 and is not
// skipped, so coordinate pairs stay aligned.
std::vector<double> numbersOf(fz_context* ctx, pdf_obj* array)
{
    std::vector<double> v;
    const int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n && v.size() < kMaxNumbers; ++i) {
        const double d = pdf_to_real(ctx, pdf_array_get(ctx, array, i));
        v.push_back(std::isfinite(d) ? d : 0.0);
    }
    return v;
}

AnnotValue arrayValue(fz_context* ctx, pdf_obj* array)
{
    if (!pdf_is_array(ctx, array))
        return AnnotValue::none();
    return AnnotValue::ofNumbers(numbersOf(ctx, array));
}

// Accepts 1, 3 or 4 components, for grey, RGB and CMYK, and limits each to 0 to 1, so [1.2 0 -1]
// reads as 1, 0, 0. Other lengths are reported as no colour.
AnnotValue colorValue(fz_context* ctx, pdf_obj* array)
{
    if (!pdf_is_array(ctx, array))
        return AnnotValue::none();
    std::vector<double> v = numbersOf(ctx, array);
    if (v.size() != 1 && v.size() != 3 && v.size() != 4)
        return AnnotValue::none(); // [] is transparent
    for (double& d : v)
        d = std::min(1.0, std::max(0.0, d));
    return AnnotValue::ofNumbers(std::move(v));
}

AnnotValue numberValue(fz_context* ctx, pdf_obj* obj)
{
    if (!pdf_is_number(ctx, obj))
        return AnnotValue::none();
    const double d = pdf_to_real(ctx, obj);
    return std::isfinite(d) ? AnnotValue::number(d) : AnnotValue::none();
}

// Text can be held in a string or in a stream. Stream bytes are returned as they are, while a
// string is converted from its PDF encoding to UTF-8.
std::string textOf(fz_context* ctx, pdf_obj* obj)
{
    if (pdf_is_stream(ctx, obj)) {
        LocalBuffer buf(ctx);
        // A stream that cannot be loaded is reported and read as empty, so one damaged text does
        // not stop the reading of the other fields.
        try {
            buf.reset(fzCall(ctx, [&] { return pdf_load_stream(ctx, obj); }));
        } catch (...) {
            reportCaught("textOf");
            return std::string();
        }
        unsigned char* bytes = nullptr;
        const size_t length = fz_buffer_storage(ctx, buf.get(), &bytes);
        return std::string(reinterpret_cast<const char*>(bytes), length);
    }
    const char* text = fzCall(ctx, [&] { return pdf_to_text_string(ctx, obj); });
    return text ? text : "";
}

// Keeps an absent key apart from an empty text: a missing or wrongly typed object gives none, an
// empty string gives a present value.
AnnotValue textValue(fz_context* ctx, pdf_obj* obj)
{
    if (!pdf_is_string(ctx, obj) && !pdf_is_stream(ctx, obj))
        return AnnotValue::none();
    return AnnotValue::ofText(textOf(ctx, obj));
}

// Text attributes kept in /DA, /DS and /Q.
struct TextKeys {
    // These tell which keys were found, so that get can report an attribute as absent when no key
    // could have supplied it.
    bool hasDa = false, hasDs = false, hasQ = false;
    TextAttribute a;
};

// Merges three overlapping sources into one set of attributes. The order matters: /DA fills in
// font, size and colour, /DS is then parsed over the same attributes, and /Q comes last for the
// alignment.
TextKeys readTextKeys(fz_context* ctx, pdf_obj* dict)
{
    TextKeys t;
    pdf_obj* da = pdf_dict_get(ctx, dict, PDF_NAME(DA));
    if (pdf_is_string(ctx, da)) {
        t.hasDa = true;
        const char* font = nullptr;
        float size = 0;
        int n = 0;
        float color[4] = {0, 0, 0, 0};
        try {
            // A default appearance that fails to parse is reported and the locals keep what they
            // hold by then; /DS and /Q are still read.
            fzCall(ctx, [&] { pdf_parse_default_appearance(ctx, pdf_to_str_buf(ctx, da), &font, &size, &n, color); });
        } catch (...) {
            reportCaught("readTextKeys");
        }
        t.a.fontName = font ? font : "";
        // A size must be finite, above 0 and below 2000. Others, such as 2500, become 0, which
        // stands for no usable size, and defaultAppearance later turns that into 12.
        t.a.size = std::isfinite(size) && size > 0 && size < 2000 ? size : 0;
        t.a.color = apColor(color, n);
    }
    pdf_obj* ds = pdf_dict_get(ctx, dict, PDF_NAME(DS));
    if (pdf_is_string(ctx, ds)) {
        t.hasDs = true;
        parseStyle(textOf(ctx, ds), &t.a);
    }
    pdf_obj* q = pdf_dict_get(ctx, dict, PDF_NAME(Q));
    if (pdf_is_int(ctx, q)) {
        t.hasQ = true;
        const int v = pdf_to_int(ctx, q);
        // /Q can express 0, 1 and 2. An alignment of 3 that came from /DS is therefore kept, while
        // for the other values /Q wins: /DS with 1 and /Q 2 give 2.
        if (t.a.alignment != 3)
            t.a.alignment = v >= 0 && v <= 2 ? (v == 1 ? 1 : v == 2 ? 2 : 0) : 0;
    }
    return t;
}

// Builds the /DA text. The font in it is always /Helv whatever a.fontName holds; writeTextKeys
// hands the full attributes to writeStyle for /DS.
std::string defaultAppearance(const TextAttribute& a)
{
    std::string s = "/Helv " + fixedText(a.size > 0 ? a.size : 12) + " Tf";
    const ApColor& c = a.color;
    if (!c.n)
        return s + " 0 g";
    for (int i = 0; i < c.n; ++i)
        s += " " + fixedText(c.v[i]);
    // The number of components picks the operator: 1 gives g, 4 gives k and otherwise rg, so red
    // ends in "1 0 0 rg" with the numbers as fixedText prints them.
    return s + (c.n == 1 ? " g" : c.n == 4 ? " k" : " rg");
}


} // namespace

pdf_document* PdfAnnot::doc() const
{
    return m_store->document();
}

int PdfAnnot::subtype(fz_context* ctx)
{
    return pdfAnnotSubtype(ctx, m_ref);
}

fz_rect PdfAnnot::appearanceBox(fz_context* ctx)
{
    return pdf_to_rect(ctx, pdf_dict_get(ctx, m_ref, PDF_NAME(Rect)));
}

// Finds the normal appearance. /N is either the form stream itself or a dictionary of states, from
// which /AS picks one. The result is borrowed from the annotation and must be kept by a caller
// that wants it beyond the next change; null means there is nothing to draw.
pdf_obj* PdfAnnot::appearance(fz_context* ctx) const
{
    pdf_obj* n = pdf_dict_getl(ctx, m_ref, PDF_NAME(AP), PDF_NAME(N), nullptr);
    if (pdf_is_stream(ctx, n))
        return n;
    if (pdf_is_dict(ctx, n)) {
        pdf_obj* state = pdf_dict_get(ctx, n, pdf_dict_get(ctx, m_ref, PDF_NAME(AS)));
        if (pdf_is_stream(ctx, state))
            return state;
    }
    return nullptr;
}

namespace {

// Takes over the caller's reference to value; null removes the key.
void putOrDelete(fz_context* ctx, pdf_obj* dict, pdf_obj* key, pdf_obj* value)
{
    fzCall(ctx, [&] {
        if (value)
            pdf_dict_put_drop(ctx, dict, key, value);
        else
            pdf_dict_del(ctx, dict, key);
    });
}

// Replaces the whole array. An absent value removes the key, while a present but empty one writes
// [], which is how a transparent colour is stored.
void putNumbers(fz_context* ctx, pdf_obj* dict, pdf_obj* key, const AnnotValue& value)
{
    if (!value.present) {
        putOrDelete(ctx, dict, key, nullptr);
        return;
    }
    const std::vector<double>& v = value.numbers;
    fzCall(ctx, [&] {
        pdf_obj* array = pdf_dict_put_array(ctx, dict, key, int(v.size()));
        for (size_t i = 0; i < v.size(); ++i)
            pdf_array_push_real(ctx, array, v[i]);
    });
}

// Returns the sub-dictionary for writing and creates it when it is missing or of another type. The
// field writers call it just when there is a value to store, so removing a field does not create
// an empty dictionary.
pdf_obj* subDict(fz_context* ctx, pdf_obj* annot, pdf_obj* key)
{
    pdf_obj* sub = pdf_dict_get(ctx, annot, key);
    if (pdf_is_dict(ctx, sub))
        return sub;
    return fzCall(ctx, [&] { return pdf_dict_put_dict(ctx, annot, key, 4); });
}

// Writes all three keys together so that they agree.
void writeTextKeys(fz_context* ctx, pdf_obj* annot, const TextKeys& keys)
{
    const std::string da = defaultAppearance(keys.a);
    const std::string ds = writeStyle(keys.a, true);
    // Alignment 3 has no number in /Q and is written as 0. readTextKeys lets a 3 from /DS stand
    // against that 0.
    const int q = keys.a.alignment == 1 ? 1 : keys.a.alignment == 2 ? 2 : 0;
    fzCall(ctx, [&] {
        pdf_dict_put_string(ctx, annot, PDF_NAME(DA), da.c_str(), da.size());
        pdf_dict_put_text_string(ctx, annot, PDF_NAME(DS), ds.c_str());
        pdf_dict_put_int(ctx, annot, PDF_NAME(Q), q);
    });
}

} // namespace

// Reads one field straight from the dictionary on each call; nothing is cached. A missing key or
// an unsuitable type gives none, so callers can tell it from a stored zero.
AnnotValue PdfAnnot::get(fz_context* ctx, AnnotField field)
{
    pdf_obj* d = m_ref;
    switch (field) {
    case AnnotField::Rect: {
        pdf_obj* r = pdf_dict_get(ctx, d, PDF_NAME(Rect));
        if (!pdf_is_array(ctx, r))
            return AnnotValue::none();
        // pdf_to_rect puts the corners in order, so [100 50 0 10] reads as 0, 10, 100, 50.
        const fz_rect rect = pdf_to_rect(ctx, r);
        return AnnotValue::ofNumbers({rect.x0, rect.y0, rect.x1, rect.y1});
    }
    case AnnotField::Flags:
        return pdf_is_int(ctx, pdf_dict_get(ctx, d, PDF_NAME(F))) ? AnnotValue::number(pdf_dict_get_int(ctx, d, PDF_NAME(F)))
                                                                  : AnnotValue::none();
    case AnnotField::Contents:
        return textValue(ctx, pdf_dict_get(ctx, d, PDF_NAME(Contents)));
    case AnnotField::ModDate:
        return textValue(ctx, pdf_dict_get(ctx, d, PDF_NAME(M)));
    case AnnotField::Author:
        return textValue(ctx, pdf_dict_get(ctx, d, PDF_NAME(T)));
    case AnnotField::Subject:
        return textValue(ctx, pdf_dict_gets(ctx, d, "Subj"));
    case AnnotField::CreationDate:
        return textValue(ctx, pdf_dict_get(ctx, d, PDF_NAME(CreationDate)));
    case AnnotField::Opacity:
        return numberValue(ctx, pdf_dict_get(ctx, d, PDF_NAME(CA)));
    case AnnotField::Color:
        return colorValue(ctx, pdf_dict_get(ctx, d, PDF_NAME(C)));
    case AnnotField::InteriorColor:
        return colorValue(ctx, pdf_dict_get(ctx, d, PDF_NAME(IC)));
    case AnnotField::BorderColor:
        return colorValue(ctx, pdf_dict_gets(ctx, d, "KstBorderColor"));
    case AnnotField::TextFill:
        return colorValue(ctx, pdf_dict_gets(ctx, d, "KstFillColor"));
    case AnnotField::BorderWidth: {
        // The width in the border style dictionary comes first. Otherwise the third element of the
        // older /Border array is used, so [0 0 2] gives 2.
        pdf_obj* w = pdf_dict_getl(ctx, d, PDF_NAME(BS), PDF_NAME(W), nullptr);
        if (pdf_is_number(ctx, w))
            return numberValue(ctx, w);
        pdf_obj* border = pdf_dict_get(ctx, d, PDF_NAME(Border));
        return pdf_array_len(ctx, border) >= 3 ? numberValue(ctx, pdf_array_get(ctx, border, 2)) : AnnotValue::none();
    }
    case AnnotField::BorderStyle: {
        pdf_obj* s = pdf_dict_getl(ctx, d, PDF_NAME(BS), PDF_NAME(S), nullptr);
        // An unknown style name reads as 3, the code of S, a solid border.
        return pdf_is_name(ctx, s) ? AnnotValue::number(codeOf(kBorderStyles, pdf_to_name(ctx, s), 3)) : AnnotValue::none();
    }
    case AnnotField::BorderDashes:
        return arrayValue(ctx, pdf_dict_getl(ctx, d, PDF_NAME(BS), PDF_NAME(D), nullptr));
    case AnnotField::EffectKind: {
        pdf_obj* be = pdf_dict_get(ctx, d, PDF_NAME(BE));
        if (!pdf_is_dict(ctx, be))
            return AnnotValue::none();
        // With /BE present, /S /C, the cloudy effect, gives 0 and any other value or none gives 1.
        return AnnotValue::number(pdf_name_eq(ctx, pdf_dict_get(ctx, be, PDF_NAME(S)), PDF_NAME(C)) ? 0 : 1);
    }
    case AnnotField::EffectIntensity:
        return numberValue(ctx, pdf_dict_getl(ctx, d, PDF_NAME(BE), PDF_NAME(I), nullptr));
    case AnnotField::LinePoints: {
        AnnotValue v = arrayValue(ctx, pdf_dict_get(ctx, d, PDF_NAME(L)));
        // A line needs exactly two points; an array of another length counts as no line.
        return v.numbers.size() == 4 ? v : AnnotValue::none();
    }
    case AnnotField::LineEndings: {
        pdf_obj* le = pdf_dict_get(ctx, d, PDF_NAME(LE));
        if (!pdf_is_array(ctx, le))
            return AnnotValue::none();
        return AnnotValue::ofNumbers({double(lineEndingCode(pdf_to_name(ctx, pdf_array_get(ctx, le, 0)))),
                                      double(lineEndingCode(pdf_to_name(ctx, pdf_array_get(ctx, le, 1))))});
    }
    case AnnotField::Vertices:
    case AnnotField::QuadPoints: {
        AnnotValue v = arrayValue(ctx, pdf_dict_get(ctx, d, field == AnnotField::Vertices ? PDF_NAME(Vertices) : PDF_NAME(QuadPoints)));
        // Coordinates come in pairs, so a single number left at the end is dropped: 5 numbers give
        // 2 points.
        if (v.numbers.size() % 2)
            v.numbers.pop_back();
        return v;
    }
    case AnnotField::InkList: {
        pdf_obj* ink = pdf_dict_get(ctx, d, PDF_NAME(InkList));
        if (!pdf_is_array(ctx, ink))
            return AnnotValue::none();
        // The strokes are joined into one flat list, and counts holds the number of points of
        // each. [[0 0 5 5] [1 1 2 2 3]] gives counts 2, 2 and 8 numbers, the odd 3 being dropped.
        // The sum of counts times two thus equals the size of numbers, and the writer relies on
        // that.
        AnnotValue v;
        v.present = true;
        const int n = pdf_array_len(ctx, ink);
        for (int i = 0; i < n && v.numbers.size() < kMaxNumbers; ++i) {
            std::vector<double> stroke = numbersOf(ctx, pdf_array_get(ctx, ink, i));
            if (stroke.size() % 2)
                stroke.pop_back();
            v.counts.push_back(int(stroke.size() / 2));
            v.numbers.insert(v.numbers.end(), stroke.begin(), stroke.end());
        }
        return v;
    }
    case AnnotField::Margins: {
        AnnotValue v = arrayValue(ctx, pdf_dict_gets(ctx, d, "RD"));
        if (v.numbers.size() != 4)
            return AnnotValue::none();
        // The second and fourth numbers change places, so /RD [1 2 3 4] becomes 1, 4, 3, 2. The
        // writer makes the same exchange, which restores the order in the file.
        return AnnotValue::ofNumbers({v.numbers[0], v.numbers[3], v.numbers[2], v.numbers[1]}); // [l t r b]
    }
    case AnnotField::HighlightMode: {
        pdf_obj* h = pdf_dict_get(ctx, d, PDF_NAME(H));
        return pdf_is_name(ctx, h) ? AnnotValue::number(codeOf(kHighlightModes, pdf_to_name(ctx, h), 0)) : AnnotValue::none();
    }
    case AnnotField::StampName: {
        pdf_obj* name = pdf_dict_get(ctx, d, PDF_NAME(Name));
        // The stamp name is normally a name object, but a string is accepted too. Writing turns it
        // into a name.
        if (pdf_is_name(ctx, name))
            return AnnotValue::ofText(pdf_to_name(ctx, name));
        return textValue(ctx, name);
    }
    case AnnotField::FontName:
    case AnnotField::FontSize:
    case AnnotField::FontColor:
    case AnnotField::Bold:
    case AnnotField::Italic:
    case AnnotField::Alignment: {
        // These six fields have no key of their own; each is taken from the merged result of /DA,
        // /DS and /Q.
        const TextKeys t = readTextKeys(ctx, d);
        switch (field) {
        case AnnotField::FontName:
            return (t.hasDa || t.hasDs) && !t.a.fontName.empty() ? AnnotValue::ofText(t.a.fontName) : AnnotValue::none();
        // The size may be 0 here, when a key was found but held no usable size.
        case AnnotField::FontSize:
            return t.hasDa || t.hasDs ? AnnotValue::number(t.a.size) : AnnotValue::none();
        case AnnotField::FontColor: {
            if (!t.a.color.n)
                return AnnotValue::none();
            std::vector<double> v;
            for (int i = 0; i < t.a.color.n; ++i)
                v.push_back(t.a.color.v[i]);
            return AnnotValue::ofNumbers(std::move(v));
        }
        case AnnotField::Bold:
            // Bold and italic can come from /DS alone, so without it they are absent and not
            // false.
            return t.hasDs ? AnnotValue::number(t.a.bold ? 1 : 0) : AnnotValue::none();
        case AnnotField::Italic:
            return t.hasDs ? AnnotValue::number(t.a.italic ? 1 : 0) : AnnotValue::none();
        default:
            return t.hasQ || t.hasDs ? AnnotValue::number(t.a.alignment) : AnnotValue::none();
        }
    }
    case AnnotField::TextOptions:
        return numberValue(ctx, pdf_dict_gets(ctx, d, "KstTextOptions"));
    case AnnotField::TextExtraOptions:
        return numberValue(ctx, pdf_dict_gets(ctx, d, "KstTextExtraOptions"));
    case AnnotField::RichText:
        return textValue(ctx, pdf_dict_get(ctx, d, PDF_NAME(RC)));
    case AnnotField::Rotation: {
        // Quarter turns only, however many times round.
        pdf_obj* r = pdf_dict_get(ctx, d, PDF_NAME(Rotate));
        const int degrees = pdf_is_number(ctx, r) ? normalizeRotation(pdf_to_real(ctx, r)) : 0;
        // A turn of 0 is reported as absent, so /Rotate 0, a full turn and a missing key look the
        // same to the caller.
        return degrees ? AnnotValue::number(degrees) : AnnotValue::none();
    }
    case AnnotField::Actions:
    case AnnotField::Destination:
        // Not a plain value: actions() and destination() read these.
        return AnnotValue::none();
    }
    return AnnotValue::none();
}

// The counterpart of PdfAnnot::get, taking a bare dictionary so that no handle is needed. In
// general an absent value removes the key; /Rect is the exception and becomes an empty rectangle.
// It does not tell the store about a changed page, which PdfAnnot::set does for the rectangle.
void writePdfAnnotField(fz_context* ctx, pdf_obj* annot, AnnotField field, const AnnotValue& value)
{
    pdf_obj* d = annot;
    const bool has = value.present;
    const double n0 = value.first(0);
    auto putText = [&](pdf_obj* key) {
        const std::string& text = value.text;
        fzCall(ctx, [&] {
            if (has)
                pdf_dict_put_text_string(ctx, d, key, text.c_str());
            else
                pdf_dict_del(ctx, d, key);
        });
    };
    // Integer fields are rounded to the nearest whole number, halves away from zero: 2.5 is stored
    // as 3.
    auto putNumber = [&](pdf_obj* dict, pdf_obj* key, bool integer) {
        fzCall(ctx, [&] {
            if (!has)
                pdf_dict_del(ctx, dict, key);
            else if (integer)
                pdf_dict_put_int(ctx, dict, key, int64_t(std::llround(n0)));
            else
                pdf_dict_put_real(ctx, dict, key, n0);
        });
    };
    // For keys that have no constant in MuPDF's name table. The name object lives as long as the
    // put call, and the dictionary holds its own reference afterwards.
    auto privateKey = [&](const char* name, std::function<void(pdf_obj*)> put) {
        LocalObj key(ctx, fzCall(ctx, [&] { return pdf_new_name(ctx, name); }));
        put(key.get());
    };
    switch (field) {
    case AnnotField::Rect: {
        // A present rectangle must have four numbers, since they are read by index.
        const fz_rect r = has ? fz_make_rect(float(value.numbers[0]), float(value.numbers[1]), float(value.numbers[2]),
                                             float(value.numbers[3]))
                              : fz_make_rect(0, 0, 0, 0);
        fzCall(ctx, [&] { pdf_dict_put_rect(ctx, d, PDF_NAME(Rect), r); });
        break;
    }
    case AnnotField::Flags:
        putNumber(d, PDF_NAME(F), true);
        break;
    case AnnotField::Contents:
        putText(PDF_NAME(Contents));
        break;
    case AnnotField::ModDate:
        putText(PDF_NAME(M));
        break;
    case AnnotField::Author:
        putText(PDF_NAME(T));
        break;
    case AnnotField::Subject:
        privateKey("Subj", [&](pdf_obj* key) { putText(key); });
        break;
    case AnnotField::CreationDate:
        putText(PDF_NAME(CreationDate));
        break;
    case AnnotField::Opacity:
        putNumber(d, PDF_NAME(CA), false);
        break;
    case AnnotField::Color:
        putNumbers(ctx, d, PDF_NAME(C), value);
        break;
    case AnnotField::InteriorColor:
        putNumbers(ctx, d, PDF_NAME(IC), value);
        break;
    case AnnotField::BorderColor:
        privateKey("KstBorderColor", [&](pdf_obj* key) { putNumbers(ctx, d, key, value); });
        break;
    case AnnotField::TextFill:
        privateKey("KstFillColor", [&](pdf_obj* key) { putNumbers(ctx, d, key, value); });
        break;
    case AnnotField::BorderWidth:
        putNumber(has ? subDict(ctx, d, PDF_NAME(BS)) : pdf_dict_get(ctx, d, PDF_NAME(BS)), PDF_NAME(W), false);
        break;
    case AnnotField::BorderStyle: {
        pdf_obj* bs = has ? subDict(ctx, d, PDF_NAME(BS)) : pdf_dict_get(ctx, d, PDF_NAME(BS));
        // A code without a name is written as S, the same style that get falls back to for unknown
        // names.
        const char* name = nameOf(kBorderStyles, int(n0));
        fzCall(ctx, [&] {
            if (has)
                pdf_dict_put_name(ctx, bs, PDF_NAME(S), name ? name : "S");
            else
                pdf_dict_del(ctx, bs, PDF_NAME(S));
        });
        break;
    }
    case AnnotField::BorderDashes:
        putNumbers(ctx, has ? subDict(ctx, d, PDF_NAME(BS)) : pdf_dict_get(ctx, d, PDF_NAME(BS)), PDF_NAME(D), value);
        break;
    case AnnotField::EffectKind: {
        pdf_obj* be = has ? subDict(ctx, d, PDF_NAME(BE)) : pdf_dict_get(ctx, d, PDF_NAME(BE));
        fzCall(ctx, [&] {
            if (has)
                pdf_dict_put(ctx, be, PDF_NAME(S), n0 == 0 ? PDF_NAME(C) : PDF_NAME(S));
            else
                pdf_dict_del(ctx, be, PDF_NAME(S));
        });
        break;
    }
    case AnnotField::EffectIntensity:
        putNumber(has ? subDict(ctx, d, PDF_NAME(BE)) : pdf_dict_get(ctx, d, PDF_NAME(BE)), PDF_NAME(I), false);
        break;
    case AnnotField::LinePoints:
        putNumbers(ctx, d, PDF_NAME(L), value);
        break;
    case AnnotField::LineEndings: {
        // A present value must have two numbers, the ending at the start of the line and the one
        // at its end.
        const int start = has ? int(value.numbers[0]) : 9, end = has ? int(value.numbers[1]) : 9;
        fzCall(ctx, [&] {
            if (!has) {
                pdf_dict_del(ctx, d, PDF_NAME(LE));
                return;
            }
            pdf_obj* le = pdf_dict_put_array(ctx, d, PDF_NAME(LE), 2);
            pdf_array_push_drop(ctx, le, pdf_new_name(ctx, lineEndingName(start)));
            pdf_array_push_drop(ctx, le, pdf_new_name(ctx, lineEndingName(end)));
        });
        break;
    }
    case AnnotField::Vertices:
        putNumbers(ctx, d, PDF_NAME(Vertices), value);
        break;
    case AnnotField::QuadPoints:
        putNumbers(ctx, d, PDF_NAME(QuadPoints), value);
        break;
    case AnnotField::InkList: {
        const std::vector<int>& counts = value.counts;
        const std::vector<double>& v = value.numbers;
        fzCall(ctx, [&] {
            if (!has) {
                pdf_dict_del(ctx, d, PDF_NAME(InkList));
                return;
            }
            // Cuts the flat list back into strokes. Counts 2, 1 take the first four numbers for
            // one stroke and the next two for the second.
            pdf_obj* ink = pdf_dict_put_array(ctx, d, PDF_NAME(InkList), int(counts.size()));
            size_t at = 0;
            for (size_t s = 0; s < counts.size(); ++s) {
                pdf_obj* stroke = pdf_array_push_array(ctx, ink, counts[s] * 2);
                // Stops at the end of the numbers, so counts that promise more points than there
                // are give shorter or empty strokes.
                for (int k = 0; k < counts[s] * 2 && at < v.size(); ++k)
                    pdf_array_push_real(ctx, stroke, v[at++]);
            }
        });
        break;
    }
    case AnnotField::Margins: {
        AnnotValue rd = value;
        // The same exchange of the second and fourth number as in get; a present value must have
        // four.
        if (has)
            rd.numbers = {value.numbers[0], value.numbers[3], value.numbers[2], value.numbers[1]};
        privateKey("RD", [&](pdf_obj* key) { putNumbers(ctx, d, key, rd); });
        break;
    }
    case AnnotField::HighlightMode: {
        // Unlike the border style, a code without a name removes the key here.
        const char* name = nameOf(kHighlightModes, int(n0));
        fzCall(ctx, [&] {
            if (has && name)
                pdf_dict_put_name(ctx, d, PDF_NAME(H), name);
            else
                pdf_dict_del(ctx, d, PDF_NAME(H));
        });
        break;
    }
    case AnnotField::StampName: {
        const std::string& text = value.text;
        fzCall(ctx, [&] {
            if (has)
                pdf_dict_put_name(ctx, d, PDF_NAME(Name), text.c_str());
            else
                pdf_dict_del(ctx, d, PDF_NAME(Name));
        });
        break;
    }
    case AnnotField::FontName:
    case AnnotField::FontSize:
    case AnnotField::FontColor:
    case AnnotField::Bold:
    case AnnotField::Italic:
    case AnnotField::Alignment: {
        // One attribute cannot be changed alone, because the three keys overlap: all are read, one
        // value is replaced and all are written. After setting bold on an annotation that had just
        // /DA, it also has /DS and /Q, so italic and alignment then read as present.
        TextKeys t = readTextKeys(ctx, d);
        if (field == AnnotField::FontName)
            t.a.fontName = value.text;
        else if (field == AnnotField::FontSize)
            t.a.size = has ? float(n0) : 0;
        else if (field == AnnotField::FontColor)
            t.a.color = has ? toApColor(value) : ApColor();
        else if (field == AnnotField::Bold)
            t.a.bold = n0 != 0;
        else if (field == AnnotField::Italic)
            t.a.italic = n0 != 0;
        else
            t.a.alignment = n0 >= 0 && n0 <= 3 ? int(n0) : 0;
        writeTextKeys(ctx, d, t);
        break;
    }
    case AnnotField::TextOptions:
        privateKey("KstTextOptions", [&](pdf_obj* key) { putNumber(d, key, true); });
        break;
    case AnnotField::TextExtraOptions:
        privateKey("KstTextExtraOptions", [&](pdf_obj* key) { putNumber(d, key, true); });
        break;
    case AnnotField::RichText:
        putText(PDF_NAME(RC));
        break;
    case AnnotField::Rotation:
        putNumber(d, PDF_NAME(Rotate), true);
        break;
    case AnnotField::Actions:
    case AnnotField::Destination:
        // Nothing is written for these two; setActions and setDestination handle them.
        break;
    }
}

void PdfAnnot::set(fz_context* ctx, AnnotField field, const AnnotValue& value)
{
    writePdfAnnotField(ctx, m_ref, field, value);
    // A loaded page holds the annotation at its old place, so the backend must forget it. Changes
    // to other fields do not affect the loaded page through this method.
    if (field == AnnotField::Rect)
        m_store->pageChanged(ctx, m_pageId);
}

// Values are returned as text. A number is given as a whole number, and a missing key or another
// type gives an empty string, the same as an empty value.
std::string PdfAnnot::custom(fz_context* ctx, const std::string& key)
{
    pdf_obj* values = pdf_dict_gets(ctx, m_ref, kCustomKey);
    pdf_obj* v = pdf_dict_gets(ctx, values, key.c_str());
    if (pdf_is_number(ctx, v))
        return std::to_string(pdf_to_int(ctx, v));
    return pdf_is_string(ctx, v) ? textOf(ctx, v) : std::string();
}

// True for a stamp whose custom values hold SignId as an integer or as the text of one. signId is
// written just before a true return, so on false the caller's value is unchanged.
bool pdfSealId(fz_context* ctx, pdf_obj* annot, int* signId)
{
    if (pdfAnnotSubtype(ctx, annot) != SubtypeStamp)
        return false;
    pdf_obj* id = pdf_dict_gets(ctx, pdf_dict_gets(ctx, annot, kCustomKey), "SignId");
    if (pdf_is_int(ctx, id)) {
        *signId = pdf_to_int(ctx, id);
        return true;
    }
    if (!pdf_is_string(ctx, id))
        return false;
    // An integer in decimal, blanks around it allowed.
    const std::string text = textOf(ctx, id);
    // text must stay alive while begin and end point into it.
    const char* begin = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a valid number fail.
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    // No digits, overflow and values outside 32 bits are refused, since the id is returned as an
    // int.
    if (end == begin || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    // After the trailing blanks the text must be at its end: " 42 " gives 42, while "42a" and "4
    // 2" are refused.
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (*end != '\0')
        return false;
    *signId = int(value);
    return true;
}

// Tests for a seal when the id itself is of no interest.
bool pdfIsSeal(fz_context* ctx, pdf_obj* annot)
{
    int ignored = 0;
    return pdfSealId(ctx, annot, &ignored);
}

std::vector<std::pair<std::string, std::string>> PdfAnnot::customValues(fz_context* ctx)
{
    std::vector<std::pair<std::string, std::string>> out;
    pdf_obj* values = pdf_dict_gets(ctx, m_ref, kCustomKey);
    const int n = pdf_dict_len(ctx, values);
    for (int i = 0; i < n; ++i) {
        const char* key = pdf_to_name(ctx, pdf_dict_get_key(ctx, values, i));
        // Keys are listed in dictionary order, and custom() converts each value, so types it does
        // not handle appear with an empty text.
        if (key && *key)
            out.emplace_back(key, custom(ctx, key));
    }
    return out;
}

// An empty value removes the key, so an empty text cannot be stored as such. An empty key is
// ignored.
void PdfAnnot::setCustom(fz_context* ctx, const std::string& key, const std::string& value)
{
    if (key.empty())
        return;
    fzCall(ctx, [&] {
        pdf_obj* values = pdf_dict_gets(ctx, m_ref, kCustomKey);
        if (!pdf_is_dict(ctx, values)) {
            // Removing from a dictionary that does not exist must not create it.
            if (value.empty())
                return;
            values = pdf_dict_puts_dict(ctx, m_ref, kCustomKey, 2);
        }
        if (value.empty())
            pdf_dict_dels(ctx, values, key.c_str());
        else
            pdf_dict_puts_drop(ctx, values, key.c_str(), pdf_new_text_string(ctx, value.c_str()));
    });
}

// Here /A has to be a dictionary. An array would be taken by readPdfActions as a destination, so
// it is turned away first.
std::vector<ActionEntry> PdfAnnot::actions(fz_context* ctx)
{
    pdf_obj* a = pdf_dict_get(ctx, m_ref, PDF_NAME(A));
    return pdf_is_dict(ctx, a) ? readPdfActions(ctx, doc(), a) : std::vector<ActionEntry>();
}

void PdfAnnot::setActions(fz_context* ctx, const std::vector<ActionEntry>& entries)
{
    pdf_document* document = doc();
    fzCall(ctx, [&] {
        // Built before the annotation is changed, so a failure in building leaves the old action
        // and destination in place.
        pdf_obj* chain = newPdfActionChain(ctx, document, entries);
        if (chain) {
            pdf_dict_put_drop(ctx, m_ref, PDF_NAME(A), chain);
            // PDF does not allow /Dest beside /A, so a new action replaces the destination. In the
            // other branch /Dest stays, since then just the action is removed.
            pdf_dict_del(ctx, m_ref, PDF_NAME(Dest));
        } else {
            pdf_dict_del(ctx, m_ref, PDF_NAME(A));
        }
    });
}

bool PdfAnnot::destination(fz_context* ctx, DestinationEntry* out)
{
    pdf_obj* dest = pdf_dict_get(ctx, m_ref, PDF_NAME(Dest));
    if (!dest)
        return false;
    // Read into a local first, so that the caller's entry is not left half filled when the
    // destination is unreadable.
    DestinationEntry d;
    if (!readPdfDestination(ctx, doc(), dest, &d))
        return false;
    *out = d;
    return true;
}

// Refuses a page outside 1 to the page count before changing anything. On success /A goes, the
// mirror of what setActions does with /Dest.
bool PdfAnnot::setDestination(fz_context* ctx, const DestinationEntry& d)
{
    pdf_document* document = doc();
    const int pages = fzCall(ctx, [&] { return pdf_count_pages(ctx, document); });
    if (d.page < 1 || d.page > pages)
        return false;
    fzCall(ctx, [&] {
        pdf_dict_put_drop(ctx, m_ref, PDF_NAME(Dest), newPdfDestArray(ctx, document, d));
        pdf_dict_del(ctx, m_ref, PDF_NAME(A));
    });
    return true;
}

// An annotation without a usable appearance stream draws nothing; no appearance is generated here.
void PdfAnnot::runAppearance(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie* cookie)
{
    pdf_obj* ap = appearance(ctx);
    if (ap)
        runPdfForm(ctx, doc(), ap, appearanceBox(ctx), dev, ctm, cookie);
}

void PdfAnnot::setAppearance(fz_context* ctx, const AppearanceProgram& source)
{
    AppearanceProgram program = source;
    // A program with no box of its own gets the annotation's rectangle, so /Rect should be set
    // before the appearance.
    if (fz_is_empty_rect(program.bbox))
        program.bbox = appearanceBox(ctx);
    install(ctx, newPdfForm(ctx, doc(), program));
}

// Moves and scales the existing drawing into rect and gives it the wanted opacity without
// redrawing it. It throws before any change when there is no appearance.
void PdfAnnot::fitAppearance(fz_context* ctx, const fz_rect& rect, float opacity)
{
    pdf_obj* shown = appearance(ctx);
    if (!shown)
        throw std::runtime_error("no appearance");
    // Readers fit the form's box to the rectangle: the rectangle moves and scales the drawing.
    set(ctx, AnnotField::Rect, AnnotValue::ofNumbers({rect.x0, rect.y0, rect.x1, rect.y1}));
    float shownOpacity = 1;
    // Gets the form to build on together with the opacity now shown.
    pdf_obj* kept = fzCall(ctx, [&] { return pdfKeptForm(ctx, shown, &shownOpacity); });
    // An unchanged opacity leaves the form alone. Below 1 a new opacity form is made around kept,
    // not around the form now shown; otherwise kept itself is installed. install drops the
    // reference it is given, hence the extra pdf_keep_obj.
    if (opacity != shownOpacity)
        install(ctx, opacity < 1 ? newPdfOpacityForm(ctx, doc(), kept, opacity) : pdf_keep_obj(ctx, kept));
}

// Takes over the reference to form and releases it whether or not the writing succeeds.
void PdfAnnot::install(fz_context* ctx, pdf_obj* form)
{
    fzCall(ctx, [&] {
        fz_try(ctx)
        {
            // Puts a new /AP in place of the old one, so rollover and pressed appearances go too
            // and cannot show an outdated drawing.
            pdf_obj* ap = pdf_dict_put_dict(ctx, m_ref, PDF_NAME(AP), 1);
            pdf_dict_put(ctx, ap, PDF_NAME(N), form);
            // /AS selects a state from a dictionary, and /N is now a single stream.
            pdf_dict_del(ctx, m_ref, PDF_NAME(AS));
        }
        fz_always(ctx) pdf_drop_obj(ctx, form);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    // A loaded page keeps the appearance it found.
    m_store->pageChanged(ctx, m_pageId);
}

namespace {

// Null for an empty pointer or a handle of another class.
PdfAnnot* own(const AnnotHandlePtr& h)
{
    return dynamic_cast<PdfAnnot*>(h.get());
}

// Index of an object in an array by object number; -1 when absent.
int indexIn(fz_context* ctx, pdf_obj* array, int num)
{
    // Direct objects have the number 0, so num must be the number of a real object.
    const int n = pdf_array_len(ctx, array);
    for (int i = 0; i < n; ++i)
        if (pdf_to_num(ctx, pdf_array_get(ctx, array, i)) == num)
            return i;
    return -1;
}

} // namespace

// Gives 0 for popups and form widgets, which list leaves out, and SubtypeOther for a missing or
// unknown name. The result is computed from the dictionary each time.
int pdfAnnotSubtype(fz_context* ctx, pdf_obj* annot)
{
    pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
    const char* name = pdf_to_name(ctx, subtype);
    if (!*name)
        return SubtypeOther;
    if (std::strcmp(name, "Popup") == 0 || std::strcmp(name, "Widget") == 0)
        return 0;
    const char* intent = pdf_to_name(ctx, pdf_dict_gets(ctx, annot, "IT"));
    // Remembers the row without an intent while the search goes on for an exact one. /Polygon with
    // /IT /PolygonCloud passes the plain polygon row first and still ends as SubtypeCloud; with an
    // unknown intent it stays SubtypePolygon.
    int plain = 0;
    for (const SubtypeName& s : kSubtypes) {
        if (std::strcmp(s.name, name) != 0)
            continue;
        if (s.intent && std::strcmp(s.intent, intent) == 0)
            return s.subtype;
        if (!s.intent && !plain)
            plain = s.subtype;
    }
    return plain ? plain : SubtypeOther;
}

// Reports failure through fz_throw, so it must be called inside fz_try. SubtypeArrow, for example,
// writes /Subtype /Line and /IT /LineArrow.
void pdfPutSubtype(fz_context* ctx, pdf_obj* annot, int subtype)
{
    for (const SubtypeName& s : kSubtypes) {
        if (s.subtype != subtype)
            continue;
        pdf_dict_put_name(ctx, annot, PDF_NAME(Subtype), s.name);
        if (s.intent)
            pdf_dict_puts_drop(ctx, annot, "IT", pdf_new_name(ctx, s.intent));
        else
            pdf_dict_dels(ctx, annot, "IT");
        return;
    }
    fz_throw(ctx, FZ_ERROR_GENERIC, "no such annotation subtype");
}

PdfAnnotStore::PdfAnnotStore(PdfBackend& backend) : m_backend(backend) {}

PdfAnnotStore::~PdfAnnotStore() = default;

pdf_document* PdfAnnotStore::document() const
{
    return m_backend.document();
}

// Null when the id has no page now. The page is looked up on each call because its index can
// change while the id stays. The result is borrowed from the document.
pdf_obj* PdfAnnotStore::pageObject(fz_context* ctx, uint64_t pageId)
{
    const int index = m_backend.pageIndex(ctx, pageId);
    if (index < 0)
        return nullptr;
    return fzCall(ctx, [&] { return pdf_lookup_page_obj(ctx, document(), index); });
}

void PdfAnnotStore::pageChanged(fz_context* ctx, uint64_t pageId)
{
    m_backend.forgetLoadedPage(ctx, pageId);
}

// Keeps one handle per object number, so the same annotation gives the same handle and handles can
// be compared by pointer. The handle holds a reference of its own; the caller keeps the one it
// passed.
AnnotHandlePtr PdfAnnotStore::handleOf(fz_context* ctx, pdf_obj* ref, uint64_t pageId)
{
    const int num = pdf_to_num(ctx, ref);
    auto found = m_handles.find(num);
    if (found != m_handles.end())
        return found->second;
    auto handle = std::make_shared<PdfAnnot>(this, pdf_keep_obj(ctx, ref), num, pageId);
    m_handles.emplace(num, handle);
    return handle;
}

// Reads /Annots on the first call for a page and answers from m_pages afterwards, so insert and
// remove must keep the cached list and the array in step. A page that is not found gives an empty
// list, which is cached too.
const std::vector<AnnotHandlePtr>& PdfAnnotStore::list(fz_context* ctx, uint64_t pageId)
{
    auto found = m_pages.find(pageId);
    if (found != m_pages.end())
        return found->second.list;
    PageList page;
    pdf_obj* pageObj = pageObject(ctx, pageId);
    pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
    const int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n && page.list.size() < kMaxAnnots; ++i) {
        pdf_obj* item = pdf_array_get(ctx, annots, i);
        if (!pdf_is_dict(ctx, item) || !pdfAnnotSubtype(ctx, item))
            continue;
        if (!pdf_is_indirect(ctx, item)) {
            // A direct dictionary gets an object of its own, so that it has an identity.
            pdf_document* doc = document();
            // This changes the document while reading. The array takes over the new reference, and
            // item is fetched again because the old pointer belonged to the element just replaced.
            item = fzCall(ctx, [&] {
                pdf_obj* ref = pdf_add_object(ctx, doc, item);
                pdf_array_put_drop(ctx, annots, i, ref);
                return pdf_array_get(ctx, annots, i);
            });
        }
        AnnotHandlePtr handle = handleOf(ctx, item, pageId);
        PdfAnnot* h = own(handle);
        // A handle belongs to one list at a time, and the first page to list it keeps it.
        if (h->listed())
            continue; // listed twice, or on another page
        h->setListed(true, pageId);
        page.list.push_back(std::move(handle));
    }
    return m_pages.emplace(pageId, std::move(page)).first->second.list;
}

// Creates the object but does not add it to /Annots; the handle stays unlisted until insert. Null
// means an unknown page or a subtype that validSubtype refuses.
AnnotHandlePtr PdfAnnotStore::make(fz_context* ctx, uint64_t pageId, int subtype)
{
    pdf_obj* pageObj = pageObject(ctx, pageId);
    if (!pageObj || !validSubtype(subtype))
        return nullptr;
    pdf_document* doc = document();
    pdf_obj* ref = fzCall(ctx, [&] {
        pdf_obj* dict = pdf_new_dict(ctx, doc, 8);
        pdf_obj* added = nullptr;
        fz_try(ctx)
        {
            pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Annot));
            pdfPutSubtype(ctx, dict, subtype);
            pdf_dict_put(ctx, dict, PDF_NAME(P), pageObj);
            pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), fz_make_rect(0, 0, 0, 0));
            // Flag value 4 is Print, so a new annotation appears on paper as well as on screen.
            pdf_dict_put_int(ctx, dict, PDF_NAME(F), 4);
            added = pdf_add_object(ctx, doc, dict);
        }
        // The document keeps the dictionary once it is added, so this function's own reference is
        // dropped on success and on failure.
        fz_always(ctx) pdf_drop_obj(ctx, dict);
        fz_catch(ctx) fz_rethrow(ctx);
        return added;
    });
    return adopt(ctx, ref, pageId);
}

AnnotHandlePtr PdfAnnotStore::adopt(fz_context* ctx, pdf_obj* ref, uint64_t pageId)
{
    // Takes over the caller's reference and releases it on return, also when handleOf throws; the
    // handle has its own by then.
    LocalObj held(ctx, ref);
    return handleOf(ctx, ref, pageId);
}

// Adds an unlisted annotation to its page, in front of before or at the end. A before that is null
// or not on this page means the end.
bool PdfAnnotStore::insert(fz_context* ctx, const AnnotHandlePtr& annot, const AnnotHandle* before)
{
    PdfAnnot* h = own(annot);
    // Refuses a handle that is already on a page or that this store no longer knows, as after
    // release.
    if (!h || h->listed() || m_handles.find(h->id()) == m_handles.end())
        return false;
    const uint64_t pageId = h->pageId();
    // Fills the cache before m_pages is indexed. Without this call the index would create an empty
    // list that hides the annotations already on the page.
    list(ctx, pageId);
    std::vector<AnnotHandlePtr>& entries = m_pages[pageId].list;
    pdf_obj* pageObj = pageObject(ctx, pageId);
    if (!pageObj)
        return false;
    auto at = entries.end();
    for (auto it = entries.begin(); before && it != entries.end(); ++it)
        if (it->get() == before)
            at = it;
    pdf_document* doc = document();
    // The place in the array is found by object number, since the cached list leaves out popups
    // and widgets. With /Annots [popup A B] and before set to B, the list position is 1 but the
    // array position is 2.
    const int beforeNum = at != entries.end() ? (*at)->id() : 0;
    fzCall(ctx, [&] {
        pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
        if (!pdf_is_array(ctx, annots))
            annots = pdf_dict_put_array(ctx, pageObj, PDF_NAME(Annots), 4);
        const int index = beforeNum ? indexIn(ctx, annots, beforeNum) : -1;
        if (index >= 0)
            pdf_array_insert(ctx, annots, h->ref(), index);
        else
            pdf_array_push(ctx, annots, h->ref());
        pdf_dict_put(ctx, h->ref(), PDF_NAME(P), pageObj);
        (void)doc;
    });
    // Done after the document has been changed, so an exception above leaves the cached list and
    // the listed mark as they were.
    entries.insert(at, annot);
    h->setListed(true, pageId);
    pageChanged(ctx, pageId);
    return true;
}

// Takes the annotation off its page but keeps the object and its entry in m_handles, so the same
// handle can be inserted again.
bool PdfAnnotStore::remove(fz_context* ctx, const AnnotHandlePtr& annot)
{
    PdfAnnot* h = own(annot);
    if (!h || !h->listed())
        return false;
    const uint64_t pageId = h->pageId();
    std::vector<AnnotHandlePtr>& entries = m_pages[pageId].list;
    pdf_obj* pageObj = pageObject(ctx, pageId);
    // If the page itself is gone there is no array to change, and just the cached list is updated.
    if (pageObj) {
        fzCall(ctx, [&] {
            pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
            const int index = indexIn(ctx, annots, h->id());
            if (index >= 0)
                pdf_array_delete(ctx, annots, index);
        });
    }
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->get() == h) {
            entries.erase(it);
            break;
        }
    }
    h->setListed(false, pageId);
    pageChanged(ctx, pageId);
    return true;
}

// Draws the appearances of link annotations and passes over other subtypes.
void PdfAnnotStore::runLinks(fz_context* ctx, uint64_t pageId, fz_device* dev, fz_matrix ctm)
{
    for (const AnnotHandlePtr& handle : list(ctx, pageId)) {
        PdfAnnot* h = own(handle);
        if (h->subtype(ctx) != SubtypeLink)
            continue;
        const int flags = pdf_dict_get_int(ctx, h->ref(), PDF_NAME(F));
        // One of the two bits is enough to skip the link: flags 6 are skipped because of Hidden,
        // while 4 is drawn.
        if (flags & (kHidden | kNoView))
            continue;
        h->runAppearance(ctx, dev, ctm, nullptr);
    }
}

// Drops the old reference and takes over the new one.
void PdfAnnot::rebind(fz_context* ctx, pdf_obj* ref)
{
    pdf_drop_obj(ctx, m_ref);
    m_ref = ref;
}

// Points the existing handles at another document object. Each new reference uses the old object
// and generation number, so doc must have the same numbering. The handles and cached lists stay
// valid for their holders.
void PdfAnnotStore::rebind(fz_context* ctx, pdf_document* doc)
{
    // Every new reference first, so that a failure leaves each handle as it was.
    std::vector<std::pair<PdfAnnot*, pdf_obj*>> refs;
    try {
        for (auto& h : m_handles) {
            PdfAnnot* a = own(h.second);
            if (!a || !a->ref())
                continue;
            // The slot is added before the reference is made, so a failure to grow the vector
            // cannot lose a reference.
            refs.emplace_back(a, nullptr);
            refs.back().second =
                fzCall(ctx, [&] { return pdf_new_indirect(ctx, doc, a->id(), pdf_to_gen(ctx, a->ref())); });
        }
    } catch (...) {
        for (auto& r : refs)
            pdf_drop_obj(ctx, r.second);
        throw;
    }
    for (auto& r : refs)
        r.first->rebind(ctx, r.second);
}

// Lets go of the objects while a context is at hand, which the destructor does not have. Handles
// still held outside survive, but insert refuses them because their numbers are gone from
// m_handles.
void PdfAnnotStore::release(fz_context* ctx)
{
    for (auto& h : m_handles)
        if (PdfAnnot* a = own(h.second))
            a->drop(ctx);
    m_handles.clear();
    m_pages.clear();
}

} // namespace kestrum::pdf
