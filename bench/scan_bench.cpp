// Scanned pages beside `mutool draw`: a generated PDF of 300 A4 pages scanned at 150 dpi (one
// JPEG each, of text lines on paper), and one-page PDFs of an A3 page scanned at 600 dpi and of a
// 12000 x 12000 picture, each drawn whole at 72 dpi by the engine and by mutool, in paired rounds
// (the order of each pair alternating): processor time (user + system) and largest resident
// size of the two processes, as medians of the ratios. The engine reads the file as the program
// does, through a file stream. The OFD rows draw the engine's own OFD conversion of each PDF
// beside mutool drawing the PDF.
//   scan_bench [ROUNDS=3] [PAGES=300]
// The documents are made, and the engine's side is run, by this program run again as
// scan_bench --make FOLDER PAGES and scan_bench --draw FILE DPI.
#include "FileStream.h"
#include "MemoryStream.h"
#include "ProcessRuns.h"
#include "ScanPages.h"

#include <kestrum/kestrum.h>

#include <QByteArray>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace nsKestrum;
using namespace bench;

namespace {

// Draws every page of the file at dpi, one after the other; 0 when all were drawn whole.
int drawAll(const char* path, float dpi)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    PdfAutoPtr<FileStream> stream(new FileStream(path, "rb"));
    if (!stream->ok() || doc->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess) {
        std::fprintf(stderr, "%s does not open\n", path);
        return 1;
    }
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    const float scale = dpi / 72.0f;
    for (int n = 0; n < pages->GetCount(); ++n) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(n));
        const PdfSizeF size = page->GetSize();
        const unsigned w = unsigned(size.width * scale + 0.5f), h = unsigned(size.height * scale + 0.5f);
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, w ? w : 1, h ? h : 1, 0));
        if (!bitmap) {
            std::fprintf(stderr, "page %d: no bitmap\n", n + 1);
            return 1;
        }
        bitmap->Fill(0xFFFFFFFF);
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        const PdfMatrix m = page->GetRenderMatrix(0, 0, 0, float(w), float(h));
        if (!renderer->RenderPage(page.get(), 7, 0, device.get(), m, nullptr)) {
            std::fprintf(stderr, "page %d is not drawn\n", n + 1);
            return 1;
        }
        if (page->IsIncomplete()) {
            std::fprintf(stderr, "page %d is incomplete\n", n + 1);
            return 1;
        }
        // The program keeps the lists of a few pages; the rest go as it moves on.
        PdfAutoPtr<IPDFRenderCache>(page->GetRenderCache())->Clear();
    }
    return 0;
}

// A scan of w x h pixels: lines of dark marks on light paper with a little noise.
QByteArray scanJpeg(int w, int h, unsigned seed)
{
    return scanpages::jpeg(w, h, [&](int y, unsigned char* row) {
        const int line = y % 48;
        for (int x = 0; x < w; ++x) {
            unsigned hash = (unsigned(x / 9) * 2654435761u) ^ ((unsigned(y / 48) + seed * 977u) * 40503u);
            hash ^= hash >> 13;
            const bool mark = line >= 12 && line < 36 && x > w / 12 && x < w - w / 12 && (hash & 3) != 0
                && ((x % 9) < 6);
            const unsigned noise = (unsigned(x) * 7919u + unsigned(y) * 104729u + seed * 31u) % 9;
            const unsigned char v = mark ? (unsigned char)(40 + noise) : (unsigned char)(236 + noise);
            row[3 * x] = v;
            row[3 * x + 1] = v;
            row[3 * x + 2] = (unsigned char)(v - 4);
        }
    });
}

bool writeFile(const std::string& path, const QByteArray& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    if (f)
        std::fclose(f);
    return ok;
}

// The engine's OFD conversion of a PDF file, written beside it; empty when it fails.
std::string ofdOf(const std::string& pdf)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    PdfAutoPtr<FileStream> in(new FileStream(pdf, "rb"));
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return std::string();
    PdfAutoPtr<MemoryStream> out(new MemoryStream);
    if (!doc->SaveAsOfd(out.get(), 0, nullptr))
        return std::string();
    const std::string path = pdf.substr(0, pdf.size() - 4) + ".ofd";
    const std::vector<char>& data = out->data();
    return writeFile(path, QByteArray(data.data(), int(data.size()))) ? path : std::string();
}

