/*
 * Walks the XML of a page and turns its objects into calls on a MuPDF device. drawBlock charges
 * each object to the budget and passes it to drawObject, which works out matrices and graphic
 * state, pushes the clips and picks the drawing method. Paths and image borders reach the device
 * through paint, and patterns and composite units lead back into drawBlock, so depth and budget
 * are handed along to bound the recursion. Clips, groups and tiles must be closed in reverse order
 * of opening, also on errors, which is the task of the guards. m_pageCtm, m_objectSpace and
 * m_depth describe the current object and are read when a pattern is filled.
 */
#include "ofd/ofd-interp.h"

#include "core/doc-budget.h"

#include "ofd/ofd-path.h"
#include "ofd/ofd-resources.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrum::ofd {

namespace {

// Nesting of page blocks and composite units.
constexpr int kMaxDepth = 32;
// Relative chains of draw parameters.
constexpr int kMaxDrawParamChain = 16;
// The most entries that parseNumbers is asked to take from a DashPattern.
constexpr size_t kMaxDash = 32;

// Pops clips (or ends a group) when the drawing of an object ends, also on errors.
class ClipGuard {
public:
    // Create the guard only after the clips are on the device: it pushes nothing and simply pops
    // this many at the end.
    ClipGuard(fz_context* ctx, fz_device* dev, int clips) : m_ctx(ctx), m_dev(dev), m_clips(clips) {}
    ~ClipGuard()
    {
        // Each pop has its own try, so one failure neither skips the remaining pops nor lets an
        // error out of the destructor.
        for (int i = 0; i < m_clips; ++i) {
            fz_try(m_ctx) fz_pop_clip(m_ctx, m_dev);
            fz_catch(m_ctx) {}
        }
    }
    // A copy would pop the same clips a second time.
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

private:
    fz_context* m_ctx;
    fz_device* m_dev;
    int m_clips;
};

// Ends an already begun group on leaving the scope. With active false it does nothing, so a caller
// that opens a group only sometimes can still declare the guard unconditionally.
class GroupGuard {
public:
    GroupGuard(fz_context* ctx, fz_device* dev, bool active = true) : m_ctx(ctx), m_dev(dev), m_active(active) {}
    ~GroupGuard()
    {
        if (!m_active)
            return;
        fz_try(m_ctx) fz_end_group(m_ctx, m_dev);
        fz_catch(m_ctx) {}
    }
    GroupGuard(const GroupGuard&) = delete;
    GroupGuard& operator=(const GroupGuard&) = delete;

private:
    fz_context* m_ctx;
    fz_device* m_dev;
    bool m_active;
};

// Overwrites only what the node states and leaves everything else as inherited. That makes it
// possible to layer draw parameters and an object's own attributes by calling it repeatedly on one
// state.
void applyDrawAttributes(const ResourceScope& res, const pugi::xml_node& node, GraphicState* st)
{
    // The default of -1 stands for "not given"; a width of 0 is a real value and is taken over.
    const float width = attrFloat(node, "LineWidth", -1);
    if (width >= 0)
        st->lineWidth = width;
    const std::string join = trimmed(node.attribute("Join").value());
    // An unknown or missing word keeps the inherited join, and the same goes for the cap below.
    if (join == "Round")
        st->join = FZ_LINEJOIN_ROUND;
    else if (join == "Bevel")
        st->join = FZ_LINEJOIN_BEVEL;
    else if (join == "Miter")
        st->join = FZ_LINEJOIN_MITER;
    const std::string cap = trimmed(node.attribute("Cap").value());
    if (cap == "Round")
        st->cap = FZ_LINECAP_ROUND;
    else if (cap == "Square")
        st->cap = FZ_LINECAP_SQUARE;
    else if (cap == "Butt")
        st->cap = FZ_LINECAP_BUTT;
    const float miter = attrFloat(node, "MiterLimit", -1);
    if (miter > 0)
        st->miterLimit = miter;
    // Tested by presence, not by value, so that an explicit 0 can reset an inherited offset.
    if (node.attribute("DashOffset"))
        st->dashOffset = attrFloat(node, "DashOffset", 0);
    if (node.attribute("DashPattern")) {
        parseNumbers(node.attribute("DashPattern").value(), &st->dash, kMaxDash);
        float total = 0;
        // Negative lengths count as positive, so "-3 2" becomes 3 2. A pattern that adds up to 0
        // could never advance along the line; it is cleared, which draws a solid line.
        for (float& d : st->dash) {
            d = std::fabs(d);
            total += d;
        }
        if (total <= 0)
            st->dash.clear();
    }
    if (pugi::xml_node fill = child(node, "FillColor"))
        st->fill = parseColor(res, fill);
    if (pugi::xml_node stroke = child(node, "StrokeColor"))
        st->stroke = parseColor(res, stroke);
}

// Must run inside fzCall, because the allocation can raise a MuPDF error. The caller owns the
// result.
fz_stroke_state* makeStroke(fz_context* ctx, const GraphicState* st)
{
    const int n = int(st->dash.size());
    fz_stroke_state* s = fz_new_stroke_state_with_dash_len(ctx, n);
    s->linewidth = st->lineWidth;
    s->linejoin = st->join;
    s->start_cap = s->dash_cap = s->end_cap = st->cap;
    s->miterlimit = st->miterLimit;
    s->dash_phase = st->dashOffset;
    s->dash_len = n;
    for (int i = 0; i < n; ++i)
        s->dash_list[i] = st->dash[size_t(i)];
    return s;
}

// Work units an object costs before anything it refers to: one, plus its text and path data.
uint64_t objectCost(const pugi::xml_node& object)
{
    // Text costs one unit per two bytes and path data one per 64, rounded down: a path with 640
    // bytes of data costs 1 + 10 = 11, one with 50 bytes just 1.
    uint64_t cost = 1;
    auto pathCost = [](const pugi::xml_node& data) { return std::strlen(data.child_value()) / 64; };
    for (pugi::xml_node n = object.first_child(); n; n = n.next_sibling()) {
        if (isElement(n, "TextCode")) {
            cost += std::strlen(n.text().get()) / 2;
        } else if (isElement(n, "AbbreviatedData")) {
            cost += pathCost(n);
        } else if (isElement(n, "Clips")) {
            // Paths in clip areas are parsed for each object as well, so they are charged to it.
            for (pugi::xml_node clip = n.first_child(); clip; clip = clip.next_sibling())
                for (pugi::xml_node area = clip.first_child(); area; area = area.next_sibling())
                    cost += pathCost(child(child(area, "Path"), "AbbreviatedData"));
        }
    }
    return cost;
}

// Marks a composite unit as being drawn while it is.
class ActiveUnit {
public:
    ActiveUnit(DrawBudget* budget, const void* unit) : m_budget(budget), m_unit(unit), m_entered(budget->enter(unit)) {}
    ~ActiveUnit()
    {
        // Only the instance that entered the unit may leave it. Otherwise a refused inner
        // reference would remove the mark of the outer drawing that is still running.
        if (m_entered)
            m_budget->leave(m_unit);
    }
    ActiveUnit(const ActiveUnit&) = delete;
    ActiveUnit& operator=(const ActiveUnit&) = delete;
    bool entered() const { return m_entered; }

private:
    DrawBudget* m_budget;
    const void* m_unit;
    bool m_entered;
};

float objectAlpha(const pugi::xml_node& object)
{
    // Alpha is stored as 0 to 255 and counts as opaque when absent; values outside that range are
    // clamped, so 300 gives 1.
    return std::clamp(attrFloat(object, "Alpha", 255) / 255.0f, 0.0f, 1.0f);
}

} // namespace

