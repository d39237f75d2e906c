// PDF saved as OFD stays lean: clips that hold the whole object and glyph transforms a reader
// does not need are left out, text drawn in a row is one object, fonts and pictures are stored
// once, and the pages still look and read the same, glyphs of Type3 fonts as what they paint.
#include "DrawnCoverage.h"
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <kestrum/diagnostics.h>

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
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

// Why the archive is not in the ZIP64 form throughout, as a writer forced to it writes it:
// every local header and central record with its sizes (and the record its offset) saturated and
// given in a ZIP64 field, the two agreeing, and the end record saturated after a ZIP64 end record
// and its locator that give the directory. Empty when it is.
QString notZip64Throughout(const std::string& z)
{
    using namespace ziporacle::detail;
    constexpr uint64_t kSaturated = 0xFFFFFFFF;
    const uint64_t end = z.size() - 22;
    if (z.size() < 98 || u32(z, end) != kEnd || u16(z, end + 8) != 0xFFFF || u16(z, end + 10) != 0xFFFF
        || u32(z, end + 12) != kSaturated || u32(z, end + 16) != kSaturated)
        return QStringLiteral("the end record is not saturated");
    const uint64_t record = end - 76;
    if (u32(z, end - 20) != kLocator || u64(z, end - 12) != record || u32(z, record) != kEnd64)
        return QStringLiteral("no ZIP64 end record and locator");
    const uint64_t count = u64(z, record + 32), length = u64(z, record + 40), offset = u64(z, record + 48);
    if (offset + length != record || u64(z, record + 24) != count)
        return QStringLiteral("the ZIP64 end record does not give the directory");
    uint64_t p = offset;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t n = u16(z, p + 28), e = u16(z, p + 30), c = u16(z, p + 32);
        uint64_t size = u32(z, p + 24), packed = u32(z, p + 20), header = u32(z, p + 42);
        if (u32(z, p) != kCentral || size != kSaturated || packed != kSaturated || header != kSaturated
            || !zip64Field(z, p + 46 + n, e, &size, &packed, &header) || header == kSaturated)
            return QStringLiteral("central record %1 is not in ZIP64 form").arg(i);
        const uint32_t ln = u16(z, header + 26), le = u16(z, header + 28);
        uint64_t localSize = u32(z, header + 22), localPacked = u32(z, header + 18);
        if (u32(z, header) != kLocal || localSize != kSaturated || localPacked != kSaturated
            || !zip64Field(z, header + 30 + ln, le, &localSize, &localPacked, nullptr) || localSize != size
            || localPacked != packed)
            return QStringLiteral("local header %1 is not in ZIP64 form").arg(i);
        p += 46 + uint64_t(n) + e + c;
    }
    return p == record ? QString() : QStringLiteral("the directory is not as long as stated");
}

// Runs a program on the file; its output, or a null array with *why saying what failed.
QByteArray ranOn(const QString& program, const QStringList& arguments, QString* why)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        *why = program + " is not installed (scripts/install-deps.sh installs it)";
        return QByteArray();
    }
    QProcess process;
    process.start(found, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *why = program + " failed: " + QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        return QByteArray();
    }
    return process.readAllStandardOutput();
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

    // A 200 x 200 point page showing glyph "A" of the Type3 font /T, 40 points at (20, 140) in
    // green, the glyph drawn by glyph; before it, the page content before. The font's resources
    // hold an 80 x 76 picture /Im (red over blue) and the Type3 font /In, whose "A" is a red
    // square (the page has it too: a glyph finds a Type3 font only when it is loaded already).
    static QByteArray type3Pdf(const QByteArray& before, const QByteArray& glyph)
    {
        QByteArray pixels;
        for (int y = 0; y < 76; ++y)
            for (int x = 0; x < 80; ++x)
                pixels += y < 38 ? QByteArray::fromHex("dd1111") : QByteArray::fromHex("1122cc");
        const QByteArray content = before + " 0 0.6 0 rg BT /T 40 Tf 20 140 Td (A) Tj ET";
        const QByteArray square = "1000 0 d0 1 0 0 rg 0 0 1000 1000 re f";
        auto stream = [](const QByteArray& data, const QByteArray& dict = QByteArray()) {
            return "<</Length " + QByteArray::number(data.size()) + dict + ">> stream\n" + data + "\nendstream";
        };
        auto font = [](int proc, const QByteArray& resources) {
            return "<</Type/Font/Subtype/Type3/FontBBox[0 0 1000 1000]/FontMatrix[0.001 0 0 0.001 0 0]"
                   "/CharProcs<</A " + QByteArray::number(proc) + " 0 R>>/Encoding<</Type/Encoding/Differences[65/A]>>"
                   "/FirstChar 65/LastChar 65/Widths[1000]/Resources<<" + resources + ">>>>";
        };
        const QVector<QByteArray> objects{
            "<</Type/Catalog/Pages 2 0 R>>",
            "<</Type/Pages/Kids[3 0 R]/Count 1>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</Font<</T 5 0 R/In 7 0 R>>>>/Contents 4 0 R>>",
            stream(content),
            font(6, "/XObject<</Im 9 0 R>>/Font<</In 7 0 R>>"),
            stream(glyph),
            font(8, QByteArray()),
            stream(square),
            stream(pixels, "/Type/XObject/Subtype/Image/Width 80/Height 76/ColorSpace/DeviceRGB/BitsPerComponent 8"),
        };
        QByteArray pdf = "%PDF-1.4\n";
        for (int i = 0; i < objects.size(); ++i)
            pdf += QByteArray::number(i + 1) + " 0 obj " + objects[i] + " endobj\n";
        return pdf + "trailer <</Root 1 0 R>>\n%%EOF\n";
    }

