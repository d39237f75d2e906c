// The semantic tree of a generated 2000-page OFD: building the panel's model, exporting the tree
// as XML and looking up the text of one fixed 4-step path, for a tree of n and of 2n leaves (each
// leaf tagging two text objects; the tree grows beside the fixed path). Best of three runs.
// Model building and export are linear (2n within 2.2x of n); the lookup walks one path and does
// not grow with the tree (2n within 1.2x of n).
//   customtags_bench [LEAVES=5000]
#include "BenchSupport.h"
#include "MemoryStream.h"
#include "ZipBytes.h"

#include "app/Application.h"
#include "document/DocumentWorkerThread.h"
#include "ofd/OFDCustomTagsModel.h"
#include "ofd/OFDCustomTagsXml.h"

#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace nsKestrum;

namespace {

// The numbers set how leaves share objects: 10 objects form 5 pairs per page, so 2000 pages hold
// 10000 distinct pairs. That is just what the doubled default of 5000 leaves uses.
constexpr int kPages = 2000;
constexpr int kObjectsPerPage = 10;
constexpr int kRounds = 3;
const QString kPath = QStringLiteral("公文体/版头/发文字号/年份");

int objectId(int page, int object)
{
    // Object 3 of page 1 is 113. Numbers do not collide while object stays below kObjectsPerPage,
    // and the last one in use is 20099.
    return 100 + page * kObjectsPerPage + object;
}

// kPages pages of kObjectsPerPage text objects; leaf i tags two objects of page i % kPages; the
// fixed path's leaf tags the first object of page 0.
QByteArray taggedPackage(int leaves)
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + ns +
                       " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>1</ofd:DocID>"
                       "</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
    QByteArray pages;
    for (int page = 0; page < kPages; ++page) {
        pages += "<ofd:Page ID=\"" + QByteArray::number(page + 1) + "\" BaseLoc=\"Pages/Page_" +
                 QByteArray::number(page) + "/Content.xml\"/>";
        QByteArray content;
        for (int i = 0; i < kObjectsPerPage; ++i)
            content += "<ofd:TextObject ID=\"" + QByteArray::number(objectId(page, i)) + "\" Boundary=\"20 " +
                       QByteArray::number(20 + i * 10) + " 100 6\" Font=\"2\" Size=\"4\"><ofd:TextCode X=\"0\" Y=\"5\">"
                       "文本" + QByteArray::number(page) + "-" + QByteArray::number(i) + "</ofd:TextCode></ofd:TextObject>";
        files[QString("Doc_0/Pages/Page_%1/Content.xml").arg(page)] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns + "><ofd:Content><ofd:Layer ID=\"2\">" +
            content + "</ofd:Layer></ofd:Content></ofd:Page>";
    }
    // The largest ID is declared as objectId(kPages, 0), or 20100, one past the last text object.
    files["Doc_0/Document.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns +
                                  "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                  "</ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes><ofd:MaxUnitID>" +
                                  QByteArray::number(objectId(kPages, 0)) + "</ofd:MaxUnitID></ofd:CommonData>"
                                  "<ofd:Pages>" + pages + "</ofd:Pages><ofd:CustomTags>CustomTags.xml</ofd:CustomTags>"
                                  "</ofd:Document>";
    files["Doc_0/PublicRes.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Res " + ns +
                                   "><ofd:Fonts><ofd:Font ID=\"2\" FontName=\"宋体\"/></ofd:Fonts></ofd:Res>";
    files["Doc_0/CustomTags.xml"] = "<ofd:CustomTags " + ns + "><ofd:CustomTag><ofd:FileLoc>Tag.xml</ofd:FileLoc>"
                                    "</ofd:CustomTag></ofd:CustomTags>";
    QByteArray others;
    for (int i = 0; i < leaves; ++i) {
        // Leaves go round the pages and move on by one pair after each full round. Leaf 2001 is on
        // page 1 with first = 2 and refers to objects 112 and 113. first is even and at most 8, so
        // first + 1 stays on the page; leaf 10000 starts again at objects 0 and 1.
        const int page = i % kPages, first = (i / kPages * 2) % kObjectsPerPage;
        others += "<项" + QByteArray::number(i) + ">";
        for (int object : {first, first + 1})
            others += "<ofd:ObjectRef PageRef=\"" + QByteArray::number(page + 1) + "\">" +
                      QByteArray::number(objectId(page, object)) + "</ofd:ObjectRef>";
        others += "</项" + QByteArray::number(i) + ">";
    }
    // The root has two children, the fixed branch and the one that grows, and measure expects just
    // these two rows. kPath starts below the root element, so its four steps end at the leaf for
    // the first object of page 0.
    files["Doc_0/Tag.xml"] = "<电子公文 " + ns + "><公文体><版头><发文字号><年份><ofd:ObjectRef PageRef=\"1\">" +
                             QByteArray::number(objectId(0, 0)) + "</ofd:ObjectRef></年份></发文字号></版头></公文体>"
                             "<其他>" + others + "</其他></电子公文>";
    return enginetest::zipArchive(files);
}

template <class F>
double bestSeconds(F&& f)
{
    // The minimum is kept because other load on the machine can only lengthen a run. The start
    // value just has to exceed any real time.
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

struct Figures {
    double build = 0;
    double exportXml = 0;
    double lookup = 0;
};

// Times the three operations on one opened document and then checks their results. False means the
// package did not open, had no tag tree, or gave other results than the generator put in.
bool measure(IPDFFactory* factory, int leaves, Figures* out)
{
    const QByteArray data = taggedPackage(leaves);
    PdfAutoPtr<IPDFStream> in(new bench::MemoryStream(std::vector<char>(data.constData(), data.constData() + data.size())));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return false;
    const PdfAutoPtr<IOFDCustomTagNode> root(doc->GetCustomTags());
    if (!root)
        return false;
    int rows = 0;
    out->build = bestSeconds([&] {
        // The model lives inside the timed function, so its destruction is counted along with
        // building it. Each of the three runs starts with a new model.
        OFDCustomTagsModel model(root, nullptr, nullptr);
        rows = model.rowCount();
    });
    QByteArray xml;
    out->exportXml = bestSeconds([&] { xml = customTagsXml(root.get(), doc.get(), nullptr); });
    QString text;
    // Many lookups per run: one takes well under a millisecond.
    out->lookup = bestSeconds([&] {
                      // The time of a hundred lookups divided by 100 is the seconds for one.
                      for (int i = 0; i < 100; ++i)
                          text = taggedTextAt(root.get(), doc.get(), kPath);
                  }) / 100;
    std::printf("%d leaves: %d top rows, %d bytes of XML, looked up \"%s\"\n", leaves, rows, int(xml.size()),
                text.toUtf8().constData());
    // Keeps a fast but wrong result from passing as a good time: two top rows, some XML, and the
    // text that taggedPackage wrote for object 0 of page 0.
    return rows == 2 && !xml.isEmpty() && text == QStringLiteral("文本0-0");
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::runHeadlessIn(home.path());
    Application app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one leaf.
    const int leaves = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    QThread workerThread;
    startDocumentWorker(&workerThread);
    const PdfAutoPtr<IPDFFactory> factory = Application::instance()->pdfFactory();
    Figures n, twice;
    // The doubled tree is measured only if the first one succeeded, and neither is if there is no
    // factory.
    const bool ok = factory && measure(factory.get(), leaves, &n) && measure(factory.get(), 2 * leaves, &twice);
    // Comes before the check of ok so that both ways out stop the worker: a QThread must not be
    // destroyed while it still runs.
    stopDocumentWorker(&workerThread);
    if (!ok) {
        std::fprintf(stderr, "the generated document did not read as expected\n");
        return 1;
    }
    std::printf("%-22s %12s %12s %8s\n", "", "n", "2n", "2n/n");
    auto row = [](const char* name, double a, double b) {
        // Times are kept in seconds and shown in milliseconds. For 0.010 s and 0.021 s the last
        // column is 2.10; linear work comes out near 2, work independent of the tree near 1.
        std::printf("%-22s %10.3f ms %10.3f ms %8.2f\n", name, a * 1000, b * 1000, b / a);
    };
    row("model build", n.build, twice.build);
    row("XML export", n.exportXml, twice.exportXml);
    row("tagged text (1 path)", n.lookup, twice.lookup);
    return 0;
}
