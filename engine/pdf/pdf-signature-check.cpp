#include "pdf/pdf-signature-check.h"

#include "core/fz-call.h"
#include "core/signed-data.h"
#include "core/sm2.h"
#include "core/strings.h"
#include "ofd/ofd-ses.h"
#include "pdf/pdf-annots.h"
#include "pdf/pdf-signed-state.h"
#include "pdf/pdf-signing.h"

#include <kestrum/security.h>

#include <hb.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

namespace kestrum::pdf {

namespace {

constexpr size_t kHashChunk = size_t(1) << 16;
// The hex string of a signature value, which its byte ranges leave out.
constexpr int64_t kMaxHole = int64_t(1) << 23;
// Bytes one verification reads: hashed, and of the revisions signed read again.
constexpr uint64_t kMaxCheckedBytes = uint64_t(1) << 34;
// Signature fields one verification reads.
constexpr size_t kMaxCheckedFields = 1000;
// Characters of a signer's name shown.
constexpr size_t kMaxSignerName = 48;

const char kBadRanges[] = "签名的字节范围无效：应从文件开头覆盖到签章时的文件末尾，仅留出签名值";
const char kUnreadLater[] = "签章后的修订无法读取，文档在签章后可能被修改";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Up to count bytes of the file at offset. Throws FzError.
std::string fileBytes(fz_context* ctx, pdf_document* doc, int64_t at, size_t count)
{
    std::string out(count, '\0');
    const size_t n = fzCall(ctx, [&] {
        fz_seek(ctx, doc->file, at, SEEK_SET);
        return fz_read(ctx, doc->file, reinterpret_cast<unsigned char*>(&out[0]), count);
    });
    out.resize(n);
    return out;
}

// Whether the text, blanks at its end aside, ends with tail.
bool endsWith(const std::string& text, const char* tail)
{
    size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    const size_t n = std::strlen(tail);
    return end >= n && text.compare(end - n, n, tail) == 0;
}

// The numbers of the value's /ByteRange when it holds four integers.
bool byteRange(fz_context* ctx, pdf_obj* value, int64_t (&r)[4])
{
    return fzCall(ctx, [&] {
        pdf_obj* ranges = pdf_dict_get(ctx, value, PDF_NAME(ByteRange));
        if (!pdf_is_array(ctx, ranges) || pdf_array_len(ctx, ranges) != 4)
            return false;
        for (int i = 0; i < 4; ++i) {
            pdf_obj* number = pdf_array_get(ctx, ranges, i);
            if (!pdf_is_int(ctx, number))
                return false;
            r[i] = pdf_to_int64(ctx, number);
        }
        return true;
    });
}

// The byte ranges of the value as signers write them: from the first byte to the end of a
// revision (its %%EOF and the line end after it), leaving out the hex string of exactly
// contents after the key /Contents. *hole, *holeEnd: the string; *end: where the ranges end.
// Throws FzError.
bool signedRanges(fz_context* ctx, pdf_document* doc, pdf_obj* value, const std::string& contents, int64_t* hole,
                  int64_t* holeEnd, int64_t* end)
{
    int64_t r[4] = {};
    const int64_t fileSize = doc->file_size;
    if (!byteRange(ctx, value, r) || r[0] != 0 || r[1] < 9 || r[2] > fileSize || r[3] < 0 || r[3] > fileSize - r[2] ||
        r[2] - r[1] != 2 * int64_t(contents.size()) + 2 || r[2] - r[1] > kMaxHole)
        return false;
    const std::string hex = fileBytes(ctx, doc, r[1], size_t(r[2] - r[1]));
    if (hex.size() != size_t(r[2] - r[1]) || hex.front() != '<' || hex.back() != '>')
        return false;
    for (size_t i = 0; i < contents.size(); ++i) {
        const int high = hexValue(hex[1 + 2 * i]), low = hexValue(hex[2 + 2 * i]);
        if (high < 0 || low < 0 || char((high << 4) | low) != contents[i])
            return false;
    }
    const int64_t before = std::min<int64_t>(r[1], 64);
    const int64_t last = r[2] + r[3];
    const int64_t tail = std::min<int64_t>(last, 64);
    if (!endsWith(fileBytes(ctx, doc, r[1] - before, size_t(before)), "/Contents") ||
        !endsWith(fileBytes(ctx, doc, last - tail, size_t(tail)), "%%EOF"))
        return false;
    *hole = r[1];
    *holeEnd = r[2];
    *end = last;
    return true;
}

// The signer must hold the seal the field names; without one, nothing binds the signer to a
// seal a stamp shows.
bool sealHeld(const std::string& sealDer, bool shownAsSeal, const std::string& signer, std::string* why)
{
    if (sealDer.empty()) {
        if (shownAsSeal) {
            *why = "签名不含印章，无法证明签名者是页面上所示印章的持有者";
            return false;
        }
        return true;
    }
    ofd::SesSeal seal;
    std::string part;
    if (!ofd::parseSeal(reinterpret_cast<const unsigned char*>(sealDer.data()), sealDer.size(), &seal, &part) ||
        !ofd::sealMakerSignatureHolds(seal)) {
        *why = "印章无法读取或制章人签名不符";
        return false;
    }
    if (!ofd::sealListsCertificate(seal, signer)) {
        *why = "签名者证书不是印章所载的证书，签名者不是印章的持有者";
        return false;
    }
    return true;
}

// Whether a name shows the character as it is: letters (of the modifier letters only those of
// Chinese and Japanese, the others holding look-alikes of quotes) with their combining marks
// (withCodes keeps those), digits, spaces, the punctuation of company and person names and
// ordinary signs (®, ™, %, °, §, currencies). Quotes and their look-alikes could end the quoted
// name and read as more of the sentence, and what changes the layout could turn it around or
// break its line: those, and every other character, are shown by their codes.
bool shownAsIs(char32_t c)
{
    static const char32_t kPunctuation[] = {
        ' ',    '.',    ',',    '(',    ')',    '[',    ']',    '&',    '-',    '/',    ':',    ';',
        '!',    '?',    '@',    '_',    '+',    '#',    0x00A0, 0x00B7, 0x2010, 0x2011, 0x2013, 0x2014,
        0x2027, 0x3000, 0x3001, 0x3002, 0x3010, 0x3011, 0x3014, 0x3015, 0x30FB, 0xFF01, 0xFF03, 0xFF06,
        0xFF08, 0xFF09, 0xFF0B, 0xFF0C, 0xFF0D, 0xFF0E, 0xFF0F, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF20, 0xFF3B,
        0xFF3D, 0xFF3F, 0xFF65,
        // Signs: per cent and per mille, degrees, section and paragraph, copyright, registered,
        // trade and service marks, numero, plus-minus and times, currencies.
        '%',    0xFF05, 0x2030, 0x00B0, 0x2103, 0x00A7, 0x00B6, 0x00A9, 0x00AE, 0x2122, 0x2120, 0x2116,
        0x00B1, 0x00D7, '$',    0x00A2, 0x00A3, 0x00A5, 0x20AC, 0xFFE0, 0xFFE1, 0xFFE5, 0xFF04};
    // Letters that look like an apostrophe.
    static const char32_t kQuoteLetters[] = {0xA78B, 0xA78C};
    if (std::find(std::begin(kPunctuation), std::end(kPunctuation), c) != std::end(kPunctuation))
        return true;
    if (changesLayout(c) || std::find(std::begin(kQuoteLetters), std::end(kQuoteLetters), c) != std::end(kQuoteLetters))
        return false;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c))) {
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_LETTER_NUMBER:
        return true;
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
        return (c >= 0x3005 && c <= 0x30FF) || (c >= 0xFF70 && c <= 0xFF9F);
    default:
        return false;
    }
}

