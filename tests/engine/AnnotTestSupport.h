// Program-side values for annotation tests: colours, point and number collections, path items,
// byte buffers and layout parameters, as the program hands them to the engine.
#pragma once

#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "PdfBytes.h"

#include <QPointF>
#include <QVector>

#include <vector>

namespace enginetest {

// The component count of 3 has to match the three floats that TestColor writes.
class TestColorSpace : public nsKestrum::CPdfUnknown<nsKestrum::IPDFColorSpace> {
public:
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    int GetKind() override { return 2; }
    int64_t GetComponentCount() override { return 3; }
    int Reserved1() override { return 0; }
    int Reserved2() override { return 0; }
};

// An RGB colour of kind 2, as the program makes them.
class TestColor : public nsKestrum::CPdfUnknown<nsKestrum::IPDFColor> {
public:
    TestColor(float r, float g, float b) : m_c{r, g, b} {}
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    // Every call makes a new space and passes its reference to the caller, so two calls give
    // different pointers; compare kinds, not addresses.
    nsKestrum::IPDFColorSpace* GetColorSpace() override { return new TestColorSpace; }
    nsKestrum::IPDFColor* Clone() override { return new TestColor(m_c[0], m_c[1], m_c[2]); }
    int GetComponentCount() override { return 3; }
    // The caller provides room for three floats; null is refused and nothing is written.
    bool GetComponents(float* out) override
    {
        if (!out)
            return false;
        for (int i = 0; i < 3; ++i)
            out[i] = m_c[i];
        return true;
    }

private:
    float m_c[3];
};

// The values are stored as given, without clamping to 0..1.
inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor> rgb(float r, float g, float b)
{
    return nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor>(new TestColor(r, g, b));
}

// Components of an engine colour (empty for none); the reference is released.
inline QVector<float> components(nsKestrum::IPDFColor* color)
{
    // Adopted before the null check so that every return path releases the colour.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor> hold(color);
    QVector<float> v;
    if (!color)
        return v;
    // Sized first because GetComponents writes straight into the vector. Its result is ignored; if
    // it fails, the zeros from resize remain.
    v.resize(color->GetComponentCount());
    color->GetComponents(v.data());
    return v;
}

using TestPoints = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFPointCollection,
                                                         std::vector<nsKestrum::TPDFPoint<float>>, nsKestrum::PointGUID>;
using TestInts = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFIntCollection, std::vector<int>, nsKestrum::IntGUID>;
using TestInk = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFInkList,
                                                      std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFPointCollection>>,
                                                      nsKestrum::PointCollectionGUID>;

inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFPointCollection> points(const QVector<QPointF>& pts)
{
    // Kept as the concrete type while filling, because items() is called on the implementation;
    // the returned pointer then adopts the object.
    auto* c = new TestPoints;
    // Coordinates are narrowed from double to float, so a value such as 0.1 does not come back
    // exactly.
    for (const QPointF& p : pts)
        c->items().push_back({float(p.x()), float(p.y())});
    return nsKestrum::PdfAutoPtr<nsKestrum::IPDFPointCollection>(c);
}

// Order and duplicates are kept; an empty vector gives an empty collection, not null.
inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFIntCollection> ints(const QVector<int>& values)
{
    auto* c = new TestInts;
    for (int v : values)
        c->items().push_back(v);
    return nsKestrum::PdfAutoPtr<nsKestrum::IPDFIntCollection>(c);
}

// Each stroke becomes a point collection of its own, held by the list and released with it. An
// empty stroke keeps its place.
inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFInkList> inkList(const QVector<QVector<QPointF>>& strokes)
{
    auto* c = new TestInk;
    for (const auto& s : strokes)
        c->items().push_back(points(s));
    return nsKestrum::PdfAutoPtr<nsKestrum::IPDFInkList>(c);
}

// The points of an engine collection; the reference is released.
inline QVector<QPointF> toPoints(nsKestrum::IPDFPointCollection* c)
{
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPointCollection> hold(c);
    QVector<QPointF> out;
    if (!c)
        return out;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::TPDFPoint<float>>> it(c->Begin());
    // A null iterator ends the loop at once, so a failing Begin looks the same as an empty
    // collection.
    while (it && it->MoveNext()) {
        const auto p = it->Current();
        out << QPointF(p.x, p.y);
    }
    return out;
}

// Uses up the caller's reference, so the pointer must not be used afterwards unless another
// reference is held.
inline QVector<int> toInts(nsKestrum::IPDFIntCollection* c)
{
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFIntCollection> hold(c);
    QVector<int> out;
    if (!c)
        return out;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFIterator<int>> it(c->Begin());
    while (it && it->MoveNext())
        out << it->Current();
    return out;
}

inline QVector<QVector<QPointF>> toInk(nsKestrum::IPDFInkList* c)
{
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFInkList> hold(c);
    QVector<QVector<QPointF>> out;
    if (!c)
        return out;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::IPDFPointCollection*>> it(c->Begin());
    // toPoints releases the reference that Current handed out, so no holder is needed here. A null
    // stroke becomes an empty vector, which keeps the stroke count right.
    while (it && it->MoveNext())
        out << toPoints(it->Current());
    return out;
}

// Path items: 6 move, 2 line, 4 curve points, 1 close.
class TestPath : public nsKestrum::CPdfUnknown<nsKestrum::IPDFPathItems> {
public:
    struct Item {
        float x, y;
        int type;
    };
    explicit TestPath(QVector<Item> items) : m_items(std::move(items)) {}
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    int GetCount() override { return m_items.size(); }
    // The index must lie between 0 and GetCount() - 1; unlike CPdfPathItems_Realize, nothing here
    // maps other values to a default.
    nsKestrum::TPDFPoint<float> GetPoint(int i) override { return {m_items[i].x, m_items[i].y}; }
    int GetType(int i) override { return m_items[i].type; }

private:
    QVector<Item> m_items;
};

// A closed rectangle path.
inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFPathItems> rectPath(float x0, float y0, float x1, float y1)
{
    // The close item repeats the start point, so there are five items: rectPath(0, 0, 10, 5) gives
    // (0,0), (10,0), (10,5), (0,5) and (0,0) again.
    return nsKestrum::PdfAutoPtr<nsKestrum::IPDFPathItems>(
        new TestPath({{x0, y0, 6}, {x1, y0, 2}, {x1, y1, 2}, {x0, y1, 2}, {x0, y0, 1}}));
}

// Bytes the engine reads during one call.
class TestBuffer : public nsKestrum::CPdfUnknown<nsKestrum::IPDFBuffer> {
public:
    explicit TestBuffer(QByteArray data) : m_data(std::move(data)) {}
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    // The non-const data() detaches from any array that shares the bytes, so writes through the
    // pointer do not reach the caller's copy. The pointer is valid while this buffer lives.
    uint8_t* GetData() override { return reinterpret_cast<uint8_t*>(m_data.data()); }
    uint64_t GetSize() override { return uint64_t(m_data.size()); }

private:
    QByteArray m_data;
};

// The page layout parameters the program gives the text writer.
class TestLayoutParams : public nsKestrum::CPdfUnknown<nsKestrum::IPDFPageLayoutParams> {
public:
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    float GetParamA() override { return 0.1f; }
    float GetParamB() override { return 0.7f; }
    float GetParamC() override { return 4.0f; }
    float GetParamD() override { return 2.0f; }
    float GetParamE() override { return 1.0f; }
    float GetParamF() override { return 0.12f; }
    float GetParamG() override { return 0.23f; }
    bool GetFlag() override { return false; }
    // Each call creates a new string whose reference belongs to the caller, whereas GetTextData
    // lends a pointer into this object.
    nsKestrum::IPDFWideString* GetText() override { return new WideText("\n"); }
    nsKestrum::IPDFUnknown* GetObject() override { return nullptr; }
    const uint32_t* GetTextData() override { return m_text; }
    // Counts the line feed but not the zero behind it.
    int GetTextLength() override { return 1; }

private:
    // The same text as GetText returns: code 10 is the line feed, followed by a terminator.
    uint32_t m_text[2] = {10, 0};
};

// A one-page PDF of A4 size without content.
inline QByteArray blankPdf()
{
    // The references rely on the objects being numbered from 1 in list order: catalog 1, page tree
    // 2, page 3. Reordering the strings would break them. A4 is about 595 by 842 units at 72 per
    // inch.
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> >>"});
}

// A one-page OFD of A4 size without content.
inline QByteArray blankOfd()
{
    return zipArchive(ofdFiles(QByteArray()));
}

// The document itself must not be null, but each later step passes a null on, so a missing page
// list or page gives a null result. The page list and the page are released on return; the caller
// keeps just the annotation list.
inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots> pageAnnots(nsKestrum::IPDFDocument* doc, int index = 0)
{
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> pages(doc->GetPages());
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page(pages ? pages->GetPage(index) : nullptr);
    return nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnots>(page ? page->GetAnnots() : nullptr);
}

// The entries of a list in order (null entries kept).
inline QVector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>> entries(nsKestrum::IPDFPageAnnots* list)
{
    QVector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>> out;
    // The list is only borrowed, unlike in toPoints and toInts, so the caller can go on using it.
    if (!list)
        return out;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnotIterator> it(list->Begin());
    // Each holder adopts the reference from Current. Null entries stay in, so an index into the
    // result matches the position in the list.
    while (it && it->MoveNext())
        out << nsKestrum::PdfAutoPtr<nsKestrum::IPDFPageAnnot>(it->Current());
    return out;
}

// Saves into a new memory stream and gives its bytes; empty on failure.
inline QByteArray saved(nsKestrum::IPDFDocument* doc)
{
    MemoryStream* stream = new MemoryStream;
    // Adopts the stream so that both returns free it; the raw pointer remains for data(), which is
    // read before the holder goes.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFStream> hold(stream);
    // Whatever was written before a failure is dropped, so a test sees either the whole output or
    // nothing.
    if (!doc->Save(stream, nullptr))
        return QByteArray();
    return stream->data();
}

// Saves as PDF into a new memory stream and gives its bytes; empty on failure.
inline QByteArray savedAsPdf(nsKestrum::IPDFDocument* doc)
{
    MemoryStream* stream = new MemoryStream;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFStream> hold(stream);
    // Failure is reported in the same way as in saved(), so check for an empty result before
    // parsing the bytes.
    if (!doc->SaveAsPdf(stream, 0, nullptr))
        return QByteArray();
    return stream->data();
}

} // namespace enginetest
