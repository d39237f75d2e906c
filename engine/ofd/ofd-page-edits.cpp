// Page order edits of an OFD document body: new, copied, removed and moved pages, page boxes
// and page rotations.
#include "ofd/ofd-document.h"

#include "core/geometry.h"
#include "ofd/ofd-part-names.h"
#include "ofd/ofd-extensions.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-res-file.h"
#include "ofd/ofd-unit-map.h"
#include "ofd/ofd-writer-device.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace kestrum::ofd {

namespace {

// Ceiling for unit IDs read from the document: storedMaxUnitId clamps to it, and readRotations
// drops a page ID at or above it.
constexpr unsigned kLastUnitId = 0xfffffff0u;
constexpr float kPointsPerMm = 72.0f / 25.4f;
constexpr const char* kRotationsProperty = "PageRotations";
constexpr size_t kMaxPages = 1u << 20;

// Text without leading digits parses to 0, so such a document counts as having no recorded
// maximum. A value too large for the type ends up at the ceiling, which makes unitIdBase refuse
// further IDs instead of wrapping round.
unsigned storedMaxUnitId(const pugi::xml_node& document)
{
    const std::string text = childText(child(document, "CommonData"), "MaxUnitID");
    const unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
    return parsed < kLastUnitId ? unsigned(parsed) : kLastUnitId;
}

} // namespace

int Document::indexOfSerial(uint64_t serial) const
{
    if (serial == 0)
        return -1;
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].serial == serial)
            return int(i);
    return -1;
}

// Tries numbers from the page count up: with three pages the first candidate is Page_3. Nothing is
// reserved, so two calls with no put or insert between them give the same folder.
std::string Document::newPageFolder() const
{
    const std::string base = Package::folderOf(m_documentPath) + "Pages/Page_";
    std::set<Part> used;
    for (const PageEntry& entry : m_pages)
        used.insert(partKey(Package::folderOf(entry.path)));
    for (size_t n = m_pages.size();; ++n) {
        const std::string folder = base + std::to_string(n) + "/";
        // has() also answers true for an ambiguous name, which put() would refuse. A dropped
        // part's name is passed over too, because insertPage does not take names out of m_dropped
        // and the new content would count as dropped.
        if (!used.count(partKey(folder)) && !m_share->package->has(folder + "Content.xml") && !m_dropped.count(partKey(folder + "Content.xml")))
            return folder;
    }
}

// The highest ID in use; new units are numbered from one above it. The recorded maximum may lag
// behind the IDs really present, so the largest of three sources counts: 120 recorded, 135 found
// and 0 held give 135. The IDs are not taken until commitUnitIds records them.
unsigned Document::unitIdBase() const
{
    const pugi::xml_node document = m_documentXml.document_element();
    const unsigned id = std::max({storedMaxUnitId(document), largestId(document), m_heldUnitId});
    // Leaves room for about a million IDs above the base, since an imported page takes many from
    // one call and commitUnitIds makes no range check of its own.
    if (id >= kLastUnitId - (1u << 20))
        throw std::runtime_error("no unit IDs left");
    return id;
}

// Records the last ID a caller took. The maximum is only ever raised: with 120 recorded, 121 is
// written, while 100 changes nothing and leaves the document unmodified.
void Document::commitUnitIds(unsigned last)
{
    pugi::xml_node document = m_documentXml.document_element();
    pugi::xml_node common = child(document, "CommonData");
    if (!common)
        throw std::runtime_error("malformed document");
    if (storedMaxUnitId(document) >= last)
        return;
    pugi::xml_node max = child(common, "MaxUnitID");
    if (!max)
        max = common.prepend_child((prefixOf(document) + "MaxUnitID").c_str());
    max.text().set(last);
    markDocumentXmlModified();
}

