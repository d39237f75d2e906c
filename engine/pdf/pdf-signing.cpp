/*
 * Signs a PDF with a seal and reports on, checks and removes such signatures. Signing places the
 * stamp annotations, then an invisible field with the same id and the seal's DER. The CMS value is
 * made only when the document is written, as MuPDF calls back through the Signer hooks. That call
 * sets m_completed, and written then keeps the output bytes, so that later checks read the saved
 * file instead of the open document. The id ties stamps and field together, and 0 stands for a
 * field signed elsewhere.
 */
#include "pdf/pdf-signing.h"

#include "core/annot-store.h"
#include "core/fz-call.h"
#include "core/sm2.h"
#include "pdf/pdf-annots.h"
#include "pdf/pdf-backend.h"
#include "pdf/pdf-signature-check.h"

#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>

namespace kestrum::pdf {

namespace {

// The id is hashed into the SM2 digest along with the public key, so a verifier that uses another
// id rejects the signature.
const char kDistId[] = "1234567812345678";
constexpr size_t kMaxCms = 16384;
constexpr size_t kMaxFields = 10000;
constexpr size_t kMaxSigned = size_t(1) << 31;

std::string readAll(fz_context* ctx, fz_stream* in)
{
    std::string out;
    unsigned char chunk[65536];
    for (;;) {
        const size_t n = fz_read(ctx, in, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (out.size() + n > kMaxSigned)
            fz_throw(ctx, FZ_ERROR_GENERIC, "signed range too large");
        out.append(reinterpret_cast<const char*>(chunk), n);
    }
    return out;
}

// A detached CMS signature of data: SM3, SM2 with the distinguishing id, the signature
// algorithm written as SM2 with SM3 (OpenSSL leaves it empty for SM2 keys). Empty on failure.
std::string cmsSign(EVP_PKEY* key, X509* cert, const std::string& data)
{
    std::string out;
    // The BIO reads data in place without copying it, so data must stay unchanged until CMS_final
    // has run.
    BIO* in = BIO_new_mem_buf(data.data(), int(data.size()));
    // CMS_PARTIAL leaves the structure open for the signer to be added, and CMS_BINARY stops the
    // line-ending translation that would change the digest. Each step tests the one before it, so
    // a failure falls through to the frees at the end.
    CMS_ContentInfo* cms = in ? CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY)
                              : nullptr;
    // CMS_KEY_PARAM together with CMS_PARTIAL puts off the signing and exposes the key context.
    // The distinguishing id has to be set there before CMS_final, which digests the data and
    // signs.
    CMS_SignerInfo* si = cms ? CMS_add1_signer(cms, cert, key, EVP_sm3(), CMS_PARTIAL | CMS_KEY_PARAM | CMS_BINARY)
                             : nullptr;
    EVP_PKEY_CTX* pctx = si ? CMS_SignerInfo_get0_pkey_ctx(si) : nullptr;
    X509_ALGOR* signatureAlgorithm = nullptr;
    if (pctx && EVP_PKEY_CTX_set1_id(pctx, kDistId, sizeof kDistId - 1) > 0 &&
        CMS_final(cms, in, nullptr, CMS_DETACHED | CMS_BINARY) == 1) {
        // The algorithm is a pointer into si, so X509_ALGOR_set0 changes the CMS in place and must
        // run before i2d_CMS_ContentInfo encodes it. si, pctx and the algorithm belong to cms and
        // are not freed singly.
        CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signatureAlgorithm);
        if (signatureAlgorithm &&
            X509_ALGOR_set0(signatureAlgorithm, OBJ_nid2obj(NID_SM2_with_SM3), V_ASN1_UNDEF, nullptr) == 1) {
            unsigned char* der = nullptr;
            const int n = i2d_CMS_ContentInfo(cms, &der);
            if (n > 0)
                out.assign(reinterpret_cast<const char*>(der), size_t(n));
            OPENSSL_free(der);
        }
    }
    CMS_ContentInfo_free(cms);
    BIO_free(in);
    return out;
}

} // namespace

