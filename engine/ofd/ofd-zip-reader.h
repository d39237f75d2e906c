// The central directory of a ZIP archive, and its entries read and inflated on demand.
// Entries are reached by position, so a package with many entries is read in linear time.
#pragma once

#include "core/byte-source.h"

#include <mupdf/fitz.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrum::ofd {

struct ZipEntry {
    std::string name; // as stored
    uint64_t headerOffset = 0;
    uint64_t packedSize = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    uint16_t method = 0; // 0 stored, 8 deflated
    uint16_t flags = 0;
    bool hasUnicodePath = false; // an Info-ZIP Unicode path field names it too
    std::string unicodePath;     // the name that field gives
    bool otherName = false;      // that field is broken: what it names is not known
    // The field was made for the name stored (version 1, the CRC of the stored bytes): readers
    // that check it take it as the name. Otherwise some readers take it and others the bytes.
    bool pathOfName = false;
    // The system the central record says made the entry ("version made by", high byte): 0 MS-DOS,
    // 3 Unix, 10 Windows NTFS, 14 VFAT, 19 macOS and so on.
    uint8_t madeBy = 0;
};

// An entry's bytes as the archive stores them.
struct ZipPacked {
    uint16_t method = 0;
    uint32_t crc = 0;
    ByteSource* source = nullptr; // the archive
    uint64_t offset = 0;          // of the bytes within the archive
    uint64_t packedSize = 0;
    uint64_t size = 0;
    uint16_t flags = 0; // the entry's general purpose flags
};

// Where an archive departs from the one layout every ZIP reader reads alike: local entries end to
// end from its first byte, each as its central record states it (a data descriptor after the data
// where flagged), then the central directory, the ZIP64 end records if any, and the end record.
// Elsewhere other readers may find other entries than the directory this engine reads.
struct ZipLayoutFault {
    enum Kind {
        None,
        Unaccounted, // bytes at offset no record accounts for: a prefix, a gap, an entry no record names
        Overlap,     // the entry's bytes overlap another's or the directory's
        LocalHeader, // the entry's local header or data descriptor is missing or disagrees with its record
        Encrypted,   // the entry is flagged encrypted
        SecondEnd,   // an end record at offset follows the directory: a second directory
        Zip64,       // ZIP64 end records that disagree with the end record or lie elsewhere
        Counts,      // the end record states other counts or sizes than the directory has, or disks
        Cut,         // more entries than the bound: the directory was not read whole
        Comment,     // the end record's comment holds another record, or runs past the end
        Method,      // the entry is neither stored nor deflated: where its data ends is not known
        StreamEnd,   // the entry's deflate stream ends before its stated compressed size: readers that
                     // stream read on from there
        Content,     // the entry's data runs past its stated compressed size, or reads to another size
                     // or CRC than stated
        StoredEnd,   // stored data flagged with a data descriptor that lacks its signature: a reader
                     // that streams cannot tell where the data ends
        DescriptorInData, // stored data flagged with a data descriptor holds, before its end, a
                          // descriptor's signature followed by the CRC or the count of the bytes
                          // before it: a reader that streams ends the entry there
    };
    Kind kind = None;
    uint64_t offset = 0;
    std::string name; // the entry's stored name
};

struct ZipDirectory {
    std::vector<ZipEntry> entries; // in stored order
    uint64_t offset = 0;           // of the directory as read
    ZipLayoutFault tail;           // what the directory and the records after it show
};

// Entries of the central directory in stored order, at most maxEntries (a directory of more is
// not read whole: tail says Cut). Throws std::runtime_error when the bytes hold no central
// directory.
ZipDirectory readZipDirectory(ByteSource& archive, size_t maxEntries);

// Reads the local header of every entry once, and its data descriptor: the first fault of the
// layout before the directory (None when the entries lie end to end from the first byte up to
// it, as their records state, each stored or deflated), and in *localNames the name each local
// header gives, in stored order (with " (Unicode Path)" when its Unicode path field names it
// otherwise than the central record's, or its name does; the stored name when the header is
// missing). Stored data must be of its stated
// size; deflated data is checked by ZipDataCheck.
ZipLayoutFault checkZipEntries(ByteSource& archive, const std::vector<ZipEntry>& entries, uint64_t directoryOffset,
                               std::vector<std::string>* localNames);

// Whether the data of every deflated entry reads as its records state to every reader: its
// deflate stream ends exactly at its stated compressed size (a reader that streams goes on from
// where the stream ends) and inflates to the stated size and CRC; and whether stored data
// followed by a data descriptor ends, for a reader that streams, where it does (no descriptor a
// streaming reader takes within it) and has the stated CRC. Checked once, within a bound of the
// bytes those entries read to, on whichever thread asks first and without the package's locks;
// the entries and the archive are shared with the package.
class ZipDataCheck {
public:
    enum class Result { Sound, Fault, TooLarge, Cancelled };

    ZipDataCheck(std::shared_ptr<ByteSource> archive, std::shared_ptr<const std::vector<ZipEntry>> entries,
                 uint64_t bound);
    // Bytes a check still reads: the stated sizes of the entries it checks; 0 once checked, or
    // when they pass the bound.
    uint64_t pending() const;
    // Checks unless checked before. advance (may be empty) is told the bytes inflated as they are;
    // its false answer cancels (Cancelled: a later call checks anew). TooLarge: the stated sizes
    // pass the bound, nothing was inflated. *fault tells the first entry at fault.
    Result run(const std::function<bool(uint64_t)>& advance, ZipLayoutFault* fault);

private:
    // Whether the check reads the entry's data: deflated, or stored with a data descriptor.
    static bool checked(const ZipEntry& e);

    std::shared_ptr<ByteSource> m_archive;
    std::shared_ptr<const std::vector<ZipEntry>> m_entries;
    uint64_t m_bound;
    uint64_t m_stated = 0; // sizes of the entries checked, saturating
    std::mutex m_mutex;   // held through a check: a second caller waits for its result
    std::atomic<bool> m_done{false};
    Result m_result = Result::Sound;
    ZipLayoutFault m_fault;
};

// Altered: the bytes were read, but not to the size and CRC the directory states.
enum class ZipRead { Ok, Altered, Damaged, TooLarge };

// The entry's bytes in a new buffer (the caller drops it) with *result Ok or Altered, or null
// with *result Damaged or TooLarge (more than limit bytes, as the directory states or once
// inflated). A deflated entry cut short gives what it holds, as MuPDF's reader does. With head
// below the entry's size, about its first head bytes are read (Ok, not checked). Throws FzError
// on memory failure.
fz_buffer* readZipEntry(fz_context* ctx, ByteSource& archive, const ZipEntry& entry, size_t limit, ZipRead* result,
                        size_t head = SIZE_MAX);

// True with *packed filled when the entry can be copied as it is stored: not encrypted, stored
// (at its full size) or deflated, and whole within the archive. Nothing is inflated: whether
// the bytes match their CRC is found when the entry is read.
bool intactZipEntry(ByteSource& archive, const ZipEntry& entry, ZipPacked* packed);

} // namespace kestrum::ofd
