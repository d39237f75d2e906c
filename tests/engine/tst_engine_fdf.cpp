// FDF export and import of a PDF document's annotations, checked against outside tools.
#include "AnnotTestSupport.h"
#include "HostileAnnots.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// One line per listed annotation of the document, in page and list order.
QStringList describe(IPDFDocument* doc)
{
    // The lines act as fingerprints: two documents count as equal when their lists match in
    // content and order. A document without pages gives an empty list.
    QStringList out;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    for (int i = 0; pages && i < pages->GetCount(); ++i) {
        auto list = pageAnnots(doc, i);
        PdfAutoPtr<IPDFPageAnnotIterator> it(list ? list->Begin() : nullptr);
        // The iterator starts before the first entry, so MoveNext comes before Current.
        while (it && it->MoveNext()) {
            PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
            if (!entry)
                continue;
            PdfAutoPtr<IPDFAnnot> annot(entry->GetAnnot());
            // Not every annotation has markup. Those without it show "-" as author, which differs
            // from an empty author.
            PdfAutoPtr<IPDFAnnotMarkup> markup(annot->GetMarkup());
            PdfAutoPtr<IPDFAP> ap(annot->GetAP());
            QString rect;
            if (ap) {
                const PdfRectF r = ap->GetRect();
                // One decimal is enough for the comparison: 100.04 and 100.0 both print as 100.0,
                // so tiny differences from writing numbers as text do not count.
                rect = QString::asprintf("%.1f %.1f %.1f %.1f", r.left, r.bottom, r.right, r.top);
            }
            out << QStringLiteral("p%1 s%2 k%3 [%4] [%5] %6 %7")
                       .arg(annot->GetPageNumber())
                       .arg(entry->GetSubtype())
                       .arg(annot->GetKind())
                       .arg(toQString(annot->GetContents()))
                       .arg(markup ? toQString(markup->GetAuthor()) : QStringLiteral("-"))
                       .arg(toQString(annot->GetModifiedDate()))
                       .arg(rect);
        }
    }
    return out;
}

// Removes every annotation of every page.
void removeAll(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    for (int i = 0; i < pages->GetCount(); ++i) {
        auto list = pageAnnots(doc, i);
        // A fresh iterator is taken each round because the removal has changed the list. A refused
        // removal ends the loop as well, which would otherwise never finish; callers that need an
        // empty document check it with describe().
        for (;;) {
            PdfAutoPtr<IPDFPageAnnotIterator> it(list->Begin());
            if (!it->MoveNext() || !list->RemoveAnnot(it.get()))
                break;
        }
    }
}

// Adds an annotation of the subtype with a drawn rectangle, its text and author.
void addAnnot(IPDFDocument* doc, int page, int subtype, const QString& text, const QString& author)
{
    auto list = pageAnnots(doc, page);
    PdfAutoPtr<IPDFPageAnnotIterator> it(list->AddAnnot(subtype));
    // A failed check returns from this helper only. The failure is recorded, but the calling test
    // goes on.
    QVERIFY(it);
    // AddAnnot returns an iterator already standing on the new entry, so there is no MoveNext
    // first.
    PdfAutoPtr<IPDFPageAnnot> entry(it->Current());
    PdfAutoPtr<IPDFAnnot> annot(entry->GetAnnot());
    annot->SetContents(PdfAutoPtr<IPDFWideString>(new WideText(text)).get());
    // A fixed date, since describe() includes it in the compared line.
    annot->SetModifiedDate(PdfAutoPtr<IPDFByteString>(new ByteText("D:20240102030405+08'00'")).get());
    PdfAutoPtr<IPDFAnnotMarkup>(annot->GetMarkup())->SetAuthor(PdfAutoPtr<IPDFWideString>(new WideText(author)).get());
    PdfAutoPtr<IPDFAP> typed(annot->GetTypedAP());
    QVERIFY(typed);
    // The order of the values is left, right, bottom, top: the rectangle runs from 100 to 500
    // across and from 220 to 600 up.
    typed->SetRect(PdfRectF{100, 500, 220, 600});
    PdfAutoPtr<IPDFObjectFactory> factory(doc->GetObjectFactory());
    PdfAutoPtr<IPDFAPStream> form(factory->CreateForm(typed->GetRect()));
    QVERIFY(form);
    PdfAutoPtr<IPDFContentBuilder> b(form->GetContentBuilder());
    const float green[3] = {0, 0.5f, 0};
    b->SetFillColor(2, green, 3);
    // rectPath takes left, bottom, right, top, unlike the rectangle above. The square from 150 to
    // 250 across and 300 to 400 up lies inside the annotation.
    b->DrawPath(2, rectPath(150, 300, 250, 400).get());
    // The builder is finished and the form committed before the form is installed as the
    // appearance.
    b->Finish();
    form->Commit();
    PdfAutoPtr<IPDFAPDictionary> dict(typed->GetAPDictionary());
    QVERIFY(PdfAutoPtr<IPDFUnknown>(dict->SetAppearance(0, form.get())));
}

