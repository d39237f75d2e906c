/*
 * Turns the resource files of an OFD package into declarations looked up by ID, and the
 * declarations into MuPDF fonts and images when drawing asks for them. ResourceSet::load parses a
 * file into maps, and loadFont and loadImage later read the files these name. Fonts are cached in
 * the set, while images live in MuPDF's shared store under the set's serial number and may be
 * evicted and read again. ResourceScope searches several sets in order, and the first that
 * declares an ID answers. Running out of memory is passed on; a font or picture that is merely
 * broken gets a fallback or null.
 */
#include "ofd/ofd-resources.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <vector>

#include "core/doc-budget.h"
#include "core/fonts.h"
#include "ofd/ofd-package.h"
#include "ofd/ofd-xml.h"

namespace kestrum::ofd {

namespace {

// Entries of one palette and of the whole resource set.
constexpr size_t kMaxPalette = 4096;

// An image of a resource set in MuPDF's store: the set's serial and the resource's ID.
struct PictureKey {
    // One count for each holder of the key; the store takes its own through keepPicture, and
    // dropPicture frees the key at zero.
    int refs;
    // A serial rather than the set's address, so a new set at a reused address cannot match
    // pictures of an old one.
    uint64_t set;
    unsigned id;
};

// Puts both parts of the key into the store's hash. The result 1 tells the store that the key can
// be hashed, so it looks the picture up in its table instead of walking a list.
int hashPicture(fz_context*, fz_store_hash* hash, void* key)
{
    const auto* k = static_cast<const PictureKey*>(key);
    hash->u.pi.ptr = reinterpret_cast<const void*>(uintptr_t(k->set));
    hash->u.pi.i = int(k->id);
    return 1;
}

// Counted atomically: MuPDF's inline counting calls lock checks a debug build links to and the
// library does not export.
void* keepPicture(fz_context*, void* key)
{
    auto* k = static_cast<PictureKey*>(key);
    __atomic_add_fetch(&k->refs, 1, __ATOMIC_RELAXED);
    return k;
}

void dropPicture(fz_context* ctx, void* key)
{
    auto* k = static_cast<PictureKey*>(key);
    // Acquire and release ordering makes the other holders' last use of the key visible before it
    // is freed.
    if (__atomic_sub_fetch(&k->refs, 1, __ATOMIC_ACQ_REL) == 0)
        fz_free(ctx, k);
}

int samePicture(fz_context*, void* a, void* b)
{
    const auto* x = static_cast<const PictureKey*>(a);
    const auto* y = static_cast<const PictureKey*>(b);
    return x->set == y->set && x->id == y->id;
}

void formatPicture(fz_context*, char* out, size_t size, void* key)
{
    const auto* k = static_cast<const PictureKey*>(key);
    std::snprintf(out, size, "(OFD picture %" PRIu64 "/%u)", k->set, k->id);
}

// The key holds plain numbers and no reference to another stored object, so there is nothing that
// could make its entry due for reaping.
int pictureNeedsReap(fz_context*, void*)
{
    return 0;
}

const fz_store_type kPictureType = {"ofd_picture", hashPicture, keepPicture, dropPicture,
                                    samePicture,   formatPicture, pictureNeedsReap};

// Filter for fz_filter_store: nonzero picks the entry for removal. The argument is a pointer to
// the serial, not to the set.
int ofSet(fz_context*, void* set, void* key)
{
    return static_cast<const PictureKey*>(key)->set == *static_cast<const uint64_t*>(set);
}

// Atomic, so sets made on several threads get different serials.
std::atomic<uint64_t> g_nextSet{1};

// Path of a file named inside a Res file: the first place drawing tries that exists, else the first.
std::string resourcePath(Package* package, const std::string& resFile, const std::string& base, const std::string& ref)
{
    const std::vector<std::string> places = resourcePlaces(resFile, base, ref);
    for (const std::string& p : places)
        if (!p.empty() && package->has(p))
            return p;
    return places.empty() ? std::string() : places.front();
}

bool hasNonAscii(const std::string& s)
{
    // Read as unsigned char: where plain char is signed, bytes from 0x80 up would be negative and
    // the test would fail.
    for (unsigned char c : s) {
        if (c >= 0x80)
            return true;
    }
    return false;
}

fz_font* fontFromBuffer(fz_context* ctx, fz_buffer* buf)
{
    return fz_new_font_from_buffer(ctx, nullptr, buf, 0, 0);
}

// An installed face for the declaration, from the package's cache (a new reference).
fz_font* systemFont(fz_context* ctx, FontCache& cache, const FontDecl& decl)
{
    fonts::Face face;
    bool found = false;
    // The font name is tried before the family name, and the first match is kept.
    for (const std::string* name : {&decl.fontName, &decl.familyName}) {
        if (!found && !name->empty())
            found = fonts::findFamily(*name, decl.bold, decl.italic, &face);
    }
    // Neither name is installed, but a name outside ASCII, as Chinese font names are, suggests
    // Chinese text, so a GB face is tried before a generic Latin one.
    if (!found && (hasNonAscii(decl.fontName) || hasNonAscii(decl.familyName)))
        found = fonts::findCjk(FZ_ADOBE_GB, !decl.fixedWidth, &face);
    if (!found)
        found = fonts::findGeneric(decl.serif, decl.fixedWidth, decl.bold, decl.italic, &face);
    if (found) {
        fz_font* font = nullptr;
        try {
            font = cache.face(ctx, face);
        } catch (const FzError& e) {
            // Only lack of memory is passed on; any other failure to open the face leads to the
            // built-in font below.
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            font = nullptr;
        }
        if (font)
            return fz_keep_font(ctx, font);
    }
    // Nothing installed at all: MuPDF's own Latin face, other scripts through its fallbacks.
    return fz_keep_font(ctx, cache.base14(ctx, decl.serif ? "Times-Roman" : "Helvetica"));
}

} // namespace

std::string resourceBase(const pugi::xml_node& root)
{
    return trimmed(root.attribute("BaseLoc").value());
}

// With base "Res" and ref "a.png" the candidates are "Res/a.png" and then "a.png", both resolved
// against the Res file. An absolute ref, or an empty base, leaves one candidate, and an empty ref
// none.
std::vector<std::string> resourcePlaces(const std::string& resFile, const std::string& base, const std::string& ref)
{
    const std::string value = trimmed(ref.c_str());
    if (value.empty())
        return {};
    // Absolute from the package root, as resolve reads it.
    const bool absolute = value[0] == '/' || value[0] == '\\';
    if (absolute || base.empty())
        return {Package::resolve(resFile, value)};
    return {Package::resolve(resFile, base + "/" + value), Package::resolve(resFile, value)};
}

// Adds the declarations of one Res file to the set. Files loaded earlier win: emplace leaves an
// existing ID alone, so a duplicate is ignored both within a file and across files. Answers false
// when the file gives no XML.
bool ResourceSet::load(fz_context* ctx, Package* package, const std::string& path, XmlBudget* budget)
{
    const Part part = package->part(path);
    // Compared by package row rather than by path text, so a file already loaded is not read
    // twice.
    if (std::find(m_rows.begin(), m_rows.end(), part.row()) != m_rows.end())
        return part.row() >= 0;
    std::shared_ptr<const pugi::xml_document> doc = package->sharedXml(ctx, part, budget ? budget : &m_budget);
    if (!doc)
        return false;
    // Recorded after the parse has succeeded; a file that gave no XML is tried again on the next
    // call.
    m_rows.push_back(part.row());
    const pugi::xml_node res = doc->document_element();
    const std::string base = resourceBase(res);

    for (pugi::xml_node group = res.first_child(); group; group = group.next_sibling()) {
        if (isElement(group, "Fonts")) {
            for (pugi::xml_node n = group.first_child(); n; n = n.next_sibling()) {
                // An ID of zero counts as missing, and the element is skipped.
                const unsigned id = attrId(n, "ID");
                if (!isElement(n, "Font") || !id)
                    continue;
                FontDecl f;
                f.fontName = trimmed(n.attribute("FontName").value());
                f.familyName = trimmed(n.attribute("FamilyName").value());
                f.bold = attrBool(n, "Bold", false);
                f.italic = attrBool(n, "Italic", false);
                f.serif = attrBool(n, "Serif", false);
                f.fixedWidth = attrBool(n, "FixedWidth", false);
                const std::string file = childText(n, "FontFile");
                // Without a FontFile the path stays empty, and loadFont goes straight to an
                // installed face.
                if (!file.empty())
                    f.file = resourcePath(package, path, base, file);
                m_fonts.emplace(id, std::move(f));
            }
        } else if (isElement(group, "ColorSpaces")) {
            for (pugi::xml_node n = group.first_child(); n; n = n.next_sibling()) {
                const unsigned id = attrId(n, "ID");
                if (!isElement(n, "ColorSpace") || !id)
                    continue;
                ColorSpaceDecl cs;
                const std::string type = trimmed(n.attribute("Type").value());
                // Any type other than gray or CMYK, a missing one included, is taken as three
                // components.
                cs.components = type == "GRAY" || type == "Gray" ? 1 : type == "CMYK" ? 4 : 3;
                const int bpc = int(attrFloat(n, "BitsPerComponent", 8));
                // Depths other than 1, 2, 4, 8 and 16 become 8; a value of 3, for example, is read
                // as 8.
                cs.bitsPerComponent = bpc == 1 || bpc == 2 || bpc == 4 || bpc == 16 ? bpc : 8;
                for (pugi::xml_node cv = child(child(n, "Palette"), "CV"); cv && cs.palette.size() < kMaxPalette;
                     cv = cv.next_sibling()) {
                    if (!isElement(cv, "CV"))
                        continue;
                    std::vector<float> v;
                    parseNumbers(cv.child_value(), &v, 4);
                    // Pushed whatever the parse gave, so later entries keep their index in the
                    // palette.
                    cs.palette.push_back(std::move(v));
                }
                m_colorSpaces.emplace(id, std::move(cs));
            }
        } else if (isElement(group, "DrawParams")) {
            for (pugi::xml_node n = group.first_child(); n; n = n.next_sibling()) {
                const unsigned id = attrId(n, "ID");
                // The declaration keeps the XML node itself, not a copy of its attributes.
                if (isElement(n, "DrawParam") && id)
                    m_drawParams.emplace(id, DrawParamDecl{n, attrId(n, "Relative")});
            }
        } else if (isElement(group, "MultiMedias")) {
            for (pugi::xml_node n = group.first_child(); n; n = n.next_sibling()) {
                const unsigned id = attrId(n, "ID");
                if (!isElement(n, "MultiMedia") || !id)
                    continue;
                MediaDecl m;
                m.type = trimmed(n.attribute("Type").value());
                m.format = trimmed(n.attribute("Format").value());
                m.file = resourcePath(package, path, base, childText(n, "MediaFile"));
                m_media.emplace(id, std::move(m));
            }
        } else if (isElement(group, "CompositeGraphicUnits")) {
            for (pugi::xml_node n = group.first_child(); n; n = n.next_sibling()) {
                const unsigned id = attrId(n, "ID");
                if (!isElement(n, "CompositeGraphicUnit") || !id)
                    continue;
                CompositeDecl c;
                c.width = attrFloat(n, "Width", 0);
                c.height = attrFloat(n, "Height", 0);
                c.content = child(n, "Content");
                m_composites.emplace(id, c);
            }
        }
    }
    // Draw parameters and composites point into this tree, so the set must hold the document as
    // long as it holds them.
    m_docs.push_back(std::move(doc));
    return true;
}

void ResourceSet::loadPageRes(fz_context* ctx, Package* package, const std::string& path, const pugi::xml_node& root,
                              XmlBudget* budget)
{
    size_t named = 0;
    for (pugi::xml_node n = root.first_child(); n && named < kMaxPageResources; n = n.next_sibling())
        if (isElement(n, "PageRes")) {
            // Every PageRes counts towards the limit, including those that fail to load or were
            // loaded before.
            ++named;
            load(ctx, package, Package::resolve(path, trimmed(n.child_value())), budget);
        }
}

ResourceSet::ResourceSet() : m_serial(g_nextSet.fetch_add(1)) {}

// Gives back the fonts and images but keeps the declarations, so the set can go on loading.
// Pictures that failed are forgotten too and get another try.
void ResourceSet::clear(fz_context* ctx)
{
    for (auto& f : m_fontCache)
        fz_drop_font(ctx, f.second.font);
    m_fontCache.clear();
    dropImages(ctx);
    m_failedImages.clear();
}

void ResourceSet::dropImages(fz_context* ctx)
{
    if (m_stored.empty())
        return;
    // The store lets go of an image without the reap that takes what it was decoded to, which
    // would stay until some later reap: the images are held across and let go after, which reaps
    // it (those there is room to hold).
    std::vector<fz_image*> held;
    // When there is no memory for the list its capacity stays 0, the loop below stops at once, and
    // the images are still removed from the store.
    try {
        held.reserve(m_stored.size());
    } catch (const std::bad_alloc&) {
    }
    for (const unsigned id : m_stored) {
        PictureKey key{1, m_serial, id};
        // Never grows past what was reserved, so push_back cannot throw while a found image is in
        // hand.
        if (held.size() == held.capacity())
            break;
        // Adds a reference, or gives null when the store has already evicted the picture.
        if (auto* found = static_cast<fz_image*>(fz_find_item(ctx, fz_drop_image_imp, &key, &kPictureType)))
            held.push_back(found);
    }
    m_stored.clear();
    fz_filter_store(ctx, ofSet, &m_serial, &kPictureType);
    // Deferring gathers the reaping of all these images into one pass at the end instead of one
    // for each drop.
    fz_defer_reap_start(ctx);
    for (fz_image* image : held)
        fz_drop_image(ctx, image);
    fz_defer_reap_end(ctx);
}

// The pointer leads into the map, so it belongs to the set; null means the ID is not declared.
template <class Map>
static auto findIn(const Map& map, unsigned id) -> const typename Map::mapped_type*
{
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

const FontDecl* ResourceSet::font(unsigned id) const { return findIn(m_fonts, id); }
const ColorSpaceDecl* ResourceSet::colorSpace(unsigned id) const { return findIn(m_colorSpaces, id); }
const DrawParamDecl* ResourceSet::drawParam(unsigned id) const { return findIn(m_drawParams, id); }
const MediaDecl* ResourceSet::media(unsigned id) const { return findIn(m_media, id); }
const CompositeDecl* ResourceSet::composite(unsigned id) const { return findIn(m_composites, id); }

// The font returned belongs to the cache: the caller gets no reference of its own and must keep
// one to use it past clear(). For an undeclared ID the answer is null and embedded is left
// untouched, which is why ResourceScope::loadFont sets it beforehand.
fz_font* ResourceSet::loadFont(fz_context* ctx, Package* package, unsigned id, bool* embedded)
{
    auto cached = m_fontCache.find(id);
    if (cached != m_fontCache.end()) {
        if (cached->second.ambiguous)
            noteCut(); // drawn without its file again, as at first
        *embedded = cached->second.embedded;
        return cached->second.font;
    }
    const FontDecl* decl = font(id);
    if (!decl)
        return nullptr;
    CachedFont entry;
    if (!decl->file.empty()) {
        // Remembered with the font, since a cached answer skips the read and has to report the cut
        // itself.
        entry.ambiguous = package->part(decl->file).ambiguous();
        LocalBuffer buf(ctx, package->read(ctx, decl->file, kMaxBinaryEntry));
        if (buf) {
            fz_buffer* b = buf.get();
            try {
                entry.font = fzCall(ctx, [&] { return fontFromBuffer(ctx, b); });
                // True just for a face made from the document's own file; the installed fallback
                // below leaves it false.
                entry.embedded = entry.font != nullptr;
            } catch (const FzError& e) {
                if (e.code() == FZ_ERROR_MEMORY)
                    throw;
                entry.font = nullptr; // broken file: fall back on an installed face
            }
        }
    }
    if (!entry.font) {
        try {
            entry.font = systemFont(ctx, package->fonts(), *decl);
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            entry.font = nullptr;
        }
    }
    // Cached even when the font is null, so a declaration that cannot be served is not tried again
    // on each use.
    m_fontCache.emplace(id, entry);
    *embedded = entry.embedded;
    return entry.font;
}

// Returns a reference the caller must drop, whether the picture came from the store or was just
// read. Null means undeclared, too large or unreadable.
fz_image* ResourceSet::loadImage(fz_context* ctx, Package* package, unsigned id)
{
    if (m_failedImages.count(id))
        return nullptr;
    PictureKey key{1, m_serial, id};
    // Being listed here means the picture was offered to the store at some time. It may have been
    // evicted or refused since, and then it is read again below.
    if (m_stored.count(id)) {
        if (auto* found = static_cast<fz_image*>(fz_find_item(ctx, fz_drop_image_imp, &key, &kPictureType)))
            return found;
    }
    const MediaDecl* decl = media(id);
    if (!decl)
        return nullptr;
    // A file past what one entry may inflate to is left out for a bound, each time it is drawn.
    const Part file = package->part(decl->file);
    if (package->partBytes(file) > kMaxBinaryEntry) {
        noteCut();
        return nullptr;
    }
    // Decoded when drawn, at the resolution the drawing needs (a JPEG reduced as it is decoded),
    // within the document's memory.
    fz_image* image = nullptr;
    LocalBuffer buf(ctx, package->read(ctx, file, kMaxBinaryEntry));
    if (buf) {
        fz_buffer* b = buf.get();
        try {
            image = fzCall(ctx, [&] { return fz_new_image_from_buffer(ctx, b); });
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            image = nullptr;
        }
        // A picture without area is treated like one that could not be read.
        if (image && (image->w <= 0 || image->h <= 0)) {
            fz_drop_image(ctx, image);
            image = nullptr;
        }
    }
    if (!image) {
        // Reading a name more than one entry gives notes the drawing left in part, each time.
        if (!file.ambiguous())
            m_failedImages.insert(id);
        return nullptr;
    }
    try {
        // Listed before it is stored, because dropImages() works from this list and returns early
        // when it is empty; a stored picture missing from it could be left behind.
        m_stored.insert(id);
    } catch (...) {
        fz_drop_image(ctx, image);
        throw;
    }
    // Not kept when the store cannot take it: read again when drawn again.
    fz_try(ctx)
    {
        // The store keeps the key beyond this call, so it needs a heap copy rather than the local
        // one.
        auto* stored = fz_malloc_struct(ctx, PictureKey);
        *stored = key;
        // The picture is entered with its size, which the store counts against its limit. If an
        // equal key is already there, for instance from another thread, the stored image comes
        // back with a reference.
        fz_image* existing =
            static_cast<fz_image*>(fz_store_item(ctx, stored, image, fz_image_size(ctx, image), &kPictureType));
        // Gives up the reference the copy was made with; if the store took the key, it holds its
        // own.
        dropPicture(ctx, stored);
        if (existing) {
            // The image already stored replaces the new one, so users of this ID share one picture
            // and what is decoded from it.
            fz_drop_image(ctx, image);
            image = existing;
        }
    }
    // A failure to store is not passed on: the image is still good and goes to the caller.
    fz_catch(ctx) {}
    return image;
}

// The order of m_sets decides: when two sets declare the same ID, the earlier one hides the later.
// The other lookups below follow the same rule.
const FontDecl* ResourceScope::font(unsigned id) const
{
    for (ResourceSet* s : m_sets) {
        if (const FontDecl* d = s->font(id))
            return d;
    }
    return nullptr;
}

const ColorSpaceDecl* ResourceScope::colorSpace(unsigned id) const
{
    for (ResourceSet* s : m_sets) {
        if (const ColorSpaceDecl* d = s->colorSpace(id))
            return d;
    }
    return nullptr;
}

const DrawParamDecl* ResourceScope::drawParam(unsigned id) const
{
    for (ResourceSet* s : m_sets) {
        if (const DrawParamDecl* d = s->drawParam(id))
            return d;
    }
    return nullptr;
}

const CompositeDecl* ResourceScope::composite(unsigned id) const
{
    for (ResourceSet* s : m_sets) {
        if (const CompositeDecl* d = s->composite(id))
            return d;
    }
    return nullptr;
}

const MediaDecl* ResourceScope::media(unsigned id) const
{
    for (ResourceSet* s : m_sets) {
        if (const MediaDecl* d = s->media(id))
            return d;
    }
    return nullptr;
}

fz_font* ResourceScope::loadFont(fz_context* ctx, unsigned id, bool* embedded) const
{
    *embedded = false;
    for (ResourceSet* s : m_sets) {
        // The first set that declares the font also has the last word: if its load gives null,
        // later sets are not asked.
        if (s->font(id))
            return s->loadFont(ctx, m_package, id, embedded);
    }
    // An undeclared font: one face for the whole package.
    return m_package ? m_package->fonts().undeclared(ctx) : nullptr;
}

fz_image* ResourceScope::loadImage(fz_context* ctx, unsigned id) const
{
    for (ResourceSet* s : m_sets) {
        // As with fonts, the declaring set loads the picture, so its cache entry carries that
        // set's serial. A failure there ends the search.
        if (s->media(id))
            return s->loadImage(ctx, m_package, id);
    }
    return nullptr;
}

} // namespace kestrum::ofd
