// Process-wide registry of installed fonts (fontconfig), shared by every factory.
#pragma once

#include <mupdf/fitz.h>

#include <string>

namespace kestrum::fonts {

// One face of an installed font file.
struct Face {
    std::string path;
    int index = 0;
    bool bold = false;
    bool italic = false;
    std::string family; // the installed family's name ("DejaVu Sans"); may be empty
};

// Whether a family is drawn with serifs as far as its name tells (sans and gothic faces are not).
bool serifFamily(const std::string& family);

// Scans the installed fonts and publishes the registry. Thread-safe; a second call rescans.
void loadSystemFonts();

// Face for a family name, including the common Chinese families and their English names
// (mapped to the installed CJK serif and sans faces) and common Latin families. The scan runs
// on first use when loadSystemFonts was never called.
bool findFamily(const std::string& family, bool bold, bool italic, Face* out);
// CJK face for an ordering (FZ_ADOBE_*), serif or sans.
bool findCjk(int ordering, bool serif, Face* out);
// A general face for text of no known family: serif, sans or monospaced.
bool findGeneric(bool serif, bool mono, bool bold, bool italic, Face* out);

// New font over the face's file, whose bytes are mapped once per process. Throws fz errors.
fz_font* newFont(fz_context* ctx, const Face& face);

// Whether the font only stands in for one a document names: MuPDF marks it so, or its program
// is an installed file or one of the faces built into MuPDF, not a program a document carried.
bool isSubstitute(fz_font* font);
// Whether the font's program is an installed font file (mapped by newFont).
bool isInstalledFile(fz_font* font);

// Installs MuPDF's system-font hooks reading the registry; once per base context, before
// other threads use it.
void installHooks(fz_context* ctx);

} // namespace kestrum::fonts