// Stands outside the unnamed namespace because the friend declaration in PdfSignatures names
// kestrum::pdf::SignerAccess. Inside it, this would be a different type without access to
// m_completed.
struct SignerAccess {
    static void completed(PdfSignatures* owner) { owner->m_completed = true; }
};

namespace {

// What MuPDF holds as a pdf_pkcs7_signer. base must stay the first member, since the hooks cast
// the base pointer back to Signer. refs starts at 1 for the creator, and key and cert are released
// with the last reference. owner is borrowed, so the PdfSignatures has to outlive any signer that
// may still be asked for a digest.
struct Signer {
    pdf_pkcs7_signer base;
    int refs = 1;
    PdfSignatures* owner = nullptr;
    PkeyPtr key;
    X509Ptr cert;
};

pdf_pkcs7_signer* keepSigner(fz_context*, pdf_pkcs7_signer* s)
{
    ++reinterpret_cast<Signer*>(s)->refs;
    return s;
}

// The reference of sign and those taken through keepSigner end here alike. For example, the count
// is 1 at creation, 2 after a keep and 1 once sign drops its own, so a later write still finds the
// signer.
void dropSigner(fz_context*, pdf_pkcs7_signer* s)
{
    auto* own = reinterpret_cast<Signer*>(s);
    if (own && --own->refs == 0)
        delete own;
}

pdf_pkcs7_distinguished_name* signingName(fz_context* ctx, pdf_pkcs7_signer* s)
{
    auto* name = static_cast<pdf_pkcs7_distinguished_name*>(fz_calloc(ctx, 1, sizeof(pdf_pkcs7_distinguished_name)));
    fz_try(ctx) name->cn = fz_strdup(ctx, commonNameOf(reinterpret_cast<Signer*>(s)->cert.get()).c_str());
    fz_catch(ctx)
    {
        fz_free(ctx, name);
        fz_rethrow(ctx);
    }
    return name;
}

size_t maxDigest(fz_context*, pdf_pkcs7_signer*) { return kMaxCms; }

// Runs while the file is written, with in yielding the bytes the signature covers. The CMS must
// fit in length because the room in the file is already fixed: with 16384 bytes reserved, a CMS of
// 16385 throws. The completed flag is set after the copy, so a signature that failed does not set
// it.
int createDigest(fz_context* ctx, pdf_pkcs7_signer* s, fz_stream* in, unsigned char* digest, size_t length)
{
    auto* own = reinterpret_cast<Signer*>(s);
    const std::string cms = cmsSign(own->key.get(), own->cert.get(), readAll(ctx, in));
    if (cms.empty() || cms.size() > length)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot make the signature");
    std::memcpy(digest, cms.data(), cms.size());
    if (own->owner)
        SignerAccess::completed(own->owner);
    return int(cms.size());
}

const char* const kSignIdKey = "KstSignId";
const char* const kSealKey = "KstSeal";

// Every field with a signature value once, however often the form lists it: a field whose kids
// are its widgets as well as a terminal one. seen holds the numbers of the fields met.
void collectFields(fz_context* ctx, pdf_obj* fields, int depth, std::set<int>* seen,
                   std::vector<std::pair<int, pdf_obj*>>* out)
{
    const int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n && out->size() < kMaxFields; ++i) {
        pdf_obj* field = pdf_array_get(ctx, fields, i);
        if (pdf_is_indirect(ctx, field) && !seen->insert(pdf_to_num(ctx, field)).second)
            continue;
        if (pdf_mark_obj(ctx, field))
            continue;
        fz_try(ctx)
        {
            // The type may come from a parent, but V must be on the field itself, so widgets below
            // a signed field are not listed next to it. A field without the id key gives 0.
            if (pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig)) &&
                pdf_is_dict(ctx, pdf_dict_get(ctx, field, PDF_NAME(V))))
                out->emplace_back(pdf_to_int(ctx, pdf_dict_gets(ctx, field, kSignIdKey)), field);
            pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
            if (kids && depth < 8)
                collectFields(ctx, kids, depth + 1, seen, out);
        }
        fz_always(ctx) pdf_unmark_obj(ctx, field);
        fz_catch(ctx) fz_rethrow(ctx);
    }
}