// The name the certificate gives as a sentence can quote it: each character not shown as it is
// by its code, cut after kMaxSignerName characters.
std::string signerName(const std::string& certificate)
{
    X509Ptr cert = readCertificate(certificate);
    return withCodes(cert ? commonNameOf(cert.get()) : std::string(), shownAsIs, kMaxSignerName);
}

// One verification: every listed field checked at most once.
class Verification {
public:
    Verification(fz_context* ctx, pdf_document* doc, const std::string& password, VerifyWatch& watch)
        : m_ctx(ctx), m_doc(doc), m_watch(watch), m_revisions(ctx, doc, password, &watch)
    {
    }

    PdfVerdict run(int signId)
    {
        PdfVerdict verdict;
        if (!listFields(&verdict.why))
            return verdict;
        std::vector<size_t> targets;
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (signId == -1 || (m_fields[i].engineId && m_fields[i].id == signId))
                targets.push_back(i);
        if (targets.empty()) {
            verdict.why = signId == -1 ? "当前文档没有电子签章" : signatureTag(signId) + "不存在";
            return verdict;
        }
        uint64_t total = 0;
        for (const Field& f : m_fields)
            total += f.hashed;
        m_watch.begin(total);
        std::vector<size_t> later;
        for (size_t target : targets) {
            if (!closureHolds(target, &verdict.why))
                return verdict;
            verdict.laterRevisions = std::max(verdict.laterRevisions, m_fields[target].revisions);
            verdict.laterChanges |= m_fields[target].changes;
            for (size_t added : m_fields[target].added)
                if (std::find(later.begin(), later.end(), added) == later.end())
                    later.push_back(added);
        }
        if (signId == -1) {
            for (const Field& f : m_fields)
                if (f.engineId)
                    m_stampIds.erase(f.id);
            if (!m_stampIds.empty()) {
                verdict.why = signatureTag(*m_stampIds.begin()) + "页面上的印章没有对应的签名";
                return verdict;
            }
        }
        std::sort(later.begin(), later.end());
        verdict.laterSignatures = describe(later);
        // The revisions after a target were read through their own cross-reference sections, not
        // rebuilt from what the file holds (a read so far may have rebuilt it).
        for (size_t target : targets) {
            if (unreadAfter(m_fields[target].signedLength)) {
                verdict.why = signatureTag(m_fields[target].id) + kUnreadLater;
                verdict.laterSignatures.clear();
                return verdict;
            }
        }
        verdict.ok = true;
        return verdict;
    }

private:
    enum class Checked { Holds, Fails, Stopped };
    struct Field {
        int id = 0; // the engine's signature id, else a number after every id in use
        bool engineId = false;
        pdf_obj* obj = nullptr;
        uint64_t hashed = 0; // what its byte ranges name, as far as they can be read
        bool checked = false;
        bool holds = false;
        bool sealed = false;       // held: it carries a seal its signer holds
        int64_t signedLength = 0;  // held: where the revision it signed ends
        std::string why;           // when it does not hold
        int revisions = 0;         // saved after it
        int changes = 0;           // what else those did
        std::vector<size_t> added; // fields those revisions added
        std::string signer;        // DER of its signer's certificate
    };

