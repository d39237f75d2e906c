#include "pdf/pdf-signing.h"

#include "core/annot-store.h"
#include "core/fz-call.h"
#include "core/signed-data.h"
#include "core/sm2.h"
#include "pdf/pdf-annots.h"
#include "pdf/pdf-backend.h"
#include "pdf/pdf-signed-state.h"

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
    BIO* in = BIO_new_mem_buf(data.data(), int(data.size()));
    CMS_ContentInfo* cms = in ? CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY)
                              : nullptr;
    CMS_SignerInfo* si = cms ? CMS_add1_signer(cms, cert, key, EVP_sm3(), CMS_PARTIAL | CMS_KEY_PARAM | CMS_BINARY)
                             : nullptr;
    EVP_PKEY_CTX* pctx = si ? CMS_SignerInfo_get0_pkey_ctx(si) : nullptr;
    X509_ALGOR* signatureAlgorithm = nullptr;
    if (pctx && EVP_PKEY_CTX_set1_id(pctx, kDistId, sizeof kDistId - 1) > 0 &&
        CMS_final(cms, in, nullptr, CMS_DETACHED | CMS_BINARY) == 1) {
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

struct SignerAccess {
    static void completed(PdfSignatures* owner) { owner->m_completed = true; }
};

namespace {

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

struct Verifier {
    pdf_pkcs7_verifier base;
    std::string why;
    std::string seal;         // DER of the seal the field names; empty for a signature without a seal
    bool shownAsSeal = false; // a stamp on a page shows the signature as a seal
    std::string signer;       // DER of the signer's certificate, once the value checked
};

void dropVerifier(fz_context*, pdf_pkcs7_verifier* v) { (void)v; }

pdf_signature_error checkCertificate(fz_context*, pdf_pkcs7_verifier*, unsigned char*, size_t)
{
    return PDF_SIGNATURE_ERROR_OKAY; // offline: no trust list
}

// The value is padded with zeros up to its reserved size. The signer must hold the seal.
pdf_signature_error checkDigest(fz_context* ctx, pdf_pkcs7_verifier* v, fz_stream* in, unsigned char* sig, size_t len)
{
    auto* own = reinterpret_cast<Verifier*>(v);
    std::string signer;
    if (!verifySignedData(sig, len, true, readAll(ctx, in), &own->why, &signer))
        return PDF_SIGNATURE_ERROR_DIGEST_FAILURE;
    own->signer = signer;
    if (own->seal.empty()) {
        // Without the seal nothing binds the signer to the seal its stamp shows.
        if (own->shownAsSeal) {
            own->why = "签名不含印章，无法证明签名者是页面上所示印章的持有者";
            return PDF_SIGNATURE_ERROR_DIGEST_FAILURE;
        }
        return PDF_SIGNATURE_ERROR_OKAY;
    }
    ofd::SesSeal seal;
    std::string part;
    if (!ofd::parseSeal(reinterpret_cast<const unsigned char*>(own->seal.data()), own->seal.size(), &seal, &part) ||
        !ofd::sealMakerSignatureHolds(seal)) {
        own->why = "印章无法读取或制章人签名不符";
        return PDF_SIGNATURE_ERROR_DIGEST_FAILURE;
    }
    if (!ofd::sealListsCertificate(seal, signer)) {
        own->why = "签名者证书不是印章所载的证书，签名者不是印章的持有者";
        return PDF_SIGNATURE_ERROR_DIGEST_FAILURE;
    }
    return PDF_SIGNATURE_ERROR_OKAY;
}

pdf_pkcs7_distinguished_name* noSignatory(fz_context*, pdf_pkcs7_verifier*, unsigned char*, size_t) { return nullptr; }

const char* const kSignIdKey = "KstSignId";
const char* const kSealKey = "KstSeal";

void collectFields(fz_context* ctx, pdf_obj* fields, int depth, std::vector<std::pair<int, pdf_obj*>>* out)
{
    const int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n && out->size() < kMaxFields; ++i) {
        pdf_obj* field = pdf_array_get(ctx, fields, i);
        if (pdf_mark_obj(ctx, field))
            continue;
        fz_try(ctx)
        {
            pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
            if (kids && depth < 8)
                collectFields(ctx, kids, depth + 1, out);
            else if (pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig)) &&
                     pdf_is_dict(ctx, pdf_dict_get(ctx, field, PDF_NAME(V))))
                out->emplace_back(pdf_to_int(ctx, pdf_dict_gets(ctx, field, kSignIdKey)), field);
        }
        fz_always(ctx) pdf_unmark_obj(ctx, field);
        fz_catch(ctx) fz_rethrow(ctx);
    }
}

