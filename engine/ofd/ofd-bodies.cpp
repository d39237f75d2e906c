#include "ofd/ofd-bodies.h"

#include "core/byte-source.h"
#include "core/fz-holders.h"
#include "core/strings.h"
#include "ofd/ofd-part-names.h"
#include "ofd/ofd-signature-parts.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-resources.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace kestrum::ofd {

namespace {

std::vector<pugi::xml_node> versionNodes(const pugi::xml_node& body)
{
    std::vector<pugi::xml_node> list;
    for (pugi::xml_node n = child(body, "Versions").first_child(); n; n = n.next_sibling())
        if (isElement(n, "Version"))
            list.push_back(n);
    return list;
}

std::string versionFile(const pugi::xml_node& version)
{
    return Package::resolve("OFD.xml", trimmed(version.attribute("BaseLoc").value()));
}

// The version's DocVersion part; false when it cannot be read.
bool readVersion(fz_context* ctx, Package& package, const std::string& file, pugi::xml_document* xml)
{
    return !file.empty() && package.readXml(ctx, file, xml) && isElement(xml->document_element(), "DocVersion");
}

// Whether the part at path is a root document that parses; one that passes what a parse may take
// counts too, so that opening it says it is too large.
bool readableRoot(fz_context* ctx, Package& package, const std::string& path)
{
    if (path.empty())
        return false;
    pugi::xml_document xml;
    XmlBudget budget;
    if (package.readXml(ctx, path, &xml, &budget))
        return isElement(xml.document_element(), "Document");
    return budget.refused();
}

pugi::xml_node versionAt(const pugi::xml_node& body, const std::string& key)
{
    const std::vector<pugi::xml_node> versions = versionNodes(body);
    for (size_t i = 0; i < versions.size(); ++i)
        if (key == std::to_string(i))
            return versions[i];
    return pugi::xml_node();
}

// Picks folders "Doc_N/" that no part of the package, no spooled file and no listed body uses,
// from one pass over them.
class FreeFolders {
public:
    explicit FreeFolders(const PackageShare& share) : m_package(*share.package)
    {
        const auto take = [this](const std::string& path) {
            const size_t slash = path.find('/');
            if (slash != std::string::npos)
                m_taken.insert(m_package.part(path.substr(0, slash)));
        };
        for (const Part& part : m_package.parts())
            take(part.name());
        for (const auto& file : share.spooled)
            take(file.first.name());
        for (pugi::xml_node body = share.ofdXml.document_element().first_child(); body; body = body.next_sibling())
            if (isElement(body, "DocBody"))
                take(Document::bodyRoot(body));
    }

    // The next free folder, taken from then on.
    std::string next()
    {
        for (;; ++m_next) {
            const std::string name = "Doc_" + std::to_string(m_next);
            if (m_taken.insert(m_package.part(name)).second)
                return name + "/";
        }
    }

private:
    const Package& m_package;
    std::set<Part> m_taken;
    size_t m_next = 0;
};

// Gives the element and everything below it the prefix of the package it now belongs to.
void takePrefix(pugi::xml_node node, const std::string& prefix)
{
    struct Walker : pugi::xml_tree_walker {
        std::string prefix;
        bool for_each(pugi::xml_node& n) override
        {
            if (n.type() == pugi::node_element)
                n.set_name((prefix + localName(n)).c_str());
            return true;
        }
    } walker;
    walker.prefix = prefix;
    node.set_name((prefix + localName(node)).c_str());
    node.traverse(walker);
}

// A reference of the imported body moved with its folder: the new package path, or empty
// when it leads outside the folder.
std::string movedRef(const std::string& path, const std::string& from, const std::string& to)
{
    if (path.empty() || !Package::inFolder(path, from))
        return std::string();
    return "/" + to + path.substr(from.size());
}

// Whether a part the package keeps after the body's removal may name a file in its folder
// ("Doc_1/"): only by naming the folder itself, from outside it.
bool folderNamed(fz_context* ctx, Document& any, const std::string& folder)
{
    return nameIndex(ctx, any)->namesFolder(folder, [&](const Part& part) { return Package::inFolder(part, folder); });
}

} // namespace

