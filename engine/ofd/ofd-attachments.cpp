/*
 * Keeps the attachment list of one document body: it turns the Attachment elements of the list
 * part into records and back, and stores, reads and drops the files they name. Each public method
 * calls load() first, which fills m_items once; later calls work on those items, whose nodes point
 * into the tree behind m_xml. New bytes go into spooled files under fresh paths beside the part,
 * so readers ask for a spooled file before they turn to the package. Edits change the tree in
 * place and end in modified(), which marks the part.
 */
#include "ofd/ofd-attachments.h"

#include "core/attachments.h"
#include "core/dates.h"
#include "core/fz-call.h"
#include "core/fz-holders.h"
#include "core/spool.h"
#include "core/strings.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-part-names.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-xml.h"
#include "ofd/ofd-zip-stream.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <stdexcept>

namespace kestrum::ofd {

namespace {

// Elements read from a list; the files they name are read once however many name them.
constexpr size_t kMaxAttachments = 100000;
constexpr const char* kNamespace = "http://www.ofdspec.org/2016";

// xs:date or xs:dateTime of the element as a PDF date; empty when there is none.
std::string pdfDate(const pugi::xml_node& node, const char* name)
{
    const std::string text = trimmed(node.attribute(name).value());
    DateParts parts;
    // An absent attribute gives the empty string, and text that does not parse as a date is handed
    // back as it stands.
    if (text.empty() || !parseXsDate(text, &parts))
        return text;
    return formatPdfDate(parts);
}

void setXsDate(pugi::xml_node node, const char* name, const std::string& pdf)
{
    DateParts parts;
    // An empty or unparsable date takes the attribute away, so that no older value stays behind.
    if (pdf.empty() || !parsePdfDate(pdf, &parts)) {
        node.remove_attribute(name);
        return;
    }
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    a = formatXsDateTime(parts).c_str();
}

void setAttr(pugi::xml_node node, const char* name, const std::string& value)
{
    // An attribute already there is reused, since append_attribute would add a second one of the
    // same name.
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    a = value.c_str();
}

// A plain short file suffix ("pdf", "xml"), else empty.
bool plainSuffix(const std::string& s)
{
    // The cast is needed because isalnum is undefined for a negative char, which bytes of UTF-8
    // text are where char is signed. A dot fails the test, so "tar.gz" is no plain suffix.
    return !s.empty() && s.size() <= 8
        && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The file name an element lists: its Name, with the Format as suffix when the name has none.
std::string fileNameOf(const pugi::xml_node& node)
{
    std::string name = trimmed(node.attribute("Name").value());
    const std::string format = trimmed(node.attribute("Format").value());
    // Name "report" with Format "pdf" gives "report.pdf"; "report.v2" already holds a dot and
    // stays as it is.
    if (!name.empty() && name.find('.') == std::string::npos && plainSuffix(format))
        name += "." + format;
    return name;
}

} // namespace

bool AttachmentList::namedElsewhere(fz_context* ctx, const std::string& file)
{
    // The list's own part is passed as the one to leave out; release() looks through m_items for
    // other attachments that name the file.
    return nameIndex(ctx, m_doc)->names(m_doc.partKey(file), {m_doc.partKey(m_path)});
}

bool AttachmentList::structural(const std::string& path) const
{
    // An empty part counts as structural, so load() gives such an item no file.
    const Part part = m_doc.partKey(path);
    if (part.empty() || part == m_doc.partKey("OFD.xml") || part == m_doc.partKey(m_path))
        return true;
    for (const pugi::xml_node& body : m_doc.bodyNodes())
        if (part == m_doc.partKey(Document::bodyRoot(body)))
            return true;
    // Tested apart from the loop, because a document opened on the root of a version may have a
    // path that no body element names.
    return part == m_doc.partKey(m_doc.documentPath());
}

void AttachmentList::load(fz_context* ctx)
{
    if (m_loaded)
        return;
    // Set before the work, so a body without a list is not looked up again on each call.
    m_loaded = true;
    const std::string ref = childText(m_doc.documentXml().document_element(), "Attachments");
    m_path = ref.empty() ? std::string() : Package::resolve(m_doc.documentPath(), ref);
    if (m_path.empty() || !m_doc.package()->has(m_path)) {
        m_path.clear();
        return;
    }
    m_xml = m_doc.editablePart(ctx, m_path, false);
    if (!m_xml) {
        // Not well-formed: what was read before the damage is kept, when its tree is no larger
        // than the parts a package keeps for reuse (it stays while the document is open).
        LocalBuffer data(ctx, m_doc.package()->read(ctx, m_path, kMaxXmlEntry));
        if (!data || xmlCost(data.get()->data, data.get()->len) > kMaxSharedXml)
            return;
        m_xml = m_doc.editablePart(ctx, m_path, true);
        if (m_xml)
            m_xml->load_buffer(data.get()->data, data.get()->len);
    }
    if (!m_xml)
        return;
    // The limit counts the Attachment elements kept as items, including those that end up without
    // a file.
    for (pugi::xml_node n = m_xml->document_element().first_child(); n && m_items.size() < kMaxAttachments;
         n = n.next_sibling()) {
        if (!isElement(n, "Attachment"))
            continue;
        Item item;
        // Ids rise in document order from 1 and find() relies on that order. They belong to this
        // object and are not the ID attributes of the elements.
        item.id = ++m_lastId;
        item.node = n;
        const std::string loc = childText(n, "FileLoc");
        // Only paths inside the package are followed; a scheme or drive names no package entry.
        if (loc.find(':') == std::string::npos) {
            // FileLoc is resolved against the list part, not against Document.xml, which is why
            // store() writes a bare file name.
            const std::string file = Package::resolve(m_path, loc);
            if (!file.empty() && !structural(file))
                item.file = file;
        }
        // An item without a file is kept but passed over: records() and entries() skip it, and
        // find() and remove() treat its id as unknown.
        m_items.push_back(item);
    }
}

void AttachmentList::create(fz_context* ctx)
{
    // m_xml is also null when a part exists but could not be read; a new list is then started
    // under a free name.
    if (m_xml)
        return;
    pugi::xml_node document = m_doc.documentXml().document_element();
    std::string name = "Attachs/Attachments.xml";
    // Tries Attachs/Attachments.xml, then Attachs_2/Attachments.xml, Attachs_3/Attachments.xml and
    // so on until the package has no such entry.
    for (int n = 2; m_doc.package()->has(Package::resolve(m_doc.documentPath(), name)); ++n)
        name = "Attachs_" + std::to_string(n) + "/Attachments.xml";
    m_path = Package::resolve(m_doc.documentPath(), name);
    m_xml = m_doc.editablePart(ctx, m_path, true);
    if (!m_xml)
        throw std::runtime_error("attachment list cannot be made");
    m_xml->reset();
    pugi::xml_node root = m_xml->append_child((prefixOf(document) + "Attachments").c_str());
    const std::string prefix = prefixOf(document);
    // The root takes the prefix of Document.xml's root and has to declare it, being in a part of
    // its own. The last character, the colon, is cut off: "ofd:" gives "xmlns:ofd".
    if (!prefix.empty())
        root.append_attribute(("xmlns:" + prefix.substr(0, prefix.size() - 1)).c_str()) = kNamespace;
    // Document.xml is touched only once the new tree stands, so the throw above leaves its
    // reference alone. The name is relative to Document.xml, as load() resolves it.
    ensureDocumentChild(document, "Attachments").text().set(name.c_str());
    m_doc.markDocumentXmlModified();
    modified();
}

void AttachmentList::modified()
{
    m_doc.markModified(m_path);
}

AttachmentList::Item* AttachmentList::find(int64_t id)
{
    // Items are kept in the order of their ids.
    auto it = std::lower_bound(m_items.begin(), m_items.end(), id, [](const Item& item, int64_t v) { return item.id < v; });
    // The pointer leads into m_items and holds only until add() or remove() changes the vector.
    return it != m_items.end() && it->id == id && !it->file.empty() ? &*it : nullptr;
}

AttachmentRecord AttachmentList::record(fz_context* ctx, const Item& item) const
{
    (void)ctx;
    AttachmentRecord r;
    r.id = item.id;
    r.fileName = fileNameOf(item.node);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken.
    if (r.fileName.empty())
        r.fileName = item.file.substr(item.file.find_last_of('/') + 1);
    r.name = r.fileName;
    r.description = trimmed(item.node.attribute("Usage").value());
    if (r.description == "none")
        r.description.clear();
    r.creationDate = pdfDate(item.node, "CreationDate");
    r.modDate = pdfDate(item.node, "ModDate");
    ZipEntry entry;
    // A spooled file comes first, as it holds the bytes stored since the document was opened.
    if (const std::shared_ptr<SpoolFile> spool = m_doc.spooled(item.file)) {
        r.embedded = true;
        r.size = spool->size();
    } else if (m_doc.package()->zipEntry(m_doc.partKey(item.file), &entry)) {
        r.embedded = true;
        r.size = entry.size; // as declared, never inflated to find out
    } else if (m_doc.package()->has(item.file)) {
        r.embedded = true;
    }
    // A size given by the caller through add() or update() wins over the one found above.
    if (item.size >= 0)
        r.size = uint64_t(item.size);
    return r;
}

std::vector<AttachmentRecord> AttachmentList::records(fz_context* ctx)
{
    load(ctx);
    std::vector<AttachmentRecord> list;
    for (const Item& item : m_items)
        if (!item.file.empty())
            list.push_back(record(ctx, item));
    return list;
}

void AttachmentList::write(const Item& item, const AttachmentRecord& record)
{
    pugi::xml_node n = item.node;
    // An unchanged name leaves the split between Name and Format alone. On a new name Format must
    // go: with "pdf" left there, a new name "notes" would read back as "notes.pdf".
    if (record.fileName != fileNameOf(n)) {
        setAttr(n, "Name", record.fileName);
        n.remove_attribute("Format");
    }
    if (record.description.empty())
        n.remove_attribute("Usage");
    else
        setAttr(n, "Usage", record.description);
    setXsDate(n, "CreationDate", record.creationDate);
    setXsDate(n, "ModDate", record.modDate);
    char size[64];
    // Size is written in units of 1024 bytes with up to six significant digits: 1536 bytes give
    // "1.5".
    std::snprintf(size, sizeof size, "%.6g", double(record.size) / 1024.0);
    setAttr(n, "Size", size);
}

void AttachmentList::store(fz_context* ctx, Item& item, const std::shared_ptr<SpoolFile>& content)
{
    const std::string folder = Package::folderOf(m_path);
    std::string suffix;
    // The suffix comes from the name the element holds at this moment, so add() sets Name before
    // it calls here.
    const std::string name = fileNameOf(item.node);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && plainSuffix(name.substr(dot + 1)))
        suffix = name.substr(dot);
    std::string stem;
    // The path is new each time and never overwrites an entry: ID 12 with a name ending in .pdf
    // gives attachment_12_1.pdf, then attachment_12_2.pdf if that is taken.
    for (int n = 1;; ++n) {
        stem = "attachment_" + std::to_string(item.node.attribute("ID").as_uint()) + "_" + std::to_string(n) + suffix;
        if (!m_doc.package()->has(folder + stem) && !m_doc.spooled(folder + stem))
            break;
    }
    const std::string old = item.file;
    // Null content is stored as an empty file, so an attachment added without bytes still names
    // one.
    const std::shared_ptr<SpoolFile> bytes = content ? content : SpoolFile::fromBytes(nullptr, 0);
    if (!bytes)
        throw std::runtime_error("attachment bytes cannot be kept");
    m_doc.putSpooled(folder + stem, bytes);
    pugi::xml_node loc = child(item.node, "FileLoc");
    if (!loc)
        loc = item.node.append_child((prefixOf(item.node) + "FileLoc").c_str());
    loc.text().set(stem.c_str());
    item.file = Package::normalise(folder + stem);
    // The old file goes last, when the element already points at the new one; a throw further up
    // leaves the old one in use.
    if (!old.empty())
        release(ctx, old, &item);
}

void AttachmentList::release(fz_context* ctx, const std::string& file, const Item* except)
{
    const Part part = m_doc.partKey(file);
    // Several elements may name one file, so it stays as long as another item needs it.
    for (const Item& other : m_items)
        if (&other != except && !other.file.empty() && m_doc.partKey(other.file) == part)
            return;
    if (m_doc.spooled(file)) {
        m_doc.putSpooled(file, nullptr);
        return;
    }
    // Beside the list: in its folder, not below it.
    const std::string folder = Package::folderOf(m_path);
    // With the list in Doc_0/Attachs/, a.pdf in that folder may be dropped, while
    // Doc_0/Attachs/sub/a.pdf and files in other folders stay. The name index is asked last, only
    // for a file that passed the other tests.
    if (Package::inFolder(part, folder) && part.name().find('/', folder.size()) == std::string::npos
        && part != m_doc.partKey(m_path) && !namedElsewhere(ctx, file))
        m_doc.dropPart(file);
}

int64_t AttachmentList::add(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content)
{
    load(ctx);
    create(ctx);
    pugi::xml_node root = m_xml->document_element();
    if (m_items.size() >= kMaxAttachments)
        throw std::runtime_error("too many attachments");
    // The new ID lies above both the document's base and the largest ID in the list: base 40 and
    // largest 57 give 58.
    unsigned id = std::max(m_doc.unitIdBase(), largestId(root)) + 1;
    pugi::xml_node n = root.append_child((prefixOf(root) + "Attachment").c_str());
    n.append_attribute("ID") = id;
    n.append_attribute("Name") = record.fileName.c_str();
    Item item;
    item.id = ++m_lastId;
    item.node = n;
    // Neither m_items nor the document's ID base has changed yet, so undoing means dropping the
    // stored bytes and taking the element out again.
    try {
        store(ctx, item, content);
        write(item, record);
    } catch (...) {
        m_doc.putSpooled(item.file, nullptr);
        root.remove_child(n);
        throw;
    }
    item.size = int64_t(record.size);
    m_doc.commitUnitIds(id);
    m_items.push_back(item);
    modified();
    return item.id;
}

bool AttachmentList::remove(fz_context* ctx, int64_t id)
{
    load(ctx);
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const Item& i) { return i.id == id && !i.file.empty(); });
    if (it == m_items.end())
        return false;
    // Copied, because erase destroys the item and both its node and its file are needed below. It
    // must leave m_items before release(), whose search would otherwise find it and keep the file.
    const Item item = *it;
    m_items.erase(it);
    item.node.parent().remove_child(item.node);
    release(ctx, item.file, nullptr);
    modified();
    return true;
}

