// Fonts and images of a package being written.
#include "ofd/ofd-writer-device.h"

#include "core/fonts.h"
#include "core/fz-call.h"
#include "ofd/ofd-res-file.h"
#include "ofd/ofd-xml-budget.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace kestrum::ofd {

namespace {

constexpr int kMaxSide = 8192;
constexpr int64_t kMaxPixels = int64_t(1) << 26;
// Shapes the unit table notes at most: a page of a million different paths notes some and writes
// the rest as paths.
constexpr size_t kMaxShapes = size_t(1) << 18;

// Family name without a subset tag ("ABCDEF+Name").
std::string familyOf(const char* name)
{
    // A null name is accepted and ends up as "Unknown" below.
    std::string s = name ? name : "";
    // "ABCDEF+Arial" becomes "Arial". The length test asks for more than seven characters, so a
    // bare "ABCDEF+" is left whole rather than cut down to nothing.
    if (s.size() > 7 && s[6] == '+' && std::all_of(s.begin(), s.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        s.erase(0, 7);
    return s.empty() ? std::string("Unknown") : s;
}

// Tells which colour spaces image() may leave in a JPEG and pixmap() may hand to the PNG writer
// without converting. A missing space answers false, as do CMYK and indexed ones.
bool plainColorspace(fz_context* ctx, fz_colorspace* cs)
{
    return cs && (fz_colorspace_is_gray(ctx, cs) || fz_colorspace_is_rgb(ctx, cs)) && !fz_colorspace_is_indexed(ctx, cs);
}

// The pixmap in RGB with the soft mask as its alpha (premultiplied); the pixmap as RGB when the
// mask cannot be matched to it. Throws.
fz_pixmap* withMask(fz_context* ctx, fz_pixmap* pix, fz_image* mask)
{
    // Copies, because the call reads the wanted size from them and writes back the size it decoded
    // at.
    int w = pix->w, h = pix->h;
    fz_pixmap* alpha = fzCall(ctx, [&] { return fz_get_pixmap_from_image(ctx, mask, nullptr, nullptr, &w, &h); });
    fz_pixmap* rgb = nullptr;
    try {
        rgb = fzCall(ctx, [&] { return fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1); });
        // Samples are paired one to one below, so a mask decoded at 200 x 100 for a 400 x 200
        // picture cannot be used, and the picture goes out opaque.
        if (alpha->w != pix->w || alpha->h != pix->h) {
            fz_drop_pixmap(ctx, alpha);
            return rgb;
        }
        fz_pixmap* out = fzCall(ctx, [&] { return fz_new_pixmap(ctx, fz_device_rgb(ctx), pix->w, pix->h, nullptr, 1); });
        for (int y = 0; y < pix->h; ++y) {
            // Rows are found by stride and pixels by each pixmap's own component count, since rows
            // may be padded and the three layouts differ.
            const unsigned char* s = rgb->samples + size_t(y) * rgb->stride;
            const unsigned char* m = alpha->samples + size_t(y) * alpha->stride;
            unsigned char* d = out->samples + size_t(y) * out->stride;
            for (int x = 0; x < pix->w; ++x, s += rgb->n, m += alpha->n, d += 4) {
                const int a = m[0];
                // Adding 127 rounds the division to the nearest value: a sample of 200 under a
                // mask of 128 gives (25600 + 127) / 255 = 100.
                d[0] = (unsigned char)((s[0] * a + 127) / 255);
                d[1] = (unsigned char)((s[1] * a + 127) / 255);
                d[2] = (unsigned char)((s[2] * a + 127) / 255);
                d[3] = (unsigned char)a;
            }
        }
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, alpha);
        return out;
    } catch (...) {
        // Still null when the conversion itself threw; dropping null does nothing.
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, alpha);
        throw;
    }
}

} // namespace

ResourceWriter::ResourceWriter(fz_context* ctx, std::function<void(const std::string&, fz_buffer*)> store)
    : m_ctx(ctx), m_store(std::move(store))
{
    for (pugi::xml_document* doc : {&m_public, &m_document}) {
        pugi::xml_node res = doc->append_child("ofd:Res");
        res.append_attribute("xmlns:ofd") = "http://www.ofdspec.org/2016";
        // Declared file names are relative to this folder. That is why m_store is given "Res/"
        // plus the name while the elements carry the bare name; the two must change together.
        res.append_attribute("BaseLoc") = "Res";
    }
    m_fonts = m_public.document_element().append_child("ofd:Fonts");
    m_media = m_document.document_element().append_child("ofd:MultiMedias");
}

