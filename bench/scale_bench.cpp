// Work that grows with what a document decides: saving an OFD package of n extra entries and
// converting a PDF page of n annotations to OFD, each for n and 2n (the best of three runs).
// Linear work takes about twice as long for 2n. Then saving an OFD of many pages against opening
// it: saving copies what opening reads, so it should take at most about twice as long.
//   scale_bench [ENTRIES=20000] [ANNOTATIONS=50000] [PAGES=2000]
#include "MemoryStream.h"
#include "PdfBytes.h"
#include "ZipBytes.h"

#include <kestrum/kestrum.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace nsKestrum;
using bench::MemoryStream;

namespace {

std::vector<char> bytes(const QByteArray& data)
{
    return std::vector<char>(data.constData(), data.constData() + data.size());
}

// A one-page OFD package with `extra` small entries beside its parts.
QByteArray packageOf(int extra)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + ns +
                       " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>1</ofd:DocID>"
                       "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
    files["Doc_0/Document.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns +
                                  "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                  "</ofd:PageArea><ofd:MaxUnitID>10</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>"
                                  "<ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages></ofd:Document>";
    files["Doc_0/Pages/Page_0/Content.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns + "/>";
    for (int i = 0; i < extra; ++i)
        files[QString("Doc_0/Res/entry_%1.xml").arg(i)] = "<e>" + QByteArray::number(i) + "</e>";
    return enginetest::zipArchive(files);
}

// An OFD package of `pages` pages, each with a little text.
QByteArray pagesPackage(int pages)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + ns +
                       " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>1</ofd:DocID>"
                       "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
    QByteArray list;
    for (int i = 0; i < pages; ++i) {
        list += "<ofd:Page ID=\"" + QByteArray::number(10 + i) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                "/Content.xml\"/>";
        files[QString("Doc_0/Pages/Page_%1/Content.xml").arg(i)] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns +
            "><ofd:Content><ofd:Layer ID=\"1\"><ofd:TextObject ID=\"2\" Boundary=\"10 10 100 10\" Font=\"3\" "
            "Size=\"5\"><ofd:TextCode X=\"0\" Y=\"5\">Page " + QByteArray::number(i) +
            "</ofd:TextCode></ofd:TextObject></ofd:Layer></ofd:Content></ofd:Page>";
    }
    files["Doc_0/Document.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns +
                                  "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                  "</ofd:PageArea><ofd:MaxUnitID>10</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>" +
                                  list + "</ofd:Pages></ofd:Document>";
    return enginetest::zipArchive(files);
}

// A one-page PDF whose page has `count` square annotations sharing one appearance.
QByteArray annotatedPdf(int count)
{
    QByteArray kids;
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                              QByteArray(), "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 12 >>\n"
                                            "stream\n0 0 5 5 re f\nendstream"};
    QByteArray annots;
    for (int i = 0; i < count; ++i) {
        const int x = (i * 7) % 580, y = (i * 13) % 820;
        objects << "<< /Type /Annot /Subtype /Square /Rect [" + QByteArray::number(x) + " " + QByteArray::number(y) +
                       " " + QByteArray::number(x + 10) + " " + QByteArray::number(y + 10) +
                       "] /AP << /N 4 0 R >> >>";
        annots += QByteArray::number(5 + i) + " 0 R ";
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [" + annots + "] >>";
    return pdfFromObjects(objects);
}

template <class F>
double seconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PdfAutoPtr<IPDFDocument> openDocument(IPDFFactory* factory, const QByteArray& data)
{
    PdfAutoPtr<IPDFStream> in(new MemoryStream(bytes(data)));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return nullptr;
    return doc;
}

constexpr int kRounds = 3;

// The best of a few saves of data in a format (open excluded); negative on failure.
double bestSave(IPDFFactory* factory, const QByteArray& data, bool asOfd)
{
    auto doc = openDocument(factory, data);
    if (!doc)
        return -1;
    double best = -1;
    for (int round = 0; round < kRounds; ++round) {
        bool ok = false;
        const double s = seconds([&] {
            PdfAutoPtr<IPDFStream> out(new MemoryStream);
            ok = asOfd ? doc->SaveAsOfd(out.get(), 0, nullptr) : doc->Save(out.get(), nullptr);
        });
        if (!ok)
            return -1;
        if (best < 0 || s < best)
            best = s;
    }
    return best;
}

// Saving a package of n extra entries.
double saveEntries(IPDFFactory* factory, int n)
{
    return bestSave(factory, packageOf(n), false);
}

// Converting a page of n annotations to OFD.
double convertAnnotations(IPDFFactory* factory, int n)
{
    return bestSave(factory, annotatedPdf(n), true);
}

// The best of a few opens of an OFD of n pages, and the best of a few saves of it.
void saveAgainstOpen(IPDFFactory* factory, int pages)
{
    const QByteArray data = pagesPackage(pages);
    double open = -1;
    for (int round = 0; round < 4 * kRounds; ++round) {
        PdfAutoPtr<IPDFDocument> doc;
        const double s = seconds([&] { doc = openDocument(factory, data); });
        if (!doc)
            return;
        if (open < 0 || s < open)
            open = s;
    }
    const double save = bestSave(factory, data, false);
    std::printf("%-28s n=%-7d open %8.4f s   save %8.4f s   save/open %.2f\n", "OFD save against open, pages",
                pages, open, save, open > 0 ? save / open : 0.0);
}

void report(const char* what, int n, double one, double two)
{
    std::printf("%-28s n=%-7d %8.3f s   2n=%-7d %8.3f s   ratio %.2f\n", what, n, one, 2 * n, two,
                one > 0 ? two / one : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int annotations = argc > 2 ? std::atoi(argv[2]) : 50000;
    const int pages = argc > 3 ? std::atoi(argv[3]) : 2000;
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    if (!factory)
        return 1;
    report("OFD save, package entries", entries, saveEntries(factory.get(), entries),
           saveEntries(factory.get(), 2 * entries));
    report("PDF to OFD, annotations", annotations, convertAnnotations(factory.get(), annotations),
           convertAnnotations(factory.get(), 2 * annotations));
    saveAgainstOpen(factory.get(), pages);
    return 0;
}
