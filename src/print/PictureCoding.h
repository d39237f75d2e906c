// Compression of the inked parts of page pictures for a print file: grey line art (text,
// drawings) losslessly with deflate, everything else as JPEG. A part's strips are compressed
// each on its own and joined into one stream: deflate blocks flushed to a byte boundary, JPEG
// scans separated by restart markers.
#pragma once

#include "print/PictureBands.h"

namespace picture {

// The JPEG quality of page pictures.
constexpr int kJpegQuality = 94;

// Rows as one JPEG of the quality: one grey component when gray (rows of one byte a pixel, or
// grey pixels of four), else three.
bool encodeJpeg(const PixelRows& rows, bool gray, int quality, Bytes* out);
// Appends one strip of a part, compressed as the part is, to out; last: the part's last strip.
bool encodeStrip(const PixelRows& strip, const InkBand& band, bool last, Bytes* out);
// Appends the part's stream, joined from its strips in order (encodeStrip of each of
// stripsOf), to out: a JPEG or a zlib stream. False when a strip is not what encodeStrip makes.
bool joinStrips(const InkBand& band, const std::vector<const Bytes*>& strips, Bytes* out);

} // namespace picture
