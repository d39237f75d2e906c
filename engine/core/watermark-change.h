// Pending changes of a document's watermarks.
#pragma once

#include "watermarks.h"

namespace kestrum {

// One part of a change: a description put on pages, or a stored watermark taken off its pages.
struct WatermarkStep {
    bool put = true;
    WatermarkValues values;         // put
    std::string key;
    std::vector<uint64_t> pages; // put: as asked; take: found when first made
    WatermarkTraces traces;     // what the last take kept
    bool traced = false;
};

// A new change made of the steps, made in order by Redo and taken back in reverse by Undo;
// null when out of memory.
nsKestrum::IPDFWatermarkChange* newWatermarkChange(std::shared_ptr<WatermarkShare> share,
                                                   std::vector<WatermarkStep> steps);

// A new key for a watermark put on a document.
std::string newWatermarkKey();

} // namespace kestrum