ResourceWriter::~ResourceWriter()
{
    for (auto& f : m_fontIds) {
        fz_drop_font(m_ctx, f.second.reading);
        fz_drop_font(m_ctx, f.second.font);
    }
    releaseImages();
}

// Finds or makes the record shared by fonts that would be declared alike. The ID and the reading
// font are filled in later by font() and readingFont().
ResourceWriter::WrittenFont* ResourceWriter::writtenFont(fz_font* font)
{
    // By the digest of its program with what its declaration says of it; a font without a
    // program (drawn by procedures) by itself.
    std::string key(16, '\0');
    fz_context* ctx = m_ctx;
    if (font->buffer && !fz_font_t3_procs(ctx, font)) {
        fzCall(ctx, [&] { fz_font_digest(ctx, font, reinterpret_cast<unsigned char*>(&key[0])); });
        // The five flags are packed into one character, so bold (1) with serif (4) gives '5'. The
        // same program declared once as bold and once as regular therefore gets two records.
        key += char('0' + fz_font_is_bold(ctx, font) + 2 * fz_font_is_italic(ctx, font) + 4 * fz_font_is_serif(ctx, font)
                     + 8 * fz_font_is_monospaced(ctx, font) + 16 * fonts::isSubstitute(font));
        key += fz_font_name(ctx, font);
    } else {
        key = "font at " + std::to_string(reinterpret_cast<uintptr_t>(font));
    }
    auto found = m_fontIds.find(key);
    if (found != m_fontIds.end())
        return &found->second;
    WrittenFont& made = m_fontIds[key];
    // This reference lasts until the destructor. It also keeps the address in a "font at" key from
    // being reused by another font.
    made.font = fz_keep_font(ctx, font);
    return &made;
}

unsigned ResourceWriter::font(fz_font* font, bool* embedded)
{
    WrittenFont* written = writtenFont(font);
    // Zero means no ID has been given yet, so a call that threw earlier is tried again from here.
    if (written->id) {
        *embedded = written->embedded;
        return written->id;
    }
    // From here on the first font met with this key stands for all of them, so the program stored
    // is the one readingFont() reads later.
    font = written->font;
    // Programs that came with the document are stored as they are; substitutes go by name.
    fz_buffer* program = font->buffer;
    const bool embed = program && program->len > 0 && font->ft_face && !fz_font_t3_procs(m_ctx, font) &&
                       !fonts::isSubstitute(font);
    if (!embed)
        program = nullptr;
    FontDecl decl;
    decl.fontName = decl.familyName = familyOf(fz_font_name(m_ctx, font));
    decl.bold = fz_font_is_bold(m_ctx, font);
    decl.italic = fz_font_is_italic(m_ctx, font);
    decl.serif = fz_font_is_serif(m_ctx, font);
    decl.fixedWidth = fz_font_is_monospaced(m_ctx, font);
    // The shelf may already hold an equal font; its ID is then reused and nothing is declared or
    // stored.
    unsigned id = m_shelf->find(m_ctx, m_shelfPackage, decl, program);
    if (!id) {
        id = newId();
        if (m_declare)
            m_declare(id, decl, program);
        else
            declareFont(id, decl, program);
        // Shelved after the declaration, so a throw while declaring leaves no ID on the shelf that
        // nothing declares.
        m_shelf->add(id, decl, program);
    }
    written->id = id;
    written->embedded = embed;
    *embedded = embed;
    return id;
}

// Stores the program first and appends the element afterwards, so a failing store leaves no Font
// element naming an absent file. Without a program the file name stays empty and the font is
// declared by name.
void ResourceWriter::declareFont(unsigned id, FontDecl& decl, fz_buffer* program)
{
    std::string file;
    if (program) {
        // The counter is shared with addMedia(), so names run on across both kinds, such as
        // font_1.ttf and then image_2.png.
        file = "font_" + std::to_string(++m_files) + "." + fontFileSuffix(program);
        m_store("Res/" + file, program);
    }
    appendFontElement(m_fonts, "ofd:", id, decl, file);
}

