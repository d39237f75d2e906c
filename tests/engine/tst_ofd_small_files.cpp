// Small OFD packages that name many large XML parts (deflate makes megabytes of XML tiny): what
// opening, drawing, listing annotations, verifying and converting read and hold stays within the
// engine's bounds, by its own figures and by the process's count of what it holds, and the page's
// own content is still drawn.
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <kestrum/attachments.h>
#include <kestrum/diagnostics.h>
#include <kestrum/docbody.h>
#include <kestrum/security.h>

#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <malloc.h>
#include <new>
#include <thread>
#include <zlib.h>

using namespace enginetest;
using namespace nsKestrum;

// What the process holds in C++ allocations and in the trees of the XML parser, counted as they
// are made and freed: a measure of the engine's memory that owes nothing to its own counting.
namespace heap {

std::atomic<long long> live{0};
std::atomic<long long> peak{0};

void* allocate(size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (p) {
        const long long now = live += (long long)malloc_usable_size(p);
        long long top = peak.load();
        while (now > top && !peak.compare_exchange_weak(top, now)) {
        }
    }
    return p;
}

void release(void* p)
{
    if (!p)
        return;
    live -= (long long)malloc_usable_size(p);
    std::free(p);
}

// The parser the engine is linked with takes its memory from here.
struct Install {
    Install()
    {
        using Functions = void (*)(void* (*)(size_t), void (*)(void*));
        auto set = reinterpret_cast<Functions>(
            dlsym(RTLD_DEFAULT, "_ZN4pugi31set_memory_management_functionsEPFPvmEPFvS0_E"));
        if (set)
            set(allocate, release);
        installed = set != nullptr;
    }
    bool installed = false;
} install;

// Bytes held at most since the mark, beyond what was held at it.
struct Mark {
    long long base = live.load();
    Mark() { peak = base; }
    long long grown() const { return peak.load() - base; }
};

} // namespace heap

