// A copy of a page's text: characters in reading order with their boxes in page space.
#pragma once

#include "doc-core.h"
#include "page-lists.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrum {

struct TextChar {
    char32_t ucs;
    fz_rect box; // page space
    int line;    // index of its line, counted over the page
};

struct TextSnapshot {
    std::vector<TextChar> chars;

    // Text of a range with "\r\n" between lines.
    std::u32string text(int start, int count) const;
    // Union of the boxes of each line that the range touches.
    std::vector<fz_rect> lineRects(int start, int count) const;
};

// Takes the text of the page's content; call with the document lock held. Throws C++ exceptions.
std::shared_ptr<const TextSnapshot> takeTextSnapshot(fz_context* ctx, DocCore& core, uint64_t pageId, PageLists& lists);

} // namespace kestrum
