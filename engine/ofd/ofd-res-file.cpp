/*
 * Stages additions to a document's DocumentRes part and applies them together. The constructor
 * opens the first such part that can be read, or prepares a new one in memory; section and addFile
 * then extend the XML tree and a list of files without touching the package. commit writes the
 * files, the part and, for a new part, its reference in Document.xml, and then hands the queued
 * fonts and media to the document's resources. Work that is never committed leaves the package as
 * it was.
 */
#include "ofd/ofd-res-file.h"

#include "ofd/ofd-document.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-xml.h"

#include <stdexcept>

namespace kestrum::ofd {

namespace {

// Used for a new part when the document's root does not declare a namespace for its own prefix.
constexpr const char* kOfdNamespace = "http://www.ofdspec.org/2016";

// Resource sections in schema order.
const char* const kSections[] = {"ColorSpaces", "DrawParams", "Fonts", "MultiMedias", "CompositeGraphicUnits"};

} // namespace

void appendFontElement(pugi::xml_node fonts, const std::string& prefix, unsigned id, const FontDecl& decl,
                       const std::string& file)
{
    pugi::xml_node font = fonts.append_child((prefix + "Font").c_str());
    font.append_attribute("ID") = id;
    font.append_attribute("FontName") = decl.fontName.c_str();
    font.append_attribute("FamilyName") = decl.familyName.c_str();
    // Only flags that are set are written; a false one is left out.
    for (const auto& flag : {std::make_pair("Bold", decl.bold), std::make_pair("Italic", decl.italic),
                             std::make_pair("Serif", decl.serif), std::make_pair("FixedWidth", decl.fixedWidth)})
        if (flag.second)
            font.append_attribute(flag.first) = "true";
    if (!file.empty())
        font.append_child((prefix + "FontFile").c_str()).text().set(file.c_str());
}

DocumentResFile::DocumentResFile(fz_context* ctx, Document& doc) : m_ctx(ctx), m_doc(doc)
{
    Package* package = doc.package();
    const pugi::xml_node document = doc.documentXml().document_element();
    const pugi::xml_node common = child(document, "CommonData");
    if (!package || !common)
        throw std::runtime_error("malformed document");
    // m_path doubles as the found flag and ends the loop. A reference that does not resolve, or
    // whose part cannot be read, is passed over for the next one.
    for (pugi::xml_node n = common.first_child(); n && m_path.empty(); n = n.next_sibling()) {
        if (!isElement(n, "DocumentRes"))
            continue;
        const std::string path = Package::resolve(doc.documentPath(), trimmed(n.child_value()));
        if (!path.empty() && package->readXml(ctx, path, &m_xml) && m_xml.document_element())
            m_path = path;
    }
    const std::string docPrefix = prefixOf(document);
    if (m_path.empty()) {
        std::string name = "DocumentRes.xml";
        // A part can exist at this path without being usable, so a taken name is stepped past, to
        // DocumentRes_2.xml and on, and not overwritten.
        for (int n = 2; package->has(Package::resolve(doc.documentPath(), name)); ++n)
            name = "DocumentRes_" + std::to_string(n) + ".xml";
        m_ref = name;
        m_path = Package::resolve(doc.documentPath(), name);
        m_xml.reset();
        // The prefix carries its colon, which is cut here: "ofd:" gives "xmlns:ofd", and no prefix
        // gives plain "xmlns".
        const std::string ns = docPrefix.empty() ? std::string("xmlns") : "xmlns:" + docPrefix.substr(0, docPrefix.size() - 1);
        const char* uri = document.attribute(ns.c_str()).value();
        pugi::xml_node root = m_xml.append_child((docPrefix + "Res").c_str());
        root.append_attribute(ns.c_str()) = *uri ? uri : kOfdNamespace;
        root.append_attribute("BaseLoc") = "Res";
    }
    const pugi::xml_node root = m_xml.document_element();
    m_prefix = prefixOf(root);
    const std::string base = trimmed(root.attribute("BaseLoc").value());
    m_folder = Package::folderOf(Package::resolve(m_path, (base.empty() ? std::string() : base + "/") + "x"));
}

// Releases the references addFile took. They are dropped through the constructor's context, which
// must therefore outlive this object.
DocumentResFile::~DocumentResFile()
{
    for (auto& f : m_files)
        fz_drop_buffer(m_ctx, f.second);
}

pugi::xml_node DocumentResFile::section(const char* name)
{
    pugi::xml_node root = m_xml.document_element();
    if (pugi::xml_node found = child(root, name))
        return found;
    // Before the first section that follows it in schema order.
    bool after = false;
    for (const char* s : kSections) {
        if (std::string(s) == name) {
            after = true;
            continue;
        }
        if (!after)
            continue;
        if (pugi::xml_node next = child(root, s))
            return root.insert_child_before((m_prefix + name).c_str(), next);
    }
    return root.append_child((m_prefix + name).c_str());
}

std::string DocumentResFile::addFile(fz_context* ctx, const std::string& stem, const std::string& ext, fz_buffer* data)
{
    Package* package = m_doc.package();
    for (int n = 1; n < 100000; ++n) {
        const std::string name = stem + (n == 1 ? std::string() : "_" + std::to_string(n)) + ext;
        const std::string path = Package::normalise(m_folder + name);
        // Staged files are not in the package until commit, so they are checked as well; otherwise
        // two files added with one stem would share a path. The second image.png becomes
        // image_2.png. The name returned is relative to m_folder.
        bool taken = path.empty() || package->has(path);
        for (const auto& f : m_files)
            taken = taken || Package::samePath(f.first, path);
        if (!taken) {
            m_files.emplace_back(path, fz_keep_buffer(ctx, data));
            return name;
        }
    }
    throw std::runtime_error("no free package path");
}

void DocumentResFile::commit(fz_context* ctx)
{
    Package* package = m_doc.package();
    // Serialised before the first put, so a failure here leaves the package unchanged.
    LocalBuffer data(ctx, serialiseXml(ctx, m_xml));
    for (auto& f : m_files)
        package->put(ctx, f.first, f.second);
    package->put(ctx, m_path, data.get());
    if (!m_ref.empty()) {
        pugi::xml_node document = m_doc.documentXml().document_element();
        pugi::xml_node common = child(document, "CommonData");
        pugi::xml_node after;
        for (pugi::xml_node n = common.first_child(); n; n = n.next_sibling())
            if (isElement(n, "MaxUnitID") || isElement(n, "PageArea") || isElement(n, "PublicRes") || isElement(n, "DocumentRes"))
                after = n;
        const std::string name = prefixOf(document) + "DocumentRes";
        pugi::xml_node ref = after ? common.insert_child_after(name.c_str(), after) : common.append_child(name.c_str());
        ref.text().set(m_ref.c_str());
        // Cleared so that a second commit does not add the reference again.
        m_ref.clear();
        m_doc.markDocumentXmlModified();
    }
    // Reached only when every put has succeeded, so the resources gain no entry for a file that
    // was not stored. The entries are moved from, hence the clearing below.
    for (auto& f : m_fonts)
        m_doc.resources().addFont(f.first, std::move(f.second));
    for (auto& m : m_media)
        m_doc.resources().addMedia(m.first, std::move(m.second));
    m_fonts.clear();
    m_media.clear();
}

} // namespace kestrum::ofd
