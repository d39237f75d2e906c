/*
 * Carries the styled text of an annotation between three forms: the annotation's fields with their
 * XHTML string, plain paragraphs of spans, and the reference-counted objects the program sees.
 * TextLayout holds the plain form under its mutex; ReadFromAnnot fills it by way of parseRichText,
 * and WriteToAnnot stores it by way of writeRichText. The getters hand out copies, so a changed
 * text counts only after SetBody or SetDefaultAttribute and reaches the annotation only with
 * WriteToAnnot. Styles go through writeStyle and parseStyle, which must agree on the CSS they use.
 */
#include "rich-text.h"

#include "annot-fonts.h"
#include "annot-objects.h"
#include "annot-values.h"
#include "number-text.h"
#include "strings.h"
#include "messages.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>

namespace kestrum {

namespace {

using nsKestrum::PdfAutoPtr;

constexpr size_t kMaxParagraphs = 100000;
// parseRichText counts spans over the whole text, SetBody counts them anew for each paragraph.
constexpr size_t kMaxSpans = 100000;
// The position in this table is the alignment number, for writing and for parsing, so the order
// must not change.
const char* const kAlignNames[] = {"left", "center", "right", "justify"};

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The component count picks the conversion: one is grey, three are RGB, four are CMYK. CMYK 0, 1,
// 1, 0 gives red (1 - 0) * (1 - 0) = 1 and zero for the others, so "#ff0000"; grey 0.5 rounds
// 127.5 up to 128 and gives "#808080".
std::string hexColor(const ApColor& c)
{
    float rgb[3] = {0, 0, 0};
    if (c.n == 1)
        rgb[0] = rgb[1] = rgb[2] = c.v[0];
    else if (c.n == 3)
        for (int i = 0; i < 3; ++i)
            rgb[i] = c.v[i];
    else if (c.n == 4)
        for (int i = 0; i < 3; ++i)
            rgb[i] = (1 - c.v[i]) * (1 - c.v[3]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", int(std::lround(rgb[0] * 255)), int(std::lround(rgb[1] * 255)),
                  int(std::lround(rgb[2] * 255)));
    return buf;
}

// Takes "#rrggbb" and the short "#rgb", whose digits are doubled: "#f80" becomes "#ff8800". Other
// notations, such as colour names, return false and leave out untouched, so the caller keeps the
// colour it had.
bool parseHexColor(const std::string& text, ApColor* out)
{
    std::string t = trim(text);
    if (t.size() == 4 && t[0] == '#')
        t = std::string("#") + t[1] + t[1] + t[2] + t[2] + t[3] + t[3];
    if (t.size() != 7 || t[0] != '#')
        return false;
    char* end = nullptr;
    const long v = std::strtol(t.c_str() + 1, &end, 16);
    if (!end || *end)
        return false;
    const float c[3] = {float((v >> 16) & 0xff) / 255.0f, float((v >> 8) & 0xff) / 255.0f, float(v & 0xff) / 255.0f};
    *out = apColor(c, 3);
    return true;
}

// Reads the leading number and stops at the unit, so "12.5pt" gives 12.5. Zero means that no
// usable size was found: no number, not finite, not positive, or 2000 and more.
float parseSize(const std::string& text)
{
    const float v = std::strtof(text.c_str(), nullptr);
    return std::isfinite(v) && v > 0 && v < 2000 ? v : 0;
}

// ---- engine variable text objects ----

class VariableTextAttribute final : public EngineObject<nsKestrum::IPDFVariableTextAttribute> {
public:
    explicit VariableTextAttribute(TextAttribute a) : m_a(std::move(a)) {}
    int GetAlignment() override { return m_a.alignment; }
    int GetOptions() override { return m_a.options; }
    // A null result means that no colour is set, which differs from black.
    nsKestrum::IPDFColor* GetColor() override { return m_a.color.n ? new (std::nothrow) Color(m_a.color) : nullptr; }
    float GetFontSize() override { return m_a.size; }
    bool IsBold() override { return m_a.bold; }
    bool IsItalic() override { return m_a.italic; }
    nsKestrum::IPDFWideString* GetFontName() override { return newWideString(m_a.fontName); }
    int GetExtraOptions() override { return m_a.extraOptions; }
    // The face is looked up just to learn whether the family can be found; without a name or a
    // match the result is null.
    nsKestrum::IPDFFont* GetFont() override
    {
        fonts::Face face;
        if (m_a.fontName.empty() || !fonts::findFamily(m_a.fontName, m_a.bold, m_a.italic, &face))
            return nullptr;
        return new (std::nothrow) Font(m_a.fontName, m_a.size, m_a.bold, m_a.italic);
    }

private:
    TextAttribute m_a;
};

// Holds its own copy of the span, and GetAttribute makes a new object on every call.
class VariableTextSpan final : public EngineObject<nsKestrum::IPDFVariableTextSpan> {
public:
    explicit VariableTextSpan(TextSpan s) : m_s(std::move(s)) {}
    nsKestrum::IPDFVariableTextAttribute* GetAttribute() override { return new (std::nothrow) VariableTextAttribute(m_s.attribute); }
    nsKestrum::IPDFWideString* GetText() override { return newWideString(m_s.text); }

private:
    TextSpan m_s;
};

using SpanCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextSpan*>,
                                          std::vector<PdfAutoPtr<nsKestrum::IPDFVariableTextSpan>>,
                                          nsKestrum::VariableTextSpanGUID>;
using ParagraphCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextParagraph*>,
                                          std::vector<PdfAutoPtr<nsKestrum::IPDFVariableTextParagraph>>,
                                          nsKestrum::VariableTextPragraphGUID>;

class VariableTextParagraph final : public EngineObject<nsKestrum::IPDFVariableTextParagraph> {
public:
    explicit VariableTextParagraph(const TextParagraph& p)
    {
        m_spans.reset(new (std::nothrow) SpanCollection());
        if (m_spans)
            for (const TextSpan& s : p)
                m_spans->items().emplace_back(new (std::nothrow) VariableTextSpan(s));
    }
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextSpan*>* GetSpans() override
    {
        // The extra reference belongs to the caller, while m_spans keeps its own; the same
        // collection is handed out each time.
        return addRefed(static_cast<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextSpan*>*>(m_spans.get()));
    }

private:
    PdfAutoPtr<SpanCollection> m_spans;
};

// Copies the whole text into objects at construction, so later changes to the layout do not show
// in a body already handed out.
class VariableTextBody final : public EngineObject<nsKestrum::IPDFVariableTextBody> {
public:
    explicit VariableTextBody(const std::vector<TextParagraph>& body)
    {
        m_paragraphs.reset(new (std::nothrow) ParagraphCollection());
        if (m_paragraphs)
            for (const TextParagraph& p : body)
                m_paragraphs->items().emplace_back(new (std::nothrow) VariableTextParagraph(p));
    }
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextParagraph*>* GetParagraphs() override
    {
        return addRefed(
            static_cast<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextParagraph*>*>(m_paragraphs.get()));
    }

private:
    PdfAutoPtr<ParagraphCollection> m_paragraphs;
};

// The attribute may be the program's own implementation, so it is read through the interface and
// its size is checked. A null attribute gives the defaults.
TextAttribute readAttribute(nsKestrum::IPDFVariableTextAttribute* a)
{
    TextAttribute t;
    if (!a)
        return t;
    t.alignment = a->GetAlignment();
    t.options = a->GetOptions();
    PdfAutoPtr<nsKestrum::IPDFColor> color(a->GetColor());
    t.color = readApColor(color.get());
    const float size = a->GetFontSize();
    // NaN, negative and oversized values become 0, which writeStyle takes as "no size" and leaves
    // out.
    t.size = std::isfinite(size) && size >= 0 && size < 2000 ? size : 0;
    t.bold = a->IsBold();
    t.italic = a->IsItalic();
    PdfAutoPtr<nsKestrum::IPDFWideString> name(a->GetFontName());
    t.fontName = readWide(name.get());
    t.extraOptions = a->GetExtraOptions();
    return t;
}

// Gives null for a null pointer and for annotations that are not the engine's own class; the
// callers then do nothing.
Annot* ownAnnot(nsKestrum::IPDFAnnot* annot)
{
    return dynamic_cast<Annot*>(annot);
}

// No components means no colour, stored as an absent value; otherwise the list is as long as the
// component count.
AnnotValue colorValue(const ApColor& c)
{
    if (!c.n)
        return AnnotValue::none();
    std::vector<double> v;
    for (int i = 0; i < c.n; ++i)
        v.push_back(c.v[i]);
    return AnnotValue::ofNumbers(std::move(v));
}

} // namespace

bool TextAttribute::operator==(const TextAttribute& o) const
{
    // Only the components in use are compared, so leftovers beyond n cannot make equal colours
    // differ.
    if (color.n != o.color.n)
        return false;
    for (int i = 0; i < color.n; ++i)
        if (color.v[i] != o.color.v[i])
            return false;
    return alignment == o.alignment && options == o.options && size == o.size && bold == o.bold && italic == o.italic
           && fontName == o.fontName && extraOptions == o.extraOptions;
}

// Font, size and colour appear only when set, so a reader keeps the inherited ones. Weight and
// slant are written even when normal, because otherwise a bold default would show through a span
// that is not bold.
std::string writeStyle(const TextAttribute& a, bool withAlignment)
{
    std::string s;
    if (!a.fontName.empty() || a.size > 0) {
        s += "font:";
        if (a.size > 0)
            s += " " + fixedText(a.size) + "pt";
        if (!a.fontName.empty()) {
            std::string name;
            // parseStyle splits declarations at semicolons and ends the name at the closing quote,
            // so neither character may remain in it: "A'b;c" is written as "Abc".
            for (char c : a.fontName)
                if (c != '\'' && c != ';')
                    name += c;
            s += " '" + name + "'";
        }
        s += ";";
    }
    if (a.color.n)
        s += "color:" + hexColor(a.color) + ";";
    s += std::string("font-weight:") + (a.bold ? "bold" : "normal") + ";";
    s += std::string("font-style:") + (a.italic ? "italic" : "normal") + ";";
    if (withAlignment)
        s += std::string("text-align:") + kAlignNames[a.alignment >= 0 && a.alignment <= 3 ? a.alignment : 0] + ";";
    return s;
}

// Changes just the properties the style names and leaves the rest of the attribute as the caller
// prepared it; this is how defaults pass to paragraphs and on to spans. Unknown properties are
// skipped, and a later declaration overrides an earlier one.
void parseStyle(const std::string& style, TextAttribute* a)
{
    std::stringstream in(style);
    std::string decl;
    while (std::getline(in, decl, ';')) {
        const size_t colon = decl.find(':');
        if (colon == std::string::npos)
            continue;
        // The key is compared in lower case, while the value keeps its case because it may hold a
        // font name.
        const std::string key = lowerAscii(trim(decl.substr(0, colon)));
        const std::string value = trim(decl.substr(colon + 1));
        if (key == "font-family") {
            std::string name = value;
            if (name.size() >= 2 && (name[0] == '\'' || name[0] == '"'))
                name = name.substr(1, name.size() - 2);
            a->fontName = name;
        } else if (key == "font-size") {
            // An unusable size gives 0 and leaves the inherited size in place.
            if (const float size = parseSize(value))
                a->size = size;
        } else if (key == "font") {
            // "[style] [weight] size 'family'"
            const size_t quote = value.find_first_of("'\"");
            if (quote != std::string::npos) {
                // For "bold 12pt 'Arial'" the quote is found at 10, the name is Arial, and the
                // words before it set bold and 12. Without a closing quote the name runs to the
                // end of the value.
                const size_t close = value.find(value[quote], quote + 1);
                a->fontName = value.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
            }
            // When there is no quote, the whole value is read as words, and the font name stays as
            // it was.
            std::stringstream words(value.substr(0, quote));
            std::string w;
            while (words >> w) {
                const std::string lw = lowerAscii(w);
                if (lw == "bold")
                    a->bold = true;
                else if (lw == "italic")
                    a->italic = true;
                else if (const float size = parseSize(w))
                    a->size = size;
            }
        } else if (key == "color") {
            parseHexColor(value, &a->color);
        } else if (key == "font-weight") {
            const std::string v = lowerAscii(value);
            // Numeric weights count as bold from 600, so "700" is bold. A word other than "bold"
            // converts to 0 and is not.
            a->bold = v == "bold" || std::atoi(v.c_str()) >= 600;
        } else if (key == "font-style") {
            a->italic = lowerAscii(value) == "italic";
        } else if (key == "text-align") {
            const std::string v = lowerAscii(value);
            for (int i = 0; i < 4; ++i)
                if (v == kAlignNames[i])
                    a->alignment = i;
        }
    }
}

// Writes one p for a paragraph and one span for a run of text, in the shape that parseRichText
// reads back.
std::string writeRichText(const std::vector<TextParagraph>& body)
{
    pugi::xml_document xml;
    pugi::xml_node root = xml.append_child("body");
    root.append_attribute("xmlns") = "http://www.w3.org/1999/xhtml";
    root.append_attribute("xmlns:xfa") = "http://www.xfa.org/schema/xfa-data/1.0/";
    root.append_attribute("xfa:APIVersion") = "Acrobat:10.0.0";
    root.append_attribute("xfa:spec") = "2.0.2";
    for (const TextParagraph& p : body) {
        pugi::xml_node para = root.append_child("p");
        para.append_attribute("dir") = "ltr";
        if (!p.empty()) {
            // Alignment belongs to the paragraph, so the first span's value stands for all of them
            // and the spans are written without one. A number outside 0 to 3 becomes left.
            const int align = p.front().attribute.alignment;
            para.append_attribute("style") = (std::string("text-align:") + kAlignNames[align >= 0 && align <= 3 ? align : 0]).c_str();
        }
        for (const TextSpan& s : p) {
            pugi::xml_node span = para.append_child("span");
            span.append_attribute("style") = writeStyle(s.attribute, false).c_str();
            // Set as a text node, so pugixml escapes characters such as "&" and "<" when saving.
            span.append_child(pugi::node_pcdata).set_value(s.text.c_str());
        }
    }
    std::ostringstream out;
    // Raw output adds no indentation or line breaks; parseRichText keeps white space inside a
    // paragraph and would read such padding as spans.
    xml.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

// Returns false, with out untouched, when the text is not well-formed XML or its root is not body.
// The defaults fill in whatever the styles leave unsaid.
bool parseRichText(const std::string& xhtml, const TextAttribute& defaults, std::vector<TextParagraph>* out)
{
    pugi::xml_document xml;
    // pugixml normally drops text nodes made of white space alone; they are kept here because a
    // blank between two spans is part of the text.
    if (!xml.load_buffer(xhtml.data(), xhtml.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8))
        return false;
    pugi::xml_node root = xml.document_element();
    if (std::string(root.name()) != "body")
        return false;
    std::vector<TextParagraph> body;
    size_t spans = 0;
    for (pugi::xml_node p = root.first_child(); p && body.size() < kMaxParagraphs; p = p.next_sibling()) {
        if (std::string(p.name()) != "p")
            continue;
        // Starts afresh from the defaults, so that one paragraph's style does not leak into the
        // next.
        TextAttribute paraAttr = defaults;
        parseStyle(p.attribute("style").value(), &paraAttr);
        TextParagraph para;
        // Once the span limit is reached, the remaining paragraphs are still added, but empty.
        for (pugi::xml_node n = p.first_child(); n && spans < kMaxSpans; n = n.next_sibling()) {
            TextSpan span;
            span.attribute = paraAttr;
            // Text directly inside the paragraph becomes a span with the paragraph's own
            // attribute.
            if (n.type() == pugi::node_pcdata) {
                span.text = n.value();
            } else if (std::string(n.name()) == "span") {
                parseStyle(n.attribute("style").value(), &span.attribute);
                // Undoes a text-align in the span's style, so that all spans of a paragraph share
                // one alignment.
                span.attribute.alignment = paraAttr.alignment;
                span.text = n.text().get();
            } else {
                continue;
            }
            para.push_back(std::move(span));
            ++spans;
        }
        body.push_back(std::move(para));
    }
    *out = std::move(body);
    return true;
}

// Replaces the default attribute and the body together. An annotation that is not the engine's own
// leaves the layout as it was.
void TextLayout::ReadFromAnnot(nsKestrum::IPDFAnnot* annot)
{
    Annot* own = ownAnnot(annot);
    if (!own)
        return;
    const AnnotAccess& access = own->access();
    TextAttribute a;
    const AnnotValue name = access.get(AnnotField::FontName);
    a.fontName = name.text;
    a.size = float(access.number(AnnotField::FontSize, 0));
    a.color = toApColor(access.get(AnnotField::FontColor));
    a.bold = access.number(AnnotField::Bold, 0) != 0;
    a.italic = access.number(AnnotField::Italic, 0) != 0;
    a.alignment = int(access.number(AnnotField::Alignment, 0));
    a.options = int(access.number(AnnotField::TextOptions, 0));
    a.extraOptions = int(access.number(AnnotField::TextExtraOptions, 0));
    const AnnotValue rich = access.get(AnnotField::RichText);
    std::vector<TextParagraph> body;
    // Rich text that is absent or cannot be parsed counts as no body, and the default attribute is
    // still taken over.
    const bool hasBody = rich.present && parseRichText(rich.text, a, &body);
    // Taken only after the annotation has been read and parsed, so m_mutex is not held during that
    // access.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = a;
    m_hasBody = hasBody;
    m_body = std::move(body);
}

nsKestrum::IPDFVariableTextBody* TextLayout::GetBody()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null means there is no rich text at all; a body without paragraphs still gives an object.
    if (!m_hasBody)
        return nullptr;
    try {
        return new (std::nothrow) VariableTextBody(m_body);
    } catch (...) {
        reportCaught("TextLayout::GetBody");
        return nullptr;
    }
}

nsKestrum::IPDFVariableTextAttribute* TextLayout::GetDefaultAttribute()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return new (std::nothrow) VariableTextAttribute(m_default);
}

