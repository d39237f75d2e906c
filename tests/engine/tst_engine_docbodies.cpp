// OFD packages with several document bodies: listed by name, each opened as a document.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"

#include <kestrum/diagnostics.h>
#include "ZipTestReader.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// A bare namespace declaration with no space around it, so the string placed before it has to end
// in a space, as in "<ofd:Document ". Without the declaration the ofd: prefix in the generated
// parts would be unbound.
const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

// Builds the root part of one body. The physical box is "x y width height" in millimetres, for
// example "0 0 210 297" for A4. The function only lists the pages; the caller must add a content
// part for each one.
QByteArray documentXml(int pages, const QByteArray& box)
{
    QByteArray list;
    for (int i = 0; i < pages; ++i)
        list += "<ofd:Page ID=\"" + QByteArray::number(i + 1) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                "/Content.xml\"/>";
    // The page area in the common data gives the pages their size, since pageXml() states none.
    // MaxUnitID is 10, above the page IDs used here and the IDs 5 and 6 of the layer and path in
    // pageXml().
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + kNs +
           "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>" + box +
           "</ofd:PhysicalBox></ofd:PageArea><ofd:MaxUnitID>10</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>" + list +
           "</ofd:Pages></ofd:Document>";
}

// A black square of 20 mm at (x, 10) mm.
QByteArray pageXml(int x = 10)
{
    // Path coordinates count from the corner of the Boundary, so only the Boundary moves the
    // square. With x = 60 it covers 60 to 80 mm across and 10 to 30 mm down.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + kNs +
           "><ofd:Content><ofd:Layer ID=\"5\"><ofd:PathObject ID=\"6\" Boundary=\"" + QByteArray::number(x) +
           " 10 20 20\" Fill=\"true\"><ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>M 0 0 L 20 0 L 20 20 L 0 20 C</ofd:AbbreviatedData></ofd:PathObject>"
           "</ofd:Layer></ofd:Content></ofd:Page>";
}

// Body Doc_0: one A4 page, title "First"; body Doc_1: two 100 mm pages, title "Second"; a third
// body whose root document is missing.
QByteArray twoBodies()
{
    // The DocBody entries refer to their roots by path, and the parts are added under the same
    // paths below. Doc_9/Document.xml is named here and never added, which is what makes the third
    // body incomplete.
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + kNs +
                       " Version=\"1.0\" DocType=\"OFD\">"
                       "<ofd:DocBody><ofd:DocInfo><ofd:DocID>a1</ofd:DocID><ofd:Title>First</ofd:Title></ofd:DocInfo>"
                       "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody>"
                       "<ofd:DocBody><ofd:DocInfo><ofd:DocID>b2</ofd:DocID><ofd:Title>Second</ofd:Title></ofd:DocInfo>"
                       "<ofd:DocRoot>Doc_1/Document.xml</ofd:DocRoot></ofd:DocBody>"
                       "<ofd:DocBody><ofd:DocInfo><ofd:Title>Gone</ofd:Title></ofd:DocInfo>"
                       "<ofd:DocRoot>Doc_9/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
    files["Doc_0/Document.xml"] = documentXml(1, "0 0 210 297");
    files["Doc_0/Pages/Page_0/Content.xml"] = pageXml();
    files["Doc_1/Document.xml"] = documentXml(2, "0 0 100 100");
    // The square sits at 60 mm here and at 10 mm in Doc_0, so a rendered page shows which body its
    // content was read from.
    files["Doc_1/Pages/Page_0/Content.xml"] = pageXml(60);
    files["Doc_1/Pages/Page_1/Content.xml"] = pageXml(60);
    return zipArchive(files);
}

// One body with three versions: "1.0" (its own root, two pages), "2.0" (the body's root, one
// page, current) and "3.0", whose version file is missing.
QByteArray versionedBody()
{
    // OFD.xml holds only the index of versions; their numbers, names, dates and roots are in the
    // version files. Entry 3 has neither a Current attribute nor a version file, so a reader has
    // just its ID and Index to go by.
    QMap<QString, QByteArray> files;
    files["OFD.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD " + kNs +
                       " Version=\"1.0\" DocType=\"OFD\"><ofd:DocBody><ofd:DocInfo><ofd:DocID>v1</ofd:DocID></ofd:DocInfo>"
                       "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot><ofd:Versions>"
                       "<ofd:Version ID=\"1\" Index=\"1\" Current=\"false\" BaseLoc=\"Doc_0/Versions/Version_1.xml\"/>"
                       "<ofd:Version ID=\"2\" Index=\"2\" Current=\"true\" BaseLoc=\"Doc_0/Versions/Version_2.xml\"/>"
                       "<ofd:Version ID=\"3\" Index=\"3\" BaseLoc=\"Doc_0/Versions/Version_3.xml\"/>"
                       "</ofd:Versions></ofd:DocBody></ofd:OFD>";
    // Writes a version file. The month of the creation date is the first character of the number,
    // so "1.0" gives 2024-01-01 and "2.0" gives 2024-02-01, and the dates differ per version as
    // the numbers do.
    const auto version = [](const QByteArray& number, const QByteArray& name, const QByteArray& root) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:DocVersion " + kNs + " ID=\"" + number +
               "\" Version=\"" + number + "\" Name=\"" + name + "\" CreationDate=\"2024-0" + number.left(1) +
               "-01\"><ofd:FileList><ofd:File ID=\"1\">" + root + "</ofd:File></ofd:FileList><ofd:DocRoot>" + root +
               "</ofd:DocRoot></ofd:DocVersion>";
    };
    // The two roots are written in different forms on purpose. "V1/Document.xml" is relative to
    // the version file's folder and means Doc_0/Versions/V1/Document.xml, while the second version
    // uses a path from the package root that names the same part as the body's DocRoot.
    files["Doc_0/Versions/Version_1.xml"] = version("1.0", "初稿", "V1/Document.xml");
    files["Doc_0/Versions/Version_2.xml"] = version("2.0", "定稿", "/Doc_0/Document.xml");
    files["Doc_0/Document.xml"] = documentXml(1, "0 0 210 297");
    files["Doc_0/Pages/Page_0/Content.xml"] = pageXml();
    files["Doc_0/Versions/V1/Document.xml"] = documentXml(2, "0 0 100 100");
    files["Doc_0/Versions/V1/Pages/Page_0/Content.xml"] = pageXml(60);
    files["Doc_0/Versions/V1/Pages/Page_1/Content.xml"] = pageXml(60);
    return zipArchive(files);
}

