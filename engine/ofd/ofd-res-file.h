// The document's own resource file (DocumentRes), opened to declare new resources. Changes go
// into the package and the document's resource set on commit.
#pragma once

#include "ofd/ofd-resources.h"

#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kestrum::ofd {

class Document;

// Declares a font in a Res file: a Font element for decl appended to fonts, its elements named
// with prefix, with file (relative to the file's BaseLoc) as its FontFile unless empty.
void appendFontElement(pugi::xml_node fonts, const std::string& prefix, unsigned id, const FontDecl& decl,
                       const std::string& file);

class DocumentResFile {
public:
    // Reads the first DocumentRes of the document, or prepares a new one. Throws.
    DocumentResFile(fz_context* ctx, Document& doc);
    ~DocumentResFile();
    DocumentResFile(const DocumentResFile&) = delete;
    DocumentResFile& operator=(const DocumentResFile&) = delete;

    // The section element (Fonts, MultiMedias, …) of the file, made in schema order when missing.
    pugi::xml_node section(const char* name);
    const std::string& prefix() const { return m_prefix; }
    // A new file of the resource folder (stored by commit); answers its name relative to BaseLoc.
    std::string addFile(fz_context* ctx, const std::string& stem, const std::string& ext, fz_buffer* data);
    void declareFont(unsigned id, FontDecl font) { m_fonts.emplace_back(id, std::move(font)); }
    void declareMedia(unsigned id, MediaDecl media) { m_media.emplace_back(id, std::move(media)); }
    // Package path of a file named relative to BaseLoc.
    std::string filePath(const std::string& name) const { return m_folder + name; }

    // Writes the file and the new files into the package and the declarations into the
    // document's resource set. Throws; nothing is changed then.
    void commit(fz_context* ctx);

private:
    fz_context* m_ctx;
    Document& m_doc;
    std::string m_path;
    std::string m_ref; // set when the file is new
    pugi::xml_document m_xml;
    std::string m_prefix;
    std::string m_folder;
    std::vector<std::pair<std::string, fz_buffer*>> m_files;
    std::vector<std::pair<unsigned, FontDecl>> m_fonts;
    std::vector<std::pair<unsigned, MediaDecl>> m_media;
};

} // namespace kestrum::ofd
