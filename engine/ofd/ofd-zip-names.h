// How ZIP readers read an entry's stored name: as UTF-8 when it is flagged so, else each in its
// own way (cp437 by the format, GBK where Chinese tools wrote it, or the bytes as they are), and
// how a file system that normalises names compares them.
#pragma once

#include "core/strings.h" // isUtf8

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrum::ofd {

// A way of reading the names of entries not flagged UTF-8, with names compared in NFC or not.
enum class NameReading { Cp437, Gbk, Bytes, Cp437Nfc, GbkNfc, BytesNfc };
constexpr NameReading kNameReadings[] = {NameReading::Cp437,    NameReading::Gbk,    NameReading::Cp437Nfc,
                                         NameReading::GbkNfc,   NameReading::BytesNfc};

// What a line of text says of a reading, after the name it gives: " (GBK)" and the like.
const char* readingLabel(NameReading how);

bool isAscii(const std::string& s);
// The cp437 characters of the bytes, in UTF-8.
std::string cp437Text(const std::string& bytes);
// NFC of UTF-8 text.
std::string nfcText(const std::string& utf8);

// What reading a name in an encoding gave: its text, nothing (the bytes are not of that
// encoding), or nothing for another reason (the decoder failed): the name is not known.
enum class NameRead { Text, NotOfEncoding, Failed };

// Reads GBK names; one per thread at a time.
class GbkNames {
public:
    GbkNames();
    ~GbkNames();
    GbkNames(const GbkNames&) = delete;
    GbkNames& operator=(const GbkNames&) = delete;
    // The GBK characters of the bytes, in UTF-8, read whole.
    NameRead read(const std::string& bytes, std::string* out);

private:
    void* m_iconv;
};

// The name a reading gives a stored name (flags: the entry's general purpose flags).
NameRead readName(const std::string& stored, uint16_t flags, NameReading how, GbkNames& gbk, std::string* out);

// The general purpose flags of a name put into the package anew, not read from an archive.
constexpr int kNewName = -1;
// The UTF-8 flag (0x0800 or 0) a name is saved with: kept as it was read (readFlags), so that
// every reader reads it as before; a new name beyond ASCII is flagged when it is UTF-8.
uint16_t savedNameFlag(const std::string& name, int readFlags);
// Whether every reader reads the name as saved alike, as its text: ASCII, or flagged UTF-8.
bool namedAlikeEverywhere(const std::string& name, int readFlags);

// The name as a line of text shows it: itself when it is UTF-8, else as a GBK reader shows it,
// else as a cp437 reader does; cut to at most `most` bytes, between characters.
std::string shownName(const std::string& stored, size_t most = SIZE_MAX);

} // namespace kestrum::ofd
