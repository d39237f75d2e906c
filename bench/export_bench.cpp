// Exports of one generated PDF (the pages view_bench generates) against MuPDF's tools, best of
// several rounds, elapsed time: page images at 96 dpi rendered by the engine and saved as JPEG
// (as the program's image export saves them) against `mutool draw -r 96 -o out%d.jpg` (which
// writes PNG data: this MuPDF has no JPEG writer), the rendering alone against `mutool draw -r 96`
// without output, text against
// `mutool convert -F text`, Word against `mutool convert -F docx`; the own writers in pages
// per second.
//   export_bench [PAGES=100] [ROUNDS=3]
#include "BenchSupport.h"

#include <kestrum/kestrum.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

using namespace nsKestrum;

namespace {

// Hands a QString to the engine as 32-bit code points. The text is copied when the object is
// built, so the pointer from GetData stays valid as long as the object lives, whatever happens to
// the QString.
class Wide : public CPdfUnknown<IPDFWideString> {
public:
    // toUcs4 adds no terminator, so a zero is appended for readers that look for the end.
    // GetLength takes it off again: "abc" is stored as four elements and reports 3.
    explicit Wide(const QString& text) : m_text(text.toUcs4()) { m_text.append(0); }
    bool QueryInterface(const GUID&, void**) override { return false; }
    const uint32_t* GetData() override { return reinterpret_cast<const uint32_t*>(m_text.constData()); }
    int GetLength() override { return m_text.size() - 1; }

private:
    QVector<uint> m_text;
};

// Best elapsed seconds of rounds runs of f; negative when a run failed.
double bestOf(int rounds, const std::function<bool()>& f)
{
    double best = -1;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        if (!f())
            return -1;
        const double s = timer.nsecsElapsed() / 1e9;
        // The negative start value means that no round has been timed yet, so the first time is
        // taken as it is; std::min against -1 would keep -1 for good.
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The wait ends after ten minutes (600000 ms). A program that cannot be started, runs over
    // that limit, crashes or exits with a code other than 0 counts as failed.
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Every page rendered at dpi by the engine and saved as JPEG of quality 100 (only rendered
// when folder is empty).
bool engineImages(IPDFFactory* factory, const QString& source, const QString& folder, float dpi)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    PdfAutoPtr<IPDFStream> in(new bench::MemoryStream(std::vector<char>(data.begin(), data.end())));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return false;
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    for (int i = 0; i < pages->GetCount(); ++i) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        const PdfSizeF size = page->GetSize();
        // Page sizes are in points, 72 to the inch, and adding 0.5 before the cut to unsigned
        // rounds to the nearest pixel. At 96 dpi a page of 595 x 842 points gives 793 x 1123
        // pixels.
        const unsigned w = unsigned(size.width * dpi / 72 + 0.5f), h = unsigned(size.height * dpi / 72 + 0.5f);
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, w, h, 0));
        // The white ground has to be laid before rendering, as a PDF page normally does not paint
        // its own background.
        bitmap->Fill(0xFFFFFFFF);
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        const PdfMatrix m = page->GetRenderMatrix(0, 0, 0, float(w), float(h));
        if (!renderer->RenderPage(page.get(), 7, 0, device.get(), m, nullptr))
            return false;
        if (folder.isEmpty())
            continue;
        // QImage uses the bitmap's memory without copying it, so bitmap must outlive image; being
        // declared later, image is destroyed first. The pitch is passed because rows may be longer
        // than width times four bytes.
        const QImage image(bitmap->GetBuffer(), bitmap->GetWidth(), bitmap->GetHeight(), bitmap->GetPitch(),
                           QImage::Format_RGB32);
        if (!image.save(QStringLiteral("%1/page_%2.jpg").arg(folder).arg(i + 1), "JPG", 100))
            return false;
    }
    return true;
}

enum Kind { Word, Excel, PowerPoint, Text, Pdfa, Epub, Rtf, Html };

