#include "ofd/ofd-signature-parts.h"

#include "core/fz-holders.h"
#include "ofd/ofd-xml.h"

#include <set>

namespace kestrum::ofd {

std::string bytesOf(fz_buffer* b)
{
    return b ? std::string(reinterpret_cast<const char*>(b->data), b->len) : std::string();
}

std::string signatureTag(const std::string& id)
{
    return "签名 " + id.substr(0, 64) + "：";
}

SavedParts::SavedParts(fz_context* ctx, Document& doc) : m_ctx(ctx), m_doc(doc)
{
    m_changed = doc.changedParts(ctx, &m_turned, &m_listed);
}

std::vector<std::string> SavedParts::names() const
{
    std::set<std::string> seen;
    std::vector<std::string> out;
    for (const std::string& stored : m_doc.package()->entries()) {
        const std::string path = Package::normalise(stored);
        if (path.empty() || stored.back() == '/' || m_doc.leftOut(path) || !seen.insert(path).second)
            continue;
        out.push_back(path);
    }
    for (const auto& part : m_changed)
        if (!m_doc.leftOut(part.first) && seen.insert(part.first).second)
            out.push_back(part.first);
    return out;
}

bool SavedParts::read(const std::string& path, std::string* out, size_t limit)
{
    PartSource source;
    if (!this->source(path, limit, &source) || source.size > limit)
        return false;
    if (source.held) {
        *out = std::move(source.bytes);
        return true;
    }
    if (source.spool) {
        out->assign(size_t(source.spool->size()), '\0');
        return source.spool->readAt(0, reinterpret_cast<unsigned char*>(&(*out)[0]), out->size()) == out->size();
    }
    LocalBuffer data(m_ctx, m_doc.package()->read(m_ctx, source.path, limit));
    if (!data)
        return false;
    *out = bytesOf(data.get());
    return true;
}

SavedParts::Bounded SavedParts::read(const std::string& path, std::string* out, size_t limit, ReadBound& bound)
{
    const size_t room = bound.room(limit);
    if (!path.empty() && read(path, out, room)) {
        bound.spend(out->size());
        return Bounded::Read;
    }
    out->clear();
    return room < limit && exists(path) ? Bounded::OverBound : Bounded::Missing;
}

bool SavedParts::exists(const std::string& path) const
{
    const std::string key = m_doc.partKey(path);
    if (key.empty() || m_doc.leftOut(key))
        return false;
    return m_changed.count(key) || m_doc.spooled(key) || m_doc.package()->has(key);
}

bool SavedParts::source(const std::string& path, size_t limit, PartSource* out)
{
    const std::string key = m_doc.partKey(path);
    if (key.empty() || m_doc.leftOut(key))
        return false;
    out->path = key;
    auto changed = m_changed.find(key);
    if (changed != m_changed.end()) {
        LocalBuffer data(m_ctx, serialiseXml(m_ctx, *changed->second));
        out->bytes = bytesOf(data.get());
        out->size = out->bytes.size();
        out->held = true;
        return true;
    }
    if (std::shared_ptr<SpoolFile> spool = m_doc.spooled(key)) {
        out->size = spool->size();
        out->spool = std::move(spool);
        return true;
    }
    Package* package = m_doc.package();
    if (!package->has(key))
        return false;
    if (!package->enciphered() && package->zipEntry(key, &out->entry)) {
        out->size = out->entry.size;
        out->archive = package->archive();
        return true;
    }
    // Replaced in memory, or enciphered: read now.
    LocalBuffer data(m_ctx, package->read(m_ctx, key, limit));
    if (!data)
        return false;
    out->bytes = bytesOf(data.get());
    out->size = out->bytes.size();
    out->held = true;
    return true;
}

bool readList(fz_context* ctx, Document& doc, SignatureList* out)
{
    out->path = Package::resolve("OFD.xml", childText(doc.docBody(), "Signatures"));
    out->xml = out->path.empty() ? nullptr : doc.readPart(ctx, out->path, &out->scratch);
    return out->xml != nullptr;
}

std::vector<SignatureEntry> entriesOf(Document& doc, const SignatureList& list)
{
    std::vector<SignatureEntry> out;
    std::set<std::string> files;
    size_t listed = 0;
    for (pugi::xml_node sig = list.xml->document_element().first_child(); sig && listed < kMaxSignatures;
         sig = sig.next_sibling()) {
        if (!isElement(sig, "Signature"))
            continue;
        ++listed;
        SignatureEntry entry;
        entry.id = trimmed(sig.attribute("ID").value());
        entry.type = trimmed(sig.attribute("Type").value());
        if (entry.type.empty())
            entry.type = "Seal";
        entry.path = doc.partKey(Package::resolve(list.path, trimmed(sig.attribute("BaseLoc").value())));
        if (!entry.path.empty() && !files.insert(entry.path).second)
            continue;
        entry.number = doc.signatureNumbers().numberOf(entry.id, entry.path);
        out.push_back(std::move(entry));
    }
    return out;
}

} // namespace kestrum::ofd
