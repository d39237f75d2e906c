// Renders every page of an OFD or PDF file through the engine and prints pages per second.
//   render_bench FILE [DPI] [ROUNDS]
#include <kestrum/kestrum.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace nsKestrum;

namespace {

class MemoryStream : public CPdfUnknown<IPDFStream> {
public:
    explicit MemoryStream(std::vector<char> data) : m_data(std::move(data)) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsReadable() override { return true; }
    bool IsWritable() override { return false; }
    bool Flush() override { return true; }
    int64_t GetSize() override { return int64_t(m_data.size()); }
    bool SetSize(int64_t) override { return false; }
    uint64_t Read(void* buffer, uint64_t length) override
    {
        const uint64_t left = m_pos < m_data.size() ? m_data.size() - m_pos : 0;
        const uint64_t n = length < left ? length : left;
        std::memcpy(buffer, m_data.data() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    int64_t Seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == 1 ? int64_t(m_pos) : origin == 2 ? int64_t(m_data.size()) : 0;
        m_pos = uint64_t(base + offset);
        return int64_t(m_pos);
    }
    int64_t Tell() override { return int64_t(m_pos); }
    uint64_t Write(const void*, uint64_t) override { return 0; }

private:
    std::vector<char> m_data;
    uint64_t m_pos = 0;
};

} // namespace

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
