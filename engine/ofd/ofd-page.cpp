#include "ofd/ofd-page.h"

#include "core/backend.h"
#include "core/doc-budget.h"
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

// A template a page uses, held while the page is drawn.
struct PageTemplate {
    std::shared_ptr<const pugi::xml_document> xml;
    std::unique_ptr<ResourceSet> resources; // its own PageRes, when asked for and it has some
    bool foreground = false;
};

// The templates the page uses that can be read, in page order (the first kMaxPageTemplates), their
// bytes and, withResources, those of their own Res files taken from budget.
class PageTemplates {
public:
    PageTemplates(fz_context* ctx, Document& doc, const pugi::xml_node& page, XmlBudget* budget, bool withResources)
        : m_ctx(ctx)
    {
        size_t named = 0;
        for (pugi::xml_node t = page.first_child(); t && named < kMaxPageTemplates; t = t.next_sibling()) {
            if (!isElement(t, "Template"))
                continue;
            ++named;
            PageTemplate tpl;
            std::string path;
            tpl.xml = doc.templateXml(ctx, attrId(t, "TemplateID"), budget, &path);
            if (!tpl.xml)
                continue;
            tpl.foreground = trimmed(t.attribute("ZOrder").value()) == "Foreground";
            const pugi::xml_node root = tpl.xml->document_element();
            if (withResources && child(root, "PageRes")) {
                tpl.resources = std::make_unique<ResourceSet>();
                tpl.resources->loadPageRes(ctx, doc.package(), path, root, budget);
            }
            list.push_back(std::move(tpl));
        }
    }
    ~PageTemplates()
    {
        for (PageTemplate& t : list)
            if (t.resources)
                t.resources->clear(m_ctx);
    }
    PageTemplates(const PageTemplates&) = delete;
    PageTemplates& operator=(const PageTemplates&) = delete;

    std::vector<PageTemplate> list;

private:
    fz_context* m_ctx;
};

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

void drawLayer(fz_context* ctx, fz_device* dev, fz_cookie* cookie, DrawBudget* budget, const LayerRef& ref,
               const fz_matrix& ctm)
{
    Interpreter interp(ctx, dev, cookie, *ref.scope, budget);
    GraphicState state;
    if (const unsigned dp = attrId(ref.layer, "DrawParam"))
        state = interp.withDrawParam(state, dp);
    interp.drawBlock(ref.layer, ctm, state, 0);
}

void drawLayers(fz_context* ctx, fz_device* dev, fz_cookie* cookie, DrawBudget* budget,
                const std::vector<LayerRef>& layers, const fz_matrix& ctm)
{
    // Templates take at most half the page's work, so that they cannot starve its own layers.
    DrawBudget templates(budget->limit() / 2);
    for (const LayerRef& ref : layers) {
        if (ref.group == 1) {
            drawLayer(ctx, dev, cookie, budget, ref, ctm);
            continue;
        }
        if (templates.spent())
            continue;
        const uint64_t before = templates.used();
        try {
            drawLayer(ctx, dev, cookie, &templates, ref, ctm);
        } catch (const DrawAborted&) {
            if (!templates.spent())
                throw; // stopped on request
        }
        budget->take(templates.used() - before);
    }
}

void drawAnnotations(fz_context* ctx, Document& doc, unsigned pageId, fz_device* dev, fz_cookie* cookie,
                     DrawBudget* budget, XmlBudget* xmlBudget, const ResourceScope& scope, const fz_matrix& ctm)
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
    }, xmlBudget);
}

} // namespace

void runPage(fz_context* ctx, Document& doc, int index, fz_device* dev, const fz_matrix& ctm, int flags,
             fz_cookie* cookie)
{
    if (index < 0 || index >= doc.pageCount())
        return;
    PageEntry& entry = doc.page(index);
    Package* package = doc.package();
    // A box larger than a page may be was taken at that size: what lies past it is left out.
    if ((flags & RunContent) && doc.pageBoxes(ctx, index).cut)
        noteCut();

    // One budget for the XML drawing parses: the page's own content first, then its Res files,
    // its templates and its annotation files; within what the document's pages parse in all.
    XmlBudget xmlBudget(doc.pageLedger(), entry.serial);
    // Read only for what is drawn: a pass of annotations alone reads the page's Res files (known
    // once the page was parsed) and its annotation files, a pass of widgets nothing. A page past
    // the bound is drawn as far as it was parsed.
    const bool drawsAnnots = (flags & RunAnnots) && !doc.annotationFiles(entry.ofdId).empty();
    const std::unique_ptr<pugi::xml_document> xml =
        (flags & RunContent) ? doc.pageXml(ctx, index, &xmlBudget, true) : nullptr;
    const bool haveContent = xml != nullptr;
    const pugi::xml_node page = haveContent ? xml->document_element() : pugi::xml_node();

    ResourceSet pageResources;
    ResourceCleanup cleanup(ctx, &pageResources);
    if (haveContent)
        pageResources.loadPageRes(ctx, package, entry.path, page, &xmlBudget);
    else if (drawsAnnots)
        for (const std::string& path : doc.pageResFiles(ctx, index, &xmlBudget))
            pageResources.load(ctx, package, path, &xmlBudget);
    const ResourceScope pageScope(package, {&pageResources, &doc.resources()});

    // Within the page's work limit, which grows with what it holds.
    DrawBudget budget(workLimit(doc.pageBytes(index)));
    try {
        if ((flags & RunContent) && haveContent) {
            std::vector<LayerRef> layers;
            std::vector<std::unique_ptr<ResourceScope>> templateScopes;
            const PageTemplates templates(ctx, doc, page, &xmlBudget, true);
            for (const PageTemplate& t : templates.list) {
                std::vector<ResourceSet*> sets;
                if (t.resources)
                    sets.push_back(t.resources.get());
                sets.push_back(&pageResources);
                sets.push_back(&doc.resources());
                templateScopes.push_back(std::make_unique<ResourceScope>(package, sets));
                collectLayers(t.xml->document_element(), t.foreground ? 2 : 0, templateScopes.back().get(), &layers);
            }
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
        if (drawsAnnots)
            drawAnnotations(ctx, doc, entry.ofdId, dev, cookie, &budget, &xmlBudget, pageScope, ctm);
    } catch (const DrawAborted&) {
        // stopped on request or at the end of the budget: what was drawn stays
    }
}

std::vector<std::string> layerNames(fz_context* ctx, Document& doc, int index)
{
    if (index < 0 || index >= doc.pageCount())
        return {};
    XmlBudget budget(doc.pageLedger(), doc.page(index).serial);
    const std::unique_ptr<pugi::xml_document> xml = doc.pageXml(ctx, index, &budget);
    if (!xml)
        return {};
    const pugi::xml_node page = xml->document_element();
    std::vector<LayerRef> layers;
    const PageTemplates templates(ctx, doc, page, &budget, false);
    for (const PageTemplate& t : templates.list)
        collectLayers(t.xml->document_element(), t.foreground ? 2 : 0, nullptr, &layers);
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
    XmlBudget budget(doc.pageLedger(), doc.page(index).serial);
    const PageTemplates templates(ctx, doc, page, &budget, false);
    for (const PageTemplate& t : templates.list)
        collectLayers(t.xml->document_element(), t.foreground ? 2 : 0, nullptr, &layers);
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