DrawBudget::DrawBudget() : m_limit(workLimit()) {}

void DrawBudget::take(uint64_t cost)
{
    // m_used never exceeds m_limit, so the subtraction cannot wrap, whereas m_used + cost could.
    // With a limit of 100 and 90 used, a cost of 10 still fits and 11 throws.
    if (m_spent || cost > m_limit - m_used) {
        if (!m_spent)
            noteCut();
        m_used = m_limit;
        // Once spent, the budget refuses every later request, even a cheap one, and noteCut is
        // called just once.
        m_spent = true;
        throw DrawAborted{};
    }
    m_used += cost;
}

// Returns false when the unit is already being drawn further up, which is how a unit that contains
// itself, directly or through others, is noticed. A true result has to be matched by leave.
bool DrawBudget::enter(const void* unit)
{
    if (std::find(m_active.begin(), m_active.end(), unit) != m_active.end())
        return false;
    m_active.push_back(unit);
    return true;
}

void DrawBudget::leave(const void* unit)
{
    auto it = std::find(m_active.begin(), m_active.end(), unit);
    if (it != m_active.end())
        m_active.erase(it);
}

GraphicState objectState(const Interpreter& interp, const ResourceScope& res, const pugi::xml_node& object,
                         const GraphicState& inherited)
{
    GraphicState st = inherited;
    // The draw parameter comes first, so attributes on the object itself override it.
    if (const unsigned dp = attrId(object, "DrawParam"))
        st = interp.withDrawParam(st, dp);
    applyDrawAttributes(res, object, &st);
    return st;
}

