// Hostile documents: counts no file could hold, drawings that refer to themselves or fan out,
// fonts missing for every object, many bodies and entries, memory beyond a document's share, and
// saves that do not fit. Work is bounded by counts (drawing calls polled, faces loaded, bytes
// held), never by the clock.
#include "HostileAnnots.h"
#include "NumberedOfd.h"
#include "OfdTestSupport.h"
#include "PdfBytes.h"
#include "ZipTestReader.h"

#include <kestrum/diagnostics.h>

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// Drawing calls one list may record at most (page-lists.h); a render polls the pause for each
// call it records and again for each it draws.
constexpr int kRecordedCalls = 1000000;

QByteArray hostile(const char* name)
{
    return readFile(QStringLiteral(LEXVANE_TEST_DATA_DIR "/fuzz/") + QLatin1String(name));
}

int pageCount(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return pages ? pages->GetCount() : -1;
}

PdfAutoPtr<IPDFDocPage> firstPage(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(0) : nullptr);
}

DocumentFigures figures(IPDFDocument* doc)
{
    DocumentFigures f;
    GetDocumentFigures(doc, &f);
    return f;
}

// A PDF of page objects under one page tree node with the given /Count; kids lists the kids
// by object number (3 and up are pages, 2 is the node itself).
QByteArray pageTree(int claimed, const QList<int>& kids, int pages)
{
    QByteArray refs;
    for (int kid : kids)
        refs += QByteArray::number(kid) + " 0 R ";
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Count " + QByteArray::number(claimed) + " /Kids [" + refs + "] >>"};
    for (int i = 0; i < pages; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(100 + i) + " 100] >>";
    return pdfFromObjects(objects);
}

// A 200 x 200 point page showing glyph "A" of the first of `levels` Type3 fonts, each glyph of
// which fills a square and shows the next font's glyph 16 times over (the last only fills):
// 16^(levels - 1) squares as written. The page selects the others first (a glyph finds a Type3
// font only when it is loaded already).
QByteArray type3FanOut(int levels)
{
    QByteArray fonts, first;
    for (int i = levels - 1; i > 0; --i)
        first += "BT /F" + QByteArray::number(i) + " 1 Tf ET ";
    first += "BT /F0 100 Tf 20 20 Td (A) Tj ET";
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              QByteArray(), hostileannots::flateStream(QByteArray(), first)};
    for (int i = 0; i < levels; ++i) {
        const int font = 5 + 2 * i;
        fonts += "/F" + QByteArray::number(i) + " " + QByteArray::number(font) + " 0 R ";
        const QByteArray next =
            i + 1 < levels ? "/Font << /N " + QByteArray::number(font + 2) + " 0 R >>" : QByteArray();
        objects << "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /A " + QByteArray::number(font + 1) + " 0 R >> /Encoding << /Type /Encoding "
                   "/Differences [65 /A] >> /FirstChar 65 /LastChar 65 /Widths [250] /Resources << " + next + " >> >>";
        QByteArray glyph = "1000 0 d0 0 g 0 0 100 100 re f";
        if (i + 1 < levels)
            glyph += " BT /N 250 Tf" + QByteArray(" 0 0 Td (AAAA) Tj 0 250 Td (AAAA) Tj").repeated(2) + " ET";
        objects << hostileannots::flateStream(QByteArray(), glyph);
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << " + fonts +
                 ">> >> /Contents 4 0 R >>";
    return pdfFromObjects(objects);
}

// A one-page document of sixty squares of 10 points (OFD: 10 mm), each a drawing call of its own.
QByteArray sixtySquares(bool pdf)
{
    QByteArray content;
    for (int i = 0; i < 60; ++i) {
        const QByteArray x = QByteArray::number(10 + 12 * (i % 10)), y = QByteArray::number(10 + 12 * (i / 10));
        if (pdf)
            content += x + " " + y + " 10 10 re f\n";
        else
            content += "<ofd:PathObject ID=\"" + QByteArray::number(100 + i) + "\" Boundary=\"" + x + " " + y +
                       " 10 10\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>M 0 0 L 10 0 L 10 10 L 0 10 C"
                       "</ofd:AbbreviatedData></ofd:PathObject>";
    }
    if (!pdf)
        return zipArchive(ofdFiles(content));
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
                           "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream"});
}

// An empty A4 page.
QByteArray blank(bool pdf)
{
    if (!pdf)
        return zipArchive(ofdFiles(QByteArray()));
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> >>"});
}

// An OFD whose OFD.xml lists bodies with these root documents (all made, one page each).
QByteArray bodiesPackage(const QStringList& roots)
{
    QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10));
    const QByteArray document = files.value("Doc_0/Document.xml");
    QByteArray list;
    for (const QString& root : roots) {
        list += "<ofd:DocBody><ofd:DocInfo><ofd:DocID>1</ofd:DocID></ofd:DocInfo><ofd:DocRoot>" + root.toUtf8() +
                "</ofd:DocRoot></ofd:DocBody>";
        files[root] = document;
    }
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\" "
                       "Version=\"1.0\" DocType=\"OFD\">" + list + "</ofd:OFD>";
    return zipArchive(files);
}

