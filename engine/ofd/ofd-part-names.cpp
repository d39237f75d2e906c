#include "ofd/ofd-part-names.h"

#include "core/fz-holders.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-resources.h"
#include "ofd/ofd-signature-parts.h"
#include "ofd/ofd-xml.h"

#include <algorithm>

namespace kestrum::ofd {

namespace {

using Readings = std::set<std::pair<long, std::string>>;

// The parts the values of one XML part resolve to: each value read as drawing reads a Res
// file's, below the BaseLoc its root carries first, then from the part; and for entries whose
// stored names read as several names, the readings named (row, name).
struct Named : pugi::xml_tree_walker {
    Named(Document& doc, std::string part, std::string base, const ValueFilter& skip)
        : doc(doc), part(std::move(part)), base(std::move(base)), skip(skip)
    {
    }
    Document& doc;
    std::string part;
    std::string base;
    const ValueFilter& skip;
    std::set<Part> named;
    Readings readings;

    void add(const pugi::xml_node& element, const char* attribute, const char* text)
    {
        if (skip && skip(element, attribute))
            return;
        for (const std::string& place : resourcePlaces(part, base, text)) {
            const Part found = doc.partKey(place);
            named.insert(found);
            if (!found.reading().empty())
                readings.emplace(found.row(), found.reading());
        }
    }

