#include "ofd/ofd-bodies.h"

#include "core/byte-source.h"
#include "core/fz-holders.h"
#include "core/strings.h"
#include "ofd/ofd-attachments.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-xml.h"

#include <map>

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

// Whether the part at path is a root document that parses.
bool readableRoot(fz_context* ctx, Package& package, const std::string& path)
{
    pugi::xml_document xml;
    return !path.empty() && package.readXml(ctx, path, &xml) && isElement(xml.document_element(), "Document");
}

pugi::xml_node versionAt(const pugi::xml_node& body, const std::string& key)
{
    const std::vector<pugi::xml_node> versions = versionNodes(body);
    for (size_t i = 0; i < versions.size(); ++i)
        if (key == std::to_string(i))
            return versions[i];
    return pugi::xml_node();
}

// Whether an entry of the package or a body it lists lies in the folder, as lookups find them.
bool folderTaken(const PackageShare& share, const std::string& folder)
{
    for (const std::string& stored : share.package->entries())
        if (Package::inFolder(Package::normalise(stored), folder))
            return true;
    for (pugi::xml_node body = share.ofdXml.document_element().first_child(); body; body = body.next_sibling())
        if (isElement(body, "DocBody") && Package::inFolder(Document::bodyRoot(body), folder))
            return true;
    return false;
}

// A folder "Doc_N/" that no entry or listed body of the package uses.
std::string freeFolder(const PackageShare& share)
{
    for (int n = 0;; ++n) {
        std::string folder = "Doc_" + std::to_string(n) + "/";
        if (!folderTaken(share, folder))
            return folder;
    }
}

// Rewrites the references of a part moved from one folder to another that reach into the old
// folder from the package root ("/Doc_0/…", in any letter case) or by climbing out of it
// ("../Doc_0/…"): they name the same file in the new folder.
class Rebase : public pugi::xml_tree_walker {
public:
    Rebase(std::string part, std::string from, std::string to)
        : m_part(std::move(part)), m_from(std::move(from)), m_to(std::move(to))
    {
    }
    bool changed = false;

    bool for_each(pugi::xml_node& node) override
    {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            std::string value;
            if (rebased(node.value(), &value))
                node.set_value(value.c_str());
        }
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            std::string value;
            if (rebased(a.value(), &value))
                a.set_value(value.c_str());
        }
        return true;
    }

private:
    bool rebased(const char* text, std::string* out)
    {
        const char* start = text;
        while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r')
            ++start;
        const std::string value = start;
        if (value[0] == '/' && Package::inFolder(value.substr(1), m_from)) {
            *out = "/" + m_to + value.substr(1 + m_from.size());
        } else if (value[0] != '/' && value.find("../") != std::string::npos) {
            // Relative: rewritten only when it reaches the old folder from outside.
            const std::string target = Package::resolve(m_part, value);
            if (target.empty() || !Package::inFolder(target, m_from))
                return false;
            const std::string moved = m_to + target.substr(m_from.size());
            if (Package::resolve(m_to + m_part.substr(m_from.size()), value) == moved)
                return false;
            *out = "/" + moved;
        } else {
            return false;
        }
        changed = true;
        return true;
    }

    std::string m_part; // the part's path in its old folder
    std::string m_from;
    std::string m_to;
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
    const std::string key = lowerAscii(folder);
    const std::string name = key.substr(0, key.size() - 1).substr(key.find_last_of('/', key.size() - 2) + 1);
    const std::unique_ptr<pugi::xml_document> listed = listedOfdXml(*any.share());
    const std::string ofd = any.package()->partName("OFD.xml");
    return partsName(ctx, any, name, {listed.get()},
                     [&](const std::string& part) { return part == ofd || Package::inFolder(part, folder); });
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
    return true;
}

std::vector<pugi::xml_node> importBodies(fz_context* ctx, PackageShare& share, const std::shared_ptr<ByteSource>& bytes)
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
    // A package under a password is read once this process learned its key; it stays out
    // while it is locked.
    if (!source->loadEncryption(ctx) || source->locked()) {
        source->close(ctx);
        return added;
    }
    pugi::xml_document ofd;
    pugi::xml_node list = share.ofdXml.document_element();
    if (!source->readXml(ctx, "OFD.xml", &ofd) || !isElement(ofd.document_element(), "OFD") || !list) {
        source->close(ctx);
        return added;
    }
    Package& target = *share.package;
    const std::string prefix = prefixOf(list);
    for (pugi::xml_node body = ofd.document_element().first_child(); body; body = body.next_sibling()) {
        const std::string root = isElement(body, "DocBody") ? Document::bodyRoot(body) : std::string();
        // An encrypted body cannot be read in another package.
        if (root.empty() || child(body, "Encryptions") || !readableRoot(ctx, *source, root))
            continue;
        const std::string from = Package::folderOf(root);
        const std::string to = freeFolder(share);
        const std::string ofdXml = source->partName("OFD.xml");
        const std::string encryptions = source->partName(kEncryptionsEntry);
        // The entries in the folder as lookups find them, by their names in the new folder. Names
        // that differ only in the case of the folder land on one: the entry that the root's
        // spelling of the folder reaches is the one copied.
        std::vector<std::pair<std::string, std::string>> moves; // new name, source part
        std::map<std::string, size_t> slots;
        for (const std::string& stored : source->entries()) {
            const std::string path = Package::normalise(stored);
            if (path.empty() || stored.back() == '/' || !Package::inFolder(path, from) || path == ofdXml
                || path == encryptions)
                continue;
            const std::string rest = path.substr(from.size());
            auto slot = slots.emplace(to + rest, moves.size());
            if (slot.second)
                moves.emplace_back(to + rest, path);
            else if (source->partName(from + rest) == path)
                moves[slot.first->second].second = path;
        }
        std::vector<std::pair<std::string, LocalBuffer>> copies;
        bool whole = true;
        for (const auto& move : moves) {
            const std::string& path = move.second;
            LocalBuffer data(ctx, source->read(ctx, path, kMaxBinaryEntry));
            if (!data) {
                whole = false;
                break;
            }
            // References are rewritten in every part that holds XML, whatever its name.
            if ((hasXmlName(path) || looksLikeXml(data.get()->data, data.get()->len)) && data.get()->len <= kMaxXmlEntry) {
                pugi::xml_document xml;
                Rebase rebase(path, from, to);
                if (parseXml(data.get()->data, data.get()->len, &xml) && xml.traverse(rebase) && rebase.changed)
                    data.reset(serialiseXml(ctx, xml));
            }
            copies.emplace_back(move.first, std::move(data));
        }
        if (!whole)
            continue; // a damaged body stays out
        for (auto& copy : copies)
            target.put(ctx, copy.first, copy.second.get());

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
    source->close(ctx);
    if (!added.empty())
        share.ofdXmlChanged = true;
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
    // A folder another part still names stays whole, so that nothing it draws from is lost.
    const std::string folder = Package::folderOf(Document::bodyRoot(body));
    if (!folder.empty() && !folderNamed(ctx, any, folder))
        share.droppedFolders.push_back(folder);
    share.ofdXmlChanged = true;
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
