/*
 * Turns AbbreviatedData text into a MuPDF path in two passes. tokenize reads the text into a list
 * of PathOp, each with its full set of operands, and stops at the first thing it cannot read.
 * buildPath then replays the list as MuPDF calls, tracking the current point itself because arcTo
 * needs it to turn an arc into cubic curves. The vector stays outside buildPath, since a MuPDF
 * error leaves by longjmp and would skip destructors.
 */
#include "ofd/ofd-path.h"

#include "core/fz-holders.h"
#include "ofd/ofd-xml.h"

#include <cmath>
#include <vector>

namespace kestrum::ofd {

namespace {

// Commands beyond this many are ignored.
constexpr size_t kMaxOps = 1u << 22;

// Operands sit in v in the order of the data; A, the longest, fills all seven: rx, ry, angle,
// large, sweep, x, y.
struct PathOp {
    char op;
    float v[7];
};

int operandCount(char op)
{
    switch (op) {
    case 'S':
    case 'M':
    case 'L':
        return 2;
    case 'Q':
        return 4;
    case 'B':
        return 6;
    case 'A':
        return 7;
    case 'C':
        return 0;
    default:
        return -1;
    }
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

std::vector<PathOp> tokenize(const char* p)
{
    std::vector<PathOp> ops;
    char op = 0;
    while (p && *p && ops.size() < kMaxOps) {
        while (isSpace(*p))
            ++p;
        if (!*p)
            break;
        char c = *p;
        // Lower-case letters are the same commands, so l 5 5 is an absolute line to (5, 5), not an
        // offset as in SVG.
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        const bool letter = c >= 'A' && c <= 'Z';
        if (letter) {
            op = c;
            ++p;
            if (operandCount(op) < 0)
                break;
            if (op == 'C') {
                ops.push_back(PathOp{'C', {}});
                // With op cleared, numbers straight after C end the parse; were it kept, C would
                // repeat without consuming any text.
                op = 0;
                continue;
            }
        } else if (!op) {
            break; // numbers with no command
        }
        // Operands of op; a command letter may be left out when it repeats.
        PathOp item{op, {}};
        const int n = operandCount(op);
        int i = 0;
        for (; i < n; ++i) {
            while (isSpace(*p))
                ++p;
            char* end = nullptr;
            const float v = fz_strtof(p, &end);
            if (end == p || !std::isfinite(v) || std::fabs(v) > kMaxCoord)
                break;
            item.v[i] = v;
            p = end;
        }
        // A command short of operands is dropped whole: M 1 2 L 3 keeps just the move.
        if (i < n)
            break;
        ops.push_back(item);
    }
    return ops;
}

// Elliptical arc from the current point (x0, y0) as in SVG, approximated by cubic Béziers.
void arcTo(fz_context* ctx, fz_path* path, float x0, float y0, const float* v)
{
    double rx = std::fabs(v[0]), ry = std::fabs(v[1]);
    const double phi = v[2] * M_PI / 180.0;
    const bool large = v[3] != 0, sweep = v[4] != 0;
    const double x1 = v[5], y1 = v[6];
    if ((x0 == x1 && y0 == y1))
        return;
    if (rx < 1e-9 || ry < 1e-9) {
        fz_lineto(ctx, path, float(x1), float(y1));
        return;
    }
    const double cphi = std::cos(phi), sphi = std::sin(phi);
    const double dx = (x0 - x1) / 2, dy = (y0 - y1) / 2;
    const double xp = cphi * dx + sphi * dy, yp = -sphi * dx + cphi * dy;
    // Above 1 the radii are too short to span the two points, and both grow by one factor until
    // they just do. From (0, 0) to (10, 0) with radii 2 and no rotation, xp is -5, lambda is 25 /
    // 4 = 6.25 and the radii become 2 * 2.5 = 5.
    const double lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
    const double den = rx * rx * yp * yp + ry * ry * xp * xp;
    if (num < 0)
        num = 0;
    double coef = den > 0 ? std::sqrt(num / den) : 0;
    // Two ellipses of this size pass through both points; the sign picks the centre whose arc fits
    // both flags.
    if (large == sweep)
        coef = -coef;
    const double cxp = coef * rx * yp / ry, cyp = -coef * ry * xp / rx;
    const double cx = cphi * cxp - sphi * cyp + (x0 + x1) / 2, cy = sphi * cxp + cphi * cyp + (y0 + y1) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
    double delta = angle((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
    // atan2 gives the shorter way round, so a full turn is added or taken away when its direction
    // disagrees with sweep.
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;
    // One cubic for each quarter turn or part of one. The 1e-6 absorbs rounding: a half turn
    // computed as 2.0000000001 quarters still gives 2 segments.
    const int segments = int(std::ceil(std::fabs(delta) / (M_PI / 2) - 1e-6));
    const double step = delta / (segments > 0 ? segments : 1);
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double t = theta1;
    for (int i = 0; i < segments; ++i) {
        const double c1 = std::cos(t), s1 = std::sin(t), c2 = std::cos(t + step), s2 = std::sin(t + step);
        const double p1x = c1 - k * s1, p1y = s1 + k * c1;
        const double p2x = c2 + k * s2, p2y = s2 - k * c2;
        auto mapX = [&](double ux, double uy) { return float(cx + rx * ux * cphi - ry * uy * sphi); };
        auto mapY = [&](double ux, double uy) { return float(cy + rx * ux * sphi + ry * uy * cphi); };
        // The last segment ends on the operands themselves, so rounding leaves no gap to the point
        // buildPath records for the next command.
        if (i == segments - 1)
            fz_curveto(ctx, path, mapX(p1x, p1y), mapY(p1x, p1y), mapX(p2x, p2y), mapY(p2x, p2y), float(x1), float(y1));
        else
            fz_curveto(ctx, path, mapX(p1x, p1y), mapY(p1x, p1y), mapX(p2x, p2y), mapY(p2x, p2y), mapX(c2, s2),
                       mapY(c2, s2));
        t += step;
    }
}

// Builds the path from parsed commands; MuPDF calls only.
fz_path* buildPath(fz_context* ctx, const PathOp* ops, size_t count)
{
    fz_path* path = fz_new_path(ctx);
    fz_try(ctx)
    {
        bool open = false;
        float cx = 0, cy = 0;
        for (size_t i = 0; i < count; ++i) {
            const PathOp& o = ops[i];
            // Drawing before any move starts at (0, 0). open is never reset, so this happens at
            // most once in a path.
            if (o.op != 'S' && o.op != 'M' && o.op != 'C' && !open) {
                fz_moveto(ctx, path, cx, cy);
                open = true;
            }
            switch (o.op) {
            case 'S':
            case 'M':
                fz_moveto(ctx, path, o.v[0], o.v[1]);
                cx = o.v[0];
                cy = o.v[1];
                open = true;
                break;
            case 'L':
                fz_lineto(ctx, path, o.v[0], o.v[1]);
                cx = o.v[0];
                cy = o.v[1];
                break;
            case 'Q':
                fz_quadto(ctx, path, o.v[0], o.v[1], o.v[2], o.v[3]);
                cx = o.v[2];
                cy = o.v[3];
                break;
            case 'B':
                fz_curveto(ctx, path, o.v[0], o.v[1], o.v[2], o.v[3], o.v[4], o.v[5]);
                cx = o.v[4];
                cy = o.v[5];
                break;
            case 'A':
                arcTo(ctx, path, cx, cy, o.v);
                cx = o.v[5];
                cy = o.v[6];
                break;
            case 'C':
                // A C that comes before anything else is ignored. Otherwise the current point is
                // read back from MuPDF, so that an A after it starts where the closed subpath
                // began.
                if (open) {
                    fz_closepath(ctx, path);
                    const fz_point p = fz_currentpoint(ctx, path);
                    cx = p.x;
                    cy = p.y;
                }
                break;
            }
        }
        fz_trim_path(ctx, path);
    }
    fz_catch(ctx)
    {
        fz_drop_path(ctx, path);
        fz_rethrow(ctx);
    }
    return path;
}

} // namespace

fz_path* parseAbbreviatedData(fz_context* ctx, const char* data)
{
    const std::vector<PathOp> ops = tokenize(data);
    if (ops.empty())
        return nullptr;
    const PathOp* p = ops.data();
    const size_t n = ops.size();
    return fzCall(ctx, [&] { return buildPath(ctx, p, n); });
}

} // namespace kestrum::ofd
