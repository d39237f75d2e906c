#include "ofd/ofd-document.h"

#include "core/backend.h"
#include "core/fz-holders.h"
#include "core/geometry.h"
#include "core/spool.h"
#include "ofd/ofd-bodies.h"
#include "ofd/ofd-extensions.h"
#include "ofd/ofd-page-turn.h"
#include "ofd/ofd-part-names.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-zip-writer.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace kestrum::ofd {

namespace {

constexpr float kPointsPerMm = 72.0f / 25.4f;
constexpr size_t kMaxPages = 1u << 20;
// Bytes of a page read for its Area before the whole page is.
constexpr size_t kPageHead = 4096;

// Whether a box is one: broken ones (empty, not finite) are left out. One larger than a page may
// be is cut to that size, and *cut set.
bool usableBox(fz_rect* r, bool* cut)
{
    const float w = r->x1 - r->x0, h = r->y1 - r->y0;
    if (!(w > 0.01f) || !(h > 0.01f) || !std::isfinite(r->x0) || !std::isfinite(r->y0) || !std::isfinite(w) ||
        !std::isfinite(h))
        return false;
    if (w > kMaxPageMm || h > kMaxPageMm) {
        *cut = true;
        r->x1 = r->x0 + std::min(w, kMaxPageMm);
        r->y1 = r->y0 + std::min(h, kMaxPageMm);
    }
    return true;
}

// Reads PhysicalBox and CropBox of an Area element into boxes (each only when usable).
void readArea(const pugi::xml_node& area, PageBoxes* boxes)
{
    fz_rect r;
    bool cut = false;
    if (parseBox(childText(area, "PhysicalBox").c_str(), &r) && usableBox(&r, &cut)) {
        boxes->physical = r;
        boxes->crop = fz_empty_rect;
        boxes->cut = cut;
    }
    if (parseBox(childText(area, "CropBox").c_str(), &r) && usableBox(&r, &cut)) {
        boxes->crop = r;
        boxes->cut = cut;
    }
}

bool nameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// What a page's text shows of its Area.
enum class AreaText {
    Found,  // read into the boxes
    None,   // no Area element: the page has none
    Unsure, // one that does not read on its own, or a text whose names are not ASCII: parse it
};

// The page's Area element read from its text alone, so that the page's content is not parsed
// for its size: the first element named Area (with any prefix) up to its end tag.
AreaText readPageArea(const fz_buffer* page, PageBoxes* boxes)
{
    // UTF-16 and UTF-32 spell names otherwise.
    pugi::xml_document probe;
    const pugi::xml_encoding encoding =
        probe.load_buffer(page->data, std::min<size_t>(page->len, 256), pugi::parse_minimal, pugi::encoding_auto)
            .encoding;
    if (encoding != pugi::encoding_utf8 && encoding != pugi::encoding_latin1)
        return AreaText::Unsure;
    const std::string_view text(reinterpret_cast<const char*>(page->data), page->len);
    for (size_t at = text.find("Area"); at != std::string_view::npos; at = text.find("Area", at + 4)) {
        // Preceded by '<' or by "<prefix:", followed by the end of the name.
        size_t open = at;
        if (open > 0 && text[open - 1] == ':') {
            open -= 1;
            while (open > 0 && nameChar(text[open - 1]))
                --open;
        }
        if (open == 0 || text[open - 1] != '<' || at + 4 >= text.size() || nameChar(text[at + 4])
            || text[at + 4] == ':')
            continue;
        const std::string close = "</" + std::string(text.substr(open, at + 4 - open));
        // The end tag, blanks allowed before its '>'.
        size_t end = std::string_view::npos;
        for (size_t found = text.find(close, at); found != std::string_view::npos;
             found = text.find(close, found + 1)) {
            size_t after = found + close.size();
            while (after < text.size() && text[after] != '\0' && std::strchr(" \t\r\n", text[after]))
                ++after;
            if (after < text.size() && text[after] == '>') {
                end = after + 1;
                break;
            }
        }
        if (end == std::string_view::npos)
            return AreaText::Unsure;
        pugi::xml_document fragment;
        if (!parseXml(page->data + open - 1, end - (open - 1), &fragment)
            || !isElement(fragment.document_element(), "Area"))
            return AreaText::Unsure;
        readArea(fragment.document_element(), boxes);
        return AreaText::Found;
    }
    return AreaText::None;
}

// Runs the parse of a registered document; closes the document when the parse throws or fails.
template <class Parse>
bool parseOrClose(fz_context* ctx, Document& doc, Parse parse)
{
    bool parsed = false;
    try {
        parsed = parse();
    } catch (...) {
        doc.close(ctx);
        throw;
    }
    if (!parsed)
        doc.close(ctx);
    return parsed;
}

} // namespace

