// Text on its way into MuPDF's PDF writing device: fonts the device cannot embed are replaced
// by an installed face it can, and the characters shown with each glyph are recorded, so that
// every font's ToUnicode map is written from the text itself rather than from the font's cmap.
#pragma once

#include <mupdf/pdf.h>

#include <map>
#include <string>

namespace kestrum::pdf {

class TextFonts {
public:
    explicit TextFonts(fz_context* ctx) : m_ctx(ctx) {}
    ~TextFonts();
    TextFonts(const TextFonts&) = delete;
    TextFonts& operator=(const TextFonts&) = delete;

    // The font to write in place of font (itself when the device can embed it); borrowed.
    fz_font* writable(fz_font* font);
    // Characters shown with a glyph of a written font.
    void record(fz_font* font, int glyph, const std::u32string& text);
    // Replaces the ToUnicode map of every recorded font of doc. Throws.
    void writeUnicodeMaps(pdf_document* doc);

private:
    fz_context* m_ctx;
    std::map<fz_font*, fz_font*> m_substitutes;                   // keys and values kept
    std::map<fz_font*, std::map<int, std::u32string>> m_glyphText; // keys kept
};

// A device passing everything to target, text through fonts (target is borrowed). Throws.
fz_device* newTextFontsDevice(fz_context* ctx, fz_device* target, TextFonts& fonts);

} // namespace kestrum::pdf
