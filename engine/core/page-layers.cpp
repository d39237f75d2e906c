// The layers of a page: listed, hidden and shown through the document's model.
#include "page.h"

#include "strings.h"

#include <kestrum/collection.h>

#include <string>
#include <vector>

namespace kestrum {

namespace {

using LayerList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFByteString*>,
                                                        std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>>,
                                                        nsKestrum::IPDFActionGUID>;

} // namespace

// Names are copied out inside withModel and the list is built afterwards. Null means the model
// gave no listing or the list could not be allocated; a page listed with no layers gives an empty
// list.
nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFByteString*>* Page::GetLayers()
{
    std::vector<std::string> names;
    bool listed = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { listed = model.layerNames(ctx, m_id, &names); });
    if (!listed)
        return nullptr;
    auto* list = new (std::nothrow) LayerList();
    if (!list)
        return nullptr;
    for (const std::string& name : names)
        list->items().emplace_back(new ByteString(name));
    return list;
}

void Page::SetLayerVisible(nsKestrum::IPDFByteString* name, bool visible)
{
    // An empty name is ignored here, while IsLayerVisible passes it on to the model.
    const std::string layer = readBytes(name);
    if (layer.empty())
        return;
    // The lists are cleared in the same withModel call as the change, and only when the model
    // answers true, so an unchanged page keeps its recordings.
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        // Every cached list goes: the content list leaves the layer out from now on.
        if (model.setLayerVisible(ctx, m_id, layer, visible))
            m_lists->clear(ctx);
    });
}

bool Page::IsLayerVisible(nsKestrum::IPDFByteString* name)
{
    const std::string layer = readBytes(name);
    // A layer counts as visible unless the model says otherwise, also when withModel does not run.
    bool visible = true;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { visible = model.isLayerVisible(ctx, m_id, layer); });
    return visible;
}

} // namespace kestrum
