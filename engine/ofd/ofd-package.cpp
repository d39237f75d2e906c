#include "ofd/ofd-package.h"

#include "core/doc-budget.h"
#include "core/fz-call.h"
#include "core/messages.h"
#include "core/strings.h"

#include "ofd/ofd-xml.h"
#include "ofd/ofd-zip-names.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <vector>

namespace kestrum::ofd {

namespace {

// Upper bound on archive entries read: the rows a package holds in memory. A larger directory is
// not read whole, which makes the package ambiguous.
constexpr size_t kMaxEntries = 200000;
// The longest name an entry can have.
constexpr size_t kMaxPathBytes = 65535;
// The most bytes a deflate stream reads to for each of its bytes.
constexpr uint64_t kDeflateRatio = 1033;

// Whether a folder entry holds data.
bool holdsData(const ZipEntry& entry)
{
    return entry.size > 0 || (entry.method == 0 && entry.packedSize > 0);
}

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

// Normalises an archive path: '\' → '/', no leading '/', no "." or empty segments, ".." resolved.
// Empty when the path climbs above the root.
std::string normalise(const std::string& path)
{
    // Longer than any entry's name (a ZIP name has at most 65535 bytes): no part, and not split.
    if (path.size() > kMaxPathBytes)
        return {};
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

// Of the readings of a stored name (as nameTexts gives them), the one the tool that stored it
// meant: its Unicode Path when made for that name, else the reading of the system it was made on;
// empty when that is none of them.
std::string meantReading(const ZipEntry& record, const std::vector<NameText>& texts)
{
    const auto reading = [&texts](NameReading how) {
        const auto found = std::find_if(texts.begin(), texts.end(), [how](const NameText& t) { return t.how == how; });
        return found == texts.end() ? std::string() : normalise(found->text);
    };
    if (record.pathOfName) {
        // The field's text may be one the bytes read as too: found under that reading then.
        const std::string key = lowerAscii(normalise(record.unicodePath));
        for (const NameText& t : texts)
            if (lowerAscii(normalise(t.text)) == key)
                return normalise(t.text);
        return std::string();
    }
    switch (record.madeBy) {
    case 3:  // Unix
    case 19: // macOS
        return reading(NameReading::Bytes);
    case 0:  // MS-DOS, and Windows tools that say so
    case 10: // Windows NTFS
    case 14: // VFAT
    {
        const std::string gbk = reading(NameReading::Gbk);
        return gbk.empty() ? reading(NameReading::Gb18030) : gbk;
    }
    default:
        return std::string();
    }
}

} // namespace

void PartTrace::note(long row, Use use)
{
    if (row < 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (size_t(row) >= m_uses.size()) {
        m_uses.resize(size_t(row) + 1, 0);
        m_reads.resize(size_t(row) + 1, 0);
    }
    m_uses[size_t(row)] |= use;
    if (use == Read)
        ++m_reads[size_t(row)];
}

std::vector<unsigned> PartTrace::uses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uses;
}

std::vector<uint64_t> PartTrace::reads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

std::unique_ptr<Package> Package::open(const std::shared_ptr<ByteSource>& archive)
{
    std::unique_ptr<Package> pkg(new Package);
    try {
        ZipDirectory directory = readZipDirectory(*archive, kMaxEntries);
        pkg->m_zip = std::make_shared<const std::vector<ZipEntry>>(std::move(directory.entries));
        pkg->m_dataCheck = std::make_shared<ZipDataCheck>(archive, pkg->m_zip, kMaxCheckedData);
        pkg->m_directoryOffset = directory.offset;
        pkg->m_tailFault = directory.tail;
    } catch (const std::runtime_error& e) {
        throw FzError(FZ_ERROR_GENERIC, e.what());
    } catch (const std::bad_alloc&) {
        throw FzError(FZ_ERROR_MEMORY, "out of memory");
    }
    pkg->m_archive = archive;
    pkg->m_bytes = std::make_shared<PackageBytes>(archive->size());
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
    m_rows.reserve(m_zip->size());
    for (size_t i = 0; i < m_zip->size(); ++i)
        addRow((*m_zip)[i].name, long(i), (*m_zip)[i].flags);
}

void Package::addRow(const std::string& stored, long zip, int nameFlags)
{
    Entry entry;
    entry.stored = stored;
    entry.zip = zip;
    entry.nameFlags = nameFlags;
    const ZipEntry* record = zip >= 0 ? &(*m_zip)[size_t(zip)] : nullptr;
    const std::string* path = record && record->hasUnicodePath ? &record->unicodePath : nullptr;
    const StoredName named{stored, record ? record->flags : savedNameFlag(stored, nameFlags), path};
    entry.asStored = readAsStored(named) && !(record && record->otherName);
    std::string text = stored; // the text the name is taken from
    if (!readAsStored(named)) {
        if (!m_decoders)
            m_decoders = std::make_unique<NameDecoders>();
        // Each text once, as lookups compare them; one whose name can be no part names nothing.
        std::vector<NameText> texts;
        for (NameText& read : nameTexts(named, *m_decoders)) {
            const std::string key = lowerAscii(normalise(read.text));
            if (!key.empty() && std::none_of(texts.begin(), texts.end(), [&](const NameText& t) {
                    return lowerAscii(normalise(t.text)) == key;
                }))
                texts.push_back(std::move(read));
        }
        for (const NameText& read : texts)
            entry.readings.push_back(normalise(read.text));
        if (texts.size() == 1) {
            text = texts.front().text;
            entry.via = readingLabel(texts.front().how);
        }
        // What the bytes alone read as; a Unicode Path they do not read as names the entry
        // otherwise.
        const StoredName bare{stored, named.flags, nullptr};
        const std::vector<NameText> own = path ? nameTexts(bare, *m_decoders) : texts;
        for (const NameText& read : own) {
            const std::string name = normalise(read.text);
            if (!name.empty())
                entry.ownReadings.push_back(name);
        }
        if (path)
            entry.pathOtherwise = std::none_of(own.begin(), own.end(), [&](const NameText& t) {
                return lowerAscii(normalise(t.text)) == lowerAscii(normalise(*path));
            });
        if (texts.size() > 1 && record)
            entry.meant = meantReading(*record, texts);
    }
    entry.folder = !text.empty() && (text.back() == '/' || text.back() == '\\');
    entry.name = normalise(text);
    if (entry.readings.empty() && !entry.name.empty())
        entry.ownReadings.push_back(entry.name);
    entry.key = lowerAscii(entry.name);
    const long at = long(m_rows.size());
    std::vector<std::string> keys{entry.key};
    for (const std::string& reading : entry.readings)
        keys.push_back(lowerAscii(reading));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    m_rows.push_back(std::move(entry));
    const Entry& added = m_rows.back();
    if (!added.folder)
        for (const std::string& key : keys) {
            if (key.empty())
                continue;
            Named& rows = m_byKey[key];
            if (rows.count++ == 0)
                rows.first = at;
            else if (!sameStoredName(m_rows[size_t(rows.first)], added, key))
                rows.ambiguous = true;
        }
    m_altered.push_back(false);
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
    m_foreign.clear();
    m_fonts.clear(ctx);
    m_open = false;
    m_zip.reset();
    m_archive.reset();
    m_rows.clear();
    m_byKey.clear();
    m_decoders.reset();
    std::lock_guard<std::mutex> lock(m_readMutex);
    m_sharedXml.clear();
    m_sharedCost = 0;
    m_xmlCost.clear();
    m_readBytes.clear();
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

long Package::rowOfKey(const std::string& key) const
{
    const auto found = m_byKey.find(key);
    if (found == m_byKey.end())
        return -1;
    // Entries of one stored name: the first, as before. Two that other readings give the name:
    // neither.
    return found->second.count > 1 && found->second.ambiguous ? -2 : found->second.first;
}

bool Package::sameStoredName(const Entry& a, const Entry& b, const std::string& key) const
{
    const auto plain = [&key](const Entry& e) { return e.key == key && e.readings.size() <= 1; };
    return plain(a) && plain(b) && ((a.asStored && b.asStored) || (a.stored == b.stored && a.nameFlags == b.nameFlags));
}

bool Package::reached(long at) const
{
    const Entry& entry = m_rows[size_t(at)];
    return !entry.folder && !entry.key.empty() && rowOfKey(entry.key) == at;
}

long Package::rowToRead(const Part& part) const
{
    if (part.ambiguous()) {
        noteCut(); // which entry it names is not known: left out, as a bound leaves drawing out
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (m_ambiguousRead.empty()) {
            m_ambiguousRead = shownName(part.name(), 256);
            std::replace_if(m_ambiguousRead.begin(), m_ambiguousRead.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
        }
    }
    return part.row();
}

std::string Package::ambiguousRead() const
{
    std::lock_guard<std::mutex> lock(m_readMutex);
    return m_ambiguousRead;
}

Part Package::partOf(long at) const
{
    Part p;
    const Entry& entry = m_rows[size_t(at)];
    p.m_key = entry.key;
    p.m_name = entry.name;
    p.m_row = entry.key.empty() ? -1 : at;
    return p;
}

Part Package::part(const std::string& path) const
{
    const std::string name = path.empty() ? std::string() : normalise(path);
    if (name.empty())
        return Part();
    std::string key = lowerAscii(name);
    const long at = rowOfKey(key);
    if (at >= 0) {
        Part p = partOf(at);
        const std::vector<std::string>& readings = m_rows[size_t(at)].readings;
        for (size_t i = 0; readings.size() > 1 && i < readings.size(); ++i)
            if (lowerAscii(readings[i]) == key)
                p.m_reading = readings[i];
        return p;
    }
    Part p;
    p.m_key = std::move(key);
    p.m_name = name;
    p.m_ambiguous = at == -2;
    return p;
}

std::vector<Part> Package::parts() const
{
    std::vector<Part> out;
    for (long at = 0; at < long(m_rows.size()); ++at)
        if (reached(at))
            out.push_back(partOf(at));
    return out;
}

Package::Row Package::row(long at) const
{
    Row r;
    const Entry& entry = m_rows[size_t(at)];
    r.stored = entry.stored;
    r.folder = entry.folder && !(entry.zip >= 0 && holdsData((*m_zip)[size_t(entry.zip)]));
    if (!entry.key.empty())
        r.part = partOf(at);
    r.reached = reached(at);
    r.nameFlags = entry.nameFlags;
    r.asStored = entry.asStored;
    r.renamed = !entry.via.empty();
    r.readings = entry.readings;
    r.ownReadings = entry.ownReadings;
    r.meant = entry.meant;
    return r;
}

bool Package::inFolder(const Part& part, const std::string& folder)
{
    return inFolder(part.m_name, folder);
}

bool Package::inFolder(const std::string& path, const std::string& folder)
{
    return path.size() >= folder.size() && lowerAscii(path.substr(0, folder.size())) == lowerAscii(folder);
}

bool Package::samePath(const std::string& a, const std::string& b)
{
    const std::string n = normalise(a);
    return !n.empty() && lowerAscii(n) == lowerAscii(normalise(b));
}

std::vector<Ambiguity> Package::ambiguities() const
{
    std::vector<Ambiguity> out;
    std::unordered_map<std::string, long> first; // key → first row, parts and folders alike
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Entry& entry = m_rows[i];
        const ZipEntry* zip = entry.zip >= 0 ? &(*m_zip)[size_t(entry.zip)] : nullptr;
        Ambiguity a;
        a.first = entry.stored;
        if (!entry.key.empty())
            a.part = partOf(long(i));
        // A name no part can have, but for the root folder ("/", "./").
        if (entry.key.empty() && (!entry.folder || normalise(entry.stored + "x").empty())) {
            a.kind = Ambiguity::BadName;
            out.push_back(a);
            continue;
        }
        if (entry.folder && zip && holdsData(*zip)) {
            a.kind = Ambiguity::FolderData;
            out.push_back(a);
        }
        // A field made for its name is the name; one that is not splits readers between it and
        // the bytes.
        if (zip && (zip->otherName || (entry.pathOtherwise && !zip->pathOfName))) {
            a.kind = Ambiguity::PathField;
            a.second = zip->otherName ? std::string() : zip->unicodePath;
            out.push_back(a);
        }
        if (entry.key.empty())
            continue;
        auto seen = first.emplace(entry.key, long(i));
        if (seen.second)
            continue;
        const Entry& before = m_rows[size_t(seen.first->second)];
        if (before.folder && entry.folder)
            continue; // one folder listed twice names no file
        a.kind = Ambiguity::SameName;
        // The entry reading reaches is named first; a name read from its bytes says how.
        const bool reachedFirst = !before.folder;
        const Entry& shownFirst = reachedFirst ? before : entry;
        const Entry& shownSecond = reachedFirst ? entry : before;
        // A name read in another encoding shows as read, the reading after it.
        a.first = shownName(shownFirst.via.empty() ? shownFirst.stored : shownFirst.name) + shownFirst.via;
        a.second = shownName(shownSecond.via.empty() ? shownSecond.stored : shownSecond.name) + shownSecond.via;
        a.part = partOf(reachedFirst ? seen.first->second : long(i));
        out.push_back(a);
    }
    nameTwins(&out);
    if (m_tailFault.kind != ZipLayoutFault::None) {
        Ambiguity a;
        a.kind = Ambiguity::Layout;
        a.layout = m_tailFault;
        out.push_back(a);
    }
    // Local headers: read once, without the lock that reads take.
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (m_localNamesRead || !m_archive) {
            out.insert(out.end(), m_localNames.begin(), m_localNames.end());
            return out;
        }
    }
    std::vector<Ambiguity> found;
    std::vector<std::string> locals;
    Ambiguity layout;
    layout.kind = Ambiguity::Layout;
    layout.layout = checkZipEntries(*m_archive, *m_zip, m_directoryOffset, &locals);
    if (layout.layout.kind != ZipLayoutFault::None)
        found.push_back(layout);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Entry& entry = m_rows[i];
        if (entry.zip < 0)
            continue;
        const std::string& local = locals[size_t(entry.zip)];
        if (local == entry.stored)
            continue;
        Ambiguity a;
        a.kind = Ambiguity::LocalName;
        a.first = entry.stored;
        a.second = local;
        if (!entry.key.empty())
            a.part = partOf(long(i));
        found.push_back(a);
    }
    std::lock_guard<std::mutex> lock(m_readMutex);
    if (!m_localNamesRead) {
        m_localNamesRead = true;
        m_localNames = std::move(found);
    }
    out.insert(out.end(), m_localNames.begin(), m_localNames.end());
    return out;
}

void Package::nameTwins(std::vector<Ambiguity>* out) const
{
    std::vector<size_t> wide; // rows whose names are not ASCII or carry a Unicode Path: only they read otherwise
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (!m_rows[i].key.empty() && (!isAscii(m_rows[i].stored) || !m_rows[i].asStored))
            wide.push_back(i);
    if (wide.empty())
        return;
    std::unordered_map<std::string, long> named; // key → first row, as this table reads names
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (!m_rows[i].key.empty())
            named.emplace(m_rows[i].key, long(i));
    NameDecoders decoders;
    std::set<std::pair<long, long>> told;
    for (const NameReading how : kNameReadings) {
        std::unordered_map<std::string, long> read; // key of a reading → first row read so
        for (const size_t i : wide) {
            const Entry& entry = m_rows[i];
            const ZipEntry* zip = entry.zip >= 0 ? &(*m_zip)[size_t(entry.zip)] : nullptr;
            const uint16_t flags = zip ? zip->flags : savedNameFlag(entry.stored, entry.nameFlags);
            const StoredName stored{entry.stored, flags, zip && zip->hasUnicodePath ? &zip->unicodePath : nullptr};
            std::string text;
            const NameRead decoded = readName(stored, how, decoders, &text);
            if (decoded == NameRead::Failed) {
                // What that reader reads it as is not known: neither is which entry it reads.
                Ambiguity a;
                a.kind = Ambiguity::Unread;
                a.first = entry.stored;
                a.second = readingLabel(how);
                a.part = partOf(long(i));
                out->push_back(a);
                continue;
            }
            if (decoded != NameRead::Text)
                continue;
            const std::string key = lowerAscii(normalise(text));
            if (key.empty() || key == entry.key)
                continue;
            // Another row of that name as this table reads it, or as the reader reads it.
            long other = -1;
            const auto byTable = named.find(key);
            if (byTable != named.end()) {
                other = byTable->second;
            } else {
                const auto byReader = read.emplace(key, long(i));
                if (!byReader.second)
                    other = byReader.first->second;
            }
            if (other < 0 || other == long(i) || m_rows[size_t(other)].key == entry.key)
                continue;
            const Entry& before = m_rows[size_t(other)];
            if ((before.folder && entry.folder) || !told.emplace(std::min(other, long(i)), std::max(other, long(i))).second)
                continue;
            Ambiguity a;
            a.kind = Ambiguity::SameName;
            a.first = shownName(before.stored);
            a.second = text + readingLabel(how);
            a.part = partOf(other);
            a.otherPart = partOf(long(i));
            out->push_back(a);
        }
    }
}

bool Package::altered(const Part& part) const
{
    const long at = part.row();
    std::lock_guard<std::mutex> lock(m_readMutex);
    return at >= 0 && size_t(at) < m_altered.size() && m_altered[size_t(at)];
}

long Package::rowFor(fz_context* ctx, const std::string& path, int nameFlags)
{
    if (path.empty() || path != normalise(path))
        throw std::invalid_argument("not a package path");
    const Part named = part(path);
    if (named.ambiguous())
        throw std::invalid_argument("an ambiguous package path");
    ++m_revision;
    long at = named.row();
    if (at < 0) {
        at = long(m_rows.size());
        addRow(path, -1, nameFlags);
    }
    auto it = m_changed.find(at);
    if (it != m_changed.end()) {
        fz_drop_buffer(ctx, it->second);
        m_changed.erase(it);
    }
    m_foreign.erase(at);
    std::lock_guard<std::mutex> lock(m_readMutex);
    m_bad.erase(at);
    m_readBytes.erase(at);
    m_altered[size_t(at)] = false;
    auto shared = m_sharedXml.find(at);
    if (shared != m_sharedXml.end()) {
        m_sharedCost -= shared->second.cost;
        m_sharedXml.erase(shared);
    }
    m_xmlCost.erase(at);
    return at;
}

void Package::put(fz_context* ctx, const std::string& path, fz_buffer* data, int nameFlags)
{
    const long at = rowFor(ctx, path, nameFlags);
    m_changed.emplace(at, fz_keep_buffer(ctx, data));
    m_bytes->add(data->len);
}

void Package::putEntry(fz_context* ctx, const std::string& path, const std::shared_ptr<ByteSource>& archive,
                       const ZipEntry& entry, int nameFlags)
{
    const long at = rowFor(ctx, path, nameFlags);
    m_foreign[at] = Foreign{archive, entry};
    m_bytes->add(entry.packedSize);
}

bool Package::loadEncryption(fz_context* ctx)
{
    ZipEntry entry;
    if (!zipEntry(encryptionPart(), &entry))
        return true;
    ZipRead result = ZipRead::Damaged;
    fz_buffer* buf = readZipEntry(ctx, *m_archive, entry, kMaxXmlEntry, &result, SIZE_MAX);
    if (!buf)
        return false;
    // An entry that would build more than any real one is damaged.
    if (xmlCost(buf->data, buf->len) > kMaxXmlTree) {
        fz_drop_buffer(ctx, buf);
        return false;
    }
    m_crypt = Crypt::parse(reinterpret_cast<const char*>(buf->data), buf->len);
    fz_drop_buffer(ctx, buf);
    if (!m_crypt)
        return false;
    m_storedLocked = m_crypt->locksContent();
    return true;
}

fz_buffer* Package::readEnciphered(fz_context* ctx, long at, const ZipEntry& entry, size_t limit)
{
    if (partOf(at) == encryptionPart() || !m_crypt->known())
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
        size_t& failed = m_bad[at];
        failed = std::max(failed, plainRead || result == ZipRead::TooLarge ? limit : SIZE_MAX);
        return nullptr;
    }
    return fzCall(ctx, [&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    });
}

