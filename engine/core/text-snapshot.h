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
    // The page content's characters first, then those of its annotations and form fields.
    std::vector<TextChar> chars;
    // How many of chars belong to the page content.
    size_t contentCount = 0;

    // Text of a range with "\n" between lines.
    std::u32string text(int start, int count) const;
    // Union of the boxes of each line that the range touches.
    std::vector<fz_rect> lineRects(int start, int count) const;
};

// Takes the text of the whole page; call with the document lock held. Throws C++ exceptions.
std::shared_ptr<const TextSnapshot> takeTextSnapshot(fz_context* ctx, DocCore& core, uint64_t pageId, PageLists& lists);

} // namespace kestrum
