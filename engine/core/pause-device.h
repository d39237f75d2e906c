// A device that passes every call on to another, polls a render pause on the way and lets a
// bounded number of calls through.
#pragma once

#include <kestrum/stream.h>

#include "backend.h"

#include <mupdf/fitz.h>

#include <cstdint>
#include <functional>

namespace kestrum {

// State of one guarded run. Calls cost work units against limit: a drawing call one, a call
// that opens a clip, group, mask or tile kOpenCost (each makes the drawing device do more, and
// content that nests without end is made of them). Drawing calls poll the pause. Once the limit
// is reached (spent) or the pause answered true (paused), cookie->abort is set, so interpreters
// stop at their next check, and later calls are dropped with the pops and ends that close them.
struct RunGuard {
    static constexpr uint64_t kOpenCost = 4;
    // With nestingCosts, a drawing call also costs kNestingCost per clip, group, mask or tile it
    // is drawn in beyond the first kFreeNesting, for a target that writes those again with every
    // object (some ten microseconds each): ordinary pages nest a few, content made to fan out
    // nests dozens.
    static constexpr uint64_t kFreeNesting = 4;
    static constexpr uint64_t kNestingCost = 8;

    nsKestrum::IPDFRenderPause* pause = nullptr; // may be null
    uint64_t limit = UINT64_MAX;
    bool nestingCosts = false;
    uint64_t used = 0;
    bool spent = false;
    bool paused = false;
};

// The target is not dropped with the device; open is the number of clips and groups the calls
// are drawn in already (for nesting costs). Throws fz errors.
fz_device* newGuardDevice(fz_context* ctx, fz_device* target, RunGuard* guard, fz_cookie* cookie, uint64_t open = 0);

// The work limit of a page of the model: it grows with what the page holds. Throws C++ exceptions.
uint64_t pageWorkLimit(fz_context* ctx, DocumentBackend& model, uint64_t id);

// Calls run with a guard over dev, with the work limit given (that of a page of ordinary size
// when 0), and the cookie the guard aborts once the limit is spent: for work that records no list
// (conversions, annotation records). nestingCosts as in RunGuard. dev is left open. Throws C++
// exceptions.
void runBounded(fz_context* ctx, fz_device* dev, bool nestingCosts,
                const std::function<void(fz_device* guarded, fz_cookie* cookie)>& run, uint64_t limit = 0);

// Runs a page of the model onto dev so, within the page's work limit.
void runPageBounded(fz_context* ctx, DocumentBackend& model, uint64_t id, fz_device* dev, fz_matrix ctm, int flags,
                    bool nestingCosts);

// A guard of its own with no limit: only the pause stops the run.
fz_device* newPauseDevice(fz_context* ctx, fz_device* target, nsKestrum::IPDFRenderPause* pause, fz_cookie* cookie);

} // namespace kestrum
