/*
 * Writes annotation appearances as OFD elements: either from an AppearanceProgram, or by refitting
 * kept Appearances to another rectangle. For a program, writeOfdAppearance derives the map from
 * page space to millimetres inside the appearance, and Writer replays the operations through it,
 * declaring fonts and images as document resources. fitOfdAppearance instead copies what was kept,
 * scales boundaries, matrices and clips, and gives the objects new IDs. Both build their result in
 * a scratch document and exchange the annotation's Appearances last, so an exception on the way
 * leaves the old ones in place.
 */
#include "ofd/ofd-appearance.h"

#include "core/images.h"
#include "core/number-text.h"
#include "core/strings.h"
#include "ofd/ofd-annot-store.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-res-file.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace kestrum::ofd {

namespace {

// 72 points are 25.4 mm, so a 12 point size becomes about 4.233 mm.
constexpr float kMmPerPoint = 25.4f / 72.0f;

std::string num(float v)
{
    return fixedText(v);
}

// Components from 0 to 1 become whole numbers from 0 to 255, rounded to the nearest: 0.2 gives 51.
// Callers test n first, as a colour without components means no paint.
std::string colorValue(const ApColor& c)
{
    if (c.n == 1)
        return std::to_string(int(std::lround(c.v[0] * 255)));
    float rgb[3] = {c.v[0], c.v[1], c.v[2]};
    // Four components are CMYK, turned into RGB by (1 - c) * (1 - k): cyan 0.2 with black 0.5
    // gives red 0.4, written as 102.
    if (c.n == 4)
        for (int i = 0; i < 3; ++i)
            rgb[i] = (1 - c.v[i]) * (1 - c.v[3]);
    return std::to_string(int(std::lround(rgb[0] * 255))) + ' ' + std::to_string(int(std::lround(rgb[1] * 255))) + ' '
           + std::to_string(int(std::lround(rgb[2] * 255)));
}

// The letters differ between the two notations: the program's C is a curve, which OFD writes as B,
// while OFD's C closes the figure, which is Z in the program. The verbs M, L, Z thus come out as
// "M x y L x y C", with the points carried through m.
std::string pathData(const ApPath& p, const fz_matrix& m)
{
    std::string s;
    size_t k = 0;
    auto pt = [&](size_t i) {
        const fz_point q = fz_transform_point(p.points[i], m);
        return num(q.x) + ' ' + num(q.y) + ' ';
    };
    for (char verb : p.verbs) {
        // k is the next unused point. A verb with too few points left writes nothing and leaves k
        // where it is.
        if (verb == 'M' && k < p.points.size()) {
            s += "M " + pt(k);
            k += 1;
        } else if (verb == 'L' && k < p.points.size()) {
            s += "L " + pt(k);
            k += 1;
        } else if (verb == 'C' && k + 3 <= p.points.size()) {
            s += "B " + pt(k) + pt(k + 1) + pt(k + 2);
            k += 3;
        } else if (verb == 'Z') {
            s += "C ";
        }
    }
    // Each piece ends in a blank, so the last one is cut off.
    if (!s.empty())
        s.pop_back();
    return s;
}

// OFD cannot blend: a multiplied paint is drawn translucent.
float unblendedAlpha(const ApOp& op, float alpha)
{
    return op.blend == ApOp::Multiply ? translucentMultiply(alpha) : alpha;
}

std::string matrixText(const fz_matrix& m)
{
    return num(m.a) + ' ' + num(m.b) + ' ' + num(m.c) + ' ' + num(m.d) + ' ' + num(m.e) + ' ' + num(m.f);
}

// Translates one program into the children of one Appearance. It keeps pointers to the program's
// operations and fonts, so the program must stay unchanged while run works.
class Writer {
public:
    Writer(fz_context* ctx, OfdAnnotStore& store, const std::string& prefix, const fz_matrix& local, float width,
           float height)
        : m_ctx(ctx), m_store(store), m_prefix(prefix), m_local(local)
    {
        // Each object gets the whole appearance as its Boundary. Its corner is 0 0, so object
        // coordinates equal appearance coordinates and paths need no shift of their own.
        m_boundary = "0 0 " + num(width) + ' ' + num(height);
    }

