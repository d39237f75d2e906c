// The OFD package: a ZIP archive read on demand (its directory at open, an entry's bytes when
// asked), its entries found by normalised path through one index that reading and saving share.
#pragma once

#include "core/fz-holders.h"
#include "ofd/ofd-crypto.h"
#include "ofd/ofd-font-cache.h"
#include "ofd/ofd-zip-reader.h"

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrum::ofd {

// Size limits for one entry once inflated.
constexpr size_t kMaxXmlEntry = 64u << 20;
constexpr size_t kMaxBinaryEntry = 128u << 20;

class Package {
public:
    // Opens the archive over its bytes. Throws FzError when it is no ZIP.
    static std::unique_ptr<Package> open(const std::shared_ptr<ByteSource>& archive);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Drops the archive; the package answers nothing afterwards.
    void close(fz_context* ctx);

    // The package path that ref names when it appears in the file at base: absolute refs start
    // at the package root, others at base's folder. Empty when ref is empty or leaves the package.
    static std::string resolve(const std::string& base, const std::string& ref);
    // Folder part of a package path with its trailing '/', or "" at the root.
    static std::string folderOf(const std::string& path);

    bool has(const std::string& path) const;
    // The one name of the part a path finds: the normalised name of the stored entry that
    // reading reaches (exact, else without case), else the normalised path. Equality, sets,
    // coverage and removals compare these, never the spellings.
    std::string partName(const std::string& path) const;
    // Whether the package path lies in folder (with its trailing '/'), compared as lookups
    // find parts: without case.
    static bool inFolder(const std::string& path, const std::string& folder);
    // Stored entries whose normalised names differ only in case: (first stored, other) pairs.
    std::vector<std::pair<std::string, std::string>> caseTwins() const;
    // Stored entry names in archive order, entries added by put() at the end.
    const std::vector<std::string>& entries() const { return m_order; }
    // Normalised form of a stored name: '/' separators, no leading '/', no "." or "..";
    // empty when it climbs above the root.
    static std::string normalise(const std::string& path);
    // The whole entry when it exists and inflates to at most limit bytes; null otherwise.
    // The caller drops the buffer. Throws FzError on memory failure.
    fz_buffer* read(fz_context* ctx, const std::string& path, size_t limit);
    // The entry's first head bytes or more (all of a shorter or replaced entry), unchecked; null
    // when it cannot be read.
    fz_buffer* readHead(fz_context* ctx, const std::string& path, size_t head);
    // Parses an XML entry; false when missing, too large or not well-formed.
    bool readXml(fz_context* ctx, const std::string& path, pugi::xml_document* doc);
    // The entry's bytes as the archive stores them, when no put() replaced it, the saved package
    // enciphers as the stored one does, they can be
    // copied as they are (see intactZipEntry) and no read found them altered; false otherwise.
    // Valid while the package is open.
    bool packed(const std::string& path, ZipPacked* out) const;
    // Replaces the entry at a normalised path, or adds it at the end: reads answer these bytes
    // and saving stores them. A reference on data is taken.
    void put(fz_context* ctx, const std::string& path, fz_buffer* data);
    // The archive entry a path names when no put() replaced it; false otherwise.
    bool zipEntry(const std::string& path, ZipEntry* out) const;
    const std::shared_ptr<ByteSource>& archive() const { return m_archive; }
    // Bytes of the archive as stored.
    uint64_t storedSize() const { return m_archive ? m_archive->size() : 0; }
    // Changes with every put.
    uint64_t revision() const { return m_revision; }

    // Reads the stored encryption entry; false when it is damaged or not of a known form.
    bool loadEncryption(fz_context* ctx);
    // The entries are enciphered and their key is not known yet.
    bool locked() const { return m_storedLocked && !m_crypt->known(); }
    // The archive's entries are enciphered: read them whole through read().
    bool enciphered() const { return m_storedLocked; }
    // The encryption entry to save with the package, null when there is none.
    const std::shared_ptr<Crypt>& crypt() const { return m_crypt; }
    void setCrypt(const std::shared_ptr<Crypt>& crypt) { m_crypt = crypt; }
    // Saving enciphers the entries.
    bool savesLocked() const { return m_crypt && m_crypt->locksContent(); }

    // Installed faces in use by the package's documents.
    FontCache& fonts() { return m_fonts; }

private:
    Package() = default;
    void index();
    // Position in m_order of the entry a normalised path names (exact, else without case); -1
    // when there is none.
    long entryIndex(const std::string& path) const;
    // read() and readHead(): a part is read when head is below the entry's size.
    fz_buffer* readEntry(fz_context* ctx, const std::string& path, size_t limit, size_t head);
    // Plain bytes of an enciphered entry; null when it does not decipher.
    fz_buffer* readEnciphered(fz_context* ctx, const std::string& path, const ZipEntry& entry, size_t limit);

    std::shared_ptr<ByteSource> m_archive;
    bool m_open = false;
    std::vector<ZipEntry> m_zip;                    // the archive's entries, first in m_order
    std::unordered_map<std::string, long> m_exact;  // normalised → position in m_order
    std::unordered_map<std::string, long> m_folded; // lower-cased normalised → position
    mutable std::mutex m_readMutex;                 // guards m_bad and m_altered: reads run on several threads
    // Entries that failed once, with the largest limit they failed within (SIZE_MAX: damaged);
    // a read within no more than that is not tried again.
    std::unordered_map<std::string, size_t> m_bad;
    std::unordered_set<long> m_altered;             // entries read to another size or CRC than stated
    std::vector<std::string> m_order;               // stored names as listed
    std::unordered_map<std::string, fz_buffer*> m_changed; // normalised path → new content
    uint64_t m_revision = 0;
    FontCache m_fonts;
    std::shared_ptr<Crypt> m_crypt;
    bool m_storedLocked = false; // the archive's entries are enciphered
};

} // namespace kestrum::ofd
