// A device that writes what it receives as OFD graphic units (PathObject, TextObject,
// ImageObject) into a layer, with fonts and images stored as package resources.
#pragma once

#include "core/backend.h"
#include "core/doc-budget.h"
#include "ofd/ofd-font-shelf.h"

#include <mupdf/fitz.h>
#include <pugixml.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrum::ofd {

// Resources of a package being written: unit IDs, font and image files, their declarations.
class ResourceWriter {
public:
    // store(path, data) puts a file into the package (path relative to the document folder).
    ResourceWriter(fz_context* ctx, std::function<void(const std::string&, fz_buffer*)> store);
    ~ResourceWriter();
    ResourceWriter(const ResourceWriter&) = delete;
    ResourceWriter& operator=(const ResourceWriter&) = delete;

    unsigned newId() { return ++m_lastId; }
    unsigned lastId() const { return m_lastId; }
    // Later IDs follow last (for resources added to an existing package).
    void startAfter(unsigned last) { m_lastId = last; }

    // Font resource for a MuPDF font: its program stored as it is when it came with a document
    // (*embedded set), else declared by name, as an installed face only stands in for the font
    // named; one resource for each distinct font. Throws.
    unsigned font(fz_font* font, bool* embedded);
    // From now on fonts go through declare(id, decl, program), which adds a font resource to
    // the package written into (setting decl.file when it stores program), each once with what
    // shelf holds of that package (its files read from package).
    using FontDeclarer = std::function<void(unsigned, FontDecl&, fz_buffer*)>;
    void shareFonts(FontShelf& shelf, Package* package, FontDeclarer declare);
    // The face readers make of an embedded font's stored program (null when the font is not
    // embedded or the program cannot be read that way): what they find in its character map.
    fz_font* readingFont(fz_font* font);
    // Image resource (JPEG kept as it is, anything else as PNG); 0 when it cannot be stored.
    unsigned image(fz_image* image);
    // Image resource from a pixmap (stored as PNG).
    unsigned pixmap(fz_pixmap* pixmap);
    // Lets go of the images written so far: a picture met again is known by its stored bytes.
    void releaseImages();

    // Shapes drawn again and again (a plot's markers, a form drawn at many places) are written
    // once, as composite units among the document resources, each use a CompositeObject placing
    // one: for packages that store those resources whole.
    void keepShapeUnits() { m_keepsUnits = true; }
    bool keepsShapeUnits() const { return m_keepsUnits; }
    // A unit: its ID (0 until it is made), and its box on the shape's origin.
    struct ShapeUnit {
        unsigned id = 0;
        fz_rect box = fz_empty_rect;
    };
    using ShapeDigest = std::array<unsigned char, 16>;
    // The unit of a shape met before, by its digest (made or not yet); null for a shape met now for
    // the first time, which is noted while the table has room.
    ShapeUnit* shapeUnit(const ShapeDigest& digest);
    // A new unit of the size given, declared among the document resources: its Content element,
    // its ID in *id.
    pugi::xml_node newUnit(float width, float height, unsigned* id);
    bool hasUnits() const { return !m_units.empty(); }

    // What the pages written hold, counted as their objects are written (see treeCost): charged to
    // the document's memory, and bounded by what a reader parses of one page at most, past which
    // the page is left in part (noted as drawing left out) and cannot be written whole. Throws
    // std::bad_alloc then. Off until counting is asked for.
    void countPages() { m_counted = true; }
    void countWritten(size_t cost);
    // The page written is let go of: what it held is given back.
    void pageWritten();

    // <Res> of the fonts (public resources) and of the images and units (document resources).
    pugi::xml_document& publicRes() { return m_public; }
    pugi::xml_document& documentRes() { return m_document; }

private:
    unsigned addMedia(fz_buffer* data, const char* format, const char* ext);
    // Declares a font among the public resources, its program stored below Res.
    void declareFont(unsigned id, FontDecl& decl, fz_buffer* program);

    fz_context* m_ctx;
    std::function<void(const std::string&, fz_buffer*)> m_store;
    unsigned m_lastId = 0;
    unsigned m_files = 0;
    pugi::xml_document m_public;
    pugi::xml_document m_document;
    pugi::xml_node m_fonts;
    pugi::xml_node m_media;
    // Fonts written, by their program: a font made again (its first making let go of by a
    // cache) is the same font. The first of each is kept.
    struct WrittenFont {
        fz_font* font = nullptr; // kept
        unsigned id = 0;
        bool embedded = false;
        bool readingMade = false;
        fz_font* reading = nullptr; // kept
    };
    WrittenFont* writtenFont(fz_font* font);
    std::map<std::string, WrittenFont> m_fontIds;
    std::map<fz_image*, unsigned> m_imageIds;                // images kept while written
    std::map<std::array<unsigned char, 16>, unsigned> m_mediaIds; // stored pictures by their digest
    FontShelf m_ownFonts;
    FontShelf* m_shelf = &m_ownFonts;
    Package* m_shelfPackage = nullptr;
    FontDeclarer m_declare;
    bool m_keepsUnits = false;
    pugi::xml_node m_units; // the CompositeGraphicUnits section, made with the first unit
    std::map<ShapeDigest, ShapeUnit> m_shapes;
    bool m_counted = false;
    size_t m_pageCost = 0;
    std::unique_ptr<BudgetHold> m_pageHold; // what the page being written holds
};

// File suffix of a font program by its first bytes ("ttf", "otf", …).
const char* fontFileSuffix(const fz_buffer* program);

// A new device writing into layer (an ofd:Layer element). Device space is the page's
// millimetres, y down. Throws FzError.
fz_device* newWriterDevice(fz_context* ctx, ResourceWriter& resources, pugi::xml_node layer);

// A page as shown (its rotation applied) laid out as an OFD page: fitzToOfd takes the fitz
// space of its pageCtm to the new page's millimetres, whose boxes are physical and crop.
struct ShownPage {
    fz_matrix fitzToOfd;
    fz_rect physical;
    fz_rect crop;
};
ShownPage shownPage(const PageGeometry& g, const fz_matrix& pageCtm);

// Draws page sourceId of any model as an OFD page into xml: an ofd:Page root with its Area (the
// page as shown, its rotation applied) and one Body layer. With annots, the annotations of the
// kinds OFD has are left out of the content and listed there; without, all are drawn as
// content. Answers the mapping of source page space onto the page's millimetres (and, in
// fitzToOfd, that of the source's fitz space). Throws.
fz_matrix drawPage(fz_context* ctx, DocumentBackend& source, uint64_t sourceId, ResourceWriter& res,
                   pugi::xml_document& xml, std::vector<AnnotationEntry>* annots, fz_matrix* fitzToOfd);

// Decimal text of a number with at most `decimals` decimals (0 to 6), no trailing zeros.
std::string number(float v, int decimals = 4);

} // namespace kestrum::ofd