fz_matrix ofdToPageSpace(const fz_rect& physical)
{
    return fz_make_matrix(kPointsPerMm, 0, 0, -kPointsPerMm, -physical.x0 * kPointsPerMm,
                          physical.y1 * kPointsPerMm);
}

fz_rect boxToPageSpace(const fz_rect& box, const fz_rect& physical)
{
    return fz_transform_rect(box, ofdToPageSpace(physical));
}

std::unique_ptr<Document> Document::open(fz_context* ctx, const std::shared_ptr<ByteSource>& archive, int* code)
{
    *code = OpenCodeFormat;
    std::unique_ptr<Document> doc(new Document);
    doc->m_share = std::make_shared<PackageShare>();
    try {
        doc->m_share->package = Package::open(archive);
    } catch (const FzError& e) {
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        return nullptr; // no ZIP
    }
    if (!doc->m_share->package->loadEncryption(ctx))
        return nullptr;
    doc->m_share->bodies.push_back(doc.get());
    if (doc->m_share->package->locked()) {
        // Kept unparsed, so that its encryption entry can be read and unlocked.
        *code = OpenCodePassword;
        return doc;
    }
    if (!parseOrClose(ctx, *doc, [&] { return doc->parse(ctx, code); }))
        return nullptr;
    *code = OpenCodeOk;
    return doc;
}

std::unique_ptr<Document> Document::openBody(fz_context* ctx, const std::shared_ptr<PackageShare>& share, int body,
                                             int* code)
{
    return openRoot(ctx, share, body, std::string(), code);
}

std::unique_ptr<Document> Document::openRoot(fz_context* ctx, const std::shared_ptr<PackageShare>& share, int body,
                                             const std::string& root, int* code)
{
    *code = OpenCodeFormat;
    if (!share || !share->package || share->bodies.empty())
        return nullptr;
    std::unique_ptr<Document> doc(new Document);
    doc->m_share = share;
    const std::vector<pugi::xml_node> bodies = doc->bodyNodes();
    if (body < 0 || size_t(body) >= bodies.size())
        return nullptr;
    share->bodies.push_back(doc.get());
    XmlBudget budget;
    if (!parseOrClose(ctx, *doc, [&] { return doc->parseBody(ctx, bodies[size_t(body)], root, code, &budget); }))
        return nullptr;
    return doc;
}

int Document::bodyIndex() const
{
    const std::vector<pugi::xml_node> bodies = bodyNodes();
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (bodies[i] == m_docBody)
            return int(i);
    }
    return -1;
}

Document::~Document() = default;

void Document::close(fz_context* ctx)
{
    m_resources.clear(ctx);
    if (!m_share)
        return;
    auto& bodies = m_share->bodies;
    for (auto it = bodies.begin(); it != bodies.end(); ++it) {
        if (*it == this) {
            bodies.erase(it);
            break;
        }
    }
    if (bodies.empty() && m_share->package)
        m_share->package->close(ctx);
}

const std::vector<SealStamp>& Document::sealStamps(fz_context* ctx)
{
    if (!m_sealStampsRead) {
        m_sealStamps = readSealStamps(ctx, *this);
        m_sealStampsRead = true;
    }
    return m_sealStamps;
}

void Document::forgetSealStamps()
{
    m_sealStamps.clear();
    m_sealStampsRead = false;
}

void Document::leaveSealStampsOut()
{
    m_sealStamps.clear();
    m_sealStampsRead = true;
}

std::string Document::bodyRoot(const pugi::xml_node& body)
{
    return Package::resolve("OFD.xml", childText(body, "DocRoot"));
}

