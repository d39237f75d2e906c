// The OFD content interpreter: graphic units of a block drawn as fz_device calls.
#pragma once

#include "ofd/ofd-color.h"
#include "ofd/ofd-fz.h"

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
    Paint fill;
    Paint stroke;
};

// Thrown when the cookie asks the drawing to stop, or the budget is spent.
struct DrawAborted {};

// The work one page may cost, shared by its templates, layers, page blocks, composite units,
// patterns and annotation appearances: each object costs one unit, plus one per two characters of
// its text and per 64 bytes of its path data (a unit is near a microsecond of drawing). Units
// being drawn are remembered, so a unit met again inside itself is left out.
class DrawBudget {
public:
    // The work limit of the document drawn (doc-budget.h): about a second at worst, under the
    // document lock; a page of 200000 paths or of 500000 characters stays inside.
    DrawBudget();
    explicit DrawBudget(uint64_t limit) : m_limit(limit) {}
    // Takes cost units; throws DrawAborted once the budget is spent.
    void take(uint64_t cost);
    bool spent() const { return m_spent; }
    uint64_t used() const { return m_used; }
    // False when the unit is being drawn already; otherwise it is until leave().
    bool enter(const void* unit);
    void leave(const void* unit);

private:
    uint64_t m_limit;
    uint64_t m_used = 0;
    bool m_spent = false;
    std::vector<const void*> m_active;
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

private:
    void drawObject(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& state, int depth);
    void drawPath(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& state, float alpha);
    void drawText(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& state, float alpha);
    void drawImage(const pugi::xml_node& object, const fz_matrix& ctm, float alpha);
    void drawComposite(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& state, float alpha,
                       int depth);
    // Fills (or strokes) a path with a colour or a shading.
    void paintPath(fz_path* path, bool evenOdd, const fz_stroke_state* stroke, const fz_matrix& ctm, const Paint& paint,
                   float alpha);
    // Pushes the object's Clips; returns how many clips were pushed.
    int pushClips(const pugi::xml_node& object, const fz_matrix& boundaryCtm, const fz_matrix& objectCtm);
    void popClips(int count);
    fz_stroke_state* newStrokeState(const GraphicState& state);
    void checkAbort();

    fz_context* m_ctx;
    fz_device* m_dev;
    fz_cookie* m_cookie;
    const ResourceScope& m_res;
    DrawBudget m_ownBudget;
    DrawBudget* m_budget;
};

// Applies an object's own drawing attributes and colours over the inherited state.
GraphicState objectState(const Interpreter& interp, const ResourceScope& res, const pugi::xml_node& object,
                         const GraphicState& inherited);

} // namespace kestrum::ofd
