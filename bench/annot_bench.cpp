// Annotations of one page through the engine, for a PDF and an OFD page: drawing the
// appearances of N new annotations (shapes, then text boxes), then on the saved and reopened
// page listing them, hit-testing them the way the program does (from the top down, by their
// rectangles) and drawing every appearance again. Prints microseconds per annotation.
//   annot_bench [N=1000]
#include "MemoryStream.h"

#include <kestrum/kestrum.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace nsKestrum;
using bench::MemoryStream;

namespace {

using Clock = std::chrono::steady_clock;

// Fractional microseconds on the steady clock, which changes to the system time do not disturb.
double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A rectangle as five points, the last repeating the first to return to the start. GetType gives
// the first and last points codes of their own and the three between them the same one.
class Path : public CPdfUnknown<IPDFPathItems> {
public:
    Path(float x0, float y0, float x1, float y1) : m_p{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}} {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    int GetCount() override { return 5; }
    TPDFPoint<float> GetPoint(int i) override { return m_p[i]; }
    int GetType(int i) override { return i == 0 ? 6 : i == 4 ? 1 : 2; }

private:
    TPDFPoint<float> m_p[5];
};

// Owns its characters, so the pointer from GetData() holds as long as the object does. The length
// counts UTF-32 units without the ending null.
class Text : public CPdfUnknown<IPDFWideString> {
public:
    explicit Text(std::u32string s) : m_s(std::move(s)) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    const uint32_t* GetData() override { return reinterpret_cast<const uint32_t*>(m_s.c_str()); }
    int GetLength() override { return int(m_s.size()); }

private:
    std::u32string m_s;
};

// Answers an empty pointer when the engine cannot open the bytes, which callers must test.
PdfAutoPtr<IPDFDocument> openBytes(IPDFFactory* factory, std::vector<char> bytes)
{
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    PdfAutoPtr<IPDFStream> stream(new MemoryStream(std::move(bytes)));
    return doc->Open(stream.get(), nullptr, 0) == IPDFDocument::OpenSuccess ? doc : PdfAutoPtr<IPDFDocument>();
}

// With fresh set, asOfd picks the format to write; otherwise Save() is used and asOfd has no
// effect. A failed save gives an empty vector.
std::vector<char> save(IPDFDocument* doc, bool asOfd, bool fresh)
{
    // The plain pointer is kept to reach data(), which the interface lacks; hold owns the stream,
    // and the bytes are copied out before it lets go.
    auto* stream = new MemoryStream(std::vector<char>());
    PdfAutoPtr<IPDFStream> hold(stream);
    const bool ok = fresh ? (asOfd ? doc->SaveAsOfd(stream, 0, nullptr) : doc->SaveAsPdf(stream, 0, nullptr))
                          : doc->Save(stream, nullptr);
    return ok ? stream->data() : std::vector<char>();
}

// One page of A4, blank.
PdfAutoPtr<IPDFDocument> blank(IPDFFactory* factory, bool ofd)
{
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    doc->InitNew();
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage>(pages->AppendPage());
    // Saved and opened again, so that the page comes from a real file of the wanted format.
    return openBytes(factory, save(doc.get(), ofd, true));
}

// Squares of 12 at a pitch of 14, 40 to a row and 57 rows: i = 41 starts at (34, 34). The last
// ends at (578, 816), inside A4. From i = 2280 on the places repeat and annotations overlap.
PdfRectF cell(int i)
{
    const float x = 20 + float(i % 40) * 14, y = 20 + float((i / 40) % 57) * 14;
    return {x, x + 12, y, y + 12};
}

// Draws an appearance as the program does: a form over the rectangle, a frame, optionally text.
bool draw(IPDFDocument* doc, IPDFAP* ap, bool text)
{
    PdfAutoPtr<IPDFObjectFactory> factory(doc->GetObjectFactory());
    // The rectangle is read from the appearance, so the caller must have set it before.
    const PdfRectF r = ap->GetRect();
    PdfAutoPtr<IPDFAPStream> form(factory->CreateForm(r));
    PdfAutoPtr<IPDFContentBuilder> b(form->GetContentBuilder());
    const float red[3] = {1, 0, 0};
    b->SetAlpha(1, 1);
    b->SetStrokeColor(2, red, 3);
    b->SetLineWidth(1);
    // Inset by 1 so that the stroke, half a unit to either side, stays inside the form: a cell
    // from 20 to 32 gets its frame at 21 and 31.
    PdfAutoPtr<IPDFPathItems> path(new Path(r.left + 1, r.bottom + 1, r.right - 1, r.top - 1));
    b->DrawPath(1, path.get());
    if (text) {
        PdfAutoPtr<IPDFTextWriter> writer(form->GetTextWriter());
        IPDFTextBlock* raw = nullptr;
        // The block comes back through a plain pointer, taken over by an auto pointer at once. If
        // it cannot be made, the form keeps just its frame.
        if (writer->CreateTextBlock(&raw, {1, 0, 0, -1, 0, 0}, {r.left, r.top}, {r.right, r.bottom}, nullptr, nullptr, 4)) {
            PdfAutoPtr<IPDFTextBlock> block(raw);
            PdfAutoPtr<IPDFTextPosition> pos(block->GetPositionAt({r.left, r.top}));
            TextRunAttributes run = {};
            run.size = 4;
            run.alignment = 1;
            PdfAutoPtr<IPDFWideString> s(new Text(U"文本 box"));
            block->InsertText(s.get(), pos.get(), &run);
        }
    }
    // The drawing is finished and the form committed before the form is set as the appearance.
    b->Finish();
    form->Commit();
    PdfAutoPtr<IPDFAPDictionary> dict(ap->GetAPDictionary());
    return PdfAutoPtr<IPDFUnknown>(dict->SetAppearance(0, form.get())).get() != nullptr;
}

// Each phase prints its own line. A document that cannot be made or reopened ends the run for that
// format, and the other format still runs.
void run(IPDFFactory* factory, bool ofd, int n)
{
    const char* name = ofd ? "ofd" : "pdf";
    PdfAutoPtr<IPDFDocument> doc = blank(factory, ofd);
    if (!doc) {
        std::printf("%s: cannot make a blank document\n", name);
        return;
    }
    {
        PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
        PdfAutoPtr<IPDFPageAnnots> list(page->GetAnnots());
        auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            // Every fourth annotation is a text box, subtype 3: 250 of 1000. The redraw below
            // tells them apart by the same number.
            PdfAutoPtr<IPDFPageAnnotIterator> it(list->AddAnnot(i % 4 == 3 ? 3 : 8));
            PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
            PdfAutoPtr<IPDFAP> ap(PdfAutoPtr<IPDFAnnot>(entry->GetAnnot())->GetTypedAP());
            ap->SetRect(cell(i));
            draw(doc.get(), ap.get(), i % 4 == 3);
        }
        std::printf("%s: create and draw        %8.1f us per annotation\n", name, microsSince(start) / n);
    }
    // The later phases work on annotations read back from saved bytes, not on the objects just
    // created.
    PdfAutoPtr<IPDFDocument> reopened = openBytes(factory, save(doc.get(), ofd, false));
    if (!reopened) {
        std::printf("%s: cannot reopen\n", name);
        return;
    }
    PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(reopened->GetPages())->GetPage(0));
    PdfAutoPtr<IPDFPageAnnots> list(page->GetAnnots());

    const int rounds = 10;
    auto start = Clock::now();
    long seen = 0;
    for (int round = 0; round < rounds; ++round) {
        PdfAutoPtr<IPDFPageAnnotIterator> it(list->Begin());
        while (it->MoveNext()) {
            PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
            // Adding to seen uses both answers, and the printed count shows whether all n were
            // found: 10 rounds over 1000 give 10000, printed as 1000.
            seen += entry->GetId() > 0 && entry->GetSubtype() > 0;
        }
    }
    std::printf("%s: list                   %8.2f us per annotation (%ld listed)\n", name,
                microsSince(start) / double(rounds * n), seen / rounds);

    // Hit tests from the top down to the annotation under a point, as the program walks.
    const int points = 50;
    start = Clock::now();
    long visited = 0;
    for (int k = 0; k < points; ++k) {
        // Steps of 37 spread the targets over the list: with n = 1000 they are 0, 37, 74 and so
        // on, the last being 1813 % 1000 = 813. The point tested is the middle of the cell.
        const PdfRectF target = cell((k * 37) % n);
        const float x = (target.left + target.right) / 2, y = (target.bottom + target.top) / 2;
        PdfAutoPtr<IPDFPageAnnotIterator> it(list->End());
        while (it->MovePrevious()) {
            // Counted before the appearance is looked at, so entries without one are part of the
            // average too.
            ++visited;
            PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
            PdfAutoPtr<IPDFAnnot> annot(entry->GetAnnot());
            PdfAutoPtr<IPDFAP> ap(annot->GetAP());
            if (!ap)
                continue;
            const PdfRectF r = ap->GetRect();
            if (x >= r.left && x <= r.right && y >= r.bottom && y <= r.top)
                break;
        }
    }
    std::printf("%s: hit test               %8.2f us per annotation visited (%ld visited)\n", name,
                microsSince(start) / double(visited), visited);

    start = Clock::now();
    // The average divides by the annotations met in this walk, not by n.
    int i = 0, texts = 0;
    PdfAutoPtr<IPDFPageAnnotIterator> it(list->Begin());
    while (it->MoveNext()) {
        PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
        PdfAutoPtr<IPDFAP> ap(PdfAutoPtr<IPDFAnnot>(entry->GetAnnot())->GetTypedAP());
        const bool text = entry->GetSubtype() == 3;
        texts += text;
        draw(reopened.get(), ap.get(), text);
        ++i;
    }
    std::printf("%s: regenerate appearances %8.1f us per annotation (%d, %d with text)\n", name,
                microsSince(start) / i, i, texts);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, so that ends in the usage message too.
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: %s [N=1000]\n", argv[0]);
        return 2;
    }
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    // Done before either run, so loading the fonts is not part of a timing.
    factory->LoadSystemFonts(); // as the program does at start-up
    run(factory.get(), false, n);
    run(factory.get(), true, n);
    return 0;
}