    void run(const AppearanceProgram& program, pugi::xml_node appearance)
    {
        // Fonts are declared (each committed at once) before any other resource is opened.
        for (const ApOp& op : program.ops) {
            // Skips only what text() refuses as well, so each font that text() looks up later is
            // in m_fonts. A font used by several operations is declared once.
            if (op.kind != ApOp::Text || !op.font || !op.font->font() || m_fonts.count(op.font.get()))
                continue;
            // Named by the installed family, so that a reader finds the face drawn here.
            const fonts::Face& face = op.font->face;
            const std::string name = face.family.empty() ? fz_font_name(m_ctx, op.font->font()) : face.family;
            m_fonts[op.font.get()] = m_store.fontResource(m_ctx, name, face.bold, face.italic, fonts::serifFamily(name));
        }
        for (const ApOp& op : program.ops) {
            switch (op.kind) {
            case ApOp::Fill:
            case ApOp::Stroke:
            case ApOp::FillStroke:
                path(op, appearance);
                break;
            case ApOp::ClipPush:
                // Drawing operations do not change the stack; each object written until the
                // matching pop repeats the clips on it.
                m_clips.push_back(&op);
                break;
            case ApOp::ClipPop:
                // A pop without a push is ignored.
                if (!m_clips.empty())
                    m_clips.pop_back();
                break;
            case ApOp::Image:
                image(op, appearance);
                break;
            case ApOp::Text:
                text(op, appearance);
                break;
            }
        }
    }

    // Resources declared while writing; committed by the caller.
    DocumentResFile* resources() const { return m_res.get(); }

private:
    // Opens an object with what the kinds share: a fresh ID, the Boundary and the clips in force.
    // Callers add the rest after it.
    pugi::xml_node object(pugi::xml_node parent, const char* name)
    {
        pugi::xml_node o = parent.append_child((m_prefix + name).c_str());
        o.append_attribute("ID") = m_store.newId(m_ctx);
        o.append_attribute("Boundary") = m_boundary.c_str();
        if (!m_clips.empty()) {
            pugi::xml_node clips = o.append_child((m_prefix + "Clips").c_str());
            for (const ApOp* clip : m_clips) {
                // Nested clips must intersect. OFD intersects the Clip elements of an object but
                // unites the Areas within one Clip, so each pushed clip gets a Clip of its own.
                pugi::xml_node area = clips.append_child((m_prefix + "Clip").c_str()).append_child((m_prefix + "Area").c_str());
                pugi::xml_node shape = area.append_child((m_prefix + "Path").c_str());
                shape.append_attribute("Boundary") = m_boundary.c_str();
                shape.append_attribute("Fill") = "true";
                if (clip->evenOdd)
                    shape.append_attribute("Rule") = "Even-Odd";
                shape.append_child((m_prefix + "AbbreviatedData").c_str()).text().set(pathData(clip->path, m_local).c_str());
            }
        }
        return o;
    }

    void color(pugi::xml_node o, const char* name, const ApColor& c, float alpha)
    {
        pugi::xml_node e = o.append_child((m_prefix + name).c_str());
        e.append_attribute("Value") = colorValue(c).c_str();
        // Alpha is left out for opaque paint; otherwise 0 to 1 is spread over 0 to 255, so 0.4 is
        // written as 102.
        if (alpha < 1)
            e.append_attribute("Alpha") = int(std::lround(alpha * 255));
    }

