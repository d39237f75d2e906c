// A dense plot saved as OFD: a one-page scatter plot of many markers, each the one marker form
// filled and stroked at its place, as plotting programs write them. The engine converts it to OFD
// and draws the OFD back; `mutool draw` draws the PDF beside. Each step runs in a process of its
// own: wall time, peak resident memory and, for the engine, its own peak of the document's memory.
//   plot_convert_bench [MARKERS...]         default: 500000 1000000; files in $TMPDIR
//   plot_convert_bench --convert IN OUT     one conversion (the child)
//   plot_convert_bench --draw IN            the first page drawn at 72 dpi (the child)
//   plot_convert_bench --write MARKERS OUT  writes the plot's PDF only
#include "FileStream.h"
#include "ProcessRuns.h"
#include "ScanPages.h"

#include <kestrum/diagnostics.h>
#include <kestrum/kestrum.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

using namespace nsKestrum;

namespace {

PdfAutoPtr<IPDFDocument> openFile(IPDFFactory* factory, const QString& path, PdfAutoPtr<bench::FileStream>* stream)
{
    stream->reset(new bench::FileStream(path.toStdString(), "rb"));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (!(*stream)->ok() || doc->Open(stream->get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return PdfAutoPtr<IPDFDocument>();
    return doc;
}

size_t memoryPeak(IPDFDocument* doc)
{
    DocumentFigures figures;
    GetDocumentFigures(doc, &figures);
    return figures.memoryPeak;
}

// Child: the PDF at in saved as OFD at out; prints the engine's peak of the document's memory in
// bytes. 0 on success, 1 when the engine refused it as too large to convert.
int convertOnce(const QString& in, const QString& out)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<bench::FileStream> source;
    PdfAutoPtr<IPDFDocument> doc = openFile(factory.get(), in, &source);
    PdfAutoPtr<bench::FileStream> target(new bench::FileStream(out.toStdString(), "w+b"));
    if (!doc || !target->ok())
        return 2;
    const bool written = doc->SaveAsOfd(target.get(), 0, nullptr);
    std::printf("%zu\n", memoryPeak(doc.get()));
    const bool tooLarge = doc->IsTooLargeToConvert();
    doc->Close();
    return written ? 0 : tooLarge ? 1 : 3;
}

// Child: the first page of in drawn at 72 dpi; prints the engine's peak of the document's memory
// in bytes. 0 when drawn whole, 1 when the page says it is incomplete.
int drawOnce(const QString& in)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<bench::FileStream> source;
    PdfAutoPtr<IPDFDocument> doc = openFile(factory.get(), in, &source);
    if (!doc)
        return 2;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages ? pages->GetPage(0) : nullptr);
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    if (!page || !renderer)
        return 2;
    const PdfSizeF size = page->GetSize();
    PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, unsigned(size.width + 0.5f), unsigned(size.height + 0.5f), 0));
    if (!bitmap)
        return 2;
    bitmap->Fill(0xFFFFFFFF);
    PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
    const PdfMatrix m = page->GetRenderMatrix(0, 0, 0, float(bitmap->GetWidth()), float(bitmap->GetHeight()));
    if (!renderer->RenderPage(page.get(), 7, 0, device.get(), m, nullptr))
        return 2;
    std::printf("%zu\n", memoryPeak(doc.get()));
    const bool incomplete = page->IsIncomplete();
    doc->Close();
    return incomplete ? 1 : 0;
}

bool writePlot(const QString& path, int markers)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(scanpages::scatterPdf(markers)) > 0;
}

bench::Run measure(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    return bench::run(args);
}

QString cell(const bench::Run& run, bool engine)
{
    if (!run.ok)
        return QString::fromStdString(run.end).left(40);
    QString text = QString::asprintf("%6.1f s %6.0f MB", run.wall, run.rss / 1024);
    if (engine)
        text += QString::asprintf(" (%4.0f)", QByteArray::fromStdString(run.out).trimmed().toDouble() / (1 << 20));
    return text;
}

double megabytes(const QString& path)
{
    return double(QFileInfo(path).size()) / (1 << 20);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--convert")
        return convertOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && QByteArray(argv[1]) == "--draw")
        return drawOnce(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && QByteArray(argv[1]) == "--write")
        return writePlot(QString::fromLocal8Bit(argv[3]), std::atoi(argv[2])) ? 0 : 1;
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {500000, 1000000};
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    std::printf("Time, peak resident memory and (in brackets) the engine's peak of the document's memory, MB.\n");
    std::printf("%8s %6s | %-28s | %6s | %-28s | %-20s\n", "markers", "PDF MB", "PDF -> OFD", "OFD MB", "OFD drawn, 72 dpi",
                "mutool draw, 72 dpi");
    for (int markers : counts) {
        const QString pdf = dir.filePath(QStringLiteral("plot-%1.pdf").arg(markers));
        const QString ofd = dir.filePath(QStringLiteral("plot-%1.ofd").arg(markers));
        const QString png = dir.filePath(QStringLiteral("plot-%1.png").arg(markers));
        if (!writePlot(pdf, markers)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pdf));
            return 1;
        }
        const bench::Run convert = measure(self, {QStringLiteral("--convert"), pdf, ofd});
        const bench::Run draw = convert.ok ? measure(self, {QStringLiteral("--draw"), ofd}) : bench::Run();
        const bench::Run mutool = measure(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"),
                                                                     QStringLiteral("-r"), QStringLiteral("72"),
                                                                     QStringLiteral("-o"), png, pdf});
        QString refused;
        if (!convert.ok && convert.end == "exit 1")
            refused = QStringLiteral("refused as too large");
        std::printf("%8d %6.1f | %-28s | %6.1f | %-28s | %-20s\n", markers, megabytes(pdf),
                    qPrintable(refused.isEmpty() ? cell(convert, true) : refused), convert.ok ? megabytes(ofd) : 0.0,
                    qPrintable(draw.ok ? cell(draw, true) : draw.started ? QStringLiteral("incomplete") : QString()),
                    qPrintable(cell(mutool, false)));
        std::fflush(stdout);
        for (const QString& f : {pdf, ofd, png})
            QFile::remove(f);
    }
    return 0;
}
