#include "ofd/ofd-watermarks.h"

#include "core/fz-call.h"
#include "core/fz-holders.h"
#include "core/strings.h"
#include "core/watermark-paint.h"
#include "core/watermark-values.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-res-file.h"
#include "ofd/ofd-writer-device.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>

namespace kestrum::ofd {

namespace {

// Property names of a watermark's entries, followed by its key.
const std::string kDescription = "WatermarkDescription:";
const std::string kPages = "WatermarkPages:";
const std::string kImage = "WatermarkImage:";
// Largest picture read back.
constexpr size_t kMaxPicture = size_t(1) << 26;

// (page ID, layer ID) pairs of a pages entry, "page:layer" separated by spaces; malformed pairs
// are skipped.
std::vector<std::pair<unsigned, unsigned>> parsePages(const std::string& text)
{
    std::vector<std::pair<unsigned, unsigned>> out;
    std::istringstream in(text);
    std::string item;
    while (in >> item && out.size() < (1u << 24)) {
        const size_t colon = item.find(':');
        if (colon == std::string::npos)
            continue;
        char* end = nullptr;
        const unsigned long page = std::strtoul(item.c_str(), &end, 10);
        if (end != item.c_str() + colon)
            continue;
        const unsigned long layer = std::strtoul(item.c_str() + colon + 1, &end, 10);
        if (*end || page == 0 || layer == 0 || page > 0xFFFFFFFFul || layer > 0xFFFFFFFFul)
            continue;
        out.emplace_back(unsigned(page), unsigned(layer));
    }
    return out;
}

std::string pagesText(const std::vector<std::pair<unsigned, unsigned>>& pages)
{
    std::string text;
    for (const auto& p : pages)
        text += (text.empty() ? "" : " ") + std::to_string(p.first) + ':' + std::to_string(p.second);
    return text;
}

std::string property(fz_context* ctx, Document& doc, const std::string& name)
{
    for (auto& p : doc.extensionProperties(ctx, name))
        if (p.first == name)
            return p.second;
    return std::string();
}

// The layer with this ID among the Content's children; null when absent.
pugi::xml_node layerById(const pugi::xml_node& content, unsigned id, int* position)
{
    int n = 0;
    for (pugi::xml_node l = content.first_child(); l; l = l.next_sibling(), ++n) {
        if (isElement(l, "Layer") && attrId(l, "ID") == id) {
            *position = n;
            return l;
        }
    }
    return pugi::xml_node();
}

std::string withoutSpaces(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

// What a watermark's PageBlock draws, nested blocks included.
struct BlockContent {
    int texts = 0;
    int images = 0;
    int paths = 0;
    int others = 0;
    std::string text; // of its TextCodes, in order
};

void collect(const pugi::xml_node& block, BlockContent* out, int depth = 0)
{
    for (pugi::xml_node n = block.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        if (isElement(n, "PageBlock") && depth < 16) {
            collect(n, out, depth + 1);
        } else if (isElement(n, "TextObject")) {
            ++out->texts;
            for (pugi::xml_node code = n.first_child(); code; code = code.next_sibling())
                if (isElement(code, "TextCode"))
                    out->text += code.child_value();
        } else if (isElement(n, "ImageObject")) {
            ++out->images;
        } else if (isElement(n, "PathObject")) {
            ++out->paths;
        } else {
            ++out->others;
        }
    }
}

// The watermark a record describes; a description that cannot be read describes one that
// draws nothing.
WatermarkValues recordedValues(const std::string& description)
{
    WatermarkValues values;
    if (!parseValues(description, &values))
        values = WatermarkValues();
    return values;
}

// The block's drawing objects in document order, nested blocks included.
void flatten(const pugi::xml_node& block, std::vector<pugi::xml_node>* out, int depth = 0)
{
    for (pugi::xml_node n = block.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        if (isElement(n, "PageBlock") && depth < 16)
            flatten(n, out, depth + 1);
        else
            out->push_back(n);
    }
}

// Whether the path data is one closed axis-aligned rectangle drawn as "M L L L C"; its corners
// in *corners.
bool rectangleData(const std::string& data, fz_point corners[4])
{
    std::istringstream in(data);
    std::string op;
    float x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        if (!(in >> op) || op != (i ? "L" : "M") || !(in >> x[i] >> y[i]))
            return false;
        corners[i] = fz_make_point(x[i], y[i]);
    }
    if (!(in >> op) || op != "C" || (in >> op))
        return false;
    const bool across = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
    const bool down = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
    return (across || down) && x[0] != x[2] && y[0] != y[2];
}

// Where a graphic unit's own coordinates fall on the page: through its CTM, then from its
// Boundary's origin. False when its CTM cannot be read.
bool unitToPage(const pugi::xml_node& unit, fz_matrix* out)
{
    fz_matrix ctm = fz_identity;
    const pugi::xml_attribute a = unit.attribute("CTM");
    if (a && !parseMatrix(a.value(), &ctm))
        return false;
    const fz_point origin = boundaryOrigin(unit);
    *out = fz_concat(ctm, fz_translate(origin.x, origin.y));
    return true;
}

float dot(fz_point a, fz_point b)
{
    return a.x * b.x + a.y * b.y;
}

fz_point minus(fz_point a, fz_point b)
{
    return fz_make_point(a.x - b.x, a.y - b.y);
}

// How far apart two places on the page may be and still be one: a twentieth of the text's size,
// the rounding of the written places (hundredths of millimetres) and of the written matrices
// (four decimals, times the largest coordinate they take).
float roundingSlack(float size, float reach)
{
    return 0.05f * size + 0.05f + 3e-4f * reach;
}

// A line of text as placed on the page (millimetres): along its baseline from the first
// character of its last text object, where its characters start and where its ink ends.
struct TextLine {
    fz_point origin = {0, 0};
    fz_point along = {1, 0}; // unit vector of the baseline
    fz_point below = {0, 1}; // unit vector across it, towards the foot of the glyphs
    float size = 0;          // font size on the page
    float start = 0;         // first character
    float lastStart = 0;     // last character
    float inkEnd = 0;        // the text objects' Boundaries
    float reach = 0;         // largest coordinate read, for the rounding of written numbers
};

// Whether the text objects draw one line of text on one baseline; the line in *line.
bool measureLine(const std::vector<pugi::xml_node>& texts, TextLine* line)
{
    const pugi::xml_node last = texts.back();
    fz_matrix toPage;
    const pugi::xml_node first = child(last, "TextCode");
    if (!first || !unitToPage(last, &toPage))
        return false;
    const fz_point x = fz_transform_vector(fz_make_point(1, 0), toPage);
    const fz_point y = fz_transform_vector(fz_make_point(0, 1), toPage);
    const float length = std::hypot(x.x, x.y);
    line->size = attrFloat(last, "Size", 0) * std::sqrt(std::fabs(toPage.a * toPage.d - toPage.b * toPage.c));
    if (!(length > 0) || !(line->size > 0) || !std::isfinite(length) || !std::isfinite(line->size))
        return false;
    line->along = fz_make_point(x.x / length, x.y / length);
    line->below = fz_make_point(-line->along.y, line->along.x);
    if (dot(line->below, y) < 0)
        line->below = fz_make_point(-line->below.x, -line->below.y);
    line->origin = fz_transform_point_xy(attrFloat(first, "X", 0), attrFloat(first, "Y", 0), toPage);
    bool any = false;
    for (const pugi::xml_node& text : texts) {
        fz_matrix m;
        if (!unitToPage(text, &m))
            return false;
        for (pugi::xml_node code = text.first_child(); code; code = code.next_sibling()) {
            if (!isElement(code, "TextCode"))
                continue;
            if (!code.attribute("X") || !code.attribute("Y"))
                return false;
            size_t chars = 0;
            for (const char* c = code.child_value(); *c; ++c)
                chars += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
            if (chars == 0)
                continue;
            const std::vector<float> dx = expandDeltas(code.attribute("DeltaX").value(), chars - 1);
            const std::vector<float> dy = expandDeltas(code.attribute("DeltaY").value(), chars - 1);
            fz_point at = fz_make_point(attrFloat(code, "X", 0), attrFloat(code, "Y", 0));
            for (size_t i = 0; i < chars; ++i) {
                if (i > 0) {
                    // The writer gives every character its place; a list that stops short
                    // leaves the rest where a reader would guess.
                    if (i > dx.size())
                        return false;
                    at.x += dx[i - 1];
                    at.y += i <= dy.size() ? dy[i - 1] : 0;
                }
                line->reach = std::max({line->reach, std::fabs(at.x), std::fabs(at.y)});
                const fz_point p = minus(fz_transform_point(at, m), line->origin);
                const float a = dot(p, line->along);
                // Every character on the baseline.
                if (std::fabs(dot(p, line->below)) > roundingSlack(line->size, line->reach))
                    return false;
                line->start = any ? std::min(line->start, a) : a;
                line->lastStart = any ? std::max(line->lastStart, a) : a;
                any = true;
            }
        }
        fz_rect box;
        if (parseBox(text.attribute("Boundary").value(), &box)) {
            for (fz_point corner : {fz_make_point(box.x0, box.y0), fz_make_point(box.x1, box.y0),
                                    fz_make_point(box.x0, box.y1), fz_make_point(box.x1, box.y1)})
                line->inkEnd = std::max(line->inkEnd, dot(minus(corner, line->origin), line->along));
        }
    }
    return any;
}

// Whether a PathObject is the underline the watermark writer draws under the line of text
// just before it: one filled rectangle, not stroked, in the text's colour and opacity, a band
// as thick as the size asks at its distance below the baseline, from the line's first
// character to the end of its last.
bool underlineOf(const pugi::xml_node& path, const std::vector<pugi::xml_node>& texts, const WatermarkValues& values)
{
    const pugi::xml_node text = texts.back();
    if (!isElement(text, "TextObject") || !attrBool(path, "Fill", false) || attrBool(path, "Stroke", false))
        return false;
    for (pugi::xml_attribute a = path.first_attribute(); a; a = a.next_attribute()) {
        const std::string name = a.name();
        if (name != "ID" && name != "Boundary" && name != "CTM" && name != "Fill" && name != "Stroke" && name != "Alpha")
            return false;
    }
    pugi::xml_node color;
    pugi::xml_node data;
    for (pugi::xml_node n = path.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        if (isElement(n, "FillColor") && !color)
            color = n;
        else if (isElement(n, "AbbreviatedData") && !data)
            data = n;
        else
            return false;
    }
    const pugi::xml_node textColor = child(text, "FillColor");
    fz_point corners[4];
    if (!data || !rectangleData(data.child_value(), corners)
        || std::string(path.attribute("Alpha").value()) != text.attribute("Alpha").value()
        || std::string(color.attribute("Value").value()) != textColor.attribute("Value").value())
        return false;
    TextLine line;
    fz_matrix toPage;
    if (!measureLine(texts, &line) || !unitToPage(path, &toPage))
        return false;
    float a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    for (int i = 0; i < 4; ++i) {
        line.reach = std::max({line.reach, std::fabs(corners[i].x), std::fabs(corners[i].y)});
        const fz_point p = minus(fz_transform_point(corners[i], toPage), line.origin);
        const float a = dot(p, line.along);
        const float b = dot(p, line.below);
        a0 = i ? std::min(a0, a) : a;
        a1 = i ? std::max(a1, a) : a;
        b0 = i ? std::min(b0, b) : b;
        b1 = i ? std::max(b1, b) : b;
    }
    // The band in units of the size, as the description lays it out; the page's size of the
    // text scales it.
    const float size = watermarkTextSize(values);
    const UnderlineBand band = watermarkUnderline(size);
    const float em = line.size;
    const float slack = roundingSlack(em, line.reach);
    // The last character's advance: up to two sizes, or as far as the ink goes.
    const float end = std::max(line.lastStart + 2 * em, line.inkEnd);
    return std::fabs(b0 - band.offset / size * em) <= slack && std::fabs(b1 - b0 - band.thickness / size * em) <= slack
        && std::fabs(a0 - line.start) <= slack && a1 >= line.lastStart - slack && a1 <= end + slack;
}

// Whether the paths of a text block are what the writer draws for an underlined text: each
// the underline of the line of text objects just before it, at most one for each line.
bool underlinesOnly(const pugi::xml_node& block, const WatermarkValues& values)
{
    const size_t lines = size_t(std::count(values.text.begin(), values.text.end(), U'\n')) + 1;
    std::vector<pugi::xml_node> objects;
    flatten(block, &objects);
    size_t paths = 0;
    std::vector<pugi::xml_node> line; // text objects since the last underline
    for (const pugi::xml_node& object : objects) {
        if (isElement(object, "TextObject")) {
            line.push_back(object);
            continue;
        }
        if (!isElement(object, "PathObject"))
            continue;
        if (++paths > lines || line.empty() || !underlineOf(object, line, values))
            return false;
        line.clear();
    }
    return true;
}

// Whether a layer is the one the engine made for the recorded watermark: a Background or
// Foreground layer holding nothing but one PageBlock that draws what the record describes (its
// text, with one underline for each line when it is underlined; its one picture; nothing for
// one that draws nothing). Any other layer is page content, whatever a record says.
bool isWatermarkLayer(const pugi::xml_node& layer, const WatermarkValues& values)
{
    const std::string type = layer.attribute("Type").value();
    if (type != "Background" && type != "Foreground")
        return false;
    pugi::xml_node block;
    for (pugi::xml_node n = layer.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        if (!isElement(n, "PageBlock") || block)
            return false;
        block = n;
    }
    if (!block)
        return false;
    BlockContent drawn;
    collect(block, &drawn);
    if (drawn.others)
        return false;
    const std::string text = values.kind == WatermarkValues::Text ? withoutSpaces(ucs4ToUtf8(values.text)) : std::string();
    if (values.kind == WatermarkValues::Image)
        return drawn.images == 1 && !drawn.texts && !drawn.paths;
    if (text.empty())
        return !drawn.texts && !drawn.images && !drawn.paths;
    if (!drawn.texts || drawn.images || withoutSpaces(drawn.text) != text)
        return false;
    return !drawn.paths || (values.underline > 0 && underlinesOnly(block, values));
}

// A page's content parsed once, its layers by ID.
struct PageLayers {
    std::unique_ptr<pugi::xml_document> xml;
    std::map<unsigned, pugi::xml_node> layers;
};

PageLayers pageLayers(fz_context* ctx, Document& doc, int index)
{
    PageLayers page;
    // Within what the operations on all of the document's pages parse.
    XmlBudget budget(doc.pageLedger(), doc.page(index).serial);
    page.xml = doc.pageXml(ctx, index, &budget);
    pugi::xml_node content = page.xml ? child(page.xml->document_element(), "Content") : pugi::xml_node();
    for (pugi::xml_node l = content.first_child(); l; l = l.next_sibling()) {
        const unsigned id = isElement(l, "Layer") ? attrId(l, "ID") : 0;
        if (id)
            page.layers.emplace(id, l);
    }
    return page;
}

// Whether the page's layer with this ID is no watermark of the record's; a layer missing from
// the page is not.
bool contentLayer(const PageLayers& page, unsigned id, const WatermarkValues& values)
{
    auto layer = page.layers.find(id);
    return layer != page.layers.end() && !isWatermarkLayer(layer->second, values);
}

// The page's Content element, made before the page's Actions when missing.
pugi::xml_node contentOf(pugi::xml_node page)
{
    pugi::xml_node content = child(page, "Content");
    if (content)
        return content;
    const std::string name = prefixOf(page) + "Content";
    pugi::xml_node actions = child(page, "Actions");
    return actions ? page.insert_child_before(name.c_str(), actions) : page.append_child(name.c_str());
}

struct OfdTrace final : WatermarkTrace {
    std::string key;
    std::string description;
    std::string image;
    unsigned pageId = 0;
    unsigned layerId = 0;
    int position = 0;
    std::string layer; // the Layer element as XML
};

void writePage(fz_context* ctx, Document& doc, int index, const pugi::xml_document& xml)
{
    LocalBuffer data(ctx, serialiseXml(ctx, xml));
    doc.package()->put(ctx, doc.page(index).path, data.get());
}

const char* pictureSuffix(const std::string& bytes)
{
    if (bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8)
        return ".jpg";
    if (bytes.compare(0, 4, "\x89PNG") == 0)
        return ".png";
    return ".bin";
}

} // namespace

std::vector<StoredWatermark> storedWatermarks(fz_context* ctx, Document& doc)
{
    std::map<unsigned, uint64_t> serials;
    for (int i = doc.pageCount() - 1; i >= 0; --i)
        serials[doc.page(i).ofdId] = doc.page(i).serial;
    // Every entry read once: a part may hold many.
    const std::vector<std::pair<std::string, std::string>> all = doc.extensionProperties(ctx, "Watermark");
    std::map<std::string, const std::string*> entries;
    for (const auto& p : all)
        entries.emplace(p.first, &p.second);
    auto entry = [&](const std::string& name) {
        auto e = entries.find(name);
        return e == entries.end() ? std::string() : *e->second;
    };
    std::map<unsigned, int> indexes;
    for (int i = doc.pageCount() - 1; i >= 0; --i)
        indexes[doc.page(i).ofdId] = i;
    struct Record {
        StoredWatermark stored;
        WatermarkValues values;
        std::vector<std::pair<unsigned, unsigned>> pages;
        bool forged = false;
    };
    std::vector<Record> records;
    // The layers each page's records name: each page is read once, its tree gone before the next.
    std::map<int, std::vector<std::pair<size_t, unsigned>>> named;
    for (const auto& p : all) {
        if (p.first.compare(0, kDescription.size(), kDescription) != 0)
            continue;
        Record r;
        r.stored.key = p.first.substr(kDescription.size());
        r.stored.description = p.second;
        r.values = recordedValues(r.stored.description);
        r.pages = parsePages(entry(kPages + r.stored.key));
        for (const auto& page : r.pages)
            if (serials.count(page.first))
                named[indexes[page.first]].emplace_back(records.size(), page.second);
        records.push_back(std::move(r));
    }
    for (const auto& page : named) {
        const PageLayers layers = pageLayers(ctx, doc, page.first);
        // A record naming a layer that is not its watermark lists nothing to remove.
        for (const auto& layer : page.second)
            if (contentLayer(layers, layer.second, records[layer.first].values))
                records[layer.first].forged = true;
    }
    std::vector<StoredWatermark> found;
    for (Record& r : records) {
        if (r.forged)
            continue;
        StoredWatermark& w = r.stored;
        for (const auto& page : r.pages) {
            auto s = serials.find(page.first);
            if (s != serials.end())
                w.pages.push_back(s->second);
        }
        const std::string path = entry(kImage + w.key);
        if (!path.empty() && doc.package() && doc.package()->has(path)) {
            LocalBuffer data(ctx, doc.package()->read(ctx, path, kMaxPicture));
            if (data)
                w.image.assign(reinterpret_cast<const char*>(data.get()->data), data.get()->len);
        }
        found.push_back(std::move(w));
    }
    return found;
}

void putWatermark(fz_context* ctx, Document& doc, const WatermarkForm& form, const std::vector<uint64_t>& pages,
                  const std::vector<fz_matrix>& place, const std::function<void(size_t)>& step)
{
    Package* package = doc.package();
    if (!package)
        throw std::runtime_error("package is closed");
    if (pages.empty())
        return;
    std::unique_ptr<DocumentResFile> resFile;
    auto resources = [&]() -> DocumentResFile& {
        if (!resFile)
            resFile = std::make_unique<DocumentResFile>(ctx, doc);
        return *resFile;
    };
    // Pictures the drawing stores go to the document's resource folder.
    std::map<std::string, std::string> stored; // writer's path → name in the resource folder
    ResourceWriter res(ctx, [&](const std::string& path, fz_buffer* data) {
        const size_t dot = path.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
        stored[path] = resources().addFile(ctx, "watermark_" + form.key, ext, data);
    });
    res.startAfter(doc.unitIdBase());
    res.shareFonts(doc.fontShelf(), package, [&](unsigned id, FontDecl& decl, fz_buffer* program) {
        DocumentResFile& f = resources();
        std::string file;
        if (program) {
            file = f.addFile(ctx, "font_" + std::to_string(id), std::string(".") + fontFileSuffix(program), program);
            decl.file = f.filePath(file);
        }
        appendFontElement(f.section("Fonts"), f.prefix(), id, decl, file);
        f.declareFont(id, decl);
    });
    std::vector<std::pair<unsigned, unsigned>> placed = parsePages(property(ctx, doc, kPages + form.key));
    try {
        for (size_t i = 0; i < pages.size(); ++i) {
            const int index = doc.indexOfSerial(pages[i]);
            if (index < 0)
                throw std::runtime_error("no such page");
            std::unique_ptr<pugi::xml_document> xml = doc.pageXml(ctx, index);
            if (!xml || !xml->document_element())
                throw std::runtime_error("page content cannot be read");
            pugi::xml_node page = xml->document_element();
            const std::string prefix = prefixOf(page);
            pugi::xml_node content = contentOf(page);
            pugi::xml_node layer = form.behind ? content.prepend_child((prefix + "Layer").c_str())
                                               : content.append_child((prefix + "Layer").c_str());
            const unsigned layerId = res.newId();
            layer.append_attribute("ID") = layerId;
            layer.append_attribute("Type") = form.behind ? "Background" : "Foreground";
            pugi::xml_node block = layer.append_child((prefix + "PageBlock").c_str());
            block.append_attribute("ID") = res.newId();
            // Page space (points, y up) onto the page's millimetres (y down).
            const fz_matrix toOfd = fz_invert_matrix(ofdToPageSpace(doc.pageBoxes(ctx, index).physical));
            LocalDevice writer(ctx, newWriterDevice(ctx, res, block));
            form.paint(writer.get(), fz_concat(place[i], toOfd));
            fz_device* dev = writer.get();
            fzCall(ctx, [&] { fz_close_device(ctx, dev); });
            writer.reset();
            writePage(ctx, doc, index, *xml);
            placed.emplace_back(doc.page(index).ofdId, layerId);
            step(i);
        }
        // The pictures the drawing declared, as the document's resources.
        pugi::xml_node medias = child(res.documentRes().document_element(), "MultiMedias");
        for (pugi::xml_node m = medias.first_child(); m; m = m.next_sibling()) {
            auto file = stored.find("Res/" + childText(m, "MediaFile"));
            if (file == stored.end())
                continue;
            DocumentResFile& f = resources();
            pugi::xml_node copy = f.section("MultiMedias").append_copy(m);
            copy.set_name((f.prefix() + "MultiMedia").c_str());
            child(copy, "MediaFile").text().set(file->second.c_str());
            f.declareMedia(attrId(m, "ID"), MediaDecl{"Image", m.attribute("Format").value(), f.filePath(file->second)});
        }
        std::string imagePath;
        if (!form.image.empty()) {
            LocalBuffer data(ctx, fzCall(ctx, [&] {
                return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(form.image.data()),
                                                      form.image.size());
            }));
            DocumentResFile& f = resources();
            imagePath = f.filePath(f.addFile(ctx, "watermark_" + form.key, pictureSuffix(form.image), data.get()));
        }
        if (resFile)
            resFile->commit(ctx);
        doc.commitUnitIds(res.lastId());
        doc.setExtensionProperty(ctx, kDescription + form.key, form.description);
        doc.setExtensionProperty(ctx, kPages + form.key, pagesText(placed));
        if (!imagePath.empty())
            doc.setExtensionProperty(ctx, kImage + form.key, imagePath);
    } catch (...) {
        doc.forgetFontShelf(); // it may hold fonts that were never declared
        throw;
    }
}