fz_buffer* Package::read(fz_context* ctx, const std::string& path, size_t limit)
{
    return readRow(ctx, rowToRead(part(path)), limit, SIZE_MAX);
}

fz_buffer* Package::read(fz_context* ctx, const Part& part, size_t limit)
{
    return readRow(ctx, rowToRead(part), limit, SIZE_MAX);
}

fz_buffer* Package::readHead(fz_context* ctx, const Part& part, size_t head)
{
    return readRow(ctx, part.row(), kMaxXmlEntry, head);
}

fz_buffer* Package::readRow(fz_context* ctx, long at, size_t limit, size_t head)
{
    if (at < 0 || !m_open || size_t(at) >= m_rows.size())
        return nullptr;
    m_trace->note(at, PartTrace::Read);
    auto changed = m_changed.find(at);
    if (changed != m_changed.end()) {
        const fz_buffer* put = changed->second;
        if (put->len <= limit)
            return fz_keep_buffer(ctx, changed->second);
        return head < put->len ? fzCall(ctx, [&] { return fz_new_buffer_from_copied_data(ctx, put->data, head); })
                               : nullptr;
    }
    fz_buffer* buf = readStored(ctx, at, limit, head);
    ZipEntry entry;
    if (buf && zipEntry(partOf(at), &entry) && head >= entry.size) {
        std::lock_guard<std::mutex> lock(m_readMutex);
        m_readBytes[at] = buf->len;
    }
    return buf;
}

