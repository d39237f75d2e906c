/*
 * Presents the look of one annotation as a family of small objects whose getters and setters work
 * on the annotation's stored fields. Each object holds its own copy of an AnnotAccess onto the
 * same handle, so a border, style or effect view changes the annotation itself and keeps no values
 * of its own. A getter fetches a field under the document lock and replaces a missing or odd value
 * with a default, while a setter brings its input into shape and passes it on to be checked and
 * stored. When the document is closed, reads give their fallback and writes do nothing. The
 * factories at the end choose the class from the subtype.
 */
#include "annot-ap.h"

#include "annot-fonts.h"
#include "annot-values.h"
#include "appearance-stream.h"
#include "strings.h"
#include "messages.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace kestrum {

namespace {

using nsKestrum::PdfAutoPtr;

// Live view of the border fields. Each call takes the lock on its own, so two calls in a row may
// see different states if another thread writes between them.
class BorderStyle final : public EngineObject<nsKestrum::IPDFAPBorderStyle> {
public:
    explicit BorderStyle(AnnotAccess annot) : m_annot(std::move(annot)) {}
    // A border without a stored width reads as 1 wide.
    float GetWidth() override { return float(m_annot.number(AnnotField::BorderWidth, 1)); }
    void SetWidth(float width) override
    {
        // A negative or non-finite width leaves the stored one as it is. Zero is accepted and is
        // stored as a real value, unlike an absent width, which reads as 1.
        if (std::isfinite(width) && width >= 0)
            m_annot.set(AnnotField::BorderWidth, AnnotValue::number(width));
    }
    int GetStyleKind() override
    {
        // The range is checked on the double before the cast, so a stored 7 or -1 reads as 3, the
        // same as a missing field, and the cast never sees a value that int cannot hold.
        const double kind = m_annot.number(AnnotField::BorderStyle, 3);
        return kind >= 0 && kind <= 4 ? int(kind) : 3;
    }
    void SetStyleKind(int kind) override
    {
        // An unknown kind is stored as 3 and not refused, so setting 7 overwrites the earlier
        // kind.
        m_annot.set(AnnotField::BorderStyle, AnnotValue::number(kind >= 0 && kind <= 4 ? kind : 3));
    }
    nsKestrum::IPDFIntCollection* GetDashes() override { return newInts(m_annot.get(AnnotField::BorderDashes)); }
    void SetDashes(nsKestrum::IPDFIntCollection* dashes) override
    {
        AnnotValue value = readInts(dashes);
        // An empty dash list removes the field. Without this step it would be stored as a present
        // value with no numbers, which wellFormed accepts for this field.
        if (value.numbers.empty())
            value = AnnotValue::none();
        m_annot.set(AnnotField::BorderDashes, value);
    }

private:
    AnnotAccess m_annot;
};

// Live view of the two effect fields, independent of the border style fields.
class BorderEffect final : public EngineObject<nsKestrum::IPDFAPBorderEffect> {
public:
    explicit BorderEffect(AnnotAccess annot) : m_annot(std::move(annot)) {}
    // Only a stored 0 reads as 0. A missing field and any other number read as 1, and the setter
    // folds its input in the same way.
    int GetEffectKind() override { return m_annot.number(AnnotField::EffectKind, 1) == 0 ? 0 : 1; }
    void SetEffectKind(int kind) override { m_annot.set(AnnotField::EffectKind, AnnotValue::number(kind == 0 ? 0 : 1)); }
    // The field holds a double, so it is rounded to the nearest integer with halves going away
    // from zero: 1.5 reads as 2, 1.4 as 1.
    int GetEffectIntensity() override { return int(std::lround(m_annot.number(AnnotField::EffectIntensity, 0))); }
    void SetEffectIntensity(int intensity) override
    {
        m_annot.set(AnnotField::EffectIntensity, AnnotValue::number(intensity));
    }

private:
    AnnotAccess m_annot;
};

// Copies a border style through its getters.
void copyStyle(const AnnotAccess& annot, nsKestrum::IPDFAPBorderStyle* style)
{
    // A null style leaves the border untouched; it does not reset it.
    if (!style)
        return;
    // A temporary view on the stack serves as the target, so the copied values pass through the
    // same range checks as direct calls. No reference to it leaves this function.
    BorderStyle target(annot);
    // Defaults become stored values here: if the source is a BorderStyle whose annotation has no
    // width or kind, the target receives an explicit 1 and 3. Each setter is a separate locked
    // write, so the copy as a whole is not atomic.
    target.SetWidth(style->GetWidth());
    target.SetStyleKind(style->GetStyleKind());
    // The getter hands over a collection that this function must release, which the auto pointer
    // does after SetDashes has read it.
    PdfAutoPtr<nsKestrum::IPDFIntCollection> dashes(style->GetDashes());
    target.SetDashes(dashes.get());
}

// Live view that joins the border's colour with its style and effect. The colour field is chosen
// by the owner, because text boxes keep their frame colour apart from the main annotation colour.
class Border final : public EngineObject<nsKestrum::IPDFAPBorder> {
public:
    Border(AnnotAccess annot, AnnotField colorField) : m_annot(std::move(annot)), m_colorField(colorField) {}
    nsKestrum::IPDFColor* GetColor() override { return newColor(m_annot.get(m_colorField)); }
    void SetColor(nsKestrum::IPDFColor* color) override { m_annot.set(m_colorField, readColor(color)); }
    // The new view shares the annotation, not this object, so it stays usable after the border is
    // released. Null means that memory ran out.
    nsKestrum::IPDFAPBorderStyle* GetBorderStyle() override { return new (std::nothrow) BorderStyle(m_annot); }
    void SetBorderStyle(nsKestrum::IPDFAPBorderStyle* style) override { copyStyle(m_annot, style); }
    nsKestrum::IPDFAPBorderEffect* GetBorderEffect() override { return new (std::nothrow) BorderEffect(m_annot); }
    void SetBorderEffect(nsKestrum::IPDFAPBorderEffect* effect) override
    {
        // As with a border style, null means no change. Otherwise both values are copied through a
        // temporary view, kind first.
        if (!effect)
            return;
        BorderEffect target(m_annot);
        target.SetEffectKind(effect->GetEffectKind());
        target.SetEffectIntensity(effect->GetEffectIntensity());
    }

private:
    AnnotAccess m_annot;
    AnnotField m_colorField;
};

// Live view of the text box background and font fields.
class TextStyle final : public EngineObject<nsKestrum::IPDFAPTextStyle> {
public:
    explicit TextStyle(AnnotAccess annot) : m_annot(std::move(annot)) {}
    nsKestrum::IPDFColor* GetFillColor() override { return newColor(m_annot.get(AnnotField::TextFill)); }
    void SetFillColor(nsKestrum::IPDFColor* color) override { m_annot.set(AnnotField::TextFill, readColor(color)); }
    nsKestrum::IPDFFont* GetFont() override
    {
        const AnnotValue name = m_annot.get(AnnotField::FontName);
        const AnnotValue size = m_annot.get(AnnotField::FontSize);
        // No font is reported only when both name and size are missing. A name alone gives a font
        // of size 12, and a size alone gives one with an empty name; bold and italic count as off
        // unless a number other than 0 is stored.
        if (!name.present && !size.present)
            return nullptr;
        return new (std::nothrow) Font(name.text, float(size.first(12)), m_annot.number(AnnotField::Bold, 0) != 0,
                                       m_annot.number(AnnotField::Italic, 0) != 0);
    }

private:
    AnnotAccess m_annot;
};

// Installs, returns and fits the drawing of the annotation. Only appearance 0 is supported; any
// other index fails without touching the document.
class APDictionary final : public EngineObject<nsKestrum::IPDFAPDictionary> {
public:
    explicit APDictionary(AnnotAccess annot) : m_annot(std::move(annot)) {}

