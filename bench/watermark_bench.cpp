// Adding and then removing one text watermark on every page of generated PDF and OFD documents
// of n and 2n pages (made as view_bench makes its documents), best of three runs each: the time
// and the heap memory the change holds above the opened document's (the larger of the figures
// after adding and after removing). Linear work takes about twice as long for 2n.
// This drives the engine alone, as the program's watermark command does on its worker.
//   watermark_bench [PAGES=500]
#include "BenchSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace nsKestrum;
using bench::MemoryStream;

namespace {

using PageSet = CPdfReadOnlyCollectionImpl<IPDFWatermarkPages, std::vector<long>, OFDWatermarkPageGUIDGetter>;

class Text : public CPdfUnknown<IPDFWideString> {
public:
    explicit Text(std::u32string text) : m_text(std::move(text)) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    const uint32_t* GetData() override { return reinterpret_cast<const uint32_t*>(m_text.c_str()); }
    int GetLength() override { return int(m_text.size()); }

private:
    std::u32string m_text;
};

// Heap memory in use, MiB (the process's resident peak cannot be started anew everywhere).
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

PdfAutoPtr<IPDFWatermark> watermarkOn(IPDFFactory* factory, int pages)
{
    PdfAutoPtr<IPDFWatermarkFactory> make(factory->CreateWatermarkFactory());
    PdfAutoPtr<IPDFWatermark> w(make->CreateWatermark());
    PdfAutoPtr<IPDFWatermarkTextContent> content(make->CreateTextContent());
    PdfAutoPtr<IPDFWatermarkText> value(make->CreateTextValue());
    PdfAutoPtr<Text> text(new Text(U"内部资料 CONFIDENTIAL"));
    value->SetText(text.get());
    content->SetText(value.get());
    w->SetContent(content.get());
    w->SetScale(-0.5f);
    w->SetRotation(45);
    w->SetOpacity(0.3f);
    std::vector<long> all;
    for (int i = 0; i < pages; ++i)
        all.push_back(i);
    PdfAutoPtr<PageSet> set(new PageSet(all));
    w->SetPages(set.get());
    return w;
}

struct Run {
    double seconds = 0;
    double memory = 0; // MiB above the opened document
};

// One add and remove on every page of the document in the bytes; false when a step failed.
bool runOnce(IPDFFactory* factory, const std::vector<char>& bytes, int pages, Run* out)
{
    PdfAutoPtr<MemoryStream> in(new MemoryStream(bytes));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return false;
    PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
    if (!list || !list->Load(nullptr))
        return false;
    const double opened = heapInUse();
    const auto start = std::chrono::steady_clock::now();
    PdfAutoPtr<IPDFWatermark> w = watermarkOn(factory, pages);
    PdfAutoPtr<IPDFWatermarkChange> add(list->Add(w.get()));
    if (!add || !add->Redo(nullptr) || list->GetCount() != 1)
        return false;
    double peak = heapInUse();
    PdfAutoPtr<IPDFWatermark> stored(list->GetAt(0));
    PdfAutoPtr<IPDFWatermarkPages> marked(stored->GetPages());
    if (!marked || marked->GetCount() != pages)
        return false;
    PdfAutoPtr<IPDFWatermarkChange> remove(list->Remove(stored.get()));
    if (!remove || !remove->Redo(nullptr) || list->GetCount() != 0)
        return false;
    out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, heapInUse());
    out->memory = peak - opened;
    doc->Close();
    return true;
}

bool best(IPDFFactory* factory, const std::vector<char>& bytes, int pages, Run* out)
{
    for (int i = 0; i < 3; ++i) {
        Run run;
        if (!runOnce(factory, bytes, pages, &run))
            return false;
        if (i == 0 || run.seconds < out->seconds)
            out->seconds = run.seconds;
        if (i == 0 || run.memory < out->memory)
            out->memory = run.memory;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 500;
    if (n <= 0) {
        std::fprintf(stderr, "usage: watermark_bench [PAGES=500]\n");
        return 2;
    }
    QTemporaryDir dir;
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    if (!factory || !dir.isValid())
        return 1;
    factory->LoadSystemFonts();
    int failures = 0;
    for (bool ofd : {false, true}) {
        Run runs[2];
        for (int k = 0; k < 2; ++k) {
            const int pages = n * (k + 1);
            const QString path = dir.filePath(QStringLiteral("doc-%1.%2").arg(pages).arg(ofd ? "ofd" : "pdf"));
            QFile file(path);
            if (!bench::generate(factory.get(), pages, ofd, path) || !file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot generate %d pages\n", pages);
                return 1;
            }
            const QByteArray data = file.readAll();
            if (!best(factory.get(), std::vector<char>(data.begin(), data.end()), pages, &runs[k])) {
                std::fprintf(stderr, "%s, %d pages: a watermark change failed\n", ofd ? "OFD" : "PDF", pages);
                return 1;
            }
            std::printf("%s %5d pages: add and remove %.3f s, %.2f MiB above the opened document\n",
                        ofd ? "OFD" : "PDF", pages, runs[k].seconds, runs[k].memory);
        }
        const double timeRatio = runs[1].seconds / runs[0].seconds;
        const double memoryRatio = runs[0].memory > 0 ? runs[1].memory / runs[0].memory : 1;
        const bool ok = timeRatio <= 2.2 && memoryRatio <= 1.1;
        std::printf("%s: 2n/n time %.2f (target <= 2.2), memory %.2f (target <= 1.1): %s\n", ofd ? "OFD" : "PDF",
                    timeRatio, memoryRatio, ok ? "met" : "missed");
        failures += ok ? 0 : 1;
    }
    return failures ? 1 : 0;
}
