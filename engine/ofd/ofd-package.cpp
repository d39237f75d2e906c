#include "ofd/ofd-package.h"

#include "core/fz-call.h"
#include "core/strings.h"

#include "ofd/ofd-xml.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kestrum::ofd {

namespace {

// Upper bound on archive entries looked at; larger directories are cut there.
constexpr size_t kMaxEntries = 200000;

// Normalises an archive path: '\' → '/', no leading '/', no "." or empty segments, ".." resolved.
// Empty when the path climbs above the root.
// Whether a path is already in normal form: no '\\', NUL, leading '/', or empty, "." or ".." segments.
bool isNormal(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path.back() == '/')
        return false;
    size_t segment = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '/';
        if (c == '\\' || c == '\0')
            return false;
        if (c != '/')
            continue;
        const size_t n = i - segment;
        if (n == 0 || (n == 1 && path[segment] == '.') || (n == 2 && path[segment] == '.' && path[segment + 1] == '.'))
            return false;
        segment = i + 1;
    }
    return true;
}

std::string normalise(const std::string& path)
{
    if (isNormal(path))
        return path;
    std::vector<std::string> parts;
    std::string seg;
    auto flush = [&]() -> bool {
        if (seg == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        seg.clear();
        return true;
    };
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!flush())
                return {};
        } else if (c == '\0') {
            return {};
        } else {
            seg += c;
        }
    }
    if (!flush())
        return {};
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return out;
}

} // namespace

std::unique_ptr<Package> Package::open(const std::shared_ptr<ByteSource>& archive)
{
    std::unique_ptr<Package> pkg(new Package);
    try {
        pkg->m_zip = readZipDirectory(*archive, kMaxEntries);
    } catch (const std::runtime_error& e) {
        throw FzError(FZ_ERROR_GENERIC, e.what());
    } catch (const std::bad_alloc&) {
        throw FzError(FZ_ERROR_MEMORY, "out of memory");
    }
    pkg->m_archive = archive;
    pkg->m_open = true;
    pkg->index();
    return pkg;
}

std::string Package::normalise(const std::string& path)
{
    return kestrum::ofd::normalise(path);
}

void Package::index()
{
    m_order.reserve(m_zip.size());
    for (const ZipEntry& entry : m_zip) {
        const long at = long(m_order.size());
        m_order.push_back(entry.name);
        const std::string n = normalise(entry.name);
        if (n.empty())
            continue;
        m_exact.emplace(n, at);
        m_folded.emplace(lowerAscii(n), at);
    }
}

Package::~Package()
{
    // close(ctx) releases the MuPDF objects; a package never closed keeps them (see FzRef).
}

void Package::close(fz_context* ctx)
{
    for (auto& entry : m_changed)
        fz_drop_buffer(ctx, entry.second);
    m_changed.clear();
    m_fonts.clear(ctx);
    m_open = false;
    m_zip.clear();
    m_archive.reset();
    m_exact.clear();
    m_folded.clear();
}

std::string Package::resolve(const std::string& base, const std::string& ref)
{
    std::string r = trimmed(ref.c_str());
    if (r.empty())
        return {};
    if (r[0] == '/' || r[0] == '\\')
        return normalise(r);
    return normalise(folderOf(base) + r);
}

std::string Package::folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

long Package::entryIndex(const std::string& path) const
{
    auto it = m_exact.find(path);
    if (it != m_exact.end())
        return it->second;
    auto jt = m_folded.find(lowerAscii(path));
    if (jt != m_folded.end())
        return jt->second;
    return -1;
}

bool Package::has(const std::string& path) const
{
    return !path.empty() && entryIndex(path) >= 0;
}

std::string Package::partName(const std::string& path) const
{
    const std::string n = normalise(path);
    if (n.empty())
        return n;
    const long at = entryIndex(n);
    return at < 0 ? n : normalise(m_order[size_t(at)]);
}

bool Package::inFolder(const std::string& path, const std::string& folder)
{
    return path.size() >= folder.size() && lowerAscii(path.substr(0, folder.size())) == lowerAscii(folder);
}

std::vector<std::pair<std::string, std::string>> Package::caseTwins() const
{
    std::vector<std::pair<std::string, std::string>> twins;
    std::unordered_map<std::string, std::string> first; // folded → normalised name
    for (const std::string& stored : m_order) {
        const std::string n = normalise(stored);
        if (n.empty() || stored.back() == '/')
            continue;
        auto seen = first.emplace(lowerAscii(n), n);
        if (!seen.second && seen.first->second != n)
            twins.emplace_back(seen.first->second, n);
    }
    return twins;
}

void Package::put(fz_context* ctx, const std::string& path, fz_buffer* data)
{
    if (path.empty() || path != normalise(path))
        throw std::invalid_argument("not a package path");
    ++m_revision;
    const long stored = entryIndex(path);
    const std::string key = partName(path);
    auto it = m_changed.find(key);
    if (it != m_changed.end()) {
        fz_drop_buffer(ctx, it->second);
        it->second = fz_keep_buffer(ctx, data);
    } else {
        m_changed.emplace(key, nullptr);
        m_changed[key] = fz_keep_buffer(ctx, data);
    }
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        m_bad.erase(key);
    }
    if (stored < 0) {
        const long at = long(m_order.size());
        m_order.push_back(path);
        m_exact.emplace(path, at);
        m_folded.emplace(lowerAscii(path), at);
    }
}

