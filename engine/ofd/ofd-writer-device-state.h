// What the OFD writing device keeps while a page is drawn into it, shared by its parts (paths
// and images in ofd-writer-device.cpp, text in ofd-writer-device-text.cpp).
#pragma once

#include "core/pause-device.h"
#include "ofd/ofd-writer-device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrum::ofd::writer {

struct Clip {
    fz_path* path = nullptr; // null: a rectangle clip (rect), or none at all
    fz_matrix ctm = fz_identity;
    bool evenOdd = false;
    bool none = false;
    fz_rect rect = fz_infinite_rect;
};

// A character of a text run: where its glyph sits in the run's text frame (y down, size units
// in millimetres), its glyphs (none for spaces put in and later letters of a ligature).
struct Char {
    int unicode = 0;
    fz_point at = {0, 0};
    std::vector<int> glyphs;
    float advance = 0; // of the first glyph, in the text frame
    fz_rect ink = fz_empty_rect; // on the device
};

// Glyphs of one font, size, colour and transform, from one or more text calls in a row, not
// yet written: they become one TextObject.
struct TextRun {
    bool open = false;
    unsigned fontId = 0;
    bool embedded = false;
    fz_font* font = nullptr; // held by the resource writer
    float size = 0;
    fz_matrix frame = fz_identity; // text frame → device
    std::string color;
    float alpha = 1;
    bool invisible = false;
    uint64_t scope = 0; // the clips and groups it is drawn in
    std::vector<Char> chars;
    size_t lastFill = 0; // where the characters of the latest text call begin
};

// The text of the last fill, the objects written for it and whether its last part is still
// in the open run, in the clips and groups it was drawn in.
struct FilledText {
    fz_text* text = nullptr; // kept
    fz_matrix ctm = fz_identity;
    pugi::xml_node before, last; // its objects follow before (null: the layer's first child) up to last
    bool pending = false;
    uint64_t scope = 0;
    bool type3 = false; // glyphs of Type3 fonts among it, drawn as what they paint
};

// A path to write as one PathObject: filled, stroked or both.
struct PathShape {
    std::string data;               // AbbreviatedData, in the path's own space
    fz_matrix ctm = fz_identity;    // the path's space onto the device
    fz_rect bounds = fz_empty_rect; // what it covers on the device
    const fz_stroke_state* stroke = nullptr; // null: not stroked
    std::string strokeColor;
    bool fill = false;
    std::string fillColor;
    bool evenOdd = false;
    float alpha = 1;
};

// A fill not written yet: a stroke of the same path right after it, in the same clips and groups
// and as opaque, joins it into one object painting both. Anything else drawn, and any change of
// clips or groups, writes it first.
struct PendingFill {
    bool pending = false;
    PathShape shape;
    uint64_t scope = 0;
};

// Glyphs of Type3 fonts are drawn as what they paint: their content replayed into the device.
struct Type3Glyphs {
    RunGuard guard; // the work of all replays of the page, against a share of a page's limit
    fz_cookie cookie = {}; // aborted once the guard is spent
    int depth = 0; // replays within replays
    bool masked = false; // within a glyph that is a shape painted in its text's colour
    float rgb[3] = {0, 0, 0}; // that colour
};

struct State {
    fz_device* device = nullptr; // the writing device itself, which Type3 glyphs are replayed into
    ResourceWriter* res;
    pugi::xml_node layer;
    std::vector<Clip> clips;
    int hidden = 0; // inside a soft mask's definition: nothing is written
    std::vector<float> groupAlpha; // opacity of the transparency groups drawn into
    uint64_t scope = 0; // changes with every clip or group begun or ended
    FilledText filled;
    PendingFill pendingFill;
    TextRun run;
    Type3Glyphs glyphs;
};

// Decimals of places on the page (millimetres): a hundredth of a millimetre.
constexpr int kPlaceDecimals = 2;

bool nearIdentity(const fz_matrix& m);
std::string matrixText(const fz_matrix& m);
// The text of r, its corners at kPlaceDecimals.
std::string boxText(const fz_rect& r);
// A new graphic unit at the end of the layer with its ID, Boundary (box widened to whole
// millimetres, set in *boundary) and the clips in force; a fill not written yet goes first.
pugi::xml_node beginObject(fz_context* ctx, State& st, const char* name, fz_rect box, fz_rect* boundary);
// The same at the end of parent (the layer, or a composite unit's content).
pugi::xml_node appendObject(fz_context* ctx, State& st, pugi::xml_node parent, const char* name, fz_rect box,
                            fz_rect* boundary);
// The clips in force that may change something of what lies within box.
std::vector<const Clip*> clipsOver(fz_context* ctx, const State& st, const fz_rect& box);
// The path's AbbreviatedData, each point through m. Throws.
std::string abbreviated(fz_context* ctx, const fz_path* path, const fz_matrix& m);
// Counts a written object as what the page written holds (ResourceWriter::countWritten).
void countObject(State& st, const pugi::xml_node& object);

// Writes a path: a shape met before on the document's pages as a CompositeObject placing its
// unit (the unit made at the second meeting), anything else as a PathObject. Throws.
void writeShape(fz_context* ctx, State& st, const PathShape& shape);
// Writes the shape as a PathObject at the end of parent; *boundary gets its Boundary. Throws.
pugi::xml_node writePathObject(fz_context* ctx, State& st, pugi::xml_node parent, const PathShape& shape,
                               fz_rect* boundary);
// Writes the shape as a CompositeObject when the document's resources hold, or now take, a unit
// drawing it; false when it is to be written as a path. Throws.
bool placeShapeUnit(fz_context* ctx, State& st, const PathShape& shape);
// Writes the fill not written yet. Throws.
void settleFill(fz_context* ctx, State& st);
// Writes everything drawn and not written yet: the pending fill, then the open text run. Any
// change of clips or groups calls it first. Throws.
void flushDrawn(fz_context* ctx, State& st);
// The colour something drawn in cs and color is painted in: within a glyph that is a shape,
// its text's colour.
void paintRgb(fz_context* ctx, const State& st, fz_colorspace* cs, const float* color, float rgb[3]);
std::string paintColor(fz_context* ctx, const State& st, fz_colorspace* cs, const float* color);
// Opacity of the groups an object is drawn into, times its own.
float groupAlpha(const State& st, float alpha);
void putAlpha(pugi::xml_node object, float alpha);
void putStroke(pugi::xml_node object, const fz_stroke_state* stroke);

// Text filled (or, invisible, kept for search only) or stroked. Fills of one font, size, colour
// and transform in a row go into one object; text stroked right after it was filled (drawn
// bold) is written once, the fill's objects taking the outline. Glyphs of Type3 fonts are drawn
// as the paths and pictures they paint, their characters kept unseen. Throws.
void writeText(fz_context* ctx, State& st, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha, bool invisible);
// Writes the open text run; any other drawing or change of clips calls it first. Throws.
void flushText(fz_context* ctx, State& st);
// Drops what the state holds of text.
void dropText(fz_context* ctx, State& st);

} // namespace kestrum::ofd::writer
