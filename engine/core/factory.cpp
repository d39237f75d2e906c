/*
 * Exports the C entry point that starts the engine and creates its top-level objects.
 * CreateFactory makes one FactoryCore and moves it into a Factory, which passes it to the objects
 * it creates, except the text layout, which takes none.
 */
#include "factory.h"

#include "document.h"
#include "fonts.h"
#include "form-data.h"
#include "renderer.h"
#include "rich-text.h"
#include "messages.h"
#include "watermark-objects.h"
#include "export/converter.h"

#include <new>

namespace kestrum {

nsKestrum::IPDFDocument* Factory::CreateDocument()
{
    return new (std::nothrow) Document(m_core);
}

nsKestrum::IPDFRenderer* Factory::GetRenderer()
{
    return new (std::nothrow) Renderer(m_core);
}

void Factory::LoadSystemFonts()
{
    // A scan that throws is reported and leaves the font registry as it was, since publishing is
    // its last step.
    try {
        fonts::loadSystemFonts();
    } catch (...) {
        reportCaught("Factory::LoadSystemFonts");
    }
}

nsKestrum::IPDFTextLayout* Factory::CreateTextLayout()
{
    return new (std::nothrow) TextLayout();
}

nsKestrum::IPDFFdfDocument* Factory::CreateFdfDocument()
{
    return new (std::nothrow) FdfDocument(m_core);
}

nsKestrum::IPDFWatermarkFactory* Factory::CreateWatermarkFactory()
{
    return new (std::nothrow) WatermarkFactory(m_core);
}

nsKestrum::IPDFConverter* Factory::CreateConverter()
{
    return new (std::nothrow) exporting::Converter(m_core);
}

} // namespace kestrum

extern "C" KESTRUM_EXPORT nsKestrum::IPDFFactory* CreateFactory()
{
    try {
        std::shared_ptr<kestrum::FactoryCore> core = kestrum::FactoryCore::create();
        if (!core)
            return nullptr;
        // Plain new on purpose of the handler below: a failed allocation throws into it and comes
        // back as null too.
        return new kestrum::Factory(std::move(core));
    } catch (...) {
        kestrum::reportCaught("CreateFactory");
        return nullptr;
    }
}
