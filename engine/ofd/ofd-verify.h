// Checking the signatures of an OFD document body offline: the check value of every part each
// signature references (each distinct part hashed once, within a bound of bytes), its signed
// value over Signature.xml, and for every seal a signature shows (seal signatures and digital
// signatures alike) that the signer holds the seal and its maker made it. The maker is checked
// against no list of trusted makers, nor is a digital signature's time against the seal's term.
#pragma once

#include "core/signing.h"
#include "ofd/ofd-package.h"

#include <pugixml.hpp>

#include <memory>
#include <set>
#include <string>

namespace kestrum::ofd {

class Document;
class SavedParts;
struct SesSignature;
struct SignatureEntry;

// Bytes one verification hashes at most, all parts together.
constexpr uint64_t kMaxVerifiedBytes = uint64_t(1) << 30;

// Takes what the check needs from the document (its lock held); the job hashes and checks
// without touching the document. signId -1: every signature. Null, with the text, when the
// verdict is known at once.
std::unique_ptr<VerifyJob> prepareOfdVerify(fz_context* ctx, Document& doc, int signId, std::string* why);

// Parts the document's own structure uses: OFD.xml, the bodies' root documents and versions,
// this body's pages, templates, resources (with the pages' own) and annotations, and the parts
// its Document.xml names. The resource files are read within one XmlBudget; *complete (when
// given) is false when some were left unread, so the set may lack files they declare.
std::set<Part> structureParts(fz_context* ctx, Document& doc, SavedParts& parts, bool* complete = nullptr);

// The report of one signature whose Signature.xml (bytes, parsed root) and signed value were
// read: the seal its stamps show, else (a digital signature) only its signer. signature is the
// parsed value of a seal signature.
bool reportOfdSignature(SavedParts& parts, const SignatureEntry& entry, const pugi::xml_node& root,
                        const std::string& signatureBytes, const std::string& value, const SesSignature& signature,
                        SealReport* out);

} // namespace kestrum::ofd