void* operator new(size_t n)
{
    if (void* p = heap::allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    return heap::allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return heap::allocate(n);
}
void operator delete(void* p) noexcept
{
    heap::release(p);
}
void operator delete[](void* p) noexcept
{
    heap::release(p);
}
void operator delete(void* p, size_t) noexcept
{
    heap::release(p);
}
void operator delete[](void* p, size_t) noexcept
{
    heap::release(p);
}

namespace {

using Files = QMap<QString, QByteArray>;

const char* const kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
const char* const kPage = "Doc_0/Pages/Page_0/Content.xml";
const char* const kDocument = "Doc_0/Document.xml";
// Each large part inflates to this; every case names far more of them than one operation may read.
const int kPartBytes = 1 << 20;
// What parsing builds, in bytes: what one operation may parse (its parts' bytes are less), what a
// package holds at once and keeps between operations, and what the operations on all its pages
// parse in all (for a package of a few MB).
const uint64_t kOperationBound = uint64_t(256) << 20;
const uint64_t kHeldBound = uint64_t(512) << 20;
const uint64_t kKeptBound = uint64_t(256) << 20;
const uint64_t kPagesBound = uint64_t(256) << 20;
// What a drawing holds beside its XML (lists, pixels, the engine's own objects).
const long long kSlack = 48ll << 20;

// A part of kPartBytes filled with empty elements, which parse to some 17 times their bytes.
QByteArray padded(const QByteArray& head, const QByteArray& tail)
{
    const int fill = kPartBytes - head.size() - tail.size();
    return head + QByteArray("<a/>").repeated(fill / 4) + QByteArray(fill % 4, ' ') + tail;
}

// What parsing a part builds, reckoned from its text alone: its bytes, a node for each '<' and a
// record for each '='.
uint64_t parsedSize(const QByteArray& part)
{
    return uint64_t(part.size()) + 64 * uint64_t(part.count('<')) + 40 * uint64_t(part.count('='));
}

QByteArray resFile()
{
    return padded(QByteArray("<ofd:Res ") + kNs + " BaseLoc=\"Res\">", "</ofd:Res>");
}

struct Package {
    Files files;
    QSet<QString> large;

    void addLarge(const QString& name, const QByteArray& data)
    {
        files[name] = data;
        large << name;
    }
    // Parts that share their bytes are deflated once.
    QByteArray zip() const
    {
        QList<ZipItem> items;
        QHash<const char*, ZipItem> made;
        for (auto it = files.begin(); it != files.end(); ++it) {
            const bool deflated = large.contains(it.key());
            ZipItem item = made.value(it.value().constData());
            if (item.size != quint32(it.value().size()) || item.deflated != deflated) {
                item.deflated = deflated;
                item.stored = deflated ? deflate(it.value()) : it.value();
                item.crc = crc32(it.value());
                item.size = quint32(it.value().size());
                made.insert(it.value().constData(), item);
            }
            item.name = it.key();
            items << item;
        }
        return zipOfItems(items);
    }
};

// The one-page document with a square at (10, 10) mm, and count large parts of a kind.
Package hostile(const QString& kind, int count)
{
    Package p;
    p.files = ofdFiles(squareAt(10, 10));
    QByteArray& document = p.files[kDocument];
    QByteArray& page = p.files[kPage];
    if (kind == "signed document resources") {
        // A signature list whose one signature is read whole, so verifying walks the resources.
        p = hostile("document resources", count);
        p.files["OFD.xml"].replace("</ofd:DocRoot>", "</ofd:DocRoot><ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>");
        p.files["Doc_0/Signs/Signatures.xml"] = QByteArray("<ofd:Signatures ") + kNs +
                                                "><ofd:Signature ID=\"1\" Type=\"Seal\" BaseLoc=\"Sign_0/Signature.xml\"/>"
                                                "</ofd:Signatures>";
        p.files["Doc_0/Signs/Sign_0/Signature.xml"] =
            QByteArray("<ofd:Signature ") + kNs +
            "><ofd:SignedInfo><ofd:References CheckMethod=\"1.2.156.10197.1.401\">"
            "<ofd:Reference FileRef=\"/OFD.xml\"><ofd:CheckValue>AAAA</ofd:CheckValue></ofd:Reference>"
            "</ofd:References></ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue></ofd:Signature>";
        p.files["Doc_0/Signs/Sign_0/SignedValue.dat"] = QByteArray(64, '\x30');
        return p;
    }
    if (kind == "page resources") {
        QByteArray refs;
        const QByteArray res = resFile();
        for (int i = 0; i < count; ++i) {
            refs += "<ofd:PageRes>Res_" + QByteArray::number(i) + ".xml</ofd:PageRes>";
            p.addLarge(QString("Doc_0/Pages/Page_0/Res_%1.xml").arg(i), res);
        }
        page.replace("<ofd:Content>", refs + "<ofd:Content>");
    } else if (kind == "document resources") {
        QByteArray refs;
        const QByteArray res = resFile();
        for (int i = 0; i < count; ++i) {
            refs += (i % 2 ? "<ofd:DocumentRes>" : "<ofd:PublicRes>") + QByteArray("Res_") + QByteArray::number(i) +
                    (i % 2 ? ".xml</ofd:DocumentRes>" : ".xml</ofd:PublicRes>");
            p.addLarge(QString("Doc_0/Res_%1.xml").arg(i), res);
        }
        document.replace("<ofd:MaxUnitID>", refs + "<ofd:MaxUnitID>");
    } else if (kind == "templates") {
        QByteArray declared, used;
        const QByteArray tpl = padded(QByteArray("<ofd:Page ") + kNs + "><ofd:Content><ofd:Layer ID=\"7\">",
                                      "</ofd:Layer></ofd:Content></ofd:Page>");
        for (int i = 0; i < count; ++i) {
            const QByteArray id = QByteArray::number(1000 + i);
            declared += "<ofd:TemplatePage ID=\"" + id + "\" BaseLoc=\"Tpls/Tpl_" + QByteArray::number(i) +
                        ".xml\"/>";
            used += "<ofd:Template TemplateID=\"" + id + "\" ZOrder=\"Background\"/>";
            p.addLarge(QString("Doc_0/Tpls/Tpl_%1.xml").arg(i), tpl);
        }
        document.replace("<ofd:MaxUnitID>", declared + "<ofd:MaxUnitID>");
        page.replace("<ofd:Content>", used + "<ofd:Content>");
    } else if (kind == "annotation files") {
        QByteArray index = QByteArray("<ofd:Annotations ") + kNs + ">";
        const QByteArray file = padded(QByteArray("<ofd:PageAnnot ") + kNs + ">", "</ofd:PageAnnot>");
        for (int i = 0; i < count; ++i) {
            index += "<ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annot_" + QByteArray::number(i) +
                     ".xml</ofd:FileLoc></ofd:Page>";
            p.addLarge(QString("Doc_0/Annots/Page_0/Annot_%1.xml").arg(i), file);
        }
        p.files["Doc_0/Annots/Annotations.xml"] = index + "</ofd:Annotations>";
        document.replace("</ofd:Document>", "<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations></ofd:Document>");
    }
    return p;
}

// What the large parts read so far parse to: reads of each row times what its text builds.
uint64_t largeRead(IPDFDocument* doc, const Package& p)
{
    struct Arg {
        const Package* package;
        uint64_t size = 0;
    } arg{&p};
    const bool listed = ListPackageParts(doc, [](void* a, const char* stored, const char*, unsigned, uint64_t reads) {
        auto* arg = static_cast<Arg*>(a);
        const QString name = QString::fromUtf8(stored);
        if (arg->package->large.contains(name))
            arg->size += reads * parsedSize(arg->package->files.value(name));
    }, &arg);
    return listed ? arg.size : UINT64_MAX;
}


// n empty elements: what they parse to is some 17 times their bytes.
QByteArray dense(int bytes)
{
    return QByteArray("<a/>").repeated(bytes / 4);
}

// The one-page document with n pages, each drawing the square at (10, 10) mm.
Package paged(int n)
{
    Package p;
    p.files = ofdFiles(squareAt(10, 10));
    QByteArray list;
    for (int i = 0; i < n; ++i) {
        list += "<ofd:Page ID=\"" + QByteArray::number(i + 1) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                "/Content.xml\"/>";
        p.files[QString("Doc_0/Pages/Page_%1/Content.xml").arg(i)] = p.files[kPage];
    }
    QByteArray& document = p.files[kDocument];
    const int from = document.indexOf("<ofd:Pages>") + int(strlen("<ofd:Pages>"));
    document.replace(from, document.indexOf("</ofd:Pages>") - from, list);
    return p;
}

QString pagePath(int i)
{
    return QString("Doc_0/Pages/Page_%1/Content.xml").arg(i);
}

// A Res file holding what is given.
QByteArray resHolding(const QByteArray& inside)
{
    return QByteArray("<ofd:Res ") + kNs + " BaseLoc=\"Res\">" + inside + "</ofd:Res>";
}

// Page i names Res files of its own, each holding res.
void addPageRes(Package* p, int page, int files, const QByteArray& res)
{
    QByteArray refs;
    for (int k = 0; k < files; ++k) {
        const QString name = QString("Res_%1.xml").arg(k);
        refs += "<ofd:PageRes>" + name.toUtf8() + "</ofd:PageRes>";
        p->addLarge(QString("Doc_0/Pages/Page_%1/").arg(page) + name, res);
    }
    p->files[pagePath(page)].replace("<ofd:Content>", refs + "<ofd:Content>");
}

// Every page lists an annotation file of its own: a square at (100, 100) mm, then padding.
void addAnnotationFiles(Package* p, int pages, const QByteArray& padding)
{
    QByteArray index = QByteArray("<ofd:Annotations ") + kNs + ">";
    for (int i = 0; i < pages; ++i) {
        index += "<ofd:Page PageID=\"" + QByteArray::number(i + 1) + "\"><ofd:FileLoc>Page_" + QByteArray::number(i) +
                 "/Annotation.xml</ofd:FileLoc></ofd:Page>";
        const QByteArray annot = "<ofd:Annot ID=\"" + QByteArray::number(1000 + i) +
                                 "\" Type=\"Path\"><ofd:Appearance Boundary=\"100 100 20 20\">" + squareAt(0, 0) +
                                 "</ofd:Appearance></ofd:Annot>";
        p->addLarge(QString("Doc_0/Annots/Page_%1/Annotation.xml").arg(i),
                    QByteArray("<ofd:PageAnnot ") + kNs + ">" + annot + padding + "</ofd:PageAnnot>");
    }
    p->files["Doc_0/Annots/Annotations.xml"] = index + "</ofd:Annotations>";
    p->files[kDocument].replace("</ofd:Document>",
                                "<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations></ofd:Document>");
}

// A part that is no XML, stored as it is: the package is as many bytes larger, and what the
// operations on all its pages may parse grows with it.
void addStoredBytes(Package* p, int bytes)
{
    p->files["Doc_0/Res/stored.bin"] = QByteArray(bytes, 'x');
}

DocumentFigures figures(IPDFDocument* doc)
{
    DocumentFigures f;
    GetDocumentFigures(doc, &f);
    return f;
}

// Times each named part was read so far.
QMap<QString, uint64_t> readsOf(IPDFDocument* doc)
{
    QMap<QString, uint64_t> reads;
    ListPackageParts(doc, [](void* arg, const char* stored, const char*, unsigned, uint64_t times) {
        (*static_cast<QMap<QString, uint64_t>*>(arg))[QString::fromUtf8(stored)] = times;
    }, &reads);
    return reads;
}

// The number of annotations each page lists, as the annotation panel asks.
QVector<int> listedAnnotations(IPDFDocument* doc)
{
    QVector<int> counts;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    for (int i = 0; i < pages->GetCount(); ++i) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
        counts << (annots ? annots->GetCount() : -1);
    }
    return counts;
}

bool drawsSquare(IPDFFactory* factory, IPDFDocument* doc, int index)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages->GetPage(index));
    return page && inkPixels(renderPage(factory, page.get(), 210), QRect(12, 12, 16, 16)) >= 16 * 16 - 8;
}