// Converter, exporter set and exporter are built anew on each call, so their setup counts in every
// round's time.
bool engineExport(IPDFFactory* factory, Kind kind, const QString& source, const QString& output)
{
    PdfAutoPtr<IPDFConverter> converter(factory->CreateConverter());
    PdfAutoPtr<IPDFExporterSet> set(converter->CreateExporterSet(0));
    IPDFExporter* made = nullptr;
    switch (kind) {
    case Word: made = set->GetWordExporter(); break;
    case Excel: made = set->GetExcelExporter(); break;
    case PowerPoint: made = set->GetPowerPointExporter(); break;
    case Text: made = set->GetTextExporter(); break;
    case Pdfa: made = set->GetPdfaExporter(); break;
    case Epub: made = set->GetEpubExporter(); break;
    case Rtf: made = set->GetRtfExporter(); break;
    case Html: made = set->GetHtmlExporter(); break;
    }
    // From here the auto pointer holds the exporter, so every return below releases it. It may be
    // null, which the check before SetSourceFile catches.
    PdfAutoPtr<IPDFExporter> exporter(made);
    PdfAutoPtr<IPDFWideString> from(new Wide(source));
    if (!exporter || !exporter->SetSourceFile(from.get(), 0))
        return false;
    // HTML is written as a folder, not a single file, through a method of its own interface. The
    // cast holds because for this kind the pointer came from GetHtmlExporter.
    if (kind == Html) {
        PdfAutoPtr<IPDFWideString> folder(new Wide(output));
        return static_cast<IPDFHtmlExporter*>(exporter.get())->ExportToFolder(folder.get(), nullptr);
    }
    PdfAutoPtr<IPDFWideString> to(new Wide(output));
    return exporter->ExportToFile(to.get(), nullptr);
}

// A ratio below 1 means the engine was faster: 100 pages in 2 s against 4 s print 50.0 pages/s and
// 0.50. A side that failed arrives as -1 and shows as a negative time.
void compare(const char* name, double ours, double theirs, int pages)
{
    std::printf("%-8s engine %7.3f s (%6.1f pages/s)   mutool %7.3f s   ratio %.2f\n", name, ours, pages / ours, theirs,
                ours / theirs);
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the folder with the source and all output is removed
    // only after the factory and the application are gone.
    QTemporaryDir home;
    // This has to come before QGuiApplication, which picks its platform plugin while it is
    // constructed.
    bench::runHeadlessIn(home.path());
    QGuiApplication app(argc, argv);
    // atoi yields 0 for text that is not a number, and std::max lifts that and negative values to
    // 1, so the divisions by time always have at least one page above them.
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    const QString source = home.filePath(QStringLiteral("generated.pdf"));
    // The document is generated once, outside the timing, and all the measurements below read this
    // same file.
    if (!bench::generate(factory.get(), pages, false, source)) {
        std::fprintf(stderr, "cannot generate the document\n");
        return 1;
    }
    std::printf("%d generated pages, best of %d\n", pages, rounds);
    const QString out = home.filePath(QStringLiteral("out"));
    QDir().mkpath(out);

    const double images = bestOf(rounds, [&] { return engineImages(factory.get(), source, out, 96); });
    const double mutoolImages = bestOf(rounds, [&] {
        // mutool puts the page number in place of %d. The mu prefix keeps its files apart from the
        // engine's page_N.jpg in the same folder; later rounds overwrite both.
        return runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-r"), QStringLiteral("96"),
                                                  QStringLiteral("-o"), out + QStringLiteral("/mu%d.jpg"), source});
    });
    compare("images", images, mutoolImages, pages);
    // MuPDF 1.21 writes PNG whatever the name says; rendering alone compares the drawing.
    const double drawn = bestOf(rounds, [&] { return engineImages(factory.get(), source, QString(), 96); });
    const double mutoolDrawn = bestOf(rounds, [&] {
        return runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-r"), QStringLiteral("96"), source});
    });
    compare("render", drawn, mutoolDrawn, pages);
    const struct {
        const char* name;
        Kind kind;
        const char* mutoolFormat;
        const char* suffix;
    } rows[] = {{"text", Text, "text", "txt"}, {"docx", Word, "docx", "docx"}};
    for (const auto& row : rows) {
        const QString ours = out + QStringLiteral("/ours.") + QLatin1String(row.suffix);
        const QString theirs = out + QStringLiteral("/theirs.") + QLatin1String(row.suffix);
        const double e = bestOf(rounds, [&] { return engineExport(factory.get(), row.kind, source, ours); });
        const double m = bestOf(rounds, [&] {
            return runTool(QStringLiteral("mutool"), {QStringLiteral("convert"), QStringLiteral("-F"),
                                                      QLatin1String(row.mutoolFormat), QStringLiteral("-o"), theirs, source});
        });
        compare(row.name, e, m, pages);
    }
    // These formats are timed for the engine alone. The output of the html row has no suffix
    // because it names a folder.
    const struct {
        const char* name;
        Kind kind;
        const char* output;
    } own[] = {{"xlsx", Excel, "own.xlsx"}, {"pptx", PowerPoint, "own.pptx"}, {"epub", Epub, "own.epub"},
               {"rtf", Rtf, "own.rtf"},     {"html", Html, "own"},             {"pdf/a", Pdfa, "own.pdf"}};
    for (const auto& row : own) {
        const double s = bestOf(rounds, [&] { return engineExport(factory.get(), row.kind, source, out + "/" + row.output); });
        std::printf("%-8s engine %7.3f s (%6.1f pages/s)\n", row.name, s, pages / s);
    }
    return 0;
}
