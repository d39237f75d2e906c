// The engine factory.
#pragma once

#include <kestrum/document.h>

#include "context.h"
#include "object.h"

namespace kestrum {

// Creates the engine's top-level objects over one shared core. The Create methods and GetRenderer
// return a new object on each call, or null when its memory cannot be allocated.
class Factory final : public EngineObject<nsKestrum::IPDFFactory> {
public:
    explicit Factory(std::shared_ptr<FactoryCore> core) : m_core(std::move(core)) {}

    nsKestrum::IPDFDocument* CreateDocument() override;
    nsKestrum::IPDFRenderer* GetRenderer() override;
    void LoadSystemFonts() override;
    nsKestrum::IPDFTextLayout* CreateTextLayout() override;
    nsKestrum::IPDFFdfDocument* CreateFdfDocument() override;
    nsKestrum::IPDFWatermarkFactory* CreateWatermarkFactory() override;
    nsKestrum::IPDFConverter* CreateConverter() override;

    const std::shared_ptr<FactoryCore>& core() const { return m_core; }

private:
    // Not null in a factory made by CreateFactory, which checks it first.
    std::shared_ptr<FactoryCore> m_core;
};

} // namespace kestrum