// A one-body package whose body refers to its own signatures by a package-absolute path.
QByteArray importable()
{
    // The added path starts with "/Doc_0/", so it does not move along by itself when the body is
    // put into another folder. An import has to rewrite it, and the import test looks for the
    // rewritten path.
    QMap<QString, QByteArray> files = ofdFiles(squareAt(10, 10));
    files["OFD.xml"].replace("</ofd:DocRoot>", "</ofd:DocRoot><ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>");
    files["Doc_0/Signs/Signatures.xml"] = "<?xml version=\"1.0\"?><ofd:Signatures " + kNs + "/>";
    return zipArchive(files);
}

// Collects the bodies the package lists at this moment. Each call asks the manager again, so
// calling it after an import or a removal shows the new state, while handles from an earlier call
// stay as they were. A document without a body manager gives an empty list.
QList<PdfAutoPtr<IOFDDocBody>> bodiesOf(IPDFDocument* doc)
{
    QList<PdfAutoPtr<IOFDDocBody>> bodies;
    PdfAutoPtr<IOFDDocBodyManager> manager(doc->GetDocBodyManager());
    if (!manager)
        return bodies;
    PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> list(manager->GetDocBodies());
    PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(list->Begin());
    // The iterator starts before the first element, so MoveNext() has to succeed before Current()
    // is read. Each element goes straight into a PdfAutoPtr, which releases it when the list goes.
    while (it->MoveNext())
        bodies.append(PdfAutoPtr<IOFDDocBody>(it->Current()));
    return bodies;
}

// Gives a null pointer when the document has no page collection. The page is held by its own
// pointer and is used by callers after the collection here has been released.
PdfAutoPtr<IPDFDocPage> firstPage(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(0) : nullptr);
}

// Returns -1 when there is no page collection, so that a failure cannot be mistaken for a document
// with 0 pages.
int pageCount(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return pages ? pages->GetCount() : -1;
}

// An empty string stands both for a missing info object and for an empty title, so tests compare
// with a definite title.
QString title(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
    return info ? toQString(info->GetTitle()) : QString();
}

// The document must have an info object, as it is used without a check. The change is made in
// memory and reaches a package only through a later save.
void setTitle(IPDFDocument* doc, const QString& text)
{
    PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
    PdfAutoPtr<IPDFWideString> value(new WideText(text));
    info->SetTitle(value.get());
}

} // namespace

// Each test builds or reads packages of its own, so none depends on what another has changed.
// Slots whose names end in _data supply the rows for the slot of the same name without that
// ending, which Qt Test then runs once per row.
class TestEngineDocBodies : public FactoryTest {
    Q_OBJECT

    QByteArray save(IPDFDocument* doc)
    {
        // The stream pointer owns the object, and the raw pointer is kept only because data()
        // belongs to the concrete class. It is valid as long as the stream is, and the result is
        // made before the stream is released. A failed save gives an empty array, which callers
        // check with isEmpty().
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        return doc->Save(stream.get(), nullptr) ? raw->data() : QByteArray();
    }

private slots:
    void listedAndOpened()
    {
        auto root = open(twoBodies());
        QVERIFY(root);
        // One page means the first body is shown when a package is opened, as the second body has
        // two.
        QCOMPARE(pageCount(root.get()), 1);
        const QList<PdfAutoPtr<IOFDDocBody>> bodies = bodiesOf(root.get());
        // OFD.xml has three entries, but the one whose root part is missing is not listed.
        QCOMPARE(bodies.size(), 2);
        // The names follow the folders of the bodies and not the titles, which are "First" and
        // "Second".
        QCOMPARE(toQString(bodies[0]->GetName()), QStringLiteral("Doc_0"));
        QCOMPARE(toQString(bodies[1]->GetName()), QStringLiteral("Doc_1"));

        PdfAutoPtr<IPDFDocument> first(bodies[0]->GetDocument());
        QVERIFY(first);
        QCOMPARE(pageCount(first.get()), 1);
        QCOMPARE(title(first.get()), QStringLiteral("First"));

        PdfAutoPtr<IPDFDocument> second(bodies[1]->GetDocument());
        QVERIFY(second);
        QCOMPARE(pageCount(second.get()), 2);
        QCOMPARE(title(second.get()), QStringLiteral("Second"));
        PdfAutoPtr<IPDFDocPages> pages(second->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(1));
        // A box of 100 mm is 100 * 72 / 25.4, about 283.46 points. The A4 page of the other body
        // would be about 595 points wide, so taking the size from the wrong body fails here.
        QVERIFY(qAbs(page->GetSize().width - 100 * 72 / 25.4f) < 0.01f);
        // Drawn from its own body: its square is at 60 mm.
        const QImage image = renderPage(m_factory.get(), page.get(), 100);
        // At 100 pixels for 100 mm, one pixel is 1 mm. Pixel (70, 20) lies inside the square at 60
        // to 80 mm; pixel (20, 20) would be black if the page of Doc_0, with its square at 10 to
        // 30 mm, were drawn instead.
        QCOMPARE(qGray(image.pixel(70, 20)), 0);
        QCOMPARE(qGray(image.pixel(20, 20)), 255);
        // Its own bodies are the package's: the first is the root document, the second itself.
        const QList<PdfAutoPtr<IOFDDocBody>> fromSecond = bodiesOf(second.get());
        QCOMPARE(fromSecond.size(), 2);
        PdfAutoPtr<IPDFDocument> backToFirst(fromSecond[0]->GetDocument());
        // The title is set through a document reached by way of the second body and read through
        // the one opened first. That works only if both share one state; two separate readings of
        // Doc_0 would still say "First".
        setTitle(backToFirst.get(), QStringLiteral("一"));
        QCOMPARE(title(root.get()), QStringLiteral("一"));
        PdfAutoPtr<IPDFDocument> self(fromSecond[1]->GetDocument());
        QCOMPARE(pageCount(self.get()), 2);

        // The same body asked again is the same document.
        PdfAutoPtr<IPDFDocument> again(bodies[1]->GetDocument());
        setTitle(again.get(), QStringLiteral("第二"));
        QCOMPARE(title(second.get()), QStringLiteral("第二"));

        auto pdf = open(readFile(fixture("pdf/minimal-document.pdf")));
        // A PDF has no document bodies, and the absence shows as a null manager, not as a manager
        // with an empty list. That is the case bodiesOf() checks for.
        QVERIFY(!PdfAutoPtr<IOFDDocBodyManager>(pdf->GetDocBodyManager()));
    }

