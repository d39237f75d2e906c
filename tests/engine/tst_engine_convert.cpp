// Saving in the other format: PDF to OFD and OFD to PDF, round trips, blank documents and
// failed writes.
#include "AnnotTestSupport.h"
#include "EngineTestSupport.h"
#include "NumberedOfd.h"
#include "PdfBytes.h"
#include "OfdTestSupport.h"
#include "ZipTestReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <kestrum/annot-index.h>
#include <kestrum/diagnostics.h>

#include <functional>

using namespace nsKestrum;
using namespace enginetest;

namespace {


// Asks to stop after the first page.
// Cancels once a page is written, or with afterPages once they all are.
class CancellingProgress : public CPdfUnknown<IPDFProgress> {
public:
    // Offers no further interface: whoever holds this object can use it for progress and
    // cancelling alone.
    bool QueryInterface(const GUID&, void**) override { return false; }
    // By default this turns true with the first page reported. With afterPages it stays false
    // through all the pages and turns true when the action after them is reported.
    bool IsCancelled() override { return afterPages ? pagesDone : pages > 0; }
    void SetRange(float, float) override {}
    void SetProgress(float) override {}
    // Relies on the engine reporting ArchivePageContent once for each page and
    // ArchiveIndirectObjects after the last one. The counter goes on counting after cancelling was
    // asked for, so a conversion that ignored the request would show up as a higher number.
    void SetAction(Action action) override
    {
        if (action == ArchivePageContent)
            ++pages;
        else if (action == ArchiveIndirectObjects)
            pagesDone = true;
    }
    // Set by the test before the save starts; it chooses which of the two conditions IsCancelled
    // answers with.
    bool afterPages = false;
    bool pagesDone = false;
    int pages = 0;
};

// What is compared of one page. The values are held here and not read from the page again, so the
// facts of one document can be kept while others are written and opened.
struct PageFacts {
    PdfSizeF size;
    QString text;
    QImage image;
    bool incomplete = false; // drawn or read in part for a bound
};

// A page without a selector counts as a page without text, so a lost selector shows up as a text
// difference where the other side has words.
QString pageText(IPDFDocPage* page)
{
    PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
    if (!selector)
        return QString();
    return toQString(selector->GetText(0, selector->GetCharCount()));
}

// Reads the pages in order, so an index means the same page in two lists. A document without a
// page collection gives an empty list. The same 120 is used for each rendering, which gives pages
// of equal size images of equal size, as the pixel comparison needs.
QVector<PageFacts> facts(IPDFFactory* factory, IPDFDocument* doc)
{
    QVector<PageFacts> out;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    for (int i = 0; pages && i < pages->GetCount(); ++i) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        PageFacts f{page->GetSize(), pageText(page.get()), renderPage(factory, page.get(), 120)};
        // Asked after the text was read and the image drawn, since the flag tells whether either
        // was cut short; asked earlier it could miss that.
        f.incomplete = page->IsIncomplete();
        out.append(f);
    }
    return out;
}

// Takes out line breaks and tabs as well as spaces, so a different division into lines doesn't
// count as different text.
QString withoutSpace(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// Share of pixels whose channels differ by more than the tolerance.
double differingShare(const QImage& a, const QImage& b, int tolerance)
{
    // Images of different size, or null ones, count as wholly different, which fails whatever
    // limit the caller sets. This also keeps the pixel loop within both images and the division
    // below away from zero.
    if (a.size() != b.size() || a.isNull())
        return 1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // A pixel counts once however many of its channels differ. With a tolerance of 64, a
            // channel going from 255 to 191 is still accepted and one going to 190 is not, so
            // slight changes at the edges of glyphs are let through.
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance ||
                qAbs(qBlue(p) - qBlue(q)) > tolerance)
                ++differ;
        }
    }
    return double(differ) / (a.width() * a.height());
}

DocumentFigures figures(IPDFDocument* doc)
{
    DocumentFigures f;
    GetDocumentFigures(doc, &f);
    return f;
}

// Returns an empty array when the save fails, so callers test isEmpty() or let the next open fail.
// The second parameter is the format to write, not the one the document came in.
QByteArray saveAs(IPDFDocument* doc, bool ofd)
{
    auto* raw = new MemoryStream;
    PdfAutoPtr<IPDFStream> stream(raw);
    const bool ok = ofd ? doc->SaveAsOfd(stream.get(), 0, nullptr) : doc->SaveAsPdf(stream.get(), 0, nullptr);
    return ok ? raw->data() : QByteArray();
}

// Every XML entry of the package parses; the package has its root files.
void verifyPackage(const QByteArray& ofd)
{
    // A failing QVERIFY leaves this helper but not the test that called it. A caller that must not
    // go on after a failure has to ask QTest::currentTestFailed() itself.
    const QMap<QString, QByteArray> entries = zipEntries(ofd);
    QVERIFY(entries.contains("OFD.xml"));
    QVERIFY(entries.contains("Doc_0/Document.xml"));
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Pictures, fonts and attachments lie in the same archive and are not XML.
        if (!it.key().endsWith(".xml"))
            continue;
        QXmlStreamReader xml(it.value());
        // atEnd() also becomes true on a parse error, so the loop ends on broken XML too, and
        // hasError() then tells the two endings apart.
        while (!xml.atEnd())
            xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(it.key() + ": " + xml.errorString()));
    }
}

// Goes through a temporary file because qpdf is given a path. As with verifyPackage, a failure in
// here ends the helper only.
void verifyQpdf(const QByteArray& pdf)
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("out.pdf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    // Closing flushes the buffered bytes; without it qpdf could read a shortened file.
    file.close();
    QProcess qpdf;
    qpdf.start("qpdf", {"--check", path});
    // Also false when qpdf can't be started, so a machine without it fails here instead of passing
    // unchecked.
    QVERIFY(qpdf.waitForFinished(60000));
    // qpdf ends with 3 when it has only warnings, so asking for 0 rejects a file that needed
    // repair as well as one that can't be read.
    QVERIFY2(qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0,
             qpdf.readAllStandardOutput() + qpdf.readAllStandardError());
}

// Outline items of a PDF as "title y" lines (y of the target point), through qpdf.
QStringList outlineOf(const QByteArray& pdf)
{
    // Failure to write the file or to run qpdf gives an empty list, the same as a document without
    // an outline. The caller therefore checks the number of items before it compares two lists.
    QTemporaryDir dir;
    QFile file(dir.filePath("outline.pdf"));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(pdf);
    file.close();
    QProcess qpdf;
    qpdf.start("qpdf", {"--json", "--json-key=outlines", file.fileName()});
    if (!qpdf.waitForFinished(60000))
        return {};
    QStringList items;
    // Held in a std::function so that it can call itself for the children. An item is added before
    // its children, so the list is in reading order, but the depth of an item is not recorded.
    std::function<void(const QJsonArray&)> walk = [&](const QJsonArray& list) {
        for (const QJsonValue& v : list) {
            const QJsonObject o = v.toObject();
            // The target is either the array itself or a dictionary that has the array under /D,
            // as a destination found by name can have.
            QJsonArray dest = o.value("dest").toArray();
            if (dest.isEmpty())
                dest = o.value("dest").toObject().value("/D").toArray();
            // In an array of page, /XYZ, left, top and zoom, index 3 is the top. A shorter array
            // gives 0. Rounding to whole points absorbs what is lost on the way through
            // millimetres.
            items << QString("%1 %2").arg(o.value("title").toString()).arg(qRound(dest.at(3).toDouble()));
            walk(o.value("kids").toArray());
        }
    };
    walk(QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("outlines").toArray());
    return items;
}