std::string shownRoot(fz_context* ctx, Package& package, const pugi::xml_node& body)
{
    const std::vector<pugi::xml_node> versions = versionNodes(body);
    for (size_t i = 0; i < versions.size(); ++i) {
        if (!attrBool(versions[i], "Current", false))
            continue;
        const std::string root = versionRoot(ctx, package, body, std::to_string(i));
        if (!root.empty())
            return root;
        break;
    }
    return Document::bodyRoot(body);
}

std::vector<VersionEntry> bodyVersions(fz_context* ctx, Package& package, const pugi::xml_node& body)
{
    std::vector<VersionEntry> list;
    const std::vector<pugi::xml_node> versions = versionNodes(body);
    for (size_t i = 0; i < versions.size(); ++i) {
        VersionEntry entry;
        entry.key = std::to_string(i);
        entry.current = attrBool(versions[i], "Current", false);
        entry.number = trimmed(versions[i].attribute("Index").value());
        pugi::xml_document xml;
        if (readVersion(ctx, package, versionFile(versions[i]), &xml)) {
            const pugi::xml_node root = xml.document_element();
            if (root.attribute("Version"))
                entry.number = root.attribute("Version").value();
            entry.name = root.attribute("Name").value();
            entry.creationDate = root.attribute("CreationDate").value();
        }
        list.push_back(std::move(entry));
    }
    return list;
}

std::string versionRoot(fz_context* ctx, Package& package, const pugi::xml_node& body, const std::string& key)
{
    const pugi::xml_node version = versionAt(body, key);
    const std::string file = version ? versionFile(version) : std::string();
    pugi::xml_document xml;
    if (!readVersion(ctx, package, file, &xml))
        return std::string();
    const std::string root = Package::resolve(file, childText(xml.document_element(), "DocRoot"));
    return readableRoot(ctx, package, root) ? root : std::string();
}

bool setCurrentVersion(PackageShare& share, const pugi::xml_node& body, const std::string& key)
{
    const pugi::xml_node chosen = key.empty() ? pugi::xml_node() : versionAt(body, key);
    if (!key.empty() && !chosen)
        return false;
    for (pugi::xml_node version : versionNodes(body)) {
        pugi::xml_attribute current = version.attribute("Current");
        if (!current)
            current = version.append_attribute("Current");
        current.set_value(version == chosen ? "true" : "false");
    }
    share.ofdXmlChanged = true;
    ++share.edits;
    return true;
}

namespace {

// What one import reads at most: the bodies it takes, and the bytes it inflates (parts read to
// rewrite their references, and parts that cannot be moved as stored).
constexpr size_t kMaxImportedBodies = 64;
constexpr uint64_t kMaxImportRead = uint64_t(256) << 20;

// A part of the imported body under its new name: rewritten XML, or moved as stored.
struct Move {
    explicit Move(fz_context* ctx) : data(ctx) {}
    std::string to;
    int nameFlags = kNewName; // the flags its new name is saved with (see savedNameFlag)
    LocalBuffer data; // null: moved as stored, from the entry of the archive
    ZipEntry entry;
    std::shared_ptr<ByteSource> archive;
};

// Whether a value names a file or folder of the package: the BaseLoc, FileRef and Profile
// attributes and the text of the elements that name one. Other values (page text, titles,
// parameters) are no references, whatever they look like.
bool isReference(const pugi::xml_node& element, const char* attribute)
{
    if (attribute) {
        const char* colon = std::strrchr(attribute, ':');
        const std::string name = colon ? colon + 1 : attribute;
        return name == "BaseLoc" || name == "FileRef" || (name == "Profile" && isElement(element, "ColorSpace"));
    }
    static const char* const kNaming[] = {"DocRoot",     "Signatures", "PublicRes",   "DocumentRes", "PageRes",
                                          "Annotations", "Attachments", "CustomTags", "Extensions",  "FileLoc",
                                          "MediaFile",   "FontFile",    "SignedValue", "BaseLoc",    "SchemaLoc",
                                          "ExtendData",  "File",        "Cover"};
    for (const char* name : kNaming)
        if (isElement(element, name))
            return true;
    return false;
}

// The references of one part of a body moved from folder from to folder to, each decided on the
// part drawing reaches (in a Res file below its BaseLoc first, as drawing reads one): one that
// would reach another part from the new place is written as the moved part's name from the
// package root; one that reaches a part of the source outside the folder (other than OFD.xml) is
// found, for the body draws from what the import would not take.
class Relocation : public pugi::xml_tree_walker {
public:
    Relocation(const Package& source, const pugi::xml_document& xml, std::string part, std::string from, std::string to,
               const std::set<Part>& outside)
        : m_source(source), m_part(std::move(part)), m_from(std::move(from)), m_to(std::move(to)),
          m_movedPart(m_to + m_part.substr(m_from.size())), m_outside(outside), m_root(xml.document_element()),
          m_base(resourceBase(m_root)), m_newBase(m_base)
    {
        // A BaseLoc naming the folder or a folder in it names its moved counterpart; one naming
        // an ancestor stays, and the values below it are moved one by one.
        const std::string folder = m_base.empty() ? std::string() : Package::resolve(m_part, m_base);
        if (!folder.empty() && within(folder) && !Package::samePath(Package::resolve(m_movedPart, m_base), moved(folder))) {
            m_newBase = "/" + moved(folder);
            m_root.attribute("BaseLoc").set_value(m_newBase.c_str());
            changed = true;
        }
    }
    bool changed = false;
    std::string found;