// The seal stamps of the signature on every page, with their pages' identities.
void eachSealStamp(fz_context* ctx, PdfBackend& backend, int signId,
                   const std::function<void(uint64_t, const AnnotHandlePtr&)>& f)
{
    AnnotStore* store = backend.annotStore(ctx);
    for (uint64_t page : backend.pageIds(ctx)) {
        const std::vector<AnnotHandlePtr> list = store->list(ctx, page);
        for (const AnnotHandlePtr& a : list) {
            const auto* own = dynamic_cast<const PdfAnnot*>(a.get());
            int id = 0;
            if (own && fzCall(ctx, [&] { return pdfSealId(ctx, own->ref(), &id); }) && id == signId)
                f(page, a);
        }
    }
}

// Takes obj out of the array wherever it is listed.
void dropEvery(fz_context* ctx, pdf_obj* array, pdf_obj* obj)
{
    // The search restarts after each deletion because later items move down. In [5, 7, 5] index 0
    // goes, then 5 is found at index 1 of [7, 5], and [7] ends the loop.
    for (int at = pdf_array_find(ctx, array, obj); at >= 0; at = pdf_array_find(ctx, array, obj))
        pdf_array_delete(ctx, array, at);
}

} // namespace

std::vector<std::pair<int, pdf_obj*>> pdfSignatureFields(fz_context* ctx, pdf_document* doc)
{
    std::vector<std::pair<int, pdf_obj*>> out;
    std::set<int> seen;
    fzCall(ctx, [&] {
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        collectFields(ctx, fields, 0, &seen, &out);
    });
    return out;
}

// The first pass finds the number above the ids in use, the second hands numbers out from there.
// With field ids 2, 0, 0 and stamp ids {4}, next starts at 5 and the fields become 2, 5 and 6.
// Callers that should agree on a number must therefore pass the same stamp ids. next is 64-bit, so
// an id of INT_MAX does not overflow it. On false, out may be partly filled.
bool pdfNumberedSignatures(fz_context* ctx, pdf_document* doc, const std::set<int>& stampIds,
                           std::vector<NumberedSignature>* out)
{
    const auto fields = pdfSignatureFields(ctx, doc);
    int64_t next = 1;
    for (const auto& field : fields)
        next = std::max<int64_t>(next, int64_t(field.first) + 1);
    if (!stampIds.empty())
        next = std::max<int64_t>(next, int64_t(*stampIds.rbegin()) + 1);
    out->clear();
    for (const auto& field : fields) {
        NumberedSignature s;
        s.engineId = field.first != 0;
        s.field = field.second;
        if (s.engineId) {
            s.number = field.first;
        } else {
            if (next > INT_MAX)
                return false;
            s.number = int(next++);
        }
        out->push_back(s);
    }
    return true;
}

// f runs outside fzCall, so it may make such calls itself, as pdfSealStampIds does. The page
// lookup alone is forgiven; an error from reading the list or from f reaches the caller. f must
// not change the page's list, whose length is read once before the loop.
void eachPageAnnot(fz_context* ctx, pdf_document* doc, const std::function<void(int, pdf_obj*)>& f)
{
    const int pages = fzCall(ctx, [&] { return pdf_count_pages(ctx, doc); });
    for (int i = 0; i < pages; ++i) {
        pdf_obj* annots = nullptr;
        try {
            annots = fzCall(ctx, [&] { return pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Annots)); });
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            continue; // a page that cannot be found shows nothing
        }
        const int n = fzCall(ctx, [&] { return pdf_array_len(ctx, annots); });
        for (int k = 0; k < n; ++k)
            f(i, fzCall(ctx, [&] { return pdf_array_get(ctx, annots, k); }));
    }
}

