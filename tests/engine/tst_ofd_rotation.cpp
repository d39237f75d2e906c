// OFD pages with a rotation of their own, saved as other readers see them: the page written
// turned (boxes, content, templates and annotations), no rotation kept aside, and files that
// kept it aside still opening rotated.
#include "OfdTestSupport.h"
#include "PdfBytes.h"
#include "ZipTestReader.h"

#include <QBuffer>
#include <QRegularExpression>

using namespace nsKestrum;
using namespace enginetest;

namespace {

const QByteArray kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A 4 x 2 picture: green on the left, blue on the right.
QByteArray twoColourPng()
{
    QImage image(4, 2, QImage::Format_RGB32);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            image.setPixel(x, y, x < 2 ? qRgb(0, 200, 0) : qRgb(0, 0, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two A4 pages sharing a background template (a bar at the top left). The first has text, a
// picture and a red framed annotation around the text; the second a square. legacyRotation
// writes the first page's rotation into the engine's extension, as earlier versions saved it.
QByteArray rotationPackage(int legacyRotation)
{
    QMap<QString, QByteArray> files = ofdFiles(QByteArray(), "<ofd:MultiMedias><ofd:MultiMedia ID=\"30\" Type=\"Image\" "
                                                             "Format=\"PNG\"><ofd:MediaFile>pic.png</ofd:MediaFile>"
                                                             "</ofd:MultiMedia></ofd:MultiMedias>");
    files["Doc_0/Res/pic.png"] = twoColourPng();
    QByteArray& document = files["Doc_0/Document.xml"];
    document.replace("<ofd:MaxUnitID>",
                     "<ofd:TemplatePage ID=\"50\" BaseLoc=\"Tpls/Tpl_0/Content.xml\"/><ofd:MaxUnitID>");
    document.replace("</ofd:Pages>", "<ofd:Page ID=\"7\" BaseLoc=\"Pages/Page_1/Content.xml\"/></ofd:Pages>"
                                     "<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>");
    files["Doc_0/Tpls/Tpl_0/Content.xml"] =
        kHead + "<ofd:Page " + kNs + "><ofd:Content><ofd:Layer ID=\"51\" Type=\"Body\"><ofd:PathObject ID=\"52\" "
        "Boundary=\"10 8 80 10\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor Value=\"40 40 160\"/>"
        "<ofd:AbbreviatedData>M 0 0 L 80 0 L 80 10 L 0 10 C</ofd:AbbreviatedData></ofd:PathObject></ofd:Layer>"
        "</ofd:Content></ofd:Page>";
    files["Doc_0/Pages/Page_0/Content.xml"] =
        kHead + "<ofd:Page " + kNs + "><ofd:Template TemplateID=\"50\" ZOrder=\"Background\"/><ofd:Content>"
        "<ofd:Layer ID=\"3\" Type=\"Body\"><ofd:TextObject ID=\"4\" Boundary=\"20 40 120 20\" Font=\"2\" Size=\"12\">"
        "<ofd:TextCode X=\"0\" Y=\"12\" DeltaX=\"g 7 8\">LEXVANE!</ofd:TextCode></ofd:TextObject>"
        "<ofd:ImageObject ID=\"5\" Boundary=\"100 150 60 30\" CTM=\"60 0 0 30 0 0\" ResourceID=\"30\"/>"
        "</ofd:Layer></ofd:Content></ofd:Page>";
    files["Doc_0/Pages/Page_1/Content.xml"] = kHead + "<ofd:Page " + kNs + "><ofd:Template TemplateID=\"50\" "
                                              "ZOrder=\"Background\"/><ofd:Content><ofd:Layer ID=\"8\">" +
                                              squareAt(120, 200) + "</ofd:Layer></ofd:Content></ofd:Page>";
    files["Doc_0/Annots/Annotations.xml"] = kHead + "<ofd:Annotations " + kNs + "><ofd:Page PageID=\"1\"><ofd:FileLoc>"
                                            "Page_0/Annotation.xml</ofd:FileLoc></ofd:Page></ofd:Annotations>";
    files["Doc_0/Annots/Page_0/Annotation.xml"] =
        kHead + "<ofd:PageAnnot " + kNs + "><ofd:Annot ID=\"60\" Type=\"Path\" Creator=\"t\" LastModDate=\"2024-01-01\">"
        "<ofd:Appearance Boundary=\"15 34 80 30\"><ofd:PathObject ID=\"61\" Boundary=\"0 0 80 30\" LineWidth=\"1.5\" "
        "Stroke=\"true\" Fill=\"false\"><ofd:StrokeColor Value=\"230 0 0\"/><ofd:AbbreviatedData>M 1 1 L 79 1 L 79 29 "
        "L 1 29 C</ofd:AbbreviatedData></ofd:PathObject></ofd:Appearance></ofd:Annot>"
        // A stamp drawn turned a quarter to the left, so that it reads upright on a page turned right.
        "<ofd:Annot ID=\"62\" Type=\"Stamp\"><ofd:Parameters><ofd:Parameter Name=\"Rotate\">90</ofd:Parameter>"
        "</ofd:Parameters><ofd:Appearance Boundary=\"150 200 20 40\"/></ofd:Annot></ofd:PageAnnot>";
    if (legacyRotation) {
        document.replace("</ofd:Document>", "<ofd:Extensions>Extensions.xml</ofd:Extensions></ofd:Document>");
        files["Doc_0/Extensions.xml"] = kHead + "<ofd:Extensions " + kNs + "><ofd:Extension AppName=\"Kestrum\">"
                                        "<ofd:Property Name=\"PageRotations\">1:" + QByteArray::number(legacyRotation) +
                                        "</ofd:Property></ofd:Extension></ofd:Extensions>";
    }
    return zipArchive(files);
}

PdfAutoPtr<IPDFDocPage> pageAt(IPDFDocument* doc, int index)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    return PdfAutoPtr<IPDFDocPage>(pages->GetPage(index));
}

QByteArray save(IPDFDocument* doc)
{
    PdfAutoPtr<MemoryStream> out(new MemoryStream);
    return doc->Save(out.get(), nullptr) ? out->data() : QByteArray();
}

// Pixels of two same-sized images that differ clearly.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 60 || qAbs(qGreen(p) - qGreen(q)) > 60 || qAbs(qBlue(p) - qBlue(q)) > 60)
                ++n;
        }
    return n;
}

// Bounding box of the pixels close to a colour.
QRect areaOf(const QImage& image, QRgb colour)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) < 40 && qAbs(qGreen(p) - qGreen(colour)) < 40 &&
                qAbs(qBlue(p) - qBlue(colour)) < 40)
                area |= QRect(x, y, 1, 1);
        }
    return area;
}

