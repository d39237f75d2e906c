// How ZIP readers read an entry's stored name: as UTF-8 when it is flagged so, else each in its
// own way (cp437 by the format, GBK or GB18030 where Chinese tools wrote it, the bytes as they
// are, or the Unicode Path field a tool recorded beside it), and how a file system that
// normalises names compares them.
#pragma once

#include "core/strings.h" // isUtf8

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrum::ofd {

// A way of reading the names of entries not flagged UTF-8, with names compared in NFC or not:
// cp437 by the format, GBK or GB18030 where Chinese tools wrote them, the bytes as they are, or
// the Info-ZIP Unicode Path field a tool recorded beside the name (taken whatever the flag).
enum class NameReading {
    Cp437,
    Gbk,
    Gb18030,
    Bytes,
    UnicodePath,
    Cp437Nfc,
    GbkNfc,
    Gb18030Nfc,
    BytesNfc,
    UnicodePathNfc,
};
constexpr NameReading kNameReadings[] = {NameReading::Cp437,    NameReading::Gbk,         NameReading::Gb18030,
                                         NameReading::Bytes,    NameReading::UnicodePath, NameReading::Cp437Nfc,
                                         NameReading::GbkNfc,   NameReading::Gb18030Nfc,  NameReading::BytesNfc,
                                         NameReading::UnicodePathNfc};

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

// Reads names in one encoding (iconv's name for it); one per thread at a time.
class EncodedNames {
public:
    explicit EncodedNames(const char* encoding);
    ~EncodedNames();
    EncodedNames(const EncodedNames&) = delete;
    EncodedNames& operator=(const EncodedNames&) = delete;
    // The characters of the bytes, in UTF-8, read whole.
    NameRead read(const std::string& bytes, std::string* out);

private:
    void* m_iconv;
};

// The GBK and GB18030 readers of names.
struct NameDecoders {
    EncodedNames gbk{"GBK"};
    EncodedNames gb18030{"GB18030"};
};

// A stored name as the archive gives it: its bytes, its general purpose flags, and the text of
// the Unicode Path field recorded beside it (null when there is none).
struct StoredName {
    const std::string& bytes;
    uint16_t flags;
    const std::string* unicodePath;
};

// The name a reading gives a stored name.
NameRead readName(const StoredName& name, NameReading how, NameDecoders& decoders, std::string* out);

// What lookups read a stored name as: a name flagged UTF-8 (or ASCII, without a Unicode Path)
// as itself; any other as UTF-8 where its bytes are, as GBK, as GB18030 and as its Unicode
// Path, in that order, with the reading that gave each. A reading that fails adds nothing.
struct NameText {
    NameReading how;
    std::string text;
};
std::vector<NameText> nameTexts(const StoredName& name, NameDecoders& decoders);
// Whether every reader reads the stored name as its bytes: ASCII or flagged UTF-8, with no
// Unicode Path naming it otherwise.
bool readAsStored(const StoredName& name);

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
