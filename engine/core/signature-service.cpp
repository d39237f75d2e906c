/*
 * Signs a document with stored seals, verifies and removes its signatures, and reports on them,
 * working through the SignatureModel that the document's model supplies. Initialize must set the
 * store folder before seals are listed or used, and SetSealPassword comes before each signing
 * attempt, since an attempt uses the password up. Sign and SignCrossPage both end in signWith,
 * which leaves its error text for GetSignError. Verify files its results under the signature's
 * number, where the getters for errors, uncovered parts and later changes find them. These maps
 * are shared state guarded by the core's recursive mutex.
 */
#include "signature-service.h"

#include "messages.h"
#include "page.h"
#include "signing.h"
#include "strings.h"

#include <kestrum/collection.h>

#include <ctime>
#include <vector>

namespace kestrum {

namespace {

using SealList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDSeal*>,
                                                       std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDSeal>>,
                                                       nsKestrum::IPDFActionGUID>;

// Copies just the descriptive fields, so the object outlives the StoredSeal it came from and
// carries no seal or certificate bytes.
class Seal final : public EngineObject<nsKestrum::IOFDSeal> {
public:
    explicit Seal(const StoredSeal& seal)
        : m_name(seal.name), m_group(seal.group), m_image(seal.imagePath), m_id(seal.id), m_width(seal.width),
          m_height(seal.height)
    {
    }
    nsKestrum::IPDFWideString* GetName() override { return newWideString(m_name); }
    nsKestrum::IPDFWideString* GetGroupName() override { return newWideString(m_group); }
    nsKestrum::IPDFWideString* GetImagePath() override { return newWideString(m_image); }
    nsKestrum::IPDFByteString* GetId() override { return newByteString(m_id); }
    float GetWidth() override { return m_width; }
    float GetHeight() override { return m_height; }

private:
    std::string m_name, m_group, m_image, m_id;
    float m_width, m_height;
};

// Holds its report by value, so it stays readable after the signature is removed or the document
// changes.
class SealInfo final : public EngineObject<nsKestrum::IOFDSealInfo> {
public:
    explicit SealInfo(SealReport report) : m_r(std::move(report)) {}
    nsKestrum::IPDFByteString* GetSealId() override { return newByteString(m_r.sealId); }
    nsKestrum::IPDFByteString* GetVersion() override { return newByteString(m_r.version); }
    nsKestrum::IPDFByteString* GetVendorId() override { return newByteString(m_r.vendorId); }
    nsKestrum::IPDFByteString* GetSealType() override { return newByteString(m_r.sealType); }
    nsKestrum::IPDFByteString* GetCertificates() override { return newByteString(m_r.certificates); }
    nsKestrum::IPDFByteString* GetValidFrom() override { return newByteString(m_r.validFrom); }
    nsKestrum::IPDFByteString* GetValidTo() override { return newByteString(m_r.validTo); }
    nsKestrum::IPDFByteString* GetMakeDate() override { return newByteString(m_r.makeDate); }
    nsKestrum::IPDFByteString* GetSignMethod() override { return newByteString(m_r.signMethod); }
    nsKestrum::IPDFWideString* GetSealName() override { return newWideString(m_r.sealName); }
    nsKestrum::IPDFWideString* GetSigner() override { return newWideString(m_r.signer); }
    nsKestrum::IPDFWideString* GetSignedBy() override { return newWideString(m_r.signedBy); }
    bool HasSeal() override { return m_r.hasSeal; }

private:
    SealReport m_r;
};

// Gathers the stamps of one signature across several pages. Nothing is signed until the object is
// passed to SignCrossPage, which accepts no other implementation of the interface.
class CrossPageSeal final : public EngineObject<nsKestrum::IOFDCrossPageSeal> {
public:
    void SetSeal(nsKestrum::IPDFByteString* sealId) override { m_sealId = readBytes(sealId); }
    void AddPage(int pageIndex, const float place[4], const float slice[4]) override
    {
        // A null array or a stamp beyond 100000 is dropped without notice, so the count of stamps
        // can be lower than the count of calls.
        if (!place || !slice || m_stamps.size() >= 100000)
            return;
        StampPlace s;
        s.pageIndex = pageIndex;
        // The arrays run x0, x1, y0, y1 while fz_make_rect takes x0, y0, x1, y1, hence the swapped
        // middle indexes: {10, 60, 20, 90} spans x 10 to 60 and y 20 to 90.
        s.place = fz_make_rect(place[0], place[2], place[1], place[3]);
        s.slice = fz_make_rect(slice[0], slice[2], slice[1], slice[3]);
        m_stamps.push_back(s);
    }
    const std::string& sealId() const { return m_sealId; }
    const std::vector<StampPlace>& stamps() const { return m_stamps; }

private:
    std::string m_sealId;
    std::vector<StampPlace> m_stamps;
};

// Seals are drawn with the page content: the pages are drawn again after a signature came or went.
void forgetDrawnPages(DocCore& core, DocumentBackend& model, fz_context* ctx)
{
    for (auto& page : core.pages) {
        // An entry may hold no page object; the model is told to unload that page number all the
        // same.
        if (page.second)
            page.second->lists().clear(ctx);
        model.unloadPage(ctx, page.first);
    }
}

} // namespace

// Translates a parsed seal into display texts. out must be a fresh report, because the certificate
// names are appended to whatever it already holds.
void reportSeal(const ofd::SesSeal& seal, SealReport* out)
{
    out->hasSeal = true;
    out->sealId = seal.esId;
    out->version = std::to_string(seal.version);
    out->vendorId = seal.vendorId;
    out->sealType = std::to_string(seal.type);
    // Certificates that cannot be read are skipped, so two readable ones out of three give "A; B".
    for (const std::string& der : seal.certificates)
        if (X509Ptr cert = readCertificate(der))
            out->certificates += (out->certificates.empty() ? "" : "; ") + subjectOf(cert.get());
    out->validFrom = seal.validFrom;
    out->validTo = seal.validTo;
    out->makeDate = seal.createDate;
    // The one algorithm identifier given a readable name; any other is shown as its raw
    // identifier.
    out->signMethod = seal.makerAlgorithm == "1.2.156.10197.1.501" ? "SM2-with-SM3" : seal.makerAlgorithm;
    out->sealName = seal.name;
    // This names whoever signed the seal itself, taken from the maker's certificate, and stays
    // empty when that cannot be read.
    X509Ptr maker = readCertificate(seal.makerCertificate);
    out->signer = maker ? subjectOf(maker.get()) : std::string();
}

// Does the whole check now, while the caller has the model at hand, and returns a job that carries
// the finished verdict with its text. The last parameter goes unused because the text travels in
// the job.
std::unique_ptr<VerifyJob> SignatureModel::prepareVerify(fz_context* ctx, int signId, std::string*)
{
    std::string text;
    const bool ok = verify(ctx, signId, &text);
    return std::make_unique<KnownVerdict>(ok, std::move(text));
}

// Only remembers the folder: a wrong path shows up later as an empty seal list or a failed
// signing. Passwords and errors already stored stay.
void SignatureService::Initialize(nsKestrum::IPDFWideString* storeFolder)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_storeFolder = readWide(storeFolder);
}

