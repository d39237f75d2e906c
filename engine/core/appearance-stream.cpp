/*
 * Records what a caller draws as a list of operations and serves that recording as a form to
 * render. A builder reads paths and images and appends operations to a state shared with the form,
 * each carrying the colours, line settings and blend in force at that moment. Commit copies the
 * recording, adds the laid-out text blocks and fixes the result, which is then handed out by
 * value. For an annotation, the installed appearance is served until something is drawn or reset,
 * and from then on the new drawing takes its place. The shared state's mutex guards the recording
 * and is not recursive, so callers' objects are read before it is taken.
 */
#include "appearance-stream.h"

#include "fz-call.h"
#include "images.h"
#include "text-layout.h"

#include <cmath>
#include <new>

namespace kestrum {

namespace {

// Items past this count, 1048576, are not read, so a longer path is cut off there.
constexpr int kMaxPathItems = 1 << 20;

// Infinities and NaN give 1, fully opaque, and must be caught before the min and max. Otherwise
// 1.5 gives 1 and -0.2 gives 0.
float clampUnit(float v)
{
    return std::isfinite(v) ? std::min(1.0f, std::max(0.0f, v)) : 1.0f;
}

bool finitePoint(const nsKestrum::TPDFPoint<float>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1e6f && std::fabs(p.y) < 1e6f;
}

// Path items of a caller: 6 move, 2 line, 4 curve points (three per cubic, a trailing pair a
// quadratic), 1 close.
ApPath readPath(nsKestrum::IPDFPathItems* items)
{
    ApPath path;
    const int n = std::min(items->GetCount(), kMaxPathItems);
    fz_point current = {0, 0}, start = {0, 0};
    bool open = false;
    for (int i = 0; i < n;) {
        const int type = items->GetType(i);
        const nsKestrum::TPDFPoint<float> p = items->GetPoint(i);
        if (!finitePoint(p)) {
            ++i;
            continue;
        }
        if (type == nsKestrum::PathPointCurveTo) {
            std::vector<fz_point> pts;
            // The whole run of curve points is taken first, because its length decides how it
            // splits. An unusable point inside the run is replaced by the point before the run,
            // not dropped, so the grouping by three does not shift.
            for (; i < n && items->GetType(i) == nsKestrum::PathPointCurveTo; ++i) {
                const nsKestrum::TPDFPoint<float> q = items->GetPoint(i);
                pts.push_back(finitePoint(q) ? fz_make_point(q.x, q.y) : current);
            }
            // With no subpath open, one is begun at the current point. That point is either the
            // origin or the start of the subpath just closed, so start already matches it and need
            // not be set.
            if (!open) {
                path.verbs.push_back('M');
                path.points.push_back(current);
                open = true;
            }
            size_t k = 0;
            // Eight points make two cubics and leave a pair for the quadratic below; seven leave a
            // single point, which becomes a line.
            for (; k + 3 <= pts.size(); k += 3) {
                path.verbs.push_back('C');
                path.points.insert(path.points.end(), pts.begin() + long(k), pts.begin() + long(k + 3));
                current = pts[k + 2];
            }
            if (pts.size() - k == 2) {
                // Quadratic: raise to cubic.
                const fz_point c = pts[k], e = pts[k + 1];
                path.verbs.push_back('C');
                // Both controls lie two thirds of the way from an end point to the quadratic's
                // control. From (0,0) with control (3,3) and end (6,0) they are (2,2) and (4,2).
                path.points.push_back(fz_make_point(current.x + 2.0f / 3 * (c.x - current.x), current.y + 2.0f / 3 * (c.y - current.y)));
                path.points.push_back(fz_make_point(e.x + 2.0f / 3 * (c.x - e.x), e.y + 2.0f / 3 * (c.y - e.y)));
                path.points.push_back(e);
                current = e;
            } else if (pts.size() - k == 1) {
                path.verbs.push_back('L');
                path.points.push_back(pts[k]);
                current = pts[k];
            }
            // The inner loop has already moved i past the run; the increment at the bottom would
            // skip an item.
            continue;
        }
        const fz_point q = fz_make_point(p.x, p.y);
        if (type == nsKestrum::PathPointMoveTo) {
            path.verbs.push_back('M');
            path.points.push_back(q);
            current = start = q;
            open = true;
        } else if (type == nsKestrum::PathPointLineTo) {
            if (!open) {
                path.verbs.push_back('M');
                path.points.push_back(current);
                open = true;
            }
            path.verbs.push_back('L');
            path.points.push_back(q);
            current = q;
        } else if (open) {
            // Closing adds a verb but no point, so verbs and points do not pair up one to one.
            // Drawing resumes from the subpath's start, and a close with nothing open is ignored.
            path.verbs.push_back('Z');
            current = start;
            open = false;
        }
        ++i;
    }
    return path;
}

// Holds the shared state, not the form, so it stays usable after the form is released. Builders of
// one form see each other's settings.
class ContentBuilder final : public EngineObject<nsKestrum::IPDFContentBuilder> {
public:
    explicit ContentBuilder(std::shared_ptr<FormState> state) : m_state(std::move(state)) {}

