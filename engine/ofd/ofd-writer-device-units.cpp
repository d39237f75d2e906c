// Shapes the OFD writing device meets again and again (a plot's markers, a form drawn at many
// places) written once, as a composite unit among the document resources, each use a
// CompositeObject placing it: tens of bytes a use instead of the whole path with its clips.
#include "ofd/ofd-writer-device-state.h"

#include "core/fz-call.h"

#include <cstring>

namespace kestrum::ofd::writer {

namespace {

// Decimals of a composite object's place and size: a thousandth of a millimetre.
constexpr int kUnitDecimals = 3;

template <class T>
void appendRaw(std::string* key, const T& value)
{
    key->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// What a shape writes, but for where it is: its path, paint and transform but for its origin, and
// the clips it is written with, on that origin. Shapes of one digest draw alike at their origins.
ResourceWriter::ShapeDigest shapeDigest(fz_context* ctx, const PathShape& shape, const std::vector<const Clip*>& clips)
{
    const fz_point origin = fz_make_point(shape.ctm.e, shape.ctm.f);
    std::string key = shape.data;
    key += '\n';
    for (float v : {shape.ctm.a, shape.ctm.b, shape.ctm.c, shape.ctm.d, shape.alpha})
        appendRaw(&key, v);
    key += shape.fill ? 'F' : '-';
    key += shape.evenOdd ? 'E' : '-';
    key += shape.fillColor + '\n' + shape.strokeColor + '\n';
    if (const fz_stroke_state* s = shape.stroke) {
        key += 'S';
        for (float v : {s->linewidth, s->miterlimit, s->dash_phase})
            appendRaw(&key, v);
        for (int v : {int(s->linejoin), int(s->start_cap), int(s->dash_cap), int(s->end_cap), s->dash_len})
            appendRaw(&key, v);
        for (int i = 0; i < s->dash_len; ++i)
            appendRaw(&key, s->dash_list[i]);
    }
    for (const Clip* c : clips) {
        if (c->path) {
            key += "\nP" + abbreviated(ctx, c->path, fz_identity) + '\n';
            for (float v : {c->ctm.a, c->ctm.b, c->ctm.c, c->ctm.d})
                appendRaw(&key, v);
            key += number(c->ctm.e - origin.x) + ' ' + number(c->ctm.f - origin.y) + (c->evenOdd ? " E" : "");
        } else {
            key += "\nR" + number(c->rect.x0 - origin.x) + ' ' + number(c->rect.y0 - origin.y) + ' ' +
                   number(c->rect.x1 - origin.x) + ' ' + number(c->rect.y1 - origin.y);
        }
    }
    ResourceWriter::ShapeDigest digest;
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    fz_md5_final(&md5, digest.data());
    return digest;
}

std::string unitBox(float x, float y, float w, float h)
{
    return number(x, kUnitDecimals) + ' ' + number(y, kUnitDecimals) + ' ' + number(w, kUnitDecimals) + ' ' +
           number(h, kUnitDecimals);
}

} // namespace

bool placeShapeUnit(fz_context* ctx, State& st, const PathShape& shape)
{
    ResourceWriter& res = *st.res;
    if (!res.keepsShapeUnits() || fz_is_empty_rect(shape.bounds) || fz_is_infinite_rect(shape.bounds))
        return false;
    const std::vector<const Clip*> clips = clipsOver(ctx, st, shape.bounds);
    ResourceWriter::ShapeUnit* unit = res.shapeUnit(shapeDigest(ctx, shape, clips));
    if (!unit)
        return false; // met for the first time: written as a path
    const fz_point origin = fz_make_point(shape.ctm.e, shape.ctm.f);
    if (!unit->id) {
        // Met again: the unit is made of this use, its box what the shape covers on its origin.
        const fz_rect box = fz_translate_rect(shape.bounds, -origin.x, -origin.y);
        const float w = box.x1 - box.x0, h = box.y1 - box.y0;
        unsigned id = 0;
        pugi::xml_node content = res.newUnit(w, h, &id);
        fz_rect boundary;
        pugi::xml_node object = writePathObject(ctx, st, content, shape, &boundary);
        // Everything in the object is on its Boundary's corner: moved to where the unit's corner
        // puts it.
        object.attribute("Boundary")
            .set_value((number(boundary.x0 - origin.x - box.x0) + ' ' + number(boundary.y0 - origin.y - box.y0) + ' ' +
                        number(boundary.x1 - boundary.x0) + ' ' + number(boundary.y1 - boundary.y0))
                           .c_str());
        countObject(st, content.parent());
        unit->id = id;
        unit->box = box;
    }
    const fz_rect& box = unit->box;
    pugi::xml_node object = st.layer.append_child("ofd:CompositeObject");
    object.append_attribute("ID") = res.newId();
    object.append_attribute("Boundary") =
        unitBox(origin.x + box.x0, origin.y + box.y0, box.x1 - box.x0, box.y1 - box.y0).c_str();
    object.append_attribute("ResourceID") = unit->id;
    countObject(st, object);
    return true;
}

} // namespace kestrum::ofd::writer
