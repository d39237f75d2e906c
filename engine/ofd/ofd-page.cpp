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
    std::string name;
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
            out->push_back(LayerRef{group, layerRank(layer), layer, scope, std::string()});
    }
}

// Calls f(template root, its own resources or null, foreground) for each template the page
// uses that can be read, in page order.
template <class F>
void eachTemplate(fz_context* ctx, Document& doc, const pugi::xml_node& page, F&& f)
{
    for (pugi::xml_node t = page.first_child(); t; t = t.next_sibling()) {
        if (!isElement(t, "Template"))
            continue;
        ResourceSet* own = nullptr;
        pugi::xml_document* tpl = doc.templateXml(ctx, attrId(t, "TemplateID"), &own);
        if (tpl)
            f(tpl->document_element(), own, trimmed(t.attribute("ZOrder").value()) == "Foreground");
    }
}

// Puts the layers in drawing order and names them by rank, counting repeats.
void orderLayers(std::vector<LayerRef>* layers)
{
    std::stable_sort(layers->begin(), layers->end(), [](const LayerRef& a, const LayerRef& b) {
        return a.group != b.group ? a.group < b.group : a.rank < b.rank;
    });
    static const char* const kTypes[] = {"Background", "Body", "Foreground"};
    int seen[3] = {0, 0, 0};
    for (LayerRef& ref : *layers) {
        const int n = ++seen[ref.rank];
        ref.name = kTypes[ref.rank];
        if (n > 1)
            ref.name += " " + std::to_string(n);
    }
}

void drawLayers(fz_context* ctx, fz_device* dev, fz_cookie* cookie, DrawBudget* budget,
                const std::vector<LayerRef>& layers, const fz_matrix& ctm)
{
    for (const LayerRef& ref : layers) {
        Interpreter interp(ctx, dev, cookie, *ref.scope, budget);
        GraphicState state;
        if (const unsigned dp = attrId(ref.layer, "DrawParam"))
            state = interp.withDrawParam(state, dp);
        interp.drawBlock(ref.layer, ctm, state, 0);
    }
}

void drawAnnotations(fz_context* ctx, Document& doc, unsigned pageId, fz_device* dev, fz_cookie* cookie,
                     DrawBudget* budget, const ResourceScope& scope, const fz_matrix& ctm)
{
    eachVisibleAnnot(ctx, doc, pageId, [&](const pugi::xml_node& annot) {
        budget->take(1);
        for (pugi::xml_node ap = annot.first_child(); ap; ap = ap.next_sibling()) {
            if (!isElement(ap, "Appearance"))
                continue;
            const fz_point origin = boundaryOrigin(ap);
            Interpreter interp(ctx, dev, cookie, scope, budget);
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
    if (haveContent)
        pageResources.loadPageRes(ctx, package, entry.path, page);
    const ResourceScope pageScope(package, {&pageResources, &doc.resources()});

    DrawBudget budget;
    try {
        if ((flags & RunContent) && haveContent) {
            std::vector<LayerRef> layers;
            std::vector<std::unique_ptr<ResourceScope>> templateScopes;
            eachTemplate(ctx, doc, page, [&](const pugi::xml_node& root, ResourceSet* own, bool foreground) {
                std::vector<ResourceSet*> sets;
                if (own)
                    sets.push_back(own);
                sets.push_back(&pageResources);
                sets.push_back(&doc.resources());
                templateScopes.push_back(std::make_unique<ResourceScope>(package, sets));
                collectLayers(root, foreground ? 2 : 0, templateScopes.back().get(), &layers);
            });
            collectLayers(page, 1, &pageScope, &layers);
            orderLayers(&layers);
            if (!entry.hiddenLayers.empty() || !entry.hiddenLayerIds.empty()) {
                layers.erase(std::remove_if(layers.begin(), layers.end(),
                                            [&](const LayerRef& ref) {
                                                return entry.hiddenLayers.count(ref.name) > 0 ||
                                                       (ref.group == 1 &&
                                                        entry.hiddenLayerIds.count(attrId(ref.layer, "ID")) > 0);
                                            }),
                             layers.end());
            }
            drawLayers(ctx, dev, cookie, &budget, layers, ctm);
        }
        if (flags & RunContent)
            drawSealStamps(ctx, doc, entry.ofdId, dev, ctm, cookie);
        if (flags & RunAnnots)
            drawAnnotations(ctx, doc, entry.ofdId, dev, cookie, &budget, pageScope, ctm);
    } catch (const DrawAborted&) {
        // stopped on request or at the end of the budget: what was drawn stays
    }
}

std::vector<std::string> layerNames(fz_context* ctx, Document& doc, int index)
{
    if (index < 0 || index >= doc.pageCount())
        return {};
    const PageEntry& entry = doc.page(index);
    pugi::xml_document xml;
    if (entry.path.empty() || !doc.package()->readXml(ctx, entry.path, &xml))
        return {};
    const pugi::xml_node page = xml.document_element();
    std::vector<LayerRef> layers;
    eachTemplate(ctx, doc, page, [&](const pugi::xml_node& root, ResourceSet*, bool foreground) {
        collectLayers(root, foreground ? 2 : 0, nullptr, &layers);
    });
    collectLayers(page, 1, nullptr, &layers);
    orderLayers(&layers);
    std::vector<std::string> names;
    names.reserve(layers.size());
    for (const LayerRef& ref : layers)
        names.push_back(ref.name);
    return names;
}

std::vector<pugi::xml_node> shownPageLayers(fz_context* ctx, Document& doc, int index, const pugi::xml_node& page)
{
    if (index < 0 || index >= doc.pageCount())
        return {};
    // Layer names count the templates' layers too.
    std::vector<LayerRef> layers;
    eachTemplate(ctx, doc, page, [&](const pugi::xml_node& root, ResourceSet*, bool foreground) {
        collectLayers(root, foreground ? 2 : 0, nullptr, &layers);
    });
    collectLayers(page, 1, nullptr, &layers);
    orderLayers(&layers);
    const std::set<std::string>& hidden = doc.page(index).hiddenLayers;
    std::vector<pugi::xml_node> shown;
    for (const LayerRef& ref : layers) {
        if (ref.group == 1 && hidden.count(ref.name) == 0)
            shown.push_back(ref.layer);
    }
    return shown;
}

} // namespace kestrum::ofd
