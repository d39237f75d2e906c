#include "ofd/ofd-part-names.h"

#include "core/backend.h"
#include "core/fz-holders.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-resources.h"
#include "ofd/ofd-signature-parts.h"
#include "ofd/ofd-xml.h"

#include <algorithm>

namespace kestrum::ofd {

namespace {

using Readings = std::set<std::pair<long, std::string>>;
// The row Readings note a name under (in lower case) that more than one entry gives.
constexpr long kAmbiguousRow = -2;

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
            else if (found.ambiguous())
                readings.emplace(kAmbiguousRow, lowerAscii(found.name()));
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

bool NameIndex::namesAmbiguous(const std::string& name) const
{
    return m_complete ? readingsNamed(kAmbiguousRow).count(lowerAscii(name)) > 0 : true;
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

namespace {

// How a row's name is read by the package's parts, for saving it.
struct RowName {
    bool known = true;              // the parts were all read: named tells every name in use
    std::set<std::string> named;    // the readings the parts name it by (its one reading when it has one)
    std::string settled;            // the one name a save writes it under in place of its bytes; empty when none
};

// For a row whose stored name other readers read otherwise (not read as stored): the names it is
// named by (when no part names it, the one the tool that stored it meant), and the one reading
// that settles it: its only reading, else of several the one the package's parts name it by (as
// saving writes them), else, when no part names it, the one its tool meant. A file's name must
// reach its row alone; a folder's gets its '/'.
RowName rowName(fz_context* ctx, Document& doc, long at, const Package::Row& row,
                std::shared_ptr<const NameIndex>* index)
{
    RowName out;
    const Package& package = *doc.package();
    std::string name = row.readings.front();
    if (row.readings.size() > 1) {
        if (!*index)
            *index = nameIndex(ctx, doc);
        out.known = (*index)->complete();
        if (out.known)
            out.named = (*index)->readingsNamed(at);
        else
            for (const std::string& reading : row.readings)
                if (package.part(reading).row() == at)
                    out.named.insert(reading); // any of those reaching it may be in use
        // Named by none of its readings, also none that more than one entry gives: the one its
        // tool meant.
        const bool unnamed = out.known && out.named.empty() &&
                             std::none_of(row.readings.begin(), row.readings.end(), [&](const std::string& reading) {
                                 return (*index)->namesAmbiguous(reading);
                             });
        name = out.known && out.named.size() == 1 ? *out.named.begin() : unnamed ? row.meant : std::string();
        if (unnamed && !row.meant.empty())
            out.named.insert(row.meant); // the name the package knows it by
    } else {
        out.named.insert(name);
    }
    if (row.folder)
        out.settled = name.empty() ? name : name + "/";
    else if (!name.empty() && package.part(name).row() == at)
        out.settled = name;
    return out;
}

std::string readingKey(const std::string& name)
{
    return lowerAscii(name);
}

// Why a save cannot write the row under a name that reaches it, for the log.
std::string unreachableText(const Package::Row& row, const RowName& name)
{
    std::string names;
    for (const std::string& n : name.named)
        names += (names.empty() ? "\"" : ", \"") + shownName(n, 256) + "\"";
    return "the entry \"" + shownName(row.stored, 256) + "\" is named by the document as " + names +
           (name.known ? std::string() : " (its parts were not all read)") +
           ", which its stored bytes alone do not all read as, and no one of them settles it: a save would lose it";
}

} // namespace

std::map<long, std::string> namesInReadings(fz_context* ctx, Document& doc)
{
    std::map<long, std::string> out;
    const Package& package = *doc.package();
    std::shared_ptr<const NameIndex> index;
    for (long at = 0; at < long(package.rowCount()); ++at) {
        const Package::Row row = package.row(at);
        if (row.asStored || row.part.empty() || row.readings.empty())
            continue;
        const RowName name = rowName(ctx, doc, at, row, &index);
        if (!name.settled.empty())
            out.emplace(at, name.settled);
    }
    return out;
}

std::map<long, std::string> namesForWrite(fz_context* ctx, Document& doc, bool all)
{
    std::map<long, std::string> out = all ? namesInReadings(ctx, doc) : std::map<long, std::string>();
    const Package& package = *doc.package();
    std::shared_ptr<const NameIndex> index;
    // The rows the check concerns: files a save writes that reading reaches by one of their names
    // at least, named otherwise than their stored bytes alone may read.
    struct Checked {
        long at;
        RowName name;
    };
    std::vector<Checked> checked;
    std::vector<Package::Row> rows;
    rows.reserve(package.rowCount());
    for (long at = 0; at < long(package.rowCount()); ++at) {
        rows.push_back(package.row(at));
        const Package::Row& row = rows.back();
        if (row.asStored || row.folder || row.part.empty() || doc.leftOut(row.part))
            continue;
        if (std::any_of(row.readings.begin(), row.readings.end(),
                        [&](const std::string& reading) { return package.part(reading).row() == at; }))
            checked.push_back(Checked{at, RowName()});
    }
    if (checked.empty())
        return out;
    // The keys reading finds each written file under once saved: its settled name, else what its
    // stored bytes read as. Entries of one stored name count once: reading takes the first.
    const auto keysAfter = [&]() {
        std::map<std::string, std::set<long>> keys;
        std::set<std::pair<std::string, int>> written;
        for (long at = 0; at < long(rows.size()); ++at) {
            const Package::Row& row = rows[size_t(at)];
            if (row.folder || row.part.empty() || doc.leftOut(row.part))
                continue;
            const auto renamed = out.find(at);
            if (renamed != out.end()) {
                keys[readingKey(renamed->second)].insert(at);
                continue;
            }
            if (!written.emplace(row.stored, row.nameFlags).second)
                continue;
            for (const std::string& reading : row.ownReadings)
                keys[readingKey(reading)].insert(at);
        }
        return keys;
    };
    const auto reachesAlone = [](const std::map<std::string, std::set<long>>& keys, const Checked& c) {
        for (const std::string& name : c.name.named) {
            const auto found = keys.find(readingKey(name));
            if (found == keys.end() || found->second != std::set<long>{c.at})
                return false;
        }
        return true;
    };
    // A file its stored bytes alone would not bring the names it is read by to is written under
    // its settled name; one that has none cannot be saved without losing it. Which of its
    // readings the parts name is asked only when its bytes do not bring them all to it.
    const std::map<std::string, std::set<long>> before = keysAfter();
    for (Checked& c : checked) {
        const Package::Row& row = rows[size_t(c.at)];
        for (const std::string& reading : row.readings)
            if (package.part(reading).row() == c.at)
                c.name.named.insert(reading);
        if (reachesAlone(before, c))
            continue;
        c.name = rowName(ctx, doc, c.at, row, &index);
        if (!reachesAlone(before, c) && !c.name.settled.empty())
            out.emplace(c.at, c.name.settled);
    }
    const std::map<std::string, std::set<long>> after = keysAfter();
    for (const Checked& c : checked)
        if (!reachesAlone(after, c))
            throw PartNameLost(unreachableText(rows[size_t(c.at)], c.name));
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
