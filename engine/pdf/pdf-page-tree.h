// The page tree of an opened PDF checked against what the file holds.
#pragma once

#include <mupdf/pdf.h>

#include <cstddef>

namespace kestrum {

// Pages one document may have, as for the other formats.
constexpr size_t kMaxPdfPages = size_t(1) << 20;

// Walks the page tree once. When its counts disagree with the page objects it reaches (a
// claimed count no file could hold, shared or cyclic nodes, kids that are no objects), the tree
// is rebuilt as one flat node over the pages found, their inherited attributes copied down.
// False when no page was found though some were claimed, or more than maxPages were found:
// the file is damaged. Throws FzError.
bool checkPageTree(fz_context* ctx, pdf_document* doc, size_t maxPages = kMaxPdfPages);

} // namespace kestrum
