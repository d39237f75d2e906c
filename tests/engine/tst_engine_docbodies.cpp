// OFD packages with several document bodies: listed by name, each opened as a document.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

QByteArray documentXml(int pages, const QByteArray& box)
{
    QByteArray list;
    for (int i = 0; i < pages; ++i)
        list += "<ofd:Page ID=\"" + QByteArray::number(i + 1) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                "/Content.xml\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + kNs +
           "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>" + box +
           "</ofd:PhysicalBox></ofd:PageArea><ofd:MaxUnitID>10</ofd:MaxUnitID></ofd:CommonData><ofd:Pages>" + list +
           "</ofd:Pages></ofd:Document>";
}

// A black square of 20 mm at (x, 10) mm.
QByteArray pageXml(int x = 10)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + kNs +
           "><ofd:Content><ofd:Layer ID=\"5\"><ofd:PathObject ID=\"6\" Boundary=\"" + QByteArray::number(x) +
           " 10 20 20\" Fill=\"true\"><ofd:FillColor Value=\"0 0 0\"/><ofd:AbbreviatedData>M 0 0 L 20 0 L 20 20 L 0 20 C</ofd:AbbreviatedData></ofd:PathObject>"
           "</ofd:Layer></ofd:Content></ofd:Page>";
}

// Body Doc_0: one A4 page, title "First"; body Doc_1: two 100 mm pages, title "Second"; a third
// body whose root document is missing.
QByteArray twoBodies()
{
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
    files["Doc_1/Pages/Page_0/Content.xml"] = pageXml(60);
    files["Doc_1/Pages/Page_1/Content.xml"] = pageXml(60);
    return zipArchive(files);
}

QList<PdfAutoPtr<IOFDDocBody>> bodiesOf(IPDFDocument* doc)
{
    QList<PdfAutoPtr<IOFDDocBody>> bodies;
    PdfAutoPtr<IOFDDocBodyManager> manager(doc->GetDocBodyManager());
    if (!manager)
        return bodies;
    PdfAutoPtr<IPDFReadOnlyCollection<IOFDDocBody*>> list(manager->GetDocBodies());
    PdfAutoPtr<IPDFIterator<IOFDDocBody*>> it(list->Begin());
    while (it->MoveNext())
        bodies.append(PdfAutoPtr<IOFDDocBody>(it->Current()));
    return bodies;
}

int pageCount(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return pages ? pages->GetCount() : -1;
}

QString title(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
    return info ? toQString(info->GetTitle()) : QString();
}

void setTitle(IPDFDocument* doc, const QString& text)
{
    PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
    PdfAutoPtr<IPDFWideString> value(new WideText(text));
    info->SetTitle(value.get());
}

} // namespace

class TestEngineDocBodies : public FactoryTest {
    Q_OBJECT

    QByteArray save(IPDFDocument* doc)
    {
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        return doc->Save(stream.get(), nullptr) ? raw->data() : QByteArray();
    }

private slots:
    void listedAndOpened()
    {
        auto root = open(twoBodies());
        QVERIFY(root);
        QCOMPARE(pageCount(root.get()), 1);
        const QList<PdfAutoPtr<IOFDDocBody>> bodies = bodiesOf(root.get());
        QCOMPARE(bodies.size(), 2);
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
        QVERIFY(qAbs(page->GetSize().width - 100 * 72 / 25.4f) < 0.01f);
        // Drawn from its own body: its square is at 60 mm.
        const QImage image = renderPage(m_factory.get(), page.get(), 100);
        QCOMPARE(qGray(image.pixel(70, 20)), 0);
        QCOMPARE(qGray(image.pixel(20, 20)), 255);
        // Its own bodies are the package's: the first is the root document, the second itself.
        const QList<PdfAutoPtr<IOFDDocBody>> fromSecond = bodiesOf(second.get());
        QCOMPARE(fromSecond.size(), 2);
        PdfAutoPtr<IPDFDocument> backToFirst(fromSecond[0]->GetDocument());
        setTitle(backToFirst.get(), QStringLiteral("一"));
        QCOMPARE(title(root.get()), QStringLiteral("一"));
        PdfAutoPtr<IPDFDocument> self(fromSecond[1]->GetDocument());
        QCOMPARE(pageCount(self.get()), 2);

        // The same body asked again is the same document.
        PdfAutoPtr<IPDFDocument> again(bodies[1]->GetDocument());
        setTitle(again.get(), QStringLiteral("第二"));
        QCOMPARE(title(second.get()), QStringLiteral("第二"));

        auto pdf = open(readFile(fixture("pdf/minimal-document.pdf")));
        QVERIFY(!PdfAutoPtr<IOFDDocBodyManager>(pdf->GetDocBodyManager()));
    }

    // Saving any body's document writes the whole package with every body's changes.
    void saveWritesWholePackage()
    {
        auto root = open(twoBodies());
        const QList<PdfAutoPtr<IOFDDocBody>> bodies = bodiesOf(root.get());
        PdfAutoPtr<IPDFDocument> second(bodies[1]->GetDocument());
        setTitle(root.get(), QStringLiteral("One"));
        setTitle(second.get(), QStringLiteral("Two"));
        PdfAutoPtr<IPDFDocInfo> info(second->GetDocInfo());
        PdfAutoPtr<IPDFWideString> producer(new WideText(QStringLiteral("P2")));
        info->SetProducer(producer.get());

        const QByteArray saved = save(second.get());
        QVERIFY(!saved.isEmpty());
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
        QVERIFY(zipEntries(saved).contains("Doc_1/Extensions.xml"));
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
        QVERIFY(!PdfAutoPtr<IPDFDocument>(body->GetDocument()));
        QCOMPARE(pageCount(second.get()), 2);
        PdfAutoPtr<IPDFDocPages> pages(second->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 100)) > 0);
        auto reopened = open(save(second.get()));
        QVERIFY(reopened);
        QCOMPARE(bodiesOf(reopened.get()).size(), 2);
        QVERIFY(second->Close());
    }
};

QTEST_GUILESS_MAIN(TestEngineDocBodies)
#include "tst_engine_docbodies.moc"
