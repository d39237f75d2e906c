// Program-made watermarks of OFD pages: each a PageBlock in a layer of its own (Background:
// behind the content, Foreground: in front), its description and the layers it drew in kept
// in the engine's entry of the Extensions part.
#pragma once

#include "core/backend.h"

#include <set>
#include <string>
#include <vector>

namespace kestrum::ofd {

class Document;

std::vector<StoredWatermark> storedWatermarks(fz_context* ctx, Document& doc);
// Pages are page serials; see DocumentBackend::putWatermark and the calls after it. Throw.
void putWatermark(fz_context* ctx, Document& doc, const WatermarkForm& form, const std::vector<uint64_t>& pages,
                  const std::vector<fz_matrix>& place, const std::function<void(size_t)>& step);
WatermarkTraces takeWatermark(fz_context* ctx, Document& doc, const std::string& key,
                              const std::vector<uint64_t>& pages, const std::function<void(size_t)>& step);
void restoreWatermark(fz_context* ctx, Document& doc, const std::vector<uint64_t>& pages,
                      const WatermarkTraces& traces, const std::function<void(size_t)>& step);
// IDs of the layers the watermarks with these keys drew on page index.
std::set<unsigned> watermarkLayers(fz_context* ctx, Document& doc, int index, const std::set<std::string>& keys);

} // namespace kestrum::ofd
