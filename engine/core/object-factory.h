// A document's maker of engine objects.
#pragma once

#include <kestrum/objects.h>

#include "doc-core.h"
#include "object.h"

namespace kestrum {

// Holds nothing but the document's core, so it can outlive the open document: once the core is
// closed, its makers answer null instead of an object.
class ObjectFactory final : public EngineObject<nsKestrum::IPDFObjectFactory> {
public:
    explicit ObjectFactory(DocCorePtr core) : m_core(std::move(core)) {}

    nsKestrum::IPDFFontManager* GetFontManager() override;
    nsKestrum::IPDFImageSource* CreateImage() override;
    // Types 0 to 2 are accepted.
    nsKestrum::IPDFAction* CreateAction(int type) override;
    nsKestrum::IPDFAPStream* CreateForm(nsKestrum::PdfRectF bbox) override;
    nsKestrum::IPDFAttachedFile* CreateAttachedFile() override;

private:
    DocCorePtr m_core;
};

} // namespace kestrum
