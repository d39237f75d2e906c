// Renders every page of an OFD or PDF file through the engine and prints pages per second.
//   render_bench FILE [DPI] [ROUNDS]
#include "MemoryStream.h"

#include <kestrum/kestrum.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace nsKestrum;
using bench::MemoryStream;


int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [DPI=96] [ROUNDS=1]\n", argv[0]);
        return 2;
    }
    const float dpi = argc > 2 ? float(std::atof(argv[2])) : 96.0f;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    std::ifstream file(argv[1], std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.empty() || dpi <= 0 || rounds <= 0) {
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
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    const int count = pages->GetCount();
    const float scale = dpi / 72.0f;

    int rendered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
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
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d pages at %.0f dpi in %.3f s: %.2f pages/s\n", argv[1], rendered, double(dpi), seconds,
                seconds > 0 ? rendered / seconds : 0.0);
    return rendered == count * rounds ? 0 : 1;
}
