// A ZIP archive written into an output entry by entry, with deflated entries (MuPDF's ZIP writer
// stores its entries uncompressed).
#pragma once

#include "ofd/ofd-zip-names.h"
#include "ofd/ofd-zip-reader.h"

#include <mupdf/fitz.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct z_stream_s;

namespace kestrum {
class SpoolFile;
}

namespace kestrum::ofd {

class ZipWriter {
public:
    // Writes into out (borrowed; it must outlive the writer).
    explicit ZipWriter(fz_context* ctx, fz_output* out);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Names are flagged as savedNameFlag says: nameFlags are the flags the name was read with,
    // kNewName for a name not read from an archive.
    // Adds an entry; throws when it cannot.
    void add(const std::string& name, const unsigned char* data, size_t size, int nameFlags = kNewName);
    // Adds an entry stored without compression, for bytes that do not compress (ciphertext).
    void addStored(const std::string& name, const unsigned char* data, size_t size, int nameFlags = kNewName);
    // Adds an entry as another archive stores it: its bytes, method and CRC are copied, and its
    // name's UTF-8 flag.
    void addPacked(const std::string& name, const ZipPacked& packed);
    // Adds an entry stored as it is, read from the spool file in chunks; throws when it cannot.
    void addSpooled(const std::string& name, const SpoolFile& file);
    // Writes the central directory and the end record (after ZIP64 end records when there are
    // 65,535 entries or more, or the directory lies past 4 GiB); nothing may be added afterwards.
    // Entries of 4 GiB or more, and entries past 4 GiB, have ZIP64 fields.
    void close();
    // Bytes written so far.
    uint64_t written() const { return m_size; }
    // With always, writers made afterwards give every size, offset and count in ZIP64 fields and
    // end records, the fields they stand for saturated, as past 4 GiB; for tests of readers of
    // that form. Otherwise only where needed.
    static void setZip64Always(bool always);

private:
    void append(const void* data, size_t size);
    // Writes the local header and body of one entry and records its central header.
    void writeEntry(const std::string& name, uint16_t method, uint32_t crc, const unsigned char* body,
                    size_t bodySize, size_t size, int nameFlags);
    // Writes the local header of one entry whose body follows and records its central header.
    void writeHeaders(const std::string& name, uint16_t method, uint32_t crc, uint64_t bodySize, uint64_t size,
                      int nameFlags);

    // Deflates one entry into m_packed.
    void deflateEntry(const unsigned char* data, size_t size);
    static uint32_t crcOf(const unsigned char* data, size_t size);
    // Gives a large output buffer back once its entry is written.
    void letPackedGo();

    fz_context* m_ctx;
    fz_output* m_out;
    uint64_t m_size = 0; // bytes written
    std::string m_central;
    uint32_t m_count = 0;
    bool m_zip64Always;
    // One compressor for every entry: its state is large, and packages have many small entries.
    std::unique_ptr<z_stream_s> m_deflate;
    std::vector<unsigned char> m_packed;
};

} // namespace kestrum::ofd