    // The listed fields, at most kMaxCheckedFields; one per id and one per value: a value object,
    // or the bytes a value's byte ranges leave out, which hold it.
    bool listFields(std::string* why)
    {
        fz_context* ctx = m_ctx;
        m_stampIds = pdfSealStampIds(ctx, m_doc);
        std::vector<NumberedSignature> listed;
        if (!pdfNumberedSignatures(ctx, m_doc, m_stampIds, &listed)) {
            *why = "文档中的签名编号超出范围，无法验证";
            return false;
        }
        if (listed.size() > kMaxCheckedFields) {
            *why = "文档中的签名超过 " + std::to_string(kMaxCheckedFields) + " 个，无法验证";
            return false;
        }
        const int64_t fileSize = m_doc->file_size;
        std::set<int> ids, values;
        std::set<int64_t> holes;
        for (const NumberedSignature& numbered : listed) {
            Field f;
            f.engineId = numbered.engineId;
            f.id = numbered.number;
            f.obj = numbered.field;
            int num = 0, value = 0;
            int64_t r[4] = {};
            fzCall(ctx, [&] {
                num = pdf_to_num(ctx, f.obj);
                pdf_obj* v = pdf_dict_get(ctx, f.obj, PDF_NAME(V));
                value = pdf_is_indirect(ctx, v) ? pdf_to_num(ctx, v) : 0;
            });
            int64_t hole = -1;
            if (byteRange(ctx, fzCall(ctx, [&] { return pdf_dict_get(ctx, f.obj, PDF_NAME(V)); }), r)) {
                if (r[1] > 0 && r[3] > 0)
                    f.hashed = uint64_t(r[1]) + uint64_t(r[3]);
                if (r[0] >= 0 && r[1] >= 0 && r[0] <= fileSize && r[1] <= fileSize - r[0])
                    hole = r[0] + r[1];
            }
            if (f.engineId && !ids.insert(f.id).second) {
                *why = signatureTag(f.id) + "文档中有多个签名使用这一编号";
                return false;
            }
            if ((value > 0 && !values.insert(value).second) || (hole >= 0 && !holes.insert(hole).second)) {
                *why = signatureTag(f.id) + "与另一签名共用同一签名值";
                return false;
            }
            if (num > 0)
                m_index.emplace(num, m_fields.size());
            m_fields.push_back(std::move(f));
        }
        return true;
    }