std::string tagOf(int id) { return "签名 " + std::to_string(id) + "："; }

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

// The signature ids the stamps of the pages show as seals.
std::set<int> sealStampIds(fz_context* ctx, pdf_document* doc)
{
    std::set<int> ids;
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
        const int n = pdf_array_len(ctx, annots);
        for (int k = 0; k < n; ++k) {
            int id = 0;
            if (fzCall(ctx, [&] { return pdfSealId(ctx, pdf_array_get(ctx, annots, k), &id); }))
                ids.insert(id);
        }
    }
    return ids;
}

// Takes obj out of the array wherever it is listed.
void dropEvery(fz_context* ctx, pdf_obj* array, pdf_obj* obj)
{
    for (int at = pdf_array_find(ctx, array, obj); at >= 0; at = pdf_array_find(ctx, array, obj))
        pdf_array_delete(ctx, array, at);
}

} // namespace

std::vector<std::pair<int, pdf_obj*>> pdfSignatureFields(fz_context* ctx, pdf_document* doc)
{
    std::vector<std::pair<int, pdf_obj*>> out;
    fzCall(ctx, [&] {
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        collectFields(ctx, fields, 0, &out);
    });
    return out;
}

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
    for (const auto& field : pdfSignatureFields(ctx, doc))
        next = std::max<int64_t>(next, int64_t(field.first) + 1);
    for (int id : sealStampIds(ctx, doc))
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

// A verifier of the field: its seal, and whether a stamp shows it as a seal.
void prepareVerifier(fz_context* ctx, pdf_obj* field, bool shownAsSeal, Verifier* verifier)
{
    fzCall(ctx, [&] {
        pdf_obj* seal = pdf_dict_gets(ctx, field, kSealKey);
        verifier->seal.assign(pdf_to_str_buf(ctx, seal), pdf_to_str_len(ctx, seal));
    });
    verifier->shownAsSeal = shownAsSeal;
    verifier->base.drop = dropVerifier;
    verifier->base.check_certificate = checkCertificate;
    verifier->base.check_digest = checkDigest;
    verifier->base.get_signatory = noSignatory;
}

// Checks the signed fields of doc (signId -1: all, and every stamp shown as a seal has its field).
// A signature followed by revisions that only added other signatures holds; *later gets the
// most revisions after a checked signature. password unlocked doc.
bool verifyDocument(fz_context* ctx, pdf_document* doc, int signId, const std::string& password, std::string* why,
                    int* later)
{
    *later = 0;
    bool any = false;
    int n = 0;
    std::set<int> stampIds = sealStampIds(ctx, doc);
    for (const auto& field : pdfSignatureFields(ctx, doc)) {
        ++n;
        const int id = field.first ? field.first : n;
        const bool shownAsSeal = field.first && stampIds.erase(field.first) > 0;
        if (signId != -1 && field.first != signId)
            continue;
        any = true;
        Verifier verifier;
        prepareVerifier(ctx, field.second, shownAsSeal, &verifier);
        pdf_signature_error result = PDF_SIGNATURE_ERROR_UNKNOWN;
        int changed = 0;
        fz_try(ctx)
        {
            result = pdf_check_digest(ctx, &verifier.base, doc, field.second);
            changed = pdf_signature_incremental_change_since_signing(ctx, doc, field.second);
        }
        fz_catch(ctx) result = PDF_SIGNATURE_ERROR_UNKNOWN;
        if (result != PDF_SIGNATURE_ERROR_OKAY) {
            *why = tagOf(id) + (verifier.why.empty() ? std::string("签名无法验证") : verifier.why);
            return false;
        }
        if (changed) {
            int revisions = -1;
            try {
                revisions = pdfRevisionsAddingSignatures(ctx, doc, field.second, password);
            } catch (const FzError& e) {
                if (e.code() == FZ_ERROR_MEMORY)
                    throw;
            }
            if (revisions < 0) {
                *why = tagOf(id) + "文档在签章后被修改";
                return false;
            }
            *later = std::max(*later, revisions);
        }
    }
    if (!any) {
        *why = signId == -1 ? "当前文档没有电子签章" : tagOf(signId) + "不存在";
        return false;
    }
    if (signId == -1 && !stampIds.empty()) {
        *why = tagOf(*stampIds.begin()) + "页面上的印章没有对应的签名";
        return false;
    }
    return true;
}

