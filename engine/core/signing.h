// What a document model offers for signing with seals and checking signatures.
#pragma once

#include "seal-store.h"

#include <kestrum/stream.h>

#include <mupdf/fitz.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrum {

class FactoryCore;

// One stamp of a signature: the whole seal placed on a page (page space, points, y up) and the
// part of it shown there (the whole seal when empty).
struct StampPlace {
    int pageIndex = 0;
    fz_rect place = fz_empty_rect;
    fz_rect slice = fz_empty_rect;
};

struct SignRequest {
    std::shared_ptr<FactoryCore> factory;
    const StoredSeal* seal = nullptr;
    EVP_PKEY* key = nullptr;
    std::vector<StampPlace> stamps;
};

// The fields of a signature's report, UTF-8.
struct SealReport {
    std::string sealId, version, vendorId, sealType, certificates, validFrom, validTo, makeDate, signMethod, sealName,
        signer;
    std::string signedBy; // subject of the certificate that signed; empty when unknown
    bool hasSeal = false;
};

// The report's fields a seal gives; its maker is the one who made it ("制章人").
void reportSeal(const ofd::SesSeal& seal, SealReport* out);

// The progress of one verification in bytes checked, and whether its caller wants it to stop.
// The sink may be null.
class VerifyWatch {
public:
    explicit VerifyWatch(nsKestrum::IPDFProgress* sink = nullptr) : m_sink(sink) {}
    void begin(uint64_t total)
    {
        if (m_sink) {
            m_sink->SetRange(0, float(total));
            m_sink->SetProgress(0);
        }
    }
    // False once the caller cancelled.
    bool advance(uint64_t bytes)
    {
        m_done += bytes;
        if (m_sink)
            m_sink->SetProgress(float(m_done));
        return !cancelled();
    }
    bool cancelled() { return m_sink && m_sink->IsCancelled(); }

private:
    nsKestrum::IPDFProgress* m_sink;
    uint64_t m_done = 0;
};

// A signature that revisions saved after a checked one added: its number, the name its signer's
// certificate gives (one line, shown so that it reads as a name alone), the pages (0-based) that
// show it, and whether it carries a seal its signer holds; without one, nothing checked the name.
struct LaterSignature {
    int id = 0;
    std::string signer;
    std::vector<int> pages;
    bool sealed = false;
};

// The long part of a verification, which runs without the document's lock on what was taken
// from the document beforehand.
class VerifyJob {
public:
    virtual ~VerifyJob() = default;
    // False with a text naming the signature and the failing reference or step.
    virtual bool run(fz_context* ctx, VerifyWatch& watch, std::string* why) = 0;
    // After run succeeded: the document's parts (package paths) a checked signature does not
    // cover, so their changes went unchecked.
    virtual std::vector<std::string> uncoveredParts() const { return {}; }
    // After run succeeded: how many revisions were saved after the first checked signature,
    // each of them only adding other signatures or taking later ones out again.
    virtual int laterRevisions() const { return 0; }
    // After run succeeded: the signatures those revisions added that are still there.
    virtual std::vector<LaterSignature> laterSignatures() const { return {}; }
    // After run succeeded: what else they did (GetLaterChanges's bits).
    virtual int laterChanges() const { return 0; }
};

// A verdict reached while the job was prepared.
class KnownVerdict final : public VerifyJob {
public:
    KnownVerdict(bool ok, std::string why, int laterRevisions = 0, std::vector<LaterSignature> laterSignatures = {},
                 int laterChanges = 0)
        : m_ok(ok), m_why(std::move(why)), m_laterRevisions(laterRevisions),
          m_laterSignatures(std::move(laterSignatures)), m_laterChanges(laterChanges)
    {
    }
    bool run(fz_context*, VerifyWatch&, std::string* why) override
    {
        if (!m_ok)
            *why = m_why;
        return m_ok;
    }
    int laterRevisions() const override { return m_ok ? m_laterRevisions : 0; }
    std::vector<LaterSignature> laterSignatures() const override
    {
        return m_ok ? m_laterSignatures : std::vector<LaterSignature>();
    }
    int laterChanges() const override { return m_ok ? m_laterChanges : 0; }

private:
    bool m_ok;
    std::string m_why;
    int m_laterRevisions;
    std::vector<LaterSignature> m_laterSignatures;
    int m_laterChanges;
};

class SignatureModel {
public:
    virtual ~SignatureModel() = default;
    // Signs with one signature carrying the stamps; false with a text for the user.
    virtual bool sign(fz_context* ctx, const SignRequest& request, std::string* why) = 0;
    // signId -1: all. False with a text naming the signature and the failing reference or step.
    virtual bool verify(fz_context* ctx, int signId, std::string* why) = 0;
    // Takes from the document, under its lock, what verify needs; the job does the rest. Null
    // with a text when the verdict is known already. By default verify runs at once.
    virtual std::unique_ptr<VerifyJob> prepareVerify(fz_context* ctx, int signId, std::string* why);
    // The same for a model whose check needs the document throughout and so runs here, under the
    // lock: watch takes its progress and tells when the caller cancelled.
    virtual std::unique_ptr<VerifyJob> prepareVerify(fz_context* ctx, int signId, VerifyWatch& watch,
                                                     std::string* why)
    {
        (void)watch;
        return prepareVerify(ctx, signId, why);
    }
    virtual bool report(fz_context* ctx, int signId, SealReport* out, std::string* why) = 0;
    // Takes the signature and its stamps out; false when there is none with that id.
    virtual bool remove(fz_context* ctx, int signId) = 0;
    // Whether a signature references the part holding the document's information; true also
    // when that cannot be told.
    virtual bool coversDocumentInfo(fz_context* ctx) { (void)ctx; return false; }
    // IDs of the signatures another signature would make fail (a "?" for one that could not be
    // read); empty when none would.
    virtual std::vector<std::string> brokenBySigning(fz_context* ctx) { (void)ctx; return {}; }
};

} // namespace kestrum