void AttachmentList::update(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content)
{
    load(ctx);
    Item* item = find(record.id);
    if (!item)
        throw std::invalid_argument("no such attachment");
    // Null content means that only the fields change. Storing comes before write(), so a failure
    // there leaves the record's fields unwritten.
    if (content)
        store(ctx, *item, content);
    write(*item, record);
    item->size = int64_t(record.size);
    modified();
}

std::vector<AttachmentEntry> AttachmentList::entries(fz_context* ctx)
{
    load(ctx);
    std::vector<AttachmentEntry> list;
    std::map<Part, uint64_t> keys; // file → id of the first item naming it
    for (const Item& item : m_items) {
        if (item.file.empty())
            continue;
        AttachmentEntry entry;
        ZipEntry zip;
        const Part part = m_doc.partKey(item.file);
        if (const std::shared_ptr<SpoolFile> spool = m_doc.spooled(item.file)) {
            entry.size = spool->size();
        } else if (m_doc.package()->zipEntry(part, &zip)) {
            if (zip.size > kMaxBinaryEntry)
                continue; // cannot be read whole
            entry.size = zip.size; // as declared; reading holds it to that
        } else if (!m_doc.package()->has(item.file)) {
            continue;
        }
        // Elements naming the same part share a key: if items 1 and 3 name one file, both entries
        // carry key 1, and bytes() finds the file through item 1.
        entry.file = keys.emplace(part, uint64_t(item.id)).first->second;
        entry.name = trimmed(item.node.attribute("Name").value());
        if (entry.name.empty())
            entry.name = item.file.substr(item.file.find_last_of('/') + 1);
        list.push_back(std::move(entry));
    }
    return list;
}