std::vector<pugi::xml_node> Document::bodyNodes() const
{
    std::vector<pugi::xml_node> list;
    if (!m_share || !m_share->package)
        return list;
    for (pugi::xml_node body = m_share->ofdXml.document_element().first_child(); body; body = body.next_sibling()) {
        if (!isElement(body, "DocBody") || m_share->removedBodies.count(body.internal_object()))
            continue;
        const std::string root = bodyRoot(body);
        if (!root.empty() && m_share->package->has(root))
            list.push_back(body);
    }
    return list;
}

bool Document::parse(fz_context* ctx, int* code)
{
    *code = OpenCodeFormat;
    // One budget for what opening parses: OFD.xml, then the body's Document.xml, its resources
    // and annotation index. The root parts are kept while the package is open.
    XmlBudget budget;
    Package& pkg = *m_share->package;
    if (!pkg.readKept(ctx, pkg.part("OFD.xml"), &m_share->ofdXml, &budget, &m_share->ofdXmlCharge)) {
        // Past what opening may parse, the package is too large rather than damaged.
        if (budget.refused())
            *code = OpenCodeTooLarge;
        return false;
    }
    if (!isElement(m_share->ofdXml.document_element(), "OFD"))
        return false;
    // The first body with a root document is the one shown.
    const std::vector<pugi::xml_node> bodies = bodyNodes();
    return !bodies.empty() && parseBody(ctx, bodies.front(), std::string(), code, &budget);
}

bool Document::parseBody(fz_context* ctx, const pugi::xml_node& body, const std::string& root, int* code,
                         XmlBudget* budget)
{
    *code = OpenCodeFormat;
    m_docBody = body;
    m_documentPath = root.empty() ? shownRoot(ctx, *package(), body) : root;
    if (!m_docBody || m_documentPath.empty())
        return false;
    if (!package()->readKept(ctx, partKey(m_documentPath), &m_documentXml, budget, &m_documentXmlCharge)) {
        if (budget->refused())
            *code = OpenCodeTooLarge;
        return false;
    }
    const pugi::xml_node document = m_documentXml.document_element();
    if (!isElement(document, "Document"))
        return false;

    m_commonBoxes.physical = fz_make_rect(0, 0, 210, 297);
    const pugi::xml_node common = child(document, "CommonData");
    readArea(child(common, "PageArea"), &m_commonBoxes);

    // What the operations on its pages parse in all: a bound that follows what the package holds.
    m_pageLedger = std::make_unique<XmlLedger>(package()->bytes());

    // The document's resources are held while it is open: their number and what they build are
    // bounded, within the opening's budget.
    size_t resFiles = 0;
    for (pugi::xml_node n = common.first_child(); n; n = n.next_sibling()) {
        if (isElement(n, "PublicRes") || isElement(n, "DocumentRes")) {
            const std::string path = Package::resolve(m_documentPath, trimmed(n.child_value()));
            if (!path.empty() && ++resFiles <= kMaxDocumentResources)
                m_resources.load(ctx, package(), path, budget); // a missing file leaves its IDs unknown
        } else if (isElement(n, "TemplatePage")) {
            const unsigned id = attrId(n, "ID");
            const std::string path = Package::resolve(m_documentPath, trimmed(n.attribute("BaseLoc").value()));
            if (id && !path.empty())
                m_templates[id].path = path;
        }
    }

    const pugi::xml_node pages = child(document, "Pages");
    for (pugi::xml_node n = pages.first_child(); n && m_pages.size() < kMaxPages; n = n.next_sibling()) {
        if (!isElement(n, "Page"))
            continue;
        PageEntry entry;
        entry.serial = ++m_lastSerial;
        entry.node = n;
        entry.ofdId = attrId(n, "ID");
        entry.path = Package::resolve(m_documentPath, trimmed(n.attribute("BaseLoc").value()));
        m_pages.push_back(std::move(entry)); // a page without content stays a blank page
    }

    const std::string annotations = childText(document, "Annotations");
    if (!annotations.empty())
        readAnnotationIndex(ctx, Package::resolve(m_documentPath, annotations), budget);
    readRotations(ctx);
    *code = OpenCodeOk;
    return true;
}

