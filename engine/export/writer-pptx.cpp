// PowerPoint presentations: one slide per page holding the page's picture (JPEG), with the page's text
// over it in transparent text boxes (found by search, not drawn twice).
#include "writers.h"

#include "jpeg-picture.h"
#include "markup.h"
#include "zip-package.h"

#include <algorithm>
#include <cmath>

namespace kestrum::exporting {

namespace {

constexpr double kEmuPerPoint = 12700.0;
// The resolution and JPEG quality of the slides' pictures.
constexpr float kPictureDpi = 150.0f;
constexpr int kPictureQuality = 90;

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kNamespaces[] = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                           "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const char kRelsHead[] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
const char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string relation(const std::string& id, const std::string& type, const std::string& target)
{
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + type + "\" Target=\"" + target + "\"/>";
}

std::string emu(double points)
{
    return std::to_string(static_cast<long long>(std::llround(points * kEmuPerPoint)));
}

std::string theme()
{
    std::string colors;
    const char* const names[] = {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3",
                                 "accent4", "accent5", "accent6", "hlink", "folHlink"};
    const char* const values[] = {"000000", "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31",
                                  "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"};
    for (int i = 0; i < 12; ++i)
        colors += std::string("<a:") + names[i] + "><a:srgbClr val=\"" + values[i] + "\"/></a:" + names[i] + ">";
    const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    const std::string line = "<a:ln w=\"6350\">" + fill + "</a:ln>";
    const std::string effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
    return std::string(kXmlHead) + "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Pages\">"
        "<a:themeElements><a:clrScheme name=\"Pages\">" + colors + "</a:clrScheme>"
        "<a:fontScheme name=\"Pages\"><a:majorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
        "<a:minorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>"
        "<a:fmtScheme name=\"Pages\"><a:fillStyleLst>" + fill + fill + fill + "</a:fillStyleLst>"
        "<a:lnStyleLst>" + line + line + line + "</a:lnStyleLst>"
        "<a:effectStyleLst>" + effect + effect + effect + "</a:effectStyleLst>"
        "<a:bgFillStyleLst>" + fill + fill + fill + "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>\n";
}

std::string emptyTree()
{
    return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/></p:spTree></p:cSld>";
}

struct Slide {
    std::string picture; // JPEG
    double x = 0, y = 0, width = 0, height = 0; // the picture on the slide, points
    double scale = 1;                            // page points to slide points
    PageStructure text;
};

std::string textBoxes(const Slide& slide, int* nextId)
{
    std::string xml;
    for (const PageBlock& block : slide.text.blocks) {
        if (block.image || block.lines.empty())
            continue;
        const fz_rect& b = block.bbox;
        const int id = (*nextId)++;
        xml += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Text " + std::to_string(id)
            + "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\""
            + emu(slide.x + (b.x0 - slide.text.bounds.x0) * slide.scale) + "\" y=\""
            + emu(slide.y + (b.y0 - slide.text.bounds.y0) * slide.scale) + "\"/><a:ext cx=\""
            + emu(std::max(1.0f, b.x1 - b.x0) * slide.scale) + "\" cy=\"" + emu(std::max(1.0f, b.y1 - b.y0) * slide.scale)
            + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>"
              "<p:txBody><a:bodyPr wrap=\"none\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"/><a:lstStyle/>";
        for (const TextLine& line : block.lines) {
            xml += "<a:p>";
            for (const TextRun& run : line.runs) {
                const int size = std::clamp(int(std::lround(run.size * slide.scale * 100)), 100, 400000);
                xml += "<a:r><a:rPr lang=\"zh-CN\" sz=\"" + std::to_string(size) + "\"" + (run.bold ? " b=\"1\"" : "")
                    + (run.italic ? " i=\"1\"" : "")
                    + "><a:solidFill><a:srgbClr val=\"000000\"><a:alpha val=\"0\"/></a:srgbClr></a:solidFill></a:rPr><a:t>"
                    + xmlEscape(run.text) + "</a:t></a:r>";
            }
            xml += "</a:p>";
        }
        xml += "</p:txBody></p:sp>";
    }
    return xml;
}

std::string slideXml(const Slide& slide, bool withText)
{
    int nextId = 3;
    return std::string(kXmlHead) + "<p:sld " + kNamespaces + "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
        "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>"
        "<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"Page\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
        "<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
        "<p:spPr><a:xfrm><a:off x=\"" + emu(slide.x) + "\" y=\"" + emu(slide.y) + "\"/><a:ext cx=\"" + emu(slide.width)
        + "\" cy=\"" + emu(slide.height) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>"
        + (withText ? textBoxes(slide, &nextId) : std::string()) + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>\n";
}

} // namespace

void writePptx(ExportJob& job)
{
    fz_context* ctx = job.source.context();
    // Every slide has the first page's size; other pages are fitted into it.
    const fz_rect first = job.source.bounds(0);
    // Slides are 1 to 56 inches wide or high.
    const double fit = std::clamp(std::max<double>(first.x1 - first.x0, first.y1 - first.y0), 72.0, 4032.0)
        / std::max<double>(first.x1 - first.x0, first.y1 - first.y0);
    const double slideW = std::clamp((first.x1 - first.x0) * fit, 72.0, 4032.0);
    const double slideH = std::clamp((first.y1 - first.y0) * fit, 72.0, 4032.0);

    ZipPackage zip(ctx, job.output);
    std::vector<std::string> slideNames;
    forEachPage(job, [&](int index, fz_display_list* list) {
        Slide slide;
        const fz_rect box = job.source.bounds(index);
        const double w = std::max(1.0f, box.x1 - box.x0), h = std::max(1.0f, box.y1 - box.y0);
        slide.scale = std::min(slideW / w, slideH / h);
        slide.width = w * slide.scale;
        slide.height = h * slide.scale;
        slide.x = (slideW - slide.width) / 2;
        slide.y = (slideH - slide.height) / 2;
        slide.picture = pageJpeg(ctx, list, kPictureDpi, kPictureQuality);
        if (job.primary == 0)
            slide.text = pageStructure(job, list, false);
        const std::string n = std::to_string(index + 1);
        zip.add("ppt/media/page" + n + ".jpeg", slide.picture, false);
        zip.add("ppt/slides/slide" + n + ".xml", slideXml(slide, job.primary == 0));
        zip.add("ppt/slides/_rels/slide" + n + ".xml.rels",
                std::string(kXmlHead) + kRelsHead + relation("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml")
                    + relation("rId2", "image", "../media/page" + n + ".jpeg") + "</Relationships>\n");
        slideNames.push_back(n);
    });

    std::string types = std::string(kXmlHead) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
        "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
        "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>"
        "<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
    std::string ids, rels = std::string(kXmlHead) + kRelsHead + relation("rId1", "slideMaster", "slideMasters/slideMaster1.xml")
        + relation("rId2", "theme", "theme/theme1.xml");
    for (size_t i = 0; i < slideNames.size(); ++i) {
        const std::string& n = slideNames[i];
        types += "<Override PartName=\"/ppt/slides/slide" + n
            + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
        ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(i + 3) + "\"/>";
        rels += relation("rId" + std::to_string(i + 3), "slide", "slides/slide" + n + ".xml");
    }
    types += "</Types>\n";
    rels += "</Relationships>\n";
    zip.add("[Content_Types].xml", types);
    zip.add("_rels/.rels", std::string(kXmlHead) + kRelsHead + relation("rId1", "officeDocument", "ppt/presentation.xml")
                               + "</Relationships>\n");
    zip.add("ppt/presentation.xml", std::string(kXmlHead) + "<p:presentation " + kNamespaces
                                        + "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                                          "<p:sldIdLst>" + ids + "</p:sldIdLst><p:sldSz cx=\"" + emu(slideW) + "\" cy=\""
                                        + emu(slideH) + "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>\n");
    zip.add("ppt/_rels/presentation.xml.rels", rels);
    zip.add("ppt/slideMasters/slideMaster1.xml",
            std::string(kXmlHead) + "<p:sldMaster " + kNamespaces + ">" + emptyTree()
                + "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
                  "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
                  "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
                  "</p:sldLayoutIdLst></p:sldMaster>\n");
    zip.add("ppt/slideMasters/_rels/slideMaster1.xml.rels",
            std::string(kXmlHead) + kRelsHead + relation("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml")
                + relation("rId2", "theme", "../theme/theme1.xml") + "</Relationships>\n");
    zip.add("ppt/slideLayouts/slideLayout1.xml", std::string(kXmlHead) + "<p:sldLayout " + kNamespaces
                                                     + " type=\"blank\">" + emptyTree()
                                                     + "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>\n");
    zip.add("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
            std::string(kXmlHead) + kRelsHead + relation("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")
                + "</Relationships>\n");
    zip.add("ppt/theme/theme1.xml", theme());
    zip.close();
}

} // namespace kestrum::exporting
