// The central directory of a ZIP archive, and its entries read and inflated on demand.
// Entries are reached by position, so a package with many entries is read in linear time.
#pragma once

#include "core/byte-source.h"

#include <mupdf/fitz.h>

#include <cstdint>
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
    bool otherName = false; // an extra field gives the entry another name than this one
};

// An entry's bytes as the archive stores them.
struct ZipPacked {
    uint16_t method = 0;
    uint32_t crc = 0;
    ByteSource* source = nullptr; // the archive
    uint64_t offset = 0;          // of the bytes within the archive
    uint64_t packedSize = 0;
    uint64_t size = 0;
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

// Reads the local header of every entry once (and inflates the data of those flagged with a data
// descriptor, to find where a reader that streams finds its end): the first fault of the layout
// before the directory
// (None when the entries lie end to end from the first byte up to it, as their records state),
// and in *localNames the name each local header gives, in stored order (with " (Unicode Path)"
// when its Unicode path field names it otherwise; the stored name when the header is missing).
ZipLayoutFault checkZipEntries(ByteSource& archive, const std::vector<ZipEntry>& entries, uint64_t directoryOffset,
                               std::vector<std::string>* localNames);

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
