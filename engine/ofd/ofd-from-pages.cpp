// Any document model written as a new OFD package: each page drawn through the OFD writing
// device, with boxes, document information, viewer preferences and the outline.
#include "core/convert.h"

#include "core/annot-store.h"
#include "core/fz-call.h"
#include "core/geometry.h"
#include "core/pause-device.h"
#include "core/tile-expander.h"
#include "ofd/ofd-annot-store.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-extensions.h"
#include "ofd/ofd-writer-device.h"
#include "ofd/ofd-zip-writer.h"
#include "ofd/ofd-info.h"
#include "ofd/ofd-package.h"
#include "ofd/ofd-xml.h"
#include "ofd/ofd-unit-map.h"
#include "ofd/ofd-preferences.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace kestrum::ofd {

namespace {

constexpr float kMmPerPoint = 25.4f / 72.0f;
constexpr const char* kNamespace = "http://www.ofdspec.org/2016";

const InfoField kInfoFields[] = {InfoField::Title,    InfoField::Author,        InfoField::Subject,
                                 InfoField::Keywords, InfoField::Creator,       InfoField::CreatorVersion,
                                 InfoField::CreationDate, InfoField::ModDate, InfoField::Abstract,
                                 InfoField::DocUsage, InfoField::Cover};

// The text of a part, its bytes charged to the document's memory as it grows.
struct StringWriter : pugi::xml_writer {
    std::string text;
    BudgetHold held;
    void write(const void* data, size_t size) override
    {
        if (!held.add(size))
            throw std::bad_alloc();
        text.append(static_cast<const char*>(data), size);
    }
};

// What reading a written XML part takes: its bytes, and what parsing them builds.
struct PartRead {
    uint64_t bytes = 0;
    uint64_t cost = 0;
};

// Entries go into the ZIP as they are made.
class ZipOut {
public:
    ZipOut(fz_context* ctx, fz_output* out) : m_zip(ctx, out) {}