    // Lengths arrive in points and leave in millimetres: a width of 2 becomes about 0.706, a dash
    // of 3 and 1 about 1.058 and 0.353.
    void strokeAttributes(pugi::xml_node o, const ApOp& op)
    {
        static const char* const joins[] = {"Miter", "Round", "Bevel"};
        static const char* const caps[] = {"Butt", "Round", "Square"};
        o.append_attribute("LineWidth") = num(op.lineWidth * kMmPerPoint).c_str();
        // Join and cap are used as indexes; a value outside 0 to 2 falls back to the first name.
        o.append_attribute("Join") = joins[op.join >= 0 && op.join <= 2 ? op.join : 0];
        o.append_attribute("Cap") = caps[op.cap >= 0 && op.cap <= 2 ? op.cap : 0];
        if (op.miterLimit != 10)
            o.append_attribute("MiterLimit") = num(op.miterLimit).c_str();
        if (!op.dash.empty()) {
            std::string dash;
            for (float d : op.dash)
                dash += (dash.empty() ? "" : " ") + num(d * kMmPerPoint);
            o.append_attribute("DashOffset") = num(op.dashPhase * kMmPerPoint).c_str();
            o.append_attribute("DashPattern") = dash.c_str();
        }
    }

    void path(const ApOp& op, pugi::xml_node parent)
    {
        // The kind is read as bits, so FillStroke has to contain both the Fill and the Stroke bit.
        // A paint whose colour has no components counts as absent.
        const bool fill = (op.kind & ApOp::Fill) && op.fill.n;
        const bool stroke = (op.kind & ApOp::Stroke) && op.stroke.n;
        // Tested before object(), so a path that shows nothing takes no ID and leaves no empty
        // element.
        if ((!fill && !stroke) || op.path.empty())
            return;
        pugi::xml_node o = object(parent, "PathObject");
        // Both flags are written out, because an OFD path without them is stroked and not filled.
        o.append_attribute("Stroke") = stroke ? "true" : "false";
        o.append_attribute("Fill") = fill ? "true" : "false";
        if (op.evenOdd)
            o.append_attribute("Rule") = "Even-Odd";
        if (stroke) {
            strokeAttributes(o, op);
            color(o, "StrokeColor", op.stroke, unblendedAlpha(op, op.strokeAlpha));
        }
        if (fill)
            color(o, "FillColor", op.fill, unblendedAlpha(op, op.fillAlpha));
        o.append_child((m_prefix + "AbbreviatedData").c_str()).text().set(pathData(op.path, m_local).c_str());
    }

    void image(const ApOp& op, pugi::xml_node parent)
    {
        if (!op.image || !op.image->get())
            return;
        bool jpeg = false;
        LocalBuffer data(m_ctx, encodeImage(m_ctx, op.image->get(), &jpeg));
        // Opened with the first image and shared by the later ones; without images resources()
        // stays null and there is nothing to commit.
        if (!m_res)
            m_res = std::make_unique<DocumentResFile>(m_ctx, m_store.document());
        // One ID ties the parts together: it names the file, identifies the MultiMedia entry and
        // is the object's ResourceID.
        const unsigned id = m_store.newId(m_ctx);
        // The entry and the declaration below use the name that addFile returns, not the one
        // proposed here.
        const std::string name = m_res->addFile(m_ctx, "Image_" + std::to_string(id), jpeg ? ".jpg" : ".png", data.get());
        const std::string& rp = m_res->prefix();
        pugi::xml_node media = m_res->section("MultiMedias").append_child((rp + "MultiMedia").c_str());
        media.append_attribute("ID") = id;
        media.append_attribute("Type") = "Image";
        media.append_attribute("Format") = jpeg ? "JPEG" : "PNG";
        media.append_child((rp + "MediaFile").c_str()).text().set(name.c_str());
        m_res->declareMedia(id, MediaDecl{"Image", jpeg ? "JPEG" : "PNG", m_res->filePath(name)});

        // The picture's unit square has its top row at y = 0 in OFD, at y = 1 in the program.
        const fz_matrix flip = fz_make_matrix(1, 0, 0, -1, 0, 1);
        pugi::xml_node o = object(parent, "ImageObject");
        o.append_attribute("ResourceID") = id;
        // Applied from left to right: flip, the program's matrix, then the map into the
        // appearance. OFD's corner (0, 0) goes to (0, 1), the top left of the program's unit
        // square, and (0, 1) goes to (0, 0).
        o.append_attribute("CTM") = matrixText(fz_concat(flip, fz_concat(op.matrix, m_local))).c_str();
        const float alpha = unblendedAlpha(op, op.fillAlpha);
        if (alpha < 1)
            o.append_attribute("Alpha") = int(std::lround(alpha * 255));
    }

