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

// Entries of the central directory in stored order, at most maxEntries. Throws
// std::runtime_error when the bytes hold no central directory.
std::vector<ZipEntry> readZipDirectory(ByteSource& archive, size_t maxEntries);

// Altered: the bytes were read, but not to the size and CRC the directory states.
enum class ZipRead { Ok, Altered, Damaged, TooLarge };

// The entry's bytes in a new buffer (the caller drops it) with *result Ok or Altered, or null
// with *result Damaged or TooLarge (more than limit bytes, as the directory states or once
// inflated). A deflated entry cut short gives what it holds, as MuPDF's reader does. With head
// below the entry's size, about its first head bytes are read (Ok, not checked). Throws FzError
// on memory failure.
fz_buffer* readZipEntry(fz_context* ctx, ByteSource& archive, const ZipEntry& entry, size_t limit, ZipRead* result,
                        size_t head = SIZE_MAX);

// The name the entry's local header gives; false when the header is not there.
bool readLocalName(ByteSource& archive, const ZipEntry& entry, std::string* name);

// True with *packed filled when the entry can be copied as it is stored: not encrypted, stored
// (at its full size) or deflated, and whole within the archive. Nothing is inflated: whether
// the bytes match their CRC is found when the entry is read.
bool intactZipEntry(ByteSource& archive, const ZipEntry& entry, ZipPacked* packed);

} // namespace kestrum::ofd
