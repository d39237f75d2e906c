// A page's text and images as the own writers use them: blocks of lines of styled runs in
// reading order, lines also split into cells at wide gaps, and images as JPEG or PNG bytes.
#pragma once

#include <mupdf/fitz.h>

#include <string>
#include <vector>

namespace kestrum::exporting {

struct TextRun {
    std::string text; // UTF-8
    float size = 0;
    bool bold = false;
    bool italic = false;
};

struct TextLine {
    fz_rect bbox = fz_empty_rect;
    std::vector<TextRun> runs;
    // The line's text split where the gap between two characters is wider than a few spaces.
    std::vector<std::string> cells;
    std::string text() const;
};

struct PageBlock {
    bool image = false;
    fz_rect bbox = fz_empty_rect;
    std::vector<TextLine> lines; // a text block's
    std::string picture;         // an image block's picture: JPEG as stored, else PNG
    bool jpeg = false;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

struct PageStructure {
    fz_rect bounds = fz_empty_rect;
    std::vector<PageBlock> blocks;
};

// Reads the structured text of a page; image blocks are kept when the page was taken with
// images (one that cannot be encoded is left out).
PageStructure readPageStructure(fz_context* ctx, fz_stext_page* page);

// The lines of a block joined into one paragraph: no blank between two CJK characters.
std::string paragraphText(const PageBlock& block);
// Whether a blank joins text after text in a paragraph: not between two CJK characters, nor
// after a blank.
bool blankBetween(const std::string& before, const std::string& after);

} // namespace kestrum::exporting
