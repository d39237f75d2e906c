// Resource files (Res): fonts, colour spaces, draw parameters, multimedia and composite units,
// with the MuPDF fonts made from them cached per resource set, and the images in MuPDF's store.
#pragma once

#include "core/fz-holders.h"
#include "ofd/ofd-package.h"

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrum::ofd {

struct FontDecl {
    std::string fontName;
    std::string familyName;
    std::string file; // package path of the embedded font file, or empty
    bool bold = false;
    bool italic = false;
    bool serif = false;
    bool fixedWidth = false;
};

struct ColorSpaceDecl {
    int components = 3; // 1 gray, 3 RGB, 4 CMYK
    int bitsPerComponent = 8;
    std::vector<std::vector<float>> palette; // entries as written (not scaled)
};

struct DrawParamDecl {
    pugi::xml_node node;
    unsigned relative = 0;
};

struct MediaDecl {
    std::string type;
    std::string format;
    std::string file; // package path
};

struct CompositeDecl {
    float width = 0;
    float height = 0;
    pugi::xml_node content;
};

// The BaseLoc of a Res file: the folder its files are looked for in first, whatever its root
// element is called.
std::string resourceBase(const pugi::xml_node& root);
// The places drawing looks for a file that ref names in the Res file at resFile with BaseLoc
// base, in order: it takes the first that exists, else the first (an entry may be empty when
// it leaves the package).
std::vector<std::string> resourcePlaces(const std::string& resFile, const std::string& base, const std::string& ref);

// PageRes elements of one page or template that are followed.
constexpr size_t kMaxPageResources = 64;

// The resources of one or more Res files; lookups by ID.
class ResourceSet {
public:
    ResourceSet();
    ResourceSet(const ResourceSet&) = delete;
    ResourceSet& operator=(const ResourceSet&) = delete;

    // Adds the resources of a Res file, once however often it is named, its bytes taken from
    // budget (null: the set's own). False when it is missing, malformed or past the budget.
    bool load(fz_context* ctx, Package* package, const std::string& path, XmlBudget* budget = nullptr);
    // Adds the Res files a page or template names in its PageRes elements (path: its part), the
    // first kMaxPageResources of them.
    void loadPageRes(fz_context* ctx, Package* package, const std::string& path, const pugi::xml_node& root,
                     XmlBudget* budget = nullptr);
    // Drops every cached MuPDF object, and the set's images from the store.
    void clear(fz_context* ctx);
    // Drops the set's images from the store, and what they decoded to that nothing else holds;
    // fonts stay.
    void dropImages(fz_context* ctx);

    const FontDecl* font(unsigned id) const;
    const std::unordered_map<unsigned, FontDecl>& fonts() const { return m_fonts; }
    const ColorSpaceDecl* colorSpace(unsigned id) const;
    const DrawParamDecl* drawParam(unsigned id) const;
    const MediaDecl* media(unsigned id) const;
    const std::unordered_map<unsigned, MediaDecl>& medias() const { return m_media; }
    const CompositeDecl* composite(unsigned id) const;
    // Declares a multimedia resource added to one of the set's files.
    void addMedia(unsigned id, MediaDecl media) { m_media[id] = std::move(media); }
    // Declares a font resource added to one of the set's files.
    void addFont(unsigned id, FontDecl font) { m_fonts[id] = std::move(font); }

    // Cached MuPDF objects, made on first use; null when the resource cannot be used (the
    // failure is remembered). A font is borrowed: valid until clear(). An image is a new
    // reference; it is kept in MuPDF's store, which holds the set's images as it holds a PDF's,
    // within its size together with what they decode to, and reads them again once it let them go.
    // *embedded tells whether the font is the package's own file (glyph indexes apply).
    fz_font* loadFont(fz_context* ctx, Package* package, unsigned id, bool* embedded);
    fz_image* loadImage(fz_context* ctx, Package* package, unsigned id);

    bool empty() const { return m_docs.empty(); }

private:
    XmlBudget m_budget;
    std::vector<std::shared_ptr<const pugi::xml_document>> m_docs;
    std::vector<long> m_rows; // of the Res files loaded
    std::unordered_map<unsigned, FontDecl> m_fonts;
    std::unordered_map<unsigned, ColorSpaceDecl> m_colorSpaces;
    std::unordered_map<unsigned, DrawParamDecl> m_drawParams;
    std::unordered_map<unsigned, MediaDecl> m_media;
    std::unordered_map<unsigned, CompositeDecl> m_composites;
    struct CachedFont {
        fz_font* font = nullptr; // null: failed
        bool embedded = false;
        bool ambiguous = false; // its file is a name more than one entry gives: left out each time drawn
    };
    std::unordered_map<unsigned, CachedFont> m_fontCache;
    uint64_t m_serial; // the set's images in the store, unique for the process
    std::unordered_set<unsigned> m_stored; // ids of the images put into the store
    std::unordered_set<unsigned> m_failedImages; // but those of a name more than one entry gives
};

// Clears a page's own resources when drawing ends.
class ResourceCleanup {
public:
    ResourceCleanup(fz_context* ctx, ResourceSet* set) : m_ctx(ctx), m_set(set) {}
    ~ResourceCleanup() { m_set->clear(m_ctx); }
    ResourceCleanup(const ResourceCleanup&) = delete;
    ResourceCleanup& operator=(const ResourceCleanup&) = delete;

private:
    fz_context* m_ctx;
    ResourceSet* m_set;
};

// Resources seen from a page: its own Res files first, then the document's.
class ResourceScope {
public:
    ResourceScope(Package* package, std::vector<ResourceSet*> sets) : m_package(package), m_sets(std::move(sets)) {}

    const FontDecl* font(unsigned id) const;
    const ColorSpaceDecl* colorSpace(unsigned id) const;
    const DrawParamDecl* drawParam(unsigned id) const;
    const CompositeDecl* composite(unsigned id) const;
    const MediaDecl* media(unsigned id) const;
    // A font no set declares gives the package's face for undeclared fonts.
    fz_font* loadFont(fz_context* ctx, unsigned id, bool* embedded) const;
    // A new reference, or null.
    fz_image* loadImage(fz_context* ctx, unsigned id) const;

private:
    Package* m_package;
    std::vector<ResourceSet*> m_sets;
};

} // namespace kestrum::ofd
