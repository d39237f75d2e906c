/*
 * Turns an appearance program into a PDF form XObject, wraps such a form for opacity, and draws
 * forms on a device. Building a form runs in fixed stages: glyphs are gathered per font, the fonts
 * are cut down and renumbered, the content text is written with the new glyph numbers, and then
 * the resource dictionary is filled. Content and resources meet through the maps of fonts, images
 * and graphics states, which hand out the names both sides use. An opacity form names the form it
 * draws in its own dictionary, so the inner form and its opacity can be read back.
 */
#include "pdf-appearance.h"

#include "core/annot-fonts.h"
#include "core/fz-holders.h"
#include "core/number-text.h"
#include "pdf/pdf-font-subset.h"
#include "pdf/pdf-text-fonts.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kestrum::pdf {

namespace {

// PDF syntax has no exponent notation for numbers, so the text returned here must be plain
// decimal.
std::string num(float v)
{
    return fixedText(v);
}

// The component count picks the colour space: 1 is gray, 4 is CMYK, and what is left is written as
// RGB. Upper-case operators set the stroke colour, lower-case ones the fill colour.
std::string colorOps(const ApColor& c, bool stroke)
{
    std::string s;
    for (int i = 0; i < c.n; ++i)
        s += num(c.v[i]) + ' ';
    if (c.n == 1)
        return s + (stroke ? "G\n" : "g\n");
    if (c.n == 4)
        return s + (stroke ? "K\n" : "k\n");
    return s + (stroke ? "RG\n" : "rg\n");
}

// Verbs and points are separate lists, and k is the next unused point. M and L use one point, C
// three and Z none, so "MLCZ" needs 5. With only 4 points, C finds k = 2 and 2 + 3 > 4, so it is
// skipped without moving k, and Z still closes the path.
std::string pathOps(const ApPath& p)
{
    std::string s;
    size_t k = 0;
    auto pt = [&](size_t i) { return num(p.points[i].x) + ' ' + num(p.points[i].y) + ' '; };
    for (char verb : p.verbs) {
        if (verb == 'M' && k < p.points.size()) {
            s += pt(k) + "m\n";
            k += 1;
        } else if (verb == 'L' && k < p.points.size()) {
            s += pt(k) + "l\n";
            k += 1;
        } else if (verb == 'C' && k + 3 <= p.points.size()) {
            s += pt(k) + pt(k + 1) + pt(k + 2) + "c\n";
            k += 3;
        } else if (verb == 'Z') {
            s += "h\n";
        }
    }
    return s;
}

// Cap and join are written as they are, so they must already be PDF's own codes 0 to 2.
std::string strokeOps(const ApOp& op)
{
    std::string s = num(op.lineWidth) + " w " + std::to_string(op.cap) + " J " + std::to_string(op.join) + " j ";
    // 10 is PDF's initial miter limit. Leaving it out works because each painted path sits in its
    // own q/Q pair, so no limit or dash from an earlier path carries over.
    if (op.miterLimit != 10)
        s += num(op.miterLimit) + " M ";
    if (!op.dash.empty()) {
        s += "[";
        for (size_t i = 0; i < op.dash.size(); ++i)
            s += (i ? " " : "") + num(op.dash[i]);
        s += "] " + num(op.dashPhase) + " d";
    }
    return s + "\n";
}

// Glyphs of one font used by the form, and its resource.
struct FormFont {
    // No reference is taken here; the program's ops must keep the font alive while the form is
    // built.
    fz_font* font = nullptr;
    std::set<int> glyphs;
    std::map<int, std::u32string> text; // original glyph -> characters
    CompactFont compact;
    // Ordered by new glyph number, which widthsOf relies on.
    std::map<int, int> widths; // new glyph -> width in thousandths
    std::string resource;      // /Fn
    std::string baseName;
};

// Builds the name of a subset font: six capitals, a plus sign and the font's name cut to letters,
// digits and hyphens. The tag comes from a hash of name and glyphs, so the same subset gets the
// same tag each time; the set's sorted order makes the order of use irrelevant.
std::string baseNameOf(fz_context* ctx, fz_font* font, const std::set<int>& glyphs)
{
    std::string name;
    for (const char* p = fz_font_name(ctx, font); p && *p; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-')
            name += *p;
    if (name.empty())
        name = "Font";
    uint32_t hash = 2166136261u;
    for (char c : name)
        hash = (hash ^ uint8_t(c)) * 16777619u;
    for (int g : glyphs)
        hash = (hash ^ uint32_t(g)) * 16777619u;
    std::string tag;
    // Takes base-26 digits, lowest first. A hash of 27 gives B (27 % 26 = 1), then B (1), then
    // four times A: "BBAAAA".
    for (int i = 0; i < 6; ++i, hash /= 26)
        tag += char('A' + hash % 26);
    return tag + "+" + name;
}

// List position stands for the glyph number, so the new numbers must run from 0 without gaps.
// Widths 0:500, 1:278, 2:556 become 500, 278, 556, and addFont writes them as starting at glyph 0.
std::vector<int> widthsOf(const FormFont& f)
{
    std::vector<int> w;
    for (const auto& entry : f.widths)
        w.push_back(entry.second);
    return w;
}

// Adds the Type 0 font of a compacted program; returns its indirect reference. Called inside
// fz_try by newPdfForm.
pdf_obj* addFont(fz_context* ctx, pdf_document* doc, const FormFont& f, const std::vector<int>& widths,
                 const std::string& cmap)
{
    pdf_obj* file = nullptr;
    pdf_obj* unicode = nullptr;
    pdf_obj* descriptor = nullptr;
    pdf_obj* cid = nullptr;
    pdf_obj* font = nullptr;
    fz_buffer* program = nullptr;
    fz_buffer* map = nullptr;
    pdf_obj* w = nullptr;
    // MuPDF errors jump out of the try block, so locals changed inside it need fz_var to be
    // readable in the cleanup. Starting as null lets the cleanup drop those not reached yet.
    fz_var(file);
    fz_var(unicode);
    fz_var(descriptor);
    fz_var(cid);
    fz_var(font);
    fz_var(program);
    fz_var(map);
    fz_var(w);
    fz_try(ctx)
    {
        // Cut-down programs are small: stored as they are (deflating each costs more than it saves).
        program = fz_new_buffer_from_copied_data(ctx, f.compact.program.data(), f.compact.program.size());
        pdf_obj* fileDict = pdf_new_dict(ctx, doc, 3);
        pdf_dict_put_int(ctx, fileDict, PDF_NAME(Length1), int64_t(f.compact.program.size()));
        file = pdf_add_stream(ctx, doc, program, fileDict, 0);
        pdf_drop_obj(ctx, fileDict);

        // MuPDF gives font measures in ems, while a descriptor wants thousandths of an em, hence
        // the factor of 1000 below.
        const fz_rect box = fz_font_bbox(ctx, f.font);
        descriptor = pdf_add_new_dict(ctx, doc, 10);
        pdf_dict_put(ctx, descriptor, PDF_NAME(Type), PDF_NAME(FontDescriptor));
        pdf_dict_put_name(ctx, descriptor, PDF_NAME(FontName), f.baseName.c_str());
        // In PDF font flags, 4 marks a symbolic font, one not limited to the standard Latin
        // characters.
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Flags), 4);
        pdf_dict_put_rect(ctx, descriptor, PDF_NAME(FontBBox),
                          fz_make_rect(box.x0 * 1000, box.y0 * 1000, box.x1 * 1000, box.y1 * 1000));
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(ItalicAngle), 0);
        pdf_dict_put_real(ctx, descriptor, PDF_NAME(Ascent), fz_font_ascender(ctx, f.font) * 1000);
        pdf_dict_put_real(ctx, descriptor, PDF_NAME(Descent), fz_font_descender(ctx, f.font) * 1000);
        // An estimate of 70% of the ascender, not a measured height: an ascender of 0.9 gives
        // Ascent 900 and CapHeight 630.
        pdf_dict_put_real(ctx, descriptor, PDF_NAME(CapHeight), fz_font_ascender(ctx, f.font) * 700);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(StemV), 80);
        pdf_dict_put(ctx, descriptor, PDF_NAME(FontFile2), file);

        cid = pdf_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, cid, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, cid, PDF_NAME(Subtype), PDF_NAME(CIDFontType2));
        pdf_dict_put_name(ctx, cid, PDF_NAME(BaseFont), f.baseName.c_str());
        pdf_obj* info = pdf_dict_put_dict(ctx, cid, PDF_NAME(CIDSystemInfo), 3);
        pdf_dict_put_string(ctx, info, PDF_NAME(Registry), "Adobe", 5);
        pdf_dict_put_string(ctx, info, PDF_NAME(Ordering), "Identity", 8);
        pdf_dict_put_int(ctx, info, PDF_NAME(Supplement), 0);
        pdf_dict_put(ctx, cid, PDF_NAME(FontDescriptor), descriptor);
        pdf_dict_put_int(ctx, cid, PDF_NAME(DW), 1000);
        // W has the shape "first glyph, list of widths"; glyphs outside the list would fall back
        // to DW.
        w = pdf_new_array(ctx, doc, 2);
        pdf_array_push_int(ctx, w, 0);
        pdf_obj* list = pdf_array_push_array(ctx, w, widths.size());
        for (size_t i = 0; i < widths.size(); ++i)
            pdf_array_push_int(ctx, list, widths[i]);
        pdf_dict_put(ctx, cid, PDF_NAME(W), w);
        // The codes in the content are used directly as glyph numbers of the embedded program, so
        // newPdfForm must write the new numbers, not the original ones.
        pdf_dict_put(ctx, cid, PDF_NAME(CIDToGIDMap), PDF_NAME(Identity));

        map = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(cmap.data()), cmap.size());
        unicode = pdf_add_stream(ctx, doc, map, nullptr, 0);

        font = pdf_add_new_dict(ctx, doc, 6);
        pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type0));
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), f.baseName.c_str());
        // Identity-H reads two-byte codes, which is why the content writes each glyph as four hex
        // digits.
        pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(Identity_H));
        pdf_obj* descendants = pdf_dict_put_array(ctx, font, PDF_NAME(DescendantFonts), 1);
        pdf_array_push(ctx, descendants, cid);
        pdf_dict_put(ctx, font, PDF_NAME(ToUnicode), unicode);
    }
    // The document and the font's dictionaries hold their own references, so the local ones go on
    // success as well as on failure.
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, program);
        fz_drop_buffer(ctx, map);
        pdf_drop_obj(ctx, w);
        pdf_drop_obj(ctx, file);
        pdf_drop_obj(ctx, unicode);
        pdf_drop_obj(ctx, descriptor);
        pdf_drop_obj(ctx, cid);
    }
    // Only a failure drops the font; otherwise its reference passes to the caller.
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, font);
        fz_rethrow(ctx);
    }
    return font;
}

} // namespace