// Raw deflate of mebibytes MiB of zeros, a few KiB: one fully flushed block of a MiB of zeros
// (byte-aligned, needing nothing before it) repeated, then an empty final block.
QByteArray deflatedZeros(int mebibytes, quint32* crc)
{
    const QByteArray zeros(1 << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray block(1 << 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = uInt(block.size());
    deflate(&z, Z_FULL_FLUSH);
    block.resize(block.size() - int(z.avail_out));
    deflateEnd(&z);
    const uLong one = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    uLong sum = crc32(0, nullptr, 0);
    for (int i = 0; i < mebibytes; ++i)
        sum = crc32_combine(sum, one, zeros.size());
    *crc = quint32(sum);
    return block.repeated(mebibytes) + QByteArray("\x03\x00", 2);
}

// A document of pages that each draw their number as text and, below it, squares of a
// millimetre strewn about: copied into another OFD, every square is an object of its own (some
// 20 MB parsed for 25,000). Each page also holds a layer of `padding` bytes of empty elements,
// which drawing passes over. Its parts are stored as they are: the package is as large as real
// pages of what they parse to would make it.
Package numberedPages(int pages, int squares, int padding)
{
    Package p = paged(pages);
    quint32 seed = 1;
    for (int i = 0; i < pages; ++i) {
        QByteArray content = "<ofd:TextObject ID=\"5\" Boundary=\"20 20 170 12\" Font=\"2\" Size=\"8\">"
                             "<ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"0\" Y=\"8\">Page " +
                             QByteArray::number(i + 1) + "</ofd:TextCode></ofd:TextObject>";
        for (int k = 0; k < squares; ++k) {
            seed = seed * 1664525u + 1013904223u;
            content += "<ofd:PathObject ID=\"" + QByteArray::number(10 + k) + "\" Boundary=\"" +
                       QByteArray::number(10 + (seed >> 8) % 180) + " " + QByteArray::number(40 + (seed >> 16) % 240) +
                       " 1 1\"><ofd:AbbreviatedData>M 0 0 L 1 0 L 1 1 C</ofd:AbbreviatedData></ofd:PathObject>";
        }
        p.files[pagePath(i)].replace(squareAt(10, 10), content);
        p.files[pagePath(i)].replace("</ofd:Layer>", "</ofd:Layer><ofd:Layer ID=\"4\">" + dense(padding) + "</ofd:Layer>");
    }
    return p;
}

// Whether the page's text holds what is given.
bool pageHasText(IPDFDocPage* page, const QString& text)
{
    PdfAutoPtr<IPDFTextSearch> search(page->GetTextSearch());
    WideText wanted(text);
    return search && search->Start(&wanted, true, false, 0);
}

// Follows a verification's progress, the engine's count of the bytes it inflated and hashed;
// cancels it at its first report when asked to.
class WatchedProgress final : public CPdfUnknown<IPDFProgress> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    bool IsCancelled() override { return cancel && most > 0; }
    void SetRange(float, float to) override { range = to; }
    void SetProgress(float at) override { most = std::max(most, double(at)); }
    void SetAction(Action) override {}
    bool cancel = false;
    double range = 0;
    double most = 0;
};

} // namespace