// The subject of the certificate that signed the field, once its value checks in doc and, for a
// field with a seal, the signer holds that seal; empty otherwise.
std::string signerSubject(fz_context* ctx, pdf_document* doc, pdf_obj* field)
{
    Verifier verifier;
    prepareVerifier(ctx, field, false, &verifier);
    pdf_signature_error result = PDF_SIGNATURE_ERROR_UNKNOWN;
    fz_try(ctx) result = pdf_check_digest(ctx, &verifier.base, doc, field);
    fz_catch(ctx) result = PDF_SIGNATURE_ERROR_UNKNOWN;
    if (result != PDF_SIGNATURE_ERROR_OKAY)
        return std::string();
    X509Ptr cert = readCertificate(verifier.signer);
    return cert ? subjectOf(cert.get()) : std::string();
}

// The signer of the signature, as signerSubject gives it, in doc.
std::string signerOf(fz_context* ctx, pdf_document* doc, int signId)
{
    for (const auto& field : pdfSignatureFields(ctx, doc))
        if (field.first == signId)
            return signerSubject(ctx, doc, field.second);
    return std::string();
}

} // namespace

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
    int later = 0;
    return check(ctx, signId, why, &later);
}

std::unique_ptr<VerifyJob> PdfSignatures::prepareVerify(fz_context* ctx, int signId, std::string*)
{
    std::string why;
    int later = 0;
    const bool ok = check(ctx, signId, &why, &later);
    return std::make_unique<KnownVerdict>(ok, std::move(why), later);
}

bool PdfSignatures::check(fz_context* ctx, int signId, std::string* why, int* later)
{
    return withCheckedDocument(ctx, [&](pdf_document* doc) {
        if (!doc) {
            *why = "已保存的文件无法读取";
            return false;
        }
        return verifyDocument(ctx, doc, signId, m_backend.unlockPassword(), why, later);
    });
}

void PdfSignatures::written(fz_context* ctx, fz_buffer* out, size_t start)
{
    m_signedFile.clear();
    if (m_completed && out && out->len >= start)
        m_signedFile.assign(reinterpret_cast<const char*>(out->data) + start, out->len - start);
    m_completed = false;
    (void)ctx;
}

const std::string& PdfSignatures::signedFile(fz_context*) { return m_signedFile; }

bool PdfSignatures::report(fz_context* ctx, int signId, SealReport* out, std::string* why)
{
    pdf_document* doc = m_backend.document();
    for (const auto& field : pdfSignatureFields(ctx, doc)) {
        if (field.first != signId)
            continue;
        std::string der;
        fzCall(ctx, [&] {
            pdf_obj* s = pdf_dict_gets(ctx, field.second, kSealKey);
            der.assign(pdf_to_str_buf(ctx, s), pdf_to_str_len(ctx, s));
        });
        // The signer, once the signature's value checks (and, with a seal, the signer holds it).
        const std::string signedBy = withCheckedDocument(
            ctx, [&](pdf_document* checked) { return checked ? signerOf(ctx, checked, signId) : std::string(); });
        if (der.empty()) {
            // A digital signature without a seal: only its signer.
            out->certificates = signedBy;
            out->signedBy = signedBy;
            out->signMethod = "SM2-with-SM3";
            return true;
        }
        ofd::SesSeal seal;
        std::string part;
        if (!ofd::parseSeal(reinterpret_cast<const unsigned char*>(der.data()), der.size(), &seal, &part)) {
            *why = tagOf(signId) + "印章无法读取";
            return false;
        }
        reportSeal(seal, out);
        out->signedBy = signedBy;
        return true;
    }
    *why = tagOf(signId) + "不存在";
    return false;
}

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
        try {
            fzCall(ctx, [&] {
                pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(Annots));
                for (pdf_obj* target : targets)
                    dropEvery(ctx, annots, target);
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