    void SetAlpha(float fill, float stroke) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->fillAlpha = clampUnit(fill);
        m_state->strokeAlpha = clampUnit(stroke);
    }
    void SetFillColor(int kind, const float* components, int count) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        (void)kind; // the model goes by the component count
        m_state->fill = apColor(components, count);
    }
    void SetStrokeColor(int kind, const float* components, int count) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        (void)kind;
        m_state->stroke = apColor(components, count);
    }
    void SetLineWidth(float width) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // A width out of range keeps the previous one, whereas a bad join or cap falls back to 0.
        if (std::isfinite(width) && width >= 0 && width < 1e4f)
            m_state->lineWidth = width;
    }
    void SetLineJoin(int join) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->join = join >= 0 && join <= 2 ? join : 0;
    }
    void SetLineCap(int cap) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->cap = cap >= 0 && cap <= 2 ? cap : 0;
    }
    // A null or empty array gives a solid line, and entries after the 64th are ignored. Unusable
    // lengths become 0 in place, which keeps dashes and gaps alternating: 3, -1, 2 is stored as 3,
    // 0, 2. An array with no positive length is cleared.
    void SetDash(const float* lengths, int count, float phase) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->dash.clear();
        bool any = false;
        for (int i = 0; lengths && i < count && i < 64; ++i) {
            const float v = std::isfinite(lengths[i]) && lengths[i] > 0 && lengths[i] < 1e4f ? lengths[i] : 0;
            any = any || v > 0;
            m_state->dash.push_back(v);
        }
        if (!any)
            m_state->dash.clear();
        m_state->dashPhase = std::isfinite(phase) && std::fabs(phase) < 1e4f ? phase : 0;
    }
    void DrawPath(int mode, nsKestrum::IPDFPathItems* items) override
    {
        if (!items || (mode != 1 && mode != 2))
            return;
        // The caller's object is read outside the lock, so it may call back into this builder
        // without deadlocking.
        ApPath path = readPath(items);
        if (path.empty())
            return;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ApOp op = stateOp();
        op.kind = mode == 1 ? ApOp::Stroke : ApOp::Fill;
        // A colour without components means there is nothing to paint with, so no operation is
        // recorded.
        if ((mode == 1 && !op.stroke.n) || (mode == 2 && !op.fill.n))
            return;
        op.path = std::move(path);
        m_state->drawing.ops.push_back(std::move(op));
    }
    void DrawImage(nsKestrum::IPDFImage* image, float x, float y, float width, float height) override
    {
        // Only the engine's own images can be recorded; other implementations of the interface are
        // ignored.
        auto* own = dynamic_cast<Image*>(image);
        if (!own || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
            return;
        fz_context* ctx = m_state->factory->context();
        if (!ctx)
            return;
        fz_image* img = nullptr;
        try {
            img = own->keep(ctx);
        } catch (...) {
            return;
        }
        if (!img)
            return;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ApOp op = stateOp();
        op.kind = ApOp::Image;
        op.image = std::make_shared<ApImage>(m_state->factory, img);
        // Maps the unit square onto the target rectangle. With x 50, y 20, width 200 and height
        // 100, (0,0) lands on (50,20) and (1,1) on (250,120).
        op.matrix = fz_make_matrix(width, 0, 0, height, x, y);
        m_state->drawing.ops.push_back(std::move(op));
    }
    void Finish() override {}
    void SetBlendMode(int mode) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->blend = mode == 1 ? ApOp::Multiply : ApOp::Normal;
    }

private:
    // Called with the mutex held. The settings are copied, so later changes leave recorded
    // operations alone; the caller fills in the kind and its path or image.
    ApOp stateOp() const
    {
        ApOp op;
        op.fill = m_state->fill;
        op.stroke = m_state->stroke;
        op.fillAlpha = m_state->fillAlpha;
        op.strokeAlpha = m_state->strokeAlpha;
        op.blend = m_state->blend;
        op.lineWidth = m_state->lineWidth;
        op.join = m_state->join;
        op.cap = m_state->cap;
        op.dash = m_state->dash;
        op.dashPhase = m_state->dashPhase;
        return op;
    }

    std::shared_ptr<FormState> m_state;
};

// A form drawn from a program; the renderer records it under the document lock.
class ProgramForm final : public Form {
public:
    ProgramForm(DocCorePtr core, AppearanceProgram program) : m_core(std::move(core)), m_program(std::move(program)) {}
    bool Prepare() override { return true; }
    nsKestrum::PdfRectF GetBBox() override { return toPdfRectF(m_program.bbox); }
    const DocCorePtr& core() const override { return m_core; }
    void run(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie*) override { runProgram(ctx, m_program, dev, ctm); }