GraphicState Interpreter::withDrawParam(const GraphicState& state, unsigned id) const
{
    // Holds the parameter with the given ID first, followed by the ones it is relative to, nearest
    // first.
    std::vector<const DrawParamDecl*> chain;
    for (unsigned next = id; next && int(chain.size()) < kMaxDrawParamChain;) {
        const DrawParamDecl* d = m_res.drawParam(next);
        // A missing declaration or one already in the chain ends the search, so a cycle cannot
        // loop; what was collected up to there still applies.
        if (!d || std::find(chain.begin(), chain.end(), d) != chain.end())
            break;
        chain.push_back(d);
        next = d->relative;
    }
    GraphicState st = state;
    // Applied from the far end, so nearer parameters win: when 5 is relative to 3 and 3 to 1, the
    // order is 1, 3, 5.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        applyDrawAttributes(m_res, (*it)->node, &st);
    return st;
}

void Interpreter::checkAbort()
{
    // Without a cookie the drawing cannot be stopped from outside.
    if (m_cookie && m_cookie->abort)
        throw DrawAborted{};
}

void Interpreter::drawBlock(const pugi::xml_node& block, const fz_matrix& ctm, const GraphicState& state, int depth)
{
    if (depth > kMaxDepth)
        return;
    // Patterns and composite units call back with a depth of at least 1, so this stays the matrix
    // of the page itself while they draw.
    if (depth == 0)
        m_pageCtm = ctm;
    for (pugi::xml_node n = block.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const char* name = localName(n);
        if (std::strcmp(name, "PageBlock") == 0) {
            // Blocks cost something too, so that a page of many empty nested blocks also uses up
            // the budget.
            m_budget->take(1);
            drawBlock(n, ctm, state, depth + 1);
            continue;
        }
        // strcmp gives 0 for a match, so this skips elements that are none of the four object
        // kinds.
        if (std::strcmp(name, "TextObject") && std::strcmp(name, "PathObject") && std::strcmp(name, "ImageObject") &&
            std::strcmp(name, "CompositeObject"))
            continue;
        checkAbort();
        // Charged before anything of the object is parsed or drawn, so the work is refused up
        // front and not after it is done.
        m_budget->take(objectCost(n));
        try {
            drawObject(n, ctm, state, depth);
        } catch (const FzError& e) {
            // Lack of memory and an abort concern the whole drawing, so they are passed on instead
            // of costing just this object.
            if (e.code() == FZ_ERROR_MEMORY || e.code() == FZ_ERROR_ABORT)
                throw;
            // this object is left out; the others still draw
        }
        // Counts objects tried, including hidden ones and those that failed, as well as objects
        // inside composite units.
        if (m_cookie)
            ++m_cookie->progress;
    }
}

