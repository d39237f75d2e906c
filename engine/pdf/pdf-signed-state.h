// The document a PDF signature covers against the document as it is now. Revisions saved after
// the signature may add other signatures (their fields, the fields' own widgets, seal stamps of
// ids the signed document does not use, and their appearances) with what signing writes beside
// them (the form's signature flags, its default appearance and resources as far as nothing signed
// is drawn with what changed, the document information, the catalog's metadata and version, the
// second half of the file's id, entries written again with the same value, what a page inherits
// written onto it as it was), and take such later signatures out again; anything else they change
// is a change to what the signature covers. A signature whose permissions allow no change
// (DocMDP 1) allows no later revision at all.
#pragma once

#include <mupdf/pdf.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrum {
class VerifyWatch;
}

namespace kestrum::pdf {

// What the revisions after a signature did.
struct LaterRevisions {
    // How many came after the signature (unsaved changes count as one), when they changed only
    // what the above allows; -1 when they changed more, when the field was not part of the
    // document it signed, or when that document cannot be read again.
    int count = -1;
    bool cancelled = false;
    // The document as it is now may be read otherwise by other readers: some would rebuild it
    // from the objects its bytes hold, or take other listings of its object streams.
    bool unread = false;
    // The signature fields they added that are still listed, borrowed from the document: the
    // signature holds only when each of them verifies.
    std::vector<pdf_obj*> added;
    // What else they did, as the bits of GetLaterChanges: signatures taken out again, the
    // document information or the catalog's metadata changed.
    int changes = 0;
};

// The revisions after the signatures of one document: each signed revision (the file up to where
// a signature's byte ranges end) is read and compared with the document as it is now once, however
// many fields end there. password unlocks the signed revisions as it unlocked doc; watch (may be
// null) tells when to stop.
class SignedRevisions {
public:
    SignedRevisions(fz_context* ctx, pdf_document* doc, const std::string& password, VerifyWatch* watch);
    ~SignedRevisions();
    SignedRevisions(const SignedRevisions&) = delete;
    SignedRevisions& operator=(const SignedRevisions&) = delete;

    // Whether the revision ending at end was read already.
    bool compared(int64_t end) const { return m_revisions.count(end) > 0; }
    // The revisions after the signature of field, whose byte ranges end at end. Throws FzError.
    LaterRevisions after(pdf_obj* field, int64_t end);

private:
    struct Revision {
        int count = -1;
        bool unread = false;
        std::vector<pdf_obj*> added;
        int changes = 0;
        std::unordered_set<int> fields; // the signature fields it lists, by object number
    };
    // The revision ending at end compared with the document; false when cancelled.
    bool compare(int64_t end, Revision* out);
    // Whether a revision between the signed one and now listed a signature field the document no
    // longer lists; false when cancelled or when one cannot be read.
    bool takenOut(pdf_document* then);

    fz_context* m_ctx;
    pdf_document* m_doc;
    const std::string& m_password;
    VerifyWatch* m_watch;
    std::map<int64_t, Revision> m_revisions;
    std::unordered_map<int, int> m_listed; // the document's signature fields: number → id
    bool m_listedRead = false;
    int m_alike = -1; // whether every reader reads the document alike; -1: not known yet
};

} // namespace kestrum::pdf
