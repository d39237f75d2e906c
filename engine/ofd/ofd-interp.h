// The OFD content interpreter: graphic units of a block drawn as fz_device calls.
#pragma once

#include "core/fz-holders.h"
#include "ofd/ofd-color.h"

#include <pugixml.hpp>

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

// Thrown when the cookie asks the drawing to stop.
struct DrawAborted {};

class Interpreter {
public:
    Interpreter(fz_context* ctx, fz_device* dev, fz_cookie* cookie, const ResourceScope& res)
        : m_ctx(ctx), m_dev(dev), m_cookie(cookie), m_res(res)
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
};

// Applies an object's own drawing attributes and colours over the inherited state.
GraphicState objectState(const Interpreter& interp, const ResourceScope& res, const pugi::xml_node& object,
                         const GraphicState& inherited);

} // namespace kestrum::ofd