    // The target holds with every signature the revisions after it added, and theirs in turn.
    bool closureHolds(size_t target, std::string* why)
    {
        std::vector<size_t> work{target};
        std::set<size_t> met{target};
        while (!work.empty()) {
            const size_t at = work.back();
            work.pop_back();
            const Checked checked = check(at);
            if (checked == Checked::Stopped) {
                *why = m_stopped;
                return false;
            }
            const Field& f = m_fields[at];
            // A signature after the target came with revisions that added only signatures: the
            // document was not changed otherwise.
            if (checked == Checked::Fails) {
                *why = signatureTag(m_fields[target].id) +
                    (at == target ? f.why : "其后添加的签名 " + std::to_string(f.id) + " 未通过验证：" + f.why);
                return false;
            }
            for (size_t added : f.added)
                if (met.insert(added).second)
                    work.push_back(added);
        }
        return true;
    }

    Checked fail(Field& f, const std::string& why)
    {
        f.checked = true;
        f.holds = false;
        f.why = why;
        return Checked::Fails;
    }

    Checked stop(const std::string& why)
    {
        m_stopped = why;
        return Checked::Stopped;
    }

    // Bytes follow the revision ending at end, and the document had to be rebuilt from what the
    // file holds: the revisions after it were not read as they were saved.
    bool unreadAfter(int64_t end)
    {
        return m_doc->file_size > end && fzCall(m_ctx, [&] { return pdf_was_repaired(m_ctx, m_doc); }) != 0;
    }

