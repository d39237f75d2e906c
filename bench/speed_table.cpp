// The speed table: the engine side by side with `mutool draw` on one PDF, in ratios measured
// in one run (medians of paired rounds, the order of each pair alternating).
//   speed_table PDF [ROUNDS=5] [SIZE_PDF] [GROUP_PDF]
// Runs render_bench and view_bench from its own folder and mutool from the PATH. Single-thread
// rows compare the processor time (user + system) of whole processes, which other load on the
// machine disturbs least; the thread and first-paint rows compare elapsed time, the thread row
// beside what the machine gives four busy threads at the time; the memory row compares the
// largest resident size of the two processes. The size row converts SIZE_PDF when given (a PDF
// that shares nothing between pages), else PDF. GROUP_PDF, when given, is measured as PDF is:
// pages whose content is one page transparency group, as office suites write them. The OFD save row adds one
// rectangle to a generated 2000-page and 1-page OFD and compares the saves alone (elapsed); the
// PDF save row does the same on the generated PDFs. The add row runs annot_add_bench: rectangles
// added one by one to one page of the program's view.
// The start-up row times the program (Lexvane, beside it) from its start to its first window
// exposed against a bare Qt window (bare_window) doing the same, elapsed.
#include "MemoryStream.h"
#include "ProcessRuns.h"

#include <kestrum/kestrum.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace nsKestrum;

namespace {

using namespace bench;

// Seconds from the start of a program to the first line it prints (the start-up programs print
// once their first window is exposed, then quit); negative when it prints none. Runs with HOME
// in `home`, the quit switch set and, without a display, on the offscreen platform.
double secondsToFirstLine(const std::vector<std::string>& args, const std::string& home)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    std::vector<std::string> environment{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                         "XDG_DATA_HOME=" + home + "/.local/share", "LEXVANE_QUIT_ON_FIRST_EXPOSE=1"};
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        environment.push_back("QT_QPA_PLATFORM=offscreen");
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_DATA_HOME")
            environment.push_back(entry);
    }
    std::vector<char*> envp = pointers(environment);
    std::vector<char*> argv = pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    double seconds = -1;
    char c = 0;
    while (spawned == 0 && read(out[0], &c, 1) == 1) {
        if (c == '\n') {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    close(out[0]);
    int status = 0;
    if (spawned == 0)
        waitpid(pid, &status, 0);
    return seconds;
}

// The number printed after `label` in text, or -1.
double numberAfter(const std::string& text, const char* label)
{
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + std::strlen(label));
}


// Seconds that n threads take for the same fixed amount of arithmetic each.
double busyThreads(int n)
{
    std::atomic<double> sink{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back([&sink] {
            double x = 0;
            for (long i = 0; i < 60000000; ++i)
                x += double(i) * 0.5;
            sink = sink + x;
        });
    }
    for (std::thread& t : threads)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<char> readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The PDF saved as OFD by the engine; empty when it cannot be.
std::vector<char> convertToOfd(const std::vector<char>& pdf)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    PdfAutoPtr<IPDFStream> in(new bench::MemoryStream(pdf));
    if (!factory || doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return {};
    auto* raw = new bench::MemoryStream;
    PdfAutoPtr<IPDFStream> out(raw);
    if (!doc->SaveAsOfd(out.get(), 0, nullptr))
        return {};
    return raw->data();
}

// Seconds to take the text of every page of a document in memory through the text selector;
// negative when it cannot be opened.
double textSeconds(const std::vector<char>& bytes)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    if (!factory)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    PdfAutoPtr<IPDFStream> in(new bench::MemoryStream(bytes));
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return -1;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    size_t characters = 0;
    for (int i = 0; i < pages->GetCount(); ++i) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        PdfAutoPtr<IPDFTextSelector> text(page ? page->GetTextSelector() : nullptr);
        if (!text)
            continue; // a page without text
        PdfAutoPtr<IPDFWideString> all(text->GetText(0, text->GetCharCount()));
        characters += all ? size_t(all->GetLength()) : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return characters > 0 ? seconds : -1;
}

