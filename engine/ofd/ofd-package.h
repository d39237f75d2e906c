// The OFD package: a ZIP archive read on demand (its directory at open, an entry's bytes when
// asked). One table of its entries, made when it opens, answers every lookup: a name reaches the
// row of the stored entry it names, and everything that compares parts compares rows.
#pragma once

#include "core/fz-holders.h"
#include "ofd/ofd-crypto.h"
#include "ofd/ofd-font-cache.h"
#include "ofd/ofd-xml-budget.h"
#include "ofd/ofd-zip-names.h"
#include "ofd/ofd-zip-reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrum::ofd {

// Size limits for one entry once inflated.
constexpr size_t kMaxXmlEntry = 64u << 20;
constexpr size_t kMaxBinaryEntry = 128u << 20;
// Bytes the check of a package's entry data (ZipDataCheck) inflates at most: as many as one
// verification hashes.
constexpr uint64_t kMaxCheckedData = uint64_t(1) << 30;

class Package;

// A part as the package's table knows it: the row of the stored entry a name reaches, or, for a
// name the package does not hold (yet), the part that name would be. Two parts are equal when
// they are one row; made by the package only.
class Part {
public:
    Part() = default;
    // No part: the name was empty, held NUL or climbed above the package root.
    bool empty() const { return m_key.empty(); }
    // The part's name: the stored entry's as the table reads it (see Package), normalised, else
    // the name asked for, normalised. For texts and for writing a new entry.
    const std::string& name() const { return m_name; }
    // Row of the table; -1 when the package holds no such entry, or the name is ambiguous.
    long row() const { return m_row; }
    // The name reaches more than one entry, each in another reading of stored names: which one
    // it names is not known, and reading it fails (as a drawing left in part).
    bool ambiguous() const { return m_ambiguous; }
    // For an entry whose stored name reads as several names: the one this part was asked by
    // (normalised); empty otherwise.
    const std::string& reading() const { return m_reading; }

    friend bool operator==(const Part& a, const Part& b) { return a.m_key == b.m_key; }
    friend bool operator!=(const Part& a, const Part& b) { return a.m_key != b.m_key; }
    friend bool operator<(const Part& a, const Part& b) { return a.m_key < b.m_key; }

private:
    friend class Package;
    std::string m_key;
    std::string m_name;
    long m_row = -1;
    bool m_ambiguous = false;
    std::string m_reading;
};

// What makes a package ambiguous: other readers could read another entry than this engine does.
struct Ambiguity {
    enum Kind {
        SameName,   // two entries one name: a duplicate, or a spelling that differs only in case,
                    // separators, "./" or "..", or a folder entry named as a part; or a name
                    // another reader reads as another entry's (cp437, GBK, GB18030, the bytes,
                    // the Unicode Path, NFC)
        FolderData, // a folder entry holding data
        LocalName,  // the local header names another file than the central directory
        PathField,  // a Unicode Path field not made for the name stored beside it (its CRC or version
                    // is another's, or it is cut short): readers that check it read the stored
                    // bytes, others the field (second: the field's name; empty when cut short)
        BadName,    // a name no part can have (NUL, climbing above the root)
        Unread,     // a name a reader's decoding could not read whole, though it may be of its
                    // encoding (second: the reading's label)
        Layout,     // the archive is not laid out as every reader reads it alike (see layout)
    };
    Kind kind = SameName;
    std::string first;  // stored name (the entry this engine reads, for SameName)
    std::string second; // the other entry's stored name, or the local header's name
    Part part;          // the part concerned, when the name reaches one
    Part otherPart;     // for names another reader reads alike: the other entry's part
    ZipLayoutFault layout; // for Layout
};