    bool for_each(pugi::xml_node& node) override
    {
        if ((node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) && isReference(node.parent(), nullptr)) {
            std::string value;
            if (relocated(node.value(), &value))
                node.set_value(value.c_str());
        }
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            // The root's BaseLoc was read with the part.
            if (!isReference(node, a.name()) || (node == m_root && !std::strcmp(a.name(), "BaseLoc")))
                continue;
            std::string value;
            if (relocated(a.value(), &value))
                a.set_value(value.c_str());
        }
        return found.empty();
    }

private:
    // In the folder, or the folder itself.
    bool within(const std::string& path) const
    {
        return Package::inFolder(path, m_from) || Package::samePath(path, m_from);
    }
    std::string moved(const std::string& path) const
    {
        return Package::samePath(path, m_from) ? m_to.substr(0, m_to.size() - 1) : m_to + path.substr(m_from.size());
    }

    bool relocated(const char* text, std::string* out)
    {
        const std::vector<std::string> before = resourcePlaces(m_part, m_base, text);
        if (before.empty())
            return false;
        std::string drawn = before.front();
        for (const std::string& place : before)
            if (!place.empty() && m_source.has(place)) {
                drawn = place;
                break;
            }
        if (drawn.empty())
            return false;
        if (!within(drawn)) {
            if (!Package::samePath(drawn, "OFD.xml") && (m_source.has(drawn) || m_outside.count(m_source.part(drawn))))
                found = drawn;
            return false;
        }
        // Kept as written when every place drawing may try reads the same from the new place.
        const std::vector<std::string> after = resourcePlaces(m_movedPart, m_newBase, text);
        bool same = after.size() == before.size();
        for (size_t i = 0; same && i < before.size(); ++i)
            same = before[i].empty() ? after[i].empty()
                                     : within(before[i]) && Package::samePath(after[i], moved(before[i]));
        if (same)
            return false;
        *out = "/" + moved(drawn);
        changed = true;
        return true;
    }

    const Package& m_source;
    std::string m_part; // the part's path in its old folder
    std::string m_from;
    std::string m_to;
    std::string m_movedPart;
    const std::set<Part>& m_outside; // folders of the source outside `from` holding parts
    pugi::xml_node m_root;
    std::string m_base;
    std::string m_newBase;
};

// The source's folders (every ancestor of every part) outside folder from.
std::set<Part> outsideFolders(const Package& source, const std::string& from)
{
    std::set<Part> folders;
    for (const Part& part : source.parts()) {
        if (Package::inFolder(part, from))
            continue;
        const std::string& name = part.name();
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            folders.insert(source.part(name.substr(0, slash)));
    }
    return folders;
}

