// PDF saved as OFD stays lean: clips that hold the whole object and glyph transforms a reader
// does not need are left out, text drawn in a row is one object, fonts and pictures are stored
// once, and the pages still look and read the same.
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <QRegularExpression>
#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

QByteArray saveAsOfd(IPDFDocument* doc)
{
    auto* raw = new MemoryStream;
    PdfAutoPtr<IPDFStream> stream(raw);
    return doc->SaveAsOfd(stream.get(), 0, nullptr) ? raw->data() : QByteArray();
}

// The Content.xml files of a package, one after the other.
QByteArray pageContents(const QByteArray& ofd)
{
    QByteArray all;
    const QMap<QString, QByteArray> entries = zipEntries(ofd);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.key().endsWith("/Content.xml"))
            all += it.value();
    }
    return all;
}

QString pageText(IPDFDocPage* page)
{
    PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
    return selector ? toQString(selector->GetText(0, selector->GetCharCount())).remove(QRegularExpression("\\s"))
                    : QString();
}

// Share of pixels whose colour differs clearly.
double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += qAbs(qRed(p) - qRed(q)) > 64 || qAbs(qGreen(p) - qGreen(q)) > 64 || qAbs(qBlue(p) - qBlue(q)) > 64;
        }
    }
    return double(n) / (a.width() * a.height());
}

} // namespace

class TestOfdWriter : public FactoryTest {
    Q_OBJECT

    // Every page of both documents has the same text and looks the same.
    void compareDocuments(IPDFDocument* pdf, IPDFDocument* ofd)
    {
        PdfAutoPtr<IPDFDocPages> before(pdf->GetPages());
        PdfAutoPtr<IPDFDocPages> after(ofd->GetPages());
        QCOMPARE(after->GetCount(), before->GetCount());
        for (int i = 0; i < before->GetCount(); ++i) {
            PdfAutoPtr<IPDFDocPage> a(before->GetPage(i));
            PdfAutoPtr<IPDFDocPage> b(after->GetPage(i));
            QCOMPARE(pageText(b.get()), pageText(a.get()));
            const double share = differingShare(renderPage(m_factory.get(), a.get(), 300),
                                                renderPage(m_factory.get(), b.get(), 300));
            QVERIFY2(share < 0.01, qPrintable(QStringLiteral("page %1: %2").arg(i).arg(share)));
        }
    }

    static QByteArray onePagePdf(const QByteArray& content)
    {
        return "%PDF-1.4\n"
               "1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
               "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
               "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]"
               "/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>> endobj\n"
               "4 0 obj <</Length " + QByteArray::number(content.size()) + ">> stream\n" + content +
               "\nendstream endobj\n"
               "5 0 obj <</Type/Font/Subtype/Type1/BaseFont/Helvetica>> endobj\n"
               "trailer <</Root 1 0 R>>\n%%EOF\n";
    }

    // Two pages, each drawing its own copy of one small picture and a line of text in the
    // one font.
    static QByteArray twoPagesSharingPdf()
    {
        const QByteArray pixels = QByteArray::fromHex("cc3300cc3300cc3300cc3300");
        QVector<QByteArray> objects{
            "<</Type/Catalog/Pages 2 0 R>>",
            "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</Font<</F1 7 0 R>>/XObject<</Im 8 0 R>>>>"
            "/Contents 5 0 R>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</Font<</F1 7 0 R>>/XObject<</Im 9 0 R>>>>"
            "/Contents 6 0 R>>",
        };
        for (const QByteArray& words : {QByteArray("First page"), QByteArray("Second page")}) {
            const QByteArray content = "q 80 0 0 80 20 100 cm /Im Do Q BT /F1 12 Tf 20 50 Td (" + words + ") Tj ET";
            objects << "<</Length " + QByteArray::number(content.size()) + ">> stream\n" + content + "\nendstream";
        }
        objects << "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
        for (int i = 0; i < 2; ++i)
            objects << "<</Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8/Length 12>>"
                       " stream\n" + pixels + "\nendstream";
        QByteArray pdf = "%PDF-1.4\n";
        for (int i = 0; i < objects.size(); ++i)
            pdf += QByteArray::number(i + 1) + " 0 obj " + objects[i] + " endobj\n";
        return pdf + "trailer <</Root 1 0 R>>\n%%EOF\n";
    }

private slots:
    // A clip around the whole page (as some producers put around every object) goes; a clip
    // that cuts an object stays.
    void clipsHoldingTheObjectAreLeftOut()
    {
        const QByteArray content = "q 0 0 200 200 re W n BT /F1 12 Tf 20 150 Td (Kept whole) Tj ET "
                                   "0 0 1 rg 20 20 40 40 re f Q "
                                   "q 100 20 30 30 re W n 1 0 0 rg 90 10 60 60 re f Q";
        auto doc = open(onePagePdf(content));
        QVERIFY(doc);
        const QByteArray ofd = saveAsOfd(doc.get());
        QVERIFY(!ofd.isEmpty());
        const QByteArray page = pageContents(ofd);
        QCOMPARE(page.count("<ofd:TextObject"), 1);
        QCOMPARE(page.count("<ofd:PathObject"), 2);
        QCOMPARE(page.count("<ofd:Clip>"), 1);
        auto other = open(ofd);
        QVERIFY(other);
        compareDocuments(doc.get(), other.get());
    }