    nsKestrum::IPDFUnknown* SetAppearance(int which, nsKestrum::IPDFAPStream* form) override
    {
        if (which != 0 || !form)
            return nullptr;
        // Two kinds of form are accepted: one drawn by the caller, or one obtained from
        // GetAppearance, which stands for its redrawn content. An installed form that has no
        // redrawn content yields null and is refused below.
        DrawnForm* drawn = dynamic_cast<DrawnForm*>(form);
        if (auto* installed = dynamic_cast<InstalledForm*>(form))
            drawn = installed->redrawn();
        // A form belongs to the document it was drawn for, so one made for another document is
        // refused.
        if (!drawn || drawn->core() != m_annot.core())
            return nullptr;
        AppearanceProgram program;
        // The program is taken before the write begins, outside the catch inside AnnotAccess, so a
        // failure here needs its own handler to keep exceptions from reaching the caller.
        try {
            program = drawn->program();
        } catch (...) {
            reportCaught("copyStyle");
            return nullptr;
        }
        // The redraw flag drops the page's recorded annotation drawing, so the next render picks
        // up the new appearance.
        const bool done = m_annot.write([&](AnnotHandle& h, fz_context* ctx) { h.setAppearance(ctx, program); }, true);
        // Success is signalled by returning this object with an extra reference, which the caller
        // has to release.
        return done ? addRefed(static_cast<nsKestrum::IPDFUnknown*>(this)) : nullptr;
    }

