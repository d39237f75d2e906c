// The renderer: pages onto engine bitmaps through their display lists.
#pragma once

#include <kestrum/render.h>

#include "context.h"
#include "object.h"

#include <mupdf/fitz.h>

#include <memory>

namespace kestrum {

class Device;

class Renderer final : public EngineObject<nsKestrum::IPDFRenderer> {
public:
    explicit Renderer(std::shared_ptr<FactoryCore> factory) : m_factory(std::move(factory)) {}

    nsKestrum::IPDFBitmap* CreateBitmap(int format, unsigned width, unsigned height, int reserved) override;
    nsKestrum::IPDFDevice* CreateDevice(nsKestrum::IPDFBitmap* bitmap) override;
    bool RenderPage(nsKestrum::IPDFDocPage* page, int flags, int flags2, nsKestrum::IPDFDevice* device,
                    nsKestrum::PdfMatrix m, nsKestrum::IPDFRenderPause* pause) override;
    bool RenderForm(nsKestrum::IPDFAPForm* form, int flags, nsKestrum::IPDFDevice* device, nsKestrum::PdfMatrix m,
                    nsKestrum::IPDFRenderPause* pause) override;

    // Rasterises the lists onto the device's bitmap, with the bitmap's alpha handling.
    static void draw(fz_context* ctx, Device* target, fz_display_list* const* lists, size_t count, fz_matrix ctm,
                     nsKestrum::IPDFRenderPause* pause);

private:
    std::shared_ptr<FactoryCore> m_factory;
};

} // namespace kestrum