std::set<int> pdfSealStampIds(fz_context* ctx, pdf_document* doc)
{
    std::set<int> ids;
    eachPageAnnot(ctx, doc, [&](int, pdf_obj* annot) {
        int id = 0;
        if (fzCall(ctx, [&] { return pdfSealId(ctx, annot, &id); }))
            ids.insert(id);
    });
    return ids;
}

std::string pdfSealOf(fz_context* ctx, pdf_obj* field)
{
    std::string der;
    fzCall(ctx, [&] {
        pdf_obj* seal = pdf_dict_gets(ctx, field, kSealKey);
        der.assign(pdf_to_str_buf(ctx, seal), pdf_to_str_len(ctx, seal));
    });
    return der;
}

// The certificate, the id range and the stamp pages are settled before the first stamp is
// inserted, so a failure there lists nothing. request.stamps must hold at least one place, because
// the field goes on the page of the first.
bool PdfSignatures::sign(fz_context* ctx, const SignRequest& request, std::string* why)
{
    pdf_document* doc = m_backend.document();
    const StoredSeal& seal = *request.seal;
    X509Ptr cert = readCertificate(seal.certificate);
    if (!cert) {
        *why = "印章 " + seal.id + " 的证书无法读取";
        return false;
    }
    // Above every id in use, the stamps' too.
    int64_t next = 1;
    // With field ids 1 and 3 and a stamp of id 5 left without a field, next becomes 6, so the new
    // signature does not claim that stamp.
    for (const auto& field : pdfSignatureFields(ctx, doc))
        next = std::max<int64_t>(next, int64_t(field.first) + 1);
    for (int id : pdfSealStampIds(ctx, doc))
        next = std::max<int64_t>(next, int64_t(id) + 1);
    if (next >= INT_MAX) {
        *why = "签名编号已用尽，签章失败";
        return false;
    }
    const int signId = int(next);
    AnnotStore* store = m_backend.annotStore(ctx);
    const std::vector<uint64_t> pages = m_backend.pageIds(ctx);
    // The stamps first, each showing the seal's picture.
    auto image = std::make_shared<ApImage>(request.factory, fzCall(ctx, [&] {
        fz_buffer* data = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(seal.seal.picture.data.data()), seal.seal.picture.data.size());
        fz_image* im = nullptr;
        fz_try(ctx) im = fz_new_image_from_buffer(ctx, data);
        fz_always(ctx) fz_drop_buffer(ctx, data);
        fz_catch(ctx) fz_rethrow(ctx);
        return im;
    }));
    // The new objects take no number the file names, also after a repair since it opened (the
    // reads just now may have made one).
    m_backend.keepNamedNumbers(ctx);
    // Every stamp is made before any is listed: a page that cannot take one leaves the document as it was.
    std::vector<AnnotHandlePtr> stamps;
    for (const StampPlace& s : request.stamps) {
        AnnotHandlePtr stamp = s.pageIndex >= 0 && size_t(s.pageIndex) < pages.size()
            ? store->make(ctx, pages[size_t(s.pageIndex)], SubtypeStamp)
            : nullptr;
        if (!stamp) {
            *why = "签章页面不存在";
            return false;
        }
        stamps.push_back(std::move(stamp));
    }
    for (size_t i = 0; i < stamps.size(); ++i) {
        const StampPlace& s = request.stamps[i];
        const AnnotHandlePtr& stamp = stamps[i];
        // An empty slice means the whole seal, otherwise the part of the slice inside place shows.
        // For place (0,0,100,100) and slice (0,0,20,100) the annotation is 20 wide, while the
        // picture is still scaled to the full 100 and clipped, so that slices of one seal fit
        // together.
        const fz_rect shown = fz_is_empty_rect(s.slice) ? s.place : fz_intersect_rect(s.slice, s.place);
        stamp->set(ctx, AnnotField::Rect, AnnotValue::ofNumbers({shown.x0, shown.y0, shown.x1, shown.y1}));
        stamp->setCustom(ctx, "SignId", std::to_string(signId));
        AppearanceProgram program;
        program.bbox = shown;
        ApOp clip;
        clip.kind = ApOp::ClipPush;
        clip.path.verbs = {'M', 'L', 'L', 'L', 'Z'};
        clip.path.points = {{shown.x0, shown.y0}, {shown.x1, shown.y0}, {shown.x1, shown.y1}, {shown.x0, shown.y1}};
        program.ops.push_back(clip);
        ApOp picture;
        picture.kind = ApOp::Image;
        picture.image = image;
        picture.matrix = fz_make_matrix(s.place.x1 - s.place.x0, 0, 0, s.place.y1 - s.place.y0, s.place.x0, s.place.y0);
        program.ops.push_back(picture);
        ApOp pop;
        pop.kind = ApOp::ClipPop;
        program.ops.push_back(pop);
        stamp->setAppearance(ctx, program);
    }
    for (const AnnotHandlePtr& stamp : stamps)
        store->insert(ctx, stamp, nullptr);
    // Then the invisible signature field, its value made when the file is written.
    auto* signer = new Signer();
    signer->base.keep = keepSigner;
    signer->base.drop = dropSigner;
    signer->base.get_signing_name = signingName;
    signer->base.max_digest_size = maxDigest;
    signer->base.create_digest = createDigest;
    // PkeyPtr frees one reference when the signer goes, so one is taken here and the request's own
    // stays valid.
    EVP_PKEY_up_ref(request.key);
    signer->key.reset(request.key);
    signer->cert = std::move(cert);
    signer->owner = this;
    const int pageIndex = request.stamps.front().pageIndex;
    bool ok = false;
    fz_try(ctx)
    {
        pdf_page* page = pdf_load_page(ctx, doc, pageIndex);
        pdf_annot* widget = nullptr;
        fz_try(ctx)
        {
            char name[32];
            fz_snprintf(name, sizeof name, "Seal%d", signId);
            widget = pdf_create_signature_widget(ctx, page, name);
            pdf_obj* field = pdf_annot_obj(ctx, widget);
            pdf_dict_put_rect(ctx, field, PDF_NAME(Rect), fz_make_rect(0, 0, 0, 0));
            pdf_dict_puts_drop(ctx, field, kSignIdKey, pdf_new_int(ctx, signId));
            pdf_dict_puts_drop(ctx, field, kSealKey,
                               pdf_new_string(ctx, seal.sealDer.data(), seal.sealDer.size()));
            // Registers the signer for the next write; no signature bytes are made yet.
            // createDigest supplies them once the covered bytes are laid out.
            pdf_signature_set_value(ctx, doc, field, &signer->base, int64_t(std::time(nullptr)));
            ok = true;
        }
        fz_always(ctx)
        {
            pdf_drop_annot(ctx, widget);
            fz_drop_page(ctx, &page->super);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    }
    fz_always(ctx) dropSigner(ctx, &signer->base);
    fz_catch(ctx) ok = false;
    // Stamps without a field would show a seal that no signature backs, so they are taken out
    // again.
    if (!ok) {
        *why = "签名域无法创建，签章失败";
        for (const AnnotHandlePtr& stamp : stamps)
            store->remove(ctx, stamp);
    }
    for (uint64_t page : pages)
        m_backend.forgetLoadedPage(ctx, page);
    return ok;
}

