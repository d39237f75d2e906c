// Text on its way into MuPDF's PDF writing device: fonts the device cannot embed are replaced
// by an installed face it can, and the characters shown with each glyph are recorded, so that
// every font's ToUnicode map is written from the text itself rather than from the font's cmap.
// A face that only stands in for a font the source did not embed is not embedded either: its
// resource names a font of the Chinese character collection that readers supply.
#pragma once

#include <mupdf/pdf.h>

#include <array>
#include <map>
#include <string>

namespace kestrum::pdf {

class TextFonts {
public:
    explicit TextFonts(fz_context* ctx) : m_ctx(ctx) {}
    ~TextFonts();
    // Kept for several writes into one document: each uses the calling thread's context.
    // With embedInstalled, faces from installed font files first shown in this write are embedded
    // like a document's own programs (text the engine lays out itself); otherwise they are named
    // for the reader.
    void use(fz_context* ctx, bool embedInstalled = false)
    {
        m_ctx = ctx;
        m_embedInstalled = embedInstalled;
    }
    // Stand-in faces are embedded as well (for copies that must carry every font).
    void embedStandIns() { m_embedStandIns = true; }
    TextFonts(const TextFonts&) = delete;
    TextFonts& operator=(const TextFonts&) = delete;

    // The font to write in place of font (itself when the device can embed it); borrowed.
    fz_font* writable(fz_font* font);
    // The code to write for a glyph of a written font showing text in the source's font:
    // the glyph itself, or, when the glyph already stands for other characters, a code of its
    // own beyond the font's glyphs that draws the same glyph. Throws.
    int code(fz_font* font, fz_font* source, int glyph, const std::u32string& text);
    // Replaces the ToUnicode map of every recorded font of doc and cuts each embedded program
    // down to the glyphs shown so far, its own codes mapped onto their glyphs; stand-in faces
    // become named fonts. Throws.
    void writeUnicodeMaps(pdf_document* doc);

private:
    // One font program as written: fonts of the same program share one resource.
    struct Program {
        fz_font* font = nullptr;                 // kept
        std::map<int, std::u32string> text;      // code → characters
        std::map<std::u32string, int> ownCodes;  // characters → code beyond the glyphs
        std::map<int, int> glyphOf;              // code beyond the glyphs → glyph
        std::string name;                        // of the source's font first shown with it
        bool serif = false;                      // that font's
        bool embedInstalled = false;             // an installed face is embedded
    };
    void mapOwnCodes(pdf_document* doc, int num, const Program& program);
    void nameStandIn(pdf_document* doc, int num, const Program& program);

    fz_context* m_ctx;
    bool m_embedInstalled = false;
    bool m_embedStandIns = false;
    std::map<fz_font*, fz_font*> m_substitutes; // keys and values kept
    std::map<std::array<unsigned char, 16>, Program> m_programs;
};

// A ToUnicode CMap of glyph indexes (two-byte codes) to their characters.
std::string toUnicodeMap(const std::map<int, std::u32string>& glyphs);

// A device passing everything to target, text through fonts (target is borrowed). Throws.
fz_device* newTextFontsDevice(fz_context* ctx, fz_device* target, TextFonts& fonts);

} // namespace kestrum::pdf