    nsKestrum::IPDFAPStream* GetAppearance(int which) override
    {
        if (which != 0)
            return nullptr;
        // A closed document gives the fallback false, so it looks the same to the caller as an
        // annotation without an appearance.
        const bool has = m_annot.read(false, [](AnnotHandle& h, fz_context* ctx) { return h.hasAppearance(ctx); });
        return has ? new (std::nothrow) InstalledForm(m_annot) : nullptr;
    }

    // Fits the existing appearance into a rectangle with a given opacity. It returns false for
    // non-finite input, for a missing appearance and when the change fails.
    bool FitAppearance(int which, nsKestrum::PdfRectF r, float opacity) override
    {
        if (which != 0 || !std::isfinite(r.left) || !std::isfinite(r.right) || !std::isfinite(r.bottom)
            || !std::isfinite(r.top) || !std::isfinite(opacity))
            return false;
        // Edges given in reverse are put in order, so left 50 and right 10 become x from 10 to 50.
        const fz_rect rect = fz_make_rect(std::min(r.left, r.right), std::min(r.bottom, r.top),
                                          std::max(r.left, r.right), std::max(r.bottom, r.top));
        // Opacity is clamped, not refused: 1.5 becomes 1 and -0.2 becomes 0.
        const float alpha = std::min(1.0f, std::max(0.0f, opacity));
        return m_annot.write(
            [&](AnnotHandle& h, fz_context* ctx) {
                // Throwing is how the callback makes write return false, since write only tells
                // success from failure by whether the callback completes.
                if (!h.hasAppearance(ctx))
                    throw std::runtime_error("no appearance");
                h.fitAppearance(ctx, rect, alpha);
            },
            true);
    }

private:
    AnnotAccess m_annot;
};

// Turns the stored order x0 y0 x1 y1 into the member order of PdfRectF, which is why indices 1 and
// 2 change places: 10 20 110 70 becomes {10, 110, 20, 70}. Anything but four numbers gives an
// empty rectangle.
nsKestrum::PdfRectF rectOf(const AnnotValue& v)
{
    if (v.numbers.size() != 4)
        return {0, 0, 0, 0};
    return {float(v.numbers[0]), float(v.numbers[2]), float(v.numbers[1]), float(v.numbers[3])};
}

// Packs both line ending codes into one integer, start in the low 32 bits and end in the high 32.
// Start 4 and end 9 give 0x900000004. A missing pair, or a code outside 0 to 9, becomes 9, the
// code for None.
uint64_t packEndings(const AnnotValue& v)
{
    uint64_t start = 9, end = 9;
    if (v.numbers.size() == 2) {
        start = v.numbers[0] >= 0 && v.numbers[0] <= 9 ? uint64_t(v.numbers[0]) : 9;
        end = v.numbers[1] >= 0 && v.numbers[1] <= 9 ? uint64_t(v.numbers[1]) : 9;
    }
    return start | end << 32;
}

// Reverses packEndings. The halves are unsigned, so a negative code packed by a caller shows up as
// a huge number and falls back to 9. The result has two numbers in every case, as wellFormed
// demands for this field.
AnnotValue unpackEndings(uint64_t packed)
{
    const uint32_t start = uint32_t(packed), end = uint32_t(packed >> 32);
    return AnnotValue::ofNumbers({double(start <= 9 ? start : 9), double(end <= 9 ? end : 9)});
}

// The operations every appearance interface starts with.
template <class I>
class ApBase : public EngineObject<I> {
public:
    // The access object is copied into each view handed out from here, so those views do not
    // depend on the lifetime of this one.
    explicit ApBase(AnnotAccess annot) : m_annot(std::move(annot)) {}

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override
    {
        // Typed interfaces also answer to the common IPDFAP id; other ids go to the base class. A
        // null out pointer turns the call into a plain test for support.
        if (id == nsKestrum::IPDFAP::iid()) {
            if (out)
                *out = static_cast<nsKestrum::IPDFAP*>(this);
            return true;
        }
        return EngineObject<I>::QueryInterface(id, out);
    }