QByteArray exportFdf(IPDFDocument* doc, const QString& name = QStringLiteral("out.fdf"))
{
    // Is null for a document without form data, such as an OFD one. Each failure in this function
    // ends in an empty array.
    PdfAutoPtr<IPDFFormData> form(doc->GetFormData());
    if (!form)
        return QByteArray();
    // Without this flag ExportFdf still returns a document, but one holding no annotations.
    form->SetExportFlag(true);
    // The 1 is the export kind that yields a document; with 2 the result is null.
    PdfAutoPtr<IPDFFdfDocument> fdf(form->ExportFdf(PdfAutoPtr<IPDFWideString>(new WideText(name)).get(), 1));
    if (!fdf)
        return QByteArray();
    MemoryStream* out = new MemoryStream;
    PdfAutoPtr<IPDFStream> stream(out);
    return fdf->Save(stream.get()) ? out->data() : QByteArray();
}

// Checks the file with the installed PDF tools: mutool reads the FDF dictionary, qpdf finds no
// fault once the header is a PDF one.
void checkWithTools(const QByteArray& fdf, int annots)
{
    // Removes itself and both files on leaving the function.
    QTemporaryDir dir;
    const QString path = dir.filePath("x.fdf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fdf);
    // Closing flushes the buffered bytes, so the tool started next reads the whole file.
    file.close();
    bool checked = false;
    if (!QStandardPaths::findExecutable("mutool").isEmpty()) {
        QProcess tool;
        tool.start("mutool", {"show", path, "Root/FDF/Annots"});
        QVERIFY(tool.waitForFinished(testwait::kStateTimeout));
        const QByteArray shown = tool.readAllStandardOutput();
        QCOMPARE(tool.exitCode(), 0);
        // The array is printed as references such as "5 0 R", so counting " 0 R" counts the
        // annotations. This relies on the export writing each one as an indirect object of
        // generation 0.
        QCOMPARE(shown.count(" 0 R"), annots);
        checked = true;
    }
    if (!QStandardPaths::findExecutable("qpdf").isEmpty()) {
        QByteArray asPdf = fdf;
        // "%FDF-" and "%PDF-" are both 5 bytes long, so the byte offsets in the cross-reference
        // table stay right.
        asPdf.replace(0, 5, "%PDF-");
        QFile pdf(dir.filePath("x.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write(asPdf);
        pdf.close();
        QProcess tool;
        tool.start("qpdf", {"--check", pdf.fileName()});
        QVERIFY(tool.waitForFinished(testwait::kStateTimeout));
        // qpdf also exits with a nonzero code for mere warnings, so a file it has to repair fails
        // here.
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardOutput() + tool.readAllStandardError());
        checked = true;
    }
    // One tool is enough for the check to count.
    if (!checked)
        QSKIP("neither mutool nor qpdf is installed");
}

bool importFdf(IPDFFactory* factory, IPDFDocument* doc, const QByteArray& bytes)
{
    PdfAutoPtr<IPDFFdfDocument> fdf(factory->CreateFdfDocument());
    PdfAutoPtr<IPDFFormData> form(doc->GetFormData());
    // Stops at the first step that fails. The FDF document is released on return, so the imported
    // annotations must stand on their own in doc.
    return fdf && form && fdf->Load(memoryStream(bytes).get()) && form->ImportFdf(fdf.get());
}

// An FDF file made by hand from annotation dictionaries.
QByteArray handMadeFdf(const QList<QByteArray>& annots)
{
    // Slot 0 is held for the root, which is object 1. The first annotation is appended next,
    // making the size 2 and its reference "2 0 R"; two annotations give "2 0 R 3 0 R ".
    QList<QByteArray> objects = {QByteArray()};
    QByteArray refs;
    for (const QByteArray& a : annots) {
        objects << a;
        refs += QByteArray::number(objects.size()) + " 0 R ";
    }
    // Filled in last, because the references are known only after the loop.
    objects[0] = "<< /FDF << /Annots [" + refs + "] >> >>";
    return pdfFromObjects(objects, "%FDF-1.2\n");
}

// A stamp carrying a custom SignId, in the engine's own keys.
QByteArray stamp(const QByteArray& signId, int page = 0)
{
    // signId goes in as raw PDF syntax, so the caller decides its type: "7" is a number, "(seal)"
    // a string. /Page counts from 0.
    return "<< /Type /Annot /Subtype /Stamp /Page " + QByteArray::number(page)
        + " /Rect [10 10 60 60] /KstCustom << /SignId " + signId + " >> >>";
}

} // namespace

class EngineFdf : public FactoryTest {
    Q_OBJECT

private slots:
    void exportOpensInOtherToolsAndImportsTheSame_data();
    void exportOpensInOtherToolsAndImportsTheSame();
    void importedAnnotationsRenderAndSurviveSave();
    void linksAndSealsStayOut();
    void importSkipsWhatDoesNotFit();
    void loadRefusesWhatIsNotFdf_data();
    void loadRefusesWhatIsNotFdf();
    void emptyDocumentAndFlagOff();
    void ofdHasNoFormData();
    void drawingsTooLargeForARecordTravelAsStored_data();
    void drawingsTooLargeForARecordTravelAsStored();
};

void EngineFdf::exportOpensInOtherToolsAndImportsTheSame_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("addOwn");
    QTest::addRow("annotated fixture") << "pdf/annotated_pdf.pdf" << false;
    // The file has four pages; the annotations go on indexes 1 and 3, so page numbers other than
    // the first are carried through the FDF file.
    QTest::addRow("own annotations on later pages") << "pdf/pdflatex-4-pages.pdf" << true;
}