fz_buffer* AttachmentList::bytes(fz_context* ctx, uint64_t key, size_t limit)
{
    load(ctx);
    const Item* item = find(int64_t(key));
    if (!item)
        return nullptr;
    if (const std::shared_ptr<SpoolFile> spool = m_doc.spooled(item->file)) {
        const uint64_t size = spool->size();
        // Compared before the casts to size_t, so a file too large for that type is refused and
        // not cut short.
        if (size > limit)
            return nullptr;
        LocalBuffer buf(ctx, fzCall(ctx, [&] { return fz_new_buffer(ctx, size_t(size) + 1); }));
        if (size > 0 && spool->readAt(0, buf.get()->data, size_t(size)) != size)
            return nullptr;
        buf.get()->len = size_t(size);
        return buf.release();
    }
    return m_doc.package()->read(ctx, m_doc.partKey(item->file), std::min(limit, kMaxBinaryEntry));
}

std::unique_ptr<ContentReader> AttachmentList::content(fz_context* ctx, int64_t id)
{
    load(ctx);
    const Item* item = find(id);
    if (!item)
        return nullptr;
    if (std::shared_ptr<SpoolFile> spool = m_doc.spooled(item->file))
        return spooledContent(spool);
    ZipEntry entry;
    std::shared_ptr<ByteSource> archive;
    // The stored bytes of an enciphered package cannot be inflated as they are, so those go
    // through the package's read() below. The reader holds a share of the archive source and so
    // keeps it alive.
    if (!m_doc.package()->enciphered() && m_doc.package()->zipEntry(m_doc.partKey(item->file), &entry, &archive)) {
        // Read in order from the archive: inflated a chunk at a time, checked as it goes.
        class ZipContent final : public ContentReader {
        public:
            ZipContent(std::shared_ptr<ByteSource> archive, const ZipEntry& e) : m_stream(std::move(archive), e) {}
            uint64_t size() const override { return m_stream.size(); }
            size_t read(fz_context*, unsigned char* out, size_t n) override { return m_stream.read(out, n); }
            bool failed() const override { return m_stream.failed(); }

        private:
            ZipEntryStream m_stream;
        };
        return std::make_unique<ZipContent>(archive, entry);
    }
    // An entry replaced in memory or enciphered.
    LocalBuffer data(ctx, m_doc.package()->read(ctx, item->file, kMaxBinaryEntry));
    if (!data)
        return nullptr;
    return spooledContent(SpoolFile::fromBytes(data.get()->data, data.get()->len));
}

} // namespace kestrum::ofd
