/*
 * Converts between the neutral AnnotValue and the colour and collection objects of the public
 * interface. The new functions build fresh objects for a caller; the read functions copy a
 * caller's collections through forEachElement, replacing coordinates that are not finite by 0 and
 * stopping at kMaxElements. Colours pass through apColor in both directions, so a colour that
 * comes out has 1, 3 or 4 components between 0 and 1.
 */
#include "annot-values.h"

#include <cmath>
#include <new>

namespace kestrum {

namespace {

// Most elements read from one caller collection.
constexpr size_t kMaxElements = 1 << 20;

double finite(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

nsKestrum::IPDFColorSpace* Color::GetColorSpace()
{
    return new (std::nothrow) ColorSpace(m_color.n);
}

nsKestrum::IPDFColor* Color::Clone()
{
    return new (std::nothrow) Color(m_color);
}

bool Color::GetComponents(float* out)
{
    if (!out)
        return false;
    for (int i = 0; i < m_color.n; ++i)
        out[i] = m_color.v[i];
    return true;
}

// An absent value, or one with a count other than 1, 3 or 4, gives n = 0, which newColor turns
// into null.
ApColor toApColor(const AnnotValue& value)
{
    ApColor c;
    if (!value.present)
        return c;
    std::vector<float> v(value.numbers.begin(), value.numbers.end());
    return apColor(v.data(), int(v.size()));
}

nsKestrum::IPDFColor* newColor(const AnnotValue& value)
{
    const ApColor c = toApColor(value);
    return c.n ? new (std::nothrow) Color(c) : nullptr;
}

nsKestrum::IPDFPointCollection* newPoints(const AnnotValue& value)
{
    auto* points = new (std::nothrow) PointCollection();
    if (!points)
        return nullptr;
    // An odd last number has no partner and is dropped: five numbers give two points.
    for (size_t i = 0; i + 1 < value.numbers.size(); i += 2)
        points->items().push_back({float(value.numbers[i]), float(value.numbers[i + 1])});
    return points;
}

nsKestrum::IPDFIntCollection* newInts(const AnnotValue& value)
{
    auto* ints = new (std::nothrow) IntCollection();
    if (!ints)
        return nullptr;
    for (double v : value.numbers)
        ints->items().push_back(int(std::lround(v)));
    return ints;
}

nsKestrum::IPDFInkList* newInkList(const AnnotValue& value)
{
    auto* ink = new (std::nothrow) InkCollection();
    if (!ink)
        return nullptr;
    // Runs on across the strokes: counts 2 and 1 over six numbers take positions 0 to 3, then 4
    // and 5. When the numbers run out, the stroke ends short.
    size_t at = 0;
    for (int count : value.counts) {
        auto* stroke = new (std::nothrow) PointCollection();
        if (!stroke)
            break;
        for (int i = 0; i < count && at + 1 < value.numbers.size(); ++i, at += 2)
            stroke->items().push_back({float(value.numbers[at]), float(value.numbers[at + 1])});
        ink->items().emplace_back(stroke);
    }
    return ink;
}

ApColor readApColor(nsKestrum::IPDFColor* color)
{
    ApColor c;
    if (!color)
        return c;
    const int n = color->GetComponentCount();
    // Checked before GetComponents, which writes into a buffer of four floats.
    if (n != 1 && n != 3 && n != 4)
        return c;
    float v[4] = {0, 0, 0, 0};
    if (!color->GetComponents(v))
        return c;
    return apColor(v, n);
}

AnnotValue readColor(nsKestrum::IPDFColor* color)
{
    const ApColor c = readApColor(color);
    if (!c.n)
        return AnnotValue::none();
    std::vector<double> v;
    for (int i = 0; i < c.n; ++i)
        v.push_back(c.v[i]);
    return AnnotValue::ofNumbers(std::move(v));
}

AnnotValue readPoints(nsKestrum::IPDFPointCollection* points)
{
    AnnotValue value;
    value.present = true;
    forEachElement(points, kMaxElements, [&](nsKestrum::TPDFPoint<float> p) {
        value.numbers.push_back(finite(p.x));
        value.numbers.push_back(finite(p.y));
    });
    return value;
}

AnnotValue readInts(nsKestrum::IPDFIntCollection* ints)
{
    AnnotValue value;
    value.present = true;
    forEachElement(ints, kMaxElements, [&](int v) { value.numbers.push_back(v); });
    return value;
}

AnnotValue readInkList(nsKestrum::IPDFInkList* strokes)
{
    AnnotValue value;
    value.present = true;
    forEachElement(strokes, kMaxElements, [&](nsKestrum::IPDFPointCollection* stroke) {
        // Takes over the reference that came with the element, so it is released on the early
        // return as well.
        nsKestrum::PdfAutoPtr<nsKestrum::IPDFPointCollection> hold(stroke);
        if (!stroke)
            return;
        int count = 0;
        forEachElement(stroke, kMaxElements, [&](nsKestrum::TPDFPoint<float> p) {
            value.numbers.push_back(finite(p.x));
            value.numbers.push_back(finite(p.y));
            ++count;
        });
        // Added once per stroke, also as 0 for an empty one, so that newInkList can split the flat
        // coordinates again. A null stroke adds neither count nor coordinates.
        value.counts.push_back(count);
    });
    return value;
}

} // namespace kestrum