bool nearRect(const QRect& a, const QRect& b, int slack)
{
    return !a.isEmpty() && qAbs(a.left() - b.left()) <= slack && qAbs(a.top() - b.top()) <= slack &&
           qAbs(a.right() - b.right()) <= slack && qAbs(a.bottom() - b.bottom()) <= slack;
}

// Where a character's box lies on a page rendered width pixels wide.
QPointF charCentre(IPDFDocPage* page, int index, int width)
{
    PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
    if (!selector || index >= selector->GetCharCount())
        return QPointF(-1, -1);
    const PdfRectF box = selector->GetCharBox(index);
    const PdfSizeF size = page->GetSize();
    const PdfMatrix m = page->GetRenderMatrix(0, 0, 0, float(width), float(qRound(width * size.height / size.width)));
    const float x = (box.left + box.right) / 2, y = (box.bottom + box.top) / 2;
    return QPointF(m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f);
}

QString pageText(IPDFDocPage* page)
{
    PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
    return selector ? toQString(selector->GetText(0, selector->GetCharCount())).simplified() : QString();
}

} // namespace

class TestOfdRotation : public FactoryTest {
    Q_OBJECT

private slots:
    // A turned page saved and opened again shows as it did: the same picture (template, text,
    // image and annotation), its text where it was, the annotation over the same text; the
    // saved page carries the turn in its boxes and nothing keeps a rotation aside. The other
    // page, sharing the template, stays as it was.
    void savedTurnedShowsTheSame_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("physical");
        QTest::addColumn<QString>("stampTurn"); // the stamp's Rotate once the page is written turned
        QTest::newRow("90") << 90 << false << QStringLiteral("0 0 297 210") << QString();
        QTest::newRow("180") << 180 << false << QStringLiteral("0 0 210 297") << QStringLiteral("270");
        QTest::newRow("270") << 270 << false << QStringLiteral("0 0 297 210") << QStringLiteral("180");
        QTest::newRow("-90 set") << -90 << false << QStringLiteral("0 0 297 210") << QStringLiteral("180");
        QTest::newRow("90 kept aside by an earlier version") << 90 << true << QStringLiteral("0 0 297 210") << QString();
        QTest::newRow("180 kept aside by an earlier version")
            << 180 << true << QStringLiteral("0 0 210 297") << QStringLiteral("270");
    }
    // A stored annotation turn reads as a quarter turn: a multiple of 90 within an int reduced,
    // anything else (not a multiple, beyond an int, not finite) as none; on PDF and OFD alike,
    // and when a turned page is written or a PDF is saved as OFD.
    void storedTurnsReadAsQuarterTurns_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("read");
        QTest::newRow("90") << QByteArray("90") << 90;
        QTest::newRow("450") << QByteArray("450") << 90;
        QTest::newRow("-90") << QByteArray("-90") << 270;
        QTest::newRow("135") << QByteArray("135") << 0;
        QTest::newRow("9e13, a multiple beyond an int") << QByteArray("9e13") << 0;
        QTest::newRow("4.9e13") << QByteArray("4.9e13") << 0;
        QTest::newRow("1e400") << QByteArray("1e400") << 0;
    }
    void storedTurnsReadAsQuarterTurns()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, read);
        const auto stampTurn = [](IPDFDocument* doc) {
            PdfAutoPtr<IPDFPageAnnots> annots(pageAt(doc, 0)->GetAnnots());
            PdfAutoPtr<IPDFIterator<IPDFPageAnnot*>> it(annots ? annots->Begin() : nullptr);
            while (it && it->MoveNext()) {
                PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
                if (entry->GetSubtype() == 17)
                    return PdfAutoPtr<IPDFAnnot>(entry->GetAnnot())->GetRotation();
            }
            return -1;
        };
        QByteArray package = rotationPackage(0);
        QMap<QString, QByteArray> files = zipEntries(package);
        files["Doc_0/Annots/Page_0/Annotation.xml"].replace("Name=\"Rotate\">90<", "Name=\"Rotate\">" + stored + "<");
        auto ofd = open(zipArchive(files));
        QVERIFY(ofd);
        QCOMPARE(stampTurn(ofd.get()), read);
        // Written turned a quarter: the stamp is turned as much less.
        pageAt(ofd.get(), 0)->SetRotation(90);
        const QByteArray annotations = zipEntries(save(ofd.get())).value("Doc_0/Annots/Page_0/Annotation.xml");
        const int stampAt = annotations.indexOf("ID=\"62\"");
        QVERIFY(stampAt > 0);
        const QString written =
            QRegularExpression(QStringLiteral("Name=\"Rotate\">([^<]*)<")).match(QString::fromUtf8(annotations.mid(stampAt))).captured(1);
        QCOMPARE(written, (read + 270) % 360 ? QString::number((read + 270) % 360) : QString());

        const QByteArray pdf = pdfFromObjects(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
             "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 150] /Rotate " + stored + " >>"});
        auto doc = open(pdf);
        QVERIFY(doc);
        QCOMPARE(stampTurn(doc.get()), read);
        PdfAutoPtr<MemoryStream> out(new MemoryStream);
        QVERIFY(doc->SaveAsOfd(out.get()));
        // Saved as OFD, the stamp keeps the appearance drawn turned, and no turn of its own.
        auto converted = open(out->data());
        QVERIFY(converted);
        QCOMPARE(stampTurn(converted.get()), 0);
    }

    void savedTurnedShowsTheSame()
    {
        QFETCH(int, rotation);
        QFETCH(bool, legacy);
        QFETCH(QString, physical);
        QFETCH(QString, stampTurn);
        constexpr int kWidth = 240;
        const QRgb red = qRgb(230, 0, 0);

        auto upright = open(rotationPackage(0));
        QVERIFY(upright);
        const QImage unturned = renderPage(m_factory.get(), pageAt(upright.get(), 0).get(), kWidth);

        auto doc = open(rotationPackage(legacy ? rotation : 0));
        QVERIFY(doc);
        auto page = pageAt(doc.get(), 0);
        if (!legacy)
            page->SetRotation(rotation);
        QCOMPARE((page->GetRotation() + 360) % 360, (rotation + 360) % 360);
        const PdfSizeF size = page->GetSize();
        const QImage before = renderPage(m_factory.get(), page.get(), kWidth);
        QVERIFY(differingPixels(before, unturned) > 100);
        const QRect frameBefore = areaOf(before, red);
        QVERIFY(!frameBefore.isEmpty());
        const QString text = pageText(page.get());
        QVERIFY(text.contains(QStringLiteral("LEXVANE")));
        const QPointF charBefore = charCentre(page.get(), 2, kWidth);
        const QImage otherBefore = renderPage(m_factory.get(), pageAt(doc.get(), 1).get(), kWidth);

        const QByteArray bytes = save(doc.get());
        QVERIFY(!bytes.isEmpty());
        // The page stays turned in the open document.
        QCOMPARE((page->GetRotation() + 360) % 360, (rotation + 360) % 360);

        // The written XML: turned boxes, a template of its own, no rotation kept aside.
        const QMap<QString, QByteArray> entries = zipEntries(bytes);
        for (auto it = entries.begin(); it != entries.end(); ++it)
            QVERIFY2(!it.value().contains("PageRotations"), qPrintable(it.key()));
        const QByteArray content = entries.value("Doc_0/Pages/Page_0/Content.xml");
        QVERIFY2(content.contains("PhysicalBox>" + physical.toLatin1() + "<"), content.constData());
        const QByteArray documentXml = entries.value("Doc_0/Document.xml");
        QCOMPARE(documentXml.count("<ofd:TemplatePage "), 2);
        QVERIFY(!content.contains("TemplateID=\"50\""));
        QVERIFY(entries.value("Doc_0/Pages/Page_1/Content.xml").contains("TemplateID=\"50\""));
        QVERIFY(entries.value("Doc_0/Tpls/Tpl_0/Content.xml").contains("Boundary=\"10 8 80 10\""));
        QVERIFY(entries.value("Doc_0/Annots/Page_0/Annotation.xml").contains("<ofd:Appearance Boundary="));
        QVERIFY(!entries.value("Doc_0/Annots/Page_0/Annotation.xml").contains("Boundary=\"15 34 80 30\""));
        // A drawing turned for the page is turned as much less once the page is: the stamp reads
        // as it did; the frame, drawn as the page's content is, gets no turn of its own.
        const QByteArray annotations = entries.value("Doc_0/Annots/Page_0/Annotation.xml");
        const int stampAt = annotations.indexOf("ID=\"62\"");
        QVERIFY(stampAt > 0);
        const QRegularExpression turn(QStringLiteral("Name=\"Rotate\">(\\d+)<"));
        QCOMPARE(turn.match(QString::fromUtf8(annotations.mid(stampAt))).captured(1), stampTurn);
        QVERIFY(!turn.match(QString::fromUtf8(annotations.left(stampAt))).hasMatch());
        // The extension part that held only the rotations is gone.
        QVERIFY(!entries.contains("Doc_0/Extensions.xml"));
        QVERIFY(!documentXml.contains("Extensions"));

        auto reopened = open(bytes);
        QVERIFY(reopened);
        auto again = pageAt(reopened.get(), 0);
        QCOMPARE(again->GetRotation(), 0);
        QVERIFY(qAbs(again->GetSize().width - size.width) < 0.1f);
        QVERIFY(qAbs(again->GetSize().height - size.height) < 0.1f);
        const QImage after = renderPage(m_factory.get(), again.get(), kWidth);
        QVERIFY2(differingPixels(before, after) < before.width() * before.height() / 400,
                 qPrintable(QString::number(differingPixels(before, after))));
        QVERIFY(nearRect(areaOf(after, red), frameBefore, 1));
        QCOMPARE(pageText(again.get()), text);
        const QPointF charAfter = charCentre(again.get(), 2, kWidth);
        QVERIFY2(QLineF(charBefore, charAfter).length() < 1.5,
                 qPrintable(QStringLiteral("%1,%2 → %3,%4").arg(charBefore.x()).arg(charBefore.y())
                                .arg(charAfter.x()).arg(charAfter.y())));
        QCOMPARE(differingPixels(renderPage(m_factory.get(), pageAt(reopened.get(), 1).get(), kWidth), otherBefore), 0);

        // Saved again without changes, the page stays as it is.
        auto third = open(save(reopened.get()));
        QVERIFY(third);
        QVERIFY(differingPixels(renderPage(m_factory.get(), pageAt(third.get(), 0).get(), kWidth), after) == 0);
    }
};

QTEST_GUILESS_MAIN(TestOfdRotation)
#include "tst_ofd_rotation.moc"
