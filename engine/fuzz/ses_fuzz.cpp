// libFuzzer target: the fuzzer's bytes as a seal signature, as a seal and as a SignedData value,
// parsed and, when they parse, checked as verification checks them.
#include "core/signed-data.h"
#include "core/sm2.h"
#include "ofd/ofd-ses.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string why;
    kestrum::ofd::SesSignature signature;
    if (kestrum::ofd::parseSignature(data, size, &signature, &why)) {
        kestrum::X509Ptr cert = kestrum::readCertificate(signature.signerCertificate);
        if (cert)
            kestrum::sm2Verify(X509_get0_pubkey(cert.get()), signature.toSign, signature.signature);
        for (const std::string& der : signature.seal.certificates)
            kestrum::readCertificate(der);
    }
    kestrum::ofd::SesSeal seal;
    kestrum::ofd::parseSeal(data, size, &seal, &why);
    kestrum::ofd::SealPicture picture;
    kestrum::ofd::findSealPicture(data, size, &picture);
    kestrum::ofd::SesSeal shown;
    if (kestrum::ofd::findPicturedSeal(data, size, &shown, &why) == kestrum::ofd::PicturedSeal::Seal)
        kestrum::ofd::sealMakerSignatureHolds(shown);
    kestrum::SignedDataSigner signer;
    kestrum::verifySignedData(data, size, true, std::string("content"), &why, &signer);
    return 0;
}