    void add(const std::string& path, fz_buffer* data) { m_zip.add(path, data->data, data->len); }
    // Pictures (JPEG, PNG) are compressed already: stored as they are.
    void addPicture(const std::string& path, fz_buffer* data) { m_zip.addStored(path, data->data, data->len); }
    PartRead add(const std::string& path, const pugi::xml_document& xml)
    {
        StringWriter writer;
        writer.write(kDeclaration, std::strlen(kDeclaration));
        xml.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        const auto* text = reinterpret_cast<const unsigned char*>(writer.text.data());
        const PartRead read{writer.text.size(), xmlCost(text, writer.text.size())};
        // A part past what one part or one operation of any package may read is read in part.
        if (read.bytes > kMaxHeldXml || read.cost > kMaxHeldXml)
            throw SourceTooLarge();
        m_zip.add(path, text, writer.text.size());
        return read;
    }
    uint64_t written() const { return m_zip.written(); }
    void close() { m_zip.close(); }

private:
    static constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    ZipWriter m_zip;
};

// What reading the pages written takes, checked once the package's bytes are known: that its
// reader reads every page whole, within the bounds that follow what the package holds.
class ReadCheck {
public:
    // A page's parts (its content and its annotations): one operation parses them all.
    void page(const PartRead& content, const PartRead& annotations)
    {
        m_pages.push_back({std::max(content.bytes, annotations.bytes), content.cost + annotations.cost});
    }
    // A part opening parses and keeps while the document is open.
    void opening(const PartRead& part)
    {
        m_openingLargest = std::max(m_openingLargest, part.bytes);
        m_opening += part.cost;
    }
    // Throws SourceTooLarge when a page of the package of that many bytes would be read in part.
    void check(uint64_t bytes) const
    {
        const uint64_t partLimit = Package::xmlPartLimitOf(bytes), operation = operationBoundOf(bytes);
        uint64_t all = 0;
        for (const PartRead& p : m_pages) {
            if (p.bytes > partLimit || p.cost > operation || p.cost + m_opening > kMaxHeldXml)
                throw SourceTooLarge();
            all += p.cost;
        }
        if (all > pagesBoundOf(bytes) || m_openingLargest > partLimit || m_opening > kMaxOperationXml ||
            m_opening > kMaxKeptXml)
            throw SourceTooLarge();
    }

private:
    std::vector<PartRead> m_pages; // the largest part's bytes, and what the page's parts build
    uint64_t m_openingLargest = 0;
    uint64_t m_opening = 0;
};

pugi::xml_node root(pugi::xml_document& doc, const char* name)
{
    pugi::xml_node node = doc.append_child(name);
    node.append_attribute("xmlns:ofd") = kNamespace;
    return node;
}

struct PageOut {
    unsigned id;
    fz_matrix pageToOfd; // source page space → the new page's millimetres
    std::string annotations; // its annotation file below Annots/, or empty
};

// The page as the written one shows it: its boxes, or A4 without a media box.
ShownPage shownPageOf(fz_context* ctx, DocumentBackend& source, uint64_t sourceId, PageGeometry* geometry)
{
    PageGeometry& g = *geometry;
    if (!source.pageGeometry(ctx, sourceId, &g) || fz_is_empty_rect(g.mediaBox))
        g.mediaBox = g.cropBox = fz_make_rect(0, 0, 595, 842);
    // The page as shown: its own rotation is applied to the new page.
    return shownPage(g, source.pageCtm(ctx, sourceId));
}

const char* annotType(AnnotKind kind)
{
    switch (kind) {
    case AnnotKind::Link: return "Link";
    case AnnotKind::Highlight: return "Highlight";
    case AnnotKind::Path: return "Path";
    case AnnotKind::Stamp: return "Stamp";
    case AnnotKind::Watermark: return "Watermark";
    default: return nullptr;
    }
}

// Subtypes OFD has no Type of its own for, kept as the program keeps them in OFD (a Path of the
// engine's Subtype with its properties as parameters), so that their text stays editable:
// text boxes, typewriter and callout text, notes and carets. 0 for the rest.
int keptSubtype(fz_context* ctx, const AnnotationEntry& entry)
{
    if (entry.kind != AnnotKind::Other || !entry.handle)
        return 0;
    const int subtype = entry.handle->subtype(ctx);
    switch (subtype) {
    case SubtypeNote:
    case SubtypeFreeText:
    case SubtypeCallout:
    case SubtypeTypeWriter:
    case SubtypeCaret:
        return subtype;
    default:
        return 0;
    }
}

// The OFD Type an annotation is written as; null when it becomes page content.
const char* writtenType(fz_context* ctx, const AnnotationEntry& entry)
{
    const int kept = keptSubtype(ctx, entry);
    return kept ? ofdTypeOf(kept) : annotType(entry.kind);
}

// The properties of a kept annotation as parameters of its element, carried from the source
// page's space to that of the new page (toPage), whose millimetres toMm gives; a drawing turned
// for the source page's rotation is turned for the new page, which has none.
void writeFields(fz_context* ctx, AnnotHandle& source, pugi::xml_node annot, const fz_matrix& toPage,
                 const fz_matrix& toMm, int rotation)
{
    for (AnnotField field : allFields()) {
        if (field == AnnotField::Rect || field == AnnotField::Actions || field == AnnotField::Destination)
            continue;
        AnnotValue value = source.get(ctx, field);
        if (field == AnnotField::Rotation) {
            const int turn = normalizeRotation(normalizeRotation(value.first(0)) - rotation);
            value = turn ? AnnotValue::number(turn) : AnnotValue::none();
        }
        if (!value.present)
            continue;
        if (isGeometryField(field)) {
            transformPoints(&value, toPage);
        } else if (field == AnnotField::Margins && value.numbers.size() == 4) {
            // Left, bottom, right and top inside the rectangle, wherever they come to lie.
            const AnnotValue r = source.get(ctx, AnnotField::Rect);
            if (r.numbers.size() != 4)
                continue;
            const std::vector<double>& m = value.numbers;
            const fz_rect outer = fz_make_rect(float(r.numbers[0]), float(r.numbers[1]), float(r.numbers[2]), float(r.numbers[3]));
            const fz_rect inner = fz_make_rect(outer.x0 + float(m[0]), outer.y0 + float(m[1]), outer.x1 - float(m[2]),
                                               outer.y1 - float(m[3]));
            const fz_rect a = fz_transform_rect(outer, toPage), b = fz_transform_rect(inner, toPage);
            value = AnnotValue::ofNumbers({b.x0 - a.x0, b.y0 - a.y0, a.x1 - b.x1, a.y1 - b.y1});
        }
        if (wellFormed(field, value))
            writeAnnotField(annot, field, value, [&] { return toMm; });
    }
}

std::string today()
{
    const time_t now = time(nullptr);
    struct tm parts;
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// Runs f over the writing device (tiled patterns expanded, as OFD has none) and closes it;
// the device is dropped in every case.
template <class F>
void drawInto(fz_context* ctx, fz_device* dev, F&& f)
{
    fz_device* tiles = nullptr;
    try {
        tiles = newTileExpander(ctx, dev);
        f(tiles);
        fzCall(ctx, [&] {
            fz_close_device(ctx, tiles);
            fz_close_device(ctx, dev);
        });
    } catch (...) {
        fz_drop_device(ctx, tiles);
        fz_drop_device(ctx, dev);
        throw;
    }
    fz_drop_device(ctx, tiles);
    fz_drop_device(ctx, dev);
}

// Annotations of the kinds OFD has, and those kept as the program keeps them, each with its
// appearance; written to the page's file. physical is the new page's box, rotation the source
// page's own.
std::string writeAnnotations(fz_context* ctx, DocumentBackend& source, uint64_t sourceId, int index,
                             const std::vector<AnnotationEntry>& annots, const fz_matrix& fitzToOfd,
                             const fz_matrix& pageToOfd, const fz_rect& physical, int rotation, ResourceWriter& res,
                             ZipOut& zip, PartRead* read)
{
    if (annots.empty())
        return std::string();
    pugi::xml_document xml;
    pugi::xml_node list = root(xml, "ofd:PageAnnot");
    const std::string date = today();
    const fz_matrix mmToPage = ofdToPageSpace(physical);
    const fz_matrix toPage = fz_concat(pageToOfd, mmToPage);
    const fz_matrix toMm = fz_invert_matrix(mmToPage);
    source.eachAnnotation(ctx, sourceId, [&](int i, const DocumentBackend::AnnotationDraw& draw) {
        const char* type = size_t(i) < annots.size() ? writtenType(ctx, annots[size_t(i)]) : nullptr;
        if (!type)
            return;
        const int kept = keptSubtype(ctx, annots[size_t(i)]);
        const fz_rect rect = fz_transform_rect(annots[size_t(i)].rect, pageToOfd);
        pugi::xml_node annot = list.append_child("ofd:Annot");
        annot.append_attribute("ID") = res.newId();
        annot.append_attribute("Type") = type;
        if (kept)
            annot.append_attribute("Subtype") = subtypeName(kept);
        annot.append_attribute("Creator") = "";
        annot.append_attribute("LastModDate") = date.c_str();
        if (!(annots[size_t(i)].flags & AnnotPrint))
            annot.append_attribute("Print") = "false";
        if (annots[size_t(i)].flags & AnnotNoZoom)
            annot.append_attribute("NoZoom") = "true";
        if (annots[size_t(i)].flags & AnnotNoRotate)
            annot.append_attribute("NoRotate") = "true";
        if (!annots[size_t(i)].contents.empty())
            annot.append_child("ofd:Remark").text().set(annots[size_t(i)].contents.c_str());
        pugi::xml_node ap = annot.append_child("ofd:Appearance");
        ap.append_attribute("Boundary") = boxText(rect).c_str();
        const fz_matrix ctm = fz_concat(fitzToOfd, fz_translate(-rect.x0, -rect.y0));
        drawInto(ctx, newWriterDevice(ctx, res, ap), [&](fz_device* dev) { draw(dev, ctm); });
        if (kept)
            writeFields(ctx, *annots[size_t(i)].handle, annot, toPage, toMm, rotation);
    });
    if (!list.first_child())
        return std::string();
    const std::string file = "Page_" + std::to_string(index) + "/Annotation.xml";
    *read = zip.add("Doc_0/Annots/" + file, xml);
    return file;
}

// Draws one page into Content.xml; answers its ID and page-space mapping. What reading its parts
// takes goes to check.
PageOut writePage(fz_context* ctx, DocumentBackend& source, int index, ResourceWriter& res, ZipOut& zip,
                  ReadCheck* check)
{
    const uint64_t sourceId = source.pageId(ctx, index);
    PageOut out{res.newId(), fz_identity, std::string()};
    PartRead content, annotations;
    {
        pugi::xml_document xml;
        std::vector<AnnotationEntry> annots;
        fz_matrix fitzToOfd;
        out.pageToOfd = drawPage(ctx, source, sourceId, res, xml, &annots, &fitzToOfd);
        content = zip.add("Doc_0/Pages/Page_" + std::to_string(index) + "/Content.xml", xml);
        xml.reset();
        // Nor are annotations the source's bounds would leave in part.
        const LeftOutWatch whole;
        PageGeometry g;
        const ShownPage shown = shownPageOf(ctx, source, sourceId, &g);
        out.annotations = writeAnnotations(ctx, source, sourceId, index, annots, fitzToOfd, out.pageToOfd,
                                           shown.physical, g.rotation, res, zip, &annotations);
        whole.check();
    }
    res.pageWritten();
    check->page(content, annotations);
    return out;
}

void writeOutline(pugi::xml_node document, const std::vector<OutlineEntry>& entries, const std::vector<PageOut>& pages)
{
    if (entries.empty())
        return;
    std::vector<pugi::xml_node> parents{document.append_child("ofd:Outlines")};
    for (const OutlineEntry& entry : entries) {
        const size_t depth = size_t(std::max(0, entry.depth));
        if (depth + 1 > parents.size())
            continue;
        parents.resize(depth + 1);
        pugi::xml_node elem = parents.back().append_child("ofd:OutlineElem");
        elem.append_attribute("Title") = entry.title.c_str();
        if (entry.page >= 0 && size_t(entry.page) < pages.size()) {
            const PageOut& target = pages[size_t(entry.page)];
            pugi::xml_node action = elem.append_child("ofd:Actions").append_child("ofd:Action");
            action.append_attribute("Event") = "CLICK";
            pugi::xml_node dest = action.append_child("ofd:Goto").append_child("ofd:Dest");
            dest.append_attribute("PageID") = target.id;
            if (entry.hasPoint) {
                const fz_point p = fz_transform_point(entry.point, target.pageToOfd);
                dest.append_attribute("Type") = "XYZ";
                dest.append_attribute("Left") = number(p.x).c_str();
                dest.append_attribute("Top") = number(p.y).c_str();
            } else {
                dest.append_attribute("Type") = "Fit";
            }
        }
        parents.push_back(elem);
    }
}

// Attached files below Attachs/, listed in Attachs/Attachments.xml: each file stored once, named
// by every entry that names it.
void writeAttachments(fz_context* ctx, pugi::xml_node document, DocumentBackend& source, ResourceWriter& res,
                      ZipOut& zip)
{
    pugi::xml_document xml;
    pugi::xml_node list = root(xml, "ofd:Attachments");
    const std::string date = today();
    int stored = 0;
    eachAttachedFile(ctx, source, [&](fz_buffer* data, const std::vector<const AttachmentEntry*>& entries) {
        // The stored name keeps a short plain suffix of the original name.
        const std::string& name = entries.front()->name;
        std::string suffix;
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && name.size() - dot <= 8 &&
            std::all_of(name.begin() + long(dot) + 1, name.end(), [](char c) { return std::isalnum((unsigned char)c); }))
            suffix = name.substr(dot);
        const std::string path = "attachment_" + std::to_string(++stored) + suffix;
        zip.add("Doc_0/Attachs/" + path, data);
        const std::string size = number(float(data->len) / 1024.0f);
        for (const AttachmentEntry* file : entries) {
            pugi::xml_node entry = list.append_child("ofd:Attachment");
            entry.append_attribute("ID") = res.newId();
            entry.append_attribute("Name") = file->name.c_str();
            if (!file->mimeType.empty())
                entry.append_attribute("Format") = file->mimeType.c_str();
            entry.append_attribute("CreationDate") = date.c_str();
            entry.append_attribute("Size") = size.c_str();
            entry.append_child("ofd:FileLoc").text().set(path.c_str());
        }
    });
    if (stored == 0)
        return;
    zip.add("Doc_0/Attachs/Attachments.xml", xml);
    document.append_child("ofd:Attachments").text().set("Attachs/Attachments.xml");
}

std::string newDocId(fz_context* ctx)
{
    uint8_t bytes[16];
    fzCall(ctx, [&] { fz_memrnd(ctx, bytes, int(sizeof bytes)); });
    std::string id;
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

} // namespace

ShownPage shownPage(const PageGeometry& g, const fz_matrix& pageCtm)
{
    const fz_rect shownMedia = fz_transform_rect(g.mediaBox, pageCtm);
    ShownPage out;
    out.fitzToOfd = fz_concat(fz_translate(-shownMedia.x0, -shownMedia.y0), fz_scale(kMmPerPoint, kMmPerPoint));
    out.physical = fz_transform_rect(shownMedia, out.fitzToOfd);
    out.crop = fz_transform_rect(fz_transform_rect(g.cropBox, pageCtm), out.fitzToOfd);
    return out;
}

fz_matrix drawPage(fz_context* ctx, DocumentBackend& source, uint64_t sourceId, ResourceWriter& res,
                   pugi::xml_document& xml, std::vector<AnnotationEntry>* annots, fz_matrix* fitzToOfdOut)
{
    // A page the source's bounds would leave in part is not written.
    const LeftOutWatch whole;
    PageGeometry g;
    const ShownPage shown = shownPageOf(ctx, source, sourceId, &g);
    const fz_matrix pageCtm = source.pageCtm(ctx, sourceId);
    const fz_matrix& fitzToOfd = shown.fitzToOfd;
    const fz_rect& physical = shown.physical;
    const fz_rect& crop = shown.crop;
    // A page larger than its reader takes would be read in part.
    if (!(physical.x1 - physical.x0 <= kMaxPageMm) || !(physical.y1 - physical.y0 <= kMaxPageMm))
        throw SourceTooLarge();

    pugi::xml_node page = root(xml, "ofd:Page");
    pugi::xml_node area = page.append_child("ofd:Area");
    area.append_child("ofd:PhysicalBox").text().set(boxText(physical).c_str());
    if (std::fabs(crop.x0 - physical.x0) > 1e-3f || std::fabs(crop.y0 - physical.y0) > 1e-3f ||
        std::fabs(crop.x1 - physical.x1) > 1e-3f || std::fabs(crop.y1 - physical.y1) > 1e-3f)
        area.append_child("ofd:CropBox").text().set(boxText(crop).c_str());
    pugi::xml_node layer = page.append_child("ofd:Content").append_child("ofd:Layer");
    layer.append_attribute("ID") = res.newId();
    layer.append_attribute("Type") = "Body";

    // Annotations of kinds OFD lacks and the program does not keep (form fields among them)
    // become page content; without a list for the others, all of them do.
    if (annots)
        *annots = source.annotations(ctx, sourceId);
    const bool apart = annots && !annots->empty();
    drawInto(ctx, newWriterDevice(ctx, res, layer), [&](fz_device* dev) {
        // Every object is written with the clips it is drawn in.
        runPageBounded(ctx, source, sourceId, dev, fitzToOfd, apart ? RunContent : RunContent | RunAnnots | RunWidgets, true);
        if (apart)
            source.eachAnnotation(ctx, sourceId, [&](int i, const DocumentBackend::AnnotationDraw& draw) {
                if (size_t(i) < annots->size() && !writtenType(ctx, (*annots)[size_t(i)]))
                    draw(dev, fitzToOfd);
            });
    });
    whole.check();
    if (fitzToOfdOut)
        *fitzToOfdOut = fitzToOfd;
    return fz_concat(pageCtm, fitzToOfd);
}

} // namespace kestrum::ofd