void EngineFdf::exportOpensInOtherToolsAndImportsTheSame()
{
    QFETCH(QString, file);
    QFETCH(bool, addOwn);
    const QByteArray bytes = readFile(fixture(file));
    QVERIFY(!bytes.isEmpty());
    auto source = open(bytes);
    QVERIFY(source);
    if (addOwn) {
        // Non-Latin letters and a line break test how the text is encoded in the file.
        addAnnot(source.get(), 1, 8, QStringLiteral("方框\n第二行"), QStringLiteral("作者甲"));
        addAnnot(source.get(), 3, 20, QStringLiteral("ink"), QStringLiteral("B"));
        addAnnot(source.get(), 3, 3, QStringLiteral("text box"), QStringLiteral("C"));
    }
    const QStringList expected = describe(source.get());
    // Guards against a comparison of empty or nearly empty lists, which would prove little.
    QVERIFY(expected.size() >= 3);

    const QByteArray fdf = exportFdf(source.get());
    QVERIFY(fdf.startsWith("%FDF-1.2\n"));
    checkWithTools(fdf, expected.size());

    // A second copy from the same bytes, emptied first, so whatever is listed after the import can
    // only come from the FDF file.
    auto copy = open(bytes);
    QVERIFY(copy);
    removeAll(copy.get());
    QVERIFY(describe(copy.get()).isEmpty());
    QVERIFY(importFdf(m_factory.get(), copy.get(), fdf));
    QCOMPARE(describe(copy.get()), expected);
}

void EngineFdf::importedAnnotationsRenderAndSurviveSave()
{
    auto source = open(blankPdf());
    addAnnot(source.get(), 0, 8, QStringLiteral("square"), QStringLiteral("A"));
    const QByteArray fdf = exportFdf(source.get());

    auto target = open(blankPdf());
    PdfAutoPtr<IPDFDocPages> pages(target->GetPages());
    // Fetched before the import and used again after it, so the page object must notice
    // annotations added later.
    PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
    const QImage before = renderPage(m_factory.get(), page.get(), 200);
    QVERIFY(importFdf(m_factory.get(), target.get(), fdf));
    // The page draws the new annotation at once.
    QVERIFY(inkPixels(renderPage(m_factory.get(), page.get(), 200)) > inkPixels(before));

    MemoryStream* saved = new MemoryStream;
    PdfAutoPtr<IPDFStream> out(saved);
    QVERIFY(target->Save(out.get(), nullptr));
    auto reopened = open(saved->data());
    // Compared with the source document, so the annotation has passed through both the FDF file
    // and a PDF save.
    QVERIFY(reopened);
    QCOMPARE(describe(reopened.get()), describe(source.get()));
}