// Same pages: count, sizes within 0.01 pt, text, and renders that stay close.
void compareFacts(const QVector<PageFacts>& before, const QVector<PageFacts>& after)
{
    // With different counts this returns at once, which keeps after[i] within its list in the loop
    // below.
    QCOMPARE(after.size(), before.size());
    // Keeps the first text difference and reports it after the loop, so that a wrong size or look
    // on a later page is reported ahead of it.
    QString textDiffers;
    for (int i = 0; i < before.size(); ++i) {
        // Ordinary documents are drawn and read whole: no bound is told of.
        QVERIFY2(!before[i].incomplete && !after[i].incomplete, qPrintable(QString("page %1 incomplete").arg(i)));
        // Sizes pass through millimetres in OFD, so they can't be expected to come back exactly.
        QVERIFY2(qAbs(after[i].size.width - before[i].size.width) < 0.01f &&
                     qAbs(after[i].size.height - before[i].size.height) < 0.01f,
                 qPrintable(QString("page %1: %2x%3 became %4x%5").arg(i).arg(before[i].size.width)
                                .arg(before[i].size.height).arg(after[i].size.width).arg(after[i].size.height)));
        // Fonts may be substituted and edges drawn a little differently, hence a wide tolerance
        // for one pixel and a small share of pixels allowed to exceed it. A missing picture or
        // block of text covers more than 3 percent of an ordinary page, but a single lost word may
        // not; the text comparison is there for that.
        const double share = differingShare(before[i].image, after[i].image, 64);
        QVERIFY2(share < 0.03, qPrintable(QString("page %1: %2 of the pixels differ").arg(i).arg(share)));
        // Word spaces are the reader's guess in PDF (from gaps) and written characters in OFD:
        // the characters and their order are what must survive.
        if (textDiffers.isEmpty() && withoutSpace(after[i].text) != withoutSpace(before[i].text))
            textDiffers = QString("page %1: \"%2\" became \"%3\"").arg(i).arg(before[i].text.left(200), after[i].text.left(200));
    }
    QVERIFY2(textDiffers.isEmpty(), qPrintable(textDiffers));
}