    nsKestrum::PdfRectF GetRect() override { return rectOf(m_annot.get(AnnotField::Rect)); }
    void SetRect(nsKestrum::PdfRectF r) override
    {
        // The corners are sorted before storing, so GetRect returns left not above right and
        // bottom not above top. The order in the array is the stored x0 y0 x1 y1.
        const double v[4] = {std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
                             std::max(r.bottom, r.top)};
        m_annot.set(AnnotField::Rect, AnnotValue::ofNumbers({v[0], v[1], v[2], v[3]}), true);
    }
    float GetOpacity() override
    {
        const double o = m_annot.number(AnnotField::Opacity, 1);
        // A stored opacity outside 0 to 1 reads as fully opaque, whereas the setter clamps:
        // setting 1.4 stores 1, and a stored -0.5 still reads as 1.
        return float(o >= 0 && o <= 1 ? o : 1);
    }
    void SetOpacity(float opacity) override
    {
        if (std::isfinite(opacity))
            m_annot.set(AnnotField::Opacity, AnnotValue::number(std::min(1.0f, std::max(0.0f, opacity))));
    }
    nsKestrum::IPDFAPDictionary* GetAPDictionary() override { return new (std::nothrow) APDictionary(m_annot); }

protected:
    // These helpers carry the typed classes below. What the setters read from the caller's object
    // still has to pass wellFormed, so a colour or point list of the wrong shape leaves the field
    // unchanged.
    nsKestrum::IPDFColor* color(AnnotField f) { return newColor(m_annot.get(f)); }
    void setColor(AnnotField f, nsKestrum::IPDFColor* c) { m_annot.set(f, readColor(c)); }
    nsKestrum::IPDFPointCollection* points(AnnotField f) { return newPoints(m_annot.get(f)); }
    void setPoints(AnnotField f, nsKestrum::IPDFPointCollection* p) { m_annot.set(f, readPoints(p)); }
    // Defaults to the main colour, which is the stroke colour of lines and shapes. Text boxes pass
    // their own field.
    nsKestrum::IPDFAPBorder* border(AnnotField colorField = AnnotField::Color)
    {
        return new (std::nothrow) Border(m_annot, colorField);
    }

