// TrueType programs cut down to the glyphs a document shows. Glyph indexes stay as they are
// (unused glyphs become empty), so text written with them needs no change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kestrum::pdf {

// The program with only the given glyphs (and those their composites use) left in 'glyf';
// empty when it is no TrueType program with glyph outlines or cannot be read.
std::vector<uint8_t> subsetTrueType(const uint8_t* data, size_t size, const std::set<int>& glyphs);

// The program with only the given glyphs (and their components), numbered anew from 1 in
// glyph order after glyph 0, and an empty cmap: small enough to embed per appearance form.
struct CompactFont {
    std::vector<uint8_t> program;
    std::map<int, int> oldToNew;
};
bool compactTrueType(const uint8_t* data, size_t size, const std::set<int>& glyphs, CompactFont* out);

} // namespace kestrum::pdf