// A 300 x 300 point page (turned by rotation) with one annotation, its dictionary given without
// its page and appearance; the appearance writes "Boxed words" into the rectangle
// (50 100 250 160).
QByteArray pdfWithAnnotation(const QByteArray& dictionary, int rotation)
{
    // The words start at (60, 125), inside the annotation's rectangle. The form's box below equals
    // that rectangle, so the appearance is placed without scaling or moving.
    const QByteArray text = "BT /F1 14 Tf 60 125 Td (Boxed words) Tj ET";
    // An object's place in this list is its number: the annotation is fifth and referred to as 5 0
    // R, so a new object belongs at the end. The last closing brackets of the given dictionary are
    // cut off to add the page, rectangle and appearance, so the caller must not supply those keys.
    // The page's own content is empty, so any words seen come from the annotation.
    return pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Rotate " + QByteArray::number(rotation)
             + " /Annots [5 0 R] /Contents 4 0 R /Resources << >> >>",
         "<< /Length 0 >>\nstream\n\nendstream",
         dictionary.left(dictionary.lastIndexOf(">>")) + " /P 3 0 R /Rect [50 100 250 160] /AP << /N 6 0 R >> >>",
         "<< /Type /XObject /Subtype /Form /BBox [50 100 250 160] /Resources << /Font << /F1 7 0 R >> >> /Length "
             + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// An A4 OFD page with one annotation: an Annot element of the attributes, with "Boxed words" as
// its remark, the parameters (Parameter elements) and an appearance drawing a blue bar inside
// its boundary (30 40 60 20 mm).
QByteArray ofdWithAnnotation(const QByteArray& attributes, const QByteArray& parameters)
{
    // Starts from an ordinary one-page package with no page content, so that whatever is drawn on
    // the page comes from the annotation.
    QMap<QString, QByteArray> files = ofdFiles(QByteArray());
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    // The reference goes right behind the page list. If the text searched for were not in the base
    // document, nothing would be inserted and the annotation files below would lie in the archive
    // unused.
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", "</ofd:Pages><ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>");
    files["Doc_0/Annots/Annotations.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Annotations " + ns +
                                            "><ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc>"
                                            "</ofd:Page></ofd:Annotations>";
    // The path runs from 5 to 55 and from 5 to 15 inside the appearance, whose corner is at (30,
    // 40). On the page the bar thus covers 35 to 85 mm across and 45 to 55 mm down, and the ink
    // and quad points in the test rows are chosen to fit it.
    files["Doc_0/Annots/Page_0/Annotation.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:PageAnnot " + ns + "><ofd:Annot ID=\"20\" " + attributes +
        "><ofd:Remark>Boxed words</ofd:Remark>" +
        (parameters.isEmpty() ? QByteArray() : "<ofd:Parameters>" + parameters + "</ofd:Parameters>") +
        "<ofd:Appearance Boundary=\"30 40 60 20\"><ofd:PathObject ID=\"21\" Boundary=\"0 0 60 20\" Fill=\"true\" "
        "Stroke=\"false\"><ofd:FillColor Value=\"0 0 255\"/><ofd:AbbreviatedData>M 5 5 L 55 5 L 55 15 L 5 15 C"
        "</ofd:AbbreviatedData></ofd:PathObject></ofd:Appearance></ofd:Annot></ofd:PageAnnot>";
    return zipArchive(files);
}

// Name and value go in as they are, without XML escaping, so they must hold no markup characters
// or quotes.
QByteArray parameter(const QByteArray& name, const QByteArray& value)
{
    return "<ofd:Parameter Name=\"" + name + "\">" + value + "</ofd:Parameter>";
}

// The annotations listed on the document's first page.
QList<PdfAutoPtr<IPDFPageAnnot>> listedAnnots(IPDFDocument* doc)
{
    // Each missing step, from the page collection to the index, ends in an empty list instead of a
    // crash. An entry without an iterator is left out, so the result can be shorter than
    // GetCount().
    QList<PdfAutoPtr<IPDFPageAnnot>> list;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages ? pages->GetPage(0) : nullptr);
    PdfAutoPtr<IPDFPageAnnots> annots(page ? page->GetAnnots() : nullptr);
    IPDFPageAnnotIndex* index = annotIndexOf(annots.get());
    for (int i = 0; index && i < annots->GetCount(); ++i) {
        PdfAutoPtr<IPDFPageAnnotIterator> at(index->AnnotAt(i));
        if (at)
            list << PdfAutoPtr<IPDFPageAnnot>(at->Current());
    }
    return list;
}

} // namespace

// The tests save a document into memory and, where the result is to be judged, open those bytes as
// a new document, so that what they compare was really in the file. Opening and the factory come
// from the base class. Structure is checked separately with qpdf, pdfimages and pdftotext, which
// have to be installed, because the engine reading its own output could accept a mistake it made
// itself.
class TestEngineConvert : public FactoryTest {
    Q_OBJECT

private slots:
    // The file's extension decides the direction, so a row needs just a path and a password. The
    // names serve as row names too and have to differ across both lists.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("password");
        for (const char* name : {"minimal-document", "pdflatex-4-pages", "pdflatex-outline", "pdflatex-image",
                                 "cmyk-image", "multicolumn", "annotated_pdf", "libreoffice-form", "with-attachment",
                                 "crazyones-pdfa", "libre-office-link"})
            QTest::newRow(name) << QString("pdf/%1.pdf").arg(name) << QByteArray();
        QTest::newRow("encrypted") << "pdf/libreoffice-writer-password.pdf" << QByteArray("openpassword");
        for (const char* name : {"helloworld", "keyword", "page3", "Page5", "ano", "containsJPEG", "testPathClip", "1",
                                 "fptpl", "chineseDir", "AddWatermarkAnnot", "AddAttachment", "signedFile",
                                 "SESV4SignDoc"})
            QTest::newRow(name) << QString("ofd/%1.ofd").arg(name) << QByteArray();
    }

    // Into the other format and back: pages, sizes, text and looks survive both steps, every page
    // drawn and read whole.
    void roundTrip()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, password);
        // Serves as the target format as well: a PDF is saved as OFD first, and the way back uses
        // the opposite value.
        const bool fromPdf = file.endsWith(".pdf");
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture(file)), password, &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        // Taken before the first save, and used as the measure for both steps. The way back is
        // thus compared with the source itself, and small losses in two steps can't each pass on
        // their own and add up unseen.
        const QVector<PageFacts> original = facts(m_factory.get(), doc.get());

        const QByteArray converted = saveAs(doc.get(), fromPdf);
        QVERIFY(!converted.isEmpty() && !doc->IsTooLargeToConvert());
        if (fromPdf)
            verifyPackage(converted);
        else
            verifyQpdf(converted);
        // The check above may have failed inside its helper. Going on would open a file already
        // known to be broken and bury the first message under later ones.
        if (QTest::currentTestFailed())
            return;
        auto other = open(converted);
        QVERIFY(other);
        compareFacts(original, facts(m_factory.get(), other.get()));
        if (QTest::currentTestFailed())
            return;

        // Saved from the converted document and not from the source, so this step sees just what
        // the first conversion wrote down.
        const QByteArray back = saveAs(other.get(), !fromPdf);
        QVERIFY(!back.isEmpty());
        if (fromPdf)
            verifyQpdf(back);
        else
            verifyPackage(back);
        if (QTest::currentTestFailed())
            return;
        auto again = open(back);
        QVERIFY(again);
        compareFacts(original, facts(m_factory.get(), again.get()));
    }

    // OFD has no tiled patterns: the cells arrive repeated over the filled area, the cell's path
    // written once and placed again as a composite unit.
    void patternCellsRepeat()
    {
        // Written without a cross-reference table, so the reader has to find the objects by
        // scanning. The lengths, 38 and 23, count the bytes of the two streams and must follow any
        // edit of their operators.
        const QByteArray pdf = "%PDF-1.4\n"
                               "1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
                               "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                               "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]"
                               "/Resources<</Pattern<</P1 5 0 R>>>>/Contents 4 0 R>> endobj\n"
                               "4 0 obj <</Length 38>> stream\n/Pattern cs /P1 scn 20 20 160 160 re f\nendstream endobj\n"
                               "5 0 obj <</Type/Pattern/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 20 20]"
                               "/XStep 20/YStep 20/Resources<<>>/Length 23>> stream\n0 0 1 rg 0 0 10 10 re f\nendstream endobj\n"
                               "trailer <</Root 1 0 R>>\n%%EOF\n";
        int result = -1;
        auto doc = openBytes(m_factory.get(), pdf, QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        const QByteArray ofd = saveAs(doc.get(), true);
        const QByteArray content = zipEntries(ofd).value("Doc_0/Pages/Page_0/Content.xml");
        // The filled area is 160 points wide and high and a cell 20, so 8 by 8 cells make 64
        // objects. Both kinds are counted together, because a cell may be written as a path or
        // placed as a unit.
        QCOMPARE(content.count("<ofd:PathObject") + content.count("<ofd:CompositeObject"), 64);
        // The space after the name keeps the enclosing element, whose name has one more letter,
        // out of the count. One definition shows that the cell was shared and not written again
        // for each place.
        QCOMPARE(zipEntries(ofd).value("Doc_0/DocumentRes.xml").count("<ofd:CompositeGraphicUnit "), 1);
        auto other = open(ofd);
        QVERIFY(other);
        compareFacts(facts(m_factory.get(), doc.get()), facts(m_factory.get(), other.get()));
    }

    // OFD pages have no rotation of their own: the page arrives as it is shown.
    void rotatedPageKeepsItsLook()
    {
        // The page is wider than high and its content isn't symmetrical, so a lost turn shows in
        // the size and a turn the wrong way shows in the picture.
        const QByteArray pdf = "%PDF-1.4\n"
                               "1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
                               "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                               "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Rotate 90"
                               "/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>> endobj\n"
                               "4 0 obj <</Length 66>> stream\n0 0 1 rg 10 10 80 40 re f BT /F1 24 Tf 20 120 Td (Turned) Tj ET\nendstream endobj\n"
                               "5 0 obj <</Type/Font/Subtype/Type1/BaseFont/Helvetica>> endobj\n"
                               "trailer <</Root 1 0 R>>\n%%EOF\n";
        int result = -1;
        auto doc = openBytes(m_factory.get(), pdf, QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        auto other = open(saveAs(doc.get(), true));
        QVERIFY(other);
        const QVector<PageFacts> before = facts(m_factory.get(), doc.get());
        // The media box is 300 by 200 and turned by 90 degrees, so the page is shown 200 wide.
        // value(0) gives an empty record when no page was read, which fails here without reading
        // past the list.
        QCOMPARE(before.value(0).size.width, 200.0f);
        QCOMPARE(before.value(0).text, QStringLiteral("Turned"));
        compareFacts(before, facts(m_factory.get(), other.get()));
    }

    void informationCarriesOver_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("pdf to ofd") << "pdf/minimal-document.pdf";
        QTest::newRow("ofd to pdf") << "ofd/helloworld.ofd";
    }

    void informationCarriesOver()
    {
        QFETCH(QString, file);
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture(file)), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        // Chinese text can't be written in PDF's single-byte text encoding, so this also tests how
        // the strings are encoded on each side.
        PdfAutoPtr<IPDFWideString> title(new WideText(QStringLiteral("转换标题")));
        PdfAutoPtr<IPDFWideString> author(new WideText(QStringLiteral("作者")));
        PdfAutoPtr<IPDFByteString> date(new ByteText("D:20240102030405+08'00'"));
        // The values are set on the open document and never saved in its own format first, so the
        // conversion has to write the changed information and not what the file held.
        info->SetTitle(title.get());
        info->SetAuthor(author.get());
        info->SetCreationDate(date.get());
        auto other = open(saveAs(doc.get(), file.endsWith(".pdf")));
        QVERIFY(other);
        PdfAutoPtr<IPDFDocInfo> otherInfo(other->GetDocInfo());
        QCOMPARE(toQString(otherInfo->GetTitle()), QStringLiteral("转换标题"));
        QCOMPARE(toQString(otherInfo->GetAuthor()), QStringLiteral("作者"));
        // OFD keeps the day only.
        QVERIFY(toQString(otherInfo->GetCreationDate()).startsWith("D:20240102"));
    }

    // A restricted PDF converted to OFD denies in the OFD's permissions what the PDF denied:
    // kinds 0 edit, 1 export, 2 print, 3 annotate, 4 sign, 5 watermark.
    void restrictionsCarryOver_data()
    {
        // The position in the list is the kind, so the order of the values matters. Signing, kind
        // 4, is permitted in both rows, and kind 5 has the same answer as kind 0 in each.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVector<bool>>("permitted");
        QTest::newRow("print only") << "pdf-print-only.pdf" << QVector<bool>{false, false, true, false, true, false};
        QTest::newRow("modify only") << "pdf-modify-only.pdf" << QVector<bool>{true, false, false, false, true, true};
    }

    void restrictionsCarryOver()
    {
        QFETCH(QString, file);
        QFETCH(QVector<bool>, permitted);
        // No password is passed, so the document is opened with its restrictions in force, which
        // the conversion then has to find.
        auto doc = open(readFile(QStringLiteral(LEXVANE_TEST_DATA_DIR "/document/") + file));
        QVERIFY(doc);
        auto other = open(saveAs(doc.get(), true));
        QVERIFY(other);
        PdfAutoPtr<IOFDSecurity> security(other->GetOfdSecurity());
        QVERIFY(security);
        // A kind that is missing from the lists goes unchecked, so a new kind needs a value in
        // both rows.
        for (int kind = 0; kind < permitted.size(); ++kind)
            QCOMPARE(security->IsPermitted(kind), permitted.at(kind));
    }

    // The outline goes into OFD's Outlines and comes back with its titles, pages and points.
    void outlineRoundTrip()
    {
        const QByteArray original = readFile(fixture("pdf/pdflatex-outline.pdf"));
        int result = -1;
        auto doc = openBytes(m_factory.get(), original, QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        const QByteArray ofd = saveAs(doc.get(), true);
        // The element has to follow directly behind the opening tag, so this proves the place and
        // the first title, and the comparison further down proves the rest.
        QVERIFY(zipEntries(ofd).value("Doc_0/Document.xml").contains("<ofd:Outlines><ofd:OutlineElem Title=\"Foo\">"));
        auto other = open(ofd);
        QVERIFY(other);
        const QStringList before = outlineOf(original);
        // The helper returns an empty list on failure, and two empty lists would be equal. The
        // known count rules that out before the comparison.
        QCOMPARE(before.size(), 9);
        QCOMPARE(outlineOf(saveAs(other.get(), false)), before);
    }

    // Printing, zoom and rotation flags of an annotation go into PDF's /F and come back.
    void annotationFlagsCarryOver()
    {
        QMap<QString, QByteArray> files = ofdFiles(squareAt(0, 0), QByteArray(), "0 0 40 40");
        const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
        files["Doc_0/Document.xml"].replace("</ofd:Pages>", "</ofd:Pages><ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>");
        files["Doc_0/Annots/Annotations.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Annotations " + ns +
                                                "><ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc>"
                                                "</ofd:Page></ofd:Annotations>";
        // Two flags are set away from their defaults and the rotation flag is left out, so both a
        // flag that is carried and one that is absent can be checked afterwards.
        files["Doc_0/Annots/Page_0/Annotation.xml"] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:PageAnnot " + ns + "><ofd:Annot ID=\"20\" Type=\"Stamp\" "
            "Print=\"false\" NoZoom=\"true\"><ofd:Appearance Boundary=\"20 20 10 10\">" + squareAt(0, 0) +
            "</ofd:Appearance></ofd:Annot></ofd:PageAnnot>";
        auto ofd = open(zipArchive(files));
        QVERIFY(ofd);
        const QByteArray pdf = saveAs(ofd.get(), false);
        QTemporaryDir dir;
        QFile file(dir.filePath("flags.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        file.close();
        QProcess qpdf;
        // This form of output is uncompressed and puts dictionary keys on lines of their own, so
        // the flags can be found by searching the bytes.
        qpdf.start("qpdf", {"--qdf", "--object-streams=disable", file.fileName(), dir.filePath("plain.pdf")});
        QVERIFY(qpdf.waitForFinished(60000));
        QFile plain(dir.filePath("plain.pdf"));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        // In the flags, printing is 4, no zoom is 8 and no rotation is 16. Not printable and no
        // zoom therefore give 8 alone. The line end in the search keeps out longer numbers that
        // begin with 8.
        QVERIFY(plain.readAll().contains("/F 8\n"));

        auto back = open(pdf);
        QVERIFY(back);
        // The way back starts from the written PDF, so the attributes can come from nowhere but
        // its flags.
        const QByteArray annotations = zipEntries(saveAs(back.get(), true)).value("Doc_0/Annots/Page_0/Annotation.xml");
        QVERIFY2(annotations.contains("Print=\"false\" NoZoom=\"true\""), annotations.constData());
        QVERIFY(!annotations.contains("NoRotate"));
    }

    void attachmentsCarryOver()
    {
        int result = -1;
        auto pdf = openBytes(m_factory.get(), readFile(fixture("pdf/with-attachment.pdf")), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        // On the way to OFD, the name shown to the reader stays in the attachment list, while the
        // file in the archive gets a name made from a number and the old extension. Looking at the
        // first bytes proves that the content came along and not just its entry.
        const QMap<QString, QByteArray> entries = zipEntries(saveAs(pdf.get(), true));
        QVERIFY(entries.value("Doc_0/Document.xml").contains("<ofd:Attachments>Attachs/Attachments.xml<"));
        QVERIFY(entries.value("Doc_0/Attachs/Attachments.xml").contains("Name=\"image.png\""));
        QVERIFY(entries.value("Doc_0/Attachs/attachment_1.png").startsWith("\x89PNG"));

        auto ofd = openBytes(m_factory.get(), readFile(fixture("ofd/AddAttachment.ofd")), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        QTemporaryDir dir;
        QFile file(dir.filePath("out.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(saveAs(ofd.get(), false));
        file.close();
        QProcess qpdf;
        qpdf.start("qpdf", {"--list-attachments", file.fileName()});
        QVERIFY(qpdf.waitForFinished(60000));
        // qpdf prints the name of an attachment, an arrow and its object, so the line begins with
        // the name the OFD gave it.
        QVERIFY(qpdf.readAllStandardOutput().startsWith("Gao ->"));
    }

    // The subtype column uses the numbers of GetSubtype: 3 for a text box, 5 for typewriter text,
    // 1 for a note, 18 for a caret and 17 for a stamp. The expected turn is the annotation's own
    // rotation less that of the page, since the OFD page arrives unturned: 90 - 90 gives 0 and no
    // parameter, 0 - 90 gives 270.
    void pdfAnnotationsKeepTheirKind_data()
    {
        QTest::addColumn<QByteArray>("dictionary");
        QTest::addColumn<int>("rotation"); // of the page
        QTest::addColumn<int>("subtype");  // listed in the OFD; 0: drawn into the page
        QTest::addColumn<QString>("turn"); // its Rotate parameter there
        QTest::newRow("text box") << QByteArray("<< /Type /Annot /Subtype /FreeText /Contents (Boxed words) "
                                                "/DA (0 0 1 rg /Helv 14 Tf) >>")
                                  << 0 << 3 << QString();
        QTest::newRow("typewriter") << QByteArray("<< /Type /Annot /Subtype /FreeText /IT /FreeTextTypeWriter "
                                                  "/Contents (Boxed words) /DA (0 g /Helv 14 Tf) >>")
                                    << 0 << 5 << QString();
        QTest::newRow("note") << QByteArray("<< /Type /Annot /Subtype /Text /Contents (Boxed words) >>") << 0 << 1
                              << QString();
        QTest::newRow("caret") << QByteArray("<< /Type /Annot /Subtype /Caret /Contents (Boxed words) >>") << 0 << 18
                               << QString();
        QTest::newRow("stamp") << QByteArray("<< /Type /Annot /Subtype /Stamp /Name /Approved /Contents (Boxed words) >>")
                               << 0 << 17 << QString();
        QTest::newRow("form field") << QByteArray("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field) >>") << 0 << 0
                                    << QString();
        // Upright on a turned page, and upright on the page as OFD has it, unturned.
        QTest::newRow("text box upright on a page turned 90")
            << QByteArray("<< /Type /Annot /Subtype /FreeText /Contents (Boxed words) /DA (0 g /Helv 14 Tf) /Rotate 90 >>")
            << 90 << 3 << QString();
        // Drawn as the page's content, turned with it.
        QTest::newRow("text box on a page turned 90")
            << QByteArray("<< /Type /Annot /Subtype /FreeText /Contents (Boxed words) /DA (0 g /Helv 14 Tf) >>") << 90
            << 3 << QStringLiteral("270");
    }

    // Saved as OFD, a PDF text box stays an annotation as the program keeps its own OFD text
    // boxes (a Path of Subtype FreeText with its properties), not text of the page: listed with
    // its text and kind, and removable. So do typewriter text, notes and carets; stamps stay
    // stamps; form fields, which OFD lacks, become the page's content.
    void pdfAnnotationsKeepTheirKind()
    {
        QFETCH(QByteArray, dictionary);
        QFETCH(int, rotation);
        QFETCH(int, subtype);
        QFETCH(QString, turn);
        auto pdf = open(pdfWithAnnotation(dictionary, rotation));
        QVERIFY(pdf);
        const QByteArray ofd = saveAs(pdf.get(), true);
        QVERIFY(!ofd.isEmpty());
        verifyPackage(ofd);
        const QMap<QString, QByteArray> entries = zipEntries(ofd);
        const QByteArray content = entries.value("Doc_0/Pages/Page_0/Content.xml");
        // The words are in the appearance alone. Text in the page's content therefore means that
        // the annotation was drawn into the page, which is right for the form field and wrong for
        // the others.
        QCOMPARE(content.contains("<ofd:TextObject"), subtype == 0);

        auto back = open(ofd);
        QVERIFY(back);
        const QList<PdfAutoPtr<IPDFPageAnnot>> listed = listedAnnots(back.get());
        QCOMPARE(listed.size(), subtype ? 1 : 0);
        // A form field leaves no annotation to look at, so its row ends here.
        if (!subtype)
            return;
        QCOMPARE(listed.first()->GetSubtype(), subtype);
        PdfAutoPtr<IPDFAnnot> annot(listed.first()->GetAnnot());
        QCOMPARE(toQString(annot->GetContents()), QStringLiteral("Boxed words"));
        QVERIFY(PdfAutoPtr<IPDFAP>(annot->GetAP()));
        // An empty turn converts to 0, so rows without a Rotate parameter expect an upright
        // annotation.
        QCOMPARE(annot->GetRotation(), turn.toInt());
        const QByteArray annotations = entries.value("Doc_0/Annots/Page_0/Annotation.xml");
        // The parameter is written for a turned box only; an upright one carries none, not one
        // with the value 0.
        QCOMPARE(annotations.contains("Name=\"Rotate\""), !turn.isEmpty());
        // Shown where the PDF showed it.
        PdfAutoPtr<IPDFDocPages> pdfPages(pdf->GetPages());
        PdfAutoPtr<IPDFDocPages> ofdPages(back->GetPages());
        // The temporary page pointer lives to the end of the whole statement, so the plain pointer
        // taken from it is valid while the page is drawn.
        const QImage before = renderPage(m_factory.get(), PdfAutoPtr<IPDFDocPage>(pdfPages->GetPage(0)).get(), 150);
        const QImage after = renderPage(m_factory.get(), PdfAutoPtr<IPDFDocPage>(ofdPages->GetPage(0)).get(), 150);
        QVERIFY2(differingShare(before, after, 64) < 0.03, qPrintable(QString::number(differingShare(before, after, 64))));

        PdfAutoPtr<IPDFDocPage> page(ofdPages->GetPage(0));
        PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
        PdfAutoPtr<IPDFPageAnnotIterator> at(annotIndexOf(annots.get())->AnnotAt(0));
        QVERIFY(annots->RemoveAnnot(at.get()));
        // The list is fetched anew from the document, so this sees the removal in the document and
        // not in the object it was made through.
        QCOMPARE(listedAnnots(back.get()).size(), 0);
        // Passes when the annotation file is gone as well as when it is there without the words,
        // since a missing entry reads as empty.
        QVERIFY(!zipEntries(saveAs(back.get(), true)).value("Doc_0/Annots/Page_0/Annotation.xml").contains("Boxed words"));
    }

    // Empty parameters mark an annotation that carries no properties of its own, and the test
    // skips the property checks for it. This matters for the path of another producer: it is
    // listed with subtype 20 like the ink, but has no strokes to compare.
    void ofdAnnotationsKeepTheirKind_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QByteArray>("parameters");
        QTest::addColumn<int>("subtype"); // listed in the PDF
        QTest::addColumn<int>("turn");    // its /Rotate there
        QTest::addColumn<bool>("imported"); // the page inserted into a PDF, not saved as one
        QTest::addColumn<int>("pageTurn");  // of the OFD page, in the session
        const QByteArray text = parameter("FontSize", "14") + parameter("FontColor", "0 0 255");
        QTest::newRow("text box") << QByteArray("Type=\"Path\" Subtype=\"FreeText\"") << text << 3 << 0 << false << 0;
        QTest::newRow("text box turned 90")
            << QByteArray("Type=\"Path\" Subtype=\"FreeText\"") << text + parameter("Rotate", "90") << 3 << 90 << false << 0;
        QTest::newRow("text box upright on a page turned 90")
            << QByteArray("Type=\"Path\" Subtype=\"FreeText\"") << text + parameter("Rotate", "90") << 3 << 90 << false
            << 90;
        QTest::newRow("typewriter") << QByteArray("Type=\"Path\" Subtype=\"FreeTextTypeWriter\"") << text << 5 << 0 << false << 0;
        QTest::newRow("callout") << QByteArray("Type=\"Path\" Subtype=\"FreeTextCallout\"") << text << 4 << 0 << false << 0;
        QTest::newRow("note") << QByteArray("Type=\"Path\" Subtype=\"Text\"") << parameter("Color", "255 255 0") << 1 << 0 << false << 0;
        QTest::newRow("caret") << QByteArray("Type=\"Path\" Subtype=\"Caret\"") << parameter("Color", "0 0 255") << 18 << 0 << false << 0;
        QTest::newRow("rectangle") << QByteArray("Type=\"Path\" Subtype=\"Square\"")
                                   << parameter("Color", "0 0 255") + parameter("LineWidth", "1") << 8 << 0 << false << 0;
        QTest::newRow("ink") << QByteArray("Type=\"Path\" Subtype=\"Ink\"")
                             << parameter("Color", "0 0 255") + parameter("InkList", "35 50 85 50;35 52 85 52") << 20 << 0 << false << 0;
        QTest::newRow("underline") << QByteArray("Type=\"Highlight\" Subtype=\"Underline\"")
                                   << parameter("QuadPoints", "35 45 85 45 35 55 85 55") << 14 << 0 << false << 0;
        QTest::newRow("text box, page inserted into a PDF")
            << QByteArray("Type=\"Path\" Subtype=\"FreeText\"") << text << 3 << 0 << true << 0;
        QTest::newRow("ink, page inserted into a PDF")
            << QByteArray("Type=\"Path\" Subtype=\"Ink\"")
            << parameter("Color", "0 0 255") + parameter("InkList", "35 50 85 50;35 52 85 52") << 20 << 0 << true << 0;
        // Kinds OFD has a Type for, and other producers' paths, as they always went.
        QTest::newRow("stamp") << QByteArray("Type=\"Stamp\" Subtype=\"Stamp\"") << QByteArray() << 17 << 0 << false << 0;
        QTest::newRow("highlight") << QByteArray("Type=\"Highlight\"") << QByteArray() << 13 << 0 << false << 0;
        QTest::newRow("link") << QByteArray("Type=\"Link\"") << QByteArray() << 2 << 0 << false << 0;
        QTest::newRow("path of another producer") << QByteArray("Type=\"Path\"") << QByteArray() << 20 << 0 << false << 0;
    }

    // Saved as PDF, a text box the program made on an OFD page (a Path of Subtype FreeText with its
    // properties as parameters) becomes a PDF text box: listed as one with its text, properties and
    // turn, drawn as in the OFD, and removable. So do typewriter and callout text, notes, carets,
    // shapes, ink and text markup; the rest go as they always went.
    void ofdAnnotationsKeepTheirKind()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QByteArray, parameters);
        QFETCH(int, subtype);
        QFETCH(int, turn);
        QFETCH(bool, imported);
        QFETCH(int, pageTurn);
        auto ofd = open(ofdWithAnnotation(attributes, parameters));
        QVERIFY(ofd);
        PdfAutoPtr<IPDFDocPages> ofdPages(ofd->GetPages());
        // Turned in the open document and not in the package, so the conversion has to use the
        // page's current state.
        if (pageTurn)
            PdfAutoPtr<IPDFDocPage>(ofdPages->GetPage(0))->SetRotation(pageTurn);
        PdfAutoPtr<IPDFDocument> back;
        if (imported) {
            back = open(blankPdf());
            QVERIFY(back);
            // Inserted at index 0, since the checks below look at the first page. This way the
            // annotation goes through the import of a page and not through the PDF writer.
            QVERIFY(PdfAutoPtr<IPDFDocPages>(back->GetPages())->ImportPage(0, PdfAutoPtr<IPDFDocPage>(ofdPages->GetPage(0)).get()));
        } else {
            const QByteArray pdf = saveAs(ofd.get(), false);
            QVERIFY(!pdf.isEmpty());
            verifyQpdf(pdf);
            back = open(pdf);
        }
        QVERIFY(back);
        // PDF pages have a rotation of their own, so it is carried as such, unlike on the way to
        // OFD, where the page is written as it is shown.
        QCOMPARE(PdfAutoPtr<IPDFDocPage>(PdfAutoPtr<IPDFDocPages>(back->GetPages())->GetPage(0))->GetRotation(), pageTurn);
        const QList<PdfAutoPtr<IPDFPageAnnot>> listed = listedAnnots(back.get());
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first()->GetSubtype(), subtype);
        PdfAutoPtr<IPDFAnnot> annot(listed.first()->GetAnnot());
        QCOMPARE(toQString(annot->GetContents()), QStringLiteral("Boxed words"));
        QVERIFY(PdfAutoPtr<IPDFAP>(annot->GetAP()));
        // The annotation's turn is kept apart from the page's: the row with both set to 90 still
        // expects 90 here, not their sum.
        QCOMPARE(annot->GetRotation(), turn);
        // Its own properties come along: what the program edits it by.
        PdfAutoPtr<IPDFAP> typed(annot->GetTypedAP());
        // The interface used depends on the kind: text kinds are read through a text layout, the
        // others by casting the typed appearance. A failed cast gives null and fails the row.
        const bool own = !parameters.isEmpty();
        if (own && (subtype == 3 || subtype == 4 || subtype == 5)) {
            PdfAutoPtr<IPDFTextLayout> layout(m_factory->CreateTextLayout());
            layout->ReadFromAnnot(annot.get());
            PdfAutoPtr<IPDFVariableTextAttribute> a(layout->GetDefaultAttribute());
            QVERIFY(a);
            // The font size is expected unchanged, 14 in and 14 out, while lengths such as line
            // width and ink points are converted from millimetres. The colour goes from 0 to 255
            // per channel to 0 to 1.
            QCOMPARE(a->GetFontSize(), 14.0f);
            QCOMPARE(components(a->GetColor()), QVector<float>({0, 0, 1}));
        } else if (own && subtype == 20) {
            auto* ink = dynamic_cast<IPDFAPInk*>(typed.get());
            QVERIFY(ink);
            // A semicolon parts the strokes, so the parameter gives two strokes of two points. The
            // first x, 35 mm, becomes 35 * 72 / 25.4, about 99.2 points.
            const auto strokes = toInk(ink->GetInkList());
            QCOMPARE(strokes.size(), 2);
            QCOMPARE(strokes.first().size(), 2);
            QVERIFY(qAbs(strokes.first().first().x() - 35 * 72 / 25.4) < 0.01);
        } else if (own && subtype == 8) {
            auto* region = dynamic_cast<IPDFAPRegion*>(typed.get());
            QVERIFY(region);
            PdfAutoPtr<IPDFAPBorder> border(region->GetBorder());
            // A line width of 1 mm is about 2.83 points.
            QVERIFY(qAbs(PdfAutoPtr<IPDFAPBorderStyle>(border->GetBorderStyle())->GetWidth() - 72 / 25.4) < 0.01);
        } else if (own && subtype == 14) {
            auto* markup = dynamic_cast<IPDFAPTextMarkup*>(typed.get());
            QVERIFY(markup);
            // The eight numbers of the parameter are four corners, which make one quadrilateral.
            QCOMPARE(toPoints(markup->GetQuadPoints()).size(), 4);
        }
        // Shown where the OFD showed it.
        PdfAutoPtr<IPDFDocPages> pdfPages(back->GetPages());
        const QImage before = renderPage(m_factory.get(), PdfAutoPtr<IPDFDocPage>(ofdPages->GetPage(0)).get(), 150);
        const QImage after = renderPage(m_factory.get(), PdfAutoPtr<IPDFDocPage>(pdfPages->GetPage(0)).get(), 150);
        // Two blank pages would be equal, so the drawing must first be shown to have left
        // something on the page.
        QVERIFY(inkPixels(before) > 0);
        // Stricter than the 3 percent used on the way to OFD: here the page shows little more than
        // one plain bar, and its loss would be a small share of the pixels.
        QVERIFY2(differingShare(before, after, 64) < 0.01, qPrintable(QString::number(differingShare(before, after, 64))));

        PdfAutoPtr<IPDFDocPage> page(pdfPages->GetPage(0));
        PdfAutoPtr<IPDFPageAnnots> annots(page->GetAnnots());
        PdfAutoPtr<IPDFPageAnnotIterator> at(annotIndexOf(annots.get())->AnnotAt(0));
        QVERIFY(annots->RemoveAnnot(at.get()));
        QCOMPARE(listedAnnots(back.get()).size(), 0);
        // Saved and opened once more, because an annotation taken off the list could still be
        // written to the file from its dictionary.
        auto again = open(saveAs(back.get(), false));
        QVERIFY(again);
        QCOMPARE(listedAnnots(again.get()).size(), 0);
    }

    // Includes a landscape page and documents without pages. The rows without pages still carry a
    // size, since the test fetches it, but it is not used.
    void blankDocument_data()
    {
        QTest::addColumn<bool>("ofd");
        QTest::addColumn<int>("count");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        QTest::newRow("ofd a4") << true << 3 << 595.0f << 842.0f;
        QTest::newRow("pdf a4 landscape") << false << 2 << 842.0f << 595.0f;
        QTest::newRow("ofd no pages") << true << 0 << 595.0f << 842.0f;
        QTest::newRow("pdf no pages") << false << 0 << 595.0f << 842.0f;
        QTest::newRow("pdf letter") << false << 1 << 612.0f << 792.0f;
    }

    // Made as the program makes a new document: crop box before media box, information, then
    // the first save decides the format.
    void blankDocument()
    {
        QFETCH(bool, ofd);
        QFETCH(int, count);
        QFETCH(float, width);
        QFETCH(float, height);
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QVERIFY(doc->InitNew());
        // A document that already has content refuses to be started again, and the pages added
        // below show that the refused call left it usable.
        QVERIFY(!doc->InitNew());
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        QVERIFY(pages);
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(pages->AppendPage());
            QVERIFY(page);
            // At this moment the page has not been given a media box yet, so the crop box must be
            // accepted without one and still hold after the media box is set.
            page->SetCropBox({0, width, 0, height});
            page->SetMediaBox({0, width, 0, height});
            page->SetMediaBox({-1, 0, -1, 0}); // no area: ignored
            QCOMPARE(page->GetSize().width, width);
            QCOMPARE(page->GetSize().height, height);
        }
        QCOMPARE(pages->GetCount(), count);
        PdfAutoPtr<IPDFDocInfo> info(doc->GetDocInfo());
        QVERIFY(info);
        PdfAutoPtr<IPDFWideString> author(new WideText(QStringLiteral("someone")));
        info->SetAuthor(author.get());

        // A new document has no format of its own, so the target is named here and not taken from
        // an opened file.
        const QByteArray bytes = saveAs(doc.get(), ofd);
        QVERIFY(!bytes.isEmpty());
        if (ofd)
            verifyPackage(bytes);
        else
            verifyQpdf(bytes);
        if (QTest::currentTestFailed())
            return;
        // The format is now fixed: a plain save writes the same format.
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        QVERIFY(doc->Save(stream.get(), nullptr));
        QCOMPARE(raw->data().startsWith("PK"), ofd);
        QVERIFY(doc->Close());
        // Closing is not repeatable: the second call reports failure instead of pretending to
        // close again.
        QVERIFY(!doc->Close());

        // Opened from the bytes of the first save, so it doesn't depend on the document just
        // closed.
        auto reopened = open(bytes);
        QVERIFY(reopened);
        PdfAutoPtr<IPDFDocPages> again(reopened->GetPages());
        QCOMPARE(again->GetCount(), count);
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(again->GetPage(i));
            QVERIFY(qAbs(page->GetSize().width - width) < 0.01f);
            QVERIFY(qAbs(page->GetSize().height - height) < 0.01f);
        }
        PdfAutoPtr<IPDFDocInfo> againInfo(reopened->GetDocInfo());
        QCOMPARE(toQString(againInfo->GetAuthor()), QStringLiteral("someone"));
    }

    void cropBoxCarriesOver()
    {
        PdfAutoPtr<IPDFDocument> doc(m_factory->CreateDocument());
        QVERIFY(doc->InitNew());
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->AppendPage());
        page->SetMediaBox({0, 600, 0, 800});
        page->SetCropBox({50, 550, 100, 700});
        // One document is written twice, first as OFD and then as PDF, so the first save must not
        // change the boxes that the second one writes.
        for (bool ofd : {true, false}) {
            auto reopened = open(saveAs(doc.get(), ofd));
            QVERIFY(reopened);
            PdfAutoPtr<IPDFDocPages> again(reopened->GetPages());
            PdfAutoPtr<IPDFDocPage> first(again->GetPage(0));
            const PdfRectF crop = first->GetCropBox();
            const PdfRectF media = first->GetMediaBox();
            // Only distances are compared, as the corner of the page may move when a format places
            // its origin elsewhere. The crop box is therefore measured from the media box's
            // corner: 50 to the right and 100 up.
            QVERIFY(qAbs(media.right - media.left - 600) < 0.01f && qAbs(media.top - media.bottom - 800) < 0.01f);
            QVERIFY(qAbs(crop.left - media.left - 50) < 0.01f && qAbs(crop.bottom - media.bottom - 100) < 0.01f);
            // The page size is that of the crop box, 550 - 50 = 500 by 700 - 100 = 600, and not
            // the 600 by 800 of the media box.
            QVERIFY(qAbs(first->GetSize().width - 500) < 0.01f && qAbs(first->GetSize().height - 600) < 0.01f);
        }
    }

    // An empty file name stands for a package generated in the test.
    void cancelledConversionWritesNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("afterPages");
        QTest::newRow("pdf to ofd") << "pdf/pdflatex-4-pages.pdf" << false;
        QTest::newRow("ofd to pdf") << "ofd/Page5.ofd" << false;
        // Its first page alone is more than is written at once.
        QTest::newRow("ofd of large pages to pdf") << "" << false;
        // Cancelled once the last page is written, before the file is whole.
        QTest::newRow("pdf to ofd, after its last page") << "pdf/pdflatex-4-pages.pdf" << true;
        QTest::newRow("ofd to pdf, after its last page") << "ofd/Page5.ofd" << true;
    }

    void cancelledConversionWritesNothing()
    {
        QFETCH(QString, file);
        QFETCH(bool, afterPages);
        int result = -1;
        const QByteArray source =
            file.isEmpty() ? numberedofd::package(3, numberedofd::noiseJpeg(600)) : readFile(fixture(file));
        auto doc = openBytes(m_factory.get(), source, QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        // The stream starts with known bytes, so it would show if the conversion emptied it, wrote
        // a beginning or left a part behind.
        auto* raw = new MemoryStream(QByteArray("keep me"));
        PdfAutoPtr<IPDFStream> stream(raw);
        PdfAutoPtr<CancellingProgress> progress(new CancellingProgress);
        progress->afterPages = afterPages;
        // The generated package has no name and so counts as OFD, which goes to PDF.
        const bool toOfd = file.endsWith(".pdf");
        QVERIFY(!(toOfd ? doc->SaveAsOfd(stream.get(), 0, progress.get()) : doc->SaveAsPdf(stream.get(), 0, progress.get())));
        // One page means that the conversion stopped before it reported a second. In the late rows
        // the full count proves that the cancelling came after the pages and was still obeyed.
        QCOMPARE(progress->pages, afterPages ? PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetCount() : 1);
        QCOMPARE(raw->data(), QByteArray("keep me"));
    }

    void longDocumentWithinItsBudget_data()
    {
        QTest::addColumn<bool>("toPdf");
        QTest::newRow("ofd to pdf") << true;
        QTest::newRow("pdf to ofd") << false;
    }

    // A long document converts page by page: under a memory budget of less than half what it
    // writes, but more than one page needs, every page is written and reads again with its
    // picture and its text. Under a budget smaller than one page the conversion fails as too
    // large, and the stream keeps what it held.
    void longDocumentWithinItsBudget()
    {
        QFETCH(bool, toPdf);
        const int count = 32;
        // Noise hardly compresses, so the pictures keep their size in either format and 32 pages
        // come to about 13 MB, well above the budget set below.
        QByteArray source = numberedofd::package(count, numberedofd::noiseJpeg(600)); // some 420 KB a page
        // The PDF source is made from the same package, so both directions have the same pages,
        // pictures and expected texts.
        if (!toPdf)
            source = saveAs(open(source).get(), false);
        QVERIFY(!source.isEmpty());
        auto doc = open(source);
        QVERIFY(doc);
        // What the open document already holds is measured first and the budget is set relative to
        // it. The 5 MiB on top are then for the conversion, whatever opening costs.
        const uint64_t opened = figures(doc.get()).memoryUsed;
        const uint64_t limit = opened + (5u << 20);
        // Nor does it keep more when memory is not short: what MuPDF's store keeps counts too.
        QVERIFY(!saveAs(doc.get(), !toPdf).isEmpty());
        // Checked before any limit is set, so staying low is shown to be how the conversion works
        // and not just a reaction to the limit.
        QVERIFY2(figures(doc.get()).memoryPeak <= limit, qPrintable(QString::number(figures(doc.get()).memoryPeak)));
        QVERIFY(SetDocumentMemoryLimit(doc.get(), limit));
        const QByteArray out = saveAs(doc.get(), !toPdf);
        QVERIFY2(!out.isEmpty() && !doc->IsTooLargeToConvert(), "the conversion failed");
        QVERIFY(figures(doc.get()).memoryPeak <= limit);
        // More than twice the budget came out, so the output can't have been held in memory as a
        // whole within it.
        QVERIFY(uint64_t(out.size()) > 2 * limit);

        QTemporaryDir folder;
        const QString written = folder.filePath(toPdf ? "out.pdf" : "out.ofd");
        QFile file(written);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(out) == out.size());
        file.close();
        int pictures = 0;
        if (toPdf) {
            // Another reader finds every page, its picture and its text.
            QProcess images;
            images.start("pdfimages", {"-list", written});
            QVERIFY(images.waitForFinished(60000) && images.exitCode() == 0);
            // pdfimages lists one picture a line and gives its encoding in a column. A picture
            // that was unpacked and stored in another form would not be counted.
            pictures = images.readAllStandardOutput().count(" jpeg ");
            QProcess text;
            text.start("pdftotext", {"-layout", written, "-"});
            QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
            const QList<QByteArray> pages = text.readAllStandardOutput().split('\f');
            // pdftotext ends each page with a form feed, so splitting leaves an empty piece after
            // the last page and the list can be longer than the page count.
            QVERIFY(pages.size() >= count);
            for (int i = 0; i < count; ++i)
                QVERIFY2(pages[i].contains(numberedofd::pageText(i).toUtf8()), qPrintable(QString("page %1").arg(i + 1)));
        } else {
            const QMap<QString, QByteArray> entries = zipEntries(out);
            // Counts entries that have both the name and the first two bytes of a JPEG, so an
            // empty or re-encoded picture under the old name doesn't pass.
            for (auto it = entries.begin(); it != entries.end(); ++it)
                pictures += it.key().endsWith(".jpg") && it.value().startsWith("\xFF\xD8") ? 1 : 0;
        }
        // One picture for each page, so a picture dropped when memory ran short shows up as a
        // lower count.
        QCOMPARE(pictures, count);
        auto again = open(out);
        QVERIFY(again);
        PdfAutoPtr<IPDFDocPages> pages(again->GetPages());
        QCOMPARE(pages->GetCount(), count);
        for (int i = 0; i < count; ++i)
            QVERIFY2(pageText(PdfAutoPtr<IPDFDocPage>(pages->GetPage(i)).get()).contains(numberedofd::pageText(i)),
                     qPrintable(QString("page %1").arg(i + 1)));

        // The 256 KiB left over are less than the 420 KB of one page, so not even the first one
        // fits. This comes last because the tighter limit stays on the document.
        QVERIFY(SetDocumentMemoryLimit(doc.get(), opened + (256u << 10)));
        auto* raw = new MemoryStream(QByteArray("keep me"));
        PdfAutoPtr<IPDFStream> stream(raw);
        QVERIFY(!(toPdf ? doc->SaveAsPdf(stream.get(), 0, nullptr) : doc->SaveAsOfd(stream.get(), 0, nullptr)));
        // Tells this failure apart from a stream that couldn't be written, for which the save
        // returns false as well.
        QVERIFY(doc->IsTooLargeToConvert());
        QCOMPARE(raw->data(), QByteArray("keep me"));
    }

    // The limit is handed to the stream that fails: with 0 it fails from the start, with 3000 in
    // the middle of the output, when part of the file is already out.
    void failedWrite_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("ofd");
        QTest::addColumn<int>("limit");
        QTest::newRow("pdf to ofd, nothing") << "pdf/pdflatex-image.pdf" << true << 0;
        QTest::newRow("pdf to ofd, part") << "pdf/pdflatex-image.pdf" << true << 3000;
        QTest::newRow("ofd to pdf, part") << "ofd/ano.ofd" << false << 3000;
    }

    void failedWrite()
    {
        QFETCH(QString, file);
        QFETCH(bool, ofd);
        QFETCH(int, limit);
        int result = -1;
        auto doc = openBytes(m_factory.get(), readFile(fixture(file)), QByteArray(), &result);
        QCOMPARE(result, int(IPDFDocument::OpenSuccess));
        PdfAutoPtr<IPDFStream> stream(new ShortStream(limit));
        // The writer has to notice the failing stream and return false. The same document is then
        // saved in the same format into an ordinary stream, so nothing of the broken attempt may
        // remain in it.
        QVERIFY(!(ofd ? doc->SaveAsOfd(stream.get(), 0, nullptr) : doc->SaveAsPdf(stream.get(), 0, nullptr)));
        // The document is still usable and saves in full afterwards.
        QVERIFY(!saveAs(doc.get(), ofd).isEmpty());
    }
};

// Starts the tests without a window system, so the pages are drawn into images on machines that
// have no display.
QTEST_GUILESS_MAIN(TestEngineConvert)
#include "tst_engine_convert.moc"