// Adds the page's element, its content part and its list entry, and returns the new serial. An
// index below 0 inserts at the front, one past the end appends. It does not record ofdId in
// MaxUnitID, so callers run commitUnitIds first.
uint64_t Document::insertPage(fz_context* ctx, int index, const std::string& folder, pugi::xml_document& content,
                              unsigned ofdId)
{
    if (m_pages.size() >= kMaxPages)
        throw std::runtime_error("too many pages");
    pugi::xml_node document = m_documentXml.document_element();
    if (!document)
        throw std::runtime_error("malformed document");
    const std::string prefix = prefixOf(document);
    const int at = std::clamp(index, 0, pageCount());
    const std::string docFolder = Package::folderOf(m_documentPath);
    if (!Package::inFolder(folder, docFolder))
        throw std::invalid_argument("page folder outside the document");
    const std::string path = folder + "Content.xml";
    // Serialised before the document tree is touched, so a failure here leaves the page list as it
    // was.
    LocalBuffer data(ctx, serialiseXml(ctx, content));

    pugi::xml_node pages = ensureChildBefore(document, prefix, "Pages", {"Outlines", "Permissions", "Actions", "VPreferences",
                                                                   "Bookmarks", "Annotations", "CustomTags", "Attachments",
                                                                   "Extensions"});
    // The new element goes beside a neighbour's, under that neighbour's own parent. With three
    // pages, position 1 inserts before the second page's element and position 3 after the last
    // one's. The Pages element itself is used only when neither neighbour has a node.
    pugi::xml_node node;
    if (size_t(at) < m_pages.size() && m_pages[size_t(at)].node)
        node = m_pages[size_t(at)].node.parent().insert_child_before((prefix + "Page").c_str(), m_pages[size_t(at)].node);
    else if (!m_pages.empty() && m_pages.back().node)
        node = m_pages.back().node.parent().insert_child_after((prefix + "Page").c_str(), m_pages.back().node);
    else
        node = pages.append_child((prefix + "Page").c_str());
    if (!node)
        throw std::runtime_error("page not added");
    node.append_attribute("ID") = ofdId;
    // BaseLoc is relative to the document's folder, which the inFolder check above makes possible:
    // Doc_0/Pages/Page_3/Content.xml under Doc_0/ is stored as Pages/Page_3/Content.xml.
    node.append_attribute("BaseLoc") = path.substr(docFolder.size()).c_str();
    m_share->package->put(ctx, path, data.get());

    PageEntry entry;
    entry.serial = ++m_lastSerial;
    entry.node = node;
    entry.ofdId = ofdId;
    entry.path = path;
    m_pages.insert(m_pages.begin() + at, std::move(entry));
    markDocumentXmlModified();
    return m_lastSerial;
}

// Takes the page out of the XML and the list; false for an unknown serial. The content's bytes
// stay in the package here, and the part is only noted in m_dropped when nothing else uses it.
bool Document::removePage(fz_context* ctx, uint64_t serial)
{
    const int index = indexOfSerial(serial);
    if (index < 0)
        return false;
    PageEntry& entry = m_pages[size_t(index)];
    if (entry.node)
        entry.node.parent().remove_child(entry.node);
    // Copied before the erase, which ends the life of the reference entry. The search for other
    // users runs after it, so the removed page does not find itself.
    const Part path = partKey(entry.path);
    m_pages.erase(m_pages.begin() + index);
    const bool shared = std::any_of(m_pages.begin(), m_pages.end(),
                                    [&](const PageEntry& other) { return partKey(other.path) == path; });
    // Another version or body may list the same content, or another part name it.
    if (!path.empty() && !shared && !namedElsewhere(ctx, *this, path))
        m_dropped.insert(path);
    markDocumentXmlModified();
    return true;
}

// The index is the page's place once moved: for A B C D, moving A to 2 gives B C A D. The clamp's
// upper bound cannot be negative, as the page found means the list is not empty.
bool Document::movePage(uint64_t serial, int index)
{
    const int from = indexOfSerial(serial);
    if (from < 0)
        return false;
    const int to = std::clamp(index, 0, pageCount() - 1);
    if (from == to)
        return true;
    pugi::xml_node node = m_pages[size_t(from)].node;
    pugi::xml_node target = m_pages[size_t(to)].node;
    if (node && target) {
        pugi::xml_node parent = target.parent();
        // Moving towards the end, the target shifts down one place, so the node goes after it;
        // moving towards the front, it goes before. This gives the same order as the erase and
        // insert below. A failed move throws before the list changes.
        if (!(to > from ? parent.insert_move_after(node, target) : parent.insert_move_before(node, target)))
            throw std::runtime_error("page not moved");
    }
    PageEntry moved = std::move(m_pages[size_t(from)]);
    m_pages.erase(m_pages.begin() + from);
    m_pages.insert(m_pages.begin() + to, std::move(moved));
    markDocumentXmlModified();
    return true;
}