// Affects fonts that have no ID yet; font() answers for the others before it looks at the shelf.
// An empty declare leaves the declaring to declareFont().
void ResourceWriter::shareFonts(FontShelf& shelf, Package* package, FontDeclarer declare)
{
    m_shelf = &shelf;
    m_shelfPackage = package;
    m_declare = std::move(declare);
}

// Gives the font as a reader of the package will see it, or null when it was not embedded or
// cannot be read back. Call font() first: without an ID a null is recorded here and stays. The
// reference remains with the record.
fz_font* ResourceWriter::readingFont(fz_font* font)
{
    WrittenFont* written = writtenFont(font);
    // A separate flag is needed because null is a valid remembered answer.
    if (written->readingMade)
        return written->reading;
    fz_font* reading = nullptr;
    if (written->id && written->embedded) {
        // As ResourceSet::loadFont reads a FontFile.
        fz_context* ctx = m_ctx;
        fz_buffer* program = written->font->buffer;
        try {
            reading = fzCall(ctx, [&] { return fz_new_font_from_buffer(ctx, nullptr, program, 0, 0); });
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            reading = nullptr; // every glyph of the font is written out
        }
    }
    written->reading = reading;
    written->readingMade = true;
    return reading;
}

unsigned ResourceWriter::addMedia(fz_buffer* data, const char* format, const char* ext)
{
    // Identical pictures (the same image drawn from several pages or objects) are stored once.
    std::array<unsigned char, 16> digest;
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, data->data, data->len);
    fz_md5_final(&md5, digest.data());
    // The key is the bytes alone, so a repeated picture gets its first ID whatever format is
    // passed with it.
    auto known = m_mediaIds.find(digest);
    if (known != m_mediaIds.end())
        return known->second;
    const unsigned id = newId();
    const std::string file = "image_" + std::to_string(++m_files) + "." + ext;
    m_store("Res/" + file, data);
    pugi::xml_node decl = m_media.append_child("ofd:MultiMedia");
    decl.append_attribute("ID") = id;
    decl.append_attribute("Type") = "Image";
    decl.append_attribute("Format") = format;
    decl.append_child("ofd:MediaFile").text().set(file.c_str());
    // Noted last: if storing throws, the digest stays unknown and the next call stores the picture
    // again.
    m_mediaIds.emplace(digest, id);
    return id;
}

// Encodes a pixmap as PNG and declares it through addMedia(). The caller keeps its own reference
// to pix; the converted copy and the encoded buffer are dropped here on success and on failure.
unsigned ResourceWriter::pixmap(fz_pixmap* pix)
{
    fz_context* ctx = m_ctx;
    fz_pixmap* plain = nullptr;
    // PNG takes gray or RGB without spot channels, so other pixmaps are converted first. The last
    // argument keeps the alpha.
    if (!plainColorspace(ctx, pix->colorspace) || pix->s > 0)
        plain = fzCall(ctx, [&] { return fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1); });
    fz_pixmap* source = plain ? plain : pix;
    fz_buffer* png = nullptr;
    try {
        png = fzCall(ctx, [&] { return fz_new_buffer_from_pixmap_as_png(ctx, source, fz_default_color_params); });
    } catch (...) {
        fz_drop_pixmap(ctx, plain);
        throw;
    }
    fz_drop_pixmap(ctx, plain);
    unsigned id = 0;
    try {
        id = addMedia(png, "PNG", "png");
    } catch (...) {
        fz_drop_buffer(ctx, png);
        throw;
    }
    fz_drop_buffer(ctx, png);
    return id;
}