bool SignatureService::HasSignatures()
{
    bool found = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { found = model.hasSignatures(ctx); });
    return found;
}

nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDSeal*>* SignatureService::GetSeals()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    auto* list = new SealList();
    // The store is read again on each call, so seals added to the folder appear without another
    // Initialize. Damaged seals are left out by listSeals.
    for (const StoredSeal& seal : listSeals(m_storeFolder))
        list->items().emplace_back(new Seal(seal));
    return list;
}

void SignatureService::SetSealPassword(nsKestrum::IPDFByteString* sealId, nsKestrum::IPDFByteString* password)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Replaces an earlier password for that id. Neither the id nor the password is checked until
    // signing.
    m_passwords[readBytes(sealId)] = readBytes(password);
}

// The common path of both kinds of signing: take the password, load the seal, check its dates,
// size the stamps, open the key, then sign inside withModel. The lock is held throughout, so the
// stored password and error cannot change midway.
bool SignatureService::signWith(const std::string& sealId, std::vector<StampPlace> stamps, bool fitSeal)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    std::string password;
    // Taken out before any check, so an attempt that fails for another reason, such as an expired
    // seal, also needs SetSealPassword again.
    auto given = m_passwords.find(sealId);
    if (given != m_passwords.end()) {
        password = std::move(given->second);
        m_passwords.erase(given);
    }
    // A reference into the map: whatever findSeal, openSealKey or sign writes to it is at once the
    // text GetSignError returns.
    std::string& error = m_signErrors[sealId];
    error.clear();
    StoredSeal seal;
    if (!findSeal(m_storeFolder, sealId, &seal, &error))
        return false;
    const int64_t now = int64_t(std::time(nullptr));
    // Both ends count as valid, so signing in the very second of validToTime still passes.
    if (now < seal.seal.validFromTime || now > seal.seal.validToTime) {
        error = "印章 " + sealId + " 不在有效期内（" + seal.seal.validFrom + " 至 " + seal.seal.validTo + "）";
        return false;
    }
    // Only the corner x0, y0 of each place is kept. A seal 113.4 points square at 100, 200 then
    // reaches to 213.4, 313.4.
    if (fitSeal)
        for (StampPlace& s : stamps)
            s.place = fz_make_rect(s.place.x0, s.place.y0, s.place.x0 + seal.width, s.place.y0 + seal.height);
    PkeyPtr key = openSealKey(seal, password, &error);
    std::fill(password.begin(), password.end(), '\0');
    if (!key)
        return false;
    bool signedOk = false;
    const bool ran = m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        SignatureModel* signatures = model.signatureModel(ctx);
        if (!signatures) {
            error = "此文档不支持电子签章";
            return;
        }
        // The request borrows seal and key as plain pointers; both are locals of signWith and so
        // outlive the call to sign.
        SignRequest request;
        request.factory = m_core->factory;
        request.seal = &seal;
        request.key = key.get();
        request.stamps = std::move(stamps);
        signedOk = signatures->sign(ctx, request, &error);
        if (signedOk)
            forgetDrawnPages(*m_core, model, ctx);
    });
    // Covers a model call that broke off before any reason was written.
    if (!ran && error.empty())
        error = "签章失败";
    // Drops any text sign left despite succeeding, so a non-empty error means failure.
    if (signedOk)
        error.clear();
    return signedOk;
}

