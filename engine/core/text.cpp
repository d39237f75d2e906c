/*
 * Answers selection and search requests from a page's constant text snapshot, so a character index
 * keeps its meaning for the life of an object. A selector turns points and index ranges into
 * characters, text and boxes, limited to the page content. A search gathers its hits in Start;
 * FindNext must then be called to reach the first one, and the context and rectangle calls
 * describe the hit it stopped at. Rectangles take two calls: one fills m_rects and the indexed
 * getter reads it, until the next filling call replaces the list.
 */
#include "text.h"

#include "geometry.h"
#include "strings.h"
#include "messages.h"

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

// Maps one character to exactly one character, so a folded needle keeps its length and can be
// compared with the page index by index.
char32_t foldCase(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    // These capitals lie 80 below their small letters, not 32: U+0401 becomes U+0451.
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    if (c >= 0xFF21 && c <= 0xFF3A) // full-width Latin
        return c + 32;
    return c;
}

bool isWordChar(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x4FF);
}

// Zero inside the box; outside, the straight distance to the nearest edge or corner. With x from
// 10 to 20, a point at x = 23 has dx = 3.
float distanceTo(const fz_rect& r, float x, float y)
{
    const float dx = x < r.x0 ? r.x0 - x : x > r.x1 ? x - r.x1 : 0;
    const float dy = y < r.y0 ? r.y0 - y : y > r.y1 ? y - r.y1 : 0;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

int TextSelector::GetCharIndexAtPoint(nsKestrum::TPDFPoint<float> point, int /*mode*/, float toleranceX,
                                      float toleranceY)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    int best = -1;
    float bestDistance = 0;
    const float tx = std::fabs(toleranceX), ty = std::fabs(toleranceY);
    // Stops at m_count, so characters of annotations and form fields, which follow the content in
    // the snapshot, are not found.
    for (size_t i = 0; i < size_t(m_count); ++i) {
        const fz_rect& box = m_text->chars[i].box;
        if (point.x < box.x0 - tx || point.x > box.x1 + tx || point.y < box.y0 - ty || point.y > box.y1 + ty)
            continue;
        const float d = distanceTo(box, point.x, point.y);
        // The strict comparison lets the earlier character in reading order win when two boxes are
        // equally near, as where they overlap.
        if (best < 0 || d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

// Cuts a range at the end of the content: with 100 characters, start 95 and count 10 give 5. A
// start outside the content gives 0; a negative count is passed on as it is.
int TextSelector::countWithin(int start, int count) const
{
    return start < 0 || start >= m_count ? 0 : std::min(count, m_count - start);
}

int TextSelector::GetCharCount()
{
    return m_count;
}

nsKestrum::PdfRectF TextSelector::GetCharBox(int index)
{
    if (index < 0 || index >= m_count)
        return {0, 0, 0, 0};
    return toPdfRect(m_text->chars[size_t(index)].box);
}

nsKestrum::IPDFWideString* TextSelector::GetText(int start, int count)
{
    try {
        return newWideString(ucs4ToUtf8(m_text->text(start, countWithin(start, count))));
    } catch (...) {
        reportCaught("TextSelector::GetText");
        return nullptr;
    }
}

int TextSelector::CountRects(int start, int count)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    try {
        m_rects = m_text->lineRects(start, countWithin(start, count));
    } catch (...) {
        reportCaught("TextSelector::CountRects");
        m_rects.clear();
    }
    return int(m_rects.size());
}

nsKestrum::PdfRectF TextSelector::GetRect(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (index < 0 || size_t(index) >= m_rects.size())
        return {0, 0, 0, 0};
    return toPdfRect(m_rects[size_t(index)]);
}

bool TextSearch::Start(nsKestrum::IPDFWideString* text, bool matchCase, bool wholeWord, int start)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_hits.clear();
    m_rects.clear();
    m_current = -1;
    try {
        std::u32string needle = utf8ToUcs4(readWide(text));
        const auto& chars = m_text->chars;
        // The old hits are already gone here, so a search refused for its needle also leaves
        // FindNext nothing to return.
        if (needle.empty() || needle.size() > chars.size())
            return false;
        if (!matchCase) {
            for (char32_t& c : needle)
                c = foldCase(c);
        }
        const size_t n = needle.size();
        // Written as i + n <= size because the values are unsigned and a subtraction could wrap. A
        // negative start searches from the beginning.
        for (size_t i = start > 0 ? size_t(start) : 0; i + n <= chars.size(); ++i) {
            size_t k = 0;
            while (k < n && (matchCase ? chars[i + k].ucs : foldCase(chars[i + k].ucs)) == needle[k])
                ++k;
            if (k < n)
                continue;
            // Words end at line ends too.
            const bool joinedBefore = i > 0 && chars[i - 1].line == chars[i].line && isWordChar(chars[i - 1].ucs);
            const bool joinedAfter =
                i + n < chars.size() && chars[i + n].line == chars[i + n - 1].line && isWordChar(chars[i + n].ucs);
            // A neighbour only spoils a whole word if the needle's own edge is a word character:
            // "cat" is refused in "cats", while "cat." is accepted in "cat.s".
            if (wholeWord && ((joinedBefore && isWordChar(needle.front())) || (joinedAfter && isWordChar(needle.back()))))
                continue;
            m_hits.push_back(Hit{int(i), int(n)});
            // Together with the loop's ++i this goes on right after the hit, so hits never
            // overlap: "aa" in "aaaa" is found at 0 and 2.
            i += n - 1;
        }
    } catch (...) {
        reportCaught("TextSearch::Start");
        m_hits.clear();
    }
    return !m_hits.empty();
}

bool TextSearch::FindNext()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // After the last hit m_current and m_rects stay as they are, so that hit can still be queried.
    if (m_current + 1 >= int(m_hits.size()))
        return false;
    ++m_current;
    const Hit& hit = m_hits[size_t(m_current)];
    try {
        m_rects = m_text->lineRects(hit.start, hit.length);
    } catch (...) {
        reportCaught("TextSearch::FindNext");
        m_rects.clear();
    }
    return true;
}

nsKestrum::IPDFWideString* TextSearch::GetContext(int before, int length)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (m_current < 0 || m_current >= int(m_hits.size()) || length <= 0)
        return nullptr;
    // before is added to the hit's start, so a negative value begins the context ahead of the hit.
    int from = m_hits[size_t(m_current)].start + before;
    int count = length;
    // The part ahead of the page's first character is taken off the length: a hit at 3 with before
    // -10 and length 30 gives from = -7, then 23 characters from 0.
    if (from < 0) {
        count += from;
        from = 0;
    }
    try {
        return newWideString(ucs4ToUtf8(m_text->text(from, count)));
    } catch (...) {
        reportCaught("TextSearch::GetContext");
        return nullptr;
    }
}

int TextSearch::GetRectCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return int(m_rects.size());
}

nsKestrum::PdfRectF TextSearch::GetRect(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (index < 0 || size_t(index) >= m_rects.size())
        return {0, 0, 0, 0};
    return toPdfRect(m_rects[size_t(index)]);
}

} // namespace kestrum