// The parts of the body in folder from, under their names in folder to: XML parts read and
// their references rewritten, others moved as stored when they can be. False with *why when the
// body cannot be taken whole.
bool planMoves(fz_context* ctx, Package& source, const std::string& from, const std::string& to, uint64_t* read,
               std::vector<Move>* moves, std::string* why)
{
    const Part ofdXml = source.part("OFD.xml");
    const Part encryptions = source.encryptionPart();
    const std::set<Part> outside = outsideFolders(source, from);
    for (const Part& part : source.parts()) {
        if (!Package::inFolder(part, from) || part == ofdXml || part == encryptions)
            continue;
        Move move(ctx);
        move.to = to + part.name().substr(from.size());
        // A name read from bytes that other readers read otherwise goes under the text it was
        // found by, as a new name; one taken as stored keeps its flags.
        const Package::Row row = source.row(part.row());
        move.nameFlags = row.renamed ? kNewName : row.nameFlags;
        const bool xml = source.holdsXml(ctx, part);
        // Whole within the archive and of a known method: copied as it is stored.
        ZipPacked packed;
        const bool movable = !source.enciphered() && source.zipEntry(part, &move.entry, &move.archive) &&
                             intactZipEntry(*move.archive, move.entry, &packed);
        if (xml || !movable) {
            const size_t limit = xml ? source.xmlPartLimit() : kMaxBinaryEntry;
            const size_t room = size_t(std::min<uint64_t>(kMaxImportRead - std::min(*read, kMaxImportRead), limit));
            move.data.reset(source.read(ctx, part, room));
            if (!move.data) {
                // Not read within what drawing reads either (damaged, or too large to be XML):
                // moved as it is. Past the import's own bound, what it names is not known.
                if (xml && movable && (room >= limit || move.entry.size > limit)) {
                    moves->push_back(std::move(move));
                    continue;
                }
                *why = "文件 " + shownPartName(part.name()) + " 无法读取或超出一次添加的上限（" +
                       std::to_string(kMaxImportRead >> 20) + " MB）";
                return false;
            }
            *read += move.data.get()->len;
        }
        if (xml && move.data) {
            pugi::xml_document doc;
            if (parseXml(move.data.get()->data, move.data.get()->len, &doc)) {
                Relocation relocation(source, doc, part.name(), from, to, outside);
                doc.traverse(relocation);
                if (!relocation.found.empty()) {
                    *why = "文件 " + shownPartName(part.name()) + " 引用了其文档文件夹之外的 " +
                           shownPartName(relocation.found) + "，不能单独添加";
                    return false;
                }
                if (relocation.changed)
                    move.data.reset(serialiseXml(ctx, doc));
            } else if (movable) {
                move.data.reset(); // no XML after all: moved as it is stored
            }
        }
        moves->push_back(std::move(move));
    }
    return true;
}

} // namespace

