// Page matrices shared by both formats.
#pragma once

#include <kestrum/base.h>

#include <mupdf/fitz.h>

#include <algorithm>

namespace kestrum {

// The longest side of a page the engine takes, in points: four times PDF's 14400 (a page of a
// user unit of 4). Both formats read and write pages up to it; a box past it is not taken as given.
constexpr float kMaxPageSide = 14400 * 4;

// Size of the page as displayed: the crop box through the page transform.
fz_rect displayedBounds(const fz_rect& cropBox, fz_matrix pageCtm);
// Quarter turn of an angle in degrees: a multiple of 90 reduced to 0, 90, 180 or 270; anything
// else (not a multiple of 90, not finite, beyond an int) is 0. The one rule for every rotation a
// document or a caller gives.
int normalizeRotation(double degrees);
// Page space onto the display rectangle (left, top, width, height), then turned by rotation.
fz_matrix displayMatrix(const fz_rect& cropBox, fz_matrix pageCtm, int left, int top, int width, int height, int rotation);
// Page space onto a raster of fullWidth x fullHeight turned first by rotation, then shifted by (x, y).
fz_matrix renderMatrix(const fz_rect& cropBox, fz_matrix pageCtm, int rotation, float x, float y, float fullWidth, float fullHeight);
// The crop box clipped to the media box; the media box when there is no crop or they do not meet.
fz_rect visibleCropBox(const fz_rect& media, const fz_rect& crop);
// Page transform of a box in page space (y up) turned by the page's rotation: fitz space, origin top-left.
fz_matrix pageTransform(const fz_rect& cropBox, int rotation);

nsKestrum::PdfMatrix toPdfMatrix(fz_matrix m);
fz_matrix fromPdfMatrix(const nsKestrum::PdfMatrix& m);
nsKestrum::PdfRectF toPdfRect(const fz_rect& r);
fz_rect fromPdfRect(const nsKestrum::PdfRectF& r);

} // namespace kestrum
