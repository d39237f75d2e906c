#include "ofd/ofd-package.h"

#include "ofd/ofd-xml.h"

#include <stdexcept>
#include <vector>

namespace kestrum::ofd {

namespace {

// Upper bound on archive entries looked at; larger directories are cut there.
constexpr int kMaxEntries = 200000;

std::string foldCase(const std::string& s)
{
    std::string r = s;
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return r;
}

// Normalises an archive path: '\' → '/', no leading '/', no "." or empty segments, ".." resolved.
// Empty when the path climbs above the root.
std::string normalise(const std::string& path)
{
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

fz_archive* openArchive(fz_context* ctx, fz_buffer* data)
{
    fz_stream* stm = fz_open_buffer(ctx, data);
    fz_archive* arch = nullptr;
    fz_try(ctx) arch = fz_open_zip_archive_with_stream(ctx, stm);
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx) fz_rethrow(ctx);
    return arch;
}

// Reads an entry in chunks; *tooLarge is set and null returned past limit bytes.
fz_buffer* readBounded(fz_context* ctx, fz_archive* arch, const char* name, size_t limit, int* tooLarge)
{
    fz_stream* stm = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(stm);
    fz_var(buf);
    *tooLarge = 0;
    fz_try(ctx)
    {
        stm = fz_open_archive_entry(ctx, arch, name);
        buf = fz_new_buffer(ctx, 16384);
        for (;;) {
            if (buf->len == buf->cap) {
                if (buf->cap > limit) {
                    *tooLarge = 1;
                    break;
                }
                fz_grow_buffer(ctx, buf);
            }
            const size_t n = fz_read(ctx, stm, buf->data + buf->len, buf->cap - buf->len);
            if (n == 0)
                break;
            buf->len += n;
        }
        if (buf->len > limit)
            *tooLarge = 1;
    }
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, buf);
        fz_rethrow(ctx);
    }
    if (*tooLarge) {
        fz_drop_buffer(ctx, buf);
        return nullptr;
    }
    return buf;
}

} // namespace

std::unique_ptr<Package> Package::open(fz_context* ctx, fz_buffer* data)
{
    std::unique_ptr<Package> pkg(new Package);
    pkg->m_data.reset(ctx, fz_keep_buffer(ctx, data));
    try {
        pkg->m_archive.reset(ctx, fzCall(ctx, [&] { return openArchive(ctx, data); }));
        pkg->index(ctx);
    } catch (...) {
        pkg->close(ctx);
        throw;
    }
    return pkg;
}

std::string Package::normalise(const std::string& path)
{
    return kestrum::ofd::normalise(path);
}

void Package::index(fz_context* ctx)
{
    fz_archive* arch = m_archive.get();
    int count = fzCall(ctx, [&] { return fz_count_archive_entries(ctx, arch); });
    if (count > kMaxEntries)
        count = kMaxEntries;
    for (int i = 0; i < count; ++i) {
        const char* name = fzCall(ctx, [&] { return fz_list_archive_entry(ctx, arch, i); });
        if (!name)
            continue;
        const std::string n = normalise(name);
        if (n.empty())
            continue;
        m_exact.emplace(n, name);
        m_folded.emplace(foldCase(n), name);
        m_order.emplace_back(name);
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
    m_archive.reset(ctx);
    m_data.reset(ctx);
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

const std::string* Package::entryName(const std::string& path) const
{
    auto it = m_exact.find(path);
    if (it != m_exact.end())
        return &it->second;
    auto jt = m_folded.find(foldCase(path));
    if (jt != m_folded.end())
        return &jt->second;
    return nullptr;
}

bool Package::has(const std::string& path) const
{
    return !path.empty() && entryName(path) != nullptr;
}

void Package::put(fz_context* ctx, const std::string& path, fz_buffer* data)
{
    if (path.empty() || path != normalise(path))
        throw std::invalid_argument("not a package path");
    ++m_revision;
    const std::string* stored = entryName(path);
    const std::string key = stored ? normalise(*stored) : path;
    auto it = m_changed.find(key);
    if (it != m_changed.end()) {
        fz_drop_buffer(ctx, it->second);
        it->second = fz_keep_buffer(ctx, data);
    } else {
        m_changed.emplace(key, nullptr);
        m_changed[key] = fz_keep_buffer(ctx, data);
    }
    m_bad.erase(key);
    if (!stored) {
        m_exact.emplace(path, path);
        m_folded.emplace(foldCase(path), path);
        m_order.push_back(path);
    }
}

fz_buffer* Package::read(fz_context* ctx, const std::string& path, size_t limit)
{
    if (path.empty() || !m_archive)
        return nullptr;
    const std::string* name = entryName(path);
    if (name) {
        auto changed = m_changed.find(normalise(*name));
        if (changed != m_changed.end())
            return changed->second->len <= limit ? fz_keep_buffer(ctx, changed->second) : nullptr;
    }
    if (m_bad.count(path))
        return nullptr;
    if (!name)
        return nullptr;
    fz_archive* arch = m_archive.get();
    const char* n = name->c_str();
    int tooLarge = 0;
    fz_buffer* buf = nullptr;
    try {
        buf = fzCall(ctx, [&] { return readBounded(ctx, arch, n, limit, &tooLarge); });
    } catch (const FzError& e) {
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        buf = nullptr; // damaged entry
    }
    if (!buf)
        m_bad.insert(path);
    return buf;
}

bool Package::readXml(fz_context* ctx, const std::string& path, pugi::xml_document* doc)
{
    LocalBuffer buf(ctx, read(ctx, path, kMaxXmlEntry));
    if (!buf)
        return false;
    return parseXml(buf.get()->data, buf.get()->len, doc);
}

} // namespace kestrum::ofd
