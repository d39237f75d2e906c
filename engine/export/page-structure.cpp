/*
 * Copies a MuPDF structured text page into plain C++ values that hold no pointers into MuPDF. Each
 * block becomes either a picture or a list of lines, and each line is kept twice: as runs of one
 * style and as cells split at wide gaps. Paragraph text is built later from the runs, with the
 * characters on both sides of a line break deciding whether a blank goes in.
 */
#include "page-structure.h"

#include "core/fz-holders.h"

#include <cmath>

namespace kestrum::exporting {

namespace {

// Covers CJK radicals, kana, ideographs, compatibility ideographs and full-width forms. Hangul
// syllables, from U+AC00, are outside, so Korean lines are joined with a blank.
bool isCjk(int c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)
        || (c >= 0x20000 && c <= 0x3FFFF);
}

void appendChar(std::string& out, int c)
{
    char bytes[FZ_UTFMAX];
    // Zero and negative values become U+FFFD, so no NUL byte gets into the text.
    const int n = fz_runetochar(bytes, c > 0 ? c : 0xFFFD);
    out.append(bytes, size_t(n));
}

// First and last character of UTF-8 text, for joining lines.
int firstRune(const std::string& s)
{
    int c = 0;
    if (!s.empty())
        fz_chartorune(&c, s.c_str());
    return c;
}

int lastRune(const std::string& s)
{
    // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character. For 61
    // E4 B8 AD, i goes from 4 to 2 and decoding starts at index 1, the E4.
    size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80)
        --i;
    if (i == 0)
        return 0;
    int c = 0;
    fz_chartorune(&c, s.c_str() + i - 1);
    return c;
}

TextLine readLine(fz_context* ctx, fz_stext_line* line)
{
    TextLine out;
    out.bbox = line->bbox;
    std::string cell;
    const fz_stext_char* previous = nullptr;
    for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        const bool bold = ch->font && fz_font_is_bold(ctx, ch->font);
        const bool italic = ch->font && fz_font_is_italic(ctx, ch->font);
        // A new run starts when weight, slant or size changes; the tolerance keeps rounding noise
        // in the size from splitting a run.
        if (out.runs.empty() || std::fabs(out.runs.back().size - ch->size) > 0.01f || out.runs.back().bold != bold
            || out.runs.back().italic != italic)
            out.runs.push_back(TextRun{std::string(), ch->size, bold, italic});
        appendChar(out.runs.back().text, ch->c);
        // A gap wider than about three blanks starts a new cell.
        if (previous && line->wmode == 0) {
            const float gap = std::min(ch->quad.ll.x, ch->quad.ul.x) - std::max(previous->quad.lr.x, previous->quad.ur.x);
            // With characters of size 10 the limit is 15: a previous right edge at 100 and a next
            // left edge at 116 start a new cell. The floor of 1 keeps tiny sizes from splitting at
            // nearly every character.
            if (gap > 1.5f * std::max(ch->size, 1.0f)) {
                out.cells.push_back(cell);
                cell.clear();
            }
        }
        if (!(cell.empty() && ch->c == ' '))
            appendChar(cell, ch->c);
        // Blanks count as previous characters too, so typed spaces narrow the measured gap.
        previous = ch;
    }
    while (!cell.empty() && cell.back() == ' ')
        cell.pop_back();
    // The last cell is added even when empty, so a line has at least one cell.
    out.cells.push_back(cell);
    return out;
}

// A JPEG picture in RGB or gray is taken as stored; any other is encoded as PNG.
void readPicture(fz_context* ctx, fz_image* image, PageBlock* block)
{
    block->pixelWidth = image->w;
    block->pixelHeight = image->h;
    fz_compressed_buffer* stored = fz_compressed_image_buffer(ctx, image);
    const int components = image->colorspace ? fz_colorspace_n(ctx, image->colorspace) : 0;
    if (stored && stored->params.type == FZ_IMAGE_JPEG && stored->buffer && (components == 1 || components == 3)
        && !image->mask && stored->params.u.jpeg.color_transform != 0) {
        unsigned char* data = nullptr;
        const size_t n = fz_buffer_storage(ctx, stored->buffer, &data);
        // The bytes belong to the MuPDF buffer, hence the copy into the block.
        block->picture.assign(reinterpret_cast<const char*>(data), n);
        block->jpeg = true;
        return;
    }
    // CMYK and masked pictures come this way, among others. A failure here surfaces as FzError,
    // and readPageStructure then drops the block.
    LocalBuffer png(ctx, fzCall(ctx, [&] { return fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params); }));
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(ctx, png.get(), &data);
    block->picture.assign(reinterpret_cast<const char*>(data), n);
}

} // namespace

std::string TextLine::text() const
{
    std::string s;
    for (const TextRun& run : runs)
        s += run.text;
    return s;
}

bool blankBetween(const std::string& before, const std::string& after)
{
    return !before.empty() && before.back() != ' ' && !after.empty()
        && !(isCjk(lastRune(before)) && isCjk(firstRune(after)));
}

std::string paragraphText(const PageBlock& block)
{
    std::string out;
    for (const TextLine& line : block.lines) {
        std::string text = line.text();
        // Trailing blanks go first, so that "one " and "two" join as "one two" with a single
        // blank, and a line of blanks adds nothing.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (text.empty())
            continue;
        if (blankBetween(out, text))
            out += ' ';
        out += text;
    }
    return out;
}

PageStructure readPageStructure(fz_context* ctx, fz_stext_page* page)
{
    PageStructure out;
    out.bounds = page->mediabox;
    for (fz_stext_block* block = page->first_block; block; block = block->next) {
        PageBlock b;
        b.bbox = block->bbox;
        if (block->type == FZ_STEXT_BLOCK_IMAGE) {
            b.image = true;
            try {
                readPicture(ctx, block->u.i.image, &b);
            } catch (const FzError&) {
                continue; // a picture that cannot be encoded is left out
            }
            if (b.picture.empty())
                continue;
        } else {
            for (fz_stext_line* line = block->u.t.first_line; line; line = line->next)
                b.lines.push_back(readLine(ctx, line));
            if (b.lines.empty())
                continue;
        }
        out.blocks.push_back(std::move(b));
    }
    return out;
}

} // namespace kestrum::exporting
