// What the benchmarks of the program share: memory figures, a generated document and waiting
// for the event loop.
#pragma once

#include "MemoryStream.h"
#include "PdfBytes.h"

#include <kestrum/kestrum.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <functional>
#include <vector>

namespace bench {

// Peak and current resident memory of the process in MiB, from /proc.
struct Memory {
    double peak = 0;
    double now = 0;
};

// Both figures stay 0 when the status file cannot be opened or lacks their line, so a 0 in a
// report means "not measured".
inline Memory memory()
{
    Memory result;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // simplified() turns the tab and the padding after the label into single spaces, so the
        // number is the second part. The kernel counts in KiB: 204800 becomes 200 MiB.
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "VmHWM:")
            result.peak = parts[1].toDouble() / 1024;
        else if (parts.size() >= 2 && parts[0] == "VmRSS:")
            result.now = parts[1].toDouble() / 1024;
    }
    return result;
}

// An A4 PDF of count pages, each with a heading, 45 lines of text and a few shapes.
inline QByteArray handWrittenPdf(int count)
{
    // References count objects from 1, so index 0 is "1 0 R". The empty second entry holds the
    // place of the page tree, which needs the numbers of all the pages first.
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    for (int page = 0; page < count; ++page) {
        QByteArray content = "0.2 0.4 0.8 rg 50 780 495 30 re f\nBT /F1 20 Tf 1 1 1 rg 60 788 Td (Page "
            + QByteArray::number(page + 1) + ") Tj ET\n0 0 0 rg\n";
        for (int line = 0; line < 45; ++line) {
            content += "BT /F1 10 Tf 60 " + QByteArray::number(750 - line * 15)
                + " Td (Line " + QByteArray::number(line + 1)
                + ": the quick brown fox jumps over the lazy dog, page " + QByteArray::number(page + 1)
                + ".) Tj ET\n";
        }
        content += "0.8 0.1 0.1 RG 2 w 300 60 m 545 60 l S 0.9 0.9 0.2 rg 450 80 80 40 re f\n";
        // Taken before the page is appended. Three objects come first, so page 1 is object 4 with
        // its contents in 5, page 2 is 6 and 7.
        const int pageObject = objects.size() + 1;
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents "
                + QByteArray::number(pageObject + 1) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream";
        kids += QByteArray::number(pageObject) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    return pdfFromObjects(objects);
}

// Opens the hand-written PDF in the engine and writes it again as PDF or OFD.
inline bool generate(nsKestrum::IPDFFactory* factory, int pages, bool ofd, const QString& path)
{
    const QByteArray source = handWrittenPdf(pages);
    nsKestrum::PdfAutoPtr<MemoryStream> in(new MemoryStream(std::vector<char>(source.begin(), source.end())));
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(in.get(), nullptr, 0) != nsKestrum::IPDFDocument::OpenSuccess)
        return false;
    nsKestrum::PdfAutoPtr<MemoryStream> out(new MemoryStream());
    if (!(ofd ? doc->SaveAsOfd(out.get(), 0, nullptr) : doc->SaveAsPdf(out.get(), 0, nullptr)))
        return false;
    QFile file(path);
    // A short write counts as failure, so the benchmarks never go on with a truncated document.
    return file.open(QIODevice::WriteOnly)
        && file.write(out->data().data(), qint64(out->data().size())) == qint64(out->data().size());
}

// Polls done() while running the calling thread's events, so handlers can change what done() looks
// at. The condition is tested before the clock, so one already met succeeds even with a timeout of
// 0.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The short sleep keeps the wait from taking a whole core, which would distort processor
        // time figures.
        QThread::usleep(200);
    }
    return true;
}

// Headless, with working copies and settings under home.
inline void runHeadlessIn(const QString& home)
{
    // Must run before the application object is made, since Qt picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("TMPDIR", home.toLocal8Bit());
}

} // namespace bench