    AnnotAccess m_annot;
};

// Adds nothing to the common rectangle, opacity and appearance dictionary.
class PlainAP final : public ApBase<nsKestrum::IPDFAP> {
public:
    using ApBase::ApBase;
};

// One class serves highlight, underline, squiggly and strike-out, since they keep the same fields:
// the marked quads and a colour.
class TextMarkupAP final : public ApBase<nsKestrum::IPDFAPTextMarkup> {
public:
    using ApBase::ApBase;
    nsKestrum::IPDFPointCollection* GetQuadPoints() override { return points(AnnotField::QuadPoints); }
    void SetQuadPoints(nsKestrum::IPDFPointCollection* p) override { setPoints(AnnotField::QuadPoints, p); }
    nsKestrum::IPDFColor* GetColor() override { return color(AnnotField::Color); }
    void SetColor(nsKestrum::IPDFColor* c) override { setColor(AnnotField::Color, c); }
};

class CaretAP final : public ApBase<nsKestrum::IPDFAPCaret> {
public:
    using ApBase::ApBase;
    nsKestrum::IPDFColor* GetColor() override { return color(AnnotField::Color); }
    void SetColor(nsKestrum::IPDFColor* c) override { setColor(AnnotField::Color, c); }
};

// Serves plain lines and arrows. The fill colour is the one used inside closed line endings.
class LineAP final : public ApBase<nsKestrum::IPDFAPLine> {
public:
    using ApBase::ApBase;
    nsKestrum::IPDFAPBorder* GetBorder() override { return border(); }
    nsKestrum::IPDFColor* GetFillColor() override { return color(AnnotField::InteriorColor); }
    void SetFillColor(nsKestrum::IPDFColor* c) override { setColor(AnnotField::InteriorColor, c); }
    nsKestrum::PdfLineF GetLinePoints() override
    {
        const AnnotValue v = m_annot.get(AnnotField::LinePoints);
        // All zeros stand for a missing line, so a caller cannot tell it from a line of zero
        // length at the origin.
        if (v.numbers.size() != 4)
            return {0, 0, 0, 0};
        return {float(v.numbers[0]), float(v.numbers[1]), float(v.numbers[2]), float(v.numbers[3])};
    }
    void SetLinePoints(nsKestrum::PdfLineF l) override
    {
        m_annot.set(AnnotField::LinePoints, AnnotValue::ofNumbers({l.x1, l.y1, l.x2, l.y2}));
    }
    uint64_t GetLineEndings() override { return packEndings(m_annot.get(AnnotField::LineEndings)); }
    void SetLineEndings(uint64_t e) override { m_annot.set(AnnotField::LineEndings, unpackEndings(e)); }
};

// Serves polygons and clouds; the vertices are stored as a flat list of x, y pairs.
class PolygonAP final : public ApBase<nsKestrum::IPDFAPPolygon> {
public:
    using ApBase::ApBase;
    nsKestrum::IPDFAPBorder* GetBorder() override { return border(); }
    nsKestrum::IPDFColor* GetFillColor() override { return color(AnnotField::InteriorColor); }
    void SetFillColor(nsKestrum::IPDFColor* c) override { setColor(AnnotField::InteriorColor, c); }
    nsKestrum::IPDFPointCollection* GetVertices() override { return points(AnnotField::Vertices); }
    void SetVertices(nsKestrum::IPDFPointCollection* p) override { setPoints(AnnotField::Vertices, p); }
};

// An open path, so it has line endings where the polygon has a fill colour.
class PolyLineAP final : public ApBase<nsKestrum::IPDFAPPolyLine> {
public:
    using ApBase::ApBase;
    nsKestrum::IPDFAPBorder* GetBorder() override { return border(); }
    nsKestrum::IPDFPointCollection* GetVertices() override { return points(AnnotField::Vertices); }
    void SetVertices(nsKestrum::IPDFPointCollection* p) override { setPoints(AnnotField::Vertices, p); }
    uint64_t GetLineEndings() override { return packEndings(m_annot.get(AnnotField::LineEndings)); }
    void SetLineEndings(uint64_t e) override { m_annot.set(AnnotField::LineEndings, unpackEndings(e)); }
};

// Serves squares and circles. The margins are kept in the order left, bottom, right, top, which
// the getter and the setter must share.
class RegionAP final : public ApBase<nsKestrum::IPDFAPRegion> {
public:
    using ApBase::ApBase;
    nsKestrum::IPDFAPBorder* GetBorder() override { return border(); }
    nsKestrum::IPDFColor* GetFillColor() override { return color(AnnotField::InteriorColor); }
    void SetFillColor(nsKestrum::IPDFColor* c) override { setColor(AnnotField::InteriorColor, c); }
    nsKestrum::PdfMarginsF GetMargins() override
    {
        const AnnotValue v = m_annot.get(AnnotField::Margins);
        if (v.numbers.size() != 4)
            return {0, 0, 0, 0};
        return {float(v.numbers[0]), float(v.numbers[1]), float(v.numbers[2]), float(v.numbers[3])};
    }
    void SetMargins(nsKestrum::PdfMarginsF m) override
    {
        m_annot.set(AnnotField::Margins, AnnotValue::ofNumbers({m.left, m.bottom, m.right, m.top}));
    }
};

// Ink exposes its colour directly and only a border style, not a whole border, but the style
// writes the same fields as a border's style view would.
class InkAP final : public ApBase<nsKestrum::IPDFAPInk> {
public:
    using ApBase::ApBase;
    nsKestrum::IPDFColor* GetColor() override { return color(AnnotField::Color); }
    void SetColor(nsKestrum::IPDFColor* c) override { setColor(AnnotField::Color, c); }
    nsKestrum::IPDFInkList* GetInkList() override { return newInkList(m_annot.get(AnnotField::InkList)); }
    void SetInkList(nsKestrum::IPDFInkList* strokes) override { m_annot.set(AnnotField::InkList, readInkList(strokes)); }
    nsKestrum::IPDFAPBorderStyle* GetBorderStyle() override { return new (std::nothrow) BorderStyle(m_annot); }
    void SetBorderStyle(nsKestrum::IPDFAPBorderStyle* style) override { copyStyle(m_annot, style); }
};

// Has no colour accessor of its own; the colour is reached through the border view.
class LinkAP final : public ApBase<nsKestrum::IPDFAPLink> {
public:
    using ApBase::ApBase;
    int GetHighlightMode() override
    {
        const double mode = m_annot.number(AnnotField::HighlightMode, 0);
        return int(mode);
    }
    void SetHighlightMode(int mode) override { m_annot.set(AnnotField::HighlightMode, AnnotValue::number(mode)); }
    nsKestrum::IPDFPointCollection* GetQuadPoints() override { return points(AnnotField::QuadPoints); }
    void SetQuadPoints(nsKestrum::IPDFPointCollection* p) override { setPoints(AnnotField::QuadPoints, p); }
    nsKestrum::IPDFAPBorder* GetBorder() override { return border(); }
};

class StampAP final : public ApBase<nsKestrum::IPDFAPStamp> {
public:
    using ApBase::ApBase;
    nsKestrum::IPDFColor* GetColor() override { return color(AnnotField::Color); }
    void SetColor(nsKestrum::IPDFColor* c) override { setColor(AnnotField::Color, c); }
    nsKestrum::IPDFByteString* GetStampName() override
    {
        // An absent name reads as an empty string.
        return newByteString(m_annot.get(AnnotField::StampName).text);
    }
    void SetStampName(nsKestrum::IPDFByteString* name) override
    {
        const std::string text = readBytes(name);
        // An empty name removes the field instead of storing empty text, so the annotation goes
        // back to having no stamp name.
        m_annot.set(AnnotField::StampName, text.empty() ? AnnotValue::none() : AnnotValue::ofText(text));
    }
};

// Text box and callout. The frame takes its colour from BorderColor, so changing it leaves the
// main annotation colour alone.
class FreeTextAP final : public ApBase<nsKestrum::IPDFAPFreeText> {
public:
    explicit FreeTextAP(AnnotAccess annot) : ApBase(annot), m_style(new (std::nothrow) TextStyle(annot)) {}
    nsKestrum::IPDFAPBorder* GetBorder() override { return border(AnnotField::BorderColor); }
    nsKestrum::IPDFAPTextStyle* GetTextStyle() override { return m_style.get(); }

private:
    PdfAutoPtr<TextStyle> m_style;
};

// Text without a frame: it has the text style of a text box but offers no border view.
class WriterAP final : public ApBase<nsKestrum::IPDFAPWriter> {
public:
    explicit WriterAP(AnnotAccess annot) : ApBase(annot), m_style(new (std::nothrow) TextStyle(annot)) {}
    nsKestrum::IPDFAPTextStyle* GetTextStyle() override { return m_style.get(); }

private:
    PdfAutoPtr<TextStyle> m_style;
};

} // namespace

