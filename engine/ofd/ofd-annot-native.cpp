// An OFD annotation in its own form for the serialised record: the Annot element with the page
// box it was on, and the fonts and pictures its appearance uses; and the way back into a page.
#include "ofd/ofd-annot-store.h"

#include "core/annot-record.h"
#include "core/byte-codec.h"
#include "core/fz-holders.h"
#include "ofd/ofd-annotations.h"
#include "ofd/ofd-appearance.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-res-file.h"
#include "ofd/ofd-xml.h"

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kestrum::ofd {

namespace {

// A record is these eight bytes, the version, the four edges of the page box, the Annot XML, the
// resource count and then the resources. exportNative writes and importNative reads the fields in
// exactly this order, so both must change together.
const char kMagic[8] = {'K', 'S', 'T', 'O', 'F', 'D', 'A', 'N'};
// importNative refuses a record with any other version, so a change of the layout needs a new
// number here.
constexpr uint16_t kVersion = 1;
// These three limits are tested on both sides, so that a record that was written is not refused
// for its size when read.
constexpr size_t kMaxXml = 64u << 20;
constexpr uint32_t kMaxResources = 4096;
constexpr size_t kMaxNameLength = 1024;
// The values are stored in records and must keep their meaning.
enum : uint8_t { ResourceFont = 1, ResourceMedia = 2 };

// Gives an empty string both for an empty path and for an entry that yields no buffer; the
// resource is then recorded without data. The bytes are copied before the buffer is released.
std::string readFile(fz_context* ctx, Package* package, const std::string& path)
{
    if (path.empty())
        return std::string();
    LocalBuffer buf(ctx, package->read(ctx, path, kMaxBinaryEntry));
    if (!buf)
        return std::string();
    unsigned char* bytes = nullptr;
    const size_t length = fz_buffer_storage(ctx, buf.get(), &bytes);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Chosen by the first four bytes of the font data; anything else, including data shorter than
// that, counts as .ttf.
const char* fontSuffix(const std::string& data)
{
    if (data.compare(0, 4, "OTTO") == 0)
        return ".otf";
    if (data.compare(0, 4, "ttcf") == 0)
        return ".ttc";
    return ".ttf";
}

// Elements of a tree, parents before children.
std::vector<pugi::xml_node> elements(pugi::xml_node root)
{
    std::vector<pugi::xml_node> out;
    // An explicit stack instead of recursion, so deep nesting does not use up the call stack.
    std::vector<pugi::xml_node> todo{root};
    while (!todo.empty()) {
        pugi::xml_node n = todo.back();
        todo.pop_back();
        out.push_back(n);
        // Pushed from last to first, so that they are popped in document order.
        for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
            if (c.type() == pugi::node_element)
                todo.push_back(c);
    }
    return out;
}

bool usableBox(const fz_rect& r)
{
    // The far corner needs no finite test of its own: a NaN or an infinity there makes the width
    // or height fail the comparisons below.
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    return std::isfinite(r.x0) && std::isfinite(r.y0) && w > 0.01f && h > 0.01f && w <= 5080 && h <= 5080
           && std::fabs(r.x0) <= 5080 && std::fabs(r.y0) <= 5080;
}

// Moves the geometry of an Annot element (its Boundary origins and point parameters, in a
// page's millimetres) by m.
void moveGeometry(pugi::xml_node annot, const fz_matrix& m)
{
    for (pugi::xml_node ap = annot.first_child(); ap; ap = ap.next_sibling()) {
        fz_rect box;
        if (!isElement(ap, "Appearance") || !parseBox(ap.attribute("Boundary").value(), &box))
            continue;
        // Only the origin moves; width and height are written back as they were. Moved down by 10,
        // "10 20 30 5" becomes "10 30 30 5".
        const fz_point o = fz_transform_point_xy(box.x0, box.y0, m);
        ap.attribute("Boundary").set_value((decimal(o.x) + ' ' + decimal(o.y) + ' ' + decimal(box.x1 - box.x0) + ' '
                                            + decimal(box.y1 - box.y0)).c_str());
    }
    for (pugi::xml_node p = child(annot, "Parameters").first_child(); p; p = p.next_sibling()) {
        const std::string name = p.attribute("Name").value();
        // Only these four parameters hold points; the others keep their text.
        if (name != fieldName(AnnotField::LinePoints) && name != fieldName(AnnotField::Vertices)
            && name != fieldName(AnnotField::QuadPoints) && name != fieldName(AnnotField::InkList))
            continue;
        std::stringstream in(p.child_value());
        std::string stroke, text;
        bool first = true;
        // Strokes are separated by semicolons and moved one at a time. Moved right by 10, "1 2 3
        // 4;5 6" becomes "11 2 13 4;15 6". Numbers are taken in pairs, so an odd one at the end of
        // a stroke is dropped.
        while (std::getline(in, stroke, ';')) {
            std::vector<float> v;
            parseNumbers(stroke.c_str(), &v);
            std::string out;
            for (size_t i = 0; i + 1 < v.size(); i += 2) {
                const fz_point q = fz_transform_point_xy(v[i], v[i + 1], m);
                out += (out.empty() ? "" : " ") + decimal(q.x) + ' ' + decimal(q.y);
            }
            text += (first ? "" : ";") + out;
            first = false;
        }
        // getline yields no empty piece after a closing semicolon, so that semicolon has to be put
        // back.
        if (std::string(p.child_value()).size() && std::string(p.child_value()).back() == ';')
            text += ';';
        p.text().set(text.c_str());
    }
}

} // namespace

unsigned OfdAnnotStore::fontResource(fz_context* ctx, const std::string& name, bool bold, bool italic, bool serif)
{
    // The style is part of the key, so each style of a name gets its own resource: bold italic
    // "Song" is "Song|bi", the regular one "Song|".
    const std::string key = name + (bold ? "|b" : "|") + (italic ? "i" : "");
    auto found = m_fonts.find(key);
    if (found != m_fonts.end())
        return found->second;
    DocumentResFile res(ctx, m_doc);
    const unsigned id = newId(ctx);
    pugi::xml_node font = res.section("Fonts").append_child((res.prefix() + "Font").c_str());
    font.append_attribute("ID") = id;
    font.append_attribute("FontName") = name.c_str();
    font.append_attribute("FamilyName") = name.c_str();
    if (bold)
        font.append_attribute("Bold") = "true";
    if (italic)
        font.append_attribute("Italic") = "true";
    if (serif)
        font.append_attribute("Serif") = "true";
    // Repeats the attributes written above, because declareFont takes a declaration and not the
    // XML node. No font file is attached: the font is known by its names and style only.
    FontDecl decl;
    decl.fontName = decl.familyName = name;
    decl.bold = bold;
    decl.italic = italic;
    decl.serif = serif;
    res.declareFont(id, std::move(decl));
    res.commit(ctx);
    // Remembered only after the commit, so a commit that throws leaves no ID behind for later
    // calls to reuse.
    m_fonts.emplace(key, id);
    return id;
}

std::string OfdAnnotStore::exportNative(fz_context* ctx, AnnotHandle& annot)
{
    auto* h = dynamic_cast<OfdAnnot*>(&annot);
    // A handle of another type, a page no longer in the document or a handle without a node all
    // give an empty record.
    const int index = h ? pageIndexOf(h->pageId()) : -1;
    if (!h || index < 0 || !h->node())
        return std::string();
    const fz_rect physical = m_doc.pageBoxes(ctx, index).physical;

    // The element is copied into a document of its own so that saving writes just this subtree,
    // always as UTF-8.
    pugi::xml_document copy;
    copy.append_copy(h->node());
    std::ostringstream xml;
    copy.save(xml, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);

    ResourceSet pageResources;
    // Set up before the loading, so that the page's resources are released even if loading throws.
    // It also keeps them in place while the declarations found through scope are in use below.
    const ResourceCleanup cleanup(ctx, &pageResources);
    loadPageResources(ctx, m_doc, index, &pageResources);
    const ResourceScope scope(m_doc.package(), {&pageResources, &m_doc.resources()});
    // Keyed by ID, so a font used by many text objects is stored once, and the resources come out
    // in ascending order of ID. If one ID is met both as a font and as a picture, the first use
    // decides the kind.
    std::map<unsigned, uint8_t> used;
    for (const pugi::xml_node& n : elements(copy.document_element())) {
        if (const unsigned font = attrId(n, "Font"))
            used.emplace(font, ResourceFont);
        if (isElement(n, "ImageObject"))
            if (const unsigned media = attrId(n, "ResourceID"))
                used.emplace(media, ResourceMedia);
    }

    // What importNative would refuse is not written.
    const auto tooLarge = [] { throw std::length_error("annotation too large for a record"); };
    const std::string element = xml.str();
    if (element.size() > kMaxXml)
        tooLarge();
    const auto name = [&](ByteWriter& out, const std::string& text) {
        if (text.size() > kMaxNameLength)
            tooLarge();
        out.bytes(text);
    };

    ByteWriter w;
    for (char c : kMagic)
        w.u8(uint8_t(c));
    w.u16(kVersion);
    for (float v : {physical.x0, physical.y0, physical.x1, physical.y1})
        w.f64(v);
    w.bytes(element);
    std::vector<std::pair<unsigned, uint8_t>> kept;
    // Collected apart from the main writer because the count stands before the resources, and it
    // is known only once the undeclared ones have been skipped.
    ByteWriter resources;
    for (const auto& u : used) {
        if (u.second == ResourceFont) {
            const FontDecl* f = scope.font(u.first);
            // An ID without a declaration is left out of the record; importNative then removes the
            // references to it.
            if (!f)
                continue;
            resources.u8(ResourceFont);
            resources.u32(u.first);
            name(resources, f->fontName);
            name(resources, f->familyName);
            // One bit per property, read back with the same masks in importNative: bold and serif
            // together give 5.
            resources.u8(uint8_t((f->bold ? 1 : 0) | (f->italic ? 2 : 0) | (f->serif ? 4 : 0) | (f->fixedWidth ? 8 : 0)));
            resources.bytes(readFile(ctx, m_doc.package(), f->file));
        } else {
            const MediaDecl* m = scope.media(u.first);
            if (!m)
                continue;
            resources.u8(ResourceMedia);
            resources.u32(u.first);
            name(resources, m->type);
            name(resources, m->format);
            resources.bytes(readFile(ctx, m_doc.package(), m->file));
        }
        kept.push_back(u);
        // Tested after each resource, so an oversized annotation stops the export before the
        // remaining files are read.
        if (kept.size() > kMaxResources || resources.size() > kMaxAnnotRecord)
            tooLarge();
    }
    w.u32(uint32_t(kept.size()));
    std::string out = w.take();
    return out + resources.data();
}

// Works in two stages. The whole record is read and checked first, and any fault in it gives null
// with the document still untouched; only then are resources added to the document and the
// references in the XML rewritten to match.
AnnotHandlePtr OfdAnnotStore::importNative(fz_context* ctx, uint64_t pageId, const std::string& bytes, int subtype)
{
    const int index = pageIndexOf(pageId);
    if (index < 0)
        return nullptr;
    ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (char c : kMagic) {
        uint8_t b;
        if (!r.u8(&b) || b != uint8_t(c))
            return nullptr;
    }
    uint16_t version;
    double box[4];
    std::string xml;
    if (!r.u16(&version) || version != kVersion)
        return nullptr;
    for (double& v : box)
        if (!r.f64(&v) || !std::isfinite(v) || std::fabs(v) > 1e4)
            return nullptr;
    const fz_rect source = fz_make_rect(float(box[0]), float(box[1]), float(box[2]), float(box[3]));
    if (!usableBox(source) || !r.bytes(&xml, kMaxXml))
        return nullptr;

    struct Resource {
        uint8_t kind;
        // For a font a and b are its font name and family name, for a picture its type and format;
        // data holds the file's bytes and may be empty.
        std::string a, b, data;
        uint8_t flags = 0;
    };
    std::map<unsigned, Resource> resources;
    uint32_t count;
    if (!r.count(&count, 9) || count > kMaxResources)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        Resource res;
        uint32_t id;
        // ID 0 is refused because attrId gives 0 for a missing reference, and a repeated ID
        // because each old ID must lead to exactly one new one.
        if (!r.u8(&res.kind) || (res.kind != ResourceFont && res.kind != ResourceMedia) || !r.u32(&id) || !id
            || resources.count(id) || !r.bytes(&res.a, kMaxNameLength) || !r.bytes(&res.b, kMaxNameLength))
            return nullptr;
        if (res.kind == ResourceFont && !r.u8(&res.flags))
            return nullptr;
        if (!r.bytes(&res.data, kMaxBinaryEntry))
            return nullptr;
        resources.emplace(id, std::move(res));
    }
    // Bytes left over mean that the record is not what exportNative writes, so it is refused as a
    // whole.
    if (r.left() != 0)
        return nullptr;

    auto doc = std::make_unique<pugi::xml_document>();
    if (!parseXml(reinterpret_cast<const unsigned char*>(xml.data()), xml.size(), doc.get()))
        return nullptr;
    pugi::xml_node annot = doc->document_element();
    // The XML must hold a single Annot element whose subtype is the one the caller expects.
    if (!isElement(annot, "Annot") || annot.next_sibling() || subtypeOfElement(annot) != subtype)
        return nullptr;
    // Gathered before anything is changed; the loop that rewrites the references walks this list
    // and not the tree.
    const std::vector<pugi::xml_node> nodes = elements(annot);

    // The resources become the document's own, under new IDs.
    std::map<unsigned, unsigned> ids;
    // Without resources the document's resource file is not opened or committed at all.
    if (!resources.empty()) {
        DocumentResFile res(ctx, m_doc);
        const std::string& rp = res.prefix();
        for (auto& entry : resources) {
            Resource& src = entry.second;
            // The old number may already belong to something else in this document, so a fresh one
            // is taken and the pair is kept for rewriting the references.
            const unsigned id = newId(ctx);
            ids[entry.first] = id;
            // Empty data gives a null buffer, which the branches below test to see whether there
            // is a file to add.
            LocalBuffer data(ctx, src.data.empty() ? nullptr
                                                   : fzCall(ctx, [&] {
                                                         return fz_new_buffer_from_copied_data(
                                                             ctx, reinterpret_cast<const unsigned char*>(src.data.data()),
                                                             src.data.size());
                                                     }));
            if (src.kind == ResourceFont) {
                pugi::xml_node font = res.section("Fonts").append_child((rp + "Font").c_str());
                font.append_attribute("ID") = id;
                font.append_attribute("FontName") = src.a.c_str();
                font.append_attribute("FamilyName") = src.b.c_str();
                FontDecl decl;
                decl.fontName = src.a;
                decl.familyName = src.b;
                decl.bold = src.flags & 1;
                decl.italic = src.flags & 2;
                decl.serif = src.flags & 4;
                decl.fixedWidth = src.flags & 8;
                // Only properties that are set get an attribute; the others are left out and not
                // written as false.
                for (const auto& attr : {std::make_pair("Bold", decl.bold), std::make_pair("Italic", decl.italic),
                                         std::make_pair("Serif", decl.serif), std::make_pair("FixedWidth", decl.fixedWidth)})
                    if (attr.second)
                        font.append_attribute(attr.first) = "true";
                // A font recorded without data is still declared, by its names and style alone.
                if (data) {
                    const std::string name = res.addFile(ctx, "Font_" + std::to_string(id), fontSuffix(src.data), data.get());
                    font.append_child((rp + "FontFile").c_str()).text().set(name.c_str());
                    decl.file = res.filePath(name);
                }
                res.declareFont(id, std::move(decl));
            } else {
                if (!data)
                    continue;
                // A format text of 16 characters or more is replaced by PNG. The file suffix
                // follows from the result: .jpg for JPEG or JPG, .png otherwise.
                std::string format = src.b.size() < 16 ? src.b : std::string("PNG");
                const std::string ext = format == "JPEG" || format == "JPG" ? ".jpg" : ".png";
                const std::string name = res.addFile(ctx, "Image_" + std::to_string(id), ext, data.get());
                pugi::xml_node media = res.section("MultiMedias").append_child((rp + "MultiMedia").c_str());
                media.append_attribute("ID") = id;
                media.append_attribute("Type") = "Image";
                media.append_attribute("Format") = format.c_str();
                media.append_child((rp + "MediaFile").c_str()).text().set(name.c_str());
                res.declareMedia(id, MediaDecl{"Image", format, res.filePath(name)});
            }
        }
        // One commit after the loop covers all the resources added.
        res.commit(ctx);
    }

    // References follow the new IDs; what cannot travel is left out; every unit gets a new ID.
    std::vector<pugi::xml_node> dropped;
    for (pugi::xml_node n : nodes) {
        if (isElement(n, "CompositeObject")) {
            // Only noted here: its descendants come later in nodes, and removing the parent now
            // would destroy them before the loop reaches them.
            dropped.push_back(n);
            continue;
        }
        for (const char* name : {"Font", "ResourceID"}) {
            pugi::xml_attribute a = n.attribute(name);
            if (!a)
                continue;
            // If old ID 12 was stored again as 87, Font="12" becomes Font="87". A reference with
            // no new ID would point at an unrelated resource of this document, so an image object
            // is dropped whole, while other elements lose just the attribute.
            auto found = ids.find(attrId(n, name));
            if (found != ids.end())
                a.set_value(found->second);
            else if (isElement(n, "ImageObject"))
                dropped.push_back(n);
            else
                n.remove_attribute(a);
        }
        // Both name resources that a record does not carry, so their IDs would have no matching
        // meaning in this document.
        n.remove_attribute("DrawParam");
        n.remove_attribute("ColorSpace");
        if (pugi::xml_attribute a = n.attribute("ID"))
            a.set_value(newId(ctx));
    }
    for (pugi::xml_node n : dropped)
        if (n.parent())
            n.parent().remove_child(n);

    // Same place in page space on a page of another size.
    const fz_rect target = m_doc.pageBoxes(ctx, index).physical;
    // Boxes that are equal byte for byte skip the move, which leaves the coordinate text as it
    // was. Otherwise a point goes from the old page's millimetres to page space and back through
    // the inverse for the new page. If page space is measured from the lower edge, going from a
    // height of 297 to one of 420 takes y 50 to 173: both are 247 mm above that edge.
    if (!fz_is_empty_rect(target) && std::memcmp(&target, &source, sizeof target) != 0)
        moveGeometry(annot, fz_concat(ofdToPageSpace(source), fz_invert_matrix(ofdToPageSpace(target))));

    // The loop above has already renewed an ID the element had, so this picks up the new value; an
    // element without one gets its ID here.
    const unsigned id = attrId(annot, "ID") ? unsigned(attrId(annot, "ID")) : newId(ctx);
    if (!annot.attribute("ID"))
        annot.append_attribute("ID") = id;
    auto handle = std::make_shared<OfdAnnot>(this, id, pageId);
    // The handle takes over the parsed document, because annot lives in it and not in the XML of a
    // page.
    handle->detach(std::move(doc));
    // Registered under the same ID the element now carries.
    m_handles.emplace(id, handle);
    return handle;
}

} // namespace kestrum::ofd
