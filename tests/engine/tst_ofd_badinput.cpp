// Broken and hostile OFD packages: an error code or what can be drawn, never a crash or a hang.
#include "CpuTime.h"
#include "OfdTestSupport.h"

#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

using Files = QMap<QString, QByteArray>;

// Key of the page entry in the map from ofdFiles. Document.xml names the same entry relative to
// its own folder, as Pages/Page_0/Content.xml, and the page path rows rewrite that string.
const char* const kPage = "Doc_0/Pages/Page_0/Content.xml";
const char* const kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

// Takes the map by value, so the edit lands in a copy and the caller's package stays intact for
// the next row. An entry that exists is replaced, a new name is added.
Files with(Files files, const QString& name, const QByteArray& data)
{
    files[name] = data;
    return files;
}

// QMap::remove ignores a name that is not there, so a misspelt entry would silently leave the
// package whole.
Files without(Files files, const QString& name)
{
    files.remove(name);
    return files;
}

QByteArray page(const QByteArray& inside)
{
    return QByteArray("<ofd:Page ") + kNs + ">" + inside + "</ofd:Page>";
}

QByteArray text(const QByteArray& attributes, const QByteArray& code)
{
    return "<ofd:TextObject ID=\"5\" Boundary=\"10 10 100 10\" Font=\"2\" Size=\"5\" " + attributes + ">" + code +
           "</ofd:TextObject>";
}

// The CTM scales the unit square of an image to 40 by 40, which fills the Boundary. The id refers
// to a media resource that the row may leave undeclared.
QByteArray image(unsigned id)
{
    return "<ofd:ImageObject ID=\"6\" Boundary=\"50 50 40 40\" CTM=\"40 0 0 40 0 0\" ResourceID=\"" +
           QByteArray::number(id) + "\"/>";
}

// The id has to equal the one given to image(). The rows that supply a resource file store it
// under Doc_0/Res/, the folder these file names are relative to.
QByteArray media(unsigned id, const QByteArray& file)
{
    return "<ofd:MultiMedias><ofd:MultiMedia ID=\"" + QByteArray::number(id) + "\" Type=\"Image\"><ofd:MediaFile>" +
           file + "</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias>";
}

// Opening and closing tags are repeated equally often, so the XML stays well formed at any depth
// and only the nesting is unusual.
QByteArray nested(int depth, const QByteArray& inside)
{
    return QByteArray("<ofd:PageBlock>").repeated(depth) + inside + QByteArray("</ofd:PageBlock>").repeated(depth);
}

} // namespace

class TestOfdBadInput : public FactoryTest {
    Q_OBJECT

private slots:
    // result: the Open result; ink: -1 nothing asked, 0 a blank page, 1 something drawn.
    void openAndDraw_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("ink");
        const Files good = ofdFiles(squareAt(10, 10));
        const QByteArray square = squareAt(10, 10);
        // The column is declared as int and QtTest checks the type of each streamed value against
        // its column, so the enum constants are turned into int first.
        const int ok = IPDFDocument::OpenSuccess, format = IPDFDocument::OpenFormatError;

        // The control row: the unedited package opens and draws, so a different outcome in a row
        // built from it is due to that row's edit.
        QTest::newRow("well formed") << zipArchive(good) << ok << 1;
        QTest::newRow("zip signature then garbage") << QByteArray("PK\x03\x04", 4) + QByteArray(300, 'x') << format << -1;
        QTest::newRow("empty archive") << zipArchive({}) << format << -1;
        QTest::newRow("no OFD.xml") << zipArchive(without(good, "OFD.xml")) << format << -1;
        QTest::newRow("OFD.xml not XML") << zipArchive(with(good, "OFD.xml", "<ofd:OFD><DocBody")) << format << -1;
        QTest::newRow("no Document.xml") << zipArchive(without(good, "Doc_0/Document.xml")) << format << -1;
        QTest::newRow("Document.xml not XML")
            << zipArchive(with(good, "Doc_0/Document.xml", QByteArray(2000, '<'))) << format << -1;
        // The path leads to an entry that exists once the extra steps up are dropped. Expecting a
        // format error therefore demands that a path above the root is refused, not cut back to
        // the root.
        QTest::newRow("DocRoot outside the package")
            << zipArchive(with(good, "OFD.xml",
                               QByteArray("<ofd:OFD ") + kNs +
                                   "><ofd:DocBody><ofd:DocRoot>../../Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>"))
            << format << -1;
        // The square needs no resource, so it is still drawn when PublicRes.xml is gone.
        QTest::newRow("no resources") << zipArchive(without(good, "Doc_0/PublicRes.xml")) << ok << 1;
        // A page whose content cannot be read costs only its drawing: the document opens, still
        // counts one page, and that page is blank.
        QTest::newRow("page content missing") << zipArchive(without(good, kPage)) << ok << 0;
        QTest::newRow("page content not XML") << zipArchive(with(good, kPage, "<ofd:Page><ofd:Content><ofd:La")) << ok << 0;
        // Pages are found relative to Document.xml and never above the package root.
        Files inside = ofdFiles(square);
        // take() removes the entry while returning it, so the content exists only at the root.
        // From Doc_0, ../Content.xml resolves to exactly that entry, the highest place a path may
        // reach.
        inside["Content.xml"] = inside.take(kPage);
        inside["Doc_0/Document.xml"].replace("Pages/Page_0/Content.xml", "../Content.xml");
        QTest::newRow("page path up to the root") << zipArchive(inside) << ok << 1;
        Files escaping = ofdFiles(square);
        // From Doc_0 the first step up reaches the root and the next two go beyond it. The target
        // does exist in the archive, so the blank page shows that the path was refused.
        escaping["Doc_0/Document.xml"].replace("Pages/Page_0/Content.xml", "../../../Doc_0/Pages/Page_0/Content.xml");
        QTest::newRow("page path escaping") << zipArchive(escaping) << ok << 0;
        Files climbing = ofdFiles(square);
        // Once normalised this is Pages/Page_0/Content.xml again: steps up are fine as long as
        // they stay inside the package.
        climbing["Doc_0/Document.xml"].replace("Pages/Page_0/Content.xml", "Pages/../Pages/Page_0/./Content.xml");
        QTest::newRow("page path with ..") << zipArchive(climbing) << ok << 1;
        Files upper = ofdFiles(square);
        // Only the reference changes case, the archive entry does not, so the lookup has to ignore
        // case.
        upper["Doc_0/Document.xml"].replace("Pages/Page_0/Content.xml", "PAGES/page_0/content.XML");
        QTest::newRow("page path in other case") << zipArchive(upper) << ok << 1;