fz_buffer* Package::readStored(fz_context* ctx, long at, size_t limit, size_t head)
{
    auto foreign = m_foreign.find(at);
    if (foreign != m_foreign.end()) {
        ZipRead result = ZipRead::Damaged;
        fz_buffer* buf = readZipEntry(ctx, *foreign->second.archive, foreign->second.entry, limit, &result, head);
        if (buf && result == ZipRead::Altered) {
            std::lock_guard<std::mutex> lock(m_readMutex);
            m_altered[size_t(at)] = true;
        }
        return buf;
    }
    const long zip = m_rows[size_t(at)].zip;
    if (zip < 0)
        return nullptr;
    const ZipEntry& entry = (*m_zip)[size_t(zip)];
    {
        // Too large to read whole tells nothing of a start.
        std::lock_guard<std::mutex> lock(m_readMutex);
        auto bad = m_bad.find(at);
        if (bad != m_bad.end() && limit <= bad->second && (head >= entry.size || bad->second == SIZE_MAX))
            return nullptr;
    }
    ZipRead result = ZipRead::Damaged;
    if (m_storedLocked)
        return readEnciphered(ctx, at, entry, limit);
    fz_buffer* buf = readZipEntry(ctx, *m_archive, entry, limit, &result, head);
    if (head < entry.size)
        return buf; // a part tells nothing of the whole
    if (!buf || result == ZipRead::Altered) {
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (!buf) {
            // Damaged, or too large for this limit: not inflated again within it.
            size_t& failed = m_bad[at];
            failed = std::max(failed, result == ZipRead::TooLarge ? limit : SIZE_MAX);
        } else {
            m_altered[size_t(at)] = true; // saved anew from what it reads as
        }
    }
    return buf;
}

