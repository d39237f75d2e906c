#include "ofd/ofd-part-names.h"

#include "ofd/ofd-document.h"
#include "ofd/ofd-signature-parts.h"
#include "ofd/ofd-xml.h"

namespace kestrum::ofd {

namespace {

// A value read as a path: its key and its segments.
void addValue(const char* value, std::set<std::string>* tails, std::set<std::string>* segments)
{
    std::vector<std::string> parts;
    const std::string key = Package::valueKey(trimmed(value), &parts);
    if (key.empty())
        return;
    tails->insert(key);
    segments->insert(parts.begin(), parts.end());
}

} // namespace

std::shared_ptr<const NameIndex> NameIndex::build(fz_context* ctx, Document& doc)
{
    auto index = std::make_shared<NameIndex>();
    SavedParts saved(ctx, doc);
    Package& package = *doc.package();
    ReadBound bound(kMaxIndexedXml);
    for (const Part& part : saved.names()) {
        // The model's parts are XML; a stored part is when its name or its head says so. Files
        // waiting in spool files are the user's attachments, not the package's structure.
        if (!saved.changed(part) && !package.holdsXml(ctx, part))
            continue;
        std::string bytes;
        const SavedParts::Bounded read = saved.read(part.name(), &bytes, kMaxXmlEntry, bound);
        if (read == SavedParts::Bounded::OverBound) {
            index->m_complete = false;
            break;
        }
        pugi::xml_document xml;
        if (read != SavedParts::Bounded::Read ||
            !parseXml(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &xml)) {
            // What it names is not known: it may name anything.
            index->m_complete = false;
            break;
        }
        const size_t at = index->m_parts.size();
        index->m_parts.push_back(part);
        std::set<std::string> tails, segments;
        struct Walker : pugi::xml_tree_walker {
            std::set<std::string>* tails;
            std::set<std::string>* segments;
            bool for_each(pugi::xml_node& n) override
            {
                for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                    addValue(a.value(), tails, segments);
                if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
                    addValue(n.value(), tails, segments);
                return tails->size() + segments->size() <= kMaxIndexedNames;
            }
        } walker;
        walker.tails = &tails;
        walker.segments = &segments;
        xml.traverse(walker);
        index->m_names += tails.size() + segments.size();
        if (index->m_names > kMaxIndexedNames) {
            index->m_complete = false;
            break;
        }
        for (const std::string& tail : tails)
            index->m_tails[tail].push_back(at);
        for (const std::string& segment : segments)
            index->m_segments[segment].push_back(at);
    }
    return index;
}

bool NameIndex::names(const Part& file, const std::set<Part>& except) const
{
    if (!m_complete)
        return true;
    for (const std::string& tail : Package::tailKeys(file)) {
        auto found = m_tails.find(tail);
        if (found == m_tails.end())
            continue;
        for (const size_t part : found->second)
            if (m_parts[part] != file && !except.count(m_parts[part]))
                return true;
    }
    return false;
}

bool NameIndex::namesFolder(const std::string& folder, const std::function<bool(const Part&)>& skip) const
{
    if (!m_complete)
        return true;
    auto found = m_segments.find(Package::folderKey(folder));
    if (found == m_segments.end())
        return false;
    for (const size_t part : found->second)
        if (!skip(m_parts[part]))
            return true;
    return false;
}

std::shared_ptr<const NameIndex> nameIndex(fz_context* ctx, Document& doc)
{
    PackageShare& share = *doc.share();
    const uint64_t revision = doc.package()->revision();
    if (!share.names || share.namesEdits != share.edits || share.namesRevision != revision) {
        share.names = NameIndex::build(ctx, doc);
        share.namesEdits = share.edits;
        share.namesRevision = revision;
    }
    return share.names;
}

} // namespace kestrum::ofd