private slots:
    void zip64FormReadsBack_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("again"); // the package written is saved again from its ZIP64 form
        QTest::newRow("PDF converted") << twoPagesSharingPdf() << false;
        QTest::newRow("OFD of folders and Chinese names saved") << readFile(fixture("ofd/chineseDir.ofd")) << false;
        QTest::newRow("OFD with a picture and an attachment saved, then saved again")
            << readFile(fixture("ofd/AddAttachment.ofd")) << true;
    }

    // A package written with every size, offset and count in ZIP64 fields and end records (the
    // form of sizes and offsets past 4 GiB, forced here for small entries) reads back whole: the
    // engine draws it as its source and reads every entry as readers apart from it do, Python's
    // zipfile and Info-ZIP's unzip test it sound, and Python reads every entry to the size and
    // CRC the directory states.
    void zip64FormReadsBack()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, again);
        auto doc = open(source);
        QVERIFY(doc);
        SetZip64Always(true);
        const auto back = qScopeGuard([] { SetZip64Always(false); });
        QByteArray ofd = saveAsOfd(doc.get());
        QVERIFY(!ofd.isEmpty());
        if (again) {
            auto written = open(ofd);
            QVERIFY(written);
            ofd = saveAsOfd(written.get());
            QVERIFY(!ofd.isEmpty());
        }
        const std::string archive = ofd.toStdString();
        const QString form = notZip64Throughout(archive);
        QVERIFY2(form.isEmpty(), qPrintable(form));

        auto read = open(ofd);
        QVERIFY(read);
        compareDocuments(doc.get(), read.get());
        const std::string otherwise = coverage::readOtherwise(read.get(), archive, true);
        QVERIFY2(otherwise.empty(), otherwise.c_str());

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zip64.ofd"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(ofd) == ofd.size());
        file.close();
        QString why;
        const QByteArray listed = ranOn(QStringLiteral("python3"),
                                        {QStringLiteral("-c"),
                                         QStringLiteral("import sys, zipfile\n"
                                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                                        "bad = z.testzip()\n"
                                                        "if bad: sys.exit('bad entry ' + bad)\n"
                                                        "for i in z.infolist():\n"
                                                        "    sys.stdout.buffer.write(('%08x %d %s\\n' % (i.CRC, i.file_size, "
                                                        "i.filename)).encode())\n"),
                                         path},
                                        &why);
        QVERIFY2(!listed.isNull(), qPrintable(why));
        QByteArray expected;
        const ziporacle::Reading entries = ziporacle::lastEndReading(archive);
        for (const auto& entry : entries)
            expected += QByteArray::number(entry.second.crc, 16).rightJustified(8, '0') + ' ' +
                        QByteArray::number(qulonglong(entry.second.size)) + ' ' + QByteArray::fromStdString(entry.first) + '\n';
        QStringList pythonLines = QString::fromUtf8(listed).split('\n', Qt::SkipEmptyParts);
        QStringList oracleLines = QString::fromUtf8(expected).split('\n', Qt::SkipEmptyParts);
        pythonLines.sort();
        oracleLines.sort();
        QCOMPARE(pythonLines, oracleLines);
        QVERIFY2(!ranOn(QStringLiteral("unzip"), {QStringLiteral("-tq"), path}, &why).isNull(), qPrintable(why));
    }

    // Glyphs of Type3 fonts arrive as the pictures and paths they paint, placed as drawn, a
    // glyph that is a shape in its text's colour; their characters still read.
    void type3GlyphsDrawn_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("glyph");
        QTest::addColumn<QByteArray>("written"); // what the glyph's place holds in the OFD
        QTest::newRow("picture") << QByteArray() << QByteArray("1000 0 d0 q 1000 0 0 950 0 0 cm /Im Do Q")
                                 << QByteArray("<ofd:ImageObject");
        QTest::newRow("coloured path")
            << QByteArray() << QByteArray("1000 0 d0 1 0.5 0 rg 0 0 m 1000 0 l 500 1000 l h f")
            << QByteArray("<ofd:FillColor Value=\"255 128 0\"/>");
        QTest::newRow("shape in the text's colour")
            << QByteArray() << QByteArray("1000 0 0 0 1000 1000 d1 100 100 800 800 re f")
            << QByteArray("<ofd:FillColor Value=\"0 153 0\"/>");
        QTest::newRow("clipped picture")
            << QByteArray() << QByteArray("1000 0 d0 0 0 m 1000 0 l 500 1000 l h W n q 1000 0 0 950 0 0 cm /Im Do Q")
            << QByteArray("<ofd:Clip>");
        QTest::newRow("text of another Type3 font")
            << QByteArray("BT /In 4 Tf ET")
            << QByteArray("1000 0 d0 0 0 1 rg 0 0 500 500 re f BT /In 500 Tf 500 500 Td (A) Tj ET")
            << QByteArray("<ofd:FillColor Value=\"255 0 0\"/>");
    }

    void type3GlyphsDrawn()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, glyph);
        QFETCH(QByteArray, written);
        auto doc = open(type3Pdf(before, glyph));
        QVERIFY(doc);
        const QByteArray ofd = saveAsOfd(doc.get());
        QVERIFY(!ofd.isEmpty());
        QVERIFY2(pageContents(ofd).contains(written), pageContents(ofd).constData());
        auto other = open(ofd);
        QVERIFY(other);
        compareDocuments(doc.get(), other.get());
    }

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

    // A path filled and stroked is one object that does both, its path written once; a stroke of
    // another path, or after a change between, stays an object of its own. The pages look the same.
    void filledAndStrokedPathsWrittenOnce_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("objects");
        QTest::addColumn<int>("both"); // objects that fill and stroke
        QTest::newRow("fill and stroke") << QByteArray("0 0 1 rg 1 0 0 RG 4 w 20 20 60 60 re B") << 1 << 1;
        QTest::newRow("even-odd") << QByteArray("0 0 1 rg 4 w 20 20 60 60 re 40 40 20 20 re B*") << 1 << 1;
        QTest::newRow("curves, in a clip the stroke passes")
            << QByteArray("q 18 18 84 84 re W n 0 1 0 rg 0 0 1 RG 12 w 60 20 m 90 20 100 50 100 60 c 100 90 90 100 60 100 c "
                          "30 100 20 90 20 60 c 20 30 30 20 60 20 c h B Q")
            << 1 << 1;
        QTest::newRow("stroke of another path") << QByteArray("0 0 1 rg 20 20 60 60 re f 4 w 100 100 60 60 re S") << 2 << 0;
        QTest::newRow("another opacity")
            << QByteArray("/Half gs 0 0 1 rg 20 20 60 60 re f 1 0 0 RG 4 w /Whole gs 20 20 60 60 re S") << 2 << 0;
        QTest::newRow("clip between")
            << QByteArray("0 0 1 rg 20 20 60 60 re f q 0 0 50 200 re W n 4 w 20 20 60 60 re S Q") << 2 << 0;
    }

    void filledAndStrokedPathsWrittenOnce()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, objects);
        QFETCH(int, both);
        QByteArray pdf = onePagePdf(content);
        pdf.replace("/Resources<<", "/Resources<</ExtGState<</Half<</ca 0.5>>/Whole<</CA 1>>>>");
        auto doc = open(pdf);
        QVERIFY(doc);
        const QByteArray ofd = saveAsOfd(doc.get());
        const QByteArray page = pageContents(ofd);
        QCOMPARE(page.count("<ofd:PathObject"), objects);
        int filledAndStroked = 0;
        for (const QString& object : QString::fromUtf8(page).split(QStringLiteral("<ofd:PathObject")).mid(1))
            filledAndStroked += object.contains(QLatin1String("<ofd:StrokeColor")) && object.contains(QLatin1String("<ofd:FillColor"));
        QCOMPARE(filledAndStroked, both);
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
        // As over a scanned page: written unseen, still read.
        QTest::newRow("invisible text") << page("BT /F1 12 Tf 3 Tr 20 150 Td (Unseen words) Tj ET") << 1;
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