// Writes the documents into folder: PDFs, and the engine's OFD of each beside it.
int makeDocuments(const std::string& folder, int pageCount)
{
    {
        // Each page a picture of its own, as a scanner writes.
        const int w = 1240, h = 1754;
        QVector<QByteArray> pictures;
        for (int i = 0; i < pageCount; ++i)
            pictures << scanJpeg(w, h, unsigned(i + 10));
        if (!writeFile(folder + "/scans.pdf", scanpages::scanPdf(pictures, w, h, 595.3, 841.9)))
            return 1;
    }
    if (!writeFile(folder + "/a3.pdf", scanpages::scanPdf({scanJpeg(7016, 9921, 2)}, 7016, 9921, 841.9, 1190.6))
        || !writeFile(folder + "/huge.pdf",
                      scanpages::scanPdf({scanJpeg(12000, 12000, 3)}, 12000, 12000, 1440, 1440)))
        return 1;
    for (const char* name : {"scans", "a3", "huge"})
        ofdOf(folder + "/" + name + ".pdf");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--draw")
        return drawAll(argv[2], float(std::atof(argv[3])));
    if (argc == 4 && std::string(argv[1]) == "--make")
        return makeDocuments(argv[2], std::atoi(argv[3]));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int pageCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    const std::string self = argv[0];
    if (!run({"mutool", "-v"}).started) {
        std::fprintf(stderr, "mutool is not installed (Debian package mupdf-tools)\n");
        return 1;
    }
    char folderName[] = "/tmp/scan_bench_XXXXXX";
    if (!mkdtemp(folderName))
        return 1;
    const std::string folder = folderName;

    // Made by a process of its own: a process started from a large one counts its size as its
    // own largest.
    if (run({self, "--make", folder, std::to_string(pageCount)}).ok == false) {
        std::fprintf(stderr, "cannot write the documents\n");
        return 1;
    }
    struct Case {
        const char* name;
        std::string pdf;
    };
    const std::vector<Case> cases{{"A4 scans at 150 dpi", folder + "/scans.pdf"},
                                  {"A3 at 600 dpi, one page", folder + "/a3.pdf"},
                                  {"12000 x 12000 picture, one page", folder + "/huge.pdf"}};
    std::printf("%d paired rounds; pages drawn at 72 dpi; engine / mutool draw -r 72\n\n", rounds);
    std::printf("| %-40s | %-6s | %-10s | %-11s | %s |\n", "document", "format", "CPU ratio", "memory ratio",
                "medians (engine, mutool)");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(8, '-').c_str(),
                std::string(12, '-').c_str(), std::string(13, '-').c_str(), std::string(50, '-').c_str());
    for (const Case& c : cases) {
        std::string ofd = c.pdf.substr(0, c.pdf.size() - 4) + ".ofd";
        if (access(ofd.c_str(), R_OK) != 0)
            ofd.clear();
        for (const std::string& file : {c.pdf, ofd}) {
            const bool isOfd = file != c.pdf;
            std::string name = c.name;
            if (c.pdf.find("scans") != std::string::npos)
                name = std::to_string(pageCount) + " " + name;
            if (file.empty()) {
                std::printf("| %-40s | %-6s | %-10s | %-11s | %s |\n", name.c_str(), "OFD", "failed", "failed",
                            "the conversion failed");
                continue;
            }
            // Both figures from the same runs.
            std::vector<double> rssRatios, engineRss, mutoolRss;
            double engineLast = 0, mutoolLast = 0;
            // Once both of a round ran.
            auto pairRss = [&] {
                if (engineLast == 0 || mutoolLast == 0)
                    return;
                if (engineLast > 0 && mutoolLast > 0) {
                    rssRatios.push_back(engineLast / mutoolLast);
                    engineRss.push_back(engineLast);
                    mutoolRss.push_back(mutoolLast);
                }
                engineLast = mutoolLast = 0;
            };
            const Pair cpu = paired(
                rounds,
                [&] {
                    const Run r = run({self, "--draw", file, "72"});
                    if (!r.ok)
                        std::fprintf(stderr, "engine run on %s failed (%s)\n", file.c_str(), r.end.c_str());
                    engineLast = r.ok ? r.rss : -1;
                    pairRss();
                    return r.ok ? r.cpu : -1.0;
                },
                [&] {
                    const Run r = run({"mutool", "draw", "-q", "-r", "72", c.pdf});
                    if (!r.ok)
                        std::fprintf(stderr, "mutool run on %s failed (%s)\n", c.pdf.c_str(), r.end.c_str());
                    mutoolLast = r.ok ? r.rss : -1;
                    pairRss();
                    return r.ok ? r.cpu : -1.0;
                });
            Pair rss;
            rss.ok = !rssRatios.empty();
            rss.ratio = median(rssRatios);
            rss.a = median(engineRss);
            rss.b = median(mutoolRss);
            const std::string detail = format("%.2f s, %.2f s", cpu.a, cpu.b) + "; "
                + format("%.0f MiB, %.0f MiB", rss.a / 1024, rss.b / 1024);
            std::printf("| %-40s | %-6s | %10.2f | %11.2f | %s |\n", name.c_str(), isOfd ? "OFD" : "PDF",
                        cpu.ok ? cpu.ratio : -1.0, rss.ok ? rss.ratio : -1.0, detail.c_str());
        }
    }
    run({"rm", "-rf", folder});
    return 0;
}