    // The field's own check: its value, then the revisions after it.
    Checked check(size_t at)
    {
        fz_context* ctx = m_ctx;
        Field& f = m_fields[at];
        if (f.checked)
            return f.holds ? Checked::Holds : Checked::Fails;
        if (m_watch.cancelled())
            return stop(nsKestrum::kVerifyCancelledText);
        const bool shownAsSeal = f.engineId && m_stampIds.count(f.id) > 0;
        PdfSignatureValue value;
        std::string why;
        const uint64_t room = kMaxCheckedBytes - std::min(m_read, kMaxCheckedBytes);
        if (!checkPdfSignatureValue(ctx, m_doc, f.obj, shownAsSeal, room, &m_watch, &value, &why)) {
            if (why == nsKestrum::kVerifyCancelledText)
                return stop(why);
            return fail(f, why.empty() ? "签名无法验证" : why);
        }
        m_read += uint64_t(value.signedLength);
        f.signer = value.signer;
        f.sealed = !pdfSealOf(ctx, f.obj).empty();
        f.signedLength = value.signedLength;
        int changed = 1;
        try {
            changed = fzCall(ctx, [&] { return pdf_signature_incremental_change_since_signing(ctx, m_doc, f.obj); });
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
        }
        if (changed) {
            if (unreadAfter(value.signedLength))
                return fail(f, kUnreadLater);
            if (!m_revisions.compared(value.signedLength)) {
                if (uint64_t(value.signedLength) > kMaxCheckedBytes - std::min(m_read, kMaxCheckedBytes))
                    return fail(f, "签名覆盖的文件超出验证的上限，未验证");
                m_read += uint64_t(value.signedLength);
            }
            LaterRevisions later;
            try {
                later = m_revisions.after(f.obj, value.signedLength);
            } catch (const FzError& e) {
                if (e.code() == FZ_ERROR_MEMORY)
                    throw;
                later = LaterRevisions();
            }
            if (later.cancelled)
                return stop(nsKestrum::kVerifyCancelledText);
            if (later.unread || unreadAfter(value.signedLength))
                return fail(f, kUnreadLater);
            if (later.count < 0)
                return fail(f, "文档在签章后被修改");
            f.revisions = later.count;
            f.changes = later.changes;
            for (pdf_obj* added : later.added) {
                const auto found = m_index.find(fzCall(ctx, [&] { return pdf_to_num(ctx, added); }));
                if (found != m_index.end())
                    f.added.push_back(found->second);
            }
        }
        f.checked = true;
        f.holds = true;
        return Checked::Holds;
    }

    // The signatures at those places, each with its signer and the pages that show its widgets
    // or its seal stamps with a rectangle that is not empty.
    std::vector<LaterSignature> describe(const std::vector<size_t>& places)
    {
        std::vector<LaterSignature> out;
        if (places.empty())
            return out;
        fz_context* ctx = m_ctx;
        std::unordered_map<int, std::set<int>> byObject, byStamp;
        eachPageAnnot(ctx, m_doc, [&](int page, pdf_obj* annot) {
            int num = 0, id = 0;
            bool shown = false, stamp = false;
            fzCall(ctx, [&] {
                num = pdf_is_indirect(ctx, annot) ? pdf_to_num(ctx, annot) : 0;
                shown = !fz_is_empty_rect(pdf_dict_get_rect(ctx, annot, PDF_NAME(Rect)));
                stamp = pdfSealId(ctx, annot, &id);
            });
            if (!shown)
                return;
            if (num > 0)
                byObject[num].insert(page);
            if (stamp)
                byStamp[id].insert(page);
        });
        for (size_t at : places) {
            const Field& f = m_fields[at];
            std::set<int> shownOn;
            std::vector<int> widgets;
            fzCall(ctx, [&] {
                widgets.push_back(pdf_to_num(ctx, f.obj));
                pdf_obj* kids = pdf_dict_get(ctx, f.obj, PDF_NAME(Kids));
                for (int k = 0, n = pdf_array_len(ctx, kids); k < n; ++k)
                    widgets.push_back(pdf_to_num(ctx, pdf_array_get(ctx, kids, k)));
            });
            for (int num : widgets) {
                const auto found = byObject.find(num);
                if (num > 0 && found != byObject.end())
                    shownOn.insert(found->second.begin(), found->second.end());
            }
            const auto stamps = byStamp.find(f.id);
            if (f.engineId && stamps != byStamp.end())
                shownOn.insert(stamps->second.begin(), stamps->second.end());
            LaterSignature s;
            s.id = f.id;
            s.sealed = f.sealed;
            s.signer = signerName(f.signer);
            s.pages.assign(shownOn.begin(), shownOn.end());
            out.push_back(std::move(s));
        }
        return out;
    }

