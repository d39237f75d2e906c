// Base of the engine's appearance forms.
#pragma once

#include <kestrum/render.h>

#include "doc-core.h"
#include "object.h"

#include <mupdf/fitz.h>

namespace kestrum {

// A form draws itself in page space. The renderer records it under the document lock and
// rasterises the recording without it.
class Form : public EngineObject<nsKestrum::IPDFAPForm> {
public:
    virtual const DocCorePtr& core() const = 0;
    // Draws the form onto dev transformed by ctm; called with the document lock held. Throws
    // C++ exceptions.
    virtual void run(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) = 0;
};

} // namespace kestrum