        QTest::newRow("unknown font") << zipArchive(ofdFiles(square + text("Font=\"77\"", "<ofd:TextCode X=\"0\" Y=\"5\">abc</ofd:TextCode>"))) << ok << 1;
        // The square is kept beside the bad image, so ink 1 asks that an object that cannot be
        // drawn does not take the rest of the page with it. Here no resource 42 is declared; the
        // next row declares it but has no such file.
        QTest::newRow("unknown image") << zipArchive(ofdFiles(square + image(42))) << ok << 1;
        QTest::newRow("image file missing") << zipArchive(ofdFiles(square + image(42), media(42, "none.png"))) << ok << 1;
        // The eight bytes are the genuine PNG signature, so the file passes for a PNG until its
        // chunks are read.
        QTest::newRow("broken image")
            << zipArchive(with(ofdFiles(square + image(42), media(42, "bad.png")), "Doc_0/Res/bad.png",
                               QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(500, '\x07')))
            << ok << 1;
        QTest::newRow("image escaping the package")
            << zipArchive(ofdFiles(square + image(42), media(42, "../../../../etc/passwd"))) << ok << 1;
        QTest::newRow("broken embedded font")
            << zipArchive(with(ofdFiles(text("Font=\"8\"", "<ofd:TextCode X=\"0\" Y=\"5\">你好</ofd:TextCode>"),
                                        "<ofd:Fonts><ofd:Font ID=\"8\" FontName=\"x\"><ofd:FontFile>f.ttf</ofd:FontFile>"
                                        "</ofd:Font></ofd:Fonts>"),
                               "Doc_0/Res/f.ttf", QByteArray(3000, '\x01')))
            << ok << 1;
        // The width is enormous and the height negative. openAndDraw still wants a positive size
        // and visible ink, and at a width of 1e30 the square would shrink to nothing.
        QTest::newRow("absurd page box") << zipArchive(ofdFiles(square, QByteArray(), "0 0 1e30 -5")) << ok << 1;
        QTest::newRow("absurd numbers")
            << zipArchive(ofdFiles(square + text("Size=\"1e38\"", "<ofd:TextCode X=\"nan\" Y=\"5\">a</ofd:TextCode>") +
                                   text("CTM=\"1e30 0 0 1e30 0 0\"", "<ofd:TextCode X=\"0\" Y=\"5\">b</ofd:TextCode>") +
                                   text("", "<ofd:TextCode X=\"0\" Y=\"5\" DeltaX=\"g 2000000000 1 g -5 2\">cd</ofd:TextCode>") +
                                   "<ofd:PathObject ID=\"7\" Boundary=\"0 0 1 1\" LineWidth=\"1e20\" DashPattern=\"0 0\">"
                                   "<ofd:AbbreviatedData>M 0 0 A 1e9 1e-9 720 1 1 5 5 Q 1 L B C C C</ofd:AbbreviatedData>"
                                   "</ofd:PathObject>"))
            << ok << 1;
        // A reader that recurses once per block would go 20000 calls deep. The second square
        // stands outside the blocks, so there is ink to find even if the nested one is given up.
        QTest::newRow("deep page blocks") << zipArchive(ofdFiles(nested(20000, squareAt(80, 80)) + square)) << ok << 1;
        // Unit 9 contains an object that draws unit 9, so expanding it has no natural end. The
        // square comes after the composite and is reached only if the expansion stops.
        QTest::newRow("self-referencing composite")
            << zipArchive(ofdFiles("<ofd:CompositeObject ID=\"7\" Boundary=\"0 0 50 50\" ResourceID=\"9\"/>" + square,
                                   "<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID=\"9\" Width=\"50\" Height=\"50\">"
                                   "<ofd:Content><ofd:CompositeObject ID=\"8\" Boundary=\"0 0 50 50\" ResourceID=\"9\"/>"
                                   "</ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>"))
            << ok << 1;
        // Parameters 20 and 21 name each other as base. Neither sets a colour, so a search for one
        // along Relative would circle for ever unless it is bounded.
        QTest::newRow("draw param cycle")
            << zipArchive(ofdFiles("<ofd:PathObject ID=\"7\" Boundary=\"10 10 20 20\" DrawParam=\"20\">"
                                   "<ofd:AbbreviatedData>M 0 0 L 20 20</ofd:AbbreviatedData></ofd:PathObject>",
                                   "<ofd:DrawParams><ofd:DrawParam ID=\"20\" Relative=\"21\" LineWidth=\"2\"/>"
                                   "<ofd:DrawParam ID=\"21\" Relative=\"20\"/></ofd:DrawParams>"))
            << ok << 1;
        // 80 MB of white space inflated from a small entry: the page is skipped, not read.
        Files bomb = ofdFiles(QByteArray());
        bomb[kPage] = page(QByteArray(80 << 20, ' '));
        QTest::newRow("zip bomb") << zipArchive(bomb, {QString::fromLatin1(kPage)}) << ok << 0;
    }

    void openAndDraw()
    {
        QFETCH(QByteArray, package);
        QFETCH(int, result);
        QFETCH(int, ink);
        // Processor time: a loaded machine does not stretch it.
        const qint64 start = cputime::processMs();
        int opened = -1;
        auto doc = openBytes(m_factory.get(), package, QByteArray(), &opened);
        // A failed QCOMPARE returns from the test, so doc is not touched after an unexpected
        // result.
        QCOMPARE(opened, result);
        if (ink < 0)
            return;
        // Locals are destroyed in reverse order: the search and selector go before the page, the
        // page before the page list, and all of them before doc.
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        QVERIFY(pages);
        QCOMPARE(pages->GetCount(), 1);
        PdfAutoPtr<IPDFDocPage> p(pages->GetPage(0));
        QVERIFY(p->GetSize().width > 0 && p->GetSize().height > 0);
        const QImage image = renderPage(m_factory.get(), p.get(), 200);
        QVERIFY(!image.isNull());
        // Both sides are reduced to a bool, since ink is a flag and not a pixel count.
        QCOMPARE(inkPixels(image) > 0, ink > 0);
        PdfAutoPtr<IPDFTextSelector> selector(p->GetTextSelector());
        PdfAutoPtr<IPDFTextSearch> search(p->GetTextSearch());
        QVERIFY(search);
        // The span runs from opening the package to creating the text objects. Building the
        // package is not in it, because the data function has finished by then.
        QVERIFY2(cputime::processMs() - start < 20000, "took too long");
    }

    void documentInformation()
    {
        int opened = -1;
        auto doc = openBytes(m_factory.get(), zipArchive(ofdFiles(squareAt(0, 0))), QByteArray(), &opened);
        QCOMPARE(opened, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        QVERIFY(info);
        QCOMPARE(toQString(info->GetTitle()), QStringLiteral("Test"));
        QCOMPARE(toQString(info->GetDocID()), QStringLiteral("0123"));
        QCOMPARE(info->GetFileVersion(), 0);
        const QString created = toQString(info->GetCreationDate());
        // 16 characters for D: and the 14 digits, plus 7 for a zone such as +08'00'. The zone
        // depends on the machine, so only its length is pinned.
        QCOMPARE(created.size(), 23);
        QVERIFY(created.startsWith(QStringLiteral("D:20210304000000")));
        ByteText date("D:20220102030405+08'00'");
        info->SetModDate(&date);
        QVERIFY(toQString(info->GetModDate()).startsWith(QStringLiteral("D:20220102")));
        WideText keywords(QStringLiteral("甲;乙"));
        info->SetKeywords(&keywords);
        QCOMPARE(toQString(info->GetKeywords()), QStringLiteral("甲;乙"));
        WideText value(QStringLiteral("v")), name(QStringLiteral("n"));
        // The value comes before the name in this call. Reading the name back as n guards against
        // swapping them.
        info->SetCustomData(0, &value, &name);
        QCOMPARE(info->GetCustomDataCount(), 1);
        QCOMPARE(toQString(info->GetCustomDataName(0)), QStringLiteral("n"));
        info->RemoveCustomData(0);
        QCOMPARE(info->GetCustomDataCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOfdBadInput)
#include "tst_ofd_badinput.moc"
