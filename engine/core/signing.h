// What a document model offers for signing with seals and checking signatures.
#pragma once

#include "seal-store.h"

#include <mupdf/fitz.h>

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
};

class SignatureModel {
public:
    virtual ~SignatureModel() = default;
    // Signs with one signature carrying the stamps; false with a text for the user.
    virtual bool sign(fz_context* ctx, const SignRequest& request, std::string* why) = 0;
    // signId -1: all. False with a text naming the signature and the failing reference or step.
    virtual bool verify(fz_context* ctx, int signId, std::string* why) = 0;
    virtual bool report(fz_context* ctx, int signId, SealReport* out, std::string* why) = 0;
    // Takes the signature and its stamps out; false when there is none with that id.
    virtual bool remove(fz_context* ctx, int signId) = 0;
};

} // namespace kestrum