// The fan-out package with a template: one the page uses, its entry stating 4,294,967,280 bytes
// while it stores 101; or (honest) one no page uses, 16 MB of XML that deflate to some kilobytes.
QByteArray fanOutWithTemplate(bool honest)
{
    QList<ZipItem> items;
    const QMap<QString, QByteArray> files = zipEntries(hostile("ofd-composite-fan-out.ofd"));
    for (auto it = files.begin(); it != files.end(); ++it) {
        ZipItem item;
        item.name = it.key();
        item.stored = it.value();
        if (it.key() == QLatin1String("Doc_0/Document.xml"))
            item.stored.replace("<ofd:MaxUnitID>", "<ofd:TemplatePage ID=\"900\" BaseLoc=\"Tpl/Content.xml\"/><ofd:MaxUnitID>");
        if (it.key() == QLatin1String("Doc_0/Pages/Page_0/Content.xml") && !honest)
            item.stored.replace("<ofd:Content>", "<ofd:Template TemplateID=\"900\"/><ofd:Content>");
        item.crc = enginetest::crc32(item.stored);
        item.size = quint32(item.stored.size());
        items << item;
    }
    const QByteArray page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\">"
                            "<ofd:Content><ofd:Layer ID=\"901\"/>";
    const QByteArray end = "</ofd:Content></ofd:Page>";
    ZipItem tpl;
    tpl.name = QStringLiteral("Doc_0/Tpl/Content.xml");
    const QByteArray text = honest ? page + "<!--" + QByteArray(16 << 20, ' ') + "-->" + end : page + end;
    tpl.stored = honest ? deflate(text) : text.leftJustified(101, ' ');
    tpl.deflated = honest;
    tpl.crc = enginetest::crc32(honest ? text : tpl.stored);
    tpl.size = honest ? quint32(text.size()) : 4294967280u;
    items << tpl;
    return zipOfItems(items);
}

// The forms fanning out, the page's first form stating a /Length of 2147483647.
QByteArray fanOutWithLongForm()
{
    QList<QByteArray> objects;
    const QRegularExpression object(QStringLiteral("\\d+ 0 obj\\n(.*?)\\nendobj"),
                                    QRegularExpression::DotMatchesEverythingOption);
    for (auto it = object.globalMatch(QString::fromLatin1(hostile("pdf-forms-fan-out.pdf"))); it.hasNext();)
        objects << it.next().captured(1).toLatin1();
    objects[4].replace("/Length 11", "/Length 2147483647");
    return pdfFromObjects(objects);
}

// A stream over a file's bytes that fails every write past `capacity`, as a full disk does.
class FullDiskStream : public MemoryStream {
public:
    FullDiskStream(const QByteArray& data, int64_t capacity) : MemoryStream(data), m_capacity(capacity) {}
    uint64_t Write(const void* buffer, uint64_t length) override
    {
        if (Tell() + int64_t(length) > m_capacity)
            return 0;
        return MemoryStream::Write(buffer, length);
    }

private:
    int64_t m_capacity;
};

// A PNG of noise, so that it cannot be stored small once decoded.
QByteArray noisePng(int width, int height)
{
    const QImage image = numberedofd::noiseImage(width, height, 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(0);
    writer.write(image);
    return bytes;
}

} // namespace