nsKestrum::IPDFAP* newPlainAP(const AnnotAccess& annot)
{
    return new (std::nothrow) PlainAP(annot);
}

nsKestrum::IPDFAPLink* newLinkAP(const AnnotAccess& annot)
{
    return new (std::nothrow) LinkAP(annot);
}

// Maps a subtype to the class whose fields it uses, with related subtypes sharing one class. A new
// subtype needs a case here to get a typed object.
nsKestrum::IPDFAP* newTypedAP(const AnnotAccess& annot, int subtype)
{
    switch (subtype) {
    case SubtypeHighlight:
    case SubtypeUnderline:
    case SubtypeSquiggly:
    case SubtypeStrikeOut:
        return new (std::nothrow) TextMarkupAP(annot);
    case SubtypeCaret:
        return new (std::nothrow) CaretAP(annot);
    case SubtypeLine:
    case SubtypeArrow:
        return new (std::nothrow) LineAP(annot);
    case SubtypePolygon:
    case SubtypeCloud:
        return new (std::nothrow) PolygonAP(annot);
    case SubtypePolyLine:
        return new (std::nothrow) PolyLineAP(annot);
    case SubtypeSquare:
    case SubtypeCircle:
        return new (std::nothrow) RegionAP(annot);
    case SubtypeInk:
        return new (std::nothrow) InkAP(annot);
    case SubtypeLink:
        return new (std::nothrow) LinkAP(annot);
    case SubtypeStamp:
        return new (std::nothrow) StampAP(annot);
    case SubtypeFreeText:
    case SubtypeCallout:
        return new (std::nothrow) FreeTextAP(annot);
    case SubtypeTypeWriter:
        return new (std::nothrow) WriterAP(annot);
    default:
        // Notes, attachments, watermarks, redactions, the Other subtype and unknown numbers end
        // here. A failed allocation gives null as well, so null alone does not prove that the
        // subtype has no typed interface.
        return nullptr;
    }
}

} // namespace kestrum