void TextLayout::SetDefaultAttribute(nsKestrum::IPDFVariableTextAttribute* attribute)
{
    if (!attribute)
        return;
    try {
        // Read before the lock is taken, because the getters may run the program's own code, and
        // m_mutex is not recursive: a call back into this layout would otherwise lock up.
        TextAttribute a = readAttribute(attribute);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_default = std::move(a);
    } catch (...) {
        reportCaught("TextLayout::SetDefaultAttribute");
    }
}

void TextLayout::SetBody(nsKestrum::IPDFVariableTextBody* body)
{
    if (!body)
        return;
    try {
        // Gathered in a local copy without the lock, so a failure halfway leaves the old body
        // whole.
        std::vector<TextParagraph> copy;
        PdfAutoPtr<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextParagraph*>> paragraphs(body->GetParagraphs());
        forEachElement(paragraphs.get(), kMaxParagraphs, [&](nsKestrum::IPDFVariableTextParagraph* p) {
            PdfAutoPtr<nsKestrum::IPDFVariableTextParagraph> hold(p);
            TextParagraph para;
            // A null paragraph is kept as an empty one, so the paragraph count holds, while a null
            // span is skipped.
            if (p) {
                PdfAutoPtr<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextSpan*>> spans(p->GetSpans());
                forEachElement(spans.get(), kMaxSpans, [&](nsKestrum::IPDFVariableTextSpan* s) {
                    PdfAutoPtr<nsKestrum::IPDFVariableTextSpan> holdSpan(s);
                    if (!s)
                        return;
                    TextSpan span;
                    PdfAutoPtr<nsKestrum::IPDFVariableTextAttribute> attribute(s->GetAttribute());
                    // A span without an attribute gets plain values, not the layout's default
                    // attribute.
                    span.attribute = attribute ? readAttribute(attribute.get()) : TextAttribute();
                    PdfAutoPtr<nsKestrum::IPDFWideString> text(s->GetText());
                    span.text = readWide(text.get());
                    para.push_back(std::move(span));
                });
            }
            copy.push_back(std::move(para));
        });
        std::lock_guard<std::mutex> lock(m_mutex);
        m_body = std::move(copy);
        m_hasBody = true;
    } catch (...) {
        reportCaught("TextLayout::SetBody");
    }
}