unsigned ResourceWriter::image(fz_image* image)
{
    // Looked up by address, which holds as long as the map keeps a reference to the image, that is
    // until releaseImages().
    auto found = m_imageIds.find(image);
    if (found != m_imageIds.end())
        return found->second;
    fz_context* ctx = m_ctx;
    unsigned id = 0;
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    // JPEG data goes in unchanged when the file alone gives the right picture. A mask, decode
    // array or colour key lives outside the file and would be lost, and so would an explicit
    // colour transform; -1 means none was set.
    if (compressed && compressed->params.type == FZ_IMAGE_JPEG && !image->mask && !image->use_decode &&
        !image->use_colorkey && plainColorspace(ctx, image->colorspace) &&
        (image->n == 1 || compressed->params.u.jpeg.color_transform == -1)) {
        id = addMedia(compressed->buffer, "JPEG", "jpg");
    } else {
        // No ID is given for an image without area, and 0 is answered.
        if (image->w <= 0 || image->h <= 0)
            return 0;
        // This is the size asked for: 20000 x 3000 is requested as 8192 x 3000. The pixmap's own
        // dimensions are the ones used afterwards.
        int w = std::min(image->w, kMaxSide), h = std::min(image->h, kMaxSide);
        if (int64_t(w) * h > kMaxPixels)
            w = h = 4096;
        fz_pixmap* pix = fzCall(ctx, [&] { return fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, &w, &h); });
        if (image->mask && !pix->alpha) {
            try {
                fz_pixmap* masked = withMask(ctx, pix, image->mask);
                fz_drop_pixmap(ctx, pix);
                pix = masked;
            } catch (...) {
                fz_drop_pixmap(ctx, pix);
                throw;
            }
        }
        try {
            id = pixmap(pix);
        } catch (...) {
            fz_drop_pixmap(ctx, pix);
            throw;
        }
        fz_drop_pixmap(ctx, pix);
    }
    m_imageIds.emplace(fz_keep_image(ctx, image), id);
    return id;
}

// Lets go of the images but not of m_mediaIds, so an image that comes back is prepared again and
// still gets its earlier ID when its bytes are the same.
void ResourceWriter::releaseImages()
{
    for (auto& i : m_imageIds)
        fz_drop_image(m_ctx, i.first);
    m_imageIds.clear();
}

// Answers null the first time a shape is seen and merely notes it; from the second time on it
// gives the noted entry. Once kMaxShapes are noted, new shapes get null every time while the noted
// ones are still found.
ResourceWriter::ShapeUnit* ResourceWriter::shapeUnit(const ShapeDigest& digest)
{
    auto found = m_shapes.find(digest);
    if (found != m_shapes.end())
        return &found->second;
    if (m_shapes.size() < kMaxShapes)
        m_shapes.emplace(digest, ShapeUnit());
    return nullptr;
}

pugi::xml_node ResourceWriter::newUnit(float width, float height, unsigned* id)
{
    // The section is made with the first unit, so a document without units has no empty section.
    if (m_units.empty())
        m_units = m_document.document_element().append_child("ofd:CompositeGraphicUnits");
    *id = newId();
    pugi::xml_node unit = m_units.append_child("ofd:CompositeGraphicUnit");
    unit.append_attribute("ID") = *id;
    unit.append_attribute("Width") = number(width).c_str();
    unit.append_attribute("Height") = number(height).c_str();
    return unit.append_child("ofd:Content");
}

// Adds to the running XML cost of the current page. Past the limit it throws, and the sum stays as
// it is until pageWritten() clears it.
void ResourceWriter::countWritten(size_t cost)
{
    if (!m_counted)
        return;
    if (!m_pageHold)
        m_pageHold = std::make_unique<BudgetHold>();
    m_pageCost += cost;
    // Past what a reader holds parsed at once, the page cannot be read whole.
    if (m_pageCost > kMaxHeldXml || !m_pageHold->add(cost)) {
        noteCut();
        throw std::bad_alloc();
    }
}

// Ends the page's account. Without this call the next page would start from the cost of this one.
// The hold object itself is kept for reuse.
void ResourceWriter::pageWritten()
{
    if (m_pageHold)
        m_pageHold->release();
    m_pageCost = 0;
}

// Picks the suffix from the leading bytes, testing the length before each comparison, so an empty
// or unknown buffer gives "font". The signatures do not overlap, and memcmp is used because one of
// them contains zero bytes.
const char* fontFileSuffix(const fz_buffer* data)
{
    const unsigned char* p = data->data;
    if (data->len >= 4 && std::memcmp(p, "OTTO", 4) == 0)
        return "otf";
    if (data->len >= 4 && (std::memcmp(p, "\0\1\0\0", 4) == 0 || std::memcmp(p, "true", 4) == 0))
        return "ttf";
    if (data->len >= 4 && std::memcmp(p, "ttcf", 4) == 0)
        return "ttc";
    if (data->len >= 2 && ((p[0] == 0x80 && p[1] == 1) || (p[0] == '%' && p[1] == '!')))
        return "pfb";
    if (data->len >= 1 && p[0] == 1)
        return "cff";
    return "font";
}

} // namespace kestrum::ofd
