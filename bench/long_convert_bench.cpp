// Saving long documents of heavy pages in the other format: OFD to PDF, and the PDF back to OFD,
// for 100, 400 and 2000 pages, each page a real photograph of its own (the JPEG of the fixture
// containsJPEG.ofd, some 480 KB, in bytes of its own) and a line of text. Each conversion runs in
// a process of its own, reading its file and writing its output through file streams: wall time,
// peak resident memory, and the engine's own peak of the document's memory. Beside them, on the
// PDF written, `mutool convert` (every page drawn anew into a new PDF, as the conversion does) and
// `mutool clean` (the PDF copied object by object). Flat memory is the goal.
//   long_convert_bench [PAGES...]           default: 100 400 2000; files in $TMPDIR
//   long_convert_bench --convert IN OUT      one conversion (the child)
//   long_convert_bench --write PAGES OUT     writes the OFD of that many pages only
#include "FileStream.h"
#include "NumberedOfd.h"
#include "ProcessRuns.h"
#include "ZipBytes.h"
#include "ZipTestReader.h"

#include <kestrum/diagnostics.h>
#include <kestrum/kestrum.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

using namespace nsKestrum;

namespace {

// Child: converts in into the other format at out; prints the engine's peak of the document's
// memory in bytes. 0 on success.
int convertOnce(const QString& in, const QString& out)
{
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<bench::FileStream> source(new bench::FileStream(in.toStdString(), "rb"));
    PdfAutoPtr<bench::FileStream> target(new bench::FileStream(out.toStdString(), "w+b"));
    if (!source->ok() || !target->ok())
        return 2;
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(source.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return 3;
    const bool written = in.endsWith(QLatin1String(".ofd")) ? doc->SaveAsPdf(target.get(), 0, nullptr)
                                                            : doc->SaveAsOfd(target.get(), 0, nullptr);
    DocumentFigures figures;
    GetDocumentFigures(doc.get(), &figures);
    std::printf("%llu\n", static_cast<unsigned long long>(figures.memoryPeak));
    doc->Close();
    return written ? 0 : 1;
}

// Runs a program to its end: wall time and peak resident memory from the kernel.
bench::Run measure(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    return bench::run(args);
}

// Writes an OFD of count pages entry by entry, each page's picture jpeg in bytes of its own.
bool writeLongOfd(const QString& path, int count, const QByteArray& jpeg)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray central;
    quint32 entries = 0;
    bool ok = true;
    numberedofd::entries(
        count, [&](int i) { return numberedofd::pictureOfPage(jpeg, i); },
        [&](const QString& name, const QByteArray& bytes) {
            enginetest::ZipItem item;
            item.name = name;
            item.stored = bytes;
            item.crc = enginetest::crc32(bytes);
            item.size = quint32(bytes.size());
            central += enginetest::centralRecord(item, quint32(file.pos()));
            const QByteArray local = enginetest::localEntry(item);
            ok = ok && file.write(local) == local.size();
            ++entries;
        });
    const quint32 at = quint32(file.pos());
    const QByteArray end = enginetest::endRecord(entries, quint32(central.size()), at);
    return ok && file.write(central) == central.size() && file.write(end) == end.size();
}

int pdfPages(const QString& path)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(600000);
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

double megabytes(const QString& path)
{
    return double(QFileInfo(path).size()) / (1 << 20);
}

QString cell(const bench::Run& run, bool engine)
{
    if (!run.ok)
        return QStringLiteral("failed");
    QString text = QString::asprintf("%7.1f s %6.0f MB", run.wall, run.rss / 1024);
    if (engine)
        text += QString::asprintf(" (%4.0f)", QByteArray::fromStdString(run.out).trimmed().toDouble() / (1 << 20));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--convert")
        return convertOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    QFile fixture(QStringLiteral(LEXVANE_FIXTURES_DIR "/ofd/containsJPEG.ofd"));
    if (!fixture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no fixture containsJPEG.ofd\n");
        return 2;
    }
    QByteArray jpeg;
    const QMap<QString, QByteArray> entries = enginetest::zipEntries(fixture.readAll());
    for (auto it = entries.begin(); it != entries.end() && jpeg.isEmpty(); ++it)
        if (it.value().startsWith("\xFF\xD8"))
            jpeg = it.value();
    if (argc == 4 && QByteArray(argv[1]) == "--write")
        return writeLongOfd(QString::fromLocal8Bit(argv[3]), std::atoi(argv[2]), jpeg) ? 0 : 1;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {100, 400, 2000};
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString mutool = QStringLiteral("mutool");
    std::printf("Time, peak resident memory and (in brackets) the engine's peak of the document's memory, MB.\n");
    std::printf("%6s %8s | %-30s | %8s | %-30s | %-20s | %-20s\n", "pages", "OFD MB", "OFD -> PDF", "PDF MB",
                "PDF -> OFD", "mutool convert", "mutool clean");
    for (int count : counts) {
        const QString ofd = dir.filePath(QStringLiteral("long-%1.ofd").arg(count));
        const QString pdf = dir.filePath(QStringLiteral("long-%1.pdf").arg(count));
        const QString back = dir.filePath(QStringLiteral("back-%1.ofd").arg(count));
        const QString drawn = dir.filePath(QStringLiteral("mutool-convert-%1.pdf").arg(count));
        const QString copied = dir.filePath(QStringLiteral("mutool-clean-%1.pdf").arg(count));
        if (!writeLongOfd(ofd, count, jpeg)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(ofd));
            return 1;
        }
        const bench::Run toPdf = measure(self, {QStringLiteral("--convert"), ofd, pdf});
        const int pages = toPdf.ok ? pdfPages(pdf) : -1;
        const bench::Run toOfd = toPdf.ok ? measure(self, {QStringLiteral("--convert"), pdf, back}) : bench::Run();
        const bench::Run convert = toPdf.ok ? measure(mutool, {QStringLiteral("convert"), QStringLiteral("-o"), drawn, pdf}) : bench::Run();
        const bench::Run clean = toPdf.ok ? measure(mutool, {QStringLiteral("clean"), pdf, copied}) : bench::Run();
        std::printf("%6d %8.0f | %-30s | %8.0f | %-30s | %-20s | %-20s\n", count, megabytes(ofd), qPrintable(cell(toPdf, true)),
                    megabytes(pdf), qPrintable(cell(toOfd, true)), qPrintable(cell(convert, false)),
                    qPrintable(cell(clean, false)));
        if (pages != count)
            std::printf("       the PDF written has %d pages, not %d\n", pages, count);
        std::fflush(stdout);
        for (const QString& file : {ofd, pdf, back, drawn, copied})
            QFile::remove(file);
    }
    return 0;
}