    bool for_each(pugi::xml_node& n) override
    {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            add(n, a.name(), a.value());
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            add(n.parent(), nullptr, n.value());
        return named.size() <= kMaxIndexedNames;
    }
};

// What the values of the XML of the part at path name, and the readings they name.
struct NamedIn {
    std::set<Part> parts;
    Readings readings;
};

NamedIn walk(Document& doc, const std::string& path, const pugi::xml_document& xml, const ValueFilter& skip)
{
    Named walker(doc, path, resourceBase(xml.document_element()), skip);
    pugi::xml_node top = xml;
    top.traverse(walker);
    walker.named.erase(Part());
    return NamedIn{std::move(walker.named), std::move(walker.readings)};
}

// What the values of one XML part's bytes name; false when they are no XML.
bool readNames(Document& doc, const Part& part, const std::string& bytes, std::vector<Part>* out, Readings* readings)
{
    pugi::xml_document xml;
    if (!parseXml(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &xml))
        return false;
    NamedIn named = walk(doc, part.name(), xml, nullptr);
    out->assign(named.parts.begin(), named.parts.end());
    *readings = std::move(named.readings);
    return true;
}

void add(NameIndex::Names* names, const Part& part, const std::vector<Part>& named, Readings readings)
{
    for (const Part& file : named)
        names->named[file].push_back(names->parts.size());
    names->count += named.size();
    names->parts.push_back(part);
    names->readings.push_back(std::move(readings));
}

} // namespace

std::set<Part> namedBy(Document& doc, const std::string& path, const pugi::xml_document& xml, const ValueFilter& skip)
{
    return std::move(walk(doc, path, xml, skip).parts);
}

std::shared_ptr<const NameIndex::Stored> NameIndex::readStored(fz_context* ctx, Document& doc)
{
    auto stored = std::make_shared<Stored>();
    Package& package = *doc.package();
    stored->revision = package.revision();
    const Part encryption = package.encryptionPart();
    bool past = false; // the bound was reached: the parts after are not looked at
    for (const Part& part : package.parts()) {
        if (past) {
            stored->unread.insert(part);
            continue;
        }
        if (part == encryption || !package.holdsXml(ctx, part))
            continue;
        const size_t room = size_t(std::min<uint64_t>(kMaxIndexedXml - std::min(stored->bytes, kMaxIndexedXml), kMaxXmlEntry));
        past = stored->names.count > kMaxIndexedNames;
        LocalBuffer data(ctx, past ? nullptr : package.read(ctx, part, room));
        if (!data) {
            // Too large for what the bound has left, or damaged.
            past = past || room < kMaxXmlEntry;
            stored->unread.insert(part);
            continue;
        }
        std::vector<Part> named;
        Readings readings;
        if (!readNames(doc, part, bytesOf(data.get()), &named, &readings)) {
            // Of another name, a file the parser does not take names nothing; one named as XML is
            // damaged.
            if (Package::xmlNamed(part.name()))
                stored->unread.insert(part);
            continue;
        }
        stored->bytes += data.get()->len;
        add(&stored->names, part, named, std::move(readings));
    }
    return stored;
}

std::shared_ptr<const NameIndex> NameIndex::build(fz_context* ctx, Document& doc, const NameIndex* earlier)
{
    auto index = std::make_shared<NameIndex>();
    SavedParts saved(ctx, doc);
    Package& package = *doc.package();
    const bool same = earlier && earlier->m_stored && earlier->m_stored->revision == package.revision();
    index->m_stored = same ? earlier->m_stored : readStored(ctx, doc);
    const Stored& stored = *index->m_stored;
    ReadBound bound(kMaxIndexedXml - std::min(stored.bytes, kMaxIndexedXml));
    std::set<Part> asStored;
    for (const Part& part : saved.names()) {
        // Files waiting in spool files are the user's attachments, not the package's structure.
        if (doc.spooled(part.name()))
            continue;
        if (!saved.changed(part)) {
            asStored.insert(part);
            // What it names is not known: it may name anything.
            index->m_complete = index->m_complete && !stored.unread.count(part);
            continue;
        }
        // The model's parts are XML.
        std::string bytes;
        std::vector<Part> named;
        Readings readings;
        if (saved.read(part.name(), &bytes, kMaxXmlEntry, bound) != SavedParts::Bounded::Read ||
            !readNames(doc, part, bytes, &named, &readings)) {
            index->m_complete = false;
            break;
        }
        add(&index->m_changed, part, named, std::move(readings));
    }
    for (const Part& part : stored.names.parts)
        if (!asStored.count(part))
            index->m_notStored.insert(part);
    if (stored.names.count + index->m_changed.count > kMaxIndexedNames)
        index->m_complete = false;
    return index;
}

bool NameIndex::anyNames(const Names& names, const Part& file, const std::function<bool(const Part&)>& pass)
{
    auto found = names.named.find(file);
    if (found != names.named.end())
        for (const size_t part : found->second)
            if (pass(names.parts[part]))
                return true;
    return false;
}

bool NameIndex::anyNamesIn(const Names& names, const std::string& folder, const std::function<bool(const Part&)>& pass)
{
    for (const auto& named : names.named) {
        // A file in it, or the folder itself.
        if (!Package::inFolder(named.first, folder) && !Package::samePath(named.first.name(), folder))
            continue;
        for (const size_t part : named.second)
            if (pass(names.parts[part]))
                return true;
    }
    return false;
}

bool NameIndex::names(const Part& file, const std::set<Part>& except) const
{
    if (!m_complete)
        return true;
    const auto pass = [&](const Part& part) { return part != file && !except.count(part); };
    return anyNames(m_changed, file, pass) ||
           anyNames(m_stored->names, file, [&](const Part& part) { return !m_notStored.count(part) && pass(part); });
}

bool NameIndex::namesFolder(const std::string& folder, const std::function<bool(const Part&)>& skip) const
{
    if (!m_complete)
        return true;
    const auto pass = [&](const Part& part) { return !skip(part); };
    return anyNamesIn(m_changed, folder, pass) ||
           anyNamesIn(m_stored->names, folder, [&](const Part& part) { return !m_notStored.count(part) && pass(part); });
}

std::set<std::string> NameIndex::readingsNamed(long row) const
{
    std::set<std::string> out;
    const auto collect = [&](const Names& names, bool stored) {
        for (size_t at = 0; at < names.parts.size(); ++at)
            if (!stored || !m_notStored.count(names.parts[at]))
                for (const auto& reading : names.readings[at])
                    if (reading.first == row)
                        out.insert(reading.second);
    };
    collect(m_changed, false);
    collect(m_stored->names, true);
    return out;
}

std::map<long, std::string> namesInReadings(fz_context* ctx, Document& doc)
{
    std::map<long, std::string> out;
    const Package& package = *doc.package();
    std::shared_ptr<const NameIndex> index;
    for (long at = 0; at < long(package.rowCount()); ++at) {
        const Package::Row row = package.row(at);
        if (row.asStored || row.part.empty() || row.readings.empty())
            continue;
        std::string name = row.readings.front();
        if (row.readings.size() > 1) {
            // The one reading the document's parts name it by, as saving writes them.
            if (!index)
                index = nameIndex(ctx, doc);
            const std::set<std::string> named = index->complete() ? index->readingsNamed(at) : std::set<std::string>();
            if (named.size() != 1)
                continue;
            name = *named.begin();
        }
        // A folder entry names no part; a file's name must reach it alone.
        if (row.folder)
            out.emplace(at, name + "/");
        else if (package.part(name).row() == at)
            out.emplace(at, name);
    }
    return out;
}

bool namedElsewhere(fz_context* ctx, Document& doc, const Part& file)
{
    const Part own = doc.partKey(doc.documentPath());
    return nameIndex(ctx, doc)->names(file, {own}) || namedBy(doc, doc.documentPath(), doc.documentXml()).count(file) > 0;
}

std::shared_ptr<const NameIndex> nameIndex(fz_context* ctx, Document& doc)
{
    PackageShare& share = *doc.share();
    const uint64_t revision = doc.package()->revision();
    if (!share.names || share.namesEdits != share.edits || share.namesRevision != revision) {
        share.names = NameIndex::build(ctx, doc, share.names.get());
        share.namesEdits = share.edits;
        share.namesRevision = revision;
    }
    return share.names;
}

} // namespace kestrum::ofd