void Document::readAnnotationIndex(fz_context* ctx, const std::string& path, XmlBudget* budget)
{
    pugi::xml_document xml;
    if (path.empty() || !package()->readXml(ctx, path, &xml, budget))
        return;
    // A file listed again for the same page is drawn once.
    std::set<std::pair<unsigned, std::string>> listed;
    for (pugi::xml_node n = xml.document_element().first_child(); n; n = n.next_sibling()) {
        if (!isElement(n, "Page"))
            continue;
        const unsigned id = attrId(n, "PageID");
        const std::string file = Package::resolve(path, childText(n, "FileLoc"));
        if (id && !file.empty() && listed.emplace(id, file).second)
            m_annotationFiles.emplace(id, file);
    }
}

const PageBoxes& Document::pageBoxes(fz_context* ctx, int index)
{
    PageEntry& entry = m_pages[size_t(index)];
    if (entry.boxesKnown)
        return entry.boxes;
    entry.boxes = m_commonBoxes;
    if (entry.path.empty()) {
        entry.boxesKnown = true;
        return entry.boxes;
    }
    // Pages that share a content part share its boxes: read once while it is unchanged.
    const Part part = partKey(entry.path);
    auto known = m_partBoxes.find(part.row());
    if (part.row() >= 0 && known != m_partBoxes.end() && known->second.first == package()->revision()) {
        entry.boxes = known->second.second;
        entry.boxesKnown = true;
        return entry.boxes;
    }
    const auto read = [&]() -> const PageBoxes& {
        entry.boxesKnown = true;
        if (part.row() >= 0)
            m_partBoxes[part.row()] = {package()->revision(), entry.boxes};
        return entry.boxes;
    };
    // The Area comes first in a page as written: its head is enough.
    LocalBuffer head(ctx, package()->readHead(ctx, part, kPageHead));
    if (head && readPageArea(head.get(), &entry.boxes) == AreaText::Found)
        return read();
    // Else the whole page is read, within its share of what the operations on all pages parse:
    // its Area from its text, else the document's PageArea stands, the page unparsed.
    XmlBudget budget(m_pageLedger.get(), entry.serial);
    LocalBuffer page(ctx, package()->readWithin(ctx, part, &budget));
    if (!page)
        return read();
    const AreaText area = readPageArea(page.get(), &entry.boxes);
    if (area == AreaText::Found || area == AreaText::None) {
        budget.countRead(page.get()->len);
        return read();
    }
    // An Area its text does not show plainly: the page is parsed, counted as its drawing's, and
    // kept for the drawing while what the package keeps allows.
    auto xml = std::make_unique<pugi::xml_document>();
    XmlCharge charge;
    if (package()->parseBytes(part, page.get(), xml.get(), &budget, &charge, false)) {
        readArea(child(xml->document_element(), "Area"), &entry.boxes);
        notePageRes(index, xml->document_element());
        if (package()->xmlMeter().held() <= kMaxKeptXml) {
            m_parsedPage = std::move(xml);
            m_parsedPageCharge = std::move(charge);
            m_parsedPath = entry.path;
            m_parsedRevision = package()->revision();
        }
    }
    return read();
}

PageGeometry Document::geometry(fz_context* ctx, int index)
{
    const PageBoxes& boxes = pageBoxes(ctx, index);
    PageGeometry g;
    g.mediaBox = boxToPageSpace(boxes.physical, boxes.physical);
    g.cropBox = fz_is_empty_rect(boxes.crop) ? g.mediaBox
                                             : visibleCropBox(g.mediaBox, boxToPageSpace(boxes.crop, boxes.physical));
    g.rotation = m_pages[size_t(index)].rotation;
    return g;
}

std::unique_ptr<pugi::xml_document> Document::pageXml(fz_context* ctx, int index, XmlBudget* budget, bool inPart)
{
    const PageEntry& entry = m_pages[size_t(index)];
    if (entry.path.empty())
        return nullptr;
    XmlBudget own;
    if (!budget)
        budget = &own;
    if (m_parsedPage && m_parsedPath == entry.path && m_parsedRevision == package()->revision()) {
        // Counted as if parsed now: it is this page's parse.
        XmlCharge charge = std::move(m_parsedPageCharge);
        std::unique_ptr<pugi::xml_document> xml = std::move(m_parsedPage);
        if (!budget->takeParsed(charge.bytes()))
            return nullptr;
        budget->hold(std::move(charge));
        return xml;
    }
    auto xml = std::make_unique<pugi::xml_document>();
    const Part part = partKey(entry.path);
    const bool read = inPart ? package()->readXmlInPart(ctx, part, xml.get(), budget)
                             : package()->readXml(ctx, part, xml.get(), budget);
    if (!read)
        return nullptr;
    notePageRes(index, xml->document_element());
    return xml;
}

