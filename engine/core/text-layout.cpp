/*
 * Collects text that callers insert into blocks and turns it into positioned glyph runs.
 * TextWriter::CreateTextBlock puts a TextBlockState into the form and hands out a TextBlock over
 * it; InsertText and InsertLineBreak fill the state at a TextPosition, storing characters by
 * paragraph with an index into the block's styles. layOutBlocks later reads those states, breaks
 * each paragraph into lines, places them from the top edge down and adds text operations to the
 * program. Edits through TextBlock hold the form's mutex, as do additions to its block list.
 */
#include "text-layout.h"

#include "annot-fonts.h"
#include "annot-values.h"
#include "fz-call.h"
#include "strings.h"
#include "messages.h"

#include <mupdf/ucdn.h>

#include <cmath>
#include <new>

namespace kestrum {

namespace {

// Caps both the characters of a block over all its paragraphs and the number of its paragraphs.
constexpr size_t kMaxChars = 1 << 20;
constexpr float kItalicSkew = 0.2f;
constexpr float kBoldStroke = 0.03f; // of the font size

bool isCjk(char32_t c)
{
    if ((c >= 0x3000 && c <= 0x303f) || (c >= 0xff00 && c <= 0xffef))
        return true;
    switch (ucdn_get_script(uint32_t(c))) {
    case UCDN_SCRIPT_HAN:
    case UCDN_SCRIPT_HIRAGANA:
    case UCDN_SCRIPT_KATAKANA:
    case UCDN_SCRIPT_HANGUL:
    case UCDN_SCRIPT_BOPOMOFO:
        return true;
    default:
        return false;
    }
}

// Besides allowing a break, these may run past the block's width, do not count in a line's width
// at its end, and take the extra room in a justified line.
bool isSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0xa0;
}

// Characters that do not start a line, and those that do not end one.
bool noLineStart(char32_t c)
{
    static const std::u32string set = U"，。、；：？！）」』】》〉…‥·ー～,.;:!?)]}%";
    return set.find(c) != std::u32string::npos;
}
bool noLineEnd(char32_t c)
{
    static const std::u32string set = U"（「『【《〈([{";
    return set.find(c) != std::u32string::npos;
}

// The two sets win over the other rule. A line may break between 。 and 中 or between a and 中, but
// not before 。, after （ or between two Latin letters.
bool breakBetween(char32_t a, char32_t b)
{
    if (noLineStart(b) || noLineEnd(a))
        return false;
    return isSpace(a) || isCjk(a) || isCjk(b);
}

// A place in a block's text, as paragraph index and offset within it. It shares ownership of the
// TextBlockState, so the state lives at least as long as the position, and block() lets TextBlock
// tell its own positions from others.
class TextPosition final : public EngineObject<nsKestrum::IPDFTextPosition> {
public:
    explicit TextPosition(std::shared_ptr<TextBlockState> block) : m_block(std::move(block)) {}
    bool IsValid() override { return valid; }
    void Reset(int) override
    {
        paragraph = 0;
        offset = 0;
        valid = true;
    }

    const std::shared_ptr<TextBlockState>& block() const { return m_block; }
    size_t paragraph = 0;
    size_t offset = 0;
    bool valid = true;

private:
    std::shared_ptr<TextBlockState> m_block;
};

// Starts from the block's defaults and takes a caller's value only where it is usable: a size of
// 0, 2000 or NaN keeps the block's size, and an alignment outside 1 to 4 becomes 1.
TextRunStyle styleOf(const nsKestrum::TextRunAttributes* attributes, const TextBlockState& block, float alpha)
{
    TextRunStyle style;
    style.family = block.defaultFamily;
    style.size = block.defaultSize;
    style.alpha = alpha;
    if (!attributes)
        return style;
    style.fill = readApColor(attributes->fill);
    style.stroke = readApColor(attributes->stroke);
    if (auto* font = dynamic_cast<Font*>(attributes->font)) {
        if (!font->family().empty())
            style.family = font->family();
    }
    if (std::isfinite(attributes->size) && attributes->size > 0 && attributes->size < 2000)
        style.size = attributes->size;
    style.bold = (attributes->boldItalic & 1) != 0;
    style.italic = (attributes->boldItalic & 2) != 0;
    // layOutBlock reads 2 as right, 3 as centred and 4 as justified; 1 keeps the line at the left
    // edge.
    style.alignment = attributes->alignment >= 1 && attributes->alignment <= 4 ? attributes->alignment : 1;
    return style;
}

class TextBlock final : public EngineObject<nsKestrum::IPDFTextBlock> {
public:
    TextBlock(std::shared_ptr<FormState> form, std::shared_ptr<TextBlockState> block)
        : m_form(std::move(form)), m_block(std::move(block))
    {
    }

