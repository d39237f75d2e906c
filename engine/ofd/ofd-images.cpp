/*
 * Puts pictures on a page by editing XML: each image gets a MultiMedia entry in a resource file
 * and an ImageObject in the page's Body layer, tied together by a shared unit ID. The work has two
 * halves. First the page and resource trees are edited as private parses, the images are encoded
 * and both trees are serialised. Only then are the new parts put into the package and the live
 * document tree changed. Keep anything that can fail for bad input in the first half, or a throw
 * leaves a half-changed document.
 */
#include "ofd/ofd-images.h"

#include "core/images.h"
#include "core/number-text.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-xml.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace kestrum::ofd {

namespace {

// Used only when a new resource file is made and the document root does not declare the namespace
// itself.
constexpr const char* kOfdNamespace = "http://www.ofdspec.org/2016";
// Ceiling for the IDs handed out here, kept below the 32-bit maximum so that counting up cannot
// wrap to 0.
constexpr unsigned kLastUnitId = 0xfffffff0u;


// "ofd:" of "ofd:Document", "" without a prefix.
std::string prefixOf(const pugi::xml_node& node)
{
    const std::string name = node.name();
    const size_t colon = name.rfind(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
}

// Returns 0 for anything that is not a plain decimal 32-bit number, so 0 doubles as "no ID". Ten
// digits are the most 4294967295 needs and cannot overflow the 64-bit sum; "4294967296" passes the
// length test but ends as 0.
unsigned parseId(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return 0;
    unsigned long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + unsigned(c - '0');
    }
    return n > 0xffffffffull ? 0 : unsigned(n);
}

// Inserts in front of the first beforeLocal child to keep the order of siblings, and appends when
// there is no such child.
pugi::xml_node childBefore(pugi::xml_node parent, const std::string& name, const char* beforeLocal)
{
    const pugi::xml_node before = child(parent, beforeLocal);
    return before ? parent.insert_child_before(name.c_str(), before) : parent.append_child(name.c_str());
}

// The page's first Body layer, made when there is none.
pugi::xml_node bodyLayer(pugi::xml_node page, const std::string& prefix, unsigned* nextId)
{
    pugi::xml_node content = child(page, "Content");
    if (!content)
        content = childBefore(page, prefix + "Content", "Actions");
    for (pugi::xml_node layer = content.first_child(); layer; layer = layer.next_sibling()) {
        if (!isElement(layer, "Layer"))
            continue;
        // A layer without a Type counts as Body. That is also why the layer made below needs no
        // Type: the next call finds it here.
        const std::string type = trimmed(layer.attribute("Type").value());
        if (type.empty() || type == "Body")
            return layer;
    }
    pugi::xml_node layer = content.append_child((prefix + "Layer").c_str());
    layer.append_attribute("ID") = ++*nextId;
    return layer;
}

std::string matrixText(const fz_matrix& m)
{
    return fixedText(m.a) + ' ' + fixedText(m.b) + ' ' + fixedText(m.c) + ' ' + fixedText(m.d) + ' ' + fixedText(m.e) +
           ' ' + fixedText(m.f);
}

// A package path in folder that is not taken yet: stem + ext, else stem_2 + ext, …
std::string freePath(Package* package, const std::string& folder, const std::string& stem, const std::string& ext,
                     std::string* name)
{
    // Only the package is asked, so names picked earlier but not yet put there are not seen;
    // addImages compares those itself.
    for (int n = 1; n < 1000; ++n) {
        *name = stem + (n == 1 ? std::string() : "_" + std::to_string(n)) + ext;
        const std::string path = Package::normalise(folder + *name);
        if (!path.empty() && !package->has(path))
            return path;
    }
    throw std::runtime_error("no free package path");
}

// An encoded image kept back until all the XML is ready.
struct NewEntry {
    std::string path;
    LocalBuffer data;
};

} // namespace

