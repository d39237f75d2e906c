// Opening documents through the engine: formats, page counts and sizes, passwords, bad input,
// page identity, matrices and document information.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "ZipBytes.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// Converts millimetres, the unit of OFD page sizes, to points: 72 points to the inch over 25.4 mm
// to the inch, so 210 mm gives 595.28 points.
const float kMm = 72.0f / 25.4f;

// Reads a page's size in points and lets the page go on return. A page that cannot be fetched
// gives a default QSizeF, -1 by -1, so a size comparison fails on it instead of dereferencing
// null.
QSizeF pageSize(IPDFDocPages* pages, int index)
{
    PdfAutoPtr<IPDFDocPage> page(pages->GetPage(index));
    if (!page)
        return QSizeF();
    const PdfSizeF size = page->GetSize();
    return QSizeF(size.width, size.height);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, and
// once if there is no such slot. A new column needs an addColumn, a value in every row and a
// QFETCH of the same type and name.
class TestEngineOpen : public FactoryTest {
    Q_OBJECT

private slots:
    void opensFixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QSizeF>("size");
        // The two A4 widths are 0.02 apart, which is the whole tolerance of opensFixtures, so
        // files that give 595.3 need a value of their own.
        const QSizeF a4(595.28, 841.89), a4lo(595.3, 841.89), letter(612, 792);
        QTest::newRow("annotated") << "pdf/annotated_pdf.pdf" << 1 << a4;
        QTest::newRow("cmyk") << "pdf/cmyk-image.pdf" << 1 << letter;
        QTest::newRow("pdfa") << "pdf/crazyones-pdfa.pdf" << 1 << letter;
        QTest::newRow("link") << "pdf/libre-office-link.pdf" << 1 << a4lo;
        QTest::newRow("form") << "pdf/libreoffice-form.pdf" << 1 << a4lo;
        QTest::newRow("minimal") << "pdf/minimal-document.pdf" << 1 << a4;
        QTest::newRow("multicolumn") << "pdf/multicolumn.pdf" << 3 << a4;
        QTest::newRow("four pages") << "pdf/pdflatex-4-pages.pdf" << 4 << a4;
        QTest::newRow("image") << "pdf/pdflatex-image.pdf" << 1 << a4;
        QTest::newRow("outline") << "pdf/pdflatex-outline.pdf" << 4 << a4;
        QTest::newRow("attachment") << "pdf/with-attachment.pdf" << 1 << a4;
        // Rows for OFD files state millimetres times kMm, since the engine reports points for both
        // formats: 210 by 140 mm is expected as 595.28 by 396.85.
        const QSizeF ofdA4(210 * kMm, 297 * kMm), ofdHalf(210 * kMm, 140 * kMm);
        QTest::newRow("ofd 1") << "ofd/1.ofd" << 1 << ofdHalf;
        QTest::newRow("ofd attachment") << "ofd/AddAttachment.ofd" << 1 << ofdA4;
        QTest::newRow("ofd watermark") << "ofd/AddWatermarkAnnot.ofd" << 6 << ofdA4;
        QTest::newRow("ofd five pages") << "ofd/Page5.ofd" << 5 << ofdA4;
        QTest::newRow("ofd seal v4") << "ofd/SESV4SignDoc.ofd" << 1 << ofdA4;
        // Written out because this page is not exact A4: 0.0157 mm more in width is about 0.045
        // points, beyond the 0.02 that opensFixtures tolerates.
        QTest::newRow("ofd annotations") << "ofd/ano.ofd" << 3 << QSizeF(210.0157 * kMm, 297.0107 * kMm);
        QTest::newRow("ofd chinese dir") << "ofd/chineseDir.ofd" << 1 << ofdA4;
        QTest::newRow("ofd jpeg") << "ofd/containsJPEG.ofd" << 2 << QSizeF(209.9623 * kMm, 296.9381 * kMm);
        QTest::newRow("ofd invoice") << "ofd/fptpl.ofd" << 1 << ofdHalf;
        QTest::newRow("ofd hello") << "ofd/helloworld.ofd" << 1 << ofdA4;
        QTest::newRow("ofd keyword") << "ofd/keyword.ofd" << 1 << QSizeF(283 * kMm, 196 * kMm);
        QTest::newRow("ofd page3") << "ofd/page3.ofd" << 1 << ofdA4;
        QTest::newRow("ofd signed") << "ofd/signedFile.ofd" << 1 << ofdHalf;
        QTest::newRow("ofd clip") << "ofd/testPathClip.ofd" << 1 << QSizeF(419.9996 * kMm, 295.0002 * kMm);
    }

    void opensFixtures()
    {
        QFETCH(QString, file);
        QFETCH(int, pages);
        QFETCH(QSizeF, size);
        const QByteArray data = readFile(fixture(file));
        QVERIFY(!data.isEmpty());
        int result = -1;
        auto doc = openBytes(m_factory.get(), data, QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> collection(doc->GetPages());
        QVERIFY(collection);
        QCOMPARE(collection->GetCount(), pages);
        for (int i = 0; i < pages; ++i) {
            const QSizeF got = pageSize(collection.get(), i);
            // Each page is held to the one size of its row, so a file with pages of different
            // sizes would not fit this table.
            QVERIFY2(qAbs(got.width() - size.width()) < 0.02 && qAbs(got.height() - size.height()) < 0.02,
                     qPrintable(QStringLiteral("page %1: %2 x %3").arg(i).arg(got.width()).arg(got.height())));
        }
        // Valid indexes run from 0 to the count less one: with four pages, 4 is the first index
        // past the end. Both that and a negative index must give null.
        QVERIFY(!collection->GetPage(pages));
        QVERIFY(!collection->GetPage(-1));
        // The first Close succeeds; the second finds the document already closed and must report
        // false.
        QVERIFY(doc->Close());
        QVERIFY(!doc->Close());
    }

    void passwords_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("result");
        // A missing password and a wrong one give the same result, so a caller cannot tell from
        // the code alone whether a password was tried.
        QTest::newRow("none") << QByteArray() << int(IPDFDocument::OpenPasswordRequired);
        QTest::newRow("wrong") << QByteArray("wrong") << int(IPDFDocument::OpenPasswordRequired);
        QTest::newRow("user") << QByteArray("openpassword") << int(IPDFDocument::OpenSuccess);
        QTest::newRow("owner") << QByteArray("permissionpassword") << int(IPDFDocument::OpenSuccess);
    }

    void passwords()
    {
        QFETCH(QByteArray, password);
        QFETCH(int, result);
        int got = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/libreoffice-writer-password.pdf")), password, &got);
        QCOMPARE(got, result);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        // A document still waiting for its password must hand out no page collection at all,
        // rather than an empty one, so null here has to go together with any result but success.
        QCOMPARE(bool(pages), result == IPDFDocument::OpenSuccess);
        if (pages)
            QCOMPARE(pages->GetCount(), 1);
    }

    void passwordRetryOnSameDocument()
    {
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        auto stream = memoryStream(readFile(fixture("pdf/libreoffice-writer-password.pdf")));
        // The refused attempt must leave the document object fit for another Open with the same
        // stream.
        QCOMPARE(int(doc->Open(stream.get(), nullptr, 0)), int(IPDFDocument::OpenPasswordRequired));
        stream->Seek(0, 2); // the engine must seek back to the start itself
        // The password is passed with its length, 12 characters for this one.
        QCOMPARE(int(doc->Open(stream.get(), "openpassword", 12)), int(IPDFDocument::OpenSuccess));
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray pdf = readFile(fixture("pdf/pdflatex-4-pages.pdf"));
        const QByteArray ofd = readFile(fixture("ofd/Page5.ofd"));
        QByteArray random(20000, '\0');
        quint32 seed = 12345;
        for (char& c : random) {
            // A linear congruential step with a fixed seed, so every run tests the same bytes and
            // a failure can be repeated. The unsigned arithmetic wraps at 32 bits. Bits 16 to 23
            // become the byte, as the low bits of such a generator repeat quickly: the first seed
            // becomes 3554416254, which gives 0xDC.
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 16);
        }
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("random") << random;
        QTest::newRow("text") << QByteArray("hello, this is not a document\n");
        QTest::newRow("pdf header only") << QByteArray("%PDF-1.7\n");
        // Losing the tail of a PDF loses the end of the file, where a reader looks for the
        // cross-reference data. The engine may rebuild the document or refuse it; badInput accepts
        // both.
        QTest::newRow("pdf truncated") << pdf.left(pdf.size() / 3);
        QTest::newRow("pdf cut at 100") << pdf.left(100);
        QTest::newRow("zip signature only") << QByteArray("PK\x03\x04", 4);
        // A zip package keeps its central directory at the end, so the first half has entries but
        // no directory to find them by.
        QTest::newRow("ofd truncated") << ofd.left(ofd.size() / 2);
        // The start is that of a real package, so a look at the leading bytes alone takes it for
        // one; the damage shows further in.
        QTest::newRow("ofd garbage tail") << (ofd.left(200) + random);
    }

    void badInput()
    {
        QFETCH(QByteArray, data);
        int result = -1;
        auto doc = openBytes(m_factory.get(), data, QByteArray(), &result);
        if (result == IPDFDocument::OpenSuccess) {
            // A repaired document is acceptable as long as it is usable.
            PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
            QVERIFY(pages);
            // The sizes are read but not compared, since nothing is known about what a repair
            // yields. The loop shows that each page can be asked for, and pageSize copes with one
            // that is null.
            for (int i = 0; i < pages->GetCount(); ++i)
                pageSize(pages.get(), i);
            return;
        }
        // Damaged data must not be reported as needing a password, which would send the user to a
        // prompt that no answer can satisfy.
        QVERIFY(result == IPDFDocument::OpenFailed || result == IPDFDocument::OpenFormatError);
        // After a failed open both getters must return null, not an object without a document
        // behind it.
        QVERIFY(!doc->GetPages());
        QVERIFY(!doc->GetDocInfo());
    }

    void unreadableStreamFails()
    {
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        // A null stream counts as a failure to read, OpenFailed, and not as a format error,
        // because there was no data to judge.
        QCOMPARE(int(doc->Open(nullptr, nullptr, 0)), int(IPDFDocument::OpenFailed));
    }

    // An OFD page's size comes from its Area wherever it stands, else from the document's.
    void ofdPageSizeFromArea_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("deflated");
        QTest::addColumn<QSizeF>("size");
        // The box is 100 by 50 mm, so the expected size is 283.46 by 141.73 points, far from the
        // A4 size used when the page has no Area.
        const QByteArray area = "<ofd:Area><ofd:PhysicalBox>0 0 100 50</ofd:PhysicalBox></ofd:Area>";
        const QSizeF small(100 * 72 / 25.4, 50 * 72 / 25.4);
        QTest::newRow("area") << area << true << small;
        QTest::newRow("area stored") << area << false << small;
        // Puts the Area more than 9000 bytes into the page's file, so reading a short first
        // stretch of it is not enough to find the size.
        QTest::newRow("area after a long comment") << "<!--" + QByteArray(9000, 'x') + "-->" + area << true << small;
        // The same elements without the ofd prefix must be recognised too.
        QTest::newRow("area without prefix") << QByteArray("<Area><PhysicalBox>0 0 100 50</PhysicalBox></Area>") << true
                                             << small;
        QTest::newRow("no area") << QByteArray() << true << QSizeF(210 * 72 / 25.4, 297 * 72 / 25.4);
    }

    void ofdPageSizeFromArea()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, deflated);
        QFETCH(QSizeF, size);
        QMap<QString, QByteArray> files = ofdFiles(QByteArray(1, ' '));
        const QString page = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
        // This is a reference into the map, so the insertion below changes the very entry that
        // zipArchive packs.
        QByteArray& content = files[page];
        // The Area goes in ahead of the Content element, followed by 6000 spaces. Blank space
        // between elements means nothing to the page but makes its file longer, so the size has to
        // be found in a file of some length in every row.
        content.insert(content.indexOf("<ofd:Content>"), head + QByteArray(6000, ' '));
        int result = -1;
        // A deflated row names the page's file for compression; a stored row passes an empty set.
        // The size must come out the same from both.
        auto doc = openBytes(m_factory.get(), zipArchive(files, deflated ? QSet<QString>{page} : QSet<QString>{}),
                             QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        // The temporary pointers to the collection and the page last until the end of the whole
        // statement, so both objects are still held while GetSize runs, and the size is kept by
        // value.
        const PdfSizeF got = PdfAutoPtr<IPDFDocPage>(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0))->GetSize();
        QVERIFY2(qAbs(got.width - size.width()) < 0.05 && qAbs(got.height - size.height()) < 0.05,
                 qPrintable(QStringLiteral("%1 x %2").arg(got.width).arg(got.height)));
    }

    void pagesKeepTheirIdentity()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/pdflatex-4-pages.pdf")), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> first(pages->GetPage(2));
        PdfAutoPtr<IPDFDocPage> second(pages->GetPage(2));
        // While one caller holds a page, asking for the same index gives the same object, not a
        // second one. Both pointers own it, so each GetPage has to hand out a reference of its
        // own.
        QCOMPARE(first.get(), second.get());
        QCOMPARE(first->GetIndex(), 2);
        QVERIFY(doc->Close());
        // After the close the page stays usable and answers from its last state.
        QCOMPARE(first->GetIndex(), -1);
        QVERIFY(qAbs(first->GetSize().width - 595.28f) < 0.02f);
        // The collection also outlives the close, but unlike the page it forgets what it had: no
        // pages and a count of 0.
        QVERIFY(!pages->GetPage(0));
        QCOMPARE(pages->GetCount(), 0);
        // Now the last pointer to the document in this test goes too. The height read afterwards
        // must come from the page itself.
        doc.reset();
        QVERIFY(qAbs(first->GetSize().height - 841.89f) < 0.02f);
    }

    void matrices_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("rotation");
        QTest::newRow("pdf 0") << "pdf/minimal-document.pdf" << 0;
        QTest::newRow("pdf 90") << "pdf/minimal-document.pdf" << 90;
        QTest::newRow("pdf 180") << "pdf/minimal-document.pdf" << 180;
        QTest::newRow("pdf 270") << "pdf/minimal-document.pdf" << 270;
        QTest::newRow("ofd 0") << "ofd/helloworld.ofd" << 0;
        QTest::newRow("ofd 90") << "ofd/helloworld.ofd" << 90;
        QTest::newRow("ofd -90") << "ofd/helloworld.ofd" << -90;
    }

    void matrices()
    {
        QFETCH(QString, file);
        QFETCH(int, rotation);
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture(file)), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        const PdfSizeF size = page->GetSize();
        const PdfRectF crop = page->GetCropBox();
        // The display size is in whole pixels, so the fraction is cut off: 595.28 by 841.89
        // becomes 595 by 841, and the matrix has to scale slightly instead of just moving and
        // flipping.
        const int w = int(size.width), h = int(size.height);
        // True for odd quarter turns. Integer division keeps the sign, so -90 gives -1 and a
        // remainder of -1, hence the test against 0 and not against 1; 180 gives 2 and a remainder
        // of 0.
        const bool turned = ((rotation / 90) % 2) != 0;
        // The display matrix maps the crop box onto the display rectangle.
        const PdfMatrix d = page->GetDisplayMatrix(10, 20, w, h, rotation);
        // QTransform takes the six numbers in the order a to f. The page's y axis points up, so
        // the rectangle starts at the bottom edge to have a positive height, and mapRect returns
        // the upright rectangle that encloses the result.
        const QRectF shown = QTransform(d.a, d.b, d.c, d.d, d.e, d.f)
                                 .mapRect(QRectF(crop.left, crop.bottom, crop.right - crop.left, crop.top - crop.bottom));
        // GetDisplayMatrix is given the width and height of the unturned page and swaps them
        // itself: at 90 degrees, 595 by 841 is shown as 841 by 595.
        const QSizeF expected = turned ? QSizeF(h, w) : QSizeF(w, h);
        QVERIFY(qAbs(shown.left() - 10) < 0.01 && qAbs(shown.top() - 20) < 0.01);
        QVERIFY(qAbs(shown.width() - expected.width()) < 0.01 && qAbs(shown.height() - expected.height()) < 0.01);
        // The enclosing rectangle is the same for a page drawn upside down, so the checks above
        // cannot notice a missing flip. Following one corner does, and this is done for the
        // unturned page.
        if (rotation == 0) {
            // y grows downwards: the top edge of the page lands on the top of the rectangle.
            const QPointF topLeft = QTransform(d.a, d.b, d.c, d.d, d.e, d.f).map(QPointF(crop.left, crop.top));
            QVERIFY(qAbs(topLeft.x() - 10) < 0.01 && qAbs(topLeft.y() - 20) < 0.01);
        }
        // The render matrix maps the page onto the full raster, shifted by the area's corner.
        const float fullW = turned ? size.height * 2 : size.width * 2;
        // Here the caller swaps the sides, unlike with GetDisplayMatrix: at twice the size, a page
        // of 595.28 by 841.89 turned by 90 degrees is passed as about 1684 by 1191.
        const float fullH = turned ? size.width * 2 : size.height * 2;
        const PdfMatrix r = page->GetRenderMatrix(rotation, -30, -40, fullW, fullH);
        const QRectF raster = QTransform(r.a, r.b, r.c, r.d, r.e, r.f)
                                  .mapRect(QRectF(crop.left, crop.bottom, crop.right - crop.left, crop.top - crop.bottom));
        // The corner passed as -30, -40 becomes the raster's top left, so adding 30 and 40 must
        // bring it back to zero.
        QVERIFY(qAbs(raster.left() + 30) < 0.05 && qAbs(raster.top() + 40) < 0.05);
        QVERIFY(qAbs(raster.width() - fullW) < 0.05 && qAbs(raster.height() - fullH) < 0.05);
    }

    void a4DisplayMatrix()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        const PdfMatrix m = page->GetDisplayMatrix(0, 0, 595, 841, 0);
        // Both scales are a little under 1: 595 / 595.28 is about 0.9995 and 841 / 841.89 about
        // 0.9989. The vertical one is negative because y is flipped, and the offset of 841 then
        // brings the page's bottom edge to y 841 and its top edge to 0.
        QVERIFY(qAbs(m.a - 595 / 595.28f) < 1e-3 && m.b == 0 && m.c == 0 && qAbs(m.d + 841 / 841.89f) < 1e-3);
        QVERIFY(qAbs(m.f - 841) < 0.01 && qAbs(m.e) < 0.01);
        const PdfRectF media = page->GetMediaBox();
        QVERIFY(media.left == 0 && media.bottom == 0 && qAbs(media.top - 841.89f) < 0.01f);
    }

    void pdfInformation()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/annotated_pdf.pdf")), QByteArray(), &result);
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        QVERIFY(info);
        QCOMPARE(toQString(info->GetTitle()), QStringLiteral("Annotated PDF"));
        QVERIFY(info->GetFileVersion() >= 10 && info->GetFileVersion() <= 20);

        // The last character lies outside the basic plane and takes two UTF-16 units, so the round
        // trip also shows that surrogate pairs survive.
        PdfAutoPtr<IPDFWideString> title(new WideText(QStringLiteral("标题 Title 𠀀")));
        info->SetTitle(title.get());
        QCOMPARE(toQString(info->GetTitle()), QStringLiteral("标题 Title 𠀀"));
        // This date is already in the full form, so it must come back unchanged;
        // pdfDatesAreNormalised covers the others.
        PdfAutoPtr<IPDFByteString> date(new ByteText("D:20240102030405+08'00'"));
        info->SetModDate(date.get());
        QCOMPARE(toQString(info->GetModDate()), QStringLiteral("D:20240102030405+08'00'"));

        const int before = info->GetCustomDataCount();
        PdfAutoPtr<IPDFWideString> value(new WideText(QStringLiteral("值")));
        PdfAutoPtr<IPDFWideString> name(new WideText(QStringLiteral("Reviewer")));
        // An index equal to the current count appends an entry. Mind the order of the arguments:
        // the value comes before the name.
        info->SetCustomData(before, value.get(), name.get());
        QCOMPARE(info->GetCustomDataCount(), before + 1);
        int found = -1;
        // Looks the entry up by name, so the test does not depend on where the new entry lands in
        // the list.
        for (int i = 0; i < info->GetCustomDataCount(); ++i)
            if (toQString(info->GetCustomDataName(i)) == QLatin1String("Reviewer"))
                found = i;
        QVERIFY(found >= 0);
        QCOMPARE(toQString(info->GetCustomDataValue(found)), QStringLiteral("值"));
        info->RemoveCustomData(found);
        QCOMPARE(info->GetCustomDataCount(), before);
        // Standard fields never show up as custom entries.
        for (int i = 0; i < info->GetCustomDataCount(); ++i)
            QVERIFY(toQString(info->GetCustomDataName(i)) != QLatin1String("Title"));
        QVERIFY(doc->Close());
        // The information object may be held past the close, but it then answers null instead of
        // the last title.
        QVERIFY(!info->GetTitle());
    }

    void pdfDatesAreNormalised()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        const QString created = toQString(info->GetCreationDate());
        // The full form has 23 characters: 2 for the prefix, 14 digits, the sign, and 3 each for
        // the hours and minutes of the offset with their apostrophes.
        QCOMPARE(created.size(), 23);
        QVERIFY(created.startsWith("D:"));
        QVERIFY(QRegularExpression("^D:\\d{14}[+-]\\d\\d'\\d\\d'$").match(created).hasMatch());
        // A date ending in Z is rewritten with the offset spelled out as zero, which is the same
        // moment.
        PdfAutoPtr<IPDFByteString> zulu(new ByteText("D:20200131102030Z"));
        info->SetCreationDate(zulu.get());
        QCOMPARE(toQString(info->GetCreationDate()), QStringLiteral("D:20200131102030+00'00'"));
        // Text that cannot be read as a date is kept as it was set, neither dropped nor changed.
        PdfAutoPtr<IPDFByteString> words(new ByteText("yesterday"));
        info->SetCreationDate(words.get());
        QCOMPARE(toQString(info->GetCreationDate()), QStringLiteral("yesterday"));
    }

    void pdfPermissions_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<bool>("permissionPassword");
        QTest::newRow("plain") << "pdf/minimal-document.pdf" << QByteArray() << false << false;
        // The same file opened in two ways: the user password leaves it restricted, the owner
        // password does not. The last column describes the file, not the way it was opened, and so
        // is true in both rows.
        QTest::newRow("user password") << "pdf/libreoffice-writer-password.pdf" << QByteArray("openpassword") << true << true;
        QTest::newRow("owner password") << "pdf/libreoffice-writer-password.pdf" << QByteArray("permissionpassword") << false << true;
    }

    void pdfPermissions()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, password);
        QFETCH(bool, restricted);
        QFETCH(bool, permissionPassword);
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture(file)), password, &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        // The OFD services must be null for a PDF, while the signature service exists for it. The
        // temporary pointers release whatever the getters return.
        QVERIFY(!PdfAutoPtr<IOFDSecurity>(doc->GetOfdSecurity()));
        QVERIFY(!PdfAutoPtr<IOFDDocBodyManager>(doc->GetDocBodyManager()));
        QVERIFY(PdfAutoPtr<IOFDSignatureService>(doc->GetSignatureService()));
        PdfAutoPtr<IPDFSecurity> security(doc->GetPdfSecurity());
        QVERIFY(security);
        const int32_t p = security->GetPermissions();
        if (restricted) {
            QVERIFY(p != -1);
            // The mask is unsigned, so the signed permissions are converted before the comparison:
            // -44, for example, is 0xFFFFFFD4 and has the four top bits set. An unrestricted
            // document reports -1, all bits set.
            QVERIFY((p & 0xF0000000) == 0xF0000000); // reserved high bits are set in a real P word
        } else {
            QCOMPARE(p, -1);
        }
        // A check without any password passes just when the file has no permission password.
        // Opening with the owner password does not change that.
        QCOMPARE(security->CheckPassword(nullptr, nullptr, false), !permissionPassword);
        QCOMPARE(doc->GetPageMode(), 1);
        // The restricted row runs these lines too, so layout and mode can be set and read back
        // whatever the permissions are.
        doc->SetPageLayout(5);
        QCOMPARE(doc->GetPageLayout(), 5);
        doc->SetPageMode(2);
        QCOMPARE(doc->GetPageMode(), 2);
    }

    // The permission prompt of a PDF checks the owner password; a refused one leaves the
    // document readable.
    void pdfOwnerPassword()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("pdf/libreoffice-writer-password.pdf")),
                             QByteArray("openpassword"), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFTextSelector> before(page->GetTextSelector());
        // Kept for comparison with the text read after the password checks.
        const QString text = toQString(before->GetText(0, before->GetCharCount()));
        QVERIFY(!text.trimmed().isEmpty());
        PdfAutoPtr<IPDFSecurity> security(doc->GetPdfSecurity());
        PdfAutoPtr<IPDFByteString> owner(new ByteText("permissionpassword"));
        PdfAutoPtr<IPDFByteString> user(new ByteText("openpassword"));
        PdfAutoPtr<IPDFByteString> wrong(new ByteText("wrong"));
        QVERIFY(security->CheckPassword(owner.get(), nullptr, false));
        // The password that opened the document is not enough here: the check wants the owner
        // password.
        QVERIFY(!security->CheckPassword(user.get(), nullptr, false));
        QVERIFY(!security->CheckPassword(wrong.get(), nullptr, false));
        // The accepted owner password above only answers the question; it does not lift the
        // restrictions of the open document.
        QVERIFY(security->GetPermissions() != -1);
        // Reads the text through a new selector after two refused checks. If a check disturbed the
        // state needed to decrypt the file, the text would differ or be missing.
        PdfAutoPtr<IPDFDocPage> again(pages->GetPage(0));
        PdfAutoPtr<IPDFTextSelector> after(again->GetTextSelector());
        QCOMPARE(toQString(after->GetText(0, after->GetCharCount())), text);

        auto plain = openBytes(m_factory.get(), readFile(fixture("pdf/minimal-document.pdf")), QByteArray(), &result);
        PdfAutoPtr<IPDFSecurity> open(plain->GetPdfSecurity());
        // With no permission password in the file there is nothing to compare with, so even a
        // wrong password passes.
        QVERIFY(open->CheckPassword(wrong.get(), nullptr, false));
    }

    void ofdSecurityAndBodies()
    {
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture("ofd/helloworld.ofd")), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        QVERIFY(!PdfAutoPtr<IPDFSecurity>(doc->GetPdfSecurity()));
        PdfAutoPtr<IOFDSecurity> security(doc->GetOfdSecurity());
        QVERIFY(security);
        for (int kind = 0; kind <= 5; ++kind)
            QVERIFY(security->IsPermitted(kind));
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDEncryptionInfo*>> encryptions(security->GetEncryptions());
        // No encryption is reported as an empty collection, not as null.
        QVERIFY(encryptions && encryptions->IsEmpty());
        PdfAutoPtr<IOFDDocBodyManager> bodies(doc->GetDocBodyManager());
        QVERIFY(bodies);
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> list(bodies->GetDocBodies());
        QVERIFY(list);
        QCOMPARE(list->GetCount(), 1);
        PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(list->Begin());
        // The iterator starts before the first element, so MoveNext has to succeed before Current
        // may be read.
        QVERIFY(it->MoveNext());
        PdfAutoPtr<IOFDDocBody> body(it->Current());
        QVERIFY(!toQString(body->GetName()).isEmpty());
    }

    void documentsOnSeveralThreads()
    {
        // Pages of one document read from several threads at once, with their own factories too.
        const QByteArray data = readFile(fixture("pdf/pdflatex-4-pages.pdf"));
        int result = -1;
        auto doc = openBytes(m_factory.get(), data, QByteArray(), &result);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        // The threads count their failures instead of using QVERIFY, which would return from the
        // lambda alone and let the thread end early. The counter is atomic because all of them
        // write to it.
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread's number is captured by value, since the loop goes on changing it. The
            // rest is captured by reference and stays alive because the threads are joined before
            // the function ends.
            threads.emplace_back([&, t] {
                PdfAutoPtr<IPDFFactory> own(CreateFactory());
                for (int round = 0; round < 20; ++round) {
                    // In round 0 the four threads ask for pages 0, 1, 2 and 3, in round 1 for 1,
                    // 2, 3 and 0. Nothing keeps the rounds in step, so threads can also meet on
                    // the same page.
                    PdfAutoPtr<IPDFDocPage> page(pages->GetPage((t + round) % 4));
                    if (!page || page->GetSize().width < 595)
                        ++failures;
                    int code = -1;
                    // While the shared document is being read, each thread opens the same bytes
                    // again through its own factory.
                    auto other = openBytes(own.get(), data, QByteArray(), &code);
                    if (code != IPDFDocument::OpenSuccess)
                        ++failures;
                }
            });
        }
        // All threads must be joined before the count is final; destroying a thread that is still
        // joinable would also end the program.
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(failures.load(), 0);
    }
};

// Runs the slots with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestEngineOpen)
#include "tst_engine_open.moc"