void Interpreter::drawObject(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& state, int depth)
{
    if (!attrBool(object, "Visible", true))
        return;
    const fz_point origin = boundaryOrigin(object);
    fz_matrix objectCtm = fz_identity;
    if (object.attribute("CTM"))
        parseMatrix(object.attribute("CTM").value(), &objectCtm);
    // The object's own CTM acts first, then the move to its boundary's corner, then the
    // surrounding matrix. With a corner at 10 20 and a CTM that doubles, the point 1 1 goes to 2 2
    // and then to 12 22 before ctm is applied.
    const fz_matrix boundaryCtm = fz_concat(fz_translate(origin.x, origin.y), ctm);
    const fz_matrix full = fz_concat(objectCtm, boundaryCtm);
    const GraphicState st = objectState(*this, m_res, object, state);
    const float alpha = objectAlpha(object);

    // If this throws, pushClips has already popped its own clips; once it returns, the guard is
    // responsible for them.
    const int clips = pushClips(object, boundaryCtm, full);
    ClipGuard guard(m_ctx, m_dev, clips);
    // Set for each object just before it draws, because fillPattern reads both to place its cells
    // and to limit nesting.
    m_objectSpace = boundaryCtm;
    m_depth = depth;
    const char* name = localName(object);
    if (std::strcmp(name, "PathObject") == 0)
        drawPath(object, full, st, alpha);
    else if (std::strcmp(name, "TextObject") == 0)
        drawText(object, full, st, alpha);
    else if (std::strcmp(name, "ImageObject") == 0)
        drawImage(object, full, boundaryCtm, alpha);
    else
        drawComposite(object, full, st, alpha, depth);
}

// The caller owns the returned stroke state and has to drop it; the callers here hand it to a
// LocalStroke.
fz_stroke_state* Interpreter::newStrokeState(const GraphicState& state)
{
    const GraphicState* st = &state;
    return fzCall(m_ctx, [&] { return makeStroke(m_ctx, st); });
}

// Pushes exactly one clip, which the caller must pop. Text takes precedence over a path, and a
// stroke state selects the band of the outline instead of the inside.
void Interpreter::pushShapeClip(const Shape& shape, const fz_matrix& ctm)
{
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    fzCall(ctx, [&] {
        if (shape.text && shape.stroke)
            fz_clip_stroke_text(ctx, dev, shape.text, shape.stroke, ctm, fz_infinite_rect);
        else if (shape.text)
            fz_clip_text(ctx, dev, shape.text, ctm, fz_infinite_rect);
        else if (shape.stroke)
            fz_clip_stroke_path(ctx, dev, shape.path, shape.stroke, ctm, fz_infinite_rect);
        else
            fz_clip_path(ctx, dev, shape.path, shape.evenOdd, ctm, fz_infinite_rect);
    });
}