WatermarkTraces takeWatermark(fz_context* ctx, Document& doc, const std::string& key,
                              const std::vector<uint64_t>& pages, const std::function<void(size_t)>& step)
{
    std::vector<std::pair<unsigned, unsigned>> placed = parsePages(property(ctx, doc, kPages + key));
    const std::string description = property(ctx, doc, kDescription + key);
    const std::string image = property(ctx, doc, kImage + key);
    WatermarkTraces traces;
    for (size_t i = 0; i < pages.size(); ++i) {
        auto trace = std::make_shared<OfdTrace>();
        trace->key = key;
        trace->description = description;
        trace->image = image;
        const int index = doc.indexOfSerial(pages[i]);
        const unsigned pageId = index >= 0 ? doc.page(index).ofdId : 0;
        auto at = std::find_if(placed.begin(), placed.end(), [&](const auto& p) { return p.first == pageId; });
        if (index >= 0 && at != placed.end()) {
            trace->pageId = pageId;
            trace->layerId = at->second;
            placed.erase(at);
            std::unique_ptr<pugi::xml_document> xml = doc.pageXml(ctx, index);
            pugi::xml_node content = xml ? child(xml->document_element(), "Content") : pugi::xml_node();
            pugi::xml_node layer = layerById(content, trace->layerId, &trace->position);
            // Only the layer the engine made for this watermark goes; page content stays.
            if (layer && isWatermarkLayer(layer, recordedValues(description))) {
                std::ostringstream out;
                layer.print(out, "", pugi::format_raw);
                trace->layer = out.str();
                content.remove_child(layer);
                writePage(ctx, doc, index, *xml);
            }
        }
        traces.push_back(std::move(trace));
        step(i);
    }
    doc.setExtensionProperty(ctx, kPages + key, pagesText(placed));
    if (placed.empty()) {
        doc.setExtensionProperty(ctx, kDescription + key, std::string());
        doc.setExtensionProperty(ctx, kImage + key, std::string());
    }
    return traces;
}

