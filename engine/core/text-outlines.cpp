/*
 * Flattens text to one path: textOutlines asks the font for each glyph's outline, already placed
 * in text space, and appendPath copies it segment by segment into the result through the walker
 * callbacks, which map points by a matrix.
 */
#include "text-outlines.h"

#include <cstring>

namespace kestrum {

namespace {

// Path walker appending a transformed copy of a path to another.
struct AppendTarget {
    fz_path* dst;
    fz_matrix m;
};

void appendMove(fz_context* ctx, void* arg, float x, float y)
{
    auto* t = static_cast<AppendTarget*>(arg);
    const fz_point p = fz_transform_point_xy(x, y, t->m);
    fz_moveto(ctx, t->dst, p.x, p.y);
}

void appendLine(fz_context* ctx, void* arg, float x, float y)
{
    auto* t = static_cast<AppendTarget*>(arg);
    const fz_point p = fz_transform_point_xy(x, y, t->m);
    fz_lineto(ctx, t->dst, p.x, p.y);
}

// Mapping the control points along with the end point is exact, since an affine map of a Bézier
// curve is the curve of its mapped points.
void appendCurve(fz_context* ctx, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    auto* t = static_cast<AppendTarget*>(arg);
    const fz_point a = fz_transform_point_xy(x1, y1, t->m);
    const fz_point b = fz_transform_point_xy(x2, y2, t->m);
    const fz_point c = fz_transform_point_xy(x3, y3, t->m);
    fz_curveto(ctx, t->dst, a.x, a.y, b.x, b.y, c.x, c.y);
}

void appendClose(fz_context* ctx, void* arg)
{
    fz_closepath(ctx, static_cast<AppendTarget*>(arg)->dst);
}

} // namespace

void appendPath(fz_context* ctx, fz_path* dst, const fz_path* src, fz_matrix m)
{
    fz_path_walker walker;
    // Callbacks left null make fz_walk_path break rectangles and quadratic or shorthand curves
    // down into the four set here.
    std::memset(&walker, 0, sizeof walker);
    walker.moveto = appendMove;
    walker.lineto = appendLine;
    walker.curveto = appendCurve;
    walker.closepath = appendClose;
    AppendTarget target{dst, m};
    fz_walk_path(ctx, src, &walker, &target);
}

fz_path* textOutlines(fz_context* ctx, const fz_text* text)
{
    // Set before fz_try and not reassigned inside it, so fz_catch can rely on it without fz_var.
    fz_path* all = fz_new_path(ctx);
    fz_try(ctx)
    {
        for (const fz_text_span* span = text->head; span; span = span->next) {
            for (int i = 0; i < span->len; ++i) {
                // A negative gid marks a further character of the preceding glyph, as in a
                // ligature, with nothing to draw.
                if (span->items[i].gid < 0)
                    continue;
                fz_matrix trm = span->trm;
                // The span's matrix holds only size and slant; each item brings its own origin.
                trm.e = span->items[i].x;
                trm.f = span->items[i].y;
                fz_path* glyph = fz_outline_glyph(ctx, span->font, span->items[i].gid, trm);
                if (!glyph)
                    continue;
                fz_try(ctx) appendPath(ctx, all, glyph, fz_identity);
                fz_always(ctx) fz_drop_path(ctx, glyph);
                // Passes the error to the outer fz_catch, which drops the partial result.
                fz_catch(ctx) fz_rethrow(ctx);
            }
        }
    }
    fz_catch(ctx)
    {
        fz_drop_path(ctx, all);
        fz_rethrow(ctx);
    }
    return all;
}

} // namespace kestrum