bool SignatureService::Sign(int pageIndex, const float rect[4], nsKestrum::IPDFByteString* sealId)
{
    StampPlace s;
    s.pageIndex = pageIndex;
    if (rect)
        s.place = fz_make_rect(rect[0], rect[2], rect[1], rect[3]);
    // Without a rectangle, or with one lacking width or height, the seal's own size is used. {100,
    // 100, 200, 200} has neither, so it becomes the corner 100, 200, which signWith extends.
    const bool fit = !rect || rect[1] - rect[0] <= 0 || rect[3] - rect[2] <= 0;
    if (fit && rect)
        s.place = fz_make_rect(rect[0], rect[2], rect[0], rect[2]);
    return signWith(readBytes(sealId), {s}, fit);
}

// Null means no signing was recorded for that id; after a success the stored text is empty.
nsKestrum::IPDFWideString* SignatureService::GetSignError(nsKestrum::IPDFByteString* sealId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const auto it = m_signErrors.find(readBytes(sealId));
    return it == m_signErrors.end() ? nullptr : newWideString(it->second);
}

nsKestrum::IOFDCrossPageSeal* SignatureService::CreateCrossPageSeal() { return new CrossPageSeal(); }

bool SignatureService::SignCrossPage(nsKestrum::IOFDCrossPageSeal* seal)
{
    // Gives null both for a null argument and for an object not made by CreateCrossPageSeal. No
    // error is recorded then, as there is no id to file it under.
    auto* own = dynamic_cast<CrossPageSeal*>(seal);
    if (!own)
        return false;
    // Refused before signWith runs, so the password stored for the seal is still there for the
    // next try.
    if (own->stamps().empty()) {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        m_signErrors[own->sealId()] = "骑缝章没有页面";
        return false;
    }
    return signWith(own->sealId(), own->stamps(), false);
}

// Works in three steps: reset the stored results under the lock, let the model prepare a job
// inside withModel, then run that job and store its outcome under the lock again. The getters can
// therefore be called from another thread while the hashing runs.
bool SignatureService::Verify(bool online, int signId)
{
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFProgress> progress;
    {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        // Moved out of the member, so a progress object serves one verification, and this local
        // keeps it alive while watch uses the plain pointer.
        progress = std::move(m_verifyProgress);
        // Cleared up front so that a getter called meanwhile does not return the results of an
        // earlier run.
        m_verifyErrors[signId].clear();
        m_uncovered[signId].clear();
        m_laterRevisions[signId] = 0;
        m_laterChanges[signId] = 0;
        m_laterSignatures[signId].clear();
    }
    std::string error;
    std::unique_ptr<VerifyJob> job;
    VerifyWatch watch(progress.get());
    if (online) {
        error = "没有可用的在线验证服务，请使用离线验证";
    } else {
        const bool ran = m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
            SignatureModel* signatures = model.signatureModel(ctx);
            if (!signatures) {
                error = "此文档不支持电子签章";
                return;
            }
            job = signatures->prepareVerify(ctx, signId, watch, &error);
        });
        if (!ran && error.empty())
            error = "验证时出错";
    }
    // The parts are hashed without the document's lock.
    bool ok = false;
    if (job) {
        fz_context* ctx = m_core->context();
        // An exception counts as a failed verification and must not escape, or the results below
        // would not be stored.
        try {
            ok = ctx && job->run(ctx, watch, &error);
        } catch (...) {
            reportCaught("verifying signatures");
            ok = false;
        }
        if (!ok && error.empty())
            error = "验证时出错";
    }
    std::string uncovered;
    // ok can be true only after a job has run, so job is not null wherever ok guards its use.
    if (ok)
        for (const std::string& path : job->uncoveredParts())
            uncovered += (uncovered.empty() ? "" : "\n") + path;
    const int later = ok ? job->laterRevisions() : 0;
    const int changes = ok ? job->laterChanges() : 0;
    // One line each: number, signer, the 1-based pages and 1 with a seal (else 0), tab-separated.
    std::string laterSignatures;
    // Signature 3 by Org A with a seal on page indexes 0 and 2 gives the fields 3, Org A, 1,3 and
    // 1.
    if (ok) {
        for (const LaterSignature& s : job->laterSignatures()) {
            std::string pages;
            for (int page : s.pages)
                pages += (pages.empty() ? "" : ",") + std::to_string(page + 1);
            laterSignatures +=
                (laterSignatures.empty() ? "" : "\n") + std::to_string(s.id) + "\t" + s.signer + "\t" + pages +
                (s.sealed ? "\t1" : "\t0");
        }
    }
    // Stored in one go under the lock, so a reader does not see the verdict of one run beside the
    // counts of another.
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_verifyErrors[signId] = ok ? std::string() : error;
    m_uncovered[signId] = std::move(uncovered);
    m_laterRevisions[signId] = later;
    m_laterChanges[signId] = changes;
    m_laterSignatures[signId] = std::move(laterSignatures);
    return ok;
}