    // Saving any body's document writes the whole package with every body's changes.
    void saveWritesWholePackage()
    {
        auto root = open(twoBodies());
        const QList<PdfAutoPtr<IOFDDocBody>> bodies = bodiesOf(root.get());
        PdfAutoPtr<IPDFDocument> second(bodies[1]->GetDocument());
        // Two documents of one package are changed before anything is saved, so the single save
        // below has to gather the changes of both.
        setTitle(root.get(), QStringLiteral("One"));
        setTitle(second.get(), QStringLiteral("Two"));
        PdfAutoPtr<IPDFDocInfo> info(second->GetDocInfo());
        // Only the second body gets a producer. The reopened root is checked to have none, which
        // would catch a value written to the wrong body.
        PdfAutoPtr<IPDFWideString> producer(new WideText(QStringLiteral("P2")));
        info->SetProducer(producer.get());

        const QByteArray saved = save(second.get());
        QVERIFY(!saved.isEmpty());
        // Saving through the other document gives the same bytes. The result depends neither on
        // which document is asked nor on a save having been made before.
        QCOMPARE(save(root.get()), saved);
        auto reopened = open(saved);
        QVERIFY(reopened);
        QCOMPARE(title(reopened.get()), QStringLiteral("One"));
        QCOMPARE(pageCount(reopened.get()), 1);
        const QList<PdfAutoPtr<IOFDDocBody>> again = bodiesOf(reopened.get());
        QCOMPARE(again.size(), 2);
        PdfAutoPtr<IPDFDocument> body(again[1]->GetDocument());
        QCOMPARE(title(body.get()), QStringLiteral("Two"));
        QCOMPARE(pageCount(body.get()), 2);
        PdfAutoPtr<IPDFDocInfo> bodyInfo(body->GetDocInfo());
        QCOMPARE(toQString(bodyInfo->GetProducer()), QStringLiteral("P2"));
        PdfAutoPtr<IPDFDocInfo> rootInfo(reopened->GetDocInfo());
        QVERIFY(toQString(rootInfo->GetProducer()).isEmpty());
        // The extension part is expected in the folder of the body that was changed, beside its
        // root.
        QVERIFY(zipEntries(saved).contains("Doc_1/Extensions.xml"));
    }