void Document::notePageRes(int index, const pugi::xml_node& page)
{
    PageEntry& entry = m_pages[size_t(index)];
    entry.resFiles.clear();
    entry.templateIds.clear();
    for (pugi::xml_node n = page.first_child(); n; n = n.next_sibling()) {
        if (isElement(n, "PageRes") && entry.resFiles.size() < kMaxPageResources)
            entry.resFiles.push_back(Package::resolve(entry.path, trimmed(n.child_value())));
        else if (isElement(n, "Template") && entry.templateIds.size() < kMaxPageTemplates)
            entry.templateIds.push_back(attrId(n, "TemplateID"));
    }
    entry.resKnown = true;
    entry.resRevision = package()->revision();
}

const std::vector<std::string>& Document::pageResFiles(fz_context* ctx, int index, XmlBudget* budget)
{
    PageEntry& entry = m_pages[size_t(index)];
    if (!entry.resKnown || entry.resRevision != package()->revision()) {
        entry.resFiles.clear();
        if (!pageXml(ctx, index, budget)) {
            // Unread: asked again next time.
            entry.resKnown = false;
        }
    }
    return entry.resFiles;
}

std::shared_ptr<const pugi::xml_document> Document::templateXml(fz_context* ctx, unsigned id, XmlBudget* budget,
                                                                std::string* path)
{
    auto it = m_templates.find(id);
    if (it == m_templates.end())
        return nullptr;
    if (path)
        *path = it->second.path;
    return package()->sharedXml(ctx, partKey(it->second.path), budget);
}

std::vector<std::string> Document::annotationFiles(unsigned ofdId) const
{
    std::vector<std::string> files;
    auto range = m_annotationFiles.equal_range(ofdId);
    for (auto it = range.first; it != range.second; ++it)
        files.push_back(it->second);
    return files;
}

uint64_t Document::pageBytes(int index)
{
    if (index < 0 || index >= pageCount() || !package())
        return 0;
    const PageEntry& entry = page(index);
    const Package& p = *package();
    uint64_t bytes = p.partBytes(partKey(entry.path));
    const bool known = entry.resKnown && entry.resRevision == p.revision();
    if (known)
        for (const std::string& path : entry.resFiles)
            bytes += p.partBytes(partKey(path));
    // Each template once.
    std::set<const TemplateEntry*> templates;
    if (known) {
        for (unsigned id : entry.templateIds) {
            auto found = m_templates.find(id);
            if (found != m_templates.end())
                templates.insert(&found->second);
        }
    } else {
        for (auto it = m_templates.begin(); it != m_templates.end() && templates.size() < kMaxPageTemplates; ++it)
            templates.insert(&it->second);
    }
    for (const TemplateEntry* t : templates)
        bytes += p.partBytes(partKey(t->path));
    for (const std::string& path : annotationFiles(entry.ofdId))
        bytes += p.partBytes(partKey(path));
    return bytes;
}

pugi::xml_node Document::docInfo(bool create)
{
    pugi::xml_node info = child(m_docBody, "DocInfo");
    if (!info && create && m_docBody) {
        // Same prefix as the body element.
        const std::string name = m_docBody.name();
        const size_t colon = name.rfind(':');
        const std::string prefix = colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
        info = m_docBody.prepend_child((prefix + "DocInfo").c_str());
    }
    return info;
}

Part Document::partKey(const std::string& path) const
{
    return m_share && m_share->package ? m_share->package->part(path) : Part();
}

const pugi::xml_document* Document::changedPart(const Part& part) const
{
    if (!m_modified.count(part))
        return nullptr;
    if (part == partKey(m_documentPath))
        return &m_documentXml;
    if (part == partKey("OFD.xml"))
        return &m_share->ofdXml;
    if (m_extensions && part == partKey(m_extensionsPath))
        return m_extensions.get();
    auto editable = m_editable.find(part);
    if (editable != m_editable.end())
        return editable->second.get();
    return nullptr;
}