// 0 stands for no later revisions but also for a signature not yet verified or one that failed, so
// read it together with the result of Verify.
int SignatureService::GetLaterRevisions(int signId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const auto it = m_laterRevisions.find(signId);
    return it == m_laterRevisions.end() ? 0 : it->second;
}

int SignatureService::GetLaterChanges(int signId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const auto it = m_laterChanges.find(signId);
    return it == m_laterChanges.end() ? 0 : it->second;
}

// Null when there are none, when the signature was not verified and when verification failed.
nsKestrum::IPDFWideString* SignatureService::GetLaterSignatures(int signId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const auto it = m_laterSignatures.find(signId);
    return it == m_laterSignatures.end() || it->second.empty() ? nullptr : newWideString(it->second);
}

nsKestrum::IPDFWideString* SignatureService::GetUncoveredParts(int signId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const auto it = m_uncovered.find(signId);
    return it == m_uncovered.end() || it->second.empty() ? nullptr : newWideString(it->second);
}

// Applies to the next Verify alone, which takes it away; set it again before each run that should
// report progress.
void SignatureService::SetVerifyProgress(nsKestrum::IPDFProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_verifyProgress = nsKestrum::PdfAutoPtr<nsKestrum::IPDFProgress>(progress, true);
}

// Null means Verify was not called for this number. An empty text means success, or a run still in
// progress.
nsKestrum::IPDFWideString* SignatureService::GetVerifyError(int signId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const auto it = m_verifyErrors.find(signId);
    return it == m_verifyErrors.end() ? nullptr : newWideString(it->second);
}

// Null when the document has no signature model or the report fails; the reason is dropped.
nsKestrum::IOFDSealInfo* SignatureService::GetSealInfo(int signId)
{
    SealReport report;
    bool ok = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        std::string why;
        SignatureModel* signatures = model.signatureModel(ctx);
        ok = signatures && signatures->report(ctx, signId, &report, &why);
    });
    return ok ? new SealInfo(std::move(report)) : nullptr;
}

bool SignatureService::CoversDocInfo()
{
    bool covers = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        SignatureModel* signatures = model.signatureModel(ctx);
        covers = signatures && signatures->coversDocumentInfo(ctx);
    });
    return covers;
}

nsKestrum::IPDFWideString* SignatureService::GetSignaturesBrokenBySigning()
{
    std::string ids;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        SignatureModel* signatures = model.signatureModel(ctx);
        if (!signatures)
            return;
        // One id per line, each cut to 64 bytes; the text is empty when signing would break none
        // or the document has no signature model.
        for (const std::string& id : signatures->brokenBySigning(ctx))
            ids += (ids.empty() ? "" : "\n") + id.substr(0, 64);
    });
    return newWideString(ids);
}

bool SignatureService::RemoveSignature(int signId)
{
    bool removed = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        SignatureModel* signatures = model.signatureModel(ctx);
        removed = signatures && signatures->remove(ctx, signId);
        // Only a real removal discards the drawn pages, and it does so inside the same model call,
        // where the context is at hand.
        if (removed)
            forgetDrawnPages(*m_core, model, ctx);
    });
    return removed;
}

} // namespace kestrum