// Paints one shape as pattern, gradient or plain colour. A stroke state in the shape means that
// its outline is painted, otherwise its inside.
void Interpreter::paint(const Shape& shape, const fz_matrix& ctm, const Paint& paint, float alpha)
{
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    const float a = alpha * paint.alpha;
    if (a <= 0)
        return;
    // A pattern cannot be given to the device as a colour, so the shape becomes a clip and the
    // tiles are laid across its bounds. The bounds are taken with ctm and thus are in device
    // space, as fillPattern expects.
    if (paint.pattern) {
        const fz_rect area = fzCall(ctx, [&] {
            return shape.text ? fz_bound_text(ctx, shape.text, shape.stroke, ctm)
                              : fz_bound_path(ctx, shape.path, shape.stroke, ctm);
        });
        pushShapeClip(shape, ctm);
        ClipGuard guard(ctx, dev, 1);
        fillPattern(paint.pattern, area, a);
        return;
    }
    if (paint.shading) {
        const std::vector<LocalShade> shades = buildShades(ctx, m_res, paint.shading);
        // When no shades can be built, control falls through to the plain colour below.
        if (!shades.empty()) {
            pushShapeClip(shape, ctm);
            ClipGuard guard(ctx, dev, 1);
            for (const LocalShade& shade : shades) {
                fz_shade* sh = shade.get();
                fzCall(ctx, [&] { fz_fill_shade(ctx, dev, sh, ctm, a, fz_default_color_params); });
            }
            return;
        }
    }
    fz_colorspace* cs = paint.colorspace(ctx);
    const float* color = paint.value;
    fzCall(ctx, [&] {
        if (shape.text && shape.stroke)
            fz_stroke_text(ctx, dev, shape.text, shape.stroke, ctm, cs, color, a, fz_default_color_params);
        else if (shape.text)
            fz_fill_text(ctx, dev, shape.text, ctm, cs, color, a, fz_default_color_params);
        else if (shape.stroke)
            fz_stroke_path(ctx, dev, shape.path, shape.stroke, ctm, cs, color, a, fz_default_color_params);
        else
            fz_fill_path(ctx, dev, shape.path, shape.evenOdd, ctm, cs, color, a, fz_default_color_params);
    });
}

void Interpreter::fillPattern(const pugi::xml_node& pattern, const fz_rect& area, float alpha)
{
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    const float width = attrFloat(pattern, "Width", 0), height = attrFloat(pattern, "Height", 0);
    const pugi::xml_node cell = child(pattern, "CellContent");
    // Written as !(width > 0) so that NaN is refused along with zero and negative sizes.
    if (!(width > 0) || !(height > 0) || width > kMaxCoord || height > kMaxCoord || !cell ||
        m_depth + 1 >= kMaxDepth || fz_is_empty_rect(area))
        return;
    // The steps default to the cell size, and unusable steps fall back to it too, so tiles then
    // lie edge to edge.
    float xstep = attrFloat(pattern, "XStep", width), ystep = attrFloat(pattern, "YStep", height);
    if (!(xstep > 0) || xstep > kMaxCoord)
        xstep = width;
    if (!(ystep > 0) || ystep > kMaxCoord)
        ystep = height;
    fz_matrix cellCtm = fz_identity;
    if (pattern.attribute("CTM"))
        parseMatrix(pattern.attribute("CTM").value(), &cellCtm);
    const bool page = trimmed(pattern.attribute("RelativeTo").value()) == "Page";
    // Relative to the page, tiles line up across objects; otherwise they start at the corner of
    // the object's boundary.
    const fz_matrix tileCtm = fz_concat(cellCtm, page ? m_pageCtm : m_objectSpace);
    // Reflected tilings repeat a cell of two (or four) cells, mirrored by row or by column.
    const std::string reflect = trimmed(pattern.attribute("ReflectMethod").value());
    const bool byRow = reflect == "Row" || reflect == "RowAndColumn";
    const bool byColumn = reflect == "Column" || reflect == "RowAndColumn";
    // With Row, a width of 10 and a step of 12, the repeated cell is 22 wide and repeats every 24.
    // The second copy is mapped by x to 22 - x, so it fills 12 to 22, mirrored.
    const float xs = byRow ? 2 * xstep : xstep, ys = byColumn ? 2 * ystep : ystep;
    const fz_rect view = fz_make_rect(0, 0, byRow ? xstep + width : width, byColumn ? ystep + height : height);
    const fz_matrix inverse = fz_invert_matrix(tileCtm);
    // The tile call wants the area in pattern space, so the device bounds are taken back through
    // the tile matrix.
    const fz_rect covered = fz_transform_rect(area, inverse);
    // Objects in the cell overwrite both members. They are put back afterwards because the same
    // path may still have a stroke to paint with a pattern.
    const int savedDepth = m_depth;
    const fz_matrix savedSpace = m_objectSpace;
    // Fading the tiles as one group keeps overlapping objects inside a cell from showing through
    // each other.
    if (alpha < 1)
        fzCall(ctx, [&] { fz_begin_group(ctx, dev, area, nullptr, 0, 0, FZ_BLEND_NORMAL, alpha); });
    GroupGuard group(ctx, dev, alpha < 1);
    const int cached = fzCall(ctx, [&] { return fz_begin_tile_id(ctx, dev, covered, view, xs, ys, tileCtm, 0); });
    try {
        // A non-zero result means the device already holds this tile and needs no content;
        // fz_end_tile is due all the same.
        if (!cached) {
            for (int row = 0; row < (byColumn ? 2 : 1); ++row) {
                for (int col = 0; col < (byRow ? 2 : 1); ++col) {
                    fz_matrix mirror = fz_identity;
                    if (col)
                        mirror = fz_concat(mirror, fz_make_matrix(-1, 0, 0, 1, xstep + width, 0));
                    if (row)
                        mirror = fz_concat(mirror, fz_make_matrix(1, 0, 0, -1, 0, ystep + height));
                    // The cell starts from a default state and takes over no line or colour
                    // settings from the shape being filled.
                    drawBlock(cell, fz_concat(mirror, tileCtm), GraphicState(), savedDepth + 1);
                }
            }
        }
    } catch (...) {
        m_depth = savedDepth;
        m_objectSpace = savedSpace;
        // The tile has to be closed before the group guard ends the group around it. An error in
        // closing is swallowed so that the first one is the one passed on.
        fz_try(ctx) fz_end_tile(ctx, dev);
        fz_catch(ctx) {}
        throw;
    }
    m_depth = savedDepth;
    m_objectSpace = savedSpace;
    fzCall(ctx, [&] { fz_end_tile(ctx, dev); });
}