bool Package::loadEncryption(fz_context* ctx)
{
    ZipEntry entry;
    if (!zipEntry(kEncryptionsEntry, &entry))
        return true;
    ZipRead result = ZipRead::Damaged;
    fz_buffer* buf = readZipEntry(ctx, *m_archive, entry, kMaxXmlEntry, &result, SIZE_MAX);
    if (!buf)
        return false;
    m_crypt = Crypt::parse(reinterpret_cast<const char*>(buf->data), buf->len);
    fz_drop_buffer(ctx, buf);
    if (!m_crypt)
        return false;
    m_storedLocked = m_crypt->locksContent();
    return true;
}

fz_buffer* Package::readEnciphered(fz_context* ctx, const std::string& path, const ZipEntry& entry, size_t limit)
{
    if (path == kEncryptionsEntry || !m_crypt->known())
        return nullptr;
    ZipRead result = ZipRead::Damaged;
    // Room for the IV and the padding beyond the plain limit.
    const size_t room = limit > SIZE_MAX - 64 ? limit : limit + 32;
    fz_buffer* buf = readZipEntry(ctx, *m_archive, entry, room, &result, SIZE_MAX);
    std::string plain;
    const bool plainRead = buf && m_crypt->decipher(buf->data, buf->len, &plain);
    const bool ok = plainRead && plain.size() <= limit;
    if (buf)
        fz_drop_buffer(ctx, buf);
    if (!ok) {
        std::lock_guard<std::mutex> lock(m_readMutex);
        size_t& failed = m_bad[path];
        failed = std::max(failed, plainRead || result == ZipRead::TooLarge ? limit : SIZE_MAX);
        return nullptr;
    }
    return fzCall(ctx, [&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    });
}

fz_buffer* Package::read(fz_context* ctx, const std::string& path, size_t limit)
{
    return readEntry(ctx, path, limit, SIZE_MAX);
}

fz_buffer* Package::readHead(fz_context* ctx, const std::string& path, size_t head)
{
    return readEntry(ctx, path, kMaxXmlEntry, head);
}

fz_buffer* Package::readEntry(fz_context* ctx, const std::string& path, size_t limit, size_t head)
{
    if (path.empty() || !m_open)
        return nullptr;
    const long at = entryIndex(path);
    if (at < 0)
        return nullptr;
    const std::string key = normalise(m_order[size_t(at)]);
    auto changed = m_changed.find(key);
    if (changed != m_changed.end())
        return changed->second->len <= limit ? fz_keep_buffer(ctx, changed->second) : nullptr;
    if (size_t(at) >= m_zip.size())
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        auto bad = m_bad.find(key);
        if (bad != m_bad.end() && limit <= bad->second)
            return nullptr;
    }
    ZipRead result = ZipRead::Damaged;
    const ZipEntry& entry = m_zip[size_t(at)];
    if (m_storedLocked)
        return readEnciphered(ctx, key, entry, limit);
    fz_buffer* buf = readZipEntry(ctx, *m_archive, entry, limit, &result, head);
    if (head < entry.size)
        return buf; // a part tells nothing of the whole
    if (!buf || result == ZipRead::Altered) {
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (!buf) {
            // Damaged, or too large for this limit: not inflated again within it.
            size_t& failed = m_bad[key];
            failed = std::max(failed, result == ZipRead::TooLarge ? limit : SIZE_MAX);
        } else {
            m_altered.insert(at); // saved anew from what it reads as
        }
    }
    return buf;
}

bool Package::packed(const std::string& path, ZipPacked* out) const
{
    if (path.empty() || !m_open || m_storedLocked != savesLocked())
        return false;
    const long at = entryIndex(path);
    if (at < 0 || size_t(at) >= m_zip.size() || (!m_changed.empty() && m_changed.count(normalise(m_order[size_t(at)]))))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (m_bad.count(normalise(m_order[size_t(at)])) || m_altered.count(at))
            return false;
    }
    return intactZipEntry(*m_archive, m_zip[size_t(at)], out);
}

bool Package::zipEntry(const std::string& path, ZipEntry* out) const
{
    if (path.empty() || !m_open)
        return false;
    const long at = entryIndex(path);
    if (at < 0 || size_t(at) >= m_zip.size() || m_changed.count(normalise(m_order[size_t(at)])))
        return false;
    *out = m_zip[size_t(at)];
    return true;
}

bool Package::readXml(fz_context* ctx, const std::string& path, pugi::xml_document* doc)
{
    LocalBuffer buf(ctx, read(ctx, path, kMaxXmlEntry));
    if (!buf)
        return false;
    return parseXml(buf.get()->data, buf.get()->len, doc);
}

} // namespace kestrum::ofd