// The caller owns the returned form. Ops that cannot be shown, such as paths without colour or
// images without data, are skipped rather than failing the whole form.
pdf_obj* newPdfForm(fz_context* ctx, pdf_document* doc, const AppearanceProgram& program)
{
    // Fonts first: the glyphs each one shows, cut down and numbered anew.
    std::map<fz_font*, FormFont> fonts;
    for (const ApOp& op : program.ops) {
        if (op.kind != ApOp::Text || !op.font || !op.font->font())
            continue;
        FormFont& f = fonts[op.font->font()];
        f.font = op.font->font();
        for (const ApGlyph& g : op.glyphs) {
            f.glyphs.insert(g.gid);
            // The first character seen for a glyph wins; later ops that show the same glyph for
            // another character do not change its text mapping.
            if (g.ucs > 0 && !f.text.count(g.gid))
                f.text[g.gid] = std::u32string(1, char32_t(g.ucs));
        }
    }
    int fontNumber = 0;
    for (auto it = fonts.begin(); it != fonts.end();) {
        FormFont& f = it->second;
        unsigned char* data = nullptr;
        // A font that is not plain TrueType gets length 0 and takes the same way out as one that
        // fails to compact.
        const size_t length = isPlainTrueType(f.font) ? fz_buffer_storage(ctx, f.font->buffer, &data) : 0;
        if (!length || !compactTrueType(data, length, f.glyphs, &f.compact)) {
            it = fonts.erase(it); // text of a font that cannot be embedded is left out
            continue;
        }
        for (const auto& g : f.compact.oldToNew) {
            const int old = g.first;
            // Advances are asked for by original glyph number but stored under the new one. They
            // come in ems: 0.556 is stored as 556.
            const float advance = fzCall(ctx, [&] { return fz_advance_glyph(ctx, f.font, old, 0); });
            f.widths[g.second] = int(std::lround(advance * 1000));
        }
        // Counted only for fonts that stay, so the resource names run F1, F2 and so on without
        // gaps.
        f.resource = "F" + std::to_string(++fontNumber);
        f.baseName = baseNameOf(ctx, f.font, f.glyphs);
        ++it;
    }

    // Content.
    // Graphics states by fill alpha, stroke alpha and blend mode.
    std::map<std::tuple<float, float, int>, std::string> states;
    std::map<fz_image*, std::string> images;
    // Returns the operator that selects a graphics state, or nothing when all values are PDF's
    // defaults. Equal combinations share one entry, and the resource stage later writes a
    // dictionary for each entry.
    auto state = [&](float fill, float stroke, ApOp::Blend blend = ApOp::Normal) -> std::string {
        if (fill >= 1 && stroke >= 1 && blend == ApOp::Normal)
            return std::string();
        auto& name = states[std::make_tuple(fill, stroke, int(blend))];
        // The lookup above has already added the entry, so size() counts it: the first state is
        // GS1, the second GS2. Images are numbered the same way.
        if (name.empty())
            name = "GS" + std::to_string(states.size());
        return "/" + name + " gs\n";
    };
    std::string content;
    int depth = 0;
    for (const ApOp& op : program.ops) {
        switch (op.kind) {
        case ApOp::Fill:
        case ApOp::Stroke:
        case ApOp::FillStroke: {
            // The kinds are tested as bits, so FillStroke passes both tests. A part without colour
            // components drops out: FillStroke with no fill colour is written as a plain stroke.
            const bool fill = (op.kind & ApOp::Fill) && op.fill.n;
            const bool stroke = (op.kind & ApOp::Stroke) && op.stroke.n;
            if ((!fill && !stroke) || op.path.empty())
                break;
            // An unpainted part counts as alpha 1, so its unused value does not create another
            // graphics state.
            content += "q\n" + state(fill ? op.fillAlpha : 1, stroke ? op.strokeAlpha : 1, op.blend);
            if (fill)
                content += colorOps(op.fill, false);
            if (stroke)
                content += colorOps(op.stroke, true) + strokeOps(op);
            content += pathOps(op.path);
            if (fill && stroke)
                content += op.evenOdd ? "B*\n" : "B\n";
            else if (fill)
                content += op.evenOdd ? "f*\n" : "f\n";
            else
                content += "S\n";
            content += "Q\n";
            break;
        }
        case ApOp::ClipPush:
            // The q stays open so that the clip holds for the following ops until ClipPop writes
            // the Q. The n ends the path without painting it.
            content += "q\n" + pathOps(op.path) + (op.evenOdd ? "W* n\n" : "W n\n");
            ++depth;
            break;
        case ApOp::ClipPop:
            // A pop without a matching push is ignored; an extra Q would break the balance of the
            // content stream.
            if (depth > 0) {
                content += "Q\n";
                --depth;
            }
            break;
        case ApOp::Image: {
            if (!op.image || !op.image->get())
                break;
            auto& name = images[op.image->get()];
            if (name.empty())
                name = "Im" + std::to_string(images.size());
            // PDF draws an image in the unit square, so the matrix must carry that square to the
            // image's place in the form.
            const fz_matrix& m = op.matrix;
            content += "q\n" + state(op.fillAlpha, 1, op.blend) + num(m.a) + ' ' + num(m.b) + ' ' + num(m.c) + ' ' + num(m.d) + ' '
                       + num(m.e) + ' ' + num(m.f) + " cm /" + name + " Do\nQ\n";
            break;
        }
        case ApOp::Text: {
            // Fonts erased in the first stage are not found here, which is how their text is left
            // out.
            auto found = op.font ? fonts.find(op.font->font()) : fonts.end();
            if (found == fonts.end() || op.glyphs.empty() || !op.fill.n)
                break;
            const FormFont& f = found->second;
            const fz_matrix& m = op.matrix;
            content += "q\n" + state(op.fillAlpha, op.textStroke ? op.strokeAlpha : 1) + colorOps(op.fill, false);
            // Text mode 2 fills and then strokes the glyphs; the closing Q restores the mode.
            if (op.textStroke)
                content += colorOps(op.stroke, true) + num(op.lineWidth) + " w 2 Tr\n";
            // The font is set at size 1, so the text size lies wholly in the matrix and glyph
            // offsets stay in ems.
            content += "BT\n/" + f.resource + " 1 Tf\n" + num(m.a) + ' ' + num(m.b) + ' ' + num(m.c) + ' ' + num(m.d)
                       + ' ' + num(m.e) + ' ' + num(m.f) + " Tm\n[";
            float pen = 0; // in ems, where the reader's pen stands
            for (const ApGlyph& g : op.glyphs) {
                const int cid = f.compact.oldToNew.at(g.gid);
                // TJ numbers are thousandths of an em and move the pen backwards, hence the minus
                // sign below. After a glyph 556 wide the pen is at 0.556; if the next belongs at
                // 0.6, adjust is 44 and -44 is written, moving the pen right by 0.044.
                const float adjust = (g.dx - pen) * 1000;
                if (std::fabs(adjust) > 0.01f)
                    content += num(-adjust) + ' ';
                char hex[8];
                std::snprintf(hex, sizeof hex, "<%04X>", cid);
                content += hex;
                // Uses the rounded width that also goes into the font's W array, so this pen
                // matches the reader's. As each glyph is measured from its own dx, rounding does
                // not add up along the line.
                pen = g.dx + float(f.widths.at(cid)) / 1000;
            }
            content += "] TJ\nET\nQ\n";
            break;
        }
        }
    }
    // Closes clips the program left open, so that each q has its Q.
    for (; depth > 0; --depth)
        content += "Q\n";

    // Resources.
    std::vector<std::pair<std::vector<int>, std::string>> fontData; // widths, cmap
    // Prepared before the MuPDF calls because a MuPDF error jumps past C++ destructors, and
    // strings or vectors made inside the try block would leak. The entries follow the order of
    // fonts, which the loop over fonts below matches by index.
    for (const auto& f : fonts) {
        std::map<int, std::u32string> unicode;
        for (const auto& t : f.second.text)
            unicode[f.second.compact.oldToNew.at(t.first)] = t.second;
        fontData.emplace_back(widthsOf(f.second), toUnicodeMap(unicode));
    }
    return fzCall(ctx, [&] {
        pdf_obj* res = pdf_new_dict(ctx, doc, 4);
        fz_buffer* buf = nullptr;
        pdf_obj* form = nullptr;
        fz_var(buf);
        fz_try(ctx)
        {
            if (!states.empty()) {
                pdf_obj* gs = pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), int(states.size()));
                for (const auto& s : states) {
                    pdf_obj* d = pdf_dict_puts_dict(ctx, gs, s.second.c_str(), 3);
                    pdf_dict_put(ctx, d, PDF_NAME(Type), PDF_NAME(ExtGState));
                    // Lower-case ca is the fill alpha and upper-case CA the stroke alpha, in the
                    // order of the key built by state.
                    pdf_dict_put_real(ctx, d, PDF_NAME(ca), std::get<0>(s.first));
                    pdf_dict_put_real(ctx, d, PDF_NAME(CA), std::get<1>(s.first));
                    if (std::get<2>(s.first) == ApOp::Multiply)
                        pdf_dict_put(ctx, d, PDF_NAME(BM), PDF_NAME(Multiply));
                }
            }
            if (!images.empty()) {
                pdf_obj* xobjects = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), int(images.size()));
                // The dictionary takes over the new image reference, so it needs no drop of its
                // own.
                for (const auto& im : images)
                    pdf_dict_puts_drop(ctx, xobjects, im.second.c_str(), pdf_add_image(ctx, doc, im.first));
            }
            if (!fonts.empty()) {
                pdf_obj* fontDict = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), int(fonts.size()));
                size_t i = 0;
                for (const auto& f : fonts) {
                    pdf_dict_puts_drop(ctx, fontDict, f.second.resource.c_str(),
                                       addFont(ctx, doc, f.second, fontData[i].first, fontData[i].second));
                    ++i;
                }
            }
            buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()), content.size());
            form = pdf_new_xobject(ctx, doc, program.bbox, fz_identity, res, buf);
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, buf);
            pdf_drop_obj(ctx, res);
        }
        fz_catch(ctx) fz_rethrow(ctx);
        return form;
    });
}