void Interpreter::drawPath(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& st, float alpha)
{
    // An object that says nothing is stroked and not filled.
    const bool stroke = attrBool(object, "Stroke", true);
    const bool fill = attrBool(object, "Fill", false);
    if (!stroke && !fill)
        return;
    LocalPath path(m_ctx, parseAbbreviatedData(m_ctx, child(object, "AbbreviatedData").child_value()));
    if (!path)
        return;
    const bool evenOdd = trimmed(object.attribute("Rule").value()) == "Even-Odd";
    Shape shape;
    shape.path = path.get();
    shape.evenOdd = evenOdd;
    // A path without a fill colour is not filled: its default fill is transparent.
    if (fill && st.fill.set)
        paint(shape, ctm, st.fill, alpha);
    // The stroke is painted after the fill so that the line lies on top of it. The same shape is
    // reused: setting its stroke state switches paint from the inside to the outline.
    if (stroke) {
        LocalStroke ss(m_ctx, newStrokeState(st));
        shape.stroke = ss.get();
        shape.evenOdd = false;
        paint(shape, ctm, st.stroke, alpha);
    }
}

void Interpreter::drawImage(const pugi::xml_node& object, const fz_matrix& ctm, const fz_matrix& boundaryCtm,
                            float alpha)
{
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    // An image that did not load is skipped, yet its border is still drawn below.
    LocalImage held(ctx, m_res.loadImage(ctx, attrId(object, "ResourceID")));
    fz_image* image = held.get();
    if (image && alpha > 0) {
        const unsigned maskId = attrId(object, "ImageMask");
        LocalImage heldMask(ctx, maskId ? m_res.loadImage(ctx, maskId) : nullptr);
        fz_image* mask = heldMask.get();
        // The mask is stretched over the same unit square as the image, so both need the same
        // matrix. Without a mask the guard gets a count of 0 and pops nothing.
        if (mask)
            fzCall(ctx, [&] { fz_clip_image_mask(ctx, dev, mask, ctm, fz_infinite_rect); });
        ClipGuard guard(ctx, dev, mask ? 1 : 0);
        fzCall(ctx, [&] { fz_fill_image(ctx, dev, image, ctm, alpha, fz_default_color_params); });
    }
    drawImageBorder(object, boundaryCtm, alpha);
}