namespace kestrum {

void writeOfdFrom(fz_context* ctx, DocumentBackend& source, fz_output* out, const PageProgress& progress)
{
    using namespace ofd;
    ZipOut zip(ctx, out);
    ReadCheck check;
    ResourceWriter res(ctx, [&](const std::string& path, fz_buffer* data) {
        const bool picture = path.size() > 4 && (path.compare(path.size() - 4, 4, ".jpg") == 0 || path.compare(path.size() - 4, 4, ".png") == 0);
        if (picture)
            zip.addPicture("Doc_0/" + path, data);
        else
            zip.add("Doc_0/" + path, data);
    });

    // A form drawn again and again is written once; what the pages hold is counted as written.
    res.keepShapeUnits();
    res.countPages();
    const int count = source.pageCount(ctx);
    std::vector<PageOut> pages;
    for (int i = 0; i < count; ++i) {
        pages.push_back(writePage(ctx, source, i, res, zip, &check));
        res.releaseImages();
        source.releasePictures(ctx, source.pageId(ctx, i));
        if (progress && !progress(i + 1, count))
            throw std::runtime_error("cancelled");
    }

    pugi::xml_document document;
    pugi::xml_node doc = root(document, "ofd:Document");
    pugi::xml_node common = doc.append_child("ofd:CommonData");
    pugi::xml_node maxId = common.append_child("ofd:MaxUnitID");
    pugi::xml_node area = common.append_child("ofd:PageArea");
    area.append_child("ofd:PhysicalBox").text().set("0 0 210 297");
    common.append_child("ofd:PublicRes").text().set("PublicRes.xml");
    common.append_child("ofd:DocumentRes").text().set("DocumentRes.xml");
    pugi::xml_node list = doc.append_child("ofd:Pages");
    for (size_t i = 0; i < pages.size(); ++i) {
        pugi::xml_node page = list.append_child("ofd:Page");
        page.append_attribute("ID") = pages[i].id;
        page.append_attribute("BaseLoc") = ("Pages/Page_" + std::to_string(i) + "/Content.xml").c_str();
    }
    writeOutline(doc, source.outline(ctx), pages);
    restrictLikePdf(doc, source.permissions(ctx));
    pugi::xml_document annotIndex;
    pugi::xml_node annotList = root(annotIndex, "ofd:Annotations");
    for (const PageOut& page : pages) {
        if (page.annotations.empty())
            continue;
        pugi::xml_node entry = annotList.append_child("ofd:Page");
        entry.append_attribute("PageID") = page.id;
        entry.append_child("ofd:FileLoc").text().set(page.annotations.c_str());
    }
    if (annotList.first_child()) {
        doc.append_child("ofd:Annotations").text().set("Annots/Annotations.xml");
        check.opening(zip.add("Doc_0/Annots/Annotations.xml", annotIndex));
    }
    writeAttachments(ctx, doc, source, res, zip);
    if (source.pageMode(ctx) != 1)
        setPageMode(doc, source.pageMode(ctx));
    if (source.pageLayout(ctx) != 1)
        setPageLayout(doc, source.pageLayout(ctx));
    const std::string producer = source.info(ctx, InfoField::Producer);
    if (!producer.empty()) {
        pugi::xml_document extensions;
        writeExtensionProperty(extensions, "Producer", producer);
        ensureDocumentChild(doc, "Extensions").text().set(kExtensionsFile);
        zip.add(std::string("Doc_0/") + kExtensionsFile, extensions);
    }
    maxId.text().set(res.lastId());

    pugi::xml_document ofdXml;
    pugi::xml_node ofdRoot = root(ofdXml, "ofd:OFD");
    ofdRoot.append_attribute("Version") = "1.0";
    ofdRoot.append_attribute("DocType") = "OFD";
    pugi::xml_node body = ofdRoot.append_child("ofd:DocBody");
    pugi::xml_node info = body.append_child("ofd:DocInfo");
    info.append_child("ofd:DocID").text().set(newDocId(ctx).c_str());
    for (InfoField field : kInfoFields) {
        const std::string value = source.info(ctx, field);
        if (!value.empty())
            writeInfo(info, field, value);
    }
    const int custom = source.customDataCount(ctx);
    for (int i = 0; i < custom && i < 4096; ++i)
        setCustomData(info, customDataCount(info), source.customDataValue(ctx, i), source.customDataName(ctx, i));
    body.append_child("ofd:DocRoot").text().set("Doc_0/Document.xml");

    check.opening(zip.add("Doc_0/PublicRes.xml", res.publicRes()));
    check.opening(zip.add("Doc_0/DocumentRes.xml", res.documentRes()));
    check.opening(zip.add("Doc_0/Document.xml", document));
    check.opening(zip.add("OFD.xml", ofdXml));
    // Refused where its reader would leave part of a page out: said now, not found on opening.
    check.check(zip.written());
    zip.close();
}

} // namespace kestrum