    fz_context* m_ctx;
    pdf_document* m_doc;
    VerifyWatch& m_watch;
    std::vector<Field> m_fields;
    std::unordered_map<int, size_t> m_index; // field object number → place
    std::set<int> m_stampIds;
    SignedRevisions m_revisions;
    uint64_t m_read = 0; // bytes read so far
    std::string m_stopped;
};

} // namespace

std::string signatureTag(int id) { return "签名 " + std::to_string(id) + "："; }

bool checkPdfSignatureValue(fz_context* ctx, pdf_document* doc, pdf_obj* field, bool shownAsSeal, uint64_t room,
                            VerifyWatch* watch, PdfSignatureValue* out, std::string* why)
{
    pdf_obj* value = nullptr;
    std::string contents;
    int64_t hole = 0, holeEnd = 0, end = 0;
    bool cancelled = false, valid = false;
    std::string reason;
    SignedDataSigner signer;
    try {
        // The value as the file holds it: the strings of an encrypted file's signature value are
        // not encrypted.
        char* raw = nullptr;
        const char* direct = nullptr;
        const size_t length = fzCall(ctx, [&]() -> size_t {
            value = pdf_dict_get(ctx, field, PDF_NAME(V));
            if (pdf_is_indirect(ctx, value))
                return pdf_signature_contents(ctx, doc, field, &raw);
            pdf_obj* c = pdf_dict_get(ctx, value, PDF_NAME(Contents));
            direct = pdf_is_string(ctx, c) ? pdf_to_str_buf(ctx, c) : nullptr;
            return direct ? pdf_to_str_len(ctx, c) : 0;
        });
        if (raw) {
            contents.assign(raw, length);
            fz_free(ctx, raw);
        } else if (direct) {
            contents.assign(direct, length);
        }
        if (contents.empty()) {
            *why = "签名域没有签名值";
            return false;
        }
        if (!signedRanges(ctx, doc, value, contents, &hole, &holeEnd, &end)) {
            *why = kBadRanges;
            return false;
        }
        out->signedLength = end;
        if (uint64_t(hole) + uint64_t(end - holeEnd) > room) {
            *why = "签名覆盖的文件超出验证的上限，未验证";
            return false;
        }
        // The signed bytes, hashed as they are read.
        const ContentFeed feed = [&](const std::function<void(const unsigned char*, size_t)>& sink) {
            std::vector<unsigned char> chunk(kHashChunk);
            const int64_t ranges[2][2] = {{0, hole}, {holeEnd, end}};
            for (const auto& range : ranges) {
                for (int64_t at = range[0]; at < range[1];) {
                    const size_t want = size_t(std::min<int64_t>(int64_t(kHashChunk), range[1] - at));
                    const size_t n = fzCall(ctx, [&] {
                        fz_seek(ctx, doc->file, at, SEEK_SET);
                        return fz_read(ctx, doc->file, chunk.data(), want);
                    });
                    if (n == 0)
                        return false;
                    sink(chunk.data(), n);
                    at += int64_t(n);
                    if (watch && !watch->advance(n)) {
                        cancelled = true;
                        return false;
                    }
                }
            }
            return true;
        };
        valid = verifySignedData(reinterpret_cast<const unsigned char*>(contents.data()), contents.size(), true, feed,
                                 &reason, &signer);
    } catch (const FzError& e) {
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        *why = "签名原文无法读取";
        return false;
    }
    if (cancelled) {
        *why = nsKestrum::kVerifyCancelledText;
        return false;
    }
    if (!valid) {
        *why = reason;
        return false;
    }
    out->signer = signer.certificate;
    out->method = signer.method;
    return sealHeld(pdfSealOf(ctx, field), shownAsSeal, signer.certificate, why);
}

PdfVerdict verifyPdfSignatures(fz_context* ctx, pdf_document* doc, int signId, const std::string& password,
                               VerifyWatch& watch)
{
    return Verification(ctx, doc, password, watch).run(signId);
}

} // namespace kestrum::pdf