void EngineFdf::linksAndSealsStayOut()
{
    // Exporting a document with a link, a seal and a stamp whose SignId is no number.
    const QByteArray pdf = pdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
         "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [3 0 R /Fit] >>", stamp("7"), stamp("( 12 )"),
         stamp("(seal)")});
    auto doc = open(pdf);
    QVERIFY(doc);
    // All four are listed in the PDF itself; the filtering belongs to the export.
    QCOMPARE(describe(doc.get()).size(), 4);
    const QByteArray fdf = exportFdf(doc.get());
    // The link is left out, and so are the stamps with SignId 7 and "( 12 )": a string that reads
    // as a number between blanks counts as one. Only "(seal)" remains.
    checkWithTools(fdf, 1);
    auto target = open(blankPdf());
    QVERIFY(importFdf(m_factory.get(), target.get(), fdf));
    const QStringList imported = describe(target.get());
    QCOMPARE(imported.size(), 1);
    // GetPageNumber counts from 1, so /Page 0 shows as p1. Subtype 17 is the stamp.
    QVERIFY(imported.first().startsWith("p1 s17 "));

    // Importing them from a file made elsewhere leaves them out too.
    auto other = open(blankPdf());
    // The import filters by itself, without relying on the export, and still succeeds when nothing
    // is left to add.
    QVERIFY(importFdf(m_factory.get(), other.get(),
                      handMadeFdf({stamp("7"), "<< /Type /Annot /Subtype /Link /Page 0 /Rect [0 0 10 10] >>"})));
    QVERIFY(describe(other.get()).isEmpty());
}

void EngineFdf::importSkipsWhatDoesNotFit()
{
    auto doc = open(blankPdf());
    // The first entry points to objects 99 and 98, which this file does not contain, and must be
    // imported all the same. The last is an array, not a dictionary.
    const QByteArray fdf = handMadeFdf({
        "<< /Type /Annot /Subtype /Square /Page 0 /Rect [1 2 3 4] /Contents (kept) /P 99 0 R /Popup 98 0 R >>",
        "<< /Type /Annot /Subtype /Square /Page 1 /Rect [1 2 3 4] >>",  // no such page
        "<< /Type /Annot /Subtype /Square /Page -1 /Rect [1 2 3 4] >>", // no such page
        "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] >>",          // no page
        "<< /Type /Annot /Subtype /Popup /Page 0 /Rect [1 2 3 4] >>",   // belongs to another
        "<< /Type /Annot /Subtype /Widget /Page 0 /Rect [1 2 3 4] >>",  // a form field
        "[1 2 3]",
    });
    // Skipped entries are no failure: one of seven is taken and the import reports success.
    QVERIFY(importFdf(m_factory.get(), doc.get(), fdf));
    const QStringList listed = describe(doc.get());
    QCOMPARE(listed.size(), 1);
    QVERIFY(listed.first().contains("[kept]"));
}

void EngineFdf::loadRefusesWhatIsNotFdf_data()
{
    // The rows fail at different points: no bytes, the right header with no objects behind it, a
    // sound file of the wrong kind, and a readable file whose root has no /FDF entry.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("garbage") << QByteArray("%FDF-1.2\nnot a file at all");
    QTest::addRow("a PDF file") << blankPdf();
    QTest::addRow("no FDF dictionary") << pdfFromObjects({"<< /Type /Catalog >>"}, "%FDF-1.2\n");
}

void EngineFdf::loadRefusesWhatIsNotFdf()
{
    QFETCH(QByteArray, bytes);
    PdfAutoPtr<IPDFFdfDocument> fdf(m_factory->CreateFdfDocument());
    QVERIFY(!fdf->Load(memoryStream(bytes).get()));
    // A refused file leaves the document empty: importing it changes nothing.
    auto doc = open(blankPdf());
    PdfAutoPtr<IPDFFormData> form(doc->GetFormData());
    // Importing from the empty document reports failure too, rather than success with nothing
    // added.
    QVERIFY(!form->ImportFdf(fdf.get()));
    QVERIFY(describe(doc.get()).isEmpty());
}

