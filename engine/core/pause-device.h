// A device that passes every call on to another and polls a render pause on the way.
#pragma once

#include <kestrum/stream.h>

#include <mupdf/fitz.h>

namespace kestrum {

// When pause answers true, cookie->abort is set, so the list being run stops at its next node.
// The target is not dropped with this device. Throws fz errors.
fz_device* newPauseDevice(fz_context* ctx, fz_device* target, nsKestrum::IPDFRenderPause* pause, fz_cookie* cookie);

} // namespace kestrum
