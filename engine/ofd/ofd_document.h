// The package model of one OFD document body: OFD.xml, Document.xml, pages, templates,
// document resources and the page annotation index.
#pragma once

#include "ofd/ofd_package.h"
#include "ofd/ofd_resources.h"

#include <pugixml.hpp>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace kestrum::ofd {

// Page boxes in millimetres, in the page's own coordinates (y down).
struct PageBoxes {
    fz_rect physical = fz_empty_rect;
    fz_rect crop = fz_empty_rect;
};

struct PageEntry {
    unsigned ofdId = 0;   // ID attribute (may be 0 or repeated in broken files)
    std::string path;     // Content.xml
    bool boxesKnown = false;
    PageBoxes boxes;
};

struct TemplateEntry {
    std::string path;
    std::unique_ptr<pugi::xml_document> xml; // parsed on first use
    bool failed = false;
    std::unique_ptr<ResourceSet> resources; // its own PageRes, if any
};

class Document {
public:
    // Parses the package; *code gets an OpenCode. Throws FzError on memory failure only.
    static std::unique_ptr<Document> open(fz_context* ctx, fz_buffer* data, int* code);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Releases every MuPDF object; nothing may be drawn afterwards.
    void close(fz_context* ctx);

    Package* package() { return m_package.get(); }
    ResourceSet& resources() { return m_resources; }
    const std::string& documentPath() const { return m_documentPath; }

    int pageCount() const { return int(m_pages.size()); }
    PageEntry& page(int index) { return m_pages[size_t(index)]; }
    // Boxes of a page: its own Area, else the document's PageArea, else A4.
    const PageBoxes& pageBoxes(fz_context* ctx, int index);

    // Template page content, parsed once; null when missing or malformed.
    pugi::xml_document* templateXml(fz_context* ctx, unsigned id, ResourceSet** resources);
    // Annotation files (package paths) of a page, by its ID attribute.
    std::vector<std::string> annotationFiles(unsigned ofdId) const;

    // DocInfo element of the document body (created on demand when writable).
    pugi::xml_node docInfo(bool create);

    pugi::xml_document& ofdXml() { return m_ofdXml; }
    pugi::xml_document& documentXml() { return m_documentXml; }
    pugi::xml_node docBody() const { return m_docBody; }
    // Marks a part whose parsed XML was changed; saving writes it from the model.
    void markModified(const std::string& path) { m_modified.insert(Package::normalise(path)); }
    void markOfdXmlModified() { markModified("OFD.xml"); }
    void markDocumentXmlModified() { markModified(m_documentPath); }
    // Appends the package as a ZIP to out: changed parts from the model, every other entry as
    // stored. Throws when an entry cannot be read.
    void write(fz_context* ctx, fz_buffer* out);

private:
    Document() = default;
    bool parse(fz_context* ctx, int* code);
    void readAnnotationIndex(fz_context* ctx, const std::string& path);

    std::unique_ptr<Package> m_package;
    pugi::xml_document m_ofdXml;
    pugi::xml_node m_docBody;
    pugi::xml_document m_documentXml;
    std::string m_documentPath;
    PageBoxes m_commonBoxes;
    std::vector<PageEntry> m_pages;
    std::map<unsigned, TemplateEntry> m_templates;
    std::multimap<unsigned, std::string> m_annotationFiles; // page ID → file
    ResourceSet m_resources;
    std::set<std::string> m_modified;
};

// Page-space conversions: millimetres (y down, origin at the top-left of the physical box) to
// points (y up, origin at its lower-left).
fz_matrix ofdToPageSpace(const fz_rect& physical);
fz_rect boxToPageSpace(const fz_rect& box, const fz_rect& physical);

} // namespace kestrum::ofd
