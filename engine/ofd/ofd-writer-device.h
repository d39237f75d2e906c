// A device that writes what it receives as OFD graphic units (PathObject, TextObject,
// ImageObject) into a layer, with fonts and images stored as package resources.
#pragma once

#include <mupdf/fitz.h>
#include <pugixml.hpp>

#include <functional>
#include <map>
#include <string>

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

    // Font resource for a MuPDF font: its program stored as it is when it has one that can be
    // embedded (*embedded set), else declared by name. Throws.
    unsigned font(fz_font* font, bool* embedded);
    // The face readers make of an embedded font's stored program (null when the font is not
    // embedded or the program cannot be read that way): what they find in its character map.
    fz_font* readingFont(fz_font* font);
    // Image resource (JPEG kept as it is, anything else as PNG); 0 when it cannot be stored.
    unsigned image(fz_image* image);
    // Image resource from a pixmap (stored as PNG).
    unsigned pixmap(fz_pixmap* pixmap);

    // <Res> of the fonts (public resources) and of the images (document resources).
    pugi::xml_document& publicRes() { return m_public; }
    pugi::xml_document& documentRes() { return m_document; }

private:
    unsigned addMedia(fz_buffer* data, const char* format, const char* ext);

    fz_context* m_ctx;
    std::function<void(const std::string&, fz_buffer*)> m_store;
    unsigned m_lastId = 0;
    unsigned m_files = 0;
    pugi::xml_document m_public;
    pugi::xml_document m_document;
    pugi::xml_node m_fonts;
    pugi::xml_node m_media;
    std::map<fz_font*, std::pair<unsigned, bool>> m_fontIds; // fonts kept while written
    std::map<fz_image*, unsigned> m_imageIds;                // images kept while written
    std::map<fz_font*, fz_font*> m_readingFonts;             // embedded font → reading face
};

// A new device writing into layer (an ofd:Layer element). Device space is the page's
// millimetres, y down. Throws FzError.
fz_device* newWriterDevice(fz_context* ctx, ResourceWriter& resources, pugi::xml_node layer);

// Decimal text of a number with at most four decimals.
std::string number(float v);

} // namespace kestrum::ofd