std::vector<pugi::xml_node> importBodies(fz_context* ctx, PackageShare& share, const std::shared_ptr<ByteSource>& bytes,
                                         std::string* why)
{
    std::vector<pugi::xml_node> added;
    std::unique_ptr<Package> source;
    try {
        source = Package::open(bytes);
    } catch (const FzError& e) {
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        return added; // no ZIP
    }
    struct Closer {
        fz_context* ctx;
        Package* package;
        ~Closer() { package->close(ctx); }
    } closer{ctx, source.get()};
    // A package under a password is read once this process learned its key; it stays out
    // while it is locked.
    if (!source->loadEncryption(ctx) || source->locked())
        return added;
    // A package other readers could read otherwise is not taken: which entry is the body's?
    if (ambiguousPackage(*source, [](const Part&) { return false; }, why))
        return added;
    pugi::xml_document ofd;
    pugi::xml_node list = share.ofdXml.document_element();
    if (!source->readXml(ctx, "OFD.xml", &ofd) || !isElement(ofd.document_element(), "OFD") || !list)
        return added;
    Package& target = *share.package;
    const std::string prefix = prefixOf(list);
    FreeFolders free(share);
    std::set<Part> roots; // a body listed again is taken once
    uint64_t read = 0;
    for (pugi::xml_node body = ofd.document_element().first_child(); body; body = body.next_sibling()) {
        const std::string root = isElement(body, "DocBody") ? Document::bodyRoot(body) : std::string();
        // An encrypted body cannot be read in another package.
        if (root.empty() || child(body, "Encryptions") || !roots.insert(source->part(root)).second ||
            !readableRoot(ctx, *source, root))
            continue;
        if (roots.size() > kMaxImportedBodies) {
            *why = "一次最多添加 " + std::to_string(kMaxImportedBodies) + " 个文档，其余的未添加";
            break;
        }
        const std::string from = Package::folderOf(root);
        const std::string to = free.next();
        std::vector<Move> moves;
        std::string refused;
        if (!planMoves(ctx, *source, from, to, &read, &moves, &refused)) {
            *why = refused; // this body stays out; the others are still taken
            continue;
        }
        for (Move& move : moves) {
            if (move.data)
                target.put(ctx, move.to, move.data.get(), move.nameFlags);
            else
                target.putEntry(ctx, move.to, move.archive, move.entry, move.nameFlags);
        }

        pugi::xml_node last;
        for (pugi::xml_node n = list.first_child(); n; n = n.next_sibling())
            if (isElement(n, "DocBody"))
                last = n;
        pugi::xml_node copy = last ? list.insert_copy_after(body, last) : list.append_copy(body);
        takePrefix(copy, prefix);
        child(copy, "DocRoot").text().set(movedRef(root, from, to).c_str());
        if (pugi::xml_node signatures = child(copy, "Signatures")) {
            const std::string moved = movedRef(Package::resolve("OFD.xml", trimmed(signatures.child_value())), from, to);
            if (moved.empty())
                copy.remove_child(signatures);
            else
                signatures.text().set(moved.c_str());
        }
        for (pugi::xml_node version : versionNodes(copy)) {
            const std::string moved = movedRef(versionFile(version), from, to);
            if (moved.empty())
                version.parent().remove_child(version);
            else
                version.attribute("BaseLoc").set_value(moved.c_str());
        }
        added.push_back(copy);
    }
    if (!added.empty()) {
        share.ofdXmlChanged = true;
        ++share.edits;
    }
    return added;
}

bool removeBody(fz_context* ctx, Document& any, const pugi::xml_node& body)
{
    bool listed = false;
    for (const pugi::xml_node& n : any.bodyNodes())
        listed = listed || n == body;
    if (!listed)
        return false;
    PackageShare& share = *any.share();
    share.removedBodies.insert(body.internal_object());
    share.ofdXmlChanged = true;
    ++share.edits;
    // A folder another part still names stays whole, so that nothing it draws from is lost.
    const std::string folder = Package::folderOf(Document::bodyRoot(body));
    if (!folder.empty() && !folderNamed(ctx, any, folder)) {
        share.droppedFolders.push_back(folder);
        ++share.edits;
    }
    return true;
}

std::unique_ptr<pugi::xml_document> listedOfdXml(const PackageShare& share)
{
    if (share.removedBodies.empty())
        return nullptr;
    auto copy = std::make_unique<pugi::xml_document>();
    copy->reset(share.ofdXml);
    // The copy's children stand where the originals do.
    std::vector<pugi::xml_node> gone;
    pugi::xml_node mine = copy->document_element().first_child();
    for (pugi::xml_node n = share.ofdXml.document_element().first_child(); n && mine;
         n = n.next_sibling(), mine = mine.next_sibling())
        if (share.removedBodies.count(n.internal_object()))
            gone.push_back(mine);
    for (pugi::xml_node& n : gone)
        n.parent().remove_child(n);
    return copy;
}

std::vector<std::string> droppedFolders(const Document& any)
{
    std::vector<std::string> folders;
    const std::vector<pugi::xml_node> bodies = any.bodyNodes();
    for (const std::string& folder : any.share()->droppedFolders) {
        bool used = false;
        for (const pugi::xml_node& body : bodies) {
            used = used || Package::inFolder(Document::bodyRoot(body), folder);
            for (const pugi::xml_node& version : versionNodes(body))
                used = used || Package::inFolder(versionFile(version), folder);
        }
        if (!used)
            folders.push_back(folder);
    }
    return folders;
}

} // namespace kestrum::ofd