namespace {

// The subject of the certificate that signed the signature in doc and how it signed, once its
// value checks and, for a field with a seal, the signer holds that seal; empty otherwise.
std::pair<std::string, std::string> signerOf(fz_context* ctx, pdf_document* doc, int signId)
{
    for (const auto& field : pdfSignatureFields(ctx, doc)) {
        if (field.first != signId)
            continue;
        PdfSignatureValue value;
        std::string why;
        if (!checkPdfSignatureValue(ctx, doc, field.second, false, kMaxSigned, nullptr, &value, &why))
            return {};
        X509Ptr cert = readCertificate(value.signer);
        return {cert ? subjectOf(cert.get()) : std::string(), value.method};
    }
    return {};
}

} // namespace

// The result of check must not borrow from the document, because held drops the saved one as soon
// as check returns. An error while opening is swallowed and shows as null, which both callers
// handle.
template <class Check>
auto PdfSignatures::withCheckedDocument(fz_context* ctx, Check check) -> decltype(check(nullptr))
{
    const std::string& file = signedFile(ctx);
    if (file.empty())
        return check(m_backend.document());
    // Just signed and saved: the check is of the saved file, which holds the signature's value.
    pdf_document* saved = nullptr;
    fz_var(saved);
    fz_try(ctx) saved = openPdfBytes(ctx, file.data(), file.size());
    fz_catch(ctx) saved = nullptr;
    LocalPdfDocument held(ctx, saved);
    return check(saved);
}

