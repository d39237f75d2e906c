// What signing and verification read of a document body: the parts as saving would store them,
// and the body's list of signatures.
#pragma once

#include "core/byte-source.h"
#include "core/spool.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-zip-reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrum::ofd {

// Where a part's bytes are: taken while the document is locked, read without its lock.
struct PartSource {
    Part part;
    uint64_t size = 0;      // as stated beforehand
    bool held = false;      // the bytes are in `bytes`
    std::string bytes;
    std::shared_ptr<SpoolFile> spool;
    std::shared_ptr<ByteSource> archive; // a stored entry of the archive
    ZipEntry entry;
    std::shared_ptr<PartTrace> trace; // told which row was verified
};

// What one pass over a document reads at most, all parts together.
class ReadBound {
public:
    explicit ReadBound(uint64_t bound) : m_left(bound) {}
    // The most a read of at most limit bytes may take now.
    size_t room(size_t limit) const { return size_t(std::min<uint64_t>(m_left, limit)); }
    void spend(size_t bytes) { m_left -= std::min<uint64_t>(m_left, bytes); }

private:
    uint64_t m_left;
};

// What saving would store, part by part, as plain bytes.
class SavedParts {
public:
    SavedParts(fz_context* ctx, Document& doc);

    // Every part saving writes.
    std::vector<Part> names() const;
    // The part's bytes, at most limit of them; false when it is not in the package, is larger or
    // cannot be read.
    bool read(const std::string& path, std::string* out, size_t limit = kMaxBinaryEntry);
    // The same within what bound has left, which the bytes read are taken from. OverBound: the
    // part is there but does not fit what is left; Damaged: its stored bytes read to another size
    // or CRC than its records state (other readers refuse them), *out holds nothing.
    enum class Bounded { Read, Missing, OverBound, Damaged };
    Bounded read(const std::string& path, std::string* out, size_t limit, ReadBound& bound);
    // Whether saving writes the part.
    bool exists(const std::string& path) const;
    // Whether a read of the part gave stored bytes of another size or CRC than its records state.
    bool damaged(const std::string& path) const;
    // Whether saving writes the part from a model.
    bool changed(const Part& part) const { return m_changed.count(part) > 0; }
    Part partKey(const std::string& path) const { return m_doc.partKey(path); }
    // Where the part's bytes are; false when it is not in the package. Parts that can be read
    // only under the lock (changed, enciphered) are read now, when they are at most limit bytes.
    bool source(const std::string& path, size_t limit, PartSource* out);

private:
    fz_context* m_ctx;
    Document& m_doc;
    WrittenParts m_turned;
    std::unique_ptr<pugi::xml_document> m_listed;
    std::map<Part, const pugi::xml_document*> m_changed;
};

// The body's signature list: its path and its parsed form (the model's own when edited).
struct SignatureList {
    std::string path;
    const pugi::xml_document* xml = nullptr;
    pugi::xml_document scratch;
};

bool readList(fz_context* ctx, Document& doc, SignatureList* out);

// The listings of a signature list that are read; signing refuses to list more.
constexpr size_t kMaxSignatures = 1000;
// The references of one signature that are checked; signing refuses to write more.
constexpr size_t kMaxReferences = 10000;
// Bytes of signature files (Signature.xml and signed values) one pass over the signatures reads
// at most, all together; listing seals reads its seal files within the same bound.
constexpr uint64_t kMaxSignatureFilesRead = uint64_t(256) << 20;

struct SignatureEntry {
    int number = 0;   // the service's
    std::string id;   // as written
    std::string type; // "Seal" (also when not given) or "Sign"
    Part path; // its Signature.xml
};

// The signatures of the first kMaxSignatures listings of a list, in order, without numbers; a
// listing that reaches a file in files (listed before, in whatever spelling) is left out, the
// others are added to it.
std::vector<SignatureEntry> listedEntries(Document& doc, const pugi::xml_document& list, const std::string& listPath,
                                          std::set<Part>* files);
// The same for the body's list, numbered as the signature service numbers them.
std::vector<SignatureEntry> entriesOf(Document& doc, const SignatureList& list);

// "签名 <id>：", the start of every text about one signature.
std::string signatureTag(const std::string& id);

std::string bytesOf(fz_buffer* b);

// False with *why naming the entries when the package is ambiguous: two entries one name (also as
// other readers read names), a folder entry holding data, an entry whose local header names
// another file, a name no part can have, or a layout other readers read otherwise. Parts the save
// leaves out do not count. With withData, the data of the entries is checked too (see
// dataAmbiguous), at once.
bool ambiguousPackage(Package& package, const std::function<bool(const Part&)>& leftOut, std::string* why,
                      bool withData = true);
bool ambiguousPackage(Document& doc, std::string* why, bool withData = true);
// False when the check of the package's entry data (Package::dataCheck) finds them sound; else
// true with *why: the entry at fault, the package too large to check, or the check cancelled
// (kVerifyCancelledText) when advance answered false.
bool dataAmbiguous(ZipDataCheck& check, const std::function<bool(uint64_t)>& advance, std::string* why);

// A part's name as a line of text shows it (see shownName), cut short, control characters as '?'.
std::string shownPartName(const std::string& name);

// "文件 … 与其目录所写的大小或校验码不符，已损坏", for a part read as it must not be used.
std::string damagedText(const std::string& path);

} // namespace kestrum::ofd