    void text(const ApOp& op, pugi::xml_node parent)
    {
        if (!op.font || !op.font->font() || op.glyphs.empty() || !op.fill.n)
            return;
        const fz_matrix& tm = op.matrix;
        // The length of the transformed x axis, so rotation does not change it: a matrix starting
        // 0 12 gives 12, as does one starting 12 0.
        const float sizePt = std::hypot(tm.a, tm.b);
        // Written as a negation so that NaN is refused too. A size of zero would leave the glyph
        // matrix without an inverse.
        if (!(sizePt > 0))
            return;
        const float size = sizePt * kMmPerPoint;
        // Glyph space at the object's size onto object space, then the object onto the appearance.
        const fz_matrix glyph = fz_scale(size, -size);
        // Undoes the object's size before applying the text matrix, since Size already scales the
        // glyphs. At 12 points the object point (4.233, 0) goes back to (1, 0) in glyph space, and
        // the matrix carries it 12 points along the baseline. The CTM keeps the rotation, any skew
        // and the position.
        const fz_matrix ctm = fz_concat(fz_concat(fz_invert_matrix(glyph), tm), m_local);
        const unsigned font = m_fonts.at(op.font.get());
        pugi::xml_node o = object(parent, "TextObject");
        o.append_attribute("CTM") = matrixText(ctm).c_str();
        o.append_attribute("Font") = font;
        o.append_attribute("Size") = num(size).c_str();
        if (op.textStroke) {
            o.append_attribute("Stroke") = "true";
            o.append_attribute("LineWidth") = num(op.lineWidth * kMmPerPoint).c_str();
            color(o, "StrokeColor", op.stroke, op.strokeAlpha);
        }
        color(o, "FillColor", op.fill, op.fillAlpha);
        std::u32string chars;
        std::string deltas;
        for (size_t i = 0; i < op.glyphs.size(); ++i) {
            // A glyph without a character becomes a blank, which keeps one character for each
            // glyph and the advances below in step.
            chars += char32_t(op.glyphs[i].ucs > 0 ? op.glyphs[i].ucs : ' ');
            // The advances are differences of neighbouring offsets: offsets 0, 0.5 and 1.25 at
            // size 4 give "2 3". There is one fewer than there are glyphs, so a single glyph gets
            // no DeltaX.
            if (i > 0)
                deltas += (i > 1 ? " " : "") + num((op.glyphs[i].dx - op.glyphs[i - 1].dx) * size);
        }
        pugi::xml_node code = o.append_child((m_prefix + "TextCode").c_str());
        // The first glyph's own offset goes here, as the advances tell only the distances after
        // it.
        code.append_attribute("X") = num(op.glyphs[0].dx * size).c_str();
        code.append_attribute("Y") = "0";
        if (!deltas.empty())
            code.append_attribute("DeltaX") = deltas.c_str();
        code.text().set(ucs4ToUtf8(chars).c_str());
    }

    fz_context* m_ctx;
    OfdAnnotStore& m_store;
    std::string m_prefix;
    // Page space to millimetres from the appearance's top left corner.
    fz_matrix m_local;
    std::string m_boundary;
    // The clips in force, outermost first; the pointers lead into the program's operations.
    std::vector<const ApOp*> m_clips;
    // Resource IDs of the declared fonts, complete before the first object is written.
    std::map<const ApFont*, unsigned> m_fonts;
    std::unique_ptr<DocumentResFile> m_res;
};

// Bounds the recursion of fitObjects: objects inside 32 nested blocks are still fitted, and blocks
// nested deeper are not entered.
constexpr int kMaxBlockDepth = 32;

// Corners to OFD's x, y, width and height: 10, 20, 40, 30 is written as "10 20 30 10".
std::string boxText(const fz_rect& r)
{
    return num(r.x0) + ' ' + num(r.y0) + ' ' + num(r.x1 - r.x0) + ' ' + num(r.y1 - r.y0);
}

void setAttribute(pugi::xml_node node, const char* name, const std::string& value)
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    a.set_value(value.c_str());
}