    void SetCorners(nsKestrum::TPDFPoint<float> tl, nsKestrum::TPDFPoint<float> tr, nsKestrum::TPDFPoint<float> bl,
                    nsKestrum::TPDFPoint<float>) override
    {
        for (const auto& p : {tl, tr, bl})
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e6f || std::fabs(p.y) > 1e6f)
                return;
        std::lock_guard<std::mutex> lock(m_form->mutex);
        m_block->topLeft = {tl.x, tl.y};
        m_block->topRight = {tr.x, tr.y};
        m_block->bottomLeft = {bl.x, bl.y};
    }

    nsKestrum::IPDFTextPosition* GetPositionAt(nsKestrum::TPDFPoint<float>) override
    {
        return new (std::nothrow) TextPosition(m_block);
    }

    void InsertLineBreak(nsKestrum::IPDFTextPosition* position) override
    {
        TextPosition* pos = own(position);
        if (!pos)
            return;
        std::lock_guard<std::mutex> lock(m_form->mutex);
        pos->valid = m_block->lineBreak(&pos->paragraph, &pos->offset);
    }

    void InsertText(nsKestrum::IPDFWideString* text, nsKestrum::IPDFTextPosition* position,
                    const nsKestrum::TextRunAttributes* attributes) override
    {
        TextPosition* pos = own(position);
        if (!pos || !text)
            return;
        std::u32string chars;
        try {
            chars = utf8ToUcs4(readWide(text));
        } catch (...) {
            reportCaught("styleOf");
            return;
        }
        std::lock_guard<std::mutex> lock(m_form->mutex);
        try {
            // The style must be in the vector before a character refers to it, since layOutBlock
            // uses the index unchecked. Styles are only appended, so earlier indexes stay good.
            m_block->styles.push_back(styleOf(attributes, *m_block, m_form->fillAlpha));
            const int style = int(m_block->styles.size()) - 1;
            std::u32string piece;
            for (char32_t c : chars) {
                if (m_block->params.lineSeparators.find(c) != std::u32string::npos || c == '\r' || c == '\n') {
                    if (c == '\n' && !piece.empty() && piece.back() == '\r')
                        piece.pop_back();
                    // Text before the separator ends this paragraph and lineBreak moves on to the
                    // next. Inserting ab, a separator and cd at offset 1 of a first paragraph xy
                    // gives xab and cdy, with the position left at paragraph 1, offset 2.
                    pos->valid = m_block->insert(piece, style, &pos->paragraph, &pos->offset)
                                   && m_block->lineBreak(&pos->paragraph, &pos->offset);
                    piece.clear();
                    if (c == '\r')
                        piece += c; // a following \n belongs to it
                    continue;
                }
                if (!piece.empty() && piece.back() == '\r')
                    piece.pop_back();
                piece += c;
            }
            if (!piece.empty() && piece.back() == '\r')
                piece.pop_back();
            pos->valid = m_block->insert(piece, style, &pos->paragraph, &pos->offset) && pos->valid;
        } catch (...) {
            reportCaught("styleOf");
            pos->valid = false;
        }
    }

private:
    // Null, a foreign implementation or a position of another block gives null, and the callers
    // then do nothing: such indexes would have no meaning in this block's paragraphs.
    TextPosition* own(nsKestrum::IPDFTextPosition* position) const
    {
        auto* pos = dynamic_cast<TextPosition*>(position);
        return pos && pos->block() == m_block ? pos : nullptr;
    }

    std::shared_ptr<FormState> m_form;
    std::shared_ptr<TextBlockState> m_block;
};

// One laid-out character.
struct Item {
    char32_t c;
    int style;
    std::shared_ptr<ApFont> font;
    // 0 or less when no glyph was found; nothing is drawn then, but the advance still counts.
    int gid;
    float advance; // points
    bool syntheticBold;
    bool syntheticItalic;
};