// A PDF of `pages` A4 pages with one line of text each.
std::vector<char> textPdf(int pages)
{
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", std::string(),
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        const int page = int(objects.size()) + 1;
        const std::string text = "BT /F1 12 Tf 72 770 Td (Page " + std::to_string(i + 1) + " of a generated file) Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >>"
                          " /Contents " + std::to_string(page + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
        kids += std::to_string(page) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return std::vector<char>(pdf.begin(), pdf.end());
}

// Seconds to save a document in memory after one rectangle was added to its first page;
// negative when it cannot be opened or saved.
double saveAfterOneChange(const std::vector<char>& bytes)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    if (!factory)
        return -1;
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    PdfAutoPtr<IPDFStream> in(new bench::MemoryStream(bytes));
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return -1;
    {
        PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
        PdfAutoPtr<IPDFPageAnnots> list(page ? page->GetAnnots() : nullptr);
        PdfAutoPtr<IPDFPageAnnotIterator> it(list ? list->AddAnnot(8) : nullptr);
        if (!it)
            return -1;
        PdfAutoPtr<IPDFAnnot> annot(PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetAnnot());
        PdfAutoPtr<IPDFAP>(annot->GetTypedAP())->SetRect({100, 200, 300, 400});
    }
    PdfAutoPtr<IPDFStream> out(new bench::MemoryStream);
    const auto start = std::chrono::steady_clock::now();
    if (!doc->Save(out.get(), nullptr))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PDF [ROUNDS=5] [SIZE_PDF] [GROUP_PDF]\n", argv[0]);
        return 2;
    }
    const std::string pdf = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string sizePdf = argc > 3 ? argv[3] : pdf;
    const std::string groupPdf = argc > 4 ? argv[4] : std::string();
    std::string folder = argv[0];
    folder = folder.find('/') == std::string::npos ? std::string(".") : folder.substr(0, folder.rfind('/'));
    const std::string renderBench = folder + "/render_bench";
    const std::string viewBench = folder + "/view_bench";
    const std::string program = folder + "/Lexvane";
    const std::string bareWindow = folder + "/bare_window";

    const std::vector<char> pdfBytes = readAll(pdf);
    if (pdfBytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", pdf.c_str());
        return 1;
    }
    if (!run({"mutool", "-v"}).started) {
        std::fprintf(stderr, "mutool is not installed (Debian package mupdf-tools)\n");
        return 1;
    }
    const std::vector<char> ofdBytes = convertToOfd(pdfBytes);
    if (ofdBytes.empty()) {
        std::fprintf(stderr, "cannot convert %s to OFD\n", pdf.c_str());
        return 1;
    }
    char ofdName[] = "/tmp/speed_table_XXXXXX.ofd";
    const int ofdFd = mkstemps(ofdName, 4);
    if (ofdFd < 0 || write(ofdFd, ofdBytes.data(), ofdBytes.size()) != ssize_t(ofdBytes.size())) {
        std::fprintf(stderr, "cannot write the OFD file\n");
        return 1;
    }
    close(ofdFd);
    const std::string ofd = ofdName;

    auto cpuOf = [](const std::vector<std::string>& args) {
        return [args] {
            const Run r = run(args);
            return r.ok ? r.cpu : -1.0;
        };
    };
    // The elapsed render time render_bench reports.
    auto renderSeconds = [&](const std::string& file, const char* dpi, const char* threads) {
        return [&, file, dpi, threads] {
            const Run r = run({renderBench, file, dpi, "3", threads});
            return r.ok ? numberAfter(r.out, " in ") : -1.0;
        };
    };

    std::printf("%s: %zu bytes; %d paired rounds\n\n", pdf.c_str(), pdfBytes.size(), rounds);
    std::printf("| %-44s | %6s | %6s | %s |\n", "ratio", "target", "value", "medians");
    std::printf("|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(8, '-').c_str(),
                std::string(8, '-').c_str(), std::string(40, '-').c_str());
    auto rssOf = [](const std::vector<std::string>& args) {
        return [args] {
            const Run r = run(args);
            return r.ok ? r.rss : -1.0;
        };
    };
    for (const std::string& file : {pdf, groupPdf}) {
        if (file.empty())
            continue;
        const char* kind = file == pdf ? "" : ", group pages";
        for (const char* dpi : {"96", "150"}) {
            const Pair p = paired(rounds, cpuOf({renderBench, file, dpi}), cpuOf({"mutool", "draw", "-q", "-r", dpi, file}));
            // The engine draws four bytes a pixel, with alpha: so does mutool with -c rgba.
            const Pair rgba = paired(rounds, cpuOf({renderBench, file, dpi}),
                                     cpuOf({"mutool", "draw", "-q", "-c", "rgba", "-r", dpi, file}));
            const std::string name = std::string("engine / mutool draw, ") + dpi + " dpi" + kind + " (CPU time)";
            row(name.c_str(), "<= 1.1", p,
                format("engine %.3f s, mutool %.3f s", p.a, p.b) + format("; against -c rgba %.2f", rgba.ratio, 0));
        }
    }
    {
        const Pair p = paired(rounds, rssOf({renderBench, pdf, "150"}), rssOf({"mutool", "draw", "-q", "-r", "150", pdf}));
        row("peak memory, every page at 150 dpi, engine / mutool", "<= 1.2", p,
            format("engine %.0f KiB, mutool %.0f KiB", p.a, p.b));
    }
    {
        const Pair p = paired(rounds, cpuOf({renderBench, ofd, "96"}), cpuOf({renderBench, pdf, "96"}));
        row("OFD / PDF, same content, 96 dpi (CPU time)", "<= 1.2", p, format("OFD %.3f s, PDF %.3f s", p.a, p.b));
    }
    {
        // The larger of the two formats; the part from the view's creation on beside it.
        Pair p;
        std::string detail;
        for (const std::string& file : {pdf, ofd}) {
            const Run r = run({viewBench, "--first-page", file});
            const double whole = numberAfter(r.out, "ratio view / engine:");
            const double paint = numberAfter(r.out, "ratio paint / render:");
            if (!r.ok || whole <= 0 || paint <= 0) {
                p.ok = false;
                continue;
            }
            p.ratio = std::max(p.ratio, whole);
            detail += format(detail.empty() ? "PDF %.2f (paint / render %.2f)" : "; OFD %.2f (paint / render %.2f)",
                             whole, paint);
        }
        row("program first paint / engine first page", "<= 1.3", p, detail);
    }
    {
        // Both started in a HOME of their own, once each before the rounds (fonts and the
        // program's folders and settings are made on the first start).
        char homeName[] = "/tmp/speed_table_home_XXXXXX";
        const std::string home = mkdtemp(homeName) ? homeName : "/tmp";
        secondsToFirstLine({program}, home);
        secondsToFirstLine({bareWindow}, home);
        const Pair p = paired(rounds, [&] { return secondsToFirstLine({program}, home); },
                              [&] { return secondsToFirstLine({bareWindow}, home); });
        row("start-up to the first window / bare Qt window", "<= 1.2", p,
            format("program %.3f s, bare window %.3f s", p.a, p.b));
        if (home != "/tmp")
            run({"rm", "-rf", home});
    }
    {
        const std::vector<char> sizeBytes = sizePdf == pdf ? pdfBytes : readAll(sizePdf);
        const std::vector<char> sizeOfd = sizePdf == pdf ? ofdBytes : convertToOfd(sizeBytes);
        Pair p;
        p.ok = !sizeBytes.empty() && !sizeOfd.empty();
        p.ratio = p.ok ? double(sizeOfd.size()) / double(sizeBytes.size()) : 0;
        row("converted OFD size / PDF size", "<= 1.3", p,
            format("OFD %.0f bytes, PDF %.0f bytes", double(sizeOfd.size()), double(sizeBytes.size())));
    }
    {
        const Pair p = paired(rounds, [&] { return textSeconds(ofdBytes); }, [&] { return textSeconds(pdfBytes); });
        row("OFD / PDF, text of every page (elapsed)", "<= 1.2", p, format("OFD %.3f s, PDF %.3f s", p.a, p.b));
    }
    {
        const Pair p = paired(rounds, renderSeconds(pdf, "96", "4"), renderSeconds(pdf, "96", "1"));
        const Pair large = paired(rounds, renderSeconds(pdf, "150", "4"), renderSeconds(pdf, "150", "1"));
        const Pair machine = paired(rounds, [] { return busyThreads(4); }, [] { return busyThreads(1); });
        row("4 threads / 1 thread, one document, 96 dpi", "<= 0.4", p,
            format("%.3f s / %.3f s elapsed", p.a, p.b) + format("; at 150 dpi %.2f", large.ratio, 0.0) +
                format("; 4 / 1 busy threads on this machine now: %.2f", machine.ratio, 0.0));
    }
    {
        // Generated files: the engine's own conversion of a plain 2000-page and 1-page PDF.
        const std::vector<char> large = convertToOfd(textPdf(2000));
        const std::vector<char> small = convertToOfd(textPdf(1));
        const Pair p = paired(rounds, [&] { return saveAfterOneChange(large); }, [&] { return saveAfterOneChange(small); });
        row("OFD save after one change, 2000 / 1 pages", "<= 10", p,
            format("2000 pages %.4f s, 1 page %.4f s", p.a, p.b));
    }
    {
        // The same generated PDFs, saved in place: an update after the opened bytes.
        const std::vector<char> large = textPdf(2000);
        const std::vector<char> small = textPdf(1);
        const Pair p = paired(rounds, [&] { return saveAfterOneChange(large); }, [&] { return saveAfterOneChange(small); });
        row("PDF save after one change, 2000 / 1 pages", "<= 3", p,
            format("2000 pages %.4f s, 1 page %.4f s", p.a, p.b));
    }
    {
        // The program with 10,000 annotations listed; medians of 21 adds each way.
        const Run r = run({folder + "/annotlist_bench", "10000", "21"});
        Pair p;
        p.ratio = numberAfter(r.out, "ratio shown / hidden:");
        p.ok = r.ok && p.ratio > 0;
        const double shown = numberAfter(r.out, "list shown"), hidden = numberAfter(r.out, "never shown");
        row("add one annotation, list shown / not shown", "<= 1.5", p,
            format("shown %.2f ms, not shown %.2f ms", shown, hidden));
    }
    {
        // The add's own steps, processor time; the add up to the page's new image beside it.
        Pair p;
        std::string detail;
        const Run r = run({folder + "/annot_add_bench", "1000"});
        for (const char* kind : {"pdf", "ofd"}) {
            const std::string alone = std::string(kind) + ", add alone:";
            const std::string shown = std::string(kind) + ", add with its new page image:";
            const size_t at = r.out.find(alone);
            const double ratio = at == std::string::npos ? -1 : numberAfter(r.out.substr(at), "ratio last / first:");
            const double withImage = numberAfter(r.out.substr(std::min(r.out.size(), r.out.find(shown))),
                                                 "ratio last / first:");
            if (!r.ok || ratio <= 0) {
                p.ok = false;
                continue;
            }
            p.ratio = std::max(p.ratio, ratio);
            detail += format(detail.empty() ? "PDF %.2f (with the new page image %.2f)"
                                            : "; OFD %.2f (with the new page image %.2f)",
                             ratio, withImage);
        }
        row("1000th add / first add on one page", "<= 1.5", p, detail);
    }
    unlink(ofd.c_str());
    return 0;
}
