// MuPDF fonts made from installed faces, one per face for a package: its pages and document
// bodies share them, so text whose font is missing or undeclared loads a face once, not once
// per object or page.
#pragma once

#include "core/fonts.h"

#include <mupdf/fitz.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kestrum::ofd {

class FontCache {
public:
    FontCache() = default;
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // The font of an installed face, made on first use. Borrowed: valid until clear(). Throws
    // FzError.
    fz_font* face(fz_context* ctx, const fonts::Face& face);
    // MuPDF's own face of a base-14 name, likewise.
    fz_font* base14(fz_context* ctx, const char* name);
    // The face for text naming no declared font: an installed CJK face, which also covers Latin
    // text, else MuPDF's Times.
    fz_font* undeclared(fz_context* ctx);
    // Fonts made so far.
    size_t size() const { return m_fonts.size(); }
    // Fonts every cache of the process has made.
    static uint64_t made();
    void clear(fz_context* ctx);

private:
    fz_font* cached(fz_context* ctx, const std::string& key, fz_font* (*make)(fz_context*, const void*),
                    const void* arg);

    std::unordered_map<std::string, fz_font*> m_fonts;
};

} // namespace kestrum::ofd