// A half-open range of items. end can take in trailing spaces, while width and spaces leave them
// out.
struct Line {
    size_t begin, end; // items
    float width;        // without trailing spaces
    int spaces;         // gaps that justification may widen
};

fz_point add(fz_point a, fz_point b, float k)
{
    return fz_make_point(a.x + b.x * k, a.y + b.y * k);
}

// Works in a frame of its own: u is the unit vector along the top edge and v the one down the left
// edge, so a turned block needs no other code. A run is placed by its distance x along u and its
// baseline's depth along v, both from topLeft. Lines are not cut at the block's bottom edge.
void layOutBlock(fz_context* ctx, TextFaces& faces, const TextBlockState& block, AppearanceProgram* out)
{
    fz_point u = fz_make_point(block.topRight.x - block.topLeft.x, block.topRight.y - block.topLeft.y);
    const float width = std::sqrt(u.x * u.x + u.y * u.y);
    if (!(width > 0.01f))
        return;
    u.x /= width;
    u.y /= width;
    fz_point v = fz_make_point(block.bottomLeft.x - block.topLeft.x, block.bottomLeft.y - block.topLeft.y);
    const float height = std::sqrt(v.x * v.x + v.y * v.y);
    if (height > 0.01f) {
        v.x /= height;
        v.y /= height;
    } else {
        // Without a usable left edge, down is u turned a quarter clockwise: u = (1, 0) gives v =
        // (0, -1), as PDF's y axis points up.
        v = fz_make_point(u.y, -u.x);
    }

    TextRunStyle fallbackStyle;
    fallbackStyle.family = block.defaultFamily;
    fallbackStyle.size = block.defaultSize;
    float cursor = 0; // distance below the top edge

    for (const auto& paragraph : block.paragraphs) {
        std::vector<Item> items;
        for (const TextBlockState::Char& ch : paragraph) {
            if (ch.c < 0x20 && ch.c != '\t')
                continue;
            const TextRunStyle& style = block.styles[size_t(ch.style)];
            const TextFaces::Choice choice = faces.face(ctx, style.family, style.bold, style.italic);
            Item item{ch.c == '\t' ? U' ' : ch.c, ch.style, choice.font, 0, 0, choice.syntheticBold, choice.syntheticItalic};
            if (item.font) {
                fz_font* f = item.font->font();
                const int c = int(item.c);
                item.gid = fzCall(ctx, [&] { return fz_encode_character(ctx, f, c); });
            }
            // Only a visible character looks for another face; a space without a glyph needs just
            // its width. The synthetic flags are set anew because they depend on the face that was
            // found.
            if (item.gid <= 0 && !isSpace(item.c)) {
                int gid = 0;
                if (auto other = faces.fallback(ctx, int(item.c), style.bold, style.italic, &gid)) {
                    item.font = other;
                    item.gid = gid;
                    item.syntheticBold = style.bold && !fz_font_is_bold(ctx, other->font());
                    item.syntheticItalic = style.italic && !fz_font_is_italic(ctx, other->font());
                }
            }
            if (!item.font)
                continue;
            fz_font* f = item.font->font();
            const int gid = item.gid;
            // Without a glyph, a space takes a quarter and another character half of the font
            // size: 3 and 6 points at size 12.
            item.advance = gid > 0 ? fzCall(ctx, [&] { return fz_advance_glyph(ctx, f, gid, 0); }) * style.size
                                   : (isSpace(item.c) ? 0.25f : 0.5f) * style.size;
            items.push_back(std::move(item));
        }

        // Lines: greedy, breaking at the last allowed place before the width runs out.
        std::vector<Line> lines;
        size_t i = 0;
        const size_t n = items.size();
        // The body runs before the test, so an empty paragraph still gets one empty line and its
        // height.
        do {
            size_t j = i, lastBreak = i;
            float run = 0;
            while (j < n) {
                // j > i puts at least one item on each line; without it a character wider than the
                // block would stall the loop.
                if (j > i && run + items[j].advance > width && !isSpace(items[j].c))
                    break;
                run += items[j].advance;
                ++j;
                if (j < n && breakBetween(items[j - 1].c, items[j].c))
                    lastBreak = j;
            }
            size_t end = j;
            // With no allowed break the line is cut inside the word, at j. Take letters 2 wide,
            // spaces 1 and a width of 10: "abc def" overflows at e (9 + 2), goes back to the break
            // before d, and leaves a line of width 6.
            if (j < n && lastBreak > i)
                end = lastBreak;
            Line line{i, end, 0, 0};
            size_t last = end;
            while (last > i && isSpace(items[last - 1].c))
                --last;
            for (size_t k = i; k < last; ++k) {
                line.width += items[k].advance;
                if (k > i && isSpace(items[k].c))
                    ++line.spaces;
            }
            lines.push_back(line);
            i = end;
            // Spaces at a wrap are dropped, so they do not indent the next line.
            while (i < n && isSpace(items[i].c) && end != n)
                ++i;
        } while (i < n);

        const TextRunStyle& paraStyle = paragraph.empty() ? fallbackStyle : block.styles[size_t(paragraph.front().style)];
        for (size_t li = 0; li < lines.size(); ++li) {
            const Line& line = lines[li];
            float ascent = 0, descent = 0, biggest = 0;
            if (line.begin == line.end) {
                const TextFaces::Choice choice = faces.face(ctx, paraStyle.family, paraStyle.bold, paraStyle.italic);
                fz_font* f = choice.font ? choice.font->font() : nullptr;
                biggest = paraStyle.size;
                ascent = (f ? fz_font_ascender(ctx, f) : 0.8f) * biggest;
                descent = (f ? -fz_font_descender(ctx, f) : 0.2f) * biggest;
            }
            for (size_t k = line.begin; k < line.end; ++k) {
                const float size = block.styles[size_t(items[k].style)].size;
                fz_font* f = items[k].font->font();
                ascent = std::max(ascent, fz_font_ascender(ctx, f) * size);
                descent = std::max(descent, -fz_font_descender(ctx, f) * size);
                biggest = std::max(biggest, size);
            }
            const float baseline = cursor + ascent;
            // lineGap counts in font sizes. With size 10, ascent 8, descent 2 and lineGap 0.5 the
            // cursor moves 15, so the first two baselines lie at 8 and 23.
            cursor += ascent + descent + block.params.lineGap * biggest;

            // Alignment of the paragraph's first run.
            float x = 0, gap = 0;
            const int align = paraStyle.alignment;
            const bool lastLine = li + 1 == lines.size();
            if (align == 2)
                x = width - line.width;
            else if (align == 3)
                x = (width - line.width) / 2;
            else if (align == 4 && !lastLine && line.width < width) {
                // Spare width goes to the spaces, or between the items if there are none: 12
                // points add 4 at each of 3 spaces, or 3 at each of the 4 gaps between 5 items.
                const size_t count = line.end - line.begin;
                if (line.spaces > 0)
                    gap = (width - line.width) / float(line.spaces);
                else if (count > 1)
                    gap = (width - line.width) / float(count - 1);
            }

            // Runs of one face and style become one text operation.
            size_t k = line.begin;
            while (k < line.end) {
                const Item& first = items[k];
                const TextRunStyle& style = block.styles[size_t(first.style)];
                const float s = style.size;
                ApOp op;
                op.kind = ApOp::Text;
                op.font = first.font;
                const fz_point origin = add(add(block.topLeft, u, x), v, baseline);
                const float skew = first.syntheticItalic ? kItalicSkew : 0;
                // Glyph positions are in units of the font size, so the matrix scales by s; v
                // points down while glyphs rise, hence -v. With u = (1, 0), v = (0, -1), size 10
                // and skew 0.2 its first four values are 10, 0, 2, 10.
                op.matrix = fz_make_matrix(u.x * s, u.y * s, (-v.x + skew * u.x) * s, (-v.y + skew * u.y) * s, origin.x,
                                           origin.y);
                const float black = 0;
                // n = 0 means no colour was given: the fill is then black, and the stroke follows
                // the fill.
                op.fill = style.fill.n ? style.fill : apColor(&black, 1);
                op.stroke = style.stroke.n ? style.stroke : op.fill;
                op.fillAlpha = op.strokeAlpha = style.alpha;
                // Stroking the outline thickens a face that has no bold of its own: at size 12 the
                // line is 0.36 wide.
                op.textStroke = first.syntheticBold;
                op.lineWidth = s * kBoldStroke;
                float pen = 0;
                for (; k < line.end; ++k) {
                    const Item& item = items[k];
                    if (item.font != first.font || item.style != first.style)
                        break;
                    if (item.gid > 0)
                        op.glyphs.push_back(ApGlyph{item.gid, int(item.c), pen / s});
                    pen += item.advance;
                    if (k > line.begin && isSpace(item.c) && line.spaces > 0)
                        pen += gap;
                    else if (line.spaces == 0 && k + 1 < line.end)
                        pen += gap;
                }
                x += pen;
                if (!op.glyphs.empty())
                    out->ops.push_back(std::move(op));
            }
        }
    }
}

} // namespace

