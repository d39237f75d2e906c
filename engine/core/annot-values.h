// Value objects the annotation interfaces hand out (colours, point and number collections, ink
// lists) and the reading of the callers' ones.
#pragma once

#include <kestrum/annots.h>

#include "annot-fields.h"
#include "appearance-program.h"
#include "object.h"

#include <type_traits>
#include <vector>

namespace kestrum {

// Kind equals the component count (1 gray, 3 RGB, 4 CMYK).
class ColorSpace final : public EngineObject<nsKestrum::IPDFColorSpace> {
public:
    explicit ColorSpace(int n) : m_n(n) {}
    int GetKind() override { return m_n; }
    int64_t GetComponentCount() override { return m_n; }
    int Reserved1() override { return 0; }
    int Reserved2() override { return 0; }

private:
    int m_n;
};

class Color final : public EngineObject<nsKestrum::IPDFColor> {
public:
    explicit Color(const ApColor& c) : m_color(c) {}
    nsKestrum::IPDFColorSpace* GetColorSpace() override;
    nsKestrum::IPDFColor* Clone() override;
    int GetComponentCount() override { return m_color.n; }
    bool GetComponents(float* out) override;

private:
    ApColor m_color;
};

using PointCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFPointCollection, std::vector<nsKestrum::TPDFPoint<float>>,
                                          nsKestrum::PointGUID>;
using IntCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFIntCollection, std::vector<int>, nsKestrum::IntGUID>;
using InkCollection =
    nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFInkList,
                                          std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFPointCollection>>,
                                          nsKestrum::PointCollectionGUID>;

// Calls f with each element a caller's collection hands out (pointer elements with their new
// reference), at most limit of them.
template <class Collection, class F>
void forEachElement(Collection* collection, size_t limit, F&& f)
{
    if (!collection)
        return;
    nsKestrum::PdfAutoPtr<typename std::remove_pointer<decltype(collection->Begin())>::type> it(collection->Begin());
    for (size_t n = 0; it && n < limit && it->MoveNext(); ++n)
        f(it->Current());
}

// New engine values (one reference for the caller); null for an absent value.
nsKestrum::IPDFColor* newColor(const AnnotValue& value);
nsKestrum::IPDFPointCollection* newPoints(const AnnotValue& value);
nsKestrum::IPDFIntCollection* newInts(const AnnotValue& value);
nsKestrum::IPDFInkList* newInkList(const AnnotValue& value);

// A caller's values as field values (copied during the call); null callers' objects are
// absent values.
AnnotValue readColor(nsKestrum::IPDFColor* color);
ApColor readApColor(nsKestrum::IPDFColor* color);
AnnotValue readPoints(nsKestrum::IPDFPointCollection* points);
AnnotValue readInts(nsKestrum::IPDFIntCollection* ints);
AnnotValue readInkList(nsKestrum::IPDFInkList* strokes);
ApColor toApColor(const AnnotValue& value);

} // namespace kestrum
