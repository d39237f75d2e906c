// Renders every page of an OFD or PDF file through the engine and prints pages per second.
//   render_bench FILE [DPI] [ROUNDS] [THREADS]
// With several threads, each takes the next page from a shared counter: all of them render the
// one open document with renderers of the one factory, as the page view and the thumbnails do.
#include "MemoryStream.h"

#include <kestrum/kestrum.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace nsKestrum;
using bench::MemoryStream;

namespace {

// Renders pages taken from next until every page of every round is done; answers the pages drawn.
int renderPages(IPDFFactory* factory, IPDFDocPages* pages, int total, float scale, std::atomic<int>* next)
{
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    const int count = pages->GetCount();
    int rendered = 0;
    for (int n = next->fetch_add(1); n < total; n = next->fetch_add(1)) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(n % count));
        // Each round starts from the file: nothing cached from the round before.
        PdfAutoPtr<IPDFRenderCache> cache(page->GetRenderCache());
        cache->Clear();
        const PdfSizeF size = page->GetSize();
        const unsigned w = unsigned(size.width * scale + 0.5f), h = unsigned(size.height * scale + 0.5f);
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, w ? w : 1, h ? h : 1, 0));
        if (!bitmap)
            continue;
        bitmap->Fill(0xFFFFFFFF);
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        const PdfMatrix m = page->GetRenderMatrix(0, 0, 0, float(bitmap->GetWidth()), float(bitmap->GetHeight()));
        if (renderer->RenderPage(page.get(), 7, 0, device.get(), m, nullptr))
            ++rendered;
    }
    return rendered;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [DPI=96] [ROUNDS=1] [THREADS=1]\n", argv[0]);
        return 2;
    }
    const float dpi = argc > 2 ? float(std::atof(argv[2])) : 96.0f;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    const int threads = argc > 4 ? std::atoi(argv[4]) : 1;
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.empty() || dpi <= 0 || rounds <= 0 || threads <= 0 || threads > 64) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    PdfAutoPtr<IPDFStream> stream(new MemoryStream(std::move(data)));
    if (doc->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    const int count = pages->GetCount();
    const int total = count * rounds;
    const float scale = dpi / 72.0f;

    std::atomic<int> next{0};
    std::atomic<int> rendered{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back([&] { rendered += renderPages(factory.get(), pages.get(), total, scale, &next); });
    rendered += renderPages(factory.get(), pages.get(), total, scale, &next);
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d pages at %.0f dpi on %d thread(s) in %.3f s: %.2f pages/s\n", argv[1], rendered.load(),
                double(dpi), threads, seconds, seconds > 0 ? rendered / seconds : 0.0);
    return rendered == total ? 0 : 1;
}
