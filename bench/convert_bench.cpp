// Converts an OFD file to PDF or a PDF file to OFD through the engine and prints pages per
// second; with "both", also converts the result back.
//   convert_bench FILE [ROUNDS=1] [both]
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
    MemoryStream() = default;
    explicit MemoryStream(std::vector<char> data) : m_data(std::move(data)) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsReadable() override { return true; }
    bool IsWritable() override { return true; }
    bool Flush() override { return true; }
    int64_t GetSize() override { return int64_t(m_data.size()); }
    bool SetSize(int64_t size) override
    {
        m_data.resize(size_t(size));
        return true;
    }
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
    uint64_t Write(const void* buffer, uint64_t length) override
    {
        if (m_pos + length > m_data.size())
            m_data.resize(size_t(m_pos + length));
        std::memcpy(m_data.data() + m_pos, buffer, size_t(length));
        m_pos += length;
        return length;
    }
    const std::vector<char>& data() const { return m_data; }

private:
    std::vector<char> m_data;
    uint64_t m_pos = 0;
};

bool isZip(const std::vector<char>& data)
{
    return data.size() >= 2 && data[0] == 'P' && data[1] == 'K';
}

// Converts data into the other format `rounds` times; prints the rate and returns the last result.
std::vector<char> convert(IPDFFactory* factory, const std::vector<char>& data, int rounds)
{
    const bool toPdf = isZip(data);
    PdfAutoPtr<IPDFStream> in(new MemoryStream(data));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess) {
        std::fprintf(stderr, "cannot open the %s document\n", toPdf ? "OFD" : "PDF");
        return {};
    }
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    const int count = pages ? pages->GetCount() : 0;
    std::vector<char> result;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        const bool ok = toPdf ? doc->SaveAsPdf(out.get(), 0, nullptr) : doc->SaveAsOfd(out.get(), 0, nullptr);
        if (!ok) {
            std::fprintf(stderr, "conversion failed\n");
            return {};
        }
        result = raw->data();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d pages x %d rounds in %.3f s: %.1f pages/s, %zu bytes\n", toPdf ? "OFD -> PDF" : "PDF -> OFD",
                count, rounds, seconds, seconds > 0 ? count * rounds / seconds : 0.0, result.size());
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS=1] [both]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    const bool both = argc > 3 && std::strcmp(argv[3], "both") == 0;
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.empty() || rounds <= 0) {
        std::fprintf(stderr, "nothing to convert\n");
        return 2;
    }
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const std::vector<char> converted = convert(factory.get(), data, rounds);
    if (converted.empty())
        return 1;
    if (both && convert(factory.get(), converted, rounds).empty())
        return 1;
    return 0;
}