// Edits a private parse of the page's content and puts the result back as the whole part, so a
// failure before the put leaves the page unchanged.
void Document::setPageBox(fz_context* ctx, int index, bool crop, const fz_rect& box)
{
    if (index < 0 || index >= pageCount())
        throw std::invalid_argument("no such page");
    PageEntry& entry = m_pages[size_t(index)];
    pugi::xml_document xml;
    if (entry.path.empty() || !m_share->package->readXml(ctx, entry.path, &xml) || !xml.document_element())
        throw std::runtime_error("page content cannot be read");
    pugi::xml_node page = xml.document_element();
    const std::string prefix = prefixOf(page);
    pugi::xml_node area = ensureChildBefore(page, prefix, "Area", {"Content", "Actions"});
    pugi::xml_node physical = ensureChildBefore(area, prefix, "PhysicalBox", {"ApplicationBox", "ContentBox", "BleedBox", "CropBox"});
    // The page's boxes as they are now: its own, else the document's.
    const PageBoxes now = pageBoxes(ctx, index);
    // A page without a physical box of its own takes the document's. Setting a crop box must not
    // leave the element created above empty, so the size in force is written into it first.
    if (crop) {
        if (!child(area, "PhysicalBox") || childText(area, "PhysicalBox").empty())
            physical.text().set(boxText(now.physical).c_str());
        ensureChildBefore(area, prefix, "CropBox", {}).text().set(boxText(box).c_str());
    } else {
        physical.text().set(boxText(box).c_str());
    }
    LocalBuffer data(ctx, serialiseXml(ctx, xml));
    m_share->package->put(ctx, entry.path, data.get());
    // Boxes worked out from the earlier content no longer hold.
    entry.boxesKnown = false;
}

// Kept in the page's entry alone; the page's content part is not rewritten here.
void Document::setPageRotation(fz_context*, int index, int degrees)
{
    if (index < 0 || index >= pageCount())
        throw std::invalid_argument("no such page");
    m_pages[size_t(index)].rotation = normalizeRotation(degrees);
}

// The property lists pairs of page ID and degrees separated by white space, such as 12:90 15:270.
// Pages are matched by ofdId, and the last pair for an ID wins. The property is emptied once
// applied, so a second call finds nothing to do.
void Document::readRotations(fz_context* ctx)
{
    // Rotations an earlier version kept in the engine's extension; saving turns the pages
    // themselves and leaves the list out.
    pugi::xml_document* xml = extensions(ctx, false);
    if (!xml)
        return;
    const std::string list = readExtensionProperty(*xml, kRotationsProperty);
    if (list.empty())
        return;
    std::istringstream in(list);
    std::map<unsigned, int> rotations;
    std::string pair;
    while (in >> pair) {
        const size_t colon = pair.find(':');
        if (colon == std::string::npos)
            continue;
        const unsigned long id = std::strtoul(pair.substr(0, colon).c_str(), nullptr, 10);
        const long degrees = std::strtol(pair.substr(colon + 1).c_str(), nullptr, 10);
        // An ID that is no number parses to 0 and is dropped here.
        if (id && id < kLastUnitId)
            rotations[unsigned(id)] = normalizeRotation(double(degrees));
    }
    for (PageEntry& entry : m_pages) {
        auto found = rotations.find(entry.ofdId);
        if (found != rotations.end())
            entry.rotation = found->second;
    }
    writeExtensionProperty(*xml, kRotationsProperty, std::string());
    // Only elements count as content, so a root left with just comments or text is treated as
    // empty.
    if (xml->document_element().find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; })) {
        markModified(m_extensionsPath);
        return;
    }
    // Nothing else was in the part: it goes.
    pugi::xml_node document = m_documentXml.document_element();
    document.remove_child(child(document, "Extensions"));
    // The key is made from m_extensionsPath, so this must come before the path is cleared.
    m_dropped.insert(partKey(m_extensionsPath));
    m_extensions.reset();
    m_extensionsPath.clear();
    markDocumentXmlModified();
}