// Appends s to the CTM attribute of node (absent: identity).
void scaleCtm(pugi::xml_node node, const fz_matrix& s)
{
    fz_matrix ctm = fz_identity;
    // An unreadable matrix counts as identity, whatever the parser may have stored before it gave
    // up.
    if (node.attribute("CTM") && !parseMatrix(node.attribute("CTM").value(), &ctm))
        ctm = fz_identity;
    // The scale is applied after the object's own matrix, in the space of its boundary. An object
    // without a CTM is left without one when there is nothing to scale.
    if (node.attribute("CTM") || !fz_is_identity(s))
        setAttribute(node, "CTM", matrixText(fz_concat(ctm, s)));
}

// Scales the objects of a block about its origin by s and draws them at the opacity; each gets a
// new ID.
void fitObjects(fz_context* ctx, OfdAnnotStore& store, pugi::xml_node block, const fz_matrix& s, float opacity,
                int depth)
{
    for (pugi::xml_node n = block.first_child(); n; n = n.next_sibling()) {
        const bool isBlock = isElement(n, "PageBlock");
        if (!isBlock && !isElement(n, "PathObject") && !isElement(n, "TextObject") && !isElement(n, "ImageObject")
            && !isElement(n, "CompositeObject"))
            continue;
        // These are copies and the kept originals stay in the file, so reusing the IDs would make
        // duplicates.
        if (n.attribute("ID"))
            n.attribute("ID").set_value(store.newId(ctx));
        // A block only groups; its contents carry the boundaries and matrices, so scale and
        // opacity are handed down to them.
        if (isBlock) {
            if (depth < kMaxBlockDepth)
                fitObjects(ctx, store, n, s, opacity, depth + 1);
            continue;
        }
        fz_rect box;
        // Position and size both scale about the block's origin: with factors 2 and 1, "5 5 10 10"
        // becomes "10 5 20 10". A Boundary that cannot be read is left alone.
        if (parseBox(n.attribute("Boundary").value(), &box))
            setAttribute(n, "Boundary", boxText(fz_transform_rect(box, s)));
        scaleCtm(n, s);
        // Clip areas lie in the boundary's space unless they follow the object's CTM.
        const pugi::xml_node clips = child(n, "Clips");
        // Areas that follow the CTM have been scaled with it just above; scaling them here would
        // do it twice.
        if (clips && !attrBool(clips, "TransFlag", false)) {
            for (pugi::xml_node clip = clips.first_child(); clip; clip = clip.next_sibling())
                for (pugi::xml_node area = clip.first_child(); area; area = area.next_sibling())
                    if (isElement(area, "Area"))
                        scaleCtm(area, s);
        }
        if (opacity < 1) {
            // A missing Alpha counts as 255, and the value is brought into 0 to 255 first: 200 at
            // opacity 0.5 becomes 100.
            const float alpha = std::min(255.0f, std::max(0.0f, attrFloat(n, "Alpha", 255)));
            setAttribute(n, "Alpha", std::to_string(std::lround(alpha * opacity)));
        }
    }
}

} // namespace