// Works in boundary space and not through the object's CTM, since the frame follows the Boundary
// box whatever the image's own matrix does. Nothing is drawn without a Border or a readable
// Boundary.
void Interpreter::drawImageBorder(const pugi::xml_node& object, const fz_matrix& boundaryCtm, float alpha)
{
    const pugi::xml_node border = child(object, "Border");
    fz_rect box;
    if (!border || alpha <= 0 || !parseBox(object.attribute("Boundary").value(), &box))
        return;
    // Begins from a fresh state, so line settings of the object do not reach the border; 0.353
    // holds unless Border has its own LineWidth.
    GraphicState st;
    st.lineWidth = 0.353f;
    applyDrawAttributes(m_res, border, &st);
    if (!(st.lineWidth > 0))
        return;
    Paint color;
    if (pugi::xml_node c = child(border, "BorderColor"))
        color = parseColor(m_res, c);
    // Around the image's boundary, with elliptic corners of the given radii.
    const float w = box.x1 - box.x0, h = box.y1 - box.y0;
    // Half a side is the most a radius may take, or opposite corners would overlap: a box 40 wide
    // allows at most 20.
    const float rx = std::clamp(attrFloat(border, "HorizonalCornerRadius", 0), 0.0f, w / 2);
    const float ry = std::clamp(attrFloat(border, "VerticalCornerRadius", 0), 0.0f, h / 2);
    fz_context* ctx = m_ctx;
    LocalPath path(ctx, fzCall(ctx, [&] { return fz_new_path(ctx); }));
    fz_path* p = path.get();
    fzCall(ctx, [&] {
        const float k = 0.5523f; // control distance of a quarter ellipse
        // Runs along the top edge first and then round the box. With radii of 0 each curve shrinks
        // to a point, leaving a plain rectangle.
        fz_moveto(ctx, p, rx, 0);
        fz_lineto(ctx, p, w - rx, 0);
        fz_curveto(ctx, p, w - rx + k * rx, 0, w, ry - k * ry, w, ry);
        fz_lineto(ctx, p, w, h - ry);
        fz_curveto(ctx, p, w, h - ry + k * ry, w - rx + k * rx, h, w - rx, h);
        fz_lineto(ctx, p, rx, h);
        fz_curveto(ctx, p, rx - k * rx, h, 0, h - ry + k * ry, 0, h - ry);
        fz_lineto(ctx, p, 0, ry);
        fz_curveto(ctx, p, 0, ry - k * ry, rx - k * rx, 0, rx, 0);
        fz_closepath(ctx, p);
    });
    LocalStroke ss(ctx, newStrokeState(st));
    Shape shape;
    shape.path = p;
    shape.stroke = ss.get();
    paint(shape, boundaryCtm, color, alpha);
}

void Interpreter::drawComposite(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& st,
                                float alpha, int depth)
{
    const CompositeDecl* unit = m_res.composite(attrId(object, "ResourceID"));
    if (!unit || !unit->content || depth >= kMaxDepth || alpha <= 0)
        return;
    // Stays marked until this method returns, so it covers the whole nested drawing.
    const ActiveUnit active(m_budget, unit);
    if (!active.entered())
        return; // the unit refers to itself
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    // An opaque unit is drawn straight to the device; a group is needed only to fade the unit as a
    // whole.
    if (alpha >= 1) {
        drawBlock(unit->content, ctm, st, depth + 1);
        return;
    }
    fzCall(ctx, [&] { fz_begin_group(ctx, dev, fz_infinite_rect, nullptr, 0, 0, FZ_BLEND_NORMAL, alpha); });
    GroupGuard guard(ctx, dev);
    drawBlock(unit->content, ctm, st, depth + 1);
}

