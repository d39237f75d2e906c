// A watermark's description as the engine stores it, and where it lands on a page.
#pragma once

#include <mupdf/fitz.h>

#include <string>

namespace kestrum {

// Every value of a watermark but its pages. Numbers are kept within their ranges (see
// sanitise); a description that cannot be read is an empty text.
struct WatermarkValues {
    enum Kind { None = -1, Text = 0, File = 1, Image = 2 };
    int kind = None;
    // Text content.
    std::u32string text;
    std::string font; // UTF-8 family name
    int style = 0;    // 0 regular, 1 bold, 2 italic, 3 both
    float size = 0;   // points; 0 follows the scale
    int underline = 0;
    bool hasColor = false;
    float rgb[3] = {0, 0, 0};
    // Picture content: the encoded file.
    std::string image;
    // Placement.
    bool behind = true;
    float opacity = 1;
    int rotation = 0;
    float scale = 1;
    int unit = 3;
    int vAlign = 1;
    int hAlign = 1;
    float vDist = 0;
    float hDist = 0;
    int optionA = 1;
    int optionB = 1;
};

// Brings every number into its range: not-a-number and out-of-range values take defaults or
// the nearest limit.
void sanitise(WatermarkValues* values);

// The description as one line-based text (the picture is not in it).
std::string serialiseValues(const WatermarkValues& values);
// Reads a text of serialiseValues; false (and an empty text description) when it is not one.
bool parseValues(const std::string& text, WatermarkValues* values);

// Points per unit (1 inch, 3 cm, 4 mm, 5 pica, 6 point); 0 for percent and unknown units.
float pointsPerUnit(int unit);

// Where the content lands: maps its form space (the box (0, 0, width, height), y down) onto the
// displayed page (fitz space of the page, the box (0, 0, pageWidth, pageHeight)).
fz_matrix placeWatermark(const WatermarkValues& values, float width, float height, float pageWidth, float pageHeight);

} // namespace kestrum