namespace {

// The key of an opacity form naming the form it draws.
const char* const kKeptKey = "KstKept";

} // namespace

// Returns a borrowed form: the inner one of an opacity form, or the given form itself with opacity
// 1. It is not wrapped in fzCall, so the caller must be ready for a MuPDF error.
pdf_obj* pdfKeptForm(fz_context* ctx, pdf_obj* form, float* opacity)
{
    pdf_obj* kept = pdf_dict_gets(ctx, form, kKeptKey);
    // Covers both an ordinary form without the key and a key whose value is not a stream.
    if (!pdf_is_stream(ctx, kept)) {
        *opacity = 1;
        return form;
    }
    // Follows the path and the name GS0 that newPdfOpacityForm writes; the two must change
    // together.
    pdf_obj* gs = pdf_dict_getl(ctx, form, PDF_NAME(Resources), PDF_NAME(ExtGState), nullptr);
    *opacity = pdf_to_real(ctx, pdf_dict_get(ctx, pdf_dict_gets(ctx, gs, "GS0"), PDF_NAME(ca)));
    return kept;
}

// Makes a form whose whole content is drawing kept under one alpha, leaving kept itself unchanged.
// Pass the form pdfKeptForm returns, since that function undoes just one level of wrapping. The
// caller owns the result.
pdf_obj* newPdfOpacityForm(fz_context* ctx, pdf_document* doc, pdf_obj* kept, float opacity)
{
    static const char content[] = "q /GS0 gs /Fm0 Do Q\n";
    return fzCall(ctx, [&] {
        pdf_obj* res = pdf_new_dict(ctx, doc, 2);
        fz_buffer* buf = nullptr;
        pdf_obj* form = nullptr;
        fz_var(buf);
        fz_var(form);
        fz_try(ctx)
        {
            pdf_obj* gs = pdf_dict_puts_dict(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), 1), "GS0", 3);
            pdf_dict_put(ctx, gs, PDF_NAME(Type), PDF_NAME(ExtGState));
            pdf_dict_put_real(ctx, gs, PDF_NAME(ca), opacity);
            pdf_dict_put_real(ctx, gs, PDF_NAME(CA), opacity);
            pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1), "Fm0", kept);
            // The size leaves out the string's terminating zero, which does not belong in the
            // content.
            buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content),
                                                 sizeof content - 1);
            // Do applies the inner form's own matrix, so its box is transformed first to enclose
            // what is drawn; the new form's matrix is the identity.
            const fz_rect box = fz_transform_rect(pdf_xobject_bbox(ctx, kept), pdf_xobject_matrix(ctx, kept));
            form = pdf_new_xobject(ctx, doc, box, fz_identity, res, buf);
            // The resources already refer to kept for drawing; this second reference is what marks
            // the form for pdfKeptForm.
            pdf_dict_puts(ctx, form, kKeptKey, kept);
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, buf);
            pdf_drop_obj(ctx, res);
        }
        // The form may already exist when adding the key fails, so it is dropped here.
        fz_catch(ctx)
        {
            pdf_drop_obj(ctx, form);
            fz_rethrow(ctx);
        }
        return form;
    });
}