// Which rows a package served and how, for tests of what a check covers: read (to draw, parse
// or check), or verified (hashed for a reference, or checked as a signature's own file).
class PartTrace {
public:
    enum Use : unsigned { Read = 1, Verified = 2 };
    void note(long row, Use use);
    // Uses by row, and how many times each row was read.
    std::vector<unsigned> uses() const;
    std::vector<uint64_t> reads() const;

private:
    mutable std::mutex m_mutex;
    std::vector<unsigned> m_uses;
    std::vector<uint64_t> m_reads;
};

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
    // Normal form of a package path: '/' separators, no leading '/', no "." or empty segments,
    // ".." resolved; empty when it climbs above the root or holds NUL. For building paths; the
    // table compares them.
    static std::string normalise(const std::string& path);

    // The part a path names. A stored name not flagged UTF-8 is found under each reading of it
    // that lookups take (see nameTexts): under its one text when they agree, else under each;
    // a name more than one entry gives in different readings is ambiguous.
    Part part(const std::string& path) const;
    // Every part the package holds, in stored order (entries added by put() at the end): the row
    // reading reaches for each name; folder entries and the other entries of an ambiguous name are
    // no parts.
    std::vector<Part> parts() const;
    // Whether the package holds an entry of that name (an ambiguous name too).
    bool has(const std::string& path) const
    {
        const Part p = part(path);
        return p.row() >= 0 || p.ambiguous();
    }
    // Whether the part lies in folder (a package path ending in '/'), as lookups find parts.
    static bool inFolder(const Part& part, const std::string& folder);
    static bool inFolder(const std::string& path, const std::string& folder);
    // Whether two paths name one part, as lookups find parts.
    static bool samePath(const std::string& a, const std::string& b);
    // Whether a path is named as an XML file (".xml" in any case).
    static bool xmlNamed(const std::string& path);

    // What makes the package ambiguous (the local headers are read on first call), but for the
    // data of its entries (see dataCheck); empty when nothing does. Names are compared as the
    // table compares them, and as other readers read them (see ofd-zip-names.h).
    std::vector<Ambiguity> ambiguities() const;
    // The check of the data of the archive's entries, within kMaxCheckedData: run once, by
    // whoever asks first, without the package's locks.
    const std::shared_ptr<ZipDataCheck>& dataCheck() const { return m_dataCheck; }

    // The whole entry when it exists and inflates to at most limit bytes; null otherwise.
    // The caller drops the buffer. Throws FzError on memory failure.
    fz_buffer* read(fz_context* ctx, const std::string& path, size_t limit);
    fz_buffer* read(fz_context* ctx, const Part& part, size_t limit);
    // The entry's first head bytes or more (all of a shorter or replaced entry), unchecked; null
    // when it cannot be read.
    fz_buffer* readHead(fz_context* ctx, const Part& part, size_t head);
    // Whether a whole read of the part found bytes of another size or CRC than its records state.
    bool altered(const Part& part) const;
    // Parses an XML entry for the caller's use within the operation; false when missing, too
    // large, past the budget or not well-formed. What it builds is taken from the budget (null:
    // one of this call's own), which counts the tree as held until it ends.
    bool readXml(fz_context* ctx, const std::string& path, pugi::xml_document* doc, XmlBudget* budget = nullptr);
    bool readXml(fz_context* ctx, const Part& part, pugi::xml_document* doc, XmlBudget* budget = nullptr);
    // Parses an XML entry the caller keeps between operations (within kMaxKeptXml held in all);
    // *charge counts it as held while the caller keeps it. Otherwise as readXml.
    bool readKept(fz_context* ctx, const Part& part, pugi::xml_document* doc, XmlBudget* budget, XmlCharge* charge);
    // Parses bytes the caller read from the part, as readXml does (charge null) or, with a charge,
    // handing the tree's charge to the caller (within kMaxKeptXml held when kept).
    bool parseBytes(const Part& part, const fz_buffer* bytes, pugi::xml_document* doc, XmlBudget* budget,
                    XmlCharge* charge, bool kept);
    // As readXml, for a page's content drawn within the budget: a part that does not fit what is
    // left of it is parsed as far as it fits (whole elements, and those its start leaves open with
    // what they hold up to the cut), leaving a quarter of what was left to the parts drawn after it;
    // the budget then says a part was left out. False when no start of it fits or parses.
    bool readXmlInPart(fz_context* ctx, const Part& part, pugi::xml_document* doc, XmlBudget* budget);
    // The part's XML parsed once while it is unchanged (within kMaxSharedXml kept in all, beyond
    // which each call parses anew); null when missing, too large, past the budget or not
    // well-formed. What it builds is taken from the budget (null: one of this call's own), also
    // when it was parsed before; the tree counts as held while it is referenced.
    std::shared_ptr<const pugi::xml_document> sharedXml(fz_context* ctx, const Part& part, XmlBudget* budget = nullptr);
    // The whole entry when its bytes fit what is left of budget (nothing taken from it); null
    // otherwise. An entry stated larger than what is left, or known to build more, is not read,
    // and spends the budget.
    fz_buffer* readWithin(fz_context* ctx, const Part& part, XmlBudget* budget);
    // The package's parsed XML, counted.
    const XmlMeter& xmlMeter() const { return *m_meter; }
    // Whether the part may hold XML: named ".xml", or of another name when the parser could find
    // an element in it and it is not too large to be read as XML (whether it does, parsing tells).
    bool holdsXml(fz_context* ctx, const Part& part);
    // The entry's bytes as the archive stores them, when no put() replaced it, the saved package
    // enciphers as the stored one does, they can be copied as they are (see intactZipEntry) and
    // no read found them altered; false otherwise. Valid while the package is open.
    bool packed(long row, ZipPacked* out) const;
    // Replaces the part at a normalised path, or adds it at the end: reads answer these bytes
    // and saving stores them. A reference on data is taken. A part added takes nameFlags as the
    // flags its name was read with (see savedNameFlag); a part replaced keeps its own. Throws
    // std::invalid_argument for a path that is not normal or is ambiguous.
    void put(fz_context* ctx, const std::string& path, fz_buffer* data, int nameFlags = kNewName);
    // Adds a part (or replaces one) whose bytes are another archive's entry as it stores them:
    // reads inflate them from there and saving copies them as they are. For moving parts from one
    // package to another without inflating them; nameFlags as for put().
    void putEntry(fz_context* ctx, const std::string& path, const std::shared_ptr<ByteSource>& archive,
                  const ZipEntry& entry, int nameFlags);
    // The first name reading reached that more than one entry gives, each in another reading
    // (see Part::ambiguous), as a line of text shows it; empty when none was.
    std::string ambiguousRead() const;
    // Whether put() or putEntry() gave the part other bytes than the archive's.
    bool replaced(const Part& part) const
    {
        return part.row() >= 0 && (m_changed.count(part.row()) || m_foreign.count(part.row()));
    }
    // The archive entry of a part when no put() replaced it, with the archive holding it (this
    // package's, or another's for putEntry); false otherwise.
    bool zipEntry(const Part& part, ZipEntry* out, std::shared_ptr<ByteSource>* archive = nullptr) const;
    // The bytes the part reads to: once read whole, what it read to; before, what its archive
    // entry states, within what its stored bytes inflate to at most. 0 for no part.
    uint64_t partBytes(const Part& part) const;
    // The bytes one XML part of the package may read to: kMaxXmlEntry, more in a larger package.
    size_t xmlPartLimit() const { return xmlPartLimitOf(m_bytes->total()); }
    // The same for a package of that many bytes.
    static size_t xmlPartLimitOf(uint64_t bytes) { return grownBound(bytes, kMaxXmlEntry, kXmlPartPerByte); }
    // Bytes of the archive as stored.
    uint64_t storedSize() const { return m_archive ? m_archive->size() : 0; }
    // The bytes the package holds now: the archive's and those of the parts put since.
    std::shared_ptr<const PackageBytes> bytes() const { return m_bytes; }
    // Changes with every put.
    uint64_t revision() const { return m_revision; }

    // Rows of the table, for saving: every stored entry in order, then those put() added.
    struct Row {
        std::string stored; // the name as stored
        Part part;          // empty when the name can be no part
        bool folder = false;  // a folder entry without data, saved as one (one holding data keeps it, as others do)
        bool reached = false; // reading reaches this row by its name (not a folder or another entry's twin)
        int nameFlags = kNewName; // the flags its name was read with (see savedNameFlag)
        // Every reader reads the stored name as its bytes (see readAsStored), so it is the name.
        bool asStored = true;
        // Its name was read in another encoding than its bytes (GBK, GB18030, its Unicode Path).
        bool renamed = false;
        // The names, normalised, a stored name not flagged UTF-8 reads as: its one name, or each
        // of several (lookups find the row under each); empty when none reads whole.
        std::vector<std::string> readings;
        // Those its stored bytes and flags give without a Unicode Path field, as a save that
        // keeps them writes them (it writes no such field); its name when it is read as stored.
        std::vector<std::string> ownReadings;
        // Of several readings, the one the tool that stored it meant when nothing else tells: the
        // Unicode Path made for the stored name, else what the system the entry was made on
        // reads the bytes as (UTF-8 on Unix and macOS; GBK, else GB18030, on MS-DOS and
        // Windows); empty when none of them is among the readings.
        std::string meant;
    };
    size_t rowCount() const { return m_rows.size(); }
    Row row(long at) const;

    // The encryption entry's part (it may be absent).
    Part encryptionPart() const { return part(kEncryptionsEntry); }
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

    // How its rows were used since the package opened.
    const std::shared_ptr<PartTrace>& trace() const { return m_trace; }

