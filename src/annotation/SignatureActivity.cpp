/*
 * Tells whether a seal is active by asking one process-wide installed object, or by the plain seal
 * test while none is installed.
 */
#include "annotation/SignatureActivity.h"

#include "annotation/SignatureIds.h"

#include <atomic>

namespace {

std::atomic<const SignatureActivity*> g_installed{nullptr};

} // namespace

bool SignatureActivity::isActive(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>& annot)
{
    const SignatureActivity* installed = g_installed.load(std::memory_order_acquire);
    return installed ? installed->isActiveSignature(annot) : SignatureIds::isSignature(annot);
}

void SignatureActivity::install(const SignatureActivity* activity)
{
    // Pairs with the acquire load in isActive.
    g_installed.store(activity, std::memory_order_release);
}