class TestOfdSmallFiles : public FactoryTest {
    Q_OBJECT

private slots:
    void boundedParts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        // A page names 64 Res files at most, as a document may; templates and annotation files
        // have no count of their own but what they parse to.
        QTest::newRow("page resources") << "page resources" << 64;
        QTest::newRow("document resources") << "document resources" << 200;
        QTest::newRow("signed document resources") << "signed document resources" << 200;
        QTest::newRow("templates") << "templates" << 100;
        QTest::newRow("annotation files") << "annotation files" << 100;
    }

    // Opening, drawing page 1 (twice: parses kept for reuse are charged again) and verifying each
    // read no more of the large parts than one operation's bound of what they parse to, and the
    // page's square is drawn.
    void boundedParts()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        const Package p = hostile(kind, count);
        const QByteArray bytes = p.zip();
        QVERIFY(bytes.size() < 512 * 1024);

        // The part that does not fit is read once, to learn what it builds.
        const uint64_t bound = kOperationBound + parsedSize(p.files.value(*p.large.begin()));
        auto doc = open(bytes);
        QVERIFY(doc);
        uint64_t before = 0;
        uint64_t after = largeRead(doc.get(), p);
        QVERIFY2(after <= bound, qPrintable(QString("open read parts of %1 MB parsed").arg(after >> 20)));
        for (int round = 0; round < 2; ++round) {
            before = after;
            PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
            PdfAutoPtr<IPDFDocPage> first(pages->GetPage(0));
            QVERIFY(first);
            const QImage image = renderPage(m_factory.get(), first.get(), 210);
            // The 20 mm square at (10, 10) mm, drawn at a pixel a millimetre.
            QVERIFY(inkPixels(image, QRect(12, 12, 16, 16)) >= 16 * 16 - 8);
            after = largeRead(doc.get(), p);
            QVERIFY2(after - before <= bound,
                     qPrintable(QString("drawing read parts of %1 MB parsed").arg((after - before) >> 20)));
        }
        before = after;
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        QVERIFY(service);
        QVERIFY(!service->Verify(false, -1));
        after = largeRead(doc.get(), p);
        QVERIFY2(after - before <= bound,
                 qPrintable(QString("verifying read parts of %1 MB parsed").arg((after - before) >> 20)));
        // Resources past the bound leave the check undone, said so, rather than judged on a part.
        if (kind.startsWith("signed"))
            QCOMPARE(toQString(service->GetVerifyError(-1)), QString("文档的资源文件合计超过 256 MB，超出验证的上限，未验证"));
    }

    void heldWithinBounds_data()
    {
        QTest::addColumn<QString>("kind");
        // Parts whose bytes are few and whose trees are many times more, where opening, drawing
        // and listing annotations read them; and a value longer than any part's name.
        QTest::newRow("dense page content") << "dense page content";
        QTest::newRow("dense resources") << "dense resources";
        QTest::newRow("dense Document.xml") << "dense Document.xml";
        QTest::newRow("dense OFD.xml") << "dense OFD.xml";
        QTest::newRow("annotation files of every page") << "annotation files of every page";
        QTest::newRow("60 MB value") << "60 MB value";
    }

    // Opening, drawing page 1 and listing every page's annotations hold no more than their
    // bounds, by the process's own count of what it holds; what the bounds leave is drawn.
    void heldWithinBounds()
    {
        QFETCH(QString, kind);
        QVERIFY2(heap::install.installed, "the XML parser's memory functions were not found");
        Package p = paged(1);
        bool opens = true, drawn = true;
        if (kind == "dense page content") {
            // The page itself is past what an operation parses: what the bound lets it parse, the
            // square before the dense layer, is drawn.
            p.files[kPage].replace("</ofd:Layer>", "</ofd:Layer><ofd:Layer ID=\"4\">" + dense(20 << 20) + "</ofd:Layer>");
        } else if (kind == "dense resources") {
            addPageRes(&p, 0, 6, resHolding(dense(6 << 20)));
        } else if (kind == "dense Document.xml") {
            p.files[kDocument].replace("</ofd:CommonData>", dense(20 << 20) + "</ofd:CommonData>");
            opens = false;
        } else if (kind == "dense OFD.xml") {
            p.files["OFD.xml"].replace("</ofd:DocBody>", "</ofd:DocBody>" + dense(20 << 20));
            opens = false;
        } else if (kind == "annotation files of every page") {
            // Each file builds some 17 MB; a package of 2 MB may parse more than it keeps.
            p = paged(24);
            addAnnotationFiles(&p, 24, dense(1 << 20));
            addStoredBytes(&p, 2 << 20);
        } else if (kind == "60 MB value") {
            p.files[kDocument].replace("PublicRes.xml</ofd:PublicRes>",
                                       "PublicRes.xml</ofd:PublicRes><ofd:DocumentRes>" +
                                           QByteArray("a\\").repeated(30 << 20) + "Res.xml</ofd:DocumentRes>");
        }
        p.large << kPage << kDocument << "OFD.xml";
        const QByteArray bytes = p.zip();
        QVERIFY(bytes.size() < 3 * 1024 * 1024);

        const heap::Mark mark;
        int result = -1;
        auto doc = openBytes(m_factory.get(), bytes, QByteArray(), &result);
        QVERIFY2(mark.grown() <= (long long)kOperationBound + kSlack,
                 qPrintable(QString("opening held %1 MB").arg(mark.grown() >> 20)));
        // A root part past what opening parses makes the package too large, not damaged.
        QCOMPARE(result, int(opens ? IPDFDocument::OpenSuccess : IPDFDocument::OpenTooLarge));
        if (!opens)
            return;
        if (kind == "annotation files of every page") {
            // What the document keeps of the files listed is bounded; the first pages list theirs.
            const long long base = mark.base;
            const QVector<int> counts = listedAnnotations(doc.get());
            QCOMPARE(counts.first(), 1);
            QVERIFY2(heap::live - base <= (long long)kKeptBound + kSlack,
                     qPrintable(QString("listing keeps %1 MB").arg((heap::live - base) >> 20)));
            QVERIFY(figures(doc.get()).xmlHeld <= kKeptBound);
        }
        const bool square = drawsSquare(m_factory.get(), doc.get(), 0);
        QVERIFY2(mark.grown() <= (long long)kHeldBound + kSlack,
                 qPrintable(QString("held %1 MB at most").arg(mark.grown() >> 20)));
        if (kind != "annotation files of every page")
            QVERIFY2(mark.grown() <= (long long)kOperationBound + kSlack,
                     qPrintable(QString("opening and drawing held %1 MB").arg(mark.grown() >> 20)));
        QVERIFY(figures(doc.get()).xmlPeak <= kHeldBound);
        QCOMPARE(square, drawn);
    }


    // Listing the watermarks whose records name every page holds one page's content at a time,
    // within what the operations on all pages parse.
    void watermarkListingWithinBounds()
    {
        QVERIFY(heap::install.installed);
        const int count = 8;
        Package p = paged(count);
        // Each page some 200 MB parsed.
        QByteArray& first = p.files[kPage];
        first.replace("</ofd:Layer>", "</ofd:Layer><ofd:Layer ID=\"4\">" + dense(12 << 20) + "</ofd:Layer>");
        QByteArray named;
        for (int i = 0; i < count; ++i) {
            p.files[pagePath(i)] = first;
            p.large << pagePath(i);
            named += QByteArray::number(i + 1) + ":77 ";
        }
        p.files["Doc_0/Extensions.xml"] = QByteArray("<ofd:Extensions ") + kNs +
            "><ofd:Extension AppName=\"Kestrum\"><ofd:Property Name=\"WatermarkDescription:k\"/>"
            "<ofd:Property Name=\"WatermarkPages:k\">" + named + "</ofd:Property></ofd:Extension></ofd:Extensions>";
        p.files[kDocument].replace("</ofd:Document>", "<ofd:Extensions>Extensions.xml</ofd:Extensions></ofd:Document>");
        auto doc = open(p.zip());
        QVERIFY(doc);
        const heap::Mark mark;
        const uint64_t before = figures(doc.get()).xmlParsed;
        PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
        QVERIFY(list && list->Load(nullptr));
        QCOMPARE(list->GetCount(), 1);
        QVERIFY2(mark.grown() <= (long long)kOperationBound + kSlack,
                 qPrintable(QString("listing held %1 MB").arg(mark.grown() >> 20)));
        const uint64_t parsed = figures(doc.get()).xmlParsed - before;
        QVERIFY2(parsed <= kPagesBound, qPrintable(QString("listing parsed %1 MB").arg(parsed >> 20)));
    }

    // A damaged attachment list whose bytes parse to far more than a package keeps for reuse is
    // not kept in part for the document's life.
    void damagedAttachmentListWithinBounds()
    {
        QVERIFY(heap::install.installed);
        Package p = paged(1);
        p.files["Doc_0/Attachs/Attachments.xml"] =
            QByteArray("<ofd:Attachments ") + kNs + "><ofd:Attachment ID=\"9\" Name=\"a\">" + dense(8 << 20);
        p.files[kDocument].replace("</ofd:Document>", "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments></ofd:Document>");
        p.large << "Doc_0/Attachs/Attachments.xml";
        const QByteArray bytes = p.zip();
        QVERIFY(bytes.size() < 512 * 1024);
        const heap::Mark mark;
        auto doc = open(bytes);
        QVERIFY(doc);
        PdfAutoPtr<IPDFAttachments> list(doc->GetAttachments());
        QVERIFY(list);
        list->GetCount();
        QVERIFY2(heap::live - mark.base <= (long long)(64 << 20) + kSlack,
                 qPrintable(QString("the list keeps %1 MB").arg((heap::live - mark.base) >> 20)));
    }

    // One drawing of a page parses its content once, however many of its lists it records.
    void pageParsedOncePerDrawing()
    {
        Package p = paged(1);
        addAnnotationFiles(&p, 1, QByteArray());
        addPageRes(&p, 0, 1, resHolding(QByteArray()));
        auto doc = open(p.zip());
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        renderPage(m_factory.get(), page.get(), 210);
        PdfAutoPtr<IPDFRenderCache>(page->GetRenderCache())->Clear();
        const uint64_t before = readsOf(doc.get()).value(kPage);
        const QImage image = renderPage(m_factory.get(), page.get(), 210);
        QCOMPARE(readsOf(doc.get()).value(kPage) - before, uint64_t(1));
        // Content and annotation both drawn.
        QVERIFY(inkPixels(image, QRect(12, 12, 16, 16)) >= 16 * 16 - 8);
        QVERIFY(inkPixels(image, QRect(102, 102, 16, 16)) >= 16 * 16 - 8);
    }

    // A new annotation takes its ID from MaxUnitID and the files listed, without reading the
    // annotation files of the other pages.
    void newAnnotationReadsNoOtherPage()
    {
        Package p = paged(8);
        addAnnotationFiles(&p, 8, QByteArray(1 << 20, ' '));
        auto doc = open(p.zip());
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
        QCOMPARE(annots->GetCount(), 1);
        PdfAutoPtr<IPDFPageAnnotIterator> made(annots->AddAnnot(8)); // a square
        QVERIFY(made);
        // Above MaxUnitID (100) and the listed annotation's 1000.
        QVERIFY(PdfAutoPtr<IPDFPageAnnot>(made->Current())->GetId() > 1000);
        const QMap<QString, uint64_t> reads = readsOf(doc.get());
        for (int i = 1; i < 8; ++i)
            QCOMPARE(reads.value(QString("Doc_0/Annots/Page_%1/Annotation.xml").arg(i)), uint64_t(0));
    }

    // An annotation index past what may be parsed stays the document's index, as stored: a new
    // annotation is refused rather than listed in an index of its own that leaves the others out.
    void annotationIndexPastTheBoundIsKept()
    {
        Package p = paged(1);
        addAnnotationFiles(&p, 1, QByteArray());
        const QString index = "Doc_0/Annots/Annotations.xml";
        p.files[index].replace("</ofd:Annotations>", dense(20 << 20) + "</ofd:Annotations>");
        p.large << index;
        auto doc = open(p.zip());
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
        QVERIFY(!PdfAutoPtr<IPDFPageAnnotIterator>(annots->AddAnnot(8)));
        PdfAutoPtr<MemoryStream> out(new MemoryStream);
        QVERIFY(doc->Save(out.get(), nullptr));
        const QMap<QString, QByteArray> saved = zipEntries(out->data());
        QVERIFY(saved.value(kDocument).contains("<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>"));
        QCOMPARE(saved.value(index), p.files.value(index));
    }

    void pageSizeParsesNoContent_data()
    {
        QTest::addColumn<QByteArray>("page"); // its text, "%1" standing for its content
        QTest::addColumn<QSizeF>("size");     // in points
        const QByteArray area = "<ofd:Area><ofd:PhysicalBox>0 0 100 150</ofd:PhysicalBox></ofd:Area>";
        const QSizeF box(100 * 72 / 25.4, 150 * 72 / 25.4);
        const QByteArray head = QByteArray("<ofd:Page ") + kNs + ">";
        QTest::newRow("Area first") << head + area + "<ofd:Content>%1</ofd:Content></ofd:Page>" << box;
        QTest::newRow("Area after the content") << head + "<ofd:Content>%1</ofd:Content>" + area + "</ofd:Page>"
                                                 << box;
        QTest::newRow("another prefix") << QByteArray("<x:Page xmlns:x=\"http://www.ofdspec.org/2016\"><x:Area><x:PhysicalBox>0 0 100 "
                                           "150</x:PhysicalBox></x:Area><x:Content>%1</x:Content></x:Page>")
                                        << box;
        QTest::newRow("cropped") << head + "<ofd:Area><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
                                    "<ofd:CropBox>10 10 100 150</ofd:CropBox></ofd:Area><ofd:Content>%1</ofd:Content></ofd:Page>"
                                 << box;
        QTest::newRow("no Area: the document's") << head + "<ofd:Content>%1</ofd:Content></ofd:Page>"
                                                  << QSizeF(210 * 72 / 25.4, 297 * 72 / 25.4);
    }

    // A page's size is read from its Area, or the document's, without parsing its content.
    void pageSizeParsesNoContent()
    {
        QFETCH(QByteArray, page);
        QFETCH(QSizeF, size);
        Package p = paged(2);
        const QByteArray content = "<ofd:Layer ID=\"4\">" + dense(1 << 20) + "</ofd:Layer>";
        p.files[pagePath(1)] = QByteArray(page).replace("%1", content);
        p.large << pagePath(1);
        auto doc = open(p.zip());
        QVERIFY(doc);
        const uint64_t before = figures(doc.get()).xmlParsed;
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> second(pages->GetPage(1));
        const PdfSizeF read = second->GetSize();
        QCOMPARE(figures(doc.get()).xmlParsed - before, uint64_t(0));
        QVERIFY2(qAbs(read.width - size.width()) < 0.01 && qAbs(read.height - size.height()) < 0.01,
                 qPrintable(QString("%1 x %2").arg(read.width).arg(read.height)));
    }

    void conversionHasOneBound_data()
    {
        QTest::addColumn<bool>("inResFiles");
        // Twelve pages of some 34 MB parsed each: in a Res file of their own, or in the page
        // itself, which has no Area.
        QTest::newRow("Res files of every page") << true;
        QTest::newRow("pages without an Area") << false;
    }

    // A conversion of every page parses within one bound for the whole document, reading the
    // pages for their size included; one that would leave part of a page out fails, the document
    // too large to be converted wholly. The pages then drawn show what the bound left of them (the
    // square each draws first), said to be incomplete.
    void conversionHasOneBound()
    {
        QFETCH(bool, inResFiles);
        const int count = 12;
        Package p = paged(count);
        const QByteArray res = resHolding(dense(2 << 20));
        for (int i = 0; i < count; ++i) {
            if (inResFiles) {
                addPageRes(&p, i, 1, res);
            } else {
                QVERIFY(!p.files[pagePath(i)].contains("Area"));
                p.files[pagePath(i)].replace("</ofd:Layer>", "</ofd:Layer><ofd:Layer ID=\"4\">" + dense(2 << 20) + "</ofd:Layer>");
                p.large << pagePath(i);
            }
        }
        auto doc = open(p.zip());
        QVERIFY(doc);
        const uint64_t before = figures(doc.get()).xmlParsed;
        PdfAutoPtr<MemoryStream> out(new MemoryStream);
        QVERIFY(!doc->SaveAsPdf(out.get(), 0, nullptr));
        QVERIFY(doc->IsTooLargeToConvert());
        const uint64_t parsed = figures(doc.get()).xmlParsed - before;
        QVERIFY2(parsed <= kPagesBound, qPrintable(QString("the conversion parsed %1 MB").arg(parsed >> 20)));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> first(pages->GetPage(0));
        PdfAutoPtr<IPDFDocPage> last(pages->GetPage(count - 1));
        QVERIFY(drawsSquare(m_factory.get(), doc.get(), 0) && !first->IsIncomplete());
        QVERIFY(drawsSquare(m_factory.get(), doc.get(), count - 1) && last->IsIncomplete());
    }

    // Listing the content objects of every page parses each page within its share of what the
    // operations on all pages parse.
    void contentObjectsWithinTheBound()
    {
        const int count = 12;
        Package p = paged(count);
        // Each page some 34 MB parsed.
        for (int i = 0; i < count; ++i) {
            p.files[pagePath(i)].replace("</ofd:Layer>", "</ofd:Layer><ofd:Layer ID=\"4\">" + dense(2 << 20) + "</ofd:Layer>");
            p.large << pagePath(i);
        }
        auto doc = open(p.zip());
        QVERIFY(doc);
        const uint64_t before = figures(doc.get()).xmlParsed;
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        for (int i = 0; i < count; ++i)
            PdfAutoPtr<IPDFPageObjects>(PdfAutoPtr<IPDFDocPage>(pages->GetPage(i))->GetPageObjects());
        const uint64_t parsed = figures(doc.get()).xmlParsed - before;
        QVERIFY2(parsed <= kPagesBound, qPrintable(QString("listing parsed %1 MB").arg(parsed >> 20)));
    }

    void broughtInPagesDrawWhole_data()
    {
        QTest::addColumn<bool>("asBody");
        // Four pages of 50000 squares each (written as composite units where copied) inserted after
        // a page that passes over some 220 MB; and a body of four pages of some 100 MB parsed each.
        QTest::newRow("pages inserted") << false;
        QTest::newRow("body imported") << true;
    }

    // Pages brought into a one-page document of a few KB (inserted from another file, or a body
    // imported from one), with its pages more than a package of that size parses, are all drawn
    // whole, and a conversion writes every page with its text.
    void broughtInPagesDrawWhole()
    {
        QFETCH(bool, asBody);
        const int count = 4;
        const QByteArray source = numberedPages(count, asBody ? 2000 : 50000, asBody ? 9 << 19 : 0).zip();
        Package one = paged(1);
        if (!asBody) {
            one.files[kPage].replace("</ofd:Layer>", "</ofd:Layer><ofd:Layer ID=\"4\">" + dense(13 << 20) + "</ofd:Layer>");
            one.large << kPage;
        }
        const QByteArray host = one.zip();
        QVERIFY(host.size() < 64 * 1024);
        auto doc = open(host);
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        QVERIFY(drawsSquare(m_factory.get(), doc.get(), 0));
        if (asBody) {
            PdfAutoPtr<IOFDDocBodyManager> manager(doc->GetDocBodyManager());
            PdfAutoPtr<IPDFStream> stream(new MemoryStream(source));
            PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> added(manager->ImportDocBodies(stream.get()));
            QVERIFY(added);
            PdfAutoPtr<IPDFIterator<IOFDDocBody*>> body(added->Begin());
            QVERIFY(body->MoveNext());
            doc.reset(PdfAutoPtr<IOFDDocBody>(body->Current())->GetDocument());
            QVERIFY(doc);
            pages.reset(doc->GetPages());
        } else {
            auto from = open(source);
            QVERIFY(from);
            PdfAutoPtr<IPDFDocPages> sourcePages(from->GetPages());
            for (int i = 0; i < count; ++i)
                QVERIFY(pages->ImportPage(pages->GetCount(), PdfAutoPtr<IPDFDocPage>(sourcePages->GetPage(i)).get()));
        }
        const int first = pages->GetCount() - count;
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(first + i));
            const QImage image = renderPage(m_factory.get(), page.get(), 210);
            QVERIFY2(!page->IsIncomplete() && inkPixels(image, QRect(0, 40, 210, 250)) > 1000,
                     qPrintable(QString("page %1 drawn in part").arg(i + 1)));
            QVERIFY(pageHasText(page.get(), QString("Page %1").arg(i + 1)));
        }
        // The pages parsed past what a package of a few KB may parse in all.
        QVERIFY2(figures(doc.get()).xmlParsed > kPagesBound,
                 qPrintable(QString("%1 MB parsed").arg(figures(doc.get()).xmlParsed >> 20)));

        PdfAutoPtr<MemoryStream> out(new MemoryStream);
        QVERIFY(doc->SaveAsPdf(out.get(), 0, nullptr));
        auto pdf = open(out->data());
        QVERIFY(pdf);
        PdfAutoPtr<IPDFDocPages> written(pdf->GetPages());
        QCOMPARE(written->GetCount(), first + count);
        for (int i = 0; i < count; ++i)
            QVERIFY2(pageHasText(PdfAutoPtr<IPDFDocPage>(written->GetPage(first + i)).get(), QString("Page %1").arg(i + 1)),
                     qPrintable(QString("page %1 converted without its text").arg(i + 1)));
    }

    // Pages drawn at once on several threads hold no more than the package holds at once.
    void drawingsAtOnce()
    {
        QVERIFY(heap::install.installed);
        const int count = 4;
        Package p = paged(count);
        // Each page names four Res files of some 51 MB parsed each; a package of 4 MB may parse
        // all that its pages' drawings take.
        const QByteArray res = resHolding(dense(3 << 20));
        for (int i = 0; i < count; ++i)
            addPageRes(&p, i, 4, res);
        addStoredBytes(&p, 4 << 20);
        auto doc = open(p.zip());
        QVERIFY(doc);
        const heap::Mark mark;
        QVector<bool> drawn(count);
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&, i] { drawn[i] = drawsSquare(m_factory.get(), doc.get(), i); });
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(drawn, QVector<bool>(count, true));
        QVERIFY2(mark.grown() <= (long long)kHeldBound + kSlack,
                 qPrintable(QString("the drawings held %1 MB").arg(mark.grown() >> 20)));
        QVERIFY(figures(doc.get()).xmlPeak <= kHeldBound);
    }

    // A signed package with entries of many GiB of zeros, their sizes after their data as
    // streaming writers put them: checking that every entry's data reads as stated inflates no
    // more than the verification's bound, in the engine's own count, and a cancel stops it.
    void dataDescriptorBombsStayWithinTheBound_data()
    {
        QTest::addColumn<int>("bombs");
        QTest::addColumn<int>("mebibytes"); // each
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("expected"); // empty: as the package without them
        QTest::newRow("four of 2 GiB, past the bound") << 4 << 2048 << false << QStringLiteral("文档包过大，无法确认其结构");
        QTest::newRow("three of 300 MiB, within it") << 3 << 300 << false << QString();
        QTest::newRow("three of 300 MiB, cancelled") << 3 << 300 << true << QString::fromUtf8(kVerifyCancelledText);
    }

    void dataDescriptorBombsStayWithinTheBound()
    {
        QFETCH(int, bombs);
        QFETCH(int, mebibytes);
        QFETCH(bool, cancel);
        QFETCH(QString, expected);
        const QByteArray original = readFile(fixture("ofd/signedFile.ofd"));
        QVERIFY(!original.isEmpty());
        QList<ZipItem> items;
        for (const StoredEntry& e : storedEntries(original))
            items << ZipItem{e.name, e.packed, e.method == 8, e.crc, e.size};
        ZipItem bomb;
        bomb.deflated = true;
        bomb.stored = deflatedZeros(mebibytes, &bomb.crc);
        bomb.size = quint32(quint64(mebibytes) << 20);
        QByteArray entries, central;
        for (int i = 0; i < items.size() + bombs; ++i) {
            const bool described = i >= items.size();
            ZipItem item = described ? bomb : items[i];
            if (described)
                item.name = QStringLiteral("Doc_0/Res/zeros_%1.bin").arg(i - items.size());
            central += centralRecord(item, quint32(entries.size()), described ? 0x0808 : 0x0800);
            entries += localEntry(item, described ? 0x0808 : 0x0800, described);
            if (described) {
                put32(entries, 0x08074b50);
                put32(entries, item.crc);
                put32(entries, quint32(item.stored.size()));
                put32(entries, item.size);
            }
        }
        const QByteArray package = entries + central
            + endRecord(quint32(items.size() + bombs), quint32(central.size()), quint32(entries.size()));
        QVERIFY(package.size() < 16 << 20);

        const auto verify = [this](const QByteArray& bytes, WatchedProgress* progress) {
            auto doc = open(bytes);
            PdfAutoPtr<IOFDSignatureService> service(doc ? doc->GetSignatureService() : nullptr);
            if (!service)
                return QStringLiteral("does not open");
            if (progress)
                service->SetVerifyProgress(progress);
            return service->Verify(false, -1) ? QString() : toQString(service->GetVerifyError(-1));
        };
        PdfAutoPtr<WatchedProgress> progress(new WatchedProgress);
        progress->cancel = cancel;
        const QString why = verify(package, progress.get());
        QCOMPARE(why, expected.isEmpty() ? verify(original, nullptr) : expected);
        const double bound = double(uint64_t(1) << 30);
        QVERIFY2(progress->most <= bound && progress->range <= 2 * bound,
                 qPrintable(QString("%1 bytes of %2").arg(progress->most).arg(progress->range)));
        if (cancel)
            QVERIFY2(progress->most <= 1 << 20, qPrintable(QString::number(progress->most))); // stopped at once
        else if (expected.isEmpty())
            QVERIFY(progress->most >= double(bombs) * (mebibytes << 20)); // the bombs were checked
        else
            QCOMPARE(progress->most, 0.0); // refused on their stated sizes, nothing inflated
    }
};

QTEST_GUILESS_MAIN(TestOfdSmallFiles)
#include "tst_ofd_small_files.moc"
