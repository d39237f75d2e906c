/*
 * Builds the matrices that take a page from its own space, y up, to a display rectangle or a
 * raster, y down, and converts rectangles and matrices to and from the public types. pageTransform
 * gives the page matrix, and displayMatrix and renderMatrix append scale, turn and shift to it.
 * Both use only the size of the displayed box, so the page matrix must already put its corner at
 * the origin, as pageTransform does.
 */
#include "geometry.h"

#include <cmath>

namespace kestrum {

int normalizeRotation(double degrees)
{
    // The range is tested before the cast below, which is undefined for NaN and for values too
    // large.
    if (!std::isfinite(degrees) || std::fabs(degrees) > 2147483647.0 || std::fmod(degrees, 90.0) != 0)
        return 0;
    // The remainder keeps the sign: -90 stays -90 and becomes 270, while 450 gives 90.
    const long long turn = static_cast<long long>(degrees) % 360;
    return int(turn < 0 ? turn + 360 : turn);
}

fz_rect displayedBounds(const fz_rect& cropBox, fz_matrix pageCtm)
{
    return fz_transform_rect(cropBox, pageCtm);
}

namespace {

// Turns a w x h rectangle at the origin by rotation and moves it back to the origin.
fz_matrix turnInPlace(float w, float h, int rotation)
{
    // A 200 x 100 box turned by 90 spans x from -100 to 0, so it is shifted right by 100.
    const fz_matrix turn = fz_rotate(static_cast<float>(normalizeRotation(rotation)));
    const fz_rect box = fz_transform_rect(fz_make_rect(0, 0, w, h), turn);
    return fz_concat(turn, fz_translate(-box.x0, -box.y0));
}

} // namespace

fz_matrix pageTransform(const fz_rect& cropBox, int rotation)
{
    // The flip turns y down. A 200 x 100 box at the origin with rotation 90 sends (x, y) to (y, x)
    // and shows as 100 x 200.
    fz_matrix ctm = fz_scale(1, -1);
    ctm = fz_pre_rotate(ctm, static_cast<float>(-normalizeRotation(rotation)));
    const fz_rect real = fz_transform_rect(cropBox, ctm);
    return fz_concat(ctm, fz_translate(-real.x0, -real.y0));
}

fz_matrix displayMatrix(const fz_rect& cropBox, fz_matrix pageCtm, int left, int top, int width, int height, int rotation)
{
    const fz_rect shown = displayedBounds(cropBox, pageCtm);
    const float dw = shown.x1 - shown.x0;
    const float dh = shown.y1 - shown.y0;
    fz_matrix m = pageCtm;
    // An empty box has no scale, so this step is left out and no division by zero occurs.
    if (dw > 0 && dh > 0)
        m = fz_concat(m, fz_scale(width / dw, height / dh));
    // The turn follows the scaling, so width and height are those before it: 200 x 100 turned by
    // 90 covers 100 x 200 from (left, top).
    if (normalizeRotation(rotation) != 0)
        m = fz_concat(m, turnInPlace(static_cast<float>(width), static_cast<float>(height), rotation));
    return fz_concat(m, fz_translate(static_cast<float>(left), static_cast<float>(top)));
}

fz_matrix renderMatrix(const fz_rect& cropBox, fz_matrix pageCtm, int rotation, float x, float y, float fullWidth, float fullHeight)
{
    const fz_rect shown = displayedBounds(cropBox, pageCtm);
    float w = shown.x1 - shown.x0;
    float h = shown.y1 - shown.y0;
    fz_matrix m = pageCtm;
    if (normalizeRotation(rotation) != 0) {
        // Here the turn precedes the scaling, so the full size is that of the turned page: 200 x
        // 100 turned by 90 onto 300 x 600 scales by 3 both ways.
        m = fz_concat(m, turnInPlace(w, h, rotation));
        if (normalizeRotation(rotation) % 180 != 0)
            std::swap(w, h);
    }
    if (w > 0 && h > 0)
        m = fz_concat(m, fz_scale(fullWidth / w, fullHeight / h));
    return fz_concat(m, fz_translate(x, y));
}

nsKestrum::PdfMatrix toPdfMatrix(fz_matrix m) { return {m.a, m.b, m.c, m.d, m.e, m.f}; }

fz_matrix fromPdfMatrix(const nsKestrum::PdfMatrix& m) { return fz_make_matrix(m.a, m.b, m.c, m.d, m.e, m.f); }

nsKestrum::PdfRectF toPdfRect(const fz_rect& r)
{
    return {std::min(r.x0, r.x1), std::max(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.y0, r.y1)};
}

fz_rect fromPdfRect(const nsKestrum::PdfRectF& r)
{
    return fz_make_rect(std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
                        std::max(r.bottom, r.top));
}

fz_rect visibleCropBox(const fz_rect& media, const fz_rect& crop)
{
    if (fz_is_empty_rect(crop))
        return media;
    const fz_rect visible = fz_intersect_rect(crop, media);
    return fz_is_empty_rect(visible) ? media : visible;
}

} // namespace kestrum
