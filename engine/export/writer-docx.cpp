// Word documents: a paragraph per text block with the runs' sizes, bold and italic; with option 1
// the pages' images as pictures in line; each page a section of its own size. Written page by
// page: each picture goes into the package as it is met, the body keeps the text.
#include "writers.h"

#include "markup.h"
#include "zip-package.h"

#include <algorithm>
#include <cmath>

namespace kestrum::exporting {

namespace {

constexpr double kEmuPerPoint = 12700.0;
// Page margins, in points.
constexpr float kMargin = 36.0f;

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kRelsHead[] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
const char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string twips(float points)
{
    return std::to_string(std::max(1L, std::lround(points * 20)));
}

std::string emu(double points)
{
    return std::to_string(static_cast<long long>(std::llround(std::max(points, 1.0) * kEmuPerPoint)));
}

std::string run(const TextRun& r)
{
    const long halfPoints = std::clamp(std::lround(r.size * 2), 2L, 3276L);
    return std::string("<w:r><w:rPr>") + (r.bold ? "<w:b/>" : "") + (r.italic ? "<w:i/>" : "") + "<w:sz w:val=\""
        + std::to_string(halfPoints) + "\"/></w:rPr><w:t xml:space=\"preserve\">" + xmlEscape(r.text) + "</w:t></w:r>";
}

std::string paragraph(const PageBlock& block)
{
    std::string out = "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr>";
    std::string shown;
    for (const TextLine& line : block.lines) {
        const std::string text = line.text();
        if (blankBetween(shown, text))
            out += run(TextRun{" ", line.runs.empty() ? 0 : line.runs.front().size, false, false});
        for (const TextRun& r : line.runs)
            out += run(r);
        shown += text;
    }
    return out + "</w:p>";
}

// A picture in line, related as id, at the block's size fitted into width.
std::string picture(const PageBlock& block, int number, const std::string& id, float width)
{
    double w = std::max(1.0f, block.bbox.x1 - block.bbox.x0), h = std::max(1.0f, block.bbox.y1 - block.bbox.y0);
    if (w > width) {
        h *= width / w;
        w = width;
    }
    const std::string n = std::to_string(number);
    return "<w:p><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + emu(w)
        + "\" cy=\"" + emu(h) + "\"/><wp:docPr id=\"" + n + "\" name=\"Picture " + n
        + "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
          "<pic:nvPicPr><pic:cNvPr id=\"" + n + "\" name=\"Picture " + n + "\"/><pic:cNvPicPr/></pic:nvPicPr>"
          "<pic:blipFill><a:blip r:embed=\"" + id + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
          "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h)
        + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
          "</a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// The section properties of a page of the given bounds.
std::string section(const fz_rect& bounds)
{
    const std::string m = twips(kMargin);
    return "<w:sectPr><w:pgSz w:w=\"" + twips(bounds.x1 - bounds.x0) + "\" w:h=\"" + twips(bounds.y1 - bounds.y0)
        + "\"/><w:pgMar w:top=\"" + m + "\" w:right=\"" + m + "\" w:bottom=\"" + m + "\" w:left=\"" + m
        + "\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>";
}

} // namespace

void writeDocx(ExportJob& job)
{
    const bool images = job.primary == 1;
    ZipPackage zip(job.source.context(), job.output);
    std::string body, rels;
    fz_rect last = fz_empty_rect;
    int pictures = 0;
    forEachPage(job, [&](int index, fz_display_list* list) {
        const PageStructure page = pageStructure(job, list, images);
        // The section of the page before ends in its last paragraph.
        if (index > 0)
            body += "<w:p><w:pPr>" + section(last) + "</w:pPr></w:p>";
        last = page.bounds;
        const float width = std::max(1.0f, page.bounds.x1 - page.bounds.x0 - 2 * kMargin);
        for (const PageBlock& block : page.blocks) {
            if (!block.image) {
                body += paragraph(block);
                continue;
            }
            const std::string n = std::to_string(++pictures);
            const std::string name = "media/image" + n + (block.jpeg ? ".jpeg" : ".png");
            zip.add("word/" + name, block.picture, false);
            rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelType + "image\" Target=\"" + name + "\"/>";
            body += picture(block, pictures, "rId" + n, width);
        }
    });
    zip.add("[Content_Types].xml",
            std::string(kXmlHead) + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
                "<Override PartName=\"/word/document.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>\n");
    zip.add("_rels/.rels", std::string(kXmlHead) + kRelsHead + "<Relationship Id=\"rId1\" Type=\"" + kRelType
                               + "officeDocument\" Target=\"word/document.xml\"/></Relationships>\n");
    zip.add("word/_rels/document.xml.rels", std::string(kXmlHead) + kRelsHead + rels + "</Relationships>\n");
    zip.add("word/document.xml",
            std::string(kXmlHead) + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" + body
                + section(last) + "</w:body></w:document>\n");
    zip.close();
}

} // namespace kestrum::exporting
