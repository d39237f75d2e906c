#include "ofd/ofd-page.h"

#include "core/backend.h"
#include "ofd/ofd-annotations.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-interp.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cstring>

namespace kestrum::ofd {

namespace {

struct LayerRef {
    int group; // 0 background templates, 1 the page, 2 foreground templates
    int rank;  // Background, Body, Foreground layers
    pugi::xml_node layer;
    const ResourceScope* scope;
};

int layerRank(const pugi::xml_node& layer)
{
    const std::string type = trimmed(layer.attribute("Type").value());
    if (type == "Background")
        return 0;
    if (type == "Foreground")
        return 2;
    return 1;
}

void collectLayers(const pugi::xml_node& page, int group, const ResourceScope* scope, std::vector<LayerRef>* out)
{
    for (pugi::xml_node layer = child(page, "Content").first_child(); layer; layer = layer.next_sibling()) {
        if (isElement(layer, "Layer"))
            out->push_back(LayerRef{group, layerRank(layer), layer, scope});
    }
}

// Clears a page's own resources when drawing ends.
class ResourceCleanup {
public:
    ResourceCleanup(fz_context* ctx, ResourceSet* set) : m_ctx(ctx), m_set(set) {}
    ~ResourceCleanup() { m_set->clear(m_ctx); }
    ResourceCleanup(const ResourceCleanup&) = delete;
    ResourceCleanup& operator=(const ResourceCleanup&) = delete;

private:
    fz_context* m_ctx;
    ResourceSet* m_set;
};

void drawLayers(fz_context* ctx, fz_device* dev, fz_cookie* cookie, const std::vector<LayerRef>& layers,
                const fz_matrix& ctm)
{
    for (const LayerRef& ref : layers) {
        Interpreter interp(ctx, dev, cookie, *ref.scope);
        GraphicState state;
        if (const unsigned dp = attrId(ref.layer, "DrawParam"))
            state = interp.withDrawParam(state, dp);
        interp.drawBlock(ref.layer, ctm, state, 0);
    }
}

void drawAnnotations(fz_context* ctx, Document& doc, unsigned pageId, fz_device* dev, fz_cookie* cookie,
                     const ResourceScope& scope, const fz_matrix& ctm)
{
    eachVisibleAnnot(ctx, doc, pageId, [&](const pugi::xml_node& annot) {
        for (pugi::xml_node ap = annot.first_child(); ap; ap = ap.next_sibling()) {
            if (!isElement(ap, "Appearance"))
                continue;
            const fz_point origin = boundaryOrigin(ap);
            Interpreter interp(ctx, dev, cookie, scope);
            interp.drawBlock(ap, fz_concat(fz_translate(origin.x, origin.y), ctm), GraphicState(), 0);
        }
        return true;
    });
}

} // namespace

void runPage(fz_context* ctx, Document& doc, int index, fz_device* dev, const fz_matrix& ctm, int flags,
             fz_cookie* cookie)
{
    if (index < 0 || index >= doc.pageCount())
        return;
    PageEntry& entry = doc.page(index);
    Package* package = doc.package();

    const std::unique_ptr<pugi::xml_document> xml = doc.pageXml(ctx, index);
    const bool haveContent = xml != nullptr;
    const pugi::xml_node page = haveContent ? xml->document_element() : pugi::xml_node();

    ResourceSet pageResources;
    ResourceCleanup cleanup(ctx, &pageResources);
    if (haveContent) {
        for (pugi::xml_node n = page.first_child(); n; n = n.next_sibling()) {
            if (isElement(n, "PageRes"))
                pageResources.load(ctx, package, Package::resolve(entry.path, trimmed(n.child_value())));
        }
    }
    const ResourceScope pageScope(package, {&pageResources, &doc.resources()});

    try {
        if ((flags & RunContent) && haveContent) {
            std::vector<LayerRef> layers;
            std::vector<std::unique_ptr<ResourceScope>> templateScopes;
            for (pugi::xml_node t = page.first_child(); t; t = t.next_sibling()) {
                if (!isElement(t, "Template"))
                    continue;
                ResourceSet* own = nullptr;
                pugi::xml_document* tpl = doc.templateXml(ctx, attrId(t, "TemplateID"), &own);
                if (!tpl)
                    continue;
                std::vector<ResourceSet*> sets;
                if (own)
                    sets.push_back(own);
                sets.push_back(&pageResources);
                sets.push_back(&doc.resources());
                templateScopes.push_back(std::make_unique<ResourceScope>(package, sets));
                const bool foreground = trimmed(t.attribute("ZOrder").value()) == "Foreground";
                collectLayers(tpl->document_element(), foreground ? 2 : 0, templateScopes.back().get(), &layers);
            }
            collectLayers(page, 1, &pageScope, &layers);
            std::stable_sort(layers.begin(), layers.end(), [](const LayerRef& a, const LayerRef& b) {
                return a.group != b.group ? a.group < b.group : a.rank < b.rank;
            });
            drawLayers(ctx, dev, cookie, layers, ctm);
        }
        if (flags & RunAnnots)
            drawAnnotations(ctx, doc, entry.ofdId, dev, cookie, pageScope, ctm);
    } catch (const DrawAborted&) {
        // stopped on request: what was drawn stays
    }
}

} // namespace kestrum::ofd