    // Imported bodies come under folders of their own, keep their references and survive a save.
    void importAppendsUnderUniqueNames()
    {
        auto root = open(twoBodies());
        PdfAutoPtr<IOFDDocBodyManager> manager(root->GetDocBodyManager());
        // The local stream pointer is released when the lambda returns, while the collection is
        // still used afterwards, so callers need not hold the stream themselves. A refused import
        // gives a null collection.
        const auto import = [&](const QByteArray& bytes) {
            PdfAutoPtr<IPDFStream> stream(new MemoryStream(bytes));
            return PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>>(manager->ImportDocBodies(stream.get()));
        };
        // Two ways to fail: bytes that are no archive, and a valid archive whose OFD.xml is not
        // well formed. Both return null, and the count afterwards shows that nothing was added
        // halfway.
        QVERIFY(!import("not a package"));
        QVERIFY(!import(zipArchive({{"OFD.xml", "<broken"}})));
        QCOMPARE(bodiesOf(root.get()).size(), 2);

        // The same package is imported twice. Its folder Doc_0 clashes with the existing body each
        // time, and the second import must also avoid the folder given to the first.
        const auto first = import(importable());
        const auto second = import(importable());
        QVERIFY(first && second);
        QCOMPARE(first->GetCount(), 1);
        const QList<PdfAutoPtr<IOFDDocBody>> bodies = bodiesOf(root.get());
        QStringList names;
        for (const auto& body : bodies)
            names << toQString(body->GetName());
        // Existing bodies keep their names and places, and the imported ones follow at the end
        // under the next free numbers, Doc_2 and Doc_3.
        QCOMPARE(names, QStringList({"Doc_0", "Doc_1", "Doc_2", "Doc_3"}));

        const QByteArray saved = save(root.get());
        QVERIFY(zipEntries(saved).contains("Doc_3/Signs/Signatures.xml"));
        // The body referred to /Doc_0/Signs/Signatures.xml. Had the path been left alone, it would
        // now point into the folder of the package's first body, so both the moved part and the
        // rewritten reference are checked.
        QVERIFY(zipEntries(saved).value("OFD.xml").contains("/Doc_3/Signs/Signatures.xml"));
        auto reopened = open(saved);
        QVERIFY(reopened);
        const QList<PdfAutoPtr<IOFDDocBody>> again = bodiesOf(reopened.get());
        QCOMPARE(again.size(), 4);
        PdfAutoPtr<IPDFDocument> imported(again[3]->GetDocument());
        QVERIFY(imported);
        QCOMPARE(pageCount(imported.get()), 1);
        QCOMPARE(title(imported.get()), QStringLiteral("Test"));
        PdfAutoPtr<IPDFDocPages> pages(imported->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 100)) > 0);
    }

    // An imported body takes every part that lookups find in its folder, whatever the letter
    // case of their names, and its references into the folder follow it: its pictures draw
    // after a save. The pictures of the shared package lie under "DOC_0/Res", its root under
    // "Doc_0/".
    void importTakesTheWholeFolder_data()
    {
        // resPart is the name the resource part is stored under within Doc_0, and baseLoc is the
        // folder that part gives for its pictures. The rows vary the spelling of the path and the
        // file ending, while the pictures stay in DOC_0/Res.
        QTest::addColumn<QString>("resPart");
        QTest::addColumn<QByteArray>("baseLoc");
        QTest::newRow("as stored") << "DocumentRes.xml" << QByteArray("Res");
        QTest::newRow("absolute in the pictures' case") << "DocumentRes.xml" << QByteArray("/DOC_0/Res");
        QTest::newRow("absolute in lower case") << "DocumentRes.xml" << QByteArray("/doc_0/Res");
        // The path is taken from the folder of the resource part: it climbs from Doc_0 to the
        // package root and comes back in under the other spelling. It counts as inside the body's
        // folder only once it is resolved.
        QTest::newRow("climbing out and back") << "DocumentRes.xml" << QByteArray("../DOC_0/Res");
        // The ending is not .xml here, so the part has to be recognised by the reference in
        // Document.xml for its absolute path to be rewritten.
        QTest::newRow("resources in a .res part") << "DocumentRes.res" << QByteArray("/DOC_0/Res");
    }

    void importTakesTheWholeFolder()
    {
        QFETCH(QString, resPart);
        QFETCH(QByteArray, baseLoc);
        const QByteArray fixtureBytes = readFile(fixture("ofd/containsJPEG.ofd"));
        QMap<QString, QByteArray> files = zipEntries(fixtureBytes);
        // Makes sure the fixture really has its pictures under the differently cased folder;
        // otherwise the rows would test nothing special.
        QVERIFY(files.contains("DOC_0/Res/Image_4.JPEG"));
        QByteArray res = files.take("Doc_0/DocumentRes.xml");
        // The replacement below does nothing when the text is absent, so its presence is checked
        // first.
        QVERIFY(res.contains("BaseLoc=\"Res\""));
        // The part was taken out of the map above and goes back under resPart, and the reference
        // in Document.xml is renamed with it. For DocumentRes.xml both steps leave the name as it
        // was.
        files["Doc_0/" + resPart] = res.replace("BaseLoc=\"Res\"", "BaseLoc=\"" + baseLoc + "\"");
        files["Doc_0/Document.xml"].replace("DocumentRes.xml", resPart.toUtf8());

        const QRect picture(35, 30, 140, 100); // 1 px per mm at width 210
        auto source = open(zipArchive(files));
        QVERIFY(source);
        // Ink in the source package serves as the reference for the imported copy. The area has
        // 140 * 100 = 14000 pixels, and asking for more than 5000 keeps a picture that failed to
        // draw from passing as 0 equal to 0.
        const int drawn = inkPixels(renderPage(m_factory.get(), firstPage(source.get()).get(), 210), picture);
        QVERIFY(drawn > 5000);

        auto root = open(twoBodies());
        PdfAutoPtr<IOFDDocBodyManager> manager(root->GetDocBodyManager());
        PdfAutoPtr<IPDFStream> stream(new MemoryStream(zipArchive(files)));
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> added(manager->ImportDocBodies(stream.get()));
        QVERIFY(added);
        QCOMPARE(added->GetCount(), 1);
        const QByteArray saved = save(root.get());
        const QMap<QString, QByteArray> written = zipEntries(saved);
        // The picture has to arrive unchanged under the single new folder Doc_2, and the next
        // check makes sure the old spelling of the folder was not carried along as a second one.
        QCOMPARE(written.value("Doc_2/Res/Image_4.JPEG"), files.value("DOC_0/Res/Image_4.JPEG"));
        QVERIFY(!written.contains("DOC_0/Res/Image_4.JPEG"));

        auto reopened = open(saved);
        QVERIFY(reopened);
        const QList<PdfAutoPtr<IOFDDocBody>> bodies = bodiesOf(reopened.get());
        QCOMPARE(bodies.size(), 3);
        QCOMPARE(toQString(bodies[2]->GetName()), QStringLiteral("Doc_2"));
        PdfAutoPtr<IPDFDocument> imported(bodies[2]->GetDocument());
        QVERIFY(imported);
        QCOMPARE(pageCount(imported.get()), 2);
        // The count must match exactly, not just be above zero, so a picture that is lost, shifted
        // or scaled on the way through import and save would show.
        QCOMPARE(inkPixels(renderPage(m_factory.get(), firstPage(imported.get()).get(), 210), picture), drawn);
    }

    // A file that cannot be taken whole adds nothing, and the engine says why: a package other
    // readers could read otherwise, or a body drawing from outside its own folder.
    void importRefusesWhatItCannotTakeWhole_data()
    {
        // change selects how the package is altered, and why is a piece of the message expected
        // from GetImportError(). The message is searched for this piece, so text around it may
        // vary.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("why");
        QTest::newRow("two pictures whose names differ only in case")
            << "case twins" << QStringLiteral("文档包中有重复或仅写法不同的同名部分：Doc_0/Res/RED.png、Doc_0/Res/red.png");
        QTest::newRow("resources in a shared folder") << "shared folder" << QStringLiteral("引用了其文档文件夹之外的 Shared/Res");
        QTest::newRow("resources of another body") << "other body" << QStringLiteral("引用了其文档文件夹之外的 Doc_1/Res");
        // XML parts read first reach the bound, and what names the shared folder comes after them.
        QTest::newRow("resources past what one import reads")
            << "past the bound" << QStringLiteral("超出一次添加的上限（256 MB）");
    }

    void importRefusesWhatItCannotTakeWhole()
    {
        QFETCH(QString, change);
        QFETCH(QString, why);
        QMap<QString, QByteArray> files = zipEntries(importable());
        if (change == "case twins") {
            // The two parts hold different bytes, so a lookup that ignores case could return
            // either. Taking just one of them would lose content.
            files["Doc_0/Res/red.png"] = "red";
            files["Doc_0/Res/RED.png"] = "RED";
        } else {
            // The "past the bound" row also takes this branch and gets /Shared/Res. Its package
            // therefore has an outside reference too, but the expected message is the one about
            // the bound.
            const QByteArray folder = change == "other body" ? "/Doc_1/Res" : "/Shared/Res";
            files["Doc_0/Document.xml"].replace("<ofd:MaxUnitID>", "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes><ofd:MaxUnitID>");
            files["Doc_0/PublicRes.xml"] = "<?xml version=\"1.0\"?><ofd:Res " + kNs + " BaseLoc=\"" + folder +
                                           "\"><ofd:MultiMedias><ofd:MultiMedia ID=\"40\" Type=\"Image\"><ofd:MediaFile>"
                                           "a.png</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias></ofd:Res>";
            // The leading slash is dropped because entry names in the archive have none:
            // "/Shared/Res" becomes "Shared/Res/a.png".
            files[QString::fromUtf8(folder.mid(1)) + "/a.png"] = "picture";
        }
        QByteArray package = zipArchive(files);
        if (change == "past the bound") {
            // Four XML parts of 64 MB of blanks, stored ahead of the body's own parts.
            QList<ZipItem> items;
            // 64 << 20 is 67108864 bytes, and four such parts make 268435456, the full 256 MB.
            // Blanks pack very well, so the archive stays small and only the unpacked size counts
            // against the bound.
            const QByteArray blanks(64 << 20, ' ');
            const QByteArray packed = deflate(blanks);
            for (int i = 0; i < 4; ++i)
                items << ZipItem{QStringLiteral("Doc_0/A/blank_%1.xml").arg(i), packed, true, crc32(blanks),
                                 quint32(blanks.size())};
            // The ordinary parts follow the blank ones and are stored unpacked. The checksum and
            // size of each item refer to the unpacked bytes in both loops.
            for (auto it = files.begin(); it != files.end(); ++it)
                items << ZipItem{it.key(), it.value(), false, crc32(it.value()), quint32(it.value().size())};
            package = zipOfItems(items);
        }
        auto root = open(twoBodies());
        PdfAutoPtr<IOFDDocBodyManager> manager(root->GetDocBodyManager());
        PdfAutoPtr<IPDFStream> stream(new MemoryStream(package));
        // The refusal shows as a null collection. The reason is then read from the same manager,
        // and the body count confirms that the package was left as it was.
        QVERIFY(!PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>>(manager->ImportDocBodies(stream.get())));
        const QString said = toQString(manager->GetImportError());
        QVERIFY2(said.contains(why), qPrintable(said));
        QCOMPARE(bodiesOf(root.get()).size(), 2);
    }

    // A body listed many times is taken once; parts that need no change are moved as stored,
    // never inflated (large entries of zeros stay a few bytes each, and are read by nobody).
    void importTakesEachBodyOnceAndMovesPartsAsStored()
    {
        QMap<QString, QByteArray> files = zipEntries(importable());
        // Cuts out the whole DocBody element. The 14 is the length of "</ofd:DocBody>", added so
        // that the closing tag is included.
        const QByteArray body = files["OFD.xml"].mid(files["OFD.xml"].indexOf("<ofd:DocBody>"),
                                                     files["OFD.xml"].indexOf("</ofd:DocBody>") + 14 -
                                                         files["OFD.xml"].indexOf("<ofd:DocBody>"));
        // All 1000 entries name the same root, so they are one body in the eyes of the import, and
        // just one may be added.
        files["OFD.xml"].replace(body, body.repeated(1000));
        QList<ZipItem> items;
        for (auto it = files.begin(); it != files.end(); ++it)
            items << ZipItem{it.key(), it.value(), false, crc32(it.value()), quint32(it.value().size())};
        // Eight parts of 64 MB are 512 MB unpacked, twice the 256 MB bound on one import seen in
        // the refusal test. The import can succeed only if parts that are merely moved do not
        // count as read.
        const QByteArray zeros(64 << 20, '\0');
        const QByteArray packed = deflate(zeros);
        for (int i = 0; i < 8; ++i)
            items << ZipItem{QStringLiteral("Doc_0/Res/zeros_%1.bin").arg(i), packed, true, crc32(zeros),
                             quint32(zeros.size())};
        const QByteArray source = zipOfItems(items);
        // The shift binds tighter than the comparison, so the limit is 2097152 bytes. It confirms
        // that the package itself is small before the same limit is applied to the saved one.
        QVERIFY(source.size() < 2 << 20);

        auto root = open(twoBodies());
        PdfAutoPtr<IOFDDocBodyManager> manager(root->GetDocBodyManager());
        PdfAutoPtr<IPDFStream> stream(new MemoryStream(source));
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> added(manager->ImportDocBodies(stream.get()));
        QVERIFY(added);
        QCOMPARE(added->GetCount(), 1);
        QCOMPARE(bodiesOf(root.get()).size(), 3);
        const QByteArray saved = save(root.get());
        QVERIFY(saved.size() < 2 << 20);
        int moved = 0;
        for (const StoredEntry& e : storedEntries(saved))
            if (e.name.startsWith(QLatin1String("Doc_2/Res/zeros_"))) {
                // The packed bytes themselves are compared, not the unpacked content, so this sees
                // whether the entry was carried over as it was stored.
                QCOMPARE(e.packed, packed);
                ++moved;
            }
        // Without this count the loop would also pass if no entry with the expected name had been
        // written.
        QCOMPARE(moved, 8);
        std::vector<std::pair<std::string, uint64_t>> reads;
        // The callback is a lambda without captures, as it has to become a plain function pointer.
        // The vector therefore travels through the void pointer argument and is cast back inside.
        ListPackageParts(root.get(), [](void* arg, const char* stored, const char*, unsigned, uint64_t n) {
            static_cast<std::vector<std::pair<std::string, uint64_t>>*>(arg)->emplace_back(stored, n);
        }, &reads);
        for (const auto& entry : reads)
            if (QByteArray::fromStdString(entry.first).contains("zeros_"))
                QCOMPARE(entry.second, uint64_t(0));
    }

    // A removed body leaves the list and the saved package; the others keep their identity.
    void removeTakesBodyOut()
    {
        auto root = open(twoBodies());
        PdfAutoPtr<IOFDDocBodyManager> manager(root->GetDocBodyManager());
        const QList<PdfAutoPtr<IOFDDocBody>> bodies = bodiesOf(root.get());
        // Opened before any removal, so that the later steps can use a document whose body has
        // left the package.
        PdfAutoPtr<IPDFDocument> second(bodies[1]->GetDocument());

        // The result is 1 for a body taken out and 0 when it is already gone, so repeating the
        // call is harmless. A removed body no longer hands out a document.
        QCOMPARE(manager->RemoveDocBody(bodies[0].get()), 1);
        QCOMPARE(manager->RemoveDocBody(bodies[0].get()), 0);
        QVERIFY(!PdfAutoPtr<IPDFDocument>(bodies[0]->GetDocument()));
        // The other body is still itself, though its position changed.
        QCOMPARE(bodiesOf(root.get()).size(), 1);
        // The handle was fetched when the body was second in the list, and now it is first. A
        // handle that merely remembered position 1 would find nothing here.
        PdfAutoPtr<IPDFDocument> again(bodies[1]->GetDocument());
        QCOMPARE(pageCount(again.get()), 2);
        // The documents open on the removed body keep working.
        QCOMPARE(title(root.get()), QStringLiteral("First"));
        QCOMPARE(pageCount(root.get()), 1);

        QCOMPARE(manager->RemoveDocBody(bodies[1].get()), 1);
        QCOMPARE(bodiesOf(root.get()).size(), 0);
        // Both bodies are gone, yet the document opened earlier still reaches the manager and can
        // save the package, even with no listed body left.
        QVERIFY(PdfAutoPtr<IOFDDocBodyManager>(second->GetDocBodyManager()));
        const QByteArray saved = save(second.get());
        QVERIFY(!saved.isEmpty());
        for (const QString& entry : zipEntries(saved).keys())
            QVERIFY2(!entry.startsWith("Doc_0/") && !entry.startsWith("Doc_1/"), qPrintable(entry));
        // OFD.xml is read directly, because the body list leaves out entries without a root and
        // could not show that the Doc_9 entry is still there.
        const QByteArray list = zipEntries(saved).value("OFD.xml");
        QVERIFY(!list.contains("Doc_0/Document.xml") && !list.contains("Doc_1/Document.xml"));
        // The entry whose root was missing was never listed, so it stays as it was.
        QVERIFY(list.contains("Doc_9/Document.xml"));
    }

    // A removed body's folder stays when a body still left draws from it.
    void removalKeepsWhatOthersUse_data()
    {
        // publicRes is the reference written into Doc_0's root, resPart the place where the
        // resource part is stored, baseLoc the picture folder that part names, and picture the
        // entry this leads to. folderStays says whether Doc_1's folder must outlast the removal of
        // its body.
        QTest::addColumn<QByteArray>("publicRes");
        QTest::addColumn<QString>("resPart");
        QTest::addColumn<QByteArray>("baseLoc");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("folderStays");
        QTest::newRow("resources under /Doc_1/Res")
            << QByteArray("PublicRes.xml") << "Doc_0/PublicRes.xml" << QByteArray("/Doc_1/Res") << "Doc_1/Res/pic.png" << true;
        QTest::newRow("resources under ../Doc_1/Res")
            << QByteArray("PublicRes.xml") << "Doc_0/PublicRes.xml" << QByteArray("../Doc_1/Res") << "Doc_1/Res/pic.png" << true;
        // The body in Doc_0 names a resource part inside Doc_1, and that part's "Res" is relative
        // to its own folder. The picture is found only by following both steps:
        // Doc_1/PublicRes.xml, then Doc_1/Res/pic.png.
        QTest::newRow("resource part in Doc_1")
            << QByteArray("/Doc_1/PublicRes.xml") << "Doc_1/PublicRes.xml" << QByteArray("Res") << "Doc_1/Res/pic.png" << true;
        // The counter-case: nothing left refers to Doc_1, so its folder has to go. Without this
        // row, an engine that never deleted a folder would pass.
        QTest::newRow("own resources")
            << QByteArray("PublicRes.xml") << "Doc_0/PublicRes.xml" << QByteArray("Res") << "Doc_0/Res/pic.png" << false;
        QTest::newRow("resources under /Doc_1/Res from a .res part")
            << QByteArray("DocumentRes.res") << "Doc_0/DocumentRes.res" << QByteArray("/Doc_1/Res") << "Doc_1/Res/pic.png"
            << true;
    }

    void removalKeepsWhatOthersUse()
    {
        QFETCH(QByteArray, publicRes);
        QFETCH(QString, resPart);
        QFETCH(QByteArray, baseLoc);
        QFETCH(QString, picture);
        QFETCH(bool, folderStays);
        QMap<QString, QByteArray> files = zipEntries(twoBodies());
        // The element in the common data follows the name of the part, so the .res row is referred
        // to as document resources and the others as public resources.
        const QByteArray kind = publicRes.contains("DocumentRes") ? "DocumentRes" : "PublicRes";
        files["Doc_0/Document.xml"].replace("</ofd:PageArea>",
                                            "</ofd:PageArea><ofd:" + kind + ">" + publicRes + "</ofd:" + kind + ">");
        files[resPart] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Res " + kNs + " BaseLoc=\"" + baseLoc +
                         "\"><ofd:MultiMedias><ofd:MultiMedia ID=\"7\" Type=\"Image\"><ofd:MediaFile>pic.png"
                         "</ofd:MediaFile></ofd:MultiMedia></ofd:MultiMedias></ofd:Res>";
        // Replaces the page with one that shows a single picture. ResourceID 7 matches the
        // MultiMedia ID above, and the CTM enlarges the unit image to the 40 mm of the Boundary.
        files["Doc_0/Pages/Page_0/Content.xml"] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + kNs + "><ofd:Content><ofd:Layer ID=\"5\">"
            "<ofd:ImageObject ID=\"8\" Boundary=\"100 100 40 40\" CTM=\"40 0 0 40 0 0\" ResourceID=\"7\"/>"
            "</ofd:Layer></ofd:Content></ofd:Page>";
        QImage black(16, 16, QImage::Format_RGB32);
        black.fill(Qt::black);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        black.save(&png, "PNG");
        files[picture] = png.data();
        const QRect picked(100, 100, 40, 40); // 1 px per mm at width 210

        auto root = open(zipArchive(files));
        QVERIFY(root);
        // The area holds 40 * 40 = 1600 pixels, and asking for more than 1000 leaves room at the
        // edges. Checking before the removal proves that the references resolve to begin with.
        QVERIFY(inkPixels(renderPage(m_factory.get(), firstPage(root.get()).get(), 210), picked) > 1000);
        PdfAutoPtr<IOFDDocBodyManager> manager(root->GetDocBodyManager());
        // The temporary list lives until the end of the whole expression, so the raw pointer taken
        // from it is valid during the call.
        QCOMPARE(manager->RemoveDocBody(bodiesOf(root.get())[1].get()), 1);
        const QByteArray saved = save(root.get());
        QVERIFY(!saved.isEmpty());
        const QMap<QString, QByteArray> written = zipEntries(saved);
        QCOMPARE(written.value(picture), files.value(picture));
        // This page is not what Doc_0 draws from. Its presence shows that a folder still in use is
        // kept whole, not cut down to the parts in use.
        QCOMPARE(written.contains("Doc_1/Pages/Page_1/Content.xml"), folderStays);
        QVERIFY(!written.value("OFD.xml").contains("Doc_1/Document.xml"));

        auto again = open(saved);
        QVERIFY(again);
        QCOMPARE(bodiesOf(again.get()).size(), 1);
        QVERIFY(inkPixels(renderPage(m_factory.get(), firstPage(again.get()).get(), 210), picked) > 1000);
    }

    // Each kind of root comes in two failing forms, one too large and one damaged. Neither opens,
    // so only IsTooLarge() tells them apart.
    void rootPastWhatOpeningParsesIsTooLarge_data()
    {
        QTest::addColumn<bool>("version");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("body, too large") << false << true;
        QTest::newRow("body, damaged") << false << false;
        QTest::newRow("version, too large") << true << true;
        QTest::newRow("version, damaged") << true << false;
    }

    // A body or version whose Document.xml parses to more than opening may (some 340 MB) does
    // not open, and says it is too large rather than damaged.
    void rootPastWhatOpeningParsesIsTooLarge()
    {
        QFETCH(bool, version);
        QFETCH(bool, tooLarge);
        QMap<QString, QByteArray> files = zipEntries(version ? versionedBody() : twoBodies());
        // The altered root is not the one shown on opening: the second body, or version 1 while
        // version 2 is current. The package itself therefore still opens, and the failure appears
        // only when that root is asked for.
        const QString root = version ? QStringLiteral("Doc_0/Versions/V1/Document.xml") : QStringLiteral("Doc_1/Document.xml");
        // 5 << 20 is 5242880 empty elements of 4 bytes, about 20 MB of well-formed text. It is the
        // parsed form that passes the limit, not the size of the part.
        if (tooLarge)
            files[root].replace("</ofd:CommonData>", QByteArray("<a/>").repeated(5 << 20) + "</ofd:CommonData>");
        else
            files[root].chop(20);
        auto doc = open(zipArchive(files, {root}));
        QVERIFY(doc);
        const QList<PdfAutoPtr<IOFDDocBody>> bodies = bodiesOf(doc.get());
        if (version) {
            PdfAutoPtr<IPDFReadOnlyCollection<IOFDVersion*>> versions(bodies.value(0)->GetVersions());
            PdfAutoPtr<IPDFIterator<IOFDVersion*>> first(versions->Begin());
            // A single step is enough, since version 1 comes first and is the one whose root was
            // altered.
            QVERIFY(first->MoveNext());
            PdfAutoPtr<IOFDVersion> v(first->Current());
            QVERIFY(!PdfAutoPtr<IPDFDocument>(v->GetDocument()));
            // Asked after the attempt to open, since the answer explains why that attempt gave no
            // document.
            QCOMPARE(v->IsTooLarge(), tooLarge);
        } else {
            // A body whose root exists but cannot be read is still listed, unlike one whose root
            // is missing, so position 1 can be asked for its document.
            QVERIFY(!PdfAutoPtr<IPDFDocument>(bodies.value(1)->GetDocument()));
            QCOMPARE(bodies.value(1)->IsTooLarge(), tooLarge);
            // The other body opens, and says nothing of the kind.
            QVERIFY(PdfAutoPtr<IPDFDocument>(bodies.value(0)->GetDocument()));
            QVERIFY(!bodies.value(0)->IsTooLarge());
        }
    }

    void versionsListed()
    {
        auto root = open(versionedBody());
        QVERIFY(root);
        PdfAutoPtr<IOFDDocBody> body = bodiesOf(root.get()).value(0);
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDVersion*>> versions(body->GetVersions());
        QVERIFY(versions);
        QCOMPARE(versions->GetCount(), 3);
        QStringList rows;
        PdfAutoPtr<IPDFIterator<IOFDVersion*>> it(versions->Begin());
        while (it->MoveNext()) {
            PdfAutoPtr<IOFDVersion> version(it->Current());
            PdfAutoPtr<IPDFDocument> doc(version->GetDocument());
            // Each version becomes one row of number, name, date, current mark and page count, so
            // a mismatch prints the whole state at once. A version without a document shows -1.
            rows << QStringList({toQString(version->GetVersionNumber()), toQString(version->GetName()),
                                 toQString(version->GetCreationDate()), version->IsCurrent() ? "current" : "",
                                 QString::number(doc ? pageCount(doc.get()) : -1)})
                        .join('|');
        }
        // Version 3 has no version file, so its number falls back to the 3 given in OFD.xml, with
        // name and date empty. The page counts 2 and 1 show that each version opened its own root.
        QCOMPARE(rows, QStringList({"1.0|初稿|2024-01-01||2", "2.0|定稿|2024-02-01|current|1", "3||||-1"}));
        // The current version is the one shown.
        QCOMPARE(pageCount(root.get()), 1);
    }

    // A page removed from the shown version whose content another version lists too: the
    // content stays for that version.
    void removedPageStaysForAnotherVersion()
    {
        QMap<QString, QByteArray> files = zipEntries(versionedBody());
        QByteArray& v1 = files["Doc_0/Versions/V1/Document.xml"];
        QVERIFY(v1.contains("BaseLoc=\"Pages/Page_0/Content.xml\""));
        // The first page of version 1 now points to the content of the shown version's only page.
        // Its own copy is removed next, so the two versions really depend on one part.
        v1.replace("BaseLoc=\"Pages/Page_0/Content.xml\"", "BaseLoc=\"/Doc_0/Pages/Page_0/Content.xml\"");
        files.remove("Doc_0/Versions/V1/Pages/Page_0/Content.xml");
        auto root = open(zipArchive(files));
        QVERIFY(root);
        PdfAutoPtr<IPDFDocPages> pages(root->GetPages());
        QCOMPARE(pages->GetCount(), 1);
        PdfAutoPtr<IPDFDocPage> first(pages->GetPage(0));
        QVERIFY(pages->RemovePage(first.get()));
        const QByteArray saved = save(root.get());
        QVERIFY(!saved.isEmpty());
        // The part has to survive unchanged although the page that was removed used it, because
        // version 1 still lists it.
        QCOMPARE(zipEntries(saved).value("Doc_0/Pages/Page_0/Content.xml"), files.value("Doc_0/Pages/Page_0/Content.xml"));
        // Without another listing, the content goes with the page.
        auto plain = open(versionedBody());
        // The same removal on the unaltered package, where version 1 has its own copy, shows that
        // the part is otherwise deleted with the page.
        PdfAutoPtr<IPDFDocPages> plainPages(plain->GetPages());
        QVERIFY(plainPages->RemovePage(PdfAutoPtr<IPDFDocPage>(plainPages->GetPage(0)).get()));
        QVERIFY(!zipEntries(save(plain.get())).contains("Doc_0/Pages/Page_0/Content.xml"));
    }

    // Making a version current is written by the next save; the reopened package shows it, and
    // what was saved of the former root stays when its document is gone.
    void currentVersionSavedAndShown()
    {
        auto root = open(versionedBody());
        PdfAutoPtr<IOFDDocBody> body = bodiesOf(root.get()).value(0);
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDVersion*>> versions(body->GetVersions());
        PdfAutoPtr<IPDFIterator<IOFDVersion*>> it(versions->Begin());
        QVERIFY(it->MoveNext());
        PdfAutoPtr<IOFDVersion> first(it->Current());
        PdfAutoPtr<IPDFDocument> firstDoc(first->GetDocument());
        QCOMPARE(pageCount(firstDoc.get()), 2);

        // Leaves a mark in the former root document that can be recognised after reopening, as its
        // page count alone would not show whether its changes were saved.
        root->SetPageMode(3);
        body->SetCurrentVersion(first.get());
        // This save is made while the root document is still open, so its page mode is written
        // now. The next save is made without that document and must carry the value over.
        QVERIFY(!save(root.get()).isEmpty());
        // The version's document replaces the root one.
        QVERIFY(root->Close());
        root.reset();
        // Saved through the version's document, the only one still held. The package has to be
        // complete even though the document it was opened with has been closed and released.
        const QByteArray saved = save(firstDoc.get());
        QVERIFY(!saved.isEmpty());

        auto reopened = open(saved);
        QCOMPARE(pageCount(reopened.get()), 2);
        PdfAutoPtr<IOFDDocBody> again = bodiesOf(reopened.get()).value(0);
        // The name stays Doc_0 although the root shown now lies in Doc_0/Versions/V1, so changing
        // the version does not rename the body.
        QCOMPARE(toQString(again->GetName()), QStringLiteral("Doc_0"));
        PdfAutoPtr<IPDFReadOnlyCollection<IOFDVersion*>> list(again->GetVersions());
        PdfAutoPtr<IPDFIterator<IOFDVersion*>> at(list->Begin());
        QList<bool> current;
        PdfAutoPtr<IPDFDocument> former;
        while (at->MoveNext()) {
            PdfAutoPtr<IOFDVersion> version(at->Current());
            current << version->IsCurrent();
            // The size is checked after the append, so 2 means the second version, the one that
            // was current before.
            if (current.size() == 2)
                former.reset(version->GetDocument());
        }
        QCOMPARE(current, QList<bool>({true, false, false}));
        QVERIFY(former);
        // The value was set before the first save and the document was closed before the second,
        // so it can only have come through what the first save wrote.
        QCOMPARE(former->GetPageMode(), 3);
    }

    // A body's document keeps working after the document it came from is closed.
    void outlivesRoot()
    {
        auto root = open(twoBodies());
        PdfAutoPtr<IOFDDocBody> body = bodiesOf(root.get()).value(1);
        QVERIFY(body);
        PdfAutoPtr<IPDFDocument> second(body->GetDocument());
        QVERIFY(root->Close());
        root.reset();
        // The handle stops giving documents once the root is closed, even though the second
        // document is still open. Code that needs a body's document later has to fetch it before
        // closing.
        QVERIFY(!PdfAutoPtr<IPDFDocument>(body->GetDocument()));
        QCOMPARE(pageCount(second.get()), 2);
        PdfAutoPtr<IPDFDocPages> pages(second->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        // Page content is read only now, after the root has gone, so this checks that the
        // package's parts can still be reached, not just values already loaded.
        QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 100)) > 0);
        auto reopened = open(save(second.get()));
        QVERIFY(reopened);
        // The surviving document still saves the whole package, including the body whose own
        // document has been closed.
        QCOMPARE(bodiesOf(reopened.get()).size(), 2);
        QVERIFY(second->Close());
    }
};

// Runs the tests without a GUI application; drawing into a QImage does not need one. The include
// below is needed because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestEngineDocBodies)
#include "tst_engine_docbodies.moc"
