// One archive entry read in order and inflated as it is read, never held whole in memory.
#pragma once

#include "ofd/ofd-zip-reader.h"

#include <cstdint>
#include <memory>
#include <vector>

struct z_stream_s;

namespace kestrum::ofd {

class ZipEntryStream {
public:
    // Bytes an entry may inflate to for each stored byte before it is taken as damaged.
    static constexpr uint64_t kMaxInflation = 1000;

    ZipEntryStream(std::shared_ptr<ByteSource> archive, const ZipEntry& entry);
    ~ZipEntryStream();
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;

    // The size the directory declares.
    uint64_t size() const { return m_entry.size; }
    // Up to n next bytes; 0 at the end, and from the moment the entry turns out encrypted,
    // damaged, cut short, longer than declared, inflating past kMaxInflation times its stored
    // size, or not matching its CRC (the chunk that shows it is held back).
    size_t read(unsigned char* out, size_t n);
    bool failed() const { return m_failed; }

private:
    size_t fail()
    {
        m_failed = true;
        return 0;
    }
    size_t finish(size_t got);

    std::shared_ptr<ByteSource> m_archive;
    ZipEntry m_entry;
    uint64_t m_next = 0; // archive offset of the next stored byte
    uint64_t m_left = 0; // stored bytes not read yet
    uint64_t m_done = 0; // bytes handed out
    uint32_t m_crc = 0;
    bool m_failed = false;
    bool m_ended = false;
    std::unique_ptr<z_stream_s> m_z;
    std::vector<unsigned char> m_in;
};

} // namespace kestrum::ofd
