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
constexpr size_t kMaxDash = 32;

// Pops clips (or ends a group) when the drawing of an object ends, also on errors.
class ClipGuard {
public:
    ClipGuard(fz_context* ctx, fz_device* dev, int clips) : m_ctx(ctx), m_dev(dev), m_clips(clips) {}
    ~ClipGuard()
    {
        for (int i = 0; i < m_clips; ++i) {
            fz_try(m_ctx) fz_pop_clip(m_ctx, m_dev);
            fz_catch(m_ctx) {}
        }
    }
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

private:
    fz_context* m_ctx;
    fz_device* m_dev;
    int m_clips;
};

class GroupGuard {
public:
    GroupGuard(fz_context* ctx, fz_device* dev) : m_ctx(ctx), m_dev(dev) {}
    ~GroupGuard()
    {
        fz_try(m_ctx) fz_end_group(m_ctx, m_dev);
        fz_catch(m_ctx) {}
    }
    GroupGuard(const GroupGuard&) = delete;
    GroupGuard& operator=(const GroupGuard&) = delete;

private:
    fz_context* m_ctx;
    fz_device* m_dev;
};

void applyDrawAttributes(const ResourceScope& res, const pugi::xml_node& node, GraphicState* st)
{
    const float width = attrFloat(node, "LineWidth", -1);
    if (width >= 0)
        st->lineWidth = width;
    const std::string join = trimmed(node.attribute("Join").value());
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
    if (node.attribute("DashOffset"))
        st->dashOffset = attrFloat(node, "DashOffset", 0);
    if (node.attribute("DashPattern")) {
        parseNumbers(node.attribute("DashPattern").value(), &st->dash, kMaxDash);
        float total = 0;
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

void appendPath(fz_context* ctx, fz_path* dst, const fz_path* src, fz_matrix m)
{
    fz_path_walker walker;
    std::memset(&walker, 0, sizeof walker);
    walker.moveto = appendMove;
    walker.lineto = appendLine;
    walker.curveto = appendCurve;
    walker.closepath = appendClose;
    AppendTarget target{dst, m};
    fz_walk_path(ctx, src, &walker, &target);
}

// Work units an object costs before anything it refers to: one, plus its text and path data.
uint64_t objectCost(const pugi::xml_node& object)
{
    uint64_t cost = 1;
    auto pathCost = [](const pugi::xml_node& data) { return std::strlen(data.child_value()) / 64; };
    for (pugi::xml_node n = object.first_child(); n; n = n.next_sibling()) {
        if (isElement(n, "TextCode")) {
            cost += std::strlen(n.text().get()) / 2;
        } else if (isElement(n, "AbbreviatedData")) {
            cost += pathCost(n);
        } else if (isElement(n, "Clips")) {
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
    return std::clamp(attrFloat(object, "Alpha", 255) / 255.0f, 0.0f, 1.0f);
}

} // namespace

DrawBudget::DrawBudget() : m_limit(workLimit()) {}

void DrawBudget::take(uint64_t cost)
{
    if (m_spent || cost > m_limit - m_used) {
        m_used = m_limit;
        m_spent = true;
        throw DrawAborted{};
    }
    m_used += cost;
}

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
    if (const unsigned dp = attrId(object, "DrawParam"))
        st = interp.withDrawParam(st, dp);
    applyDrawAttributes(res, object, &st);
    return st;
}

GraphicState Interpreter::withDrawParam(const GraphicState& state, unsigned id) const
{
    std::vector<const DrawParamDecl*> chain;
    for (unsigned next = id; next && int(chain.size()) < kMaxDrawParamChain;) {
        const DrawParamDecl* d = m_res.drawParam(next);
        if (!d || std::find(chain.begin(), chain.end(), d) != chain.end())
            break;
        chain.push_back(d);
        next = d->relative;
    }
    GraphicState st = state;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        applyDrawAttributes(m_res, (*it)->node, &st);
    return st;
}

void Interpreter::checkAbort()
{
    if (m_cookie && m_cookie->abort)
        throw DrawAborted{};
}

void Interpreter::drawBlock(const pugi::xml_node& block, const fz_matrix& ctm, const GraphicState& state, int depth)
{
    if (depth > kMaxDepth)
        return;
    for (pugi::xml_node n = block.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        const char* name = localName(n);
        if (std::strcmp(name, "PageBlock") == 0) {
            m_budget->take(1);
            drawBlock(n, ctm, state, depth + 1);
            continue;
        }
        if (std::strcmp(name, "TextObject") && std::strcmp(name, "PathObject") && std::strcmp(name, "ImageObject") &&
            std::strcmp(name, "CompositeObject"))
            continue;
        checkAbort();
        m_budget->take(objectCost(n));
        try {
            drawObject(n, ctm, state, depth);
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY || e.code() == FZ_ERROR_ABORT)
                throw;
            // this object is left out; the others still draw
        }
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
    const fz_matrix boundaryCtm = fz_concat(fz_translate(origin.x, origin.y), ctm);
    const fz_matrix full = fz_concat(objectCtm, boundaryCtm);
    const GraphicState st = objectState(*this, m_res, object, state);
    const float alpha = objectAlpha(object);

    const int clips = pushClips(object, boundaryCtm, full);
    ClipGuard guard(m_ctx, m_dev, clips);
    const char* name = localName(object);
    if (std::strcmp(name, "PathObject") == 0)
        drawPath(object, full, st, alpha);
    else if (std::strcmp(name, "TextObject") == 0)
        drawText(object, full, st, alpha);
    else if (std::strcmp(name, "ImageObject") == 0)
        drawImage(object, full, alpha);
    else
        drawComposite(object, full, st, alpha, depth);
}

fz_stroke_state* Interpreter::newStrokeState(const GraphicState& state)
{
    const GraphicState* st = &state;
    return fzCall(m_ctx, [&] { return makeStroke(m_ctx, st); });
}

void Interpreter::paintPath(fz_path* path, bool evenOdd, const fz_stroke_state* stroke, const fz_matrix& ctm,
                            const Paint& paint, float alpha)
{
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    const float a = alpha * paint.alpha;
    if (a <= 0)
        return;
    if (paint.shading) {
        LocalShade shade(ctx, buildShade(ctx, m_res, paint.shading));
        if (shade) {
            fz_shade* sh = shade.get();
            if (stroke)
                fzCall(ctx, [&] { fz_clip_stroke_path(ctx, dev, path, stroke, ctm, fz_infinite_rect); });
            else
                fzCall(ctx, [&] { fz_clip_path(ctx, dev, path, evenOdd, ctm, fz_infinite_rect); });
            ClipGuard guard(ctx, dev, 1);
            fzCall(ctx, [&] { fz_fill_shade(ctx, dev, sh, ctm, a, fz_default_color_params); });
            return;
        }
    }
    fz_colorspace* cs = paint.colorspace(ctx);
    const float* color = paint.value;
    if (stroke)
        fzCall(ctx, [&] { fz_stroke_path(ctx, dev, path, stroke, ctm, cs, color, a, fz_default_color_params); });
    else
        fzCall(ctx, [&] { fz_fill_path(ctx, dev, path, evenOdd, ctm, cs, color, a, fz_default_color_params); });
}

void Interpreter::drawPath(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& st, float alpha)
{
    const bool stroke = attrBool(object, "Stroke", true);
    const bool fill = attrBool(object, "Fill", false);
    if (!stroke && !fill)
        return;
    LocalPath path(m_ctx, parseAbbreviatedData(m_ctx, child(object, "AbbreviatedData").child_value()));
    if (!path)
        return;
    const bool evenOdd = trimmed(object.attribute("Rule").value()) == "Even-Odd";
    if (fill)
        paintPath(path.get(), evenOdd, nullptr, ctm, st.fill, alpha);
    if (stroke) {
        LocalStroke ss(m_ctx, newStrokeState(st));
        paintPath(path.get(), false, ss.get(), ctm, st.stroke, alpha);
    }
}

void Interpreter::drawImage(const pugi::xml_node& object, const fz_matrix& ctm, float alpha)
{
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    fz_image* image = m_res.loadImage(ctx, attrId(object, "ResourceID"));
    if (!image || alpha <= 0)
        return;
    fz_image* mask = nullptr;
    if (const unsigned maskId = attrId(object, "ImageMask"))
        mask = m_res.loadImage(ctx, maskId);
    if (mask)
        fzCall(ctx, [&] { fz_clip_image_mask(ctx, dev, mask, ctm, fz_infinite_rect); });
    ClipGuard guard(ctx, dev, mask ? 1 : 0);
    fzCall(ctx, [&] { fz_fill_image(ctx, dev, image, ctm, alpha, fz_default_color_params); });
}

void Interpreter::drawComposite(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& st,
                                float alpha, int depth)
{
    const CompositeDecl* unit = m_res.composite(attrId(object, "ResourceID"));
    if (!unit || !unit->content || depth >= kMaxDepth || alpha <= 0)
        return;
    const ActiveUnit active(m_budget, unit);
    if (!active.entered())
        return; // the unit refers to itself
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    if (alpha >= 1) {
        drawBlock(unit->content, ctm, st, depth + 1);
        return;
    }
    fzCall(ctx, [&] { fz_begin_group(ctx, dev, fz_infinite_rect, nullptr, 0, 0, FZ_BLEND_NORMAL, alpha); });
    GroupGuard guard(ctx, dev);
    drawBlock(unit->content, ctm, st, depth + 1);
}

int Interpreter::pushClips(const pugi::xml_node& object, const fz_matrix& boundaryCtm, const fz_matrix& objectCtm)
{
    const pugi::xml_node clips = child(object, "Clips");
    if (!clips)
        return 0;
    fz_context* ctx = m_ctx;
    fz_device* dev = m_dev;
    const fz_matrix base = attrBool(clips, "TransFlag", false) ? objectCtm : boundaryCtm;
    int pushed = 0;
    try {
        for (pugi::xml_node clip = clips.first_child(); clip; clip = clip.next_sibling()) {
            if (!isElement(clip, "Clip"))
                continue;
            // The areas of one clip are united; successive clips intersect.
            LocalPath region(ctx, fzCall(ctx, [&] { return fz_new_path(ctx); }));
            bool evenOdd = false;
            bool any = false;
            for (pugi::xml_node area = clip.first_child(); area; area = area.next_sibling()) {
                if (!isElement(area, "Area"))
                    continue;
                const pugi::xml_node shape = child(area, "Path");
                LocalPath path(ctx, parseAbbreviatedData(ctx, child(shape, "AbbreviatedData").child_value()));
                if (!path)
                    continue;
                fz_matrix areaCtm = fz_identity;
                if (area.attribute("CTM"))
                    parseMatrix(area.attribute("CTM").value(), &areaCtm);
                const fz_point offset = boundaryOrigin(shape);
                const fz_matrix m = fz_concat(fz_translate(offset.x, offset.y), fz_concat(areaCtm, base));
                fz_path* dst = region.get();
                fz_path* src = path.get();
                fzCall(ctx, [&] { appendPath(ctx, dst, src, m); });
                evenOdd = trimmed(shape.attribute("Rule").value()) == "Even-Odd";
                any = true;
            }
            if (!any)
                continue; // an unreadable clip does not hide the object
            fz_path* r = region.get();
            fzCall(ctx, [&] { fz_clip_path(ctx, dev, r, evenOdd, fz_identity, fz_infinite_rect); });
            ++pushed;
        }
    } catch (...) {
        popClips(pushed);
        throw;
    }
    return pushed;
}

void Interpreter::popClips(int count)
{
    ClipGuard guard(m_ctx, m_dev, count);
}

} // namespace kestrum::ofd
