#pragma once

#include <kestrum/annots.h>

// Whether a seal is still active in its document, as the signature service of the protection
// tools tells: the service installs itself. While none is installed every seal is active.
class SignatureActivity {
public:
    virtual bool isActiveSignature(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot) const = 0;

    // The installed answer; without one, whether annot is a seal.
    static bool isActive(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot);
    // Not owned; null removes the installed one.
    static void install(const SignatureActivity* activity);

protected:
    ~SignatureActivity() = default;
};