void addImages(fz_context* ctx, Document& doc, int index, const std::vector<PlacedImage>& images)
{
    if (index < 0 || index >= doc.pageCount() || images.empty())
        throw std::invalid_argument("no such page");
    Package* package = doc.package();
    const PageEntry& entry = doc.page(index);
    pugi::xml_document page;
    // This is a separate parse of the page, so edits to it stay invisible until the final put.
    if (!package || entry.path.empty() || !package->readXml(ctx, entry.path, &page))
        throw std::runtime_error("page content cannot be read");
    const pugi::xml_node pageRoot = page.document_element();
    const pugi::xml_node document = doc.documentXml().document_element();
    pugi::xml_node common = child(document, "CommonData");
    if (!pageRoot || !common)
        throw std::runtime_error("malformed document");
    const std::string docPrefix = prefixOf(document);

    // The document's resource file, or a new one.
    std::string resPath;
    pugi::xml_document res;
    // References that cannot be resolved or read are passed over, and the first usable file wins.
    for (pugi::xml_node n = common.first_child(); n && resPath.empty(); n = n.next_sibling()) {
        if (!isElement(n, "DocumentRes"))
            continue;
        const std::string path = Package::resolve(doc.documentPath(), trimmed(n.child_value()));
        if (!path.empty() && package->readXml(ctx, path, &res) && res.document_element())
            resPath = path;
    }
    std::string resRef;
    // A non-empty resRef later tells the second half that CommonData still needs a reference to
    // this new file.
    if (resPath.empty()) {
        resPath = freePath(package, Package::folderOf(doc.documentPath()), "DocumentRes", ".xml", &resRef);
        // The colon is dropped from the prefix: "ofd:" gives "xmlns:ofd".
        const std::string nsAttribute =
            docPrefix.empty() ? std::string("xmlns") : "xmlns:" + docPrefix.substr(0, docPrefix.size() - 1);
        const char* uri = document.attribute(nsAttribute.c_str()).value();
        pugi::xml_node root = res.append_child((docPrefix + "Res").c_str());
        root.append_attribute(nsAttribute.c_str()) = *uri ? uri : kOfdNamespace;
        root.append_attribute("BaseLoc") = "Res";
    }
    const pugi::xml_node resRoot = res.document_element();
    const std::string resPrefix = prefixOf(resRoot);
    const std::string base = trimmed(resRoot.attribute("BaseLoc").value());
    // Media files are named relative to the resource file's BaseLoc.
    const std::string mediaFolder =
        Package::folderOf(Package::resolve(resPath, (base.empty() ? std::string() : base + "/") + "x"));

    // MaxUnitID may lag behind the IDs really in use, so the page and the resource file are
    // searched too and the highest value wins.
    unsigned nextId = std::max(parseId(childText(common, "MaxUnitID")), doc.unitIdBase());
    for (unsigned id : {largestId(pageRoot), largestId(resRoot)})
        nextId = id > nextId ? id : nextId;
    // Each image takes two IDs and a new layer may take one more. The first test keeps the doubled
    // count small enough for the subtraction.
    if (images.size() > kLastUnitId / 4 || nextId > kLastUnitId - 2 * images.size() - 1)
        throw std::runtime_error("no unit IDs left");

    pugi::xml_node medias = child(resRoot, "MultiMedias");
    if (!medias)
        medias = childBefore(resRoot, resPrefix + "MultiMedias", "CompositeGraphicUnits");
    const std::string pagePrefix = prefixOf(pageRoot);
    pugi::xml_node layer = bodyLayer(pageRoot, pagePrefix, &nextId);

    // Page space (points, y up) to the page's millimetres (y down); images have their top row at y = 0 there.
    const fz_rect physical = doc.pageBoxes(ctx, index).physical;
    const fz_matrix toOfd = fz_invert_matrix(ofdToPageSpace(physical));
    const fz_matrix flip = fz_make_matrix(1, 0, 0, -1, 0, 1);

    std::vector<NewEntry> files;
    std::vector<std::pair<unsigned, MediaDecl>> declared;
    for (const PlacedImage& placed : images) {
        const unsigned mediaId = ++nextId;
        bool jpeg = false;
        LocalBuffer data(ctx, encodeImage(ctx, placed.image, &jpeg));
        std::string name;
        const std::string path =
            freePath(package, mediaFolder, "Image_" + std::to_string(mediaId), jpeg ? ".jpg" : ".png", &name);
        for (const NewEntry& file : files) {
            if (file.path == path)
                throw std::runtime_error("package path taken twice");
        }
        files.push_back(NewEntry{path, std::move(data)});

        pugi::xml_node media = medias.append_child((resPrefix + "MultiMedia").c_str());
        media.append_attribute("ID") = mediaId;
        media.append_attribute("Type") = "Image";
        media.append_attribute("Format") = jpeg ? "JPEG" : "PNG";
        media.append_child((resPrefix + "MediaFile").c_str()).text().set(name.c_str());
        declared.emplace_back(mediaId, MediaDecl{"Image", jpeg ? "JPEG" : "PNG", path});

        // The leftmost matrix acts first: turn the image upright, place it on the page, then go to
        // millimetres.
        const fz_matrix placement = fz_concat(fz_concat(flip, placed.m), toOfd);
        const fz_rect box = fz_transform_rect(fz_unit_rect, placement);
        // The CTM is relative to the Boundary's corner. A placement of 50 0 0 30 10 20 gives the
        // box 10 20 50 30 and the CTM 50 0 0 30 0 0.
        const fz_matrix ctm = fz_concat(placement, fz_translate(-box.x0, -box.y0));
        pugi::xml_node object = layer.append_child((pagePrefix + "ImageObject").c_str());
        object.append_attribute("ID") = ++nextId;
        object.append_attribute("ResourceID") = mediaId;
        object.append_attribute("Boundary") = (fixedText(box.x0) + ' ' + fixedText(box.y0) + ' ' +
                                               fixedText(box.x1 - box.x0) + ' ' + fixedText(box.y1 - box.y0)).c_str();
        object.append_attribute("CTM") = matrixText(ctm).c_str();
    }
    // Serialising can throw, so both buffers are made before the first change to the document.
    LocalBuffer pageData(ctx, serialiseXml(ctx, page));
    LocalBuffer resData(ctx, serialiseXml(ctx, res));

    // Everything is made: change the model.
    pugi::xml_node maxId = child(common, "MaxUnitID");
    if (!maxId)
        maxId = common.prepend_child((docPrefix + "MaxUnitID").c_str());
    maxId.text().set(nextId);
    if (!resRef.empty()) {
        // Finds the last of the elements that should precede the new reference, so that it lands
        // behind them.
        pugi::xml_node after;
        for (pugi::xml_node n = common.first_child(); n; n = n.next_sibling()) {
            if (isElement(n, "MaxUnitID") || isElement(n, "PageArea") || isElement(n, "PublicRes") ||
                isElement(n, "DocumentRes"))
                after = n;
        }
        pugi::xml_node ref = after ? common.insert_child_after((docPrefix + "DocumentRes").c_str(), after)
                                   : common.append_child((docPrefix + "DocumentRes").c_str());
        ref.text().set(resRef.c_str());
    }
    for (NewEntry& file : files)
        package->put(ctx, file.path, file.data.get());
    package->put(ctx, resPath, resData.get());
    package->put(ctx, entry.path, pageData.get());
    // The loaded resources learn the new media as well, since they were built before these entries
    // existed.
    for (auto& media : declared)
        doc.resources().addMedia(media.first, std::move(media.second));
    doc.markDocumentXmlModified();
}

} // namespace kestrum::ofd