    // The target takes both x values first, then both y values: a box from (0,0) to (100,50)
    // becomes 0, 100, 0, 50.
    static nsKestrum::PdfRectF toPdfRectF(const fz_rect& r) { return {r.x0, r.x1, r.y0, r.y1}; }

private:
    DocCorePtr m_core;
    AppearanceProgram m_program;
};

// The installed appearance of an annotation.
class AnnotForm final : public Form {
public:
    explicit AnnotForm(AnnotAccess annot) : m_annot(std::move(annot)) {}
    bool Prepare() override { return true; }
    nsKestrum::PdfRectF GetBBox() override
    {
        // The box is read from the annotation on each call, so it follows changes to the installed
        // appearance.
        const fz_rect r = m_annot.read(fz_empty_rect, [](AnnotHandle& h, fz_context* ctx) { return h.appearanceBox(ctx); });
        return {r.x0, r.x1, r.y0, r.y1};
    }
    const DocCorePtr& core() const override { return m_annot.core(); }
    void run(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) override
    {
        m_annot.handle()->runAppearance(ctx, dev, ctm, cookie);
    }

private:
    AnnotAccess m_annot;
};

} // namespace

DrawnForm::DrawnForm(DocCorePtr core, fz_rect bbox) : m_core(std::move(core)), m_state(std::make_shared<FormState>())
{
    m_state->factory = m_core->factory;
    m_state->bbox = bbox;
    m_state->drawing.bbox = bbox;
}

// Builder settings, the box and an earlier commit survive. After a commit, program() therefore
// keeps returning the old drawing until the next Commit.
void DrawnForm::ResetContent()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->drawing.ops.clear();
    m_state->blocks.clear();
}

nsKestrum::IPDFContentBuilder* DrawnForm::GetContentBuilder()
{
    return new (std::nothrow) ContentBuilder(m_state);
}

nsKestrum::IPDFTextWriter* DrawnForm::GetTextWriter()
{
    return new (std::nothrow) TextWriter(m_state);
}

void DrawnForm::Commit()
{
    fz_context* ctx = m_core->factory->context();
    if (!ctx)
        return;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const BudgetScope scope(m_core->budget);
    try {
        // Text is laid out into a copy, so the recording keeps only the builder's operations and a
        // second Commit does not add the text twice. The committed program is replaced only after
        // layout succeeds; an exception leaves the previous one in force.
        AppearanceProgram program = m_state->drawing;
        layOutBlocks(ctx, *m_state, &program);
        m_state->committed = std::move(program);
        m_state->isCommitted = true;
    } catch (...) {
    }
}

// Returns a copy made under the lock. Before the first commit it lacks the text blocks, which only
// Commit lays out; after one, newer operations stay out until the next.
AppearanceProgram DrawnForm::program()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->isCommitted ? m_state->committed : m_state->drawing;
}

nsKestrum::IPDFAPForm* DrawnForm::GetFormObject()
{
    // The nothrow allocation does not cover copying the program, which can throw as well.
    try {
        return new (std::nothrow) ProgramForm(m_core, program());
    } catch (...) {
        return nullptr;
    }
}

// Starts the replacement drawing on first use, with the box the installed appearance has at that
// moment. If allocation fails it returns null, and the next call tries again.
DrawnForm* InstalledForm::redraw()
{
    if (!m_redrawn) {
        const fz_rect box = m_annot.read(fz_empty_rect, [](AnnotHandle& h, fz_context* ctx) { return h.appearanceBox(ctx); });
        m_redrawn.reset(new (std::nothrow) DrawnForm(m_annot.core(), box));
    }
    return m_redrawn.get();
}

// Starts a drawing even if none exists, so GetFormObject then yields the new, empty drawing
// instead of the installed appearance.
void InstalledForm::ResetContent()
{
    if (DrawnForm* form = redraw())
        form->ResetContent();
}

nsKestrum::IPDFContentBuilder* InstalledForm::GetContentBuilder()
{
    DrawnForm* form = redraw();
    return form ? form->GetContentBuilder() : nullptr;
}

nsKestrum::IPDFTextWriter* InstalledForm::GetTextWriter()
{
    DrawnForm* form = redraw();
    return form ? form->GetTextWriter() : nullptr;
}

void InstalledForm::Commit()
{
    // With no drawing started there is nothing to fix, and the installed appearance stays as it
    // is.
    if (m_redrawn)
        m_redrawn->Commit();
}

nsKestrum::IPDFAPForm* InstalledForm::GetFormObject()
{
    if (m_redrawn)
        return m_redrawn->GetFormObject();
    return new (std::nothrow) AnnotForm(m_annot);
}

} // namespace kestrum