void EngineFdf::emptyDocumentAndFlagOff()
{
    // A new FDF document writes an empty FDF file that loads again.
    PdfAutoPtr<IPDFFdfDocument> fresh(m_factory->CreateFdfDocument());
    // The stream already has content, so Save must replace it: appending would leave the header
    // away from the start.
    MemoryStream* out = new MemoryStream("stale bytes longer than nothing");
    PdfAutoPtr<IPDFStream> stream(out);
    QVERIFY(fresh->Save(stream.get()));
    QVERIFY(out->data().startsWith("%FDF-1.2\n"));
    checkWithTools(out->data(), 0);
    PdfAutoPtr<IPDFFdfDocument> again(m_factory->CreateFdfDocument());
    QVERIFY(again->Load(memoryStream(out->data()).get()));

    // Without the export flag the file holds no annotations; with another kind there is none.
    auto doc = open(readFile(fixture("pdf/annotated_pdf.pdf")));
    PdfAutoPtr<IPDFFormData> form(doc->GetFormData());
    PdfAutoPtr<IPDFWideString> name(new WideText("a.fdf"));
    // The flag has not been set on this form object, so this tests the default.
    PdfAutoPtr<IPDFFdfDocument> none(form->ExportFdf(name.get(), 1));
    MemoryStream* noneOut = new MemoryStream;
    PdfAutoPtr<IPDFStream> noneStream(noneOut);
    QVERIFY(none && none->Save(noneStream.get()));
    checkWithTools(noneOut->data(), 0);
    QVERIFY(!PdfAutoPtr<IPDFFdfDocument>(form->ExportFdf(name.get(), 2)));

    // A stream that takes only part of the file reports the failure.
    form->SetExportFlag(true);
    // The same form with the flag now on, so the file to be written carries the fixture's
    // annotations.
    PdfAutoPtr<IPDFFdfDocument> full(form->ExportFdf(name.get(), 1));
    PdfAutoPtr<IPDFStream> shortStream(new ShortStream(100));
    QVERIFY(!full->Save(shortStream.get()));
}

void EngineFdf::ofdHasNoFormData()
{
    auto doc = open(readFile(fixture("ofd/ano.ofd")));
    // Checked first, so that the null form data below cannot be mistaken for a file that failed to
    // open.
    QVERIFY(doc);
    QVERIFY(!PdfAutoPtr<IPDFFormData>(doc->GetFormData()));
}

void EngineFdf::drawingsTooLargeForARecordTravelAsStored_data()
{
    QTest::addColumn<QByteArray>("file");
    // Drawn out in full, 4^14 is 268,435,456 drawings, although the file stores only a few forms.
    QTest::newRow("forms fanning out 4^14") << hostileannots::pdfWithFanOutStamp(14);
    QTest::newRow("300000 fills in one stream")
        << hostileannots::pdfWithLongStamp("0 0 1 rg\n", "10 10 20 20 re f\n", 300000);
}

// An annotation whose drawing has no annotation record goes into the FDF file as it is stored:
// every form once, however often it is drawn.
void EngineFdf::drawingsTooLargeForARecordTravelAsStored()
{
    QFETCH(QByteArray, file);
    auto source = open(file);
    QVERIFY(source);
    const QStringList expected = describe(source.get());
    QCOMPARE(expected.size(), 1);
    const QByteArray fdf = exportFdf(source.get());
    // The bound allows for re-encoding but not for expanded forms: a file of 10,000 bytes may give
    // up to 24,095. The constant covers fixed overhead in small files. An empty result means that
    // the export failed.
    QVERIFY2(fdf.size() > 0 && fdf.size() < 2 * file.size() + 4096, qPrintable(QString::number(fdf.size())));
    auto target = open(blankPdf());
    QVERIFY(importFdf(m_factory.get(), target.get(), fdf));
    QCOMPARE(describe(target.get()), expected);
}

QTEST_GUILESS_MAIN(EngineFdf)
#include "tst_engine_fdf.moc"