class TestEngineHostile : public FactoryTest {
    Q_OBJECT

private slots:
    // A count no page tree backs is corrected from the tree, or the file is refused as damaged.
    void pdfPageCountFromTree_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("count");
        QTest::newRow("claims 2^31-1, holds one") << hostile("pdf-claims-2147483647-pages.pdf") << 1 << 1;
        QTest::newRow("claims fewer than it holds") << pageTree(1, {3, 4, 5}, 3) << 1 << 3;
        QTest::newRow("node is its own kid") << pageTree(2, {3, 2, 4}, 2) << 1 << 2;
        QTest::newRow("page listed twice") << pageTree(3, {3, 4, 3}, 2) << 1 << 2;
        QTest::newRow("kid that is no object") << pageTree(2, {3, 40}, 1) << 1 << 1;
        QTest::newRow("negative count") << pageTree(-5, {3}, 1) << 1 << 1;
        QTest::newRow("no page, claims 1000") << hostile("pdf-no-page-claims-1000.pdf") << 2 << 0;
        QTest::newRow("consistent tree is kept") << pageTree(2, {3, 4}, 2) << 1 << 2;
    }

    void pdfPageCountFromTree()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, result);
        QFETCH(int, count);
        int opened = -1;
        auto doc = openBytes(m_factory.get(), pdf, QByteArray(), &opened);
        QCOMPARE(opened, result);
        if (result != IPDFDocument::OpenSuccess)
            return;
        QCOMPARE(pageCount(doc.get()), count);
        // Every counted page is a page: it has its own size and renders.
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
            QVERIFY(page);
            QCOMPARE(page->GetIndex(), i);
        }
        QVERIFY(!PdfAutoPtr<IPDFDocPage>(pages->GetPage(count)));
        // The corrected tree is what a save writes.
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        QVERIFY(doc->Save(out.get(), nullptr));
        auto again = open(raw->data());
        QVERIFY(again);
        QCOMPARE(pageCount(again.get()), count);
    }

    // Drawing reads a broken object, whose repair brings another page tree claiming 2^31-1
    // pages: it is checked as opening checks it, so every counted page is a page, and closing
    // asks for no page table of that size.
    void pdfPageTreeBroughtByRepair()
    {
        auto doc = open(hostile("pdf-claims-2147483647-pages-on-close.pdf"));
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        QVERIFY(page);
        renderPage(m_factory.get(), page.get(), 100, 7, nullptr);
        const int count = pageCount(doc.get());
        QVERIFY2(count >= 0 && count <= 1000, qPrintable(QString::number(count)));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        for (int i = 0; i < count; ++i)
            QVERIFY(PdfAutoPtr<IPDFDocPage>(pages->GetPage(i)));
        doc->Close();
    }

    // Drawings that refer to themselves or fan out finish within the page's budget; what fits
    // in it is drawn, and a page whose drawing passes it says it is incomplete.
    void drawingWorkIsBounded_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("maxPolls");
        QTest::addColumn<bool>("cut");
        // Each level at most once: the square and nothing more.
        QTest::newRow("OFD unit drawing itself twice") << hostile("ofd-composite-draws-itself-twice.ofd") << 10 << false;
        // 2^30 squares as written.
        QTest::newRow("OFD units fanning out") << hostile("ofd-composite-fan-out.ofd") << 2 * kRecordedCalls << true;
        QTest::newRow("PDF forms fanning out") << hostile("pdf-forms-fan-out.pdf") << 2 * kRecordedCalls << true;
        // Sizes files only state do not lift the work limit, nor parts the page does not draw.
        QTest::newRow("OFD units fanning out, a template stating 4 GB") << fanOutWithTemplate(false)
                                                                        << 2 * kRecordedCalls << true;
        QTest::newRow("OFD units fanning out, an unused template of 16 MB") << fanOutWithTemplate(true)
                                                                            << 2 * kRecordedCalls << true;
        QTest::newRow("PDF forms fanning out, one stating /Length 2147483647") << fanOutWithLongForm()
                                                                               << 2 * kRecordedCalls << true;
        // One annotation file listed 1000 times for the page is drawn once.
        QTest::newRow("OFD annotation file listed 1000 times") << hostile("ofd-annotation-file-listed-1000.ofd") << 10
                                                               << false;
    }

    void drawingWorkIsBounded()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, maxPolls);
        QFETCH(bool, cut);
        auto doc = open(file);
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        QVERIFY(page);
        PdfAutoPtr<PauseAfter> counter(new PauseAfter(std::numeric_limits<int>::max()));
        const QImage image = renderPage(m_factory.get(), page.get(), 200, 7, counter.get());
        QVERIFY2(counter->polls <= maxPolls, qPrintable(QString::number(counter->polls)));
        QVERIFY(inkPixels(image) > 0);
        QCOMPARE(page->IsIncomplete(), cut);
    }

    // Conversions draw each page through the same bound, in bounded time: one that would leave
    // part of a page out fails, the document too large to be converted wholly, and writes nothing.
    void conversionIsBounded_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("PDF forms fanning out, to OFD") << hostile("pdf-forms-fan-out.pdf");
        QTest::newRow("OFD units fanning out, to PDF") << hostile("ofd-composite-fan-out.ofd");
        QTest::newRow("OFD units fanning out, a template stating 4 GB, to PDF") << fanOutWithTemplate(false);
        QTest::newRow("OFD units fanning out, an unused template of 16 MB, to PDF") << fanOutWithTemplate(true);
        QTest::newRow("PDF forms fanning out, one stating /Length 2147483647, to OFD") << fanOutWithLongForm();
        // The annotation's drawing has the bound its page has.
        QTest::newRow("PDF stamp whose forms fan out, to OFD") << hostileannots::pdfWithFanOutStamp(14);
        // Each glyph drawn as what it paints, 16^9 squares as written.
        QTest::newRow("PDF Type3 glyphs fanning out, to OFD") << type3FanOut(10);
    }

    void conversionIsBounded()
    {
        QFETCH(QByteArray, file);
        auto doc = open(file);
        QVERIFY(doc);
        const bool toOfd = file.startsWith("%PDF");
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        QVERIFY(!(toOfd ? doc->SaveAsOfd(out.get(), 0, nullptr) : doc->SaveAsPdf(out.get(), 0, nullptr)));
        QVERIFY(doc->IsTooLargeToConvert());
        QVERIFY(raw->data().isEmpty());
    }

    void pastTheWorkLimitIsSaid_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("OFD") << false;
        QTest::newRow("PDF") << true;
    }

    // A page whose drawing passes the work limit draws what fits and says it is incomplete,
    // whether drawn or read for its text; it is neither converted nor copied into a document of
    // the other format. Within the limit again, it is whole.
    void pastTheWorkLimitIsSaid()
    {
        QFETCH(bool, pdf);
        auto doc = open(sixtySquares(pdf));
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        const int whole = inkPixels(renderPage(m_factory.get(), page.get(), 200));
        QVERIFY(whole > 0);
        QVERIFY(!page->IsIncomplete());

        QVERIFY(SetDocumentWorkLimit(doc.get(), 10));
        page->UnloadContent();
        QVERIFY(PdfAutoPtr<IPDFTextSearch>(page->GetTextSearch()));
        QVERIFY(page->IsIncomplete());
        page->UnloadContent();
        QVERIFY(!page->IsIncomplete());
        const int cut = inkPixels(renderPage(m_factory.get(), page.get(), 200));
        QVERIFY2(cut > 0 && cut < whole, qPrintable(QString("%1 of %2").arg(cut).arg(whole)));
        QVERIFY(page->IsIncomplete());

        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        QVERIFY(!(pdf ? doc->SaveAsOfd(out.get(), 0, nullptr) : doc->SaveAsPdf(out.get(), 0, nullptr)));
        QVERIFY(doc->IsTooLargeToConvert());
        QVERIFY(raw->data().isEmpty());
        auto other = open(blank(!pdf));
        QVERIFY(other);
        QVERIFY(SetDocumentWorkLimit(other.get(), 10));
        PdfAutoPtr<IPDFDocPages> otherPages(other->GetPages());
        QVERIFY(!otherPages->ImportPage(1, page.get()));
        QCOMPARE(otherPages->GetCount(), 1);

        QVERIFY(SetDocumentWorkLimit(doc.get(), 1000000));
        page->UnloadContent();
        QCOMPARE(inkPixels(renderPage(m_factory.get(), page.get(), 200)), whole);
        QVERIFY(!page->IsIncomplete());
        auto* again = new MemoryStream;
        PdfAutoPtr<IPDFStream> written(again);
        QVERIFY(pdf ? doc->SaveAsOfd(written.get(), 0, nullptr) : doc->SaveAsPdf(written.get(), 0, nullptr));
        QVERIFY(!doc->IsTooLargeToConvert());
        QVERIFY(SetDocumentWorkLimit(other.get(), 1000000));
        QVERIFY(otherPages->ImportPage(1, page.get()));
    }

    // An OFD page's work limit grows with the bytes it holds: a page of 2500 squares (some 470 KB,
    // eight shares of the limit where an ordinary page has one) is drawn whole under a document
    // limit its objects pass, and cut, saying so, under one its eight shares do not reach.
    void densePageHasALimitOfItsOwn()
    {
        QByteArray content;
        for (int i = 0; i < 2500; ++i) {
            const QByteArray x = QByteArray::number(5 + 4 * (i % 50)), y = QByteArray::number(5 + 4 * (i / 50));
            content += "<ofd:PathObject ID=\"" + QByteArray::number(100 + i) + "\" Boundary=\"" + x + " " + y +
                       " 3 3\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>"
                       "M 0 0 L 3 0 L 3 3 L 0 3 C</ofd:AbbreviatedData></ofd:PathObject>";
        }
        QCOMPARE(1 + content.size() / (64 * 1024), 8);
        auto doc = open(zipArchive(ofdFiles(content)));
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        const int whole = inkPixels(renderPage(m_factory.get(), page.get(), 200));
        QVERIFY(whole > 0);
        QVERIFY(!page->IsIncomplete());

        QVERIFY(SetDocumentWorkLimit(doc.get(), 1000));
        page->UnloadContent();
        QCOMPARE(inkPixels(renderPage(m_factory.get(), page.get(), 200)), whole);
        QVERIFY(!page->IsIncomplete());

        QVERIFY(SetDocumentWorkLimit(doc.get(), 100));
        page->UnloadContent();
        const int cut = inkPixels(renderPage(m_factory.get(), page.get(), 200));
        QVERIFY2(cut < whole, qPrintable(QStringLiteral("%1 of %2").arg(cut).arg(whole)));
        QVERIFY(page->IsIncomplete());
    }

    void pastTheParseBoundIsDrawnInPart_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("drawn"); // the square before the cut
        const QByteArray padding = QByteArray("<a/>").repeated(5 << 20); // some 340 MB parsed
        const QByteArray first = squareAt(10, 10), last = squareAt(100, 150);
        QTest::newRow("a square, past the bound another") << first + padding + last << true;
        QTest::newRow("a square past the bound") << padding + last << false;
        // More bytes than one XML part may read (64 MB): read only as far as it is parsed.
        QTest::newRow("a square, past the bytes a part reads another")
            << first + QByteArray("<a/>").repeated(17 << 20) + last << true;
    }

    // A page whose content parses past what one operation may parse draws what the bound lets it
    // parse, whole elements and the open ones with what they hold, at its own size; it says it is
    // incomplete and, when nothing of it could be drawn, that it could not be shown. Drawn again,
    // knowing what the part builds, it draws the same. No drawing parses more than the bound.
    void pastTheParseBoundIsDrawnInPart()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, drawn);
        const QString page = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
        QMap<QString, QByteArray> files = ofdFiles(content);
        files[page].replace("<ofd:Content>", "<ofd:Area><ofd:PhysicalBox>0 0 150 200</ofd:PhysicalBox></ofd:Area><ofd:Content>");
        auto doc = open(zipArchive(files, {page}));
        QVERIFY(doc);
        auto first = firstPage(doc.get());
        const PdfSizeF size = first->GetSize();
        QVERIFY2(qAbs(size.width - 150 * 72 / 25.4) < 0.1 && qAbs(size.height - 200 * 72 / 25.4) < 0.1,
                 qPrintable(QString("%1 x %2").arg(size.width).arg(size.height)));
        for (int pass = 0; pass < 2; ++pass) {
            const uint64_t before = figures(doc.get()).xmlParsed;
            // 1 px a millimetre.
            const QImage image = renderPage(m_factory.get(), first.get(), 150);
            const uint64_t parsed = figures(doc.get()).xmlParsed - before;
            QVERIFY2(parsed <= uint64_t(256) << 20, qPrintable(QString("%1 MB parsed").arg(parsed >> 20)));
            QCOMPARE(inkPixels(image, QRect(10, 10, 20, 20)) > 300, drawn);
            QCOMPARE(inkPixels(image, QRect(100, 150, 20, 20)), 0);
            QVERIFY(first->IsIncomplete());
            QCOMPARE(first->IsUnshown(), !drawn);
            first->UnloadContent();
        }
    }

    // A pause stops the recording of a list too, and an unfinished list is not kept: the next
    // render records it whole. A page stopped by a pause is not said to be incomplete.
    void pauseStopsRecording()
    {
        auto doc = open(hostile("ofd-composite-fan-out.ofd"));
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        PdfAutoPtr<PauseAfter> pause(new PauseAfter(1000));
        renderPage(m_factory.get(), page.get(), 100, 1, pause.get());
        QVERIFY2(pause->polls <= 1002, qPrintable(QString::number(pause->polls)));
        QVERIFY(!page->IsIncomplete());
        PdfAutoPtr<PauseAfter> counter(new PauseAfter(std::numeric_limits<int>::max()));
        renderPage(m_factory.get(), page.get(), 100, 1, counter.get());
        QVERIFY(counter->polls > 10000);
    }

    // A font that is missing or undeclared loads its face once per document, not per object.
    void missingFontsLoadOnce_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("3000 objects naming an undeclared font") << hostile("ofd-undeclared-font.ofd");
        QByteArray fonts, texts;
        for (int i = 0; i < 300; ++i) {
            fonts += "<ofd:Font ID=\"" + QByteArray::number(500 + i) + "\" FontName=\"NoSuchFace" +
                     QByteArray::number(i) + "\"/>";
            texts += "<ofd:TextObject ID=\"" + QByteArray::number(1000 + i) + "\" Boundary=\"10 10 100 10\" Font=\"" +
                     QByteArray::number(500 + i) + "\" Size=\"4\"><ofd:TextCode X=\"0\" Y=\"4\">abc</ofd:TextCode>"
                     "</ofd:TextObject>";
        }
        QTest::newRow("300 fonts declared, none installed")
            << zipArchive(ofdFiles(texts, "<ofd:Fonts>" + fonts + "</ofd:Fonts>"));
    }

    void missingFontsLoadOnce()
    {
        QFETCH(QByteArray, file);
        auto doc = open(file);
        QVERIFY(doc);
        auto page = firstPage(doc.get());
        const uint64_t before = GetLoadedFaceCount();
        QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 200)) > 0);
        PdfAutoPtr<IPDFTextSelector> text(page->GetTextSelector());
        QVERIFY(text && text->GetCharCount() > 0);
        const uint64_t loaded = GetLoadedFaceCount() - before;
        QVERIFY2(loaded <= 3, qPrintable(QString::number(loaded)));
        // The page's own fonts are made again for a new list; the faces are not.
        PdfAutoPtr<IPDFRenderCache>(page->GetRenderCache())->Clear();
        renderPage(m_factory.get(), page.get(), 200);
        QCOMPARE(GetLoadedFaceCount() - before, loaded);
    }

    // Bodies of one name are told apart by a suffix no other body takes.
    void docBodyNames_data()
    {
        QTest::addColumn<QStringList>("roots");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one name three times")
            << QStringList{"Doc_0/Document.xml", "Doc_0/Document.xml", "Doc_0/Document.xml"}
            << QStringList{"Doc_0", "Doc_0_2", "Doc_0_3"};
        QTest::newRow("a suffix another body has")
            << QStringList{"Doc_0/Document.xml", "Doc_0_2/Document.xml", "Doc_0/Document.xml"}
            << QStringList{"Doc_0", "Doc_0_2", "Doc_0_3"};
        QTest::newRow("suffixed name first")
            << QStringList{"Doc_0/Document.xml", "Doc_0/Document.xml", "Doc_0_2/Document.xml"}
            << QStringList{"Doc_0", "Doc_0_2", "Doc_0_2_2"};
        QTest::newRow("root at the top") << QStringList{"Document.xml", "Document.xml"}
                                         << QStringList{"Document.xml", "Document.xml_2"};
    }

    void docBodyNames()
    {
        QFETCH(QStringList, roots);
        QFETCH(QStringList, names);
        auto doc = open(bodiesPackage(roots));
        QVERIFY(doc);
        PdfAutoPtr<IOFDDocBodyManager> manager(doc->GetDocBodyManager());
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager->GetDocBodies());
        PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies->Begin());
        QStringList found;
        while (it->MoveNext())
            found << toQString(PdfAutoPtr<IOFDDocBody>(it->Current())->GetName());
        QCOMPARE(found, names);
    }

    void manyBodiesOfOneName()
    {
        auto doc = open(hostile("ofd-docbody-4000.ofd"));
        QVERIFY(doc);
        PdfAutoPtr<IOFDDocBodyManager> manager(doc->GetDocBodyManager());
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> bodies(manager->GetDocBodies());
        PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(bodies->Begin());
        QSet<QString> names;
        QString last;
        while (it->MoveNext()) {
            last = toQString(PdfAutoPtr<IOFDDocBody>(it->Current())->GetName());
            names.insert(last);
        }
        QCOMPARE(names.size(), 4000);
        QCOMPARE(last, QStringLiteral("Doc_0_4000"));
    }

    // A page naming one large resource file many times reads and parses it once, however often
    // the page is drawn or verified, and follows a bounded number of namings.
    void pageResourcesNamedManyTimesReadOnce()
    {
        QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10));
        const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
        QByteArray res = "<?xml version=\"1.0\"?><ofd:Res " + ns + " BaseLoc=\"Res\"><ofd:MultiMedias>";
        for (int i = 0; i < 20000; ++i)
            res += "<ofd:MultiMedia ID=\"" + QByteArray::number(1000 + i) + "\" Type=\"Image\"><ofd:MediaFile>p" +
                   QByteArray::number(i) + ".png</ofd:MediaFile></ofd:MultiMedia>";
        files["Doc_0/Pages/Page_0/PageRes.xml"] = res + "</ofd:MultiMedias></ofd:Res>";
        QVERIFY(files["Doc_0/Pages/Page_0/PageRes.xml"].size() > 1 << 20);
        files["Doc_0/Pages/Page_0/Content.xml"].replace("<ofd:Content>", QByteArray("<ofd:PageRes>PageRes.xml</ofd:PageRes>")
                                                                             .repeated(2000) + "<ofd:Content>");
        auto doc = open(zipArchive(files, {"Doc_0/Pages/Page_0/PageRes.xml"}));
        QVERIFY(doc);
        for (int i = 0; i < 3; ++i)
            QVERIFY(inkPixels(renderPage(m_factory.get(), firstPage(doc.get()).get(), 100)) > 0);
        PdfAutoPtr<IOFDSignatureService> service(doc->GetSignatureService());
        service->Verify(false, -1);
        uint64_t reads = 0;
        ListPackageParts(doc.get(), [](void* arg, const char* stored, const char*, unsigned, uint64_t n) {
            if (QByteArray(stored).endsWith("PageRes.xml"))
                *static_cast<uint64_t*>(arg) += n;
        }, &reads);
        QCOMPARE(reads, uint64_t(1));
    }

    // Removing an attachment beside large XML parts reads them within one bound, whatever their
    // names; past it, the file is kept rather than the parts read whole.
    void attachmentRemovalReadsWithinABound()
    {
        QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10));
        files["Doc_0/Document.xml"].replace("</ofd:Document>", "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>"
                                                              "</ofd:Document>");
        files["Doc_0/Attachs/Attachments.xml"] =
            "<?xml version=\"1.0\"?><ofd:Attachments xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Attachment ID=\"900\" "
            "Name=\"a.dat\"><ofd:FileLoc>a.dat</ofd:FileLoc></ofd:Attachment></ofd:Attachments>";
        files["Doc_0/Attachs/a.dat"] = "attached";
        QSet<QString> deflated;
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("Doc_0/Big/part_%1.res").arg(i);
            files[name] = "<?xml version=\"1.0\"?><x>" + QByteArray(40 << 20, 'y') + "</x>";
            deflated << name;
        }
        auto doc = open(zipArchive(files, deflated));
        QVERIFY(doc);
        PdfAutoPtr<IPDFAttachments> attachments(doc->GetAttachments());
        QVERIFY(attachments->Remove(PdfAutoPtr<IPDFWideString>(new WideText(QStringLiteral("a.dat"))).get()));
        QMap<QByteArray, uint64_t> reads;
        ListPackageParts(doc.get(), [](void* arg, const char* stored, const char*, unsigned, uint64_t n) {
            if (QByteArray(stored).contains("/Big/"))
                (*static_cast<QMap<QByteArray, uint64_t>*>(arg))[stored] = n;
        }, &reads);
        // The first part fits the bound; the second does not, and the walk stops there.
        QVERIFY(reads.value("Doc_0/Big/part_0.res") > 0);
        QCOMPARE(reads.value("Doc_0/Big/part_2.res"), uint64_t(0));
        QCOMPARE(reads.value("Doc_0/Big/part_3.res"), uint64_t(0));
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        QVERIFY(doc->Save(out.get(), nullptr));
        QVERIFY(zipEntries(raw->data()).contains("Doc_0/Attachs/a.dat"));
    }

    // A package of many entries keeps them all, in order, through a save; names are found
    // without regard to case, as before.
    void manyEntriesRoundTrip()
    {
        QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10));
        for (int i = 0; i < 3000; ++i)
            files[QString("Doc_0/Extra/e%1.bin").arg(i, 5, 10, QChar('0'))] = QByteArray::number(i);
        // Stored in another case than Document.xml names it.
        files["Doc_0/PUBLICRES.XML"] = files.take("Doc_0/PublicRes.xml");
        QSet<QString> deflated;
        for (auto it = files.keyBegin(); it != files.keyEnd(); ++it)
            if (it->endsWith("0.bin") || it->endsWith(".xml"))
                deflated.insert(*it);
        auto doc = open(zipArchive(files, deflated));
        QVERIFY(doc);
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> out(raw);
        QVERIFY(doc->Save(out.get(), nullptr));
        const QByteArray saved = raw->data();
        for (int i : {0, 1, 1500, 2999})
            QVERIFY(saved.contains(QString("Doc_0/Extra/e%1.bin").arg(i, 5, 10, QChar('0')).toUtf8()));
        QVERIFY(saved.contains("Doc_0/PUBLICRES.XML"));
        auto again = open(saved);
        QVERIFY(again);
        QVERIFY(inkPixels(renderPage(m_factory.get(), firstPage(again.get()).get(), 100)) > 0);
    }

    // Entries the archive cannot give (an unknown method, data past its end) leave their part
    // out; a deflated entry cut short gives what it holds.
    void damagedEntries()
    {
        QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10));
        const QByteArray content = "Doc_0/Pages/Page_0/Content.xml";
        QByteArray zip = zipArchive(files, {QString(content)});
        // The page content's method in the central directory (10 bytes into the record that
        // ends 46 bytes before its name's second copy) becomes 99.
        const int name = zip.indexOf(content, zip.indexOf(content) + 1);
        QVERIFY(name > 46);
        QByteArray unknown = zip;
        unknown[name - 46 + 10] = char(99);
        auto doc = open(unknown);
        QVERIFY(doc);
        QCOMPARE(inkPixels(renderPage(m_factory.get(), firstPage(doc.get()).get(), 100)), 0);
        // Nothing but the end of the central directory: no package.
        int result = -1;
        openBytes(m_factory.get(), zip.right(22), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenFormatError));
    }

    // A document that asks for more memory than its share fails where it asks: the open is
    // refused as a damaged file, a page draws what it can and says it is incomplete; nothing
    // aborts.
    void memoryBudget()
    {
        PdfAutoPtr<IPDFDocument> tiny(m_factory->CreateDocument());
        QVERIFY(SetDocumentMemoryLimit(tiny.get(), 4096));
        auto stream = memoryStream(readFile(fixture("pdf/pdflatex-4-pages.pdf")));
        QCOMPARE(int(tiny->Open(stream.get(), nullptr, 0)), int(IPDFDocument::OpenFormatError));
        QVERIFY(figures(tiny.get()).memoryPeak <= 4096);

        const QByteArray png = noisePng(1500, 1500); // 9 MB once decoded
        QMap<QString, QByteArray> files =
            ofdFiles("<ofd:ImageObject ID=\"20\" Boundary=\"0 0 200 200\" CTM=\"200 0 0 200 0 0\" ResourceID=\"30\"/>",
                     "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\" Format=\"PNG\"><ofd:MediaFile>"
                     "noise.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>");
        files["Doc_0/Res/noise.png"] = png;
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        auto ofd = memoryStream(zipArchive(files));
        QCOMPARE(int(doc->Open(ofd.get(), nullptr, 0)), int(IPDFDocument::OpenSuccess));
        const uint64_t limit = figures(doc.get()).memoryUsed + (2u << 20);
        QVERIFY(SetDocumentMemoryLimit(doc.get(), limit));
        auto page = firstPage(doc.get());
        QCOMPARE(inkPixels(renderPage(m_factory.get(), page.get(), 100)), 0);
        QVERIFY(figures(doc.get()).memoryPeak <= limit);
        // Drawn without its image, the page says it is incomplete.
        QVERIFY(page->IsIncomplete());
        // With room, the same page draws its image, whole.
        QVERIFY(SetDocumentMemoryLimit(doc.get(), 512u << 20));
        PdfAutoPtr<IPDFRenderCache>(page->GetRenderCache())->Clear();
        QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 100)) > 0);
        QVERIFY(!page->IsIncomplete());
    }

    // Fonts made while the document's memory is short make the store give back the fonts and
    // pictures it holds, and a font given back takes the font lock its maker holds: drawing and
    // converting go on with the room they leave (they do not wait on themselves). Each page names
    // two fonts of its own (a face of some 1 MB each) whose text is not shown, so that no glyph
    // keeps them, and holds a picture of its own. The pages are drawn one after another on a
    // thread of their own: a drawing that waits on itself fails within the common bound.
    void fontsMadeWhileMemoryIsShort()
    {
        const int count = 12;
        const QByteArray jpeg = numberedofd::noiseJpeg(600);
        const QByteArray content =
            "q 400 0 0 400 20 20 cm /Im Do Q BT 3 Tr /F1 48 Tf 20 500 Td <4E2D> Tj /F2 48 Tf <6587> Tj ET";
        QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(),
                                  "<< /Type /FontDescriptor /FontName /SimSun /Flags 4 /FontBBox [0 -200 1000 900] "
                                  "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"};
        const auto ref = [](int object) { return QByteArray::number(object) + " 0 R"; };
        QByteArray kids;
        for (int i = 0; i < count; ++i) {
            const int at = objects.size() + 1; // the page's object number
            kids += ref(at) + " ";
            objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 440 600] /Contents " + ref(at + 1)
                    + " /Resources << /Font << /F1 " + ref(at + 2) + " /F2 " + ref(at + 4) + " >> /XObject << /Im "
                    + ref(at + 6) + " >> >> >>";
            objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
            for (int font = 0; font < 2; ++font) {
                objects << "<< /Type /Font /Subtype /Type0 /BaseFont /SimSun /Encoding /UniGB-UCS2-H /DescendantFonts ["
                        + ref(objects.size() + 2) + "] >>";
                objects << "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /SimSun /CIDSystemInfo << /Registry (Adobe) "
                           "/Ordering (GB1) /Supplement 2 >> /FontDescriptor 3 0 R >>";
            }
            const QByteArray picture = numberedofd::pictureOfPage(jpeg, i);
            objects << "<< /Type /XObject /Subtype /Image /Width 600 /Height 600 /BitsPerComponent 8 /ColorSpace "
                       "/DeviceRGB /Filter /DCTDecode /Length " + QByteArray::number(picture.size()) + " >>\nstream\n"
                    + picture + "\nendstream";
        }
        objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
        const QByteArray pdf = pdfFromObjects(objects);

        // What the drawing thread works on: its own factory, whose locks nothing else takes. Left
        // to the thread should it never end.
        struct Drawing {
            PdfAutoPtr<IPDFFactory> factory{CreateFactory()};
            PdfAutoPtr<IPDFDocument> doc;
            std::atomic<int> whole{0};
            std::atomic<bool> done{false};
        };
        auto drawing = std::make_shared<Drawing>();
        int result = -1;
        drawing->doc = openBytes(drawing->factory.get(), pdf, QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        QVERIFY(SetDocumentMemoryLimit(drawing->doc.get(), figures(drawing->doc.get()).memoryUsed + (4u << 20)));
        std::thread([hold = drawing, count]() mutable {
            Drawing* d = hold.get();
            PdfAutoPtr<IPDFDocPages> pages(d->doc->GetPages());
            for (int i = 0; i < count; ++i) {
                PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
                if (inkPixels(renderPage(d->factory.get(), page.get(), 440)) > 0 && !page->IsIncomplete())
                    ++d->whole;
                page->UnloadContent();
            }
            pages.reset();
            hold.reset(); // the test's reference is the last
            d->done = true;
        }).detach();
        QVERIFY2(QTest::qWaitFor([&] { return drawing->done.load(); }, testwait::kStateTimeout),
                 qPrintable(QStringLiteral("the drawing waits on itself after %1 pages").arg(drawing->whole.load())));
        QCOMPARE(drawing->whole.load(), count);

        auto doc = open(pdf);
        QVERIFY(doc);
        QVERIFY(SetDocumentMemoryLimit(doc.get(), figures(doc.get()).memoryUsed + (4u << 20)));
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        QVERIFY(doc->SaveAsOfd(stream.get(), 0, nullptr));
        auto ofd = open(raw->data());
        QVERIFY(ofd);
        QCOMPARE(PdfAutoPtr<IPDFDocPages>(ofd->GetPages())->GetCount(), count);
        int pictures = 0;
        for (const QString& name : zipEntries(raw->data()).keys())
            pictures += name.endsWith(QLatin1String(".jpg")) ? 1 : 0;
        QCOMPARE(pictures, count);
    }

    // A PDF page whose image the document's memory cannot hold draws the rest without it, and
    // says it is incomplete.
    void imageLeftOutForMemoryIsSaid()
    {
        const QByteArray pixels = qCompress(QByteArray(1500 * 1500 * 3, '\0')).mid(4); // 6.75 MB decoded
        const QByteArray content = "10 10 50 50 re f\nq 200 0 0 200 100 100 cm /Im Do Q\n";
        auto doc = open(pdfFromObjects(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> >> >>",
             "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
             "<< /Type /XObject /Subtype /Image /Width 1500 /Height 1500 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
             "/Filter /FlateDecode /Length " + QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream"}));
        QVERIFY(doc);
        QVERIFY(SetDocumentMemoryLimit(doc.get(), figures(doc.get()).memoryUsed + (512u << 10)));
        auto page = firstPage(doc.get());
        // Drawn at its full size: no smaller decoding of the image suffices.
        const int square = inkPixels(renderPage(m_factory.get(), page.get(), 2250));
        QVERIFY(square > 0);
        QVERIFY(page->IsIncomplete());
        QVERIFY(SetDocumentMemoryLimit(doc.get(), 512u << 20));
        PdfAutoPtr<IPDFRenderCache>(page->GetRenderCache())->Clear();
        QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 2250)) > square);
        QVERIFY(!page->IsIncomplete());
    }

    // Undeclared fonts for 3000 objects hold one face, not one per object.
    void missingFontsHoldLittleMemory()
    {
        auto doc = open(hostile("ofd-undeclared-font.ofd"));
        QVERIFY(doc);
        renderPage(m_factory.get(), firstPage(doc.get()).get(), 200);
        QVERIFY2(figures(doc.get()).memoryPeak < (256u << 20), qPrintable(QString::number(figures(doc.get()).memoryPeak)));
    }

    // A save that does not fit its stream fails before the old content is touched, and the
    // document stays savable.
    void saveThatDoesNotFit_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("pdf") << "pdf/minimal-document.pdf";
        QTest::newRow("ofd") << "ofd/helloworld.ofd";
    }

    void saveThatDoesNotFit()
    {
        QFETCH(QString, file);
        const QByteArray original = readFile(fixture(file));
        auto* full = new FullDiskStream(original, original.size() + 16);
        PdfAutoPtr<IPDFStream> stream(full);
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QCOMPARE(int(doc->Open(stream.get(), nullptr, 0)), int(IPDFDocument::OpenSuccess));
        // A long title makes the new file longer than the old one.
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        PdfAutoPtr<IPDFWideString> title(new WideText(QString(4000, QChar(0x6587))));
        info->SetTitle(title.get());
        QVERIFY(!doc->Save(stream.get(), nullptr));
        QCOMPARE(full->data(), original);

        auto* roomy = new MemoryStream;
        PdfAutoPtr<IPDFStream> other(roomy);
        QVERIFY(doc->Save(other.get(), nullptr));
        auto again = open(roomy->data());
        QVERIFY(again);
        QCOMPARE(toQString(PdfAutoPtr<IPDFDocInfo>(again->GetDocInfo())->GetTitle()).size(), 4000);
    }
};

QTEST_GUILESS_MAIN(TestEngineHostile)
#include "tst_engine_hostile.moc"