// Checks everything before it changes anything, so false leaves text and position as they were. On
// success the offset ends behind the new text, ready for the next piece.
bool TextBlockState::insert(const std::u32string& text, int style, size_t* paragraph, size_t* offset)
{
    if (*paragraph >= paragraphs.size() || *offset > paragraphs[*paragraph].size())
        return false;
    size_t total = 0;
    for (const auto& p : paragraphs)
        total += p.size();
    if (total + text.size() > kMaxChars)
        return false;
    std::vector<Char> chars;
    for (char32_t c : text)
        chars.push_back(Char{c, style});
    auto& p = paragraphs[*paragraph];
    p.insert(p.begin() + long(*offset), chars.begin(), chars.end());
    *offset += chars.size();
    return true;
}

bool TextBlockState::lineBreak(size_t* paragraph, size_t* offset)
{
    if (*paragraph >= paragraphs.size() || *offset > paragraphs[*paragraph].size() || paragraphs.size() >= kMaxChars)
        return false;
    auto& p = paragraphs[*paragraph];
    std::vector<Char> tail(p.begin() + long(*offset), p.end());
    p.erase(p.begin() + long(*offset), p.end());
    // p must not be used after this insert, which may reallocate paragraphs and leave it dangling.
    paragraphs.insert(paragraphs.begin() + long(*paragraph) + 1, std::move(tail));
    ++*paragraph;
    *offset = 0;
    return true;
}