private:
    struct Entry {
        std::string stored;
        std::string name; // normalised, of its one reading or else as stored; empty when the name can be no part
        std::string key;  // what lookups compare
        // For a name not read as stored, normalised: more than one, lookups find it under each.
        std::vector<std::string> readings;
        std::vector<std::string> ownReadings; // see Row
        std::string meant;                    // see Row
        std::string via;  // how its name was read, as a text shows it (" (GBK)")
        bool asStored = true; // every reader reads the stored name as its bytes
        bool pathOtherwise = false; // its Unicode Path field gives a name its bytes do not read as
        bool folder = false;
        long zip = -1; // position in m_zip; -1 for entries put() added
        int nameFlags = kNewName; // the flags its name was read with, from this archive or another
    };

    Package() = default;
    void index();
    void addRow(const std::string& stored, long zip, int nameFlags);
    Part partOf(long at) const;
    // The row a key reaches: -1 when none does, -2 when it is ambiguous.
    long rowOfKey(const std::string& key) const;
    // Whether two rows are named by the key as entries of one stored name are: a duplicate, or a
    // spelling that differs only in case or separators.
    bool sameStoredName(const Entry& a, const Entry& b, const std::string& key) const;
    // The row of a part to read; notes a drawing left in part for an ambiguous name, and the name.
    long rowToRead(const Part& part) const;
    // Whether reading reaches the row by its name: no folder, no other entry's twin.
    bool reached(long at) const;
    // Row of a normalised path, added with the name flags given when there is none; its earlier
    // content is dropped.
    long rowFor(fz_context* ctx, const std::string& path, int nameFlags);
    // Rows whose names other readers read as another row's (see ambiguities).
    void nameTwins(std::vector<Ambiguity>* out) const;
    fz_buffer* readRow(fz_context* ctx, long at, size_t limit, size_t head);
    // readRow's read of a row no put() replaced.
    fz_buffer* readStored(fz_context* ctx, long at, size_t limit, size_t head);
    // Plain bytes of an enciphered entry; null when it does not decipher.
    fz_buffer* readEnciphered(fz_context* ctx, long at, const ZipEntry& entry, size_t limit);

    std::shared_ptr<ByteSource> m_archive;
    bool m_open = false;
    std::shared_ptr<const std::vector<ZipEntry>> m_zip; // the archive's entries
    std::shared_ptr<ZipDataCheck> m_dataCheck;
    uint64_t m_directoryOffset = 0;
    ZipLayoutFault m_tailFault; // what the directory and the records after it show
    std::vector<Entry> m_rows;     // the table: the archive's entries in order, then new ones
    // The rows a key names: the first, how many, and whether two of them are named so in
    // different readings (not entries of one stored name).
    struct Named {
        long first = -1;
        size_t count = 0;
        bool ambiguous = false;
    };
    std::unordered_map<std::string, Named> m_byKey;
    std::unique_ptr<NameDecoders> m_decoders;
    // Guards m_bad, m_altered, m_ambiguousRead and m_localNames: reads run on several threads.
    mutable std::mutex m_readMutex;
    // Rows that failed once, with the largest limit they failed within (SIZE_MAX: damaged); a
    // read within no more than that is not tried again.
    std::unordered_map<long, size_t> m_bad;
    std::vector<bool> m_altered; // rows read to another size or CRC than stated
    mutable std::string m_ambiguousRead; // see ambiguousRead()
    mutable bool m_localNamesRead = false;
    mutable std::vector<Ambiguity> m_localNames; // and the layout's first fault before the directory
    std::unordered_map<long, fz_buffer*> m_changed; // row → new content
    struct Foreign {
        std::shared_ptr<ByteSource> archive;
        ZipEntry entry;
    };
    std::unordered_map<long, Foreign> m_foreign; // row → another archive's entry (putEntry)
    // Parses a part within budget into doc; its charge goes to *charge (null: the budget holds
    // it), within kMaxKeptXml held when kept, else kMaxHeldXml.
    bool parsePart(fz_context* ctx, const Part& part, pugi::xml_document* doc, XmlBudget* budget, XmlCharge* charge,
                   bool kept);
    // Parses text whose cost was counted, or with start a start of a part cut where markup starts,
    // as parsePart does.
    bool parseCounted(const unsigned char* data, size_t size, size_t cost, bool start, pugi::xml_document* doc,
                      XmlBudget* budget, XmlCharge* charge, bool kept);
    struct SharedXml {
        std::shared_ptr<const pugi::xml_document> xml;
        size_t cost = 0;
    };
    std::unordered_map<long, SharedXml> m_sharedXml; // under m_readMutex
    size_t m_sharedCost = 0;
    std::unordered_map<long, size_t> m_xmlCost; // what a row's XML builds, once known; under m_readMutex
    std::unordered_map<long, uint64_t> m_readBytes; // what a row read to, once read whole; under m_readMutex
    std::shared_ptr<XmlMeter> m_meter = std::make_shared<XmlMeter>();
    std::shared_ptr<PackageBytes> m_bytes;
    uint64_t m_revision = 0;
    FontCache m_fonts;
    std::shared_ptr<Crypt> m_crypt;
    bool m_storedLocked = false; // the archive's entries are enciphered
    std::shared_ptr<PartTrace> m_trace = std::make_shared<PartTrace>();
};

} // namespace kestrum::ofd