// Built on first use from the fonts the resources declare, then kept, so pages imported later can
// share fonts with earlier ones.
FontShelf& Document::fontShelf()
{
    if (!m_fontShelf) {
        m_fontShelf = std::make_unique<FontShelf>();
        for (const auto& font : m_resources.fonts())
            m_fontShelf->addDeclared(font.first, font.second);
    }
    return *m_fontShelf;
}

// Draws the source page into a new folder, then commits its fonts, writes its resources, records
// its IDs and lists it last. The folder is chosen once, as resources are put there while the page
// is still being drawn.
uint64_t importPage(fz_context* ctx, Document& doc, int index, DocumentBackend& source, uint64_t sourceId)
{
    Package* package = doc.package();
    if (!package)
        throw std::runtime_error("package is closed");
    const std::string folder = doc.newPageFolder();
    ResourceWriter res(ctx, [&](const std::string& path, fz_buffer* data) { package->put(ctx, folder + path, data); });
    res.startAfter(doc.unitIdBase());
    // A form drawn again and again is written once, as a unit of the page's own resources.
    res.keepShapeUnits();
    // Fonts are the document's, shared with its other pages; images are the page's own.
    std::unique_ptr<DocumentResFile> fonts;
    // The resource file is opened at the first font handed over, so a page that brings none leaves
    // the document's resources alone. Without a program the font is declared with no file.
    res.shareFonts(doc.fontShelf(), package, [&](unsigned id, FontDecl& decl, fz_buffer* program) {
        if (!fonts)
            fonts = std::make_unique<DocumentResFile>(ctx, doc);
        std::string file;
        if (program) {
            file = fonts->addFile(ctx, "font_" + std::to_string(id), std::string(".") + fontFileSuffix(program), program);
            decl.file = fonts->filePath(file);
        }
        appendFontElement(fonts->section("Fonts"), fonts->prefix(), id, decl, file);
        fonts->declareFont(id, decl);
    });
    // Taken from the same counter as the page's units, so the page and its units cannot share an
    // ID.
    const unsigned pageId = res.newId();
    pugi::xml_document content;
    try {
        drawPage(ctx, source, sourceId, res, content, nullptr, nullptr);
        if (fonts)
            fonts->commit(ctx);
    } catch (...) {
        doc.forgetFontShelf(); // it holds fonts that were never declared
        throw;
    }

    // The images and units the drawing took, as the page's own resources.
    pugi::xml_node images = child(res.documentRes().document_element(), "MultiMedias");
    if ((images && images.first_child()) || res.hasUnits()) {
        pugi::xml_document pageRes;
        pageRes.append_copy(res.documentRes().document_element());
        LocalBuffer data(ctx, serialiseXml(ctx, pageRes));
        package->put(ctx, folder + "PageRes.xml", data.get());
        pugi::xml_node page = content.document_element();
        pugi::xml_node area = child(page, "Area");
        pugi::xml_node ref = area ? page.insert_child_before("ofd:PageRes", area) : page.prepend_child("ofd:PageRes");
        ref.text().set("PageRes.xml");
    }
    // Covers the page's ID and every unit drawn: from a base of 120, the page is 121, and if the
    // last unit is 150, then 150 is recorded.
    doc.commitUnitIds(res.lastId());
    return doc.insertPage(ctx, index, folder, content, pageId);
}

// The page is A4 in millimetres, with no content layer. Its ID is recorded before the insert, as
// insertPage leaves that to its caller.
uint64_t insertBlankPage(fz_context* ctx, Document& doc, int index)
{
    pugi::xml_document content;
    pugi::xml_node page = content.append_child("ofd:Page");
    page.append_attribute("xmlns:ofd") = "http://www.ofdspec.org/2016";
    page.append_child("ofd:Area").append_child("ofd:PhysicalBox").text().set("0 0 210 297");
    const unsigned id = doc.unitIdBase() + 1;
    doc.commitUnitIds(id);
    return doc.insertPage(ctx, index, doc.newPageFolder(), content, id);
}

} // namespace kestrum::ofd