bool Package::xmlNamed(const std::string& path)
{
    return path.size() >= 4 && lowerAscii(path.substr(path.size() - 4)) == ".xml";
}

bool Package::holdsXml(fz_context* ctx, const Part& part)
{
    if (part.row() < 0)
        return false;
    if (xmlNamed(part.name()))
        return true;
    // Another name, when it is not too large to be read as XML: whether the parser could find an
    // element in it. In UTF-8 it passes over whatever comes before the first '<' and stops at a
    // NUL, and a '<' starts markup (a name, '!', '?' or '/' follows); another encoding it tells
    // from the first bytes is left to parsing.
    ZipEntry entry;
    if (zipEntry(part, &entry) && entry.size > kMaxXmlEntry)
        return false;
    LocalBuffer head(ctx, readHead(ctx, part, 256));
    if (!head)
        return false;
    pugi::xml_document probe;
    if (probe.load_buffer(head.get()->data, head.get()->len, pugi::parse_minimal, pugi::encoding_auto).encoding !=
        pugi::encoding_utf8)
        return true;
    // 1: markup comes first; 0: it does not; -1: the bytes end before it tells.
    const auto markup = [](const fz_buffer* b) {
        const unsigned char* begin = b->data;
        const unsigned char* end = begin + b->len;
        const unsigned char* at = std::find_if(begin, end, [](unsigned char c) { return c == '<' || c == 0; });
        if (at == end || at + 1 == end)
            return -1;
        const unsigned char c = at[1];
        return int(*at == '<' && (std::isalpha(c) || c == '_' || c == ':' || c >= 0x80 || c == '!' || c == '?' || c == '/'));
    };
    int found = markup(head.get());
    if (found < 0) {
        LocalBuffer whole(ctx, read(ctx, part, kMaxXmlEntry));
        found = whole ? markup(whole.get()) : 0;
    }
    return found > 0;
}