    // Text filled and stroked (drawn bold) is one object that does both, so that it is read once.
    void filledAndStrokedTextWrittenOnce()
    {
        auto doc = open(onePagePdf("BT /F1 12 Tf 2 Tr 0.5 w 20 100 Td (Bold) Tj ET BT 1 Tr 20 50 Td (Outline) Tj ET"));
        QVERIFY(doc);
        const QByteArray ofd = saveAsOfd(doc.get());
        const QByteArray page = pageContents(ofd);
        QCOMPARE(page.count("<ofd:TextObject"), 2);
        QCOMPARE(page.count("Stroke=\"true\""), 2);
        QCOMPARE(page.count("Fill=\"false\""), 1);
        auto other = open(ofd);
        QVERIFY(other);
        compareDocuments(doc.get(), other.get());
    }

    // Pages drawing the same font and equal pictures share one resource of each.
    void fontsAndPicturesSharedAcrossPages()
    {
        auto doc = open(twoPagesSharingPdf());
        QVERIFY(doc);
        const QByteArray ofd = saveAsOfd(doc.get());
        QVERIFY(!ofd.isEmpty());
        const QMap<QString, QByteArray> entries = zipEntries(ofd);
        QCOMPARE(entries.value("Doc_0/PublicRes.xml").count("<ofd:Font "), 1);
        QCOMPARE(entries.value("Doc_0/DocumentRes.xml").count("<ofd:MultiMedia "), 1);
        int pictures = 0;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            pictures += it.key().startsWith("Doc_0/Res/image_");
        QCOMPARE(pictures, 1);
        const QByteArray pages = pageContents(ofd);
        QCOMPARE(pages.count("<ofd:ImageObject"), 2);
        auto other = open(ofd);
        QVERIFY(other);
        compareDocuments(doc.get(), other.get());
    }

    // Text drawn in several calls of one font, size and colour becomes one object; text that
    // differs in any of them starts another. Either way the page reads and looks as before,
    // its places written to a hundredth of a millimetre.
    void textRunsMerged_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("objects"); // -1: not counted
        auto page = [](const QByteArray& content) { return onePagePdf(content); };
        QTest::newRow("words one by one") << page("BT /F1 12 Tf 20 150 Td (Each) Tj ET BT /F1 12 Tf 52 150 Td (word) Tj ET "
                                                  "BT /F1 12 Tf 86 150 Td (alone) Tj ET BT /F1 12 Tf 20 130 Td (next line) Tj ET")
                                          << 1;
        QTest::newRow("colour between") << page("BT /F1 12 Tf 20 150 Td (Black) Tj ET 1 0 0 rg "
                                                "BT /F1 12 Tf 60 150 Td (red) Tj ET")
                                        << 2;
        QTest::newRow("size between") << page("BT /F1 12 Tf 20 150 Td (Large) Tj ET BT /F1 8 Tf 60 150 Td (small) Tj ET")
                                      << 2;
        QTest::newRow("clip between") << page("BT /F1 12 Tf 20 150 Td (Whole) Tj ET q 0 0 80 200 re W n "
                                              "BT /F1 12 Tf 60 150 Td (cut off) Tj ET Q")
                                      << 2;
        QTest::newRow("bold word after plain") << page("BT /F1 12 Tf 20 150 Td (Plain) Tj ET BT /F1 12 Tf 2 Tr 0.5 w "
                                                       "60 150 Td (bold) Tj ET")
                                               << 2;
        for (const char* file : {"pdflatex-4-pages.pdf", "multicolumn.pdf", "libre-office-link.pdf", "crazyones-pdfa.pdf"})
            QTest::newRow(file) << readFile(fixture(QStringLiteral("pdf/") + file)) << -1;
    }

    void textRunsMerged()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, objects);
        auto doc = open(pdf);
        QVERIFY(doc);
        const QByteArray ofd = saveAsOfd(doc.get());
        QVERIFY(!ofd.isEmpty());
        const QByteArray page = pageContents(ofd);
        if (objects >= 0)
            QCOMPARE(page.count("<ofd:TextObject"), objects);
        const QRegularExpression noisy("(X|Y|DeltaX)=\"[^\"]*\\.\\d{3}");
        QVERIFY2(!noisy.match(QString::fromUtf8(page)).hasMatch(), qPrintable(noisy.match(QString::fromUtf8(page)).captured()));
        auto other = open(ofd);
        QVERIFY(other);
        compareDocuments(doc.get(), other.get());
    }

    // Glyph transforms only for the few characters whose glyph the font's own map does not
    // give (ligatures, glyphs the map lacks), none for word spaces.
    void glyphTransformsOnlyWhereNeeded_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("one font") << "pdflatex-4-pages.pdf";
        QTest::newRow("several fonts") << "multicolumn.pdf";
        QTest::newRow("small text") << "crazyones-pdfa.pdf";
    }

    void glyphTransformsOnlyWhereNeeded()
    {
        QFETCH(QString, file);
        auto doc = open(readFile(fixture("pdf/" + file)));
        QVERIFY(doc);
        const QByteArray ofd = saveAsOfd(doc.get());
        QVERIFY(!ofd.isEmpty());
        const QString page = QString::fromUtf8(pageContents(ofd));
        int characters = 0;
        const QRegularExpression code("<ofd:TextCode[^>]*>([^<]*)</ofd:TextCode>");
        for (auto m = code.globalMatch(page); m.hasNext();)
            characters += m.next().captured(1).size();
        const int transforms = page.count("<ofd:CGTransform");
        QVERIFY(characters > 200);
        QVERIFY2(transforms * 20 < characters, qPrintable(QStringLiteral("%1 for %2").arg(transforms).arg(characters)));
        QCOMPARE(page.count("GlyphCount=\"0\""), 0);
        auto other = open(ofd);
        QVERIFY(other);
        compareDocuments(doc.get(), other.get());
    }
};

QTEST_GUILESS_MAIN(TestOfdWriter)
#include "tst_ofd_writer.moc"