// Returns how many clips are now on the device, which the caller has to pop. They nest, so only
// what lies inside all of them stays visible.
int Interpreter::pushClips(const pugi::xml_node& object, const fz_matrix& boundaryCtm, const fz_matrix& objectCtm)
{
    const pugi::xml_node clips = child(object, "Clips");
    if (!clips)
        return 0;
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    // With TransFlag set, the clips follow the object's own CTM; otherwise they are fixed to its
    // boundary.
    const fz_matrix base = attrBool(clips, "TransFlag", false) ? objectCtm : boundaryCtm;
    int pushed = 0;
    try {
        // Every area of every clip narrows what the object may cover.
        for (pugi::xml_node clip = clips.first_child(); clip; clip = clip.next_sibling()) {
            if (!isElement(clip, "Clip"))
                continue;
            for (pugi::xml_node area = clip.first_child(); area; area = area.next_sibling()) {
                if (isElement(area, "Area") && pushArea(area, base))
                    ++pushed;
            }
        }
    } catch (...) {
        // The count has not reached the caller yet, so the clips pushed before the failure have to
        // be popped here.
        popClips(pushed);
        throw;
    }
    return pushed;
}

// Returns true exactly when one clip was pushed; pushClips counts on that to keep pushes and pops
// equal.
bool Interpreter::pushArea(const pugi::xml_node& area, const fz_matrix& base)
{
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    fz_matrix areaCtm = fz_identity;
    if (area.attribute("CTM"))
        parseMatrix(area.attribute("CTM").value(), &areaCtm);
    GraphicState areaState;
    if (const unsigned dp = attrId(area, "DrawParam"))
        areaState = withDrawParam(areaState, dp);
    pugi::xml_node shape;
    // The first Path or Text decides, and further ones in the same area are ignored.
    for (pugi::xml_node n = area.first_child(); n && !shape; n = n.next_sibling()) {
        if (isElement(n, "Path") || isElement(n, "Text"))
            shape = n;
    }
    if (!shape)
        return false; // an unreadable area does not hide the object
    // The shape's own CTM, then its boundary's origin, then the area's CTM.
    fz_matrix shapeCtm = fz_identity;
    if (shape.attribute("CTM"))
        parseMatrix(shape.attribute("CTM").value(), &shapeCtm);
    const fz_point offset = boundaryOrigin(shape);
    const fz_matrix m = fz_concat(fz_concat(shapeCtm, fz_translate(offset.x, offset.y)), fz_concat(areaCtm, base));
    if (isElement(shape, "Text")) {
        bool bold = false;
        float size = 0;
        LocalText text(ctx, layoutText(shape, &bold, &size));
        if (!text)
            return false;
        fz_text* t = text.get();
        fzCall(ctx, [&] { fz_clip_text(ctx, dev, t, m, fz_infinite_rect); });
        return true;
    }
    LocalPath path(ctx, parseAbbreviatedData(ctx, child(shape, "AbbreviatedData").child_value()));
    if (!path)
        return false;
    fz_path* p = path.get();
    // A region, unless the path asks to be stroked only: then the band its outline covers.
    if (attrBool(shape, "Stroke", false) && !attrBool(shape, "Fill", false)) {
        // Stroke defaults to false here, unlike in drawPath, so a path without flags clips to its
        // inside. The area's draw parameter matters just for this stroked case, where the shape's
        // own attributes override it.
        const GraphicState st = objectState(*this, m_res, shape, areaState);
        LocalStroke ss(ctx, newStrokeState(st));
        const fz_stroke_state* stroke = ss.get();
        fzCall(ctx, [&] { fz_clip_stroke_path(ctx, dev, p, stroke, m, fz_infinite_rect); });
        return true;
    }
    const bool evenOdd = trimmed(shape.attribute("Rule").value()) == "Even-Odd";
    fzCall(ctx, [&] { fz_clip_path(ctx, dev, p, evenOdd, m, fz_infinite_rect); });
    return true;
}

void Interpreter::popClips(int count)
{
    // The guard's destructor does the work as soon as this scope ends.
    ClipGuard guard(m_ctx, m_dev, count);
}

} // namespace kestrum::ofd