bool Package::packed(long at, ZipPacked* out) const
{
    if (at < 0 || !m_open || size_t(at) >= m_rows.size() || m_changed.count(at))
        return false;
    auto foreign = m_foreign.find(at);
    if (foreign != m_foreign.end())
        return !savesLocked() && intactZipEntry(*foreign->second.archive, foreign->second.entry, out);
    if (m_storedLocked != savesLocked())
        return false;
    const long zip = m_rows[size_t(at)].zip;
    if (zip < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        if (m_bad.count(at) || m_altered[size_t(at)])
            return false;
    }
    return intactZipEntry(*m_archive, (*m_zip)[size_t(zip)], out);
}

bool Package::zipEntry(const Part& part, ZipEntry* out, std::shared_ptr<ByteSource>* archive) const
{
    const long at = part.row();
    if (at < 0 || !m_open || size_t(at) >= m_rows.size() || m_changed.count(at))
        return false;
    auto foreign = m_foreign.find(at);
    if (foreign != m_foreign.end()) {
        *out = foreign->second.entry;
        if (archive)
            *archive = foreign->second.archive;
        return true;
    }
    if (m_rows[size_t(at)].zip < 0)
        return false;
    *out = (*m_zip)[size_t(m_rows[size_t(at)].zip)];
    if (archive)
        *archive = m_archive;
    return true;
}

uint64_t Package::partBytes(const Part& part) const
{
    const auto changed = m_changed.find(part.row());
    if (changed != m_changed.end())
        return changed->second ? changed->second->len : 0;
    ZipEntry entry;
    if (!zipEntry(part, &entry))
        return 0;
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        auto read = m_readBytes.find(part.row());
        if (read != m_readBytes.end())
            return read->second;
    }
    // Not read whole yet: what it states, within what its stored bytes inflate to at most.
    const uint64_t ratio = entry.method == 0 ? 1 : entry.method == 8 ? kDeflateRatio : 0;
    return std::min(entry.size, entry.packedSize > UINT64_MAX / kDeflateRatio ? entry.size : entry.packedSize * ratio);
}

} // namespace kestrum::ofd
