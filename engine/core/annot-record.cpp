/*
 * Turns one annotation into a self-contained byte record and rebuilds it in a document of the same
 * or another format. Writing gathers the fields, custom values, the model's own form and the
 * captured appearance, and gives up with an empty string when a part is refused. Importing parses
 * and checks the whole record first, then either hands the native bytes to a store of the same
 * format or rebuilds from the neutral parts. Writer and reader share one layout and one set of
 * limits, so they must change together.
 */
#include "annot-record.h"

#include "annot-values.h"
#include "byte-codec.h"
#include "fz-holders.h"
#include "pause-device.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <set>

namespace kestrum {

namespace {

const char kMagic[8] = {'K', 'S', 'T', 'A', 'N', 'N', 'O', 'T'};
constexpr uint16_t kVersion = 1;
constexpr uint32_t kMaxCustom = 4096;
constexpr size_t kMaxCustomKey = 1024;
constexpr size_t kMaxText = 16u << 20;
// Longest a record's appearance may take to draw: past it the record is refused, as one past
// the capture's size.
constexpr std::chrono::milliseconds kMaxCaptureTime(1000);

// The codes are part of the record: parseAnnotRecord maps 1 and 2 back, takes 0 as an unknown
// format and refuses anything above 2.
uint8_t formatCode(DocFormat f)
{
    return f == DocFormat::Pdf ? 1 : f == DocFormat::Ofd ? 2 : 0;
}

// Writes the field id, then a layout that fieldType alone decides. No type is stored, so readValue
// must make the same choice from the id. A colour of three components takes 2 + 4 + 3 * 8 = 30
// bytes.
void writeValue(ByteWriter& w, AnnotField field, const AnnotValue& v)
{
    w.u16(uint16_t(field));
    switch (fieldType(field)) {
    case FieldType::Number:
        w.f64(v.numbers.empty() ? 0 : v.numbers[0]);
        break;
    case FieldType::Numbers:
    case FieldType::Color:
    case FieldType::Points:
        w.u32(uint32_t(v.numbers.size()));
        for (double d : v.numbers)
            w.f64(d);
        break;
    case FieldType::Ink:
        // Stroke lengths go first, then one flat list of coordinates for the strokes together; the
        // lengths are what splits the list again.
        w.u32(uint32_t(v.counts.size()));
        for (int c : v.counts)
            w.u32(uint32_t(c));
        w.u32(uint32_t(v.numbers.size()));
        for (double d : v.numbers)
            w.f64(d);
        break;
    case FieldType::Text:
        w.bytes(v.text);
        break;
    }
}

// The 8 is the size of one f64: a count the remaining bytes cannot hold is refused before resize
// allocates for it.
bool readNumbers(ByteReader& r, std::vector<double>* out)
{
    uint32_t n;
    if (!r.count(&n, 8))
        return false;
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i)
        if (!r.f64(&(*out)[i]))
            return false;
    return true;
}

// Mirror of writeValue. A value that parses is still refused when wellFormed rejects it, the test
// serializeAnnot also applies to the fields it gets from the handle.
bool readValue(ByteReader& r, AnnotField field, AnnotValue* v)
{
    v->present = true;
    switch (fieldType(field)) {
    case FieldType::Number: {
        double d;
        if (!r.f64(&d))
            return false;
        v->numbers.push_back(d);
        break;
    }
    case FieldType::Numbers:
    case FieldType::Color:
    case FieldType::Points:
        if (!readNumbers(r, &v->numbers))
            return false;
        break;
    case FieldType::Ink: {
        uint32_t strokes;
        if (!r.count(&strokes, 4))
            return false;
        v->counts.resize(strokes);
        for (uint32_t i = 0; i < strokes; ++i) {
            uint32_t c;
            // The coordinates of a point take 16 bytes further on, so a stroke cannot have more
            // points than there are bytes left.
            if (!r.u32(&c) || c > r.left())
                return false;
            v->counts[i] = int(c);
        }
        if (!readNumbers(r, &v->numbers))
            return false;
        break;
    }
    case FieldType::Text:
        if (!r.bytes(&v->text, kMaxText))
            return false;
        break;
    }
    return wellFormed(field, *v);
}

bool knownField(uint16_t id, AnnotField* out)
{
    for (AnnotField f : allFields()) {
        if (uint16_t(f) == id) {
            *out = f;
            return true;
        }
    }
    return false;
}

// Appends the appearance drawn now, as drawing operations (nothing without one), to w; false
// when it takes more than room bytes, more operations than a record holds or longer than
// kMaxCaptureTime to draw, or when a bound (the document's work limit, its memory, what it may
// parse) leaves part of it out. The drawing stops once the capture is full: an appearance that
// fans out or runs on without end costs no more than its record may hold, and no more than that
// time.
bool writeAppearance(fz_context* ctx, AnnotHandle& annot, const std::shared_ptr<FactoryCore>& factory, uint64_t room,
                     ByteWriter* w)
{
    if (!annot.hasAppearance(ctx))
        return true;
    // The capture device keeps plain pointers to program and limit, so both are declared before it
    // and outlive it.
    AppearanceProgram program;
    program.bbox = annot.appearanceBox(ctx);
    CaptureLimit limit;
    limit.maxBytes = room;
    limit.deadline = std::chrono::steady_clock::now() + kMaxCaptureTime;
    LocalDevice capture(ctx, newCaptureDevice(ctx, factory, &program, &limit));
    fz_device* dev = capture.get();
    const CutWatch whole;
    runBounded(ctx, dev, false, [&](fz_device* guarded, fz_cookie* cookie) {
        // The cookie is handed out only inside runBounded; the capture needs it to stop the
        // drawing once it is full.
        limit.cookie = cookie;
        annot.runAppearance(ctx, guarded, fz_identity, cookie);
    });
    fzCall(ctx, [&] { fz_close_device(ctx, dev); });
    // A full or cut capture is refused before it is encoded. writeProgram checks the room again,
    // because picture files are not counted during the capture.
    return !limit.full && !whole.seen() && writeProgram(ctx, program, room, w);
}

// Whether a record holding the annotation's values reads back; a value past the reader's
// limits leaves the annotation without a record.
bool valuesFit(const std::vector<std::pair<AnnotField, AnnotValue>>& fields,
               const std::vector<std::pair<std::string, std::string>>& custom)
{
    for (const auto& f : fields)
        if (f.second.text.size() > kMaxText)
            return false;
    if (custom.size() > kMaxCustom)
        return false;
    for (const auto& kv : custom)
        if (kv.first.empty() || kv.first.size() > kMaxCustomKey || kv.second.size() > kMaxText)
            return false;
    return true;
}

void addLine(ApOp* op, fz_point a, fz_point b)
{
    op->path.verbs.push_back('M');
    op->path.points.push_back(a);
    op->path.verbs.push_back('L');
    op->path.points.push_back(b);
}

fz_point lerp(fz_point a, fz_point b, float t)
{
    return fz_make_point(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

} // namespace

// Record layout: magic, version, format code, subtype, fields, custom values, drawing program,
// native form. An empty result means no record could be made; a partial one is not returned.
std::string serializeAnnot(fz_context* ctx, const std::shared_ptr<FactoryCore>& factory, AnnotStore& store,
                           AnnotHandle& annot)
{
    ByteWriter w;
    for (char c : kMagic)
        w.u8(uint8_t(c));
    w.u16(kVersion);
    w.u8(formatCode(store.format()));
    const int subtype = annot.subtype(ctx);
    if (!validSubtype(subtype))
        return std::string();
    w.u8(uint8_t(subtype));

    std::vector<std::pair<AnnotField, AnnotValue>> fields;
    for (AnnotField f : allFields()) {
        if (f == AnnotField::Actions || f == AnnotField::Destination)
            continue;
        AnnotValue v = annot.get(ctx, f);
        // The reader gives up on the whole record for one malformed value, so such a value is left
        // out here and the rest still travels.
        if (v.present && wellFormed(f, v))
            fields.emplace_back(f, std::move(v));
    }
    const std::vector<ActionEntry> actions = annot.actions(ctx);
    if (!actions.empty())
        fields.emplace_back(AnnotField::Actions, AnnotValue::ofText(encodeActions(actions)));
    DestinationEntry destination;
    if (annot.destination(ctx, &destination))
        fields.emplace_back(AnnotField::Destination, AnnotValue::ofText(encodeDestination(destination)));
    const auto custom = annot.customValues(ctx);
    if (!valuesFit(fields, custom))
        return std::string();
    w.u32(uint32_t(fields.size()));
    for (const auto& f : fields)
        writeValue(w, f.first, f.second);
    w.u32(uint32_t(custom.size()));
    for (const auto& kv : custom) {
        w.bytes(kv.first);
        w.bytes(kv.second);
    }

    // The native form first: the store refuses what its reader would not take back.
    const std::string native = store.exportNative(ctx, annot);
    // The two 4s are the length prefixes of the program and the native form. With 300 bytes
    // written and 1000 native bytes, used is 1308 and the program may take kMaxAnnotRecord - 1308.
    const uint64_t used = w.size() + 4 + 4 + native.size();
    if (used > kMaxAnnotRecord)
        return std::string();
    // The program is written straight into w behind a placeholder length, filled in once its end
    // is known; the 4 subtracted there is the prefix itself. Without an appearance the length
    // stays 0.
    const size_t programAt = w.size();
    w.u32(0);
    if (!writeAppearance(ctx, annot, factory, kMaxAnnotRecord - used, &w))
        return std::string();
    w.setU32(programAt, uint32_t(w.size() - programAt - 4));
    w.bytes(native);
    return w.take();
}

// Reads in the order serializeAnnot writes. The result is built in a local record and moved at the
// end, so a failed parse leaves out unchanged.
bool parseAnnotRecord(const std::string& bytes, AnnotRecord* out)
{
    ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (char c : kMagic) {
        uint8_t b;
        if (!r.u8(&b) || b != uint8_t(c))
            return false;
    }
    uint16_t version;
    uint8_t format, subtype;
    if (!r.u16(&version) || version != kVersion || !r.u8(&format) || format > 2 || !r.u8(&subtype)
        || !validSubtype(subtype))
        return false;
    AnnotRecord record;
    record.version = version;
    record.format = format == 1 ? DocFormat::Pdf : format == 2 ? DocFormat::Ofd : DocFormat::Unknown;
    record.properties.subtype = subtype;

    uint32_t count;
    if (!r.count(&count, 3))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t id;
        AnnotField field;
        // A repeated id is refused, so two values cannot compete for one field.
        if (!r.u16(&id) || !knownField(id, &field) || record.properties.fields.count(field))
            return false;
        AnnotValue v;
        if (!readValue(r, field, &v))
            return false;
        record.properties.fields.emplace(field, std::move(v));
    }
    uint32_t customs;
    if (!r.count(&customs, 8) || customs > kMaxCustom)
        return false;
    for (uint32_t i = 0; i < customs; ++i) {
        std::string key, value;
        if (!r.bytes(&key, kMaxCustomKey) || key.empty() || !r.bytes(&value, kMaxText)
            || record.properties.custom.count(key))
            return false;
        record.properties.custom.emplace(std::move(key), std::move(value));
    }
    // Bytes after the native form make the record invalid too. The program is only taken out here;
    // readProgram checks it on import.
    if (!r.bytes(&record.program) || !r.bytes(&record.native) || r.left() != 0)
        return false;
    // Encoded values must read back.
    auto actions = record.properties.fields.find(AnnotField::Actions);
    // importAnnot decodes again, but doing it here makes a bad list fail the parse before an
    // annotation is created.
    std::vector<ActionEntry> entries;
    if (actions != record.properties.fields.end() && !decodeActions(actions->second.text, &entries))
        return false;
    auto destination = record.properties.fields.find(AnnotField::Destination);
    DestinationEntry d;
    if (destination != record.properties.fields.end() && !decodeDestination(destination->second.text, &d))
        return false;
    *out = std::move(record);
    return true;
}

// Draws one operation per quad; the box comes from Rect alone. Without a usable colour the program
// has a box and no operations.
AppearanceProgram markupAppearance(int subtype, const AnnotProperties& properties)
{
    AppearanceProgram program;
    auto value = [&](AnnotField f) {
        auto it = properties.fields.find(f);
        return it == properties.fields.end() ? AnnotValue() : it->second;
    };
    const AnnotValue rect = value(AnnotField::Rect);
    if (rect.numbers.size() == 4)
        program.bbox = fz_make_rect(float(rect.numbers[0]), float(rect.numbers[1]), float(rect.numbers[2]),
                                    float(rect.numbers[3]));
    const ApColor color = toApColor(value(AnnotField::Color));
    // Binding to the member keeps the temporary value alive until the function ends.
    const std::vector<double>& q = value(AnnotField::QuadPoints).numbers;
    if (!color.n)
        return program;
    const float opacity = float(value(AnnotField::Opacity).first(1));
    // Eight numbers make a quad: top left, top right, bottom left, bottom right. Leftovers are
    // ignored: with 19 numbers, i takes 0 and 8 and stops at 16 because 24 > 19.
    for (size_t i = 0; i + 8 <= q.size(); i += 8) {
        const fz_point tl = fz_make_point(float(q[i]), float(q[i + 1])), tr = fz_make_point(float(q[i + 2]), float(q[i + 3]));
        const fz_point bl = fz_make_point(float(q[i + 4]), float(q[i + 5])), br = fz_make_point(float(q[i + 6]), float(q[i + 7]));
        const float height = std::hypot(tl.x - bl.x, tl.y - bl.y);
        ApOp op;
        op.fill = op.stroke = color;
        op.fillAlpha = op.strokeAlpha = opacity;
        // Line thickness follows the quad's height: 28 gives 2, while 5 would give 0.36 and is
        // raised to 0.5.
        op.lineWidth = std::max(0.5f, height / 14);
        if (subtype == SubtypeHighlight) {
            op.kind = ApOp::Fill;
            op.blend = ApOp::Multiply;
            op.path.verbs = {'M', 'L', 'L', 'L', 'Z'};
            // Walks round the quad; taking the points in stored order would cross the shape over
            // itself.
            op.path.points = {tl, tr, br, bl};
        } else if (subtype == SubtypeStrikeOut) {
            op.kind = ApOp::Stroke;
            addLine(&op, lerp(bl, tl, 0.45f), lerp(br, tr, 0.45f));
        } else if (subtype == SubtypeUnderline) {
            op.kind = ApOp::Stroke;
            addLine(&op, lerp(bl, tl, 0.07f), lerp(br, tr, 0.07f));
        } else {
            op.kind = ApOp::Stroke;
            const fz_point a = lerp(bl, tl, 0.05f), b = lerp(br, tr, 0.05f);
            const float length = std::hypot(b.x - a.x, b.y - a.y);
            // Segments are about a quarter of the height long, at least 1 unit: length 100 and
            // height 12 give int(100 / 3) = 33. The outer max leaves one segment for very short
            // quads, so k / waves never divides by zero.
            const int waves = std::max(1, int(length / std::max(1.0f, height / 4)));
            op.path.verbs.push_back('M');
            op.path.points.push_back(a);
            for (int k = 1; k <= waves; ++k) {
                const fz_point p = lerp(a, b, float(k) / float(waves));
                // Odd points rise by a tenth of the height and even ones stay on the base line,
                // which makes the zigzag.
                const float up = (k % 2) ? height / 10 : 0;
                // Unit vector from bottom to top, so the rise follows the quad's rotation; the
                // floor of 0.001 keeps a flat quad from dividing by zero.
                const fz_point n = fz_make_point((tl.x - bl.x) / std::max(height, 0.001f), (tl.y - bl.y) / std::max(height, 0.001f));
                op.path.verbs.push_back('L');
                op.path.points.push_back(fz_make_point(p.x + n.x * up, p.y + n.y * up));
            }
        }
        program.ops.push_back(std::move(op));
    }
    return program;
}

AnnotHandlePtr importAnnot(fz_context* ctx, const std::shared_ptr<FactoryCore>& factory, AnnotStore& store,
                           uint64_t pageId, const std::string& bytes)
{
    AnnotRecord record;
    if (!parseAnnotRecord(bytes, &record))
        return nullptr;
    const int subtype = record.properties.subtype;
    // For the same format the native form is used alone: a null from importNative is final, with
    // no fallback to the neutral parts.
    if (record.format == store.format() && !record.native.empty())
        return store.importNative(ctx, pageId, record.native, subtype);

    AppearanceProgram program;
    // Read before make, so a bad program is refused without creating an annotation.
    if (!record.program.empty() && !readProgram(ctx, factory, record.program, &program))
        return nullptr;
    AnnotHandlePtr annot = store.make(ctx, pageId, subtype);
    if (!annot)
        return nullptr;
    for (const auto& f : record.properties.fields) {
        if (f.first == AnnotField::Actions) {
            std::vector<ActionEntry> entries;
            if (decodeActions(f.second.text, &entries))
                annot->setActions(ctx, entries);
        } else if (f.first == AnnotField::Destination) {
            DestinationEntry d;
            if (decodeDestination(f.second.text, &d))
                annot->setDestination(ctx, d);
        } else {
            annot->set(ctx, f.first, f.second);
        }
    }
    for (const auto& kv : record.properties.custom)
        annot->setCustom(ctx, kv.first, kv.second);
    // Recorded operations win. Without them, subtypes in the text markup range get a drawing made
    // from their quads, and for other subtypes no appearance is set.
    if (!program.ops.empty())
        annot->setAppearance(ctx, program);
    else if (subtype >= SubtypeHighlight && subtype <= SubtypeStrikeOut)
        annot->setAppearance(ctx, markupAppearance(subtype, record.properties));
    return annot;
}

} // namespace kestrum
