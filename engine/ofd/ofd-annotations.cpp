/*
 * Walks the visible Annot elements of a page's annotation files, and lists or draws them.
 * Everything goes through the one walk in eachVisibleAnnot, so an entry's number is its place
 * among the visible elements and a change of the files or of a Visible flag between calls can
 * shift it. Listing turns the Appearance boundaries into one page space rectangle. Drawing first
 * loads the page's resources, joins them with the document's into a scope, and interprets the
 * Appearances with it. Nodes and scopes last only as long as the walk, so drawing has to happen
 * inside the callbacks.
 */
#include "ofd/ofd-annotations.h"

#include "ofd/ofd-document.h"
#include "ofd/ofd-interp.h"
#include "ofd/ofd-xml.h"

#include <functional>

namespace kestrum::ofd {

namespace {

// Limit on the visible annotations of one walk over a page: number 100000 is still handed on, the
// next one ends the walk.
constexpr size_t kMaxAnnots = 100000;

// The comparison is exact after trimming. A missing Type reads as empty text and so ends as Other.
AnnotKind kindOf(const pugi::xml_node& annot)
{
    const std::string type = trimmed(annot.attribute("Type").value());
    if (type == "Link")
        return AnnotKind::Link;
    if (type == "Highlight")
        return AnnotKind::Highlight;
    if (type == "Path")
        return AnnotKind::Path;
    if (type == "Stamp")
        return AnnotKind::Stamp;
    if (type == "Watermark")
        return AnnotKind::Watermark;
    return AnnotKind::Other;
}

// Calls f for each visible annotation of page index, in drawing order, until it answers false.
void eachAnnotation(fz_context* ctx, Document& doc, int index, const std::function<bool(const pugi::xml_node&)>& f,
                    XmlBudget* budget = nullptr)
{
    if (index < 0 || index >= doc.pageCount())
        return;
    // Serves when the caller brings no budget; it is tied to the page through its serial in the
    // document's ledger.
    XmlBudget own(doc.pageLedger(), doc.page(index).serial);
    size_t seen = 0;
    // The count is tested before f, so f does not see an element past the limit, and either test
    // failing ends the walk.
    eachVisibleAnnot(
        ctx, doc, doc.page(index).ofdId, [&](const pugi::xml_node& annot) { return ++seen <= kMaxAnnots && f(annot); },
        budget ? budget : &own);
}

} // namespace

void eachVisibleAnnot(fz_context* ctx, Document& doc, unsigned pageId,
                      const std::function<bool(const pugi::xml_node&)>& f, XmlBudget* budget)
{
    XmlBudget own;
    for (const std::string& file : doc.annotationFiles(pageId)) {
        pugi::xml_document scratch;
        // The nodes handed to f may live in scratch, which is gone with this round of the loop, so
        // f must not keep them.
        const pugi::xml_document* xml = doc.readPart(ctx, file, &scratch, budget ? budget : &own);
        // A file that gives no document is passed over; the page's other files still count.
        if (!xml)
            continue;
        for (pugi::xml_node annot = xml->document_element().first_child(); annot; annot = annot.next_sibling()) {
            if (!isElement(annot, "Annot") || !attrBool(annot, "Visible", true))
                continue;
            // Leaves both loops, so later files are not read either.
            if (!f(annot))
                return;
        }
    }
}

std::vector<AnnotationEntry> pageAnnotations(fz_context* ctx, Document& doc, int index,
                                             const std::function<AnnotHandlePtr(const pugi::xml_node&)>& handleOf)
{
    std::vector<AnnotationEntry> entries;
    if (index < 0 || index >= doc.pageCount())
        return entries;
    const fz_matrix toPage = ofdToPageSpace(doc.pageBoxes(ctx, index).physical);
    eachAnnotation(ctx, doc, index, [&](const pugi::xml_node& annot) {
        AnnotationEntry entry;
        entry.kind = kindOf(annot);
        fz_rect area = fz_empty_rect;
        for (pugi::xml_node ap = annot.first_child(); ap; ap = ap.next_sibling()) {
            fz_rect box;
            // Several Appearances give one rectangle: boxes "10 10 20 5" and "25 10 5 5" unite to
            // x 10 to 30, y 10 to 15.
            if (isElement(ap, "Appearance") && parseBox(ap.attribute("Boundary").value(), &box))
                area = fz_union_rect(area, box);
        }
        entry.rect = fz_transform_rect(area, toPage);
        entry.contents = childText(annot, "Remark");
        // An element without these attributes is printed, zooms and rotates: its flags are
        // AnnotPrint alone.
        entry.flags = (attrBool(annot, "Print", true) ? AnnotPrint : 0) | (attrBool(annot, "NoZoom", false) ? AnnotNoZoom : 0) |
                      (attrBool(annot, "NoRotate", false) ? AnnotNoRotate : 0);
        if (handleOf)
            entry.handle = handleOf(annot);
        entries.push_back(std::move(entry));
        return true;
    });
    return entries;
}

void loadPageResources(fz_context* ctx, Document& doc, int index, ResourceSet* out, XmlBudget* budget)
{
    // The page is looked up before any check, so index must be valid. Finding the resource files
    // is charged to the same budget as loading them.
    XmlBudget own(doc.pageLedger(), doc.page(index).serial);
    if (!budget)
        budget = &own;
    for (const std::string& path : doc.pageResFiles(ctx, index, budget))
        out->load(ctx, doc.package(), path, budget);
}

namespace {

// Draws the Appearances of an Annot element. Each annotation has a budget of its own, as a page
// has; what was drawn when it is spent stays.
void drawAppearances(fz_context* ctx, const ResourceScope& scope, const pugi::xml_node& annot, fz_device* dev,
                     const fz_matrix& ctm, fz_cookie* cookie = nullptr)
{
    DrawBudget budget;
    // DrawAborted ends this annotation only; the caller goes on with its next one.
    try {
        for (pugi::xml_node ap = annot.first_child(); ap; ap = ap.next_sibling()) {
            if (!isElement(ap, "Appearance"))
                continue;
            const fz_point origin = boundaryOrigin(ap);
            Interpreter interp(ctx, dev, cookie, scope, &budget);
            // Objects are placed relative to the Boundary's corner: with the corner at (10, 20),
            // the point (1, 2) becomes (11, 22) before ctm applies. A fresh GraphicState keeps one
            // Appearance from influencing the next.
            interp.drawBlock(ap, fz_concat(fz_translate(origin.x, origin.y), ctm), GraphicState(), 0);
        }
    } catch (const DrawAborted&) {
    }
}

// Calls f with the scope of page index's resources (its own and the document's).
void withPageScope(fz_context* ctx, Document& doc, int index, const std::function<void(const ResourceScope&)>& f,
                   XmlBudget* budget = nullptr)
{
    ResourceSet pageResources;
    // Declared after the set, so it is destroyed before it, also when f throws.
    const ResourceCleanup cleanup(ctx, &pageResources);
    loadPageResources(ctx, doc, index, &pageResources, budget);
    f(ResourceScope(doc.package(), {&pageResources, &doc.resources()}));
}

} // namespace

void runAnnotElement(fz_context* ctx, Document& doc, int index, const pugi::xml_node& annot, fz_device* dev,
                     const fz_matrix& ctm, fz_cookie* cookie)
{
    if (index < 0 || index >= doc.pageCount())
        return;
    withPageScope(ctx, doc, index,
                  [&](const ResourceScope& scope) { drawAppearances(ctx, scope, annot, dev, ctm, cookie); });
}

void eachPageAnnotation(fz_context* ctx, Document& doc, int index,
                        const std::function<void(int, const DocumentBackend::AnnotationDraw&)>& each)
{
    // A page without annotation files does not read its resources for them.
    if (index < 0 || index >= doc.pageCount() || doc.annotationFiles(doc.page(index).ofdId).empty())
        return;
    // One budget for the page's resource and annotation files.
    XmlBudget budget(doc.pageLedger(), doc.page(index).serial);
    withPageScope(
        ctx, doc, index,
        [&](const ResourceScope& scope) {
            int at = 0;
            eachAnnotation(
                ctx, doc, index,
                [&](const pugi::xml_node& node) {
                    // The draw function holds scope and node by reference and must be called
                    // before each returns.
                    each(at++, [&](fz_device* dev, fz_matrix ctm) { drawAppearances(ctx, scope, node, dev, ctm); });
                    return true;
                },
                &budget);
        },
        &budget);
}

void runPageAnnotation(fz_context* ctx, Document& doc, int index, int annot, fz_device* dev, const fz_matrix& ctm)
{
    int at = 0;
    eachAnnotation(ctx, doc, index, [&](const pugi::xml_node& node) {
        // Counts up to the wanted entry, draws it while its node is alive and stops. A number
        // outside the list draws nothing.
        if (at++ != annot)
            return true;
        runAnnotElement(ctx, doc, index, node, dev, ctm, nullptr);
        return false;
    });
}

} // namespace kestrum::ofd