pugi::xml_document* Document::editablePart(fz_context* ctx, const std::string& path, bool create, XmlBudget* budget)
{
    const Part key = partKey(path);
    // A name entries give in different readings is none of them: not read, nor made anew.
    if (key.empty() || key.ambiguous())
        return nullptr;
    auto found = m_editable.find(key);
    if (found != m_editable.end())
        return found->second.get();
    auto xml = std::make_unique<pugi::xml_document>();
    if (m_dropped.count(key) || key.row() < 0) {
        // Not in the package (any more): made anew when asked to.
        if (!create)
            return nullptr;
    } else {
        XmlBudget own;
        if (!budget)
            budget = &own;
        XmlCharge charge;
        if (!package()->readKept(ctx, key, xml.get(), budget, &charge)) {
            // Past a bound, the part stays as stored; one that is not well-formed is made anew
            // when asked to.
            if (!create || budget->refused())
                return nullptr;
            xml->reset();
        }
        m_editableCharges[key] = std::move(charge);
    }
    return m_editable.emplace(key, std::move(xml)).first->second.get();
}

void Document::dropPart(const std::string& path)
{
    const Part key = partKey(path);
    if (key.empty())
        return;
    m_editable.erase(key);
    m_editableCharges.erase(key);
    m_modified.erase(key);
    m_dropped.insert(key);
    ++m_share->edits;
}

const pugi::xml_document* Document::readPart(fz_context* ctx, const std::string& path, pugi::xml_document* scratch,
                                             XmlBudget* budget)
{
    const Part key = partKey(path);
    auto found = m_editable.find(key);
    if (found != m_editable.end())
        return found->second.get();
    if (m_dropped.count(key))
        return nullptr;
    return package()->readXml(ctx, path, scratch, budget) ? scratch : nullptr;
}

void Document::addAnnotationFile(fz_context* ctx, unsigned ofdId, const std::string& path)
{
    pugi::xml_node document = m_documentXml.document_element();
    std::string index = Package::resolve(m_documentPath, childText(document, "Annotations"));
    pugi::xml_document* xml = index.empty() ? nullptr : editablePart(ctx, index, true);
    // An index past what may be parsed is kept as it is: the files it lists stay listed.
    if (!xml && !index.empty() && package()->has(index) && !m_dropped.count(partKey(index)))
        throw std::runtime_error("the annotation index cannot be read");
    if (!xml) {
        // A new index beside Document.xml.
        std::string name = "Annotations.xml";
        for (int n = 2; package()->has(Package::resolve(m_documentPath, name)); ++n)
            name = "Annotations_" + std::to_string(n) + ".xml";
        ensureDocumentChild(document, "Annotations").text().set(name.c_str());
        markDocumentXmlModified();
        index = Package::resolve(m_documentPath, name);
        xml = editablePart(ctx, index, true);
    }
    const std::string prefix = prefixOf(document);
    pugi::xml_node root = xml->document_element();
    if (!root) {
        root = xml->append_child((prefix + "Annotations").c_str());
        const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
        root.append_attribute(ns.c_str()) = "http://www.ofdspec.org/2016";
    }
    pugi::xml_node page = root.append_child((prefix + "Page").c_str());
    page.append_attribute("PageID") = ofdId;
    // FileLoc is relative to the index file.
    const std::string folder = Package::folderOf(index);
    const std::string relative = Package::inFolder(path, folder) ? path.substr(folder.size()) : "/" + path;
    page.append_child((prefix + "FileLoc").c_str()).text().set(relative.c_str());
    markModified(index);
    m_annotationFiles.emplace(ofdId, partKey(path).name());
}

std::map<Part, const pugi::xml_document*> Document::changedParts(fz_context* ctx, WrittenParts* turned,
                                                               std::unique_ptr<pugi::xml_document>* listed)
{
    // Parts changed in any open body of the package.
    std::map<Part, const pugi::xml_document*> changed;
    for (const Document* body : m_share->bodies)
        for (const Part& part : body->m_modified)
            if (const pugi::xml_document* xml = body->changedPart(part))
                changed[part] = xml;
    // Pages with a rotation of their own are written turned.
    for (Document* body : m_share->bodies)
        turnRotatedPages(ctx, *body, turned);
    for (const auto& part : *turned)
        changed[part.first] = part.second.get();
    // OFD.xml as the package lists its bodies now; the folders of removed bodies stay out.
    const Part ofd = partKey("OFD.xml");
    if (m_share->ofdXmlChanged || changed.count(ofd)) {
        *listed = listedOfdXml(*m_share);
        changed[ofd] = *listed ? listed->get() : &m_share->ofdXml;
    }
    return changed;
}