bool PdfSignatures::verify(fz_context* ctx, int signId, std::string* why)
{
    VerifyWatch watch;
    const PdfVerdict verdict = check(ctx, signId, watch);
    if (!verdict.ok)
        *why = verdict.why;
    return verdict.ok;
}

std::unique_ptr<VerifyJob> PdfSignatures::prepareVerify(fz_context* ctx, int signId, std::string* why)
{
    VerifyWatch watch;
    return prepareVerify(ctx, signId, watch, why);
}

// The whole check runs here, and the job is given the finished verdict. The string parameter is
// not used, since the reason for a failure travels in the verdict.
std::unique_ptr<VerifyJob> PdfSignatures::prepareVerify(fz_context* ctx, int signId, VerifyWatch& watch, std::string*)
{
    PdfVerdict verdict = check(ctx, signId, watch);
    return std::make_unique<KnownVerdict>(verdict.ok, std::move(verdict.why), verdict.laterRevisions,
                                          std::move(verdict.laterSignatures), verdict.laterChanges);
}

PdfVerdict PdfSignatures::check(fz_context* ctx, int signId, VerifyWatch& watch)
{
    return withCheckedDocument(ctx, [&](pdf_document* doc) {
        if (!doc) {
            PdfVerdict unread;
            unread.why = "已保存的文件无法读取";
            return unread;
        }
        return verifyPdfSignatures(ctx, doc, signId, m_backend.unlockPassword(), watch);
    });
}

// The old signed file goes at every write, so a later write without a new signature sends checks
// back to the open document. start is where the file begins in out: with start 10 and 110 bytes,
// 100 are kept. m_completed is cleared in any case, or the next write would pass for a signing
// one.
void PdfSignatures::written(fz_context* ctx, fz_buffer* out, size_t start)
{
    m_signedFile.clear();
    if (m_completed && out && out->len >= start)
        m_signedFile.assign(reinterpret_cast<const char*>(out->data) + start, out->len - start);
    m_completed = false;
    (void)ctx;
}

const std::string& PdfSignatures::signedFile(fz_context*) { return m_signedFile; }

std::vector<std::string> PdfSignatures::brokenBySigning(fz_context* ctx)
{
    std::vector<std::string> broken;
    if (!m_backend.hasSignatures(ctx) || m_backend.canWriteUpdate(ctx))
        return broken;
    // A field signed elsewhere, which verification checks only along with all others, is named in
    // any case, by the number verification gives it.
    pdf_document* doc = m_backend.document();
    std::vector<NumberedSignature> fields;
    // The numbers ran out, so the signatures cannot be named. The list must still not be empty,
    // which would mean that nothing breaks.
    if (!pdfNumberedSignatures(ctx, doc, pdfSealStampIds(ctx, doc), &fields))
        return {"?"};
    for (const NumberedSignature& field : fields) {
        const std::string id = std::to_string(field.number);
        if (std::find(broken.begin(), broken.end(), id) != broken.end())
            continue;
        std::string why;
        // An engine signature that already fails is left out, since rewriting the file takes
        // nothing from it. Fields signed elsewhere are added without a call to verify.
        if (!field.engineId || verify(ctx, field.number, &why))
            broken.push_back(id);
    }
    return broken;
}