// Affects only blocks created afterwards, since CreateTextBlock copies m_params. An unusable gap
// or separator list leaves the earlier one in place.
void TextWriter::SetLayoutParams(int, nsKestrum::IPDFPageLayoutParams* params, nsKestrum::IPDFUnknown*)
{
    if (!params)
        return;
    const float gap = params->GetParamA();
    if (std::isfinite(gap) && gap >= 0 && gap <= 10)
        m_params.lineGap = gap;
    const uint32_t* data = params->GetTextData();
    const int length = params->GetTextLength();
    if (data && length > 0 && length < 16) {
        std::u32string separators;
        for (int i = 0; i < length; ++i)
            if (data[i] && data[i] < 0x110000)
                separators += char32_t(data[i]);
        if (!separators.empty())
            m_params.lineSeparators = separators;
    }
}

bool TextWriter::CreateTextBlock(nsKestrum::IPDFTextBlock** block, nsKestrum::PdfMatrix, nsKestrum::TPDFPoint<float> topLeft,
                                 nsKestrum::TPDFPoint<float> bottomRight, nsKestrum::IPDFFont* font,
                                 nsKestrum::IPDFWideString*, float size)
{
    if (!block)
        return false;
    *block = nullptr;
    for (const auto& p : {topLeft, bottomRight})
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e6f || std::fabs(p.y) > 1e6f)
            return false;
    try {
        auto state = std::make_shared<TextBlockState>();
        state->topLeft = {topLeft.x, topLeft.y};
        state->topRight = {bottomRight.x, topLeft.y};
        state->bottomLeft = {topLeft.x, bottomRight.y};
        state->params = m_params;
        if (auto* own = dynamic_cast<Font*>(font))
            state->defaultFamily = own->family();
        if (std::isfinite(size) && size > 0 && size < 2000)
            state->defaultSize = size;
        auto* made = new (std::nothrow) TextBlock(m_form, state);
        if (!made)
            return false;
        std::lock_guard<std::mutex> lock(m_form->mutex);
        // The form keeps its own reference, so the text can still be laid out after the caller
        // lets go of the block.
        m_form->blocks.push_back(state);
        *block = made;
        return true;
    } catch (...) {
        reportCaught("TextWriter::CreateTextBlock");
        return false;
    }
}

void layOutBlocks(fz_context* ctx, FormState& state, AppearanceProgram* out)
{
    TextFaces faces(state.factory);
    for (const auto& block : state.blocks)
        layOutBlock(ctx, faces, *block, out);
}

} // namespace kestrum
