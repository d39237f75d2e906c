// RTF documents: a paragraph per text block with the runs' sizes, bold and italic; with option 1
// the pages' images as JPEG or PNG pictures; a page break between pages.
#include "writers.h"

#include "markup.h"

#include "core/fz-holders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace kestrum::exporting {

namespace {

// Twentieths of a point, rounded, and at least 1, so an empty or inverted box still gives a
// positive size: 595 points become 11900.
std::string twips(float points)
{
    return std::to_string(std::max(1L, std::lround(points * 20)));
}

// Joins the block's lines with single spaces into one flowing paragraph, leaving the line breaks
// to the reader. Each run sits in its own group, so its size, bold and italic end at the closing
// brace.
std::string paragraph(const PageBlock& block)
{
    std::string out = "{\\pard\\sa120 ";
    bool first = true;
    for (const TextLine& line : block.lines) {
        if (!first)
            out += ' ';
        first = false;
        for (const TextRun& run : line.runs) {
            // RTF font sizes count half points: 10.5 points become 21.
            const long halfPoints = std::clamp(std::lround(run.size * 2), 2L, 3276L);
            out += "{\\fs" + std::to_string(halfPoints) + (run.bold ? "\\b" : "") + (run.italic ? "\\i" : "") + " "
                + rtfEscape(run.text) + "}";
        }
    }
    return out + "\\par}\n";
}

// Carries two sizes: the image's own pixels, and the size to show it at, in twips from its box. A
// box of 72 by 36 points gives goals of 1440 and 720.
std::string picture(const PageBlock& block)
{
    if (block.pixelWidth <= 0 || block.pixelHeight <= 0)
        return std::string();
    return std::string("{\\pard{\\pict") + (block.jpeg ? "\\jpegblip" : "\\pngblip") + "\\picw"
        + std::to_string(block.pixelWidth) + "\\pich" + std::to_string(block.pixelHeight) + "\\picwgoal"
        + twips(block.bbox.x1 - block.bbox.x0) + "\\pichgoal" + twips(block.bbox.y1 - block.bbox.y0) + "\n"
        + hexLines(block.picture) + "}\\par}\n";
}

} // namespace

void writeRtf(ExportJob& job)
{
    fz_context* ctx = job.source.context();
    LocalOutput output(ctx, fzCall(ctx, [&] { return fz_new_output_with_path(ctx, job.output.c_str(), 0); }));
    fz_output* out = output.get();
    auto put = [&](const std::string& text) { fzCall(ctx, [&] { fz_write_data(ctx, out, text.data(), text.size()); }); };
    put("{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\n");
    forEachPage(job, [&](int index, fz_display_list* list) {
        const PageStructure page = pageStructure(job, list, job.primary == 1);
        const fz_rect& b = page.bounds;
        // A section break comes before every page but the first; \sectd then resets the section,
        // so each page states its own size.
        put(std::string(index > 0 ? "\\sect" : "") + "\\sectd\\pgwsxn" + twips(b.x1 - b.x0) + "\\pghsxn" + twips(b.y1 - b.y0) + "\n");
        for (const PageBlock& block : page.blocks)
            put(block.image ? picture(block) : paragraph(block));
    });
    put("}\n");
    // Closing flushes buffered data and reports write errors, which merely dropping the output
    // would not.
    fzCall(ctx, [&] { fz_close_output(ctx, out); });
}

} // namespace kestrum::exporting