void restoreWatermark(fz_context* ctx, Document& doc, const std::vector<uint64_t>& pages,
                      const WatermarkTraces& traces, const std::function<void(size_t)>& step)
{
    for (size_t i = 0; i < pages.size() && i < traces.size(); ++i) {
        auto* trace = dynamic_cast<OfdTrace*>(traces[i].get());
        const int index = doc.indexOfSerial(pages[i]);
        if (trace && trace->pageId && index >= 0) {
            if (!trace->layer.empty()) {
                std::unique_ptr<pugi::xml_document> xml = doc.pageXml(ctx, index);
                pugi::xml_document layer;
                if (!xml || !xml->document_element() || !layer.load_string(trace->layer.c_str()))
                    throw std::runtime_error("page content cannot be read");
                pugi::xml_node content = contentOf(xml->document_element());
                pugi::xml_node before = content.first_child();
                for (int n = 0; n < trace->position && before; ++n)
                    before = before.next_sibling();
                if (before)
                    content.insert_copy_before(layer.document_element(), before);
                else
                    content.append_copy(layer.document_element());
                writePage(ctx, doc, index, *xml);
            }
            std::vector<std::pair<unsigned, unsigned>> placed = parsePages(property(ctx, doc, kPages + trace->key));
            placed.emplace_back(trace->pageId, trace->layerId);
            doc.setExtensionProperty(ctx, kPages + trace->key, pagesText(placed));
            doc.setExtensionProperty(ctx, kDescription + trace->key, trace->description);
            if (!trace->image.empty())
                doc.setExtensionProperty(ctx, kImage + trace->key, trace->image);
        }
        step(i);
    }
}

std::set<unsigned> watermarkLayers(fz_context* ctx, Document& doc, int index, const std::set<std::string>& keys)
{
    std::set<unsigned> layers;
    if (index < 0 || index >= doc.pageCount())
        return layers;
    const unsigned pageId = doc.page(index).ofdId;
    std::unique_ptr<PageLayers> page; // read when a record names the page
    for (const std::string& key : keys) {
        std::vector<unsigned> named;
        for (const auto& p : parsePages(property(ctx, doc, kPages + key)))
            if (p.first == pageId)
                named.push_back(p.second);
        if (named.empty())
            continue;
        if (!page)
            page = std::make_unique<PageLayers>(pageLayers(ctx, doc, index));
        const WatermarkValues values = recordedValues(property(ctx, doc, kDescription + key));
        // A layer that is not the record's watermark stays drawn.
        for (unsigned id : named)
            if (!contentLayer(*page, id, values))
                layers.insert(id);
    }
    return layers;
}

} // namespace kestrum::ofd