// Draws the form so that its box, after its own matrix, fills rect. Content is clipped to the
// form's bounding box.
void runPdfForm(fz_context* ctx, pdf_document* doc, pdf_obj* form, const fz_rect& rect, fz_device* dev, fz_matrix ctm,
                fz_cookie* cookie)
{
    fzCall(ctx, [&] {
        const fz_rect bbox = pdf_xobject_bbox(ctx, form);
        const fz_matrix matrix = pdf_xobject_matrix(ctx, form);
        const fz_rect box = fz_transform_rect(bbox, matrix);
        fz_matrix fit = fz_identity;
        // An empty box or rect leaves the fit as the identity, which also avoids dividing by zero.
        if (!fz_is_empty_rect(box) && !fz_is_empty_rect(rect)) {
            const float sx = (box.x1 - box.x0) > 0 ? (rect.x1 - rect.x0) / (box.x1 - box.x0) : 1;
            const float sy = (box.y1 - box.y0) > 0 ? (rect.y1 - rect.y0) / (box.y1 - box.y0) : 1;
            // fz_concat applies its left matrix first: move to the origin, scale, move to rect.
            // For a box of 0,0 to 100,50 and a rect of 200,300 to 300,400 the scales are 1 and 2,
            // so the corner 100,50 becomes 100,100 and then 300,400.
            fit = fz_concat(fz_translate(-box.x0, -box.y0), fz_concat(fz_scale(sx, sy), fz_translate(rect.x0, rect.y0)));
        }
        // The form's matrix is included here because processing the content stream directly does
        // not apply it.
        const fz_matrix full = fz_concat(matrix, fz_concat(fit, ctm));
        fz_path* clip = fz_new_path(ctx);
        pdf_processor* proc = nullptr;
        // Set only once the clip is on the device, so the cleanup does not pop a clip that was
        // never pushed.
        int clipped = 0;
        fz_var(proc);
        fz_var(clipped);
        fz_try(ctx)
        {
            fz_rectto(ctx, clip, bbox.x0, bbox.y0, bbox.x1, bbox.y1);
            fz_clip_path(ctx, dev, clip, 0, full, fz_infinite_rect);
            clipped = 1;
            proc = pdf_new_run_processor(ctx, dev, full, "View", nullptr, nullptr, cookie);
            // Resources first, then the content stream.
            pdf_process_contents(ctx, proc, doc, pdf_xobject_resources(ctx, form), form, cookie);
            // Closing finishes the run and may throw, so it belongs inside the try block; dropping
            // alone is for cleanup.
            pdf_close_processor(ctx, proc);
        }
        fz_always(ctx)
        {
            // Clips on a device are nested, so the processor goes before the clip that was pushed
            // ahead of it.
            pdf_drop_processor(ctx, proc);
            if (clipped)
                fz_pop_clip(ctx, dev);
            fz_drop_path(ctx, clip);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

} // namespace kestrum::pdf
