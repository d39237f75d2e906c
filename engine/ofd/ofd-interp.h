// The OFD content interpreter: graphic units of a block drawn as fz_device calls.
#pragma once

#include "core/fz-holders.h"
#include "ofd/ofd-color.h"

#include <pugixml.hpp>

#include <cstdint>
#include <vector>

namespace kestrum::ofd {

class ResourceScope;

// Drawing parameters passed down from layers, draw parameters and objects.
struct GraphicState {
    float lineWidth = 0.353f;
    fz_linejoin join = FZ_LINEJOIN_MITER;
    fz_linecap cap = FZ_LINECAP_BUTT;
    float miterLimit = 3.528f;
    float dashOffset = 0;
    std::vector<float> dash;
    Paint fill;   // unset: the object's own default (black text, unfilled paths)
    Paint stroke; // unset: black path outlines, unstroked text
};

// Thrown when the cookie asks the drawing to stop, or the budget is spent.
struct DrawAborted {};

// The work one page may cost, shared by its templates, layers, page blocks, composite units,
// patterns and annotation appearances: each object costs one unit, plus one per two characters of
// its text and per 64 bytes of its path data (a unit is near a microsecond of drawing). Units
// being drawn are remembered, so a unit met again inside itself is left out.
class DrawBudget {
public:
    // The work limit of a page of ordinary size of the document drawn (doc-budget.h): about a
    // second at worst, under the document lock; a page of 200000 paths or of 500000 characters
    // stays inside. A page's own grows with what it holds.
    DrawBudget();
    explicit DrawBudget(uint64_t limit) : m_limit(limit) {}
    // Takes cost units; throws DrawAborted once the budget is spent.
    void take(uint64_t cost);
    bool spent() const { return m_spent; }
    uint64_t used() const { return m_used; }
    uint64_t limit() const { return m_limit; }
    // False when the unit is being drawn already; otherwise it is until leave().
    bool enter(const void* unit);
    void leave(const void* unit);

private:
    uint64_t m_limit;
    uint64_t m_used = 0;
    bool m_spent = false;
    std::vector<const void*> m_active;
};

// What a paint covers: a path or a text, filled or (with a stroke state) stroked.
struct Shape {
    const fz_path* path = nullptr;
    const fz_text* text = nullptr;
    bool evenOdd = false;
    const fz_stroke_state* stroke = nullptr;
};

class Interpreter {
public:
    // budget: shared by the interpreters of one page; null for one of this interpreter's own.
    Interpreter(fz_context* ctx, fz_device* dev, fz_cookie* cookie, const ResourceScope& res,
                DrawBudget* budget = nullptr)
        : m_ctx(ctx), m_dev(dev), m_cookie(cookie), m_res(res), m_budget(budget ? budget : &m_ownBudget)
    {
    }

    // Draws the graphic units of a Layer, PageBlock, composite Content or Appearance. ctm maps
    // the block's coordinates (millimetres, y down) to the device.
    void drawBlock(const pugi::xml_node& block, const fz_matrix& ctm, const GraphicState& state, int depth);
    // State with a DrawParam (and the ones it is relative to) applied.
    GraphicState withDrawParam(const GraphicState& state, unsigned id) const;
    // The glyphs of a TextObject (or a clip's Text) in its own coordinates, or null when it
    // shows nothing; *bold tells whether the weight asks for a bolder face than the font has.
    // Throws FzError.
    fz_text* layoutText(const pugi::xml_node& object, bool* bold, float* size);

private:
    void drawObject(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& state, int depth);
    void drawPath(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& state, float alpha);
    void drawText(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& state, float alpha);
    void drawImage(const pugi::xml_node& object, const fz_matrix& ctm, const fz_matrix& boundaryCtm, float alpha);
    void drawImageBorder(const pugi::xml_node& object, const fz_matrix& boundaryCtm, float alpha);
    void drawComposite(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& state, float alpha,
                       int depth);
    // Paints a shape with a colour, a shading or a tiling pattern.
    void paint(const Shape& shape, const fz_matrix& ctm, const Paint& paint, float alpha);
    // Covers area (device space) with the cells of a Pattern; clipped by the caller.
    void fillPattern(const pugi::xml_node& pattern, const fz_rect& area, float alpha);
    void pushShapeClip(const Shape& shape, const fz_matrix& ctm);
    // Pushes the object's Clips; returns how many clips were pushed.
    int pushClips(const pugi::xml_node& object, const fz_matrix& boundaryCtm, const fz_matrix& objectCtm);
    // Pushes one clip Area (a Path or a Text); false when it has nothing usable.
    bool pushArea(const pugi::xml_node& area, const fz_matrix& base);
    void popClips(int count);
    fz_stroke_state* newStrokeState(const GraphicState& state);
    void checkAbort();

    fz_context* m_ctx;
    fz_device* m_dev;
    fz_cookie* m_cookie;
    const ResourceScope& m_res;
    DrawBudget m_ownBudget;
    DrawBudget* m_budget;
    // Of the object being drawn: for patterns, which tile relative to it or to the page.
    fz_matrix m_pageCtm = fz_identity;
    fz_matrix m_objectSpace = fz_identity;
    int m_depth = 0;
};

// Applies an object's own drawing attributes and colours over the inherited state.
GraphicState objectState(const Interpreter& interp, const ResourceScope& res, const pugi::xml_node& object,
                         const GraphicState& inherited);

} // namespace kestrum::ofd