// The seal is read from the open document, the signer from the signed file if there is one. A
// signature that does not check still gives true, with signedBy empty; false means that no field
// has the id or that its seal cannot be parsed.
bool PdfSignatures::report(fz_context* ctx, int signId, SealReport* out, std::string* why)
{
    pdf_document* doc = m_backend.document();
    for (const auto& field : pdfSignatureFields(ctx, doc)) {
        if (field.first != signId)
            continue;
        const std::string der = pdfSealOf(ctx, field.second);
        // The signer, once the signature's value checks (and, with a seal, the signer holds it).
        const std::pair<std::string, std::string> signedBy = withCheckedDocument(ctx, [&](pdf_document* checked) {
            return checked ? signerOf(ctx, checked, signId) : std::pair<std::string, std::string>();
        });
        if (der.empty()) {
            // A digital signature without a seal: only its signer.
            out->certificates = signedBy.first;
            out->signedBy = signedBy.first;
            out->signMethod = signedBy.second;
            return true;
        }
        ofd::SesSeal seal;
        std::string part;
        if (!ofd::parseSeal(reinterpret_cast<const unsigned char*>(der.data()), der.size(), &seal, &part)) {
            *why = signatureTag(signId) + "印章无法读取";
            return false;
        }
        reportSeal(seal, out);
        out->signedBy = signedBy.first;
        return true;
    }
    *why = signatureTag(signId) + "不存在";
    return false;
}

// Fields and stamps are both collected before anything is removed, so the searches run on an
// unchanged document. Several fields may share the id and all of them go. The field objects are
// not deleted here, only the places that list them. Without a matching field nothing changes, and
// stamps of that id stay too.
bool PdfSignatures::remove(fz_context* ctx, int signId)
{
    pdf_document* doc = m_backend.document();
    std::vector<pdf_obj*> targets;
    for (const auto& field : pdfSignatureFields(ctx, doc))
        if (field.first == signId && std::find(targets.begin(), targets.end(), field.second) == targets.end())
            targets.push_back(field.second);
    if (targets.empty())
        return false;
    std::vector<std::pair<uint64_t, AnnotHandlePtr>> stamps;
    eachSealStamp(ctx, m_backend, signId, [&](uint64_t page, const AnnotHandlePtr& a) { stamps.emplace_back(page, a); });
    AnnotStore* store = m_backend.annotStore(ctx);
    for (const auto& s : stamps)
        store->remove(ctx, s.second);
    // Every listing of each field goes: in the form's fields, its parent's kids and the pages
    // (its widget names no page).
    fzCall(ctx, [&] {
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        for (pdf_obj* target : targets) {
            dropEvery(ctx, fields, target);
            dropEvery(ctx, pdf_dict_get(ctx, pdf_dict_get(ctx, target, PDF_NAME(Parent)), PDF_NAME(Kids)), target);
            dropEvery(ctx, pdf_dict_get(ctx, pdf_dict_get(ctx, target, PDF_NAME(P)), PDF_NAME(Annots)), target);
        }
    });
    const int pages = fzCall(ctx, [&] { return pdf_count_pages(ctx, doc); });
    for (int i = 0; i < pages; ++i) {
        // An error other than lack of memory skips the page, so that the remaining pages are still
        // cleared of the field.
        try {
            fzCall(ctx, [&] {
                pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Annots));
                for (pdf_obj* target : targets) {
                    dropEvery(ctx, annots, target);
                    // The widgets of a field that has them as kids.
                    pdf_obj* kids = pdf_dict_get(ctx, target, PDF_NAME(Kids));
                    for (int k = 0, n = pdf_array_len(ctx, kids); k < n; ++k)
                        dropEvery(ctx, annots, pdf_array_get(ctx, kids, k));
                }
            });
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
        }
    }
    for (uint64_t page : m_backend.pageIds(ctx))
        m_backend.forgetLoadedPage(ctx, page);
    return true;
}

} // namespace kestrum::pdf