bool Document::leftOut(const Part& part) const
{
    if (part.empty() || m_dropped.count(part) || part == m_share->package->encryptionPart())
        return true;
    if (m_share->droppedFolders.empty())
        return false; // the common case, asked for every part a save writes
    for (const std::string& folder : droppedFolders(*this))
        if (Package::inFolder(part, folder))
            return true;
    return false;
}

void Document::write(fz_context* ctx, fz_output* out, bool underNewName)
{
    if (!package())
        throw std::runtime_error("package is closed");
    Package& pkg = *package();
    WrittenParts turned;
    std::unique_ptr<pugi::xml_document> listed;
    std::map<Part, const pugi::xml_document*> changed = changedParts(ctx, &turned, &listed);
    ZipWriter zip(ctx, out);
    const std::shared_ptr<Crypt> crypt = pkg.savesLocked() ? pkg.crypt() : nullptr;
    auto add = [&](const std::string& name, fz_buffer* data, int nameFlags) {
        if (!data)
            throw std::runtime_error("unreadable package entry");
        try {
            if (crypt) {
                const std::string sealed = crypt->encipher(data->data, data->len);
                zip.addStored(name, reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(), nameFlags);
            } else {
                zip.add(name, data->data, data->len, nameFlags);
            }
        } catch (...) {
            fz_drop_buffer(ctx, data);
            throw;
        }
        fz_drop_buffer(ctx, data);
    };
    // Each row once, under its stored name and flagged as it was read (or under the name it is
    // settled to, flagged UTF-8): a changed part in its model's form, every other as stored. Rows
    // reading does not reach (the other entries of an ambiguous name) keep their own bytes. A
    // part whose stored bytes alone would not bring its name to it is always written settled.
    const bool settle = underNewName || !m_share->settledBySignatures.empty() || m_share->namesSettled;
    const std::map<long, std::string> settled = namesForWrite(ctx, *this, settle);
    m_share->writingSettled = settle && !settled.empty();
    for (long at = 0; at < long(pkg.rowCount()); ++at) {
        const Package::Row row = pkg.row(at);
        const auto renamed = settled.find(at);
        const std::string& name = renamed != settled.end() ? renamed->second : row.stored;
        const int nameFlags = renamed != settled.end() ? kNewName : row.nameFlags;
        if (row.folder) {
            zip.add(name, nullptr, 0, nameFlags);
            continue;
        }
        if (row.part.empty() || leftOut(row.part))
            continue; // names that would leave the package, and parts left out
        auto found = row.reached ? changed.find(row.part) : changed.end();
        ZipPacked packed;
        if (found != changed.end()) {
            add(name, serialiseXml(ctx, *found->second), nameFlags);
            changed.erase(found);
        } else if (pkg.packed(at, &packed)) {
            packed.flags = uint16_t((packed.flags & ~0x0800) | savedNameFlag(name, nameFlags));
            zip.addPacked(name, packed); // unchanged: copied as stored
        } else {
            add(name, pkg.read(ctx, row.part, kMaxBinaryEntry), nameFlags);
        }
    }
    for (const auto& part : changed)
        if (!leftOut(part.first))
            add(part.first.name(), serialiseXml(ctx, *part.second), kNewName);
    for (const auto& file : m_share->spooled) {
        if (pkg.has(file.first.name()))
            continue;
        if (!crypt) {
            zip.addSpooled(file.first.name(), *file.second);
            continue;
        }
        std::string bytes(size_t(file.second->size()), '\0');
        if (file.second->readAt(0, reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size()) != bytes.size())
            throw std::runtime_error("spooled bytes cannot be read");
        const std::string sealed =
            crypt->encipher(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        zip.addStored(file.first.name(), reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size());
    }
    // An entry without users is left out: it would lock nothing. It keeps its stored name.
    if (pkg.crypt() && pkg.crypt()->hasUsers()) {
        const std::string entry = pkg.crypt()->serialise();
        const Part at = pkg.encryptionPart();
        const std::string name = at.row() >= 0 ? pkg.row(at.row()).stored : std::string(kEncryptionsEntry);
        zip.add(name, reinterpret_cast<const unsigned char*>(entry.data()), entry.size(),
                at.row() >= 0 ? pkg.row(at.row()).nameFlags : kNewName);
    }
    zip.close();
}

void Document::keepWritten(fz_context* ctx)
{
    if (!package())
        return;
    m_share->namesSettled = m_share->namesSettled || m_share->writingSettled;
    for (const Document* body : m_share->bodies) {
        const Part ofd = partKey("OFD.xml");
        for (const Part& part : body->m_modified) {
            const pugi::xml_document* xml = body->changedPart(part);
            if (part == ofd)
                m_share->ofdXmlChanged = true; // written from the shared model by every body
            if (!xml || part == ofd)
                continue;
            LocalBuffer data(ctx, serialiseXml(ctx, *xml));
            package()->put(ctx, part.name(), data.get());
        }
    }
}

void Document::putSpooled(const std::string& path, const std::shared_ptr<SpoolFile>& file)
{
    const Part key = partKey(path);
    // Nothing is put under a name entries give in different readings: it would not be written.
    if (key.empty() || (file && key.ambiguous()))
        throw std::invalid_argument("not a package path");
    if (file)
        m_share->spooled[key] = file;
    else
        m_share->spooled.erase(key);
    ++m_share->edits;
}

std::shared_ptr<SpoolFile> Document::spooled(const std::string& path) const
{
    auto it = m_share->spooled.find(partKey(path));
    return it == m_share->spooled.end() ? nullptr : it->second;
}

pugi::xml_document* Document::extensions(fz_context* ctx, bool create)
{
    pugi::xml_node document = m_documentXml.document_element();
    if (!m_extensionsRead) {
        m_extensionsRead = true;
        const std::string ref = childText(document, "Extensions");
        const std::string path = ref.empty() ? std::string() : Package::resolve(m_documentPath, ref);
        auto xml = std::make_unique<pugi::xml_document>();
        if (!path.empty() && package()->readKept(ctx, partKey(path), xml.get(), nullptr, &m_extensionsCharge)) {
            m_extensions = std::move(xml);
            m_extensionsPath = path;
        }
    }
    if (!m_extensions && create && document) {
        // A new part beside Document.xml, named so that it takes no existing entry.
        std::string name = kExtensionsFile;
        for (int n = 2; package()->has(Package::resolve(m_documentPath, name)); ++n)
            name = "Extensions_" + std::to_string(n) + ".xml";
        pugi::xml_node ref = ensureDocumentChild(document, "Extensions");
        ref.text().set(name.c_str());
        m_extensions = std::make_unique<pugi::xml_document>();
        m_extensionsPath = Package::resolve(m_documentPath, name);
        markDocumentXmlModified();
    }
    return m_extensions.get();
}

std::vector<std::pair<std::string, std::string>> Document::extensionProperties(fz_context* ctx,
                                                                               const std::string& prefix)
{
    const pugi::xml_document* xml = extensions(ctx, false);
    return xml ? readExtensionProperties(*xml, prefix) : std::vector<std::pair<std::string, std::string>>();
}

void Document::setExtensionProperty(fz_context* ctx, const std::string& name, const std::string& value)
{
    pugi::xml_document* xml = extensions(ctx, !value.empty());
    if (!xml)
        return;
    writeExtensionProperty(*xml, name.c_str(), value);
    markModified(m_extensionsPath);
}

std::string Document::producer(fz_context* ctx)
{
    const pugi::xml_document* xml = extensions(ctx, false);
    return xml ? readExtensionProperty(*xml, "Producer") : std::string();
}

void Document::setProducer(fz_context* ctx, const std::string& value)
{
    pugi::xml_document* xml = extensions(ctx, !value.empty());
    if (!xml)
        return;
    writeExtensionProperty(*xml, "Producer", value);
    markModified(m_extensionsPath);
}

} // namespace kestrum::ofd