// Copies the state under the lock and writes from the copy, so m_mutex is free while the
// annotation is changed.
void TextLayout::WriteToAnnot(nsKestrum::IPDFAnnot* annot)
{
    Annot* own = ownAnnot(annot);
    if (!own)
        return;
    TextAttribute a;
    std::vector<TextParagraph> body;
    bool hasBody;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        a = m_default;
        body = m_body;
        hasBody = m_hasBody;
    }
    const AnnotAccess& access = own->access();
    // The fields are set within one write call, with the plain attributes beside the rich text,
    // since ReadFromAnnot uses them as defaults for parsing it.
    access.write([&](AnnotHandle& h, fz_context* ctx) {
        h.set(ctx, AnnotField::FontName, a.fontName.empty() ? AnnotValue::none() : AnnotValue::ofText(a.fontName));
        h.set(ctx, AnnotField::FontSize, AnnotValue::number(a.size));
        h.set(ctx, AnnotField::FontColor, colorValue(a.color));
        h.set(ctx, AnnotField::Bold, AnnotValue::number(a.bold ? 1 : 0));
        h.set(ctx, AnnotField::Italic, AnnotValue::number(a.italic ? 1 : 0));
        h.set(ctx, AnnotField::Alignment, AnnotValue::number(a.alignment >= 0 && a.alignment <= 3 ? a.alignment : 0));
        h.set(ctx, AnnotField::TextOptions, AnnotValue::number(a.options));
        h.set(ctx, AnnotField::TextExtraOptions, AnnotValue::number(a.extraOptions));
        // Without a body the field is cleared, so that an earlier rich text does not outlive the
        // one it belonged to.
        h.set(ctx, AnnotField::RichText, hasBody ? AnnotValue::ofText(writeRichText(body)) : AnnotValue::none());
    });
}

} // namespace kestrum
