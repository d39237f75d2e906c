/*
 * Rebuilds each text object on its way to a target device: a font that cannot be embedded gives
 * way to an installed one, and each glyph is written with a code whose characters are recorded.
 * The device callbacks go through rewrite(), which asks TextFonts for the font and then the code
 * of a glyph. Records are held by the digest of the font program, so one program has one record
 * however many font objects carry it. Once the text is drawn, writeUnicodeMaps() works from these
 * records: it cuts an embedded program down or turns the resource into a named font, then sets its
 * ToUnicode map.
 */
#include "pdf-text-fonts.h"

#include "core/fonts.h"
#include "core/forward-device.h"
#include "core/fz-holders.h"
#include "core/text-outlines.h"
#include "pdf/pdf-font-subset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <set>
#include <vector>

namespace kestrum::pdf {

namespace {

// The base must stay the first member: the callbacks get an fz_device pointer and cast it to
// Filter. The fonts are borrowed and must outlive the device; lastFilled is only compared as an
// address, never read through.
struct Filter {
    ForwardDevice base;
    TextFonts* fonts;
    const fz_text* lastFilled; // the text of the last fill, to know a stroke over it
};

fz_device* targetOf(fz_device* dev)
{
    return forwardTarget(dev);
}

// The text again with writable fonts, each glyph written with a code of its characters;
// glyphless items join the glyph before them in the ToUnicode map. Called inside fz_try.
fz_text* rewrite(fz_context* ctx, fz_device* dev, const fz_text* text)
{
    // The result may hold more than one font for one source span, as a single character can come
    // from a fallback face. It is a new reference that the caller drops.
    TextFonts& fonts = *reinterpret_cast<Filter*>(dev)->fonts;
    fz_text* out = fz_new_text(ctx);
    fz_try(ctx)
    {
        for (const fz_text_span* span = text->head; span; span = span->next) {
            fz_font* font = nullptr;
            int error = 0;
            // A C++ exception must not leave fz_try, which would leave its frame on the context's
            // exception stack. It is turned into a flag here, and fz_throw, a long jump, runs only
            // after the handler has ended.
            try {
                font = fonts.writable(span->font);
            } catch (...) {
                error = 1;
            }
            if (error)
                fz_throw(ctx, FZ_ERROR_GENERIC, "no font for text");
            for (int i = 0; i < span->len; ++i) {
                const fz_text_item& item = span->items[i];
                int gid = item.gid;
                fz_font* used = font;
                // A glyph number of the source's font means nothing in a substitute, so the glyph
                // is looked up again by its character. A font that is written as it stands keeps
                // its glyph numbers.
                if (font != span->font && gid >= 0) {
                    // A blank glyph (a character kept as text only) stays blank.
                    const bool blank = fz_is_empty_rect(fz_bound_glyph(ctx, span->font, gid, fz_identity));
                    // An item without a character cannot be looked up in the substitute; it gets
                    // -1 and is skipped below. A blank glyph takes the substitute's space, so that
                    // its real character is still recorded but nothing shows.
                    gid = item.ucs < 0 ? -1 : blank ? fz_encode_character(ctx, font, ' ') : fz_encode_character(ctx, font, item.ucs);
                    // Glyph 0 is the missing glyph. When no fallback face can be embedded either,
                    // it stays 0, and code() still keeps apart the characters that share it.
                    if (gid == 0 && !blank) {
                        // Not in the substitute: MuPDF's fallback faces, when they can be embedded.
                        fz_font* other = nullptr;
                        const int g = fz_encode_character_with_fallback(ctx, font, item.ucs, 0, FZ_LANG_UNSET, &other);
                        if (g > 0 && other && pdf_font_writing_supported(other)) {
                            gid = g;
                            used = other;
                        }
                    }
                }
                // Glyphless items write nothing themselves; the glyph before them in the span has
                // already taken their characters.
                if (gid < 0)
                    continue;
                // Characters of this glyph: its own and those of following glyphless items.
                try {
                    std::u32string chars;
                    if (item.ucs >= 0)
                        chars += char32_t(item.ucs);
                    // For a ligature, an item with a glyph and "f" followed by an item with glyph
                    // -1 and "i" gives "fi" for the one glyph. The run ends at the next item that
                    // has a glyph or no character, and at the end of the span.
                    for (int k = i + 1; k < span->len && span->items[k].gid < 0 && span->items[k].ucs >= 0; ++k)
                        chars += char32_t(span->items[k].ucs);
                    // From here gid may be a code past the font's last glyph. The target writes it
                    // as it would a glyph number, and mapOwnCodes() later leads it back to a real
                    // glyph.
                    if (!chars.empty())
                        gid = fonts.code(used, span->font, gid, chars);
                } catch (...) {
                    error = 1;
                }
                if (error)
                    fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
                // Every item holds its own origin, so only the scale and slant come from the span.
                // Advances that differ in a substitute therefore do not move the glyphs that
                // follow.
                fz_matrix trm = span->trm;
                trm.e = item.x;
                trm.f = item.y;
                fz_show_glyph(ctx, out, used, trm, gid, item.ucs, span->wmode, span->bidi_level,
                              static_cast<fz_bidi_direction>(span->markup_dir), static_cast<fz_text_language>(span->language));
            }
        }
    }
    fz_catch(ctx)
    {
        fz_drop_text(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

// Runs f with the rebuilt text and drops that text whether or not f throws. When rewrite() itself
// throws, it has dropped its own unfinished text, so nothing is left to release here.
template <class F>
void withText(fz_context* ctx, fz_device* dev, const fz_text* text, F&& f)
{
    fz_text* fixed = rewrite(ctx, dev, text);
    fz_try(ctx) f(fixed);
    fz_always(ctx) fz_drop_text(ctx, fixed);
    fz_catch(ctx) fz_rethrow(ctx);
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_colorspace* cs, const float* c, float a,
              fz_color_params cp)
{
    withText(ctx, dev, t, [&](fz_text* x) { fz_fill_text(ctx, targetOf(dev), x, m, cs, c, a, cp); });
    // The source text is remembered, not the rebuilt one, because the stroke that may follow gets
    // the same source pointer. It is set after the fill, so a fill that throws is not taken for
    // one that was drawn.
    reinterpret_cast<Filter*>(dev)->lastFilled = t;
}
void strokeText(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* s, fz_matrix m,
                fz_colorspace* cs, const float* c, float a, fz_color_params cp)
{
    // A stroke that does not follow a fill of the same text is the only writing of it, so it goes
    // as text and its characters are recorded.
    if (t != reinterpret_cast<Filter*>(dev)->lastFilled) {
        withText(ctx, dev, t, [&](fz_text* x) { fz_stroke_text(ctx, targetOf(dev), x, s, m, cs, c, a, cp); });
        return;
    }
    // Text both filled and stroked (drawn bold): the stroke goes as glyph outlines, so that
    // the text is written once.
    fz_path* outlines = textOutlines(ctx, t);
    fz_try(ctx) fz_stroke_path(ctx, targetOf(dev), outlines, s, m, cs, c, a, cp);
    fz_always(ctx) fz_drop_path(ctx, outlines);
    fz_catch(ctx) fz_rethrow(ctx);
}
void clipText(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_rect r)
{
    withText(ctx, dev, t, [&](fz_text* x) { fz_clip_text(ctx, targetOf(dev), x, m, r); });
}
void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* s, fz_matrix m, fz_rect r)
{
    withText(ctx, dev, t, [&](fz_text* x) { fz_clip_stroke_text(ctx, targetOf(dev), x, s, m, r); });
}
// Invisible text goes through the same rebuilding, as its characters have to reach the ToUnicode
// map for search and copying.
void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m)
{
    withText(ctx, dev, t, [&](fz_text* x) { fz_ignore_text(ctx, targetOf(dev), x, m); });
}

// Fills face and returns true when either search succeeds. The serif, fixed-width, bold and italic
// flags of the font count only in the second search; the first asks for the plain face.
bool substituteFace(fz_font* font, fonts::Face* face)
{
    const fz_font_flags_t* flags = fz_font_flags(font);
    // A CJK face the device can embed first, then a general one.
    return fonts::findFamily("Droid Sans Fallback", false, false, face) ||
           fonts::findGeneric(flags->is_serif, flags->is_mono, flags->is_bold, flags->is_italic, face);
}

// Writes a character as hexadecimal UTF-16. Beyond U+FFFF it becomes a surrogate pair: U+1F600
// leaves 0xF600, whose upper bits give D83D and lower ten bits DE00, so "D83DDE00" is added. A
// value above U+10FFFF becomes FFFD.
void appendUtf16(std::string* out, char32_t c)
{
    char buf[16];
    if (c >= 0x10000 && c <= 0x10FFFF) {
        const unsigned v = unsigned(c) - 0x10000;
        std::snprintf(buf, sizeof buf, "%04X%04X", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    } else {
        std::snprintf(buf, sizeof buf, "%04X", c <= 0xFFFF ? unsigned(c) : 0xFFFDu);
    }
    *out += buf;
}

// Maps two-byte codes to one or more characters each: code 12 showing "fi" gives the line "<000C>
// <00660069>". Codes that do not fit two bytes are left out, as the code space declared here ends
// at FFFF.
std::string unicodeMap(const std::map<int, std::u32string>& glyphs)
{
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<int, std::u32string>> entries;
    for (const auto& g : glyphs)
        if (g.first >= 0 && g.first <= 0xFFFF)
            entries.push_back(g);
    // A bfchar block may hold at most 100 entries and states its count first, so 250 entries make
    // blocks of 100, 100 and 50. With no entries no block is written.
    for (size_t i = 0; i < entries.size(); i += 100) {
        const size_t n = std::min<size_t>(100, entries.size() - i);
        cmap += std::to_string(n) + " beginbfchar\n";
        for (size_t k = i; k < i + n; ++k) {
            char gid[16];
            std::snprintf(gid, sizeof gid, "<%04X> <", entries[k].first);
            cmap += gid;
            for (char32_t c : entries[k].second)
                appendUtf16(&cmap, c);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// The font descriptor of font resource num (a Type 0 font); borrowed. Called inside fz_try.
pdf_obj* descriptorOf(fz_context* ctx, pdf_obj* font)
{
    // A Type 0 font has exactly one descendant, hence index 0. MuPDF's getters pass null along, so
    // a missing part gives null here and not an error.
    pdf_obj* descendant = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    return pdf_dict_get(ctx, descendant, PDF_NAME(FontDescriptor));
}

// Puts data as the stream at key of dict: the stream there takes it, else a new one. Called
// inside fz_try.
void putStream(fz_context* ctx, pdf_document* doc, pdf_obj* dict, pdf_obj* key, fz_buffer* data)
{
    // Updating the stream in place keeps its object number, so other references to it stay good.
    // The final 0 tells MuPDF that the data is not compressed.
    pdf_obj* stream = pdf_dict_get(ctx, dict, key);
    if (pdf_is_stream(ctx, stream))
        pdf_update_stream(ctx, doc, stream, data, 0);
    else
        pdf_dict_put_drop(ctx, dict, key, pdf_add_stream(ctx, doc, data, nullptr, 0));
}

// Puts text as the stream at key of font resource num.
void putStream(fz_context* ctx, pdf_document* doc, int num, pdf_obj* key, const std::string& text)
{
    fzCall(ctx, [&] {
        pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
        fz_buffer* buf = nullptr;
        // buf is assigned inside fz_try and read after a possible long jump, so without fz_var its
        // value there would be undefined.
        fz_var(buf);
        fz_try(ctx)
        {
            buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
            putStream(ctx, doc, ref, key, buf);
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, buf);
            pdf_drop_obj(ctx, ref);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

// Cuts the TrueType program of font resource num down to the glyphs shown; program is the whole
// of it, as the resource was made with it.
void subsetProgram(fz_context* ctx, pdf_document* doc, int num, const std::set<int>& glyphs, fz_buffer* program)
{
    // The stream found is borrowed from the font's descriptor, which lives in the document, so it
    // outlasts the reference dropped here. It is null for a font whose program is not under
    // FontFile2, and such a program stays whole.
    pdf_obj* file = fzCall(ctx, [&] {
        pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
        pdf_obj* found = nullptr;
        fz_try(ctx) found = pdf_dict_get(ctx, descriptorOf(ctx, ref), PDF_NAME(FontFile2));
        fz_always(ctx) pdf_drop_obj(ctx, ref);
        fz_catch(ctx) fz_rethrow(ctx);
        return found;
    });
    if (!program || !fzCall(ctx, [&] { return pdf_is_stream(ctx, file); }))
        return;
    // The cut starts from the whole program, not from the stream in the document. An earlier call
    // may have cut that stream already, and glyphs shown since then would be missing from it.
    const std::vector<uint8_t> subset = subsetTrueType(program->data, program->len, glyphs);
    // An empty result, or one no smaller than the program, leaves the resource as it is.
    if (subset.empty() || subset.size() >= program->len)
        return;
    fzCall(ctx, [&] {
        fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, subset.data(), subset.size());
        fz_try(ctx)
        {
            pdf_update_stream(ctx, doc, file, buf, 0);
            // Length1 is the size of the TrueType program before compression, so it has to change
            // together with the data.
            pdf_dict_put_int(ctx, file, PDF_NAME(Length1), int64_t(subset.size()));
        }
        fz_always(ctx) fz_drop_buffer(ctx, buf);
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

// Names the Chinese character collection as the CIDs dict uses. Called inside fz_try.
void putGb1Info(fz_context* ctx, pdf_obj* dict)
{
    // The registry, ordering and supplement must match those that cidMap() writes, as the CMap and
    // the descendant font have to name the same collection.
    pdf_obj* info = pdf_dict_put_dict(ctx, dict, PDF_NAME(CIDSystemInfo), 3);
    pdf_dict_put_string(ctx, info, PDF_NAME(Registry), "Adobe", 5);
    pdf_dict_put_string(ctx, info, PDF_NAME(Ordering), "GB1", 3);
    pdf_dict_put_int(ctx, info, PDF_NAME(Supplement), 5);
}

// A CMap from two-byte codes onto CIDs of the Chinese character collection.
std::string cidMap(const std::map<int, int>& cids)
{
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 5 >> def\n"
                       "/CMapName /Adobe-GB1-Codes def\n/CMapType 1 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<int, int>> entries(cids.begin(), cids.end());
    // Blocks are limited to 100 entries here too. The code is written in hexadecimal and the CID
    // in decimal: code 65 with CID 34 gives "<0041> 34".
    for (size_t i = 0; i < entries.size(); i += 100) {
        const size_t n = std::min<size_t>(100, entries.size() - i);
        cmap += std::to_string(n) + " begincidchar\n";
        for (size_t k = i; k < i + n; ++k) {
            char code[16];
            std::snprintf(code, sizeof code, "<%04X> ", entries[k].first & 0xFFFF);
            cmap += code + std::to_string(entries[k].second) + "\n";
        }
        cmap += "endcidchar\n";
    }
    return cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

} // namespace

// Drops the references taken in writable() and code(). A substitute may be null, which
// fz_drop_font accepts. The context last given to use() must still be alive.
TextFonts::~TextFonts()
{
    for (auto& s : m_substitutes) {
        fz_drop_font(m_ctx, s.first);
        fz_drop_font(m_ctx, s.second);
    }
    for (auto& p : m_programs)
        fz_drop_font(m_ctx, p.second.font);
}

fz_font* TextFonts::writable(fz_font* font)
{
    if (pdf_font_writing_supported(font))
        return font;
    // A null substitute means that an earlier search found nothing usable; the font itself is then
    // returned without searching again.
    auto found = m_substitutes.find(font);
    if (found != m_substitutes.end())
        return found->second ? found->second : font;
    LocalFont substitute(m_ctx);
    fonts::Face face;
    if (substituteFace(font, &face)) {
        // A face that cannot be opened is no failure of the text: the font is remembered as having
        // no substitute, and the source font is returned.
        try {
            substitute.reset(fzCall(m_ctx, [&] { return fonts::newFont(m_ctx, face); }));
        } catch (const FzError&) {
            substitute.reset();
        }
        if (substitute && !pdf_font_writing_supported(substitute.get()))
            substitute.reset();
    }
    fz_font* chosen = substitute.get();
    // The key is kept as well as the value. If the source font were freed, another font could come
    // to the same address and be given this substitute. The map takes over the substitute's
    // reference, which is why chosen is read before release().
    m_substitutes.emplace(fz_keep_font(m_ctx, font), substitute.release());
    return chosen ? chosen : font;
}

int TextFonts::code(fz_font* font, fz_font* source, int glyph, const std::u32string& text)
{
    // The digest is also how MuPDF finds a font resource again, so a record here and a resource in
    // the document stand for the same program.
    std::array<unsigned char, 16> digest;
    fz_font_digest(m_ctx, font, digest.data());
    auto found = m_programs.find(digest);
    if (found == m_programs.end()) {
        Program program;
        // Only the first source font shown with a program gives it a name and serif flag. Spaces
        // are left out of the name, which nameStandIn() writes as the font name.
        for (const char* p = fz_font_name(m_ctx, source); p && *p; ++p)
            if (*p != ' ')
                program.name += *p;
        program.serif = fz_font_is_serif(m_ctx, source);
        program.embedInstalled = m_embedInstalled;
        found = m_programs.emplace(digest, std::move(program)).first;
        // The reference is taken once the record is in the map, from where the destructor drops
        // it.
        found->second.font = fz_keep_font(m_ctx, font);
    }
    Program& program = found->second;
    auto shown = program.text.find(glyph);
    // The first characters shown with a glyph get the glyph number itself as their code. With 500
    // glyphs, glyph 7 showing "A" is code 7; if it later shows "B" it gets code 500, then "C" gets
    // 501, and "B" again returns 500.
    if (shown == program.text.end()) {
        program.text.emplace(glyph, text);
        return glyph;
    }
    if (shown->second == text)
        return glyph;
    // The glyph already shows other characters (a glyph missing from the font shows them all).
    auto own = program.ownCodes.find(text);
    if (own != program.ownCodes.end())
        return own->second;
    // Each new code raises the size of ownCodes by one, so the codes follow the last glyph without
    // gaps. mapOwnCodes() relies on that when it sets one width for the whole range.
    const int next = std::max(font->glyph_count, 1) + int(program.ownCodes.size());
    if (next > 0xFFFF)
        return glyph; // the codes are used up: the characters share the glyph's text
    // The three maps must be filled together: ownCodes finds the code again, glyphOf leads it to
    // its glyph for the subset and the glyph map, and text carries it into the ToUnicode map.
    program.ownCodes.emplace(text, next);
    program.glyphOf.emplace(next, glyph);
    program.text.emplace(next, text);
    return next;
}

void TextFonts::writeUnicodeMaps(pdf_document* doc)
{
    fz_context* ctx = m_ctx;
    for (const auto& entry : m_programs) {
        const Program& program = entry.second;
        fz_font* font = program.font;
        if (!pdf_font_writing_supported(font))
            continue;
        const int num = fzCall(ctx, [&] {
            // Only the number is used further on; the later steps each make their own reference
            // from it.
            pdf_obj* ref = pdf_add_cid_font(ctx, doc, font); // the device's own resource, found by digest
            const int n = pdf_to_num(ctx, ref);
            pdf_drop_obj(ctx, ref);
            return n;
        });
        if (num <= 0)
            continue;
        if (fonts::isSubstitute(font) && !m_embedStandIns && !(program.embedInstalled && fonts::isInstalledFile(font))) {
            nameStandIn(doc, num, program);
        } else {
            std::set<int> glyphs;
            // Own codes are no glyphs of the program, so the glyph they draw goes into the set:
            // code 500 standing for glyph 7 adds 7.
            for (const auto& g : program.text) {
                auto own = program.glyphOf.find(g.first);
                glyphs.insert(own == program.glyphOf.end() ? g.first : own->second);
            }
            subsetProgram(ctx, doc, num, glyphs, font->buffer);
            mapOwnCodes(doc, num, program);
        }
        // Done in both branches and from all recorded codes, own ones included, so the characters
        // can be read back whether the font is embedded or named.
        putStream(ctx, doc, num, PDF_NAME(ToUnicode), unicodeMap(program.text));
    }
}

void TextFonts::nameStandIn(pdf_document* doc, int num, const Program& program)
{
    fz_context* ctx = m_ctx;
    // Each code takes the collection's CID of its first character, at the advance the text was
    // written with (a CID shown by several codes takes the first one's).
    std::map<int, int> cids, widths;
    fzCall(ctx, [&] {
        pdf_cmap* unicode = pdf_load_system_cmap(ctx, "UniGB-UTF16-H");
        fz_try(ctx)
        {
            for (const auto& entry : program.text) {
                const char32_t c = entry.second.empty() ? 0 : entry.second[0];
                // Only a first character up to U+FFFF is looked up, as a single two-byte value in
                // the UTF-16 CMap. An empty text, a character beyond that range or one that the
                // collection lacks gets CID 0.
                const int cid = c > 0 && c <= 0xFFFF ? pdf_lookup_cmap(unicode, unsigned(c)) : 0;
                cids[entry.first] = cid > 0 ? cid : 0;
                // Widths are in thousandths of the font size: an advance of 0.556 becomes 556.
                // emplace() leaves a width that is already there, and codes are met in rising
                // order, so the lowest code of a CID decides.
                widths.emplace(cids[entry.first], int(std::lround(fz_advance_glyph(ctx, program.font, entry.first, 0) * 1000)));
            }
        }
        fz_always(ctx) pdf_drop_cmap(ctx, unicode);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    const std::string name = program.name.empty() ? std::string("Font") : program.name;
    // This has to come before the next block, which reads Encoding back and adds entries to it as
    // to a stream's dictionary.
    putStream(ctx, doc, num, PDF_NAME(Encoding), cidMap(cids));
    fzCall(ctx, [&] {
        pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
        fz_try(ctx)
        {
            pdf_obj* cmap = pdf_dict_get(ctx, ref, PDF_NAME(Encoding));
            pdf_dict_put_name(ctx, cmap, PDF_NAME(Type), "CMap");
            pdf_dict_puts_drop(ctx, cmap, "CMapName", pdf_new_name(ctx, "Adobe-GB1-Codes"));
            putGb1Info(ctx, cmap);
            pdf_obj* descendant = pdf_array_get(ctx, pdf_dict_get(ctx, ref, PDF_NAME(DescendantFonts)), 0);
            pdf_obj* descriptor = pdf_dict_get(ctx, descendant, PDF_NAME(FontDescriptor));
            // The program goes; the font is named and drawn by the reader.
            for (pdf_obj* key : {PDF_NAME(FontFile), PDF_NAME(FontFile2), PDF_NAME(FontFile3)}) {
                pdf_obj* file = pdf_dict_get(ctx, descriptor, key);
                // The number is read before the key is deleted, since file is borrowed from that
                // entry. The program's object is then deleted too, so that it does not stay in the
                // document unused.
                const int fileNum = pdf_is_indirect(ctx, file) ? pdf_to_num(ctx, file) : 0;
                pdf_dict_del(ctx, descriptor, key);
                if (fileNum > 0)
                    pdf_delete_object(ctx, doc, fileNum);
            }
            pdf_dict_put_name(ctx, descriptor, PDF_NAME(FontName), name.c_str());
            // Flag value 4 marks a symbolic font and 2 a serif one, so a serif font gets 6.
            pdf_dict_put_int(ctx, descriptor, PDF_NAME(Flags), program.serif ? 6 : 4);
            pdf_dict_put_name(ctx, ref, PDF_NAME(BaseFont), name.c_str());
            pdf_dict_put(ctx, descendant, PDF_NAME(Subtype), PDF_NAME(CIDFontType0));
            pdf_dict_put_name(ctx, descendant, PDF_NAME(BaseFont), name.c_str());
            // A CIDToGIDMap belongs to fonts of type CIDFontType2 and would point into a program
            // that is gone.
            pdf_dict_del(ctx, descendant, PDF_NAME(CIDToGIDMap));
            putGb1Info(ctx, descendant);
            pdf_dict_put_int(ctx, descendant, PDF_NAME(DW), 1000);
            // Each width takes two elements, the CID and an array with its width: CID 34 at 556
            // gives "34 [556]". CIDs without an entry fall back to DW.
            pdf_obj* w = pdf_dict_put_array(ctx, descendant, PDF_NAME(W), int(widths.size() * 2));
            for (const auto& width : widths) {
                pdf_array_push_int(ctx, w, width.first);
                pdf_array_push_int(ctx, pdf_array_push_array(ctx, w, 1), width.second);
            }
        }
        fz_always(ctx) pdf_drop_obj(ctx, ref);
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

void TextFonts::mapOwnCodes(pdf_document* doc, int num, const Program& program)
{
    if (program.glyphOf.empty())
        return;
    // Codes up to the font's glyph count are glyph numbers; the own codes after them draw the
    // glyph they stand for and advance as the writing device placed them (not at all).
    const int last = program.glyphOf.rbegin()->first;
    // The table has two bytes, high byte first, for every code from 0 to last. With 500 glyphs and
    // code 500 standing for glyph 7 it is 1002 bytes long; bytes 1000 and 1001 are 00 07, and
    // codes below 500 map to themselves.
    std::string map(size_t(last + 1) * 2, '\0');
    for (int code = 0; code <= last; ++code) {
        auto own = program.glyphOf.find(code);
        const int glyph = own == program.glyphOf.end() ? code : own->second;
        map[size_t(code) * 2] = char((glyph >> 8) & 0xFF);
        map[size_t(code) * 2 + 1] = char(glyph & 0xFF);
    }
    const int first = program.glyphOf.begin()->first;
    fz_context* ctx = m_ctx;
    fzCall(ctx, [&] {
        pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
        fz_buffer* buf = nullptr;
        fz_var(buf);
        fz_try(ctx)
        {
            pdf_obj* descendant = pdf_array_get(ctx, pdf_dict_get(ctx, ref, PDF_NAME(DescendantFonts)), 0);
            buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(map.data()), map.size());
            putStream(ctx, doc, descendant, PDF_NAME(CIDToGIDMap), buf);
            pdf_obj* widths = pdf_dict_get(ctx, descendant, PDF_NAME(W));
            if (!pdf_is_array(ctx, widths))
                widths = pdf_dict_put_array(ctx, descendant, PDF_NAME(W), 3);
            // The three numbers are the range form of W, first code, last code and one width for
            // them all, so every own code advances by zero.
            pdf_array_push_int(ctx, widths, first);
            pdf_array_push_int(ctx, widths, last);
            pdf_array_push_int(ctx, widths, 0);
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, buf);
            pdf_drop_obj(ctx, ref);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

fz_device* newTextFontsDevice(fz_context* ctx, fz_device* target, TextFonts& fonts)
{
    Filter* f = fzCall(ctx, [&] { return newForwardDeviceOf<Filter>(ctx, target); });
    f->fonts = &fonts;
    f->lastFilled = nullptr;
    // Only the five text callbacks are replaced; the others stay as the forwarding device set
    // them. The address returned is that of Filter's first member, which lets the callbacks cast
    // it back.
    fz_device& d = f->base.super;
    d.close_device = nullptr; // the caller closes the target
    d.fill_text = fillText;
    d.stroke_text = strokeText;
    d.clip_text = clipText;
    d.clip_stroke_text = clipStrokeText;
    d.ignore_text = ignoreText;
    return &d;
}

std::string toUnicodeMap(const std::map<int, std::u32string>& glyphs)
{
    return unicodeMap(glyphs);
}

} // namespace kestrum::pdf
