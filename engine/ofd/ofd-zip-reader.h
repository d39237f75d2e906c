// The central directory of a ZIP archive held in memory, and its entries inflated on demand.
// Entries are reached by position, so a package with many entries is read in linear time.
#pragma once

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
};

// An entry's bytes as the archive stores them.
struct ZipPacked {
    uint16_t method = 0;
    uint32_t crc = 0;
    const unsigned char* data = nullptr; // within the archive
    uint64_t packedSize = 0;
    uint64_t size = 0;
};

// Entries of the central directory in stored order, at most maxEntries. Throws
// std::runtime_error when the bytes hold no central directory.
std::vector<ZipEntry> readZipDirectory(const unsigned char* data, size_t size, size_t maxEntries);

enum class ZipRead { Ok, Damaged, TooLarge };

// The entry's bytes in a new buffer (the caller drops it), or null with *result Damaged or
// TooLarge (more than limit bytes, as the directory states or once inflated). A deflated entry
// cut short gives what it holds, as MuPDF's reader does. Throws FzError on memory failure.
fz_buffer* readZipEntry(fz_context* ctx, const unsigned char* data, size_t size, const ZipEntry& entry, size_t limit,
                        ZipRead* result);

// True with *packed filled when the entry can be copied as it is stored: not encrypted, stored
// or deflated, whole within the archive, and unpacking to exactly the size and CRC the
// directory states.
bool intactZipEntry(const unsigned char* data, size_t size, const ZipEntry& entry, ZipPacked* packed);

} // namespace kestrum::ofd