// Scales from the kept Appearances rather than from the ones shown, so repeated fits do not add up
// their scaling or opacity. kept must be a child of annot, and not itself an Appearance element,
// since those are removed here.
void fitOfdAppearance(fz_context* ctx, OfdAnnotStore& store, pugi::xml_node annot, const pugi::xml_node& kept,
                      const fz_rect& target, float opacity)
{
    fz_rect from = fz_empty_rect;
    bool any = false;
    for (pugi::xml_node ap = kept.first_child(); ap; ap = ap.next_sibling()) {
        fz_rect box;
        if (!isElement(ap, "Appearance") || !parseBox(ap.attribute("Boundary").value(), &box))
            continue;
        // United by hand, so that a box without width or height, such as that of a straight line,
        // counts too.
        from = any ? fz_make_rect(std::min(from.x0, box.x0), std::min(from.y0, box.y0), std::max(from.x1, box.x1),
                                  std::max(from.y1, box.y1))
                   : box;
        any = true;
    }
    // Thrown before annot is touched.
    if (!any)
        throw std::runtime_error("no kept appearance");
    const float w = from.x1 - from.x0, h = from.y1 - from.y0;
    // An axis without extent keeps the factor 1, which avoids a division by zero.
    const fz_matrix s = fz_scale(w > 0 ? (target.x1 - target.x0) / w : 1, h > 0 ? (target.y1 - target.y0) / h : 1);

    pugi::xml_document scratch;
    for (pugi::xml_node ap = kept.first_child(); ap; ap = ap.next_sibling()) {
        fz_rect box;
        if (!isElement(ap, "Appearance") || !parseBox(ap.attribute("Boundary").value(), &box))
            continue;
        pugi::xml_node copy = scratch.append_copy(ap);
        // Moves the common corner to the origin, scales, then moves to the target. With the kept
        // boxes spanning x 10 to 110 and a target of 200 to 250, a box at 20 to 30 lands on 205 to
        // 210, so several Appearances keep their arrangement.
        const fz_rect moved = fz_transform_rect(fz_transform_rect(fz_translate_rect(box, -from.x0, -from.y0), s),
                                                fz_translate(target.x0, target.y0));
        setAttribute(copy, "Boundary", boxText(moved));
        // The shift is in the Boundary alone; the contents are relative to it and need only the
        // scale.
        fitObjects(ctx, store, copy, s, opacity, 0);
    }

    for (pugi::xml_node n = annot.first_child(); n;) {
        // Taken before the removal, which destroys n.
        const pugi::xml_node next = n.next_sibling();
        if (isElement(n, "Appearance"))
            annot.remove_child(n);
        n = next;
    }
    for (pugi::xml_node ap = scratch.first_child(); ap; ap = ap.next_sibling())
        annot.insert_copy_before(ap, kept);
}

std::string decimal(double v)
{
    // NaN and infinity have no decimal notation and become "0".
    if (!std::isfinite(v))
        return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    // Trailing zeros go first, then a bare point: 1.500000 gives "1.5" and 100.000000 gives "100".
    // The point stops the loop before the zeros of the whole part.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative value rounds to -0.000000 and would end as "-0".
    return s == "-0" ? "0" : s;
}

void writeOfdAppearance(fz_context* ctx, OfdAnnotStore& store, pugi::xml_node annot, int pageIndex,
                        const AppearanceProgram& program)
{
    Document& doc = store.document();
    const fz_rect physical = doc.pageBoxes(ctx, pageIndex).physical;
    const fz_matrix toMm = fz_invert_matrix(ofdToPageSpace(physical));
    const fz_rect box = fz_transform_rect(program.bbox, toMm);
    // Shifts the box's corner to 0 0, because contents are relative to the Boundary: with the
    // corner at (30, 40), the point (35, 42) becomes (5, 2).
    const fz_matrix local = fz_concat(toMm, fz_translate(-box.x0, -box.y0));
    // New elements take the annotation's own prefix, so that they fall into the same namespace.
    const std::string prefix = prefixOf(annot);

    pugi::xml_document scratch;
    pugi::xml_node appearance = scratch.append_child((prefix + "Appearance").c_str());
    appearance.append_attribute("Boundary") = (num(box.x0) + ' ' + num(box.y0) + ' ' + num(box.x1 - box.x0) + ' '
                                               + num(box.y1 - box.y0)).c_str();
    Writer writer(ctx, store, prefix, local, box.x1 - box.x0, box.y1 - box.y0);
    writer.run(program, appearance);
    // Committed before the annotation changes, so that it does not come to refer to images that
    // failed to be stored.
    if (DocumentResFile* res = writer.resources())
        res->commit(ctx);

    for (pugi::xml_node n = annot.first_child(); n;) {
        const pugi::xml_node next = n.next_sibling();
        if (isElement(n, "Appearance"))
            annot.remove_child(n);
        n = next;
    }
    // Appends a copy, as the original belongs to scratch and goes with it.
    annot.append_copy(appearance);
}

} // namespace kestrum::ofd
