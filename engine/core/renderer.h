// The renderer: pages onto engine bitmaps through their display lists.
#pragma once

#include <kestrum/render.h>

#include "context.h"
#include "object.h"

#include <memory>

namespace kestrum {

class Renderer final : public EngineObject<nsKestrum::IPDFRenderer> {
public:
    explicit Renderer(std::shared_ptr<FactoryCore> factory) : m_factory(std::move(factory)) {}

    nsKestrum::IPDFBitmap* CreateBitmap(int format, unsigned width, unsigned height, int reserved) override;
    nsKestrum::IPDFDevice* CreateDevice(nsKestrum::IPDFBitmap* bitmap) override;
    bool RenderPage(nsKestrum::IPDFDocPage* page, int flags, int flags2, nsKestrum::IPDFDevice* device,
                    nsKestrum::PdfMatrix m, nsKestrum::IPDFRenderPause* pause) override;

private:
    std::shared_ptr<FactoryCore> m_factory;
};

} // namespace kestrum
