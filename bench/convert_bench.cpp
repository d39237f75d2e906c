// Converts an OFD file to PDF or a PDF file to OFD through the engine and prints pages per
// second; with "both", also converts the result back; with "-o OUT", writes the converted file.
//   convert_bench FILE [ROUNDS=1] [both] [-o OUT]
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

namespace {

// An OFD file is a ZIP package and starts with these two letters. Other data is taken for PDF and
// left to Open to accept or refuse.
bool isZip(const std::vector<char>& data)
{
    return data.size() >= 2 && data[0] == 'P' && data[1] == 'K';
}

// Converts data into the other format `rounds` times; prints the rate and returns the last result.
std::vector<char> convert(IPDFFactory* factory, const std::vector<char>& data, int rounds)
{
    // The direction comes from the data alone, which is why main can pass the result back in to
    // get the opposite conversion.
    const bool toPdf = isZip(data);
    PdfAutoPtr<IPDFStream> in(new MemoryStream(data));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess) {
        std::fprintf(stderr, "cannot open the %s document\n", toPdf ? "OFD" : "PDF");
        // An empty vector is the sign of failure, here and in the loop; main tests for it with
        // empty().
        return {};
    }
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    const int count = pages ? pages->GetCount() : 0;
    std::vector<char> result;
    // Opening and counting pages stay outside the timing. The rounds save the same open document,
    // and copying out the result is part of their time.
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        // raw keeps the concrete type, whose data() is needed after the save. out owns the object,
        // so the bytes must be copied before the round ends.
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
    // Ten pages in 3 rounds taking 2 s print as 15.0 pages/s.
    std::printf("%s: %d pages x %d rounds in %.3f s: %.1f pages/s, %zu bytes\n", toPdf ? "OFD -> PDF" : "PDF -> OFD",
                count, rounds, seconds, seconds > 0 ? count * rounds / seconds : 0.0, result.size());
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS=1] [both] [-o OUT]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    bool both = false;
    const char* out = nullptr;
    // Options are looked for from the third argument on, so ROUNDS has to be given before them. A
    // last "-o" with no name after it is ignored.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "both") == 0)
            both = true;
        else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            out = argv[++i];
    }
    std::ifstream file(argv[1], std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration. Reading the whole file here keeps disk time out of the rate.
    const std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.empty() || rounds <= 0) {
        std::fprintf(stderr, "nothing to convert\n");
        return 2;
    }
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const std::vector<char> converted = convert(factory.get(), data, rounds);
    if (converted.empty())
        return 1;
    // Written before the conversion back, so the file remains even if that one fails.
    if (out) {
        std::ofstream file(out, std::ios::binary);
        if (!file.write(converted.data(), std::streamsize(converted.size()))) {
            std::fprintf(stderr, "cannot write %s\n", out);
            return 1;
        }
    }
    if (both && convert(factory.get(), converted, rounds).empty())
        return 1;
    return 0;
}
