// Serialised annotations: taken back within a format and across formats, custom values kept,
// hostile records refused and appearances too large for a record not written; annotations of
// documents from other producers listed.
#include "AnnotTestSupport.h"
#include "HostileAnnots.h"

#include <kestrum/diagnostics.h>

#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// A page with a seal: a stamp carrying the custom value "SignId" and a drawn red box.
QByteArray sealPdf()
{
    const QByteArray drawing = "1 0 0 rg 110 510 180 80 re f";
    return pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] /Resources << >> >>",
                           "<< /Type /Annot /Subtype /Stamp /Rect [100 500 300 600] /F 4 /C [1 0 0] /Name /Approved "
                           "/Contents (seal) /KstCustom << /SignId (12) >> /AP << /N 5 0 R >> >>",
                           "<< /Type /XObject /Subtype /Form /BBox [100 500 300 600] /Length "
                               + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream"});
}

// A one-page OFD (with the resources as ofdFiles takes them) whose page has the one Annot.
QByteArray ofdWithAnnot(const QByteArray& annot, const QByteArray& resources = QByteArray())
{
    QMap<QString, QByteArray> files = ofdFiles(QByteArray(), resources);
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", "</ofd:Pages><ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>");
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    files["Doc_0/Annots/Annotations.xml"] = "<?xml version=\"1.0\"?><ofd:Annotations " + ns +
                                           "><ofd:Page PageID=\"1\"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc>"
                                           "</ofd:Page></ofd:Annotations>";
    files["Doc_0/Annots/Page_0/Annotation.xml"] = "<?xml version=\"1.0\"?><ofd:PageAnnot " + ns + ">" + annot + "</ofd:PageAnnot>";
    return zipArchive(files);
}

QByteArray sealOfd(const QByteArray& parameters = "<ofd:Parameter Name=\"SignId\">12</ofd:Parameter>")
{
    // Page space (100, 500)-(300, 600) in millimetres of the A4 page, y down.
    return ofdWithAnnot(
        "<ofd:Annot ID=\"50\" Type=\"Stamp\" Creator=\"seal\"><ofd:Remark>seal</ofd:Remark><ofd:Parameters>" + parameters +
        "</ofd:Parameters>"
        "<ofd:Appearance Boundary=\"35.2778 85.3333 70.5556 35.2778\"><ofd:PathObject ID=\"51\" "
        "Boundary=\"0 0 70.5556 35.2778\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor Value=\"255 0 0\"/>"
        "<ofd:AbbreviatedData>M 3.5 3.5 L 67 3.5 L 67 31.7 L 3.5 31.7 C</ofd:AbbreviatedData></ofd:PathObject>"
        "</ofd:Appearance></ofd:Annot>");
}

QString customValue(IPDFPageAnnot* entry, const char* key)
{
    PdfAutoPtr<IPDFAnnot> annot(entry->GetAnnot());
    return toQString(annot->GetCustomValue(PdfAutoPtr<IPDFByteString>(new ByteText(key)).get()));
}

QByteArray serialize(IPDFPageAnnot* entry)
{
    PdfAutoPtr<IPDFByteString> bytes(entry->Serialize());
    return bytes ? QByteArray(bytes->GetData(), bytes->GetLength()) : QByteArray();
}

PdfAutoPtr<IPDFPageAnnot> import(IPDFPageAnnots* list, const QByteArray& record, IPDFPageAnnotIterator* at = nullptr)
{
    PdfAutoPtr<IPDFPageAnnotIterator> end(list->End());
    PdfAutoPtr<IPDFBuffer> buffer(new TestBuffer(record));
    PdfAutoPtr<IPDFPageAnnotIterator> it(list->ImportAnnot(at ? at : end.get(), buffer.get()));
    return PdfAutoPtr<IPDFPageAnnot>(it ? it->Current() : nullptr);
}

PdfRectF rectOf(IPDFPageAnnot* entry)
{
    PdfAutoPtr<IPDFAnnot> annot(entry->GetAnnot());
    PdfAutoPtr<IPDFAP> ap(annot->GetAP());
    return ap ? ap->GetRect() : PdfRectF{0, 0, 0, 0};
}

// Ink of the page inside a page-space rectangle, rendered at one pixel per point.
int inkIn(IPDFFactory* factory, IPDFDocument* doc, const PdfRectF& r)
{
    PdfAutoPtr<IPDFDocPage> page(PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetPage(0));
    const QImage image = renderPage(factory, page.get(), 595);
    return inkPixels(image, QRect(int(r.left) + 2, int(842 - r.top) + 2, int(r.right - r.left) - 4, int(r.top - r.bottom) - 4));
}

// A highlight over two quads, with no drawing of its own.
void addHighlight(IPDFPageAnnots* list)
{
    PdfAutoPtr<IPDFPageAnnotIterator> it(list->AddAnnot(13));
    PdfAutoPtr<IPDFAnnot> annot(PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetAnnot());
    PdfAutoPtr<IPDFAP> ap(annot->GetTypedAP());
    auto* markup = dynamic_cast<IPDFAPTextMarkup*>(ap.get());
    markup->SetRect({100, 300, 300, 330});
    markup->SetQuadPoints(points({{100, 330}, {300, 330}, {100, 300}, {300, 300}}).get());
    markup->SetColor(rgb(1, 0.8f, 0).get());
    annot->SetContents(PdfAutoPtr<IPDFWideString>(new WideText("标记")).get());
}

// An OFD stamp whose appearance draws composite units that each draw the next four times,
// levels deep; the last holds a square.
QByteArray ofdWithFanOutStamp(int levels)
{
    QByteArray units;
    for (int level = 0; level <= levels; ++level) {
        units += "<ofd:CompositeGraphicUnit ID=\"" + QByteArray::number(100 + level) + "\" Width=\"20\" Height=\"20\">"
                 "<ofd:Content>";
        for (int i = 0; i < 4 && level < levels; ++i)
            units += "<ofd:CompositeObject ID=\"" + QByteArray::number(1000 + level) + "\" Boundary=\"0 0 20 20\" "
                     "ResourceID=\"" + QByteArray::number(101 + level) + "\"/>";
        if (level == levels)
            units += squareAt(0, 0);
        units += "</ofd:Content></ofd:CompositeGraphicUnit>";
    }
    return ofdWithAnnot("<ofd:Annot ID=\"50\" Type=\"Stamp\"><ofd:Appearance Boundary=\"35 85 70 35\">"
                        "<ofd:CompositeObject ID=\"51\" Boundary=\"0 0 70 35\" ResourceID=\"100\"/></ofd:Appearance></ofd:Annot>",
                        "<ofd:CompositeGraphicUnits>" + units + "</ofd:CompositeGraphicUnits>");
}

} // namespace

class EngineAnnotRecords : public FactoryTest {
    Q_OBJECT

private slots:
    void customValuesTravel_data();
    void customValuesTravel();
    void parameterNamedTwiceTravelsOnce();
    void importWithinAndAcross_data();
    void importWithinAndAcross();
    void badRecordsAreRefused_data();
    void badRecordsAreRefused();
    void brokenNativePartIsRefused_data();
    void brokenNativePartIsRefused();
    void documentsOfOthersListTheirKinds_data();
    void documentsOfOthersListTheirKinds();
    void appearanceBeyondARecordIsNotWritten_data();
    void appearanceBeyondARecordIsNotWritten();
};

void EngineAnnotRecords::customValuesTravel_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::newRow("pdf") << false;
    QTest::newRow("ofd") << true;
}

void EngineAnnotRecords::customValuesTravel()
{
    QFETCH(bool, ofd);
    auto doc = open(ofd ? sealOfd() : sealPdf());
    QVERIFY(doc);
    auto list = entries(pageAnnots(doc.get()).get());
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0]->GetSubtype(), 17);
    QCOMPARE(customValue(list[0].get(), "SignId"), QStringLiteral("12"));
    QCOMPARE(customValue(list[0].get(), "Other"), QString());

    auto reopened = open(saved(doc.get()));
    auto back = entries(pageAnnots(reopened.get()).get());
    QCOMPARE(back.size(), 1);
    QCOMPARE(customValue(back[0].get(), "SignId"), QStringLiteral("12"));

    // Into the other format.
    auto other = open(ofd ? blankPdf() : blankOfd());
    auto imported = import(pageAnnots(other.get()).get(), serialize(back[0].get()));
    QVERIFY(imported);
    QCOMPARE(customValue(imported.get(), "SignId"), QStringLiteral("12"));
}

// An OFD parameter named twice: the record holds the name once, with the value the annotation
// answers for it, and is taken back in both formats.
void EngineAnnotRecords::parameterNamedTwiceTravelsOnce()
{
    auto doc = open(sealOfd("<ofd:Parameter Name=\"SignId\">12</ofd:Parameter><ofd:Parameter Name=\"SignId\">99</ofd:Parameter>"));
    QVERIFY(doc);
    const auto list = entries(pageAnnots(doc.get()).get());
    QCOMPARE(customValue(list[0].get(), "SignId"), QStringLiteral("12"));
    const QByteArray record = serialize(list[0].get());
    for (bool ofd : {true, false}) {
        auto target = open(ofd ? blankOfd() : blankPdf());
        auto imported = import(pageAnnots(target.get()).get(), record);
        QVERIFY(imported);
        QCOMPARE(customValue(imported.get(), "SignId"), QStringLiteral("12"));
    }
}

void EngineAnnotRecords::importWithinAndAcross_data()
{
    QTest::addColumn<bool>("fromOfd");
    QTest::addColumn<bool>("toOfd");
    for (bool from : {false, true})
        for (bool to : {false, true})
            QTest::addRow("%s to %s", from ? "ofd" : "pdf", to ? "ofd" : "pdf") << from << to;
}

void EngineAnnotRecords::importWithinAndAcross()
{
    QFETCH(bool, fromOfd);
    QFETCH(bool, toOfd);
    auto source = open(fromOfd ? sealOfd() : sealPdf());
    auto sourceList = pageAnnots(source.get());
    addHighlight(sourceList.get());
    const auto originals = entries(sourceList.get());
    QCOMPARE(originals.size(), 2);
    const QByteArray seal = serialize(originals[0].get()), highlight = serialize(originals[1].get());
    QVERIFY(!seal.isEmpty() && !highlight.isEmpty());

    auto target = open(toOfd ? blankOfd() : blankPdf());
    auto list = pageAnnots(target.get());
    auto first = import(list.get(), seal);
    QVERIFY(first);
    // The second goes before the first.
    PdfAutoPtr<IPDFPageAnnotIterator> at(list->Begin());
    QVERIFY(at->MoveNext());
    auto second = import(list.get(), highlight, at.get());
    QVERIFY(second);
    auto third = import(list.get(), seal);
    QVERIFY(third);
    const auto placed = entries(list.get());
    QCOMPARE(placed.size(), 3);
    QCOMPARE(placed[0]->GetSubtype(), 13);
    QCOMPARE(placed[1]->GetSubtype(), 17);
    QVERIFY(first->GetId() != third->GetId());

    const PdfRectF sealRect = rectOf(first.get());
    QVERIFY(qAbs(sealRect.left - 100) < 0.05f && qAbs(sealRect.top - 600) < 0.05f);
    QCOMPARE(toQString(PdfAutoPtr<IPDFAnnot>(first->GetAnnot())->GetContents()), QStringLiteral("seal"));
    QCOMPARE(toQString(PdfAutoPtr<IPDFAnnot>(second->GetAnnot())->GetContents()), QStringLiteral("标记"));
    QCOMPARE(customValue(first.get(), "SignId"), QStringLiteral("12"));
    // Both show where they were: the seal's drawing, the highlight drawn from its quads.
    QVERIFY(inkIn(m_factory.get(), target.get(), sealRect) > 5000);
    if (fromOfd != toOfd || !toOfd)
        QVERIFY(inkIn(m_factory.get(), target.get(), {100, 300, 300, 330}) > 2000);

    // And they are saved.
    auto reopened = open(saved(target.get()));
    const auto kept = entries(pageAnnots(reopened.get()).get());
    QCOMPARE(kept.size(), 3);
    QCOMPARE(customValue(kept[1].get(), "SignId"), QStringLiteral("12"));
    QVERIFY(inkIn(m_factory.get(), reopened.get(), sealRect) > 5000);
}

void EngineAnnotRecords::badRecordsAreRefused_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<QByteArray>("record");
    for (bool ofd : {false, true}) {
        auto doc = open(ofd ? sealOfd() : sealPdf());
        QByteArray good = serialize(entries(pageAnnots(doc.get()).get())[0].get());
        const char* f = ofd ? "ofd" : "pdf";
        QTest::addRow("%s empty", f) << ofd << QByteArray();
        QTest::addRow("%s magic only", f) << ofd << good.left(8);
        for (int cut : {9, 11, 12, 40, good.size() / 2, good.size() - 1})
            QTest::addRow("%s cut at %d", f, cut) << ofd << good.left(cut);
        QByteArray version = good;
        version[8] = 2;
        QTest::addRow("%s unknown version", f) << ofd << version;
        QByteArray subtype = good;
        subtype[11] = 24;
        QTest::addRow("%s unknown subtype", f) << ofd << subtype;
        QByteArray count = good;
        count[12] = count[13] = count[14] = count[15] = char(0xff);
        QTest::addRow("%s huge field count", f) << ofd << count;
        QByteArray length = good;
        // The first field is the rectangle (id 1, four numbers): its count.
        length[18] = length[19] = length[20] = length[21] = char(0x7f);
        QTest::addRow("%s huge number count", f) << ofd << length;
        QTest::addRow("%s trailing bytes", f) << ofd << good + "x";
        QByteArray wrongFormat = good;
        wrongFormat[10] = 7;
        QTest::addRow("%s unknown format", f) << ofd << wrongFormat;
    }
}

void EngineAnnotRecords::brokenNativePartIsRefused_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::newRow("pdf") << false;
    QTest::newRow("ofd") << true;
}

void EngineAnnotRecords::brokenNativePartIsRefused()
{
    // The record's own format takes its native part; the other format goes by the properties.
    QFETCH(bool, ofd);
    auto doc = open(ofd ? sealOfd() : sealPdf());
    QByteArray record = serialize(entries(pageAnnots(doc.get()).get())[0].get());
    record.replace(ofd ? QByteArray("<ofd:Annot") : QByteArray("%PDF-"), ofd ? QByteArray("<ofd:Xnnot") : QByteArray("%XDF-"));
    auto same = open(ofd ? blankOfd() : blankPdf());
    QVERIFY(!import(pageAnnots(same.get()).get(), record));
    auto other = open(ofd ? blankPdf() : blankOfd());
    QVERIFY(import(pageAnnots(other.get()).get(), record));
}

void EngineAnnotRecords::badRecordsAreRefused()
{
    QFETCH(bool, ofd);
    QFETCH(QByteArray, record);
    for (bool target : {ofd, !ofd}) {
        auto doc = open(target ? blankOfd() : blankPdf());
        auto list = pageAnnots(doc.get());
        QVERIFY(!import(list.get(), record));
        QCOMPARE(list->GetCount(), 0);
    }
}

void EngineAnnotRecords::documentsOfOthersListTheirKinds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("page");
    QTest::addColumn<QVector<int>>("kinds");
    QTest::newRow("pdf note, highlight, ink") << "pdf/annotated_pdf.pdf" << 0 << QVector<int>{1, 13, 19};
    QTest::newRow("pdf link") << "pdf/libre-office-link.pdf" << 0 << QVector<int>{2};
    QTest::newRow("ofd stamp") << "ofd/ano.ofd" << 0 << QVector<int>{17};
    QTest::newRow("ofd links and stamp") << "ofd/ano.ofd" << 2 << (QVector<int>(27, 2) << 17);
    QTest::newRow("ofd watermark") << "ofd/AddWatermarkAnnot.ofd" << 0 << QVector<int>{23};
}

void EngineAnnotRecords::documentsOfOthersListTheirKinds()
{
    QFETCH(QString, file);
    QFETCH(int, page);
    QFETCH(QVector<int>, kinds);
    const QByteArray data = readFile(fixture(file));
    QVERIFY(!data.isEmpty());
    auto doc = open(data);
    QVERIFY(doc);
    QVector<int> found;
    for (const auto& entry : entries(pageAnnots(doc.get(), page).get()))
        found << PdfAutoPtr<IPDFAnnot>(entry->GetAnnot())->GetKind();
    std::sort(found.begin(), found.end());
    std::sort(kinds.begin(), kinds.end());
    QCOMPARE(found, kinds);
}

void EngineAnnotRecords::appearanceBeyondARecordIsNotWritten_data()
{
    using namespace hostileannots;
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<quint64>("workLimit"); // 0: the default
    // More operations than a record holds, however the drawing makes them.
    QTest::newRow("pdf forms fanning out 4^14") << pdfWithFanOutStamp(14) << false << quint64(0);
    QTest::newRow("ofd units fanning out 4^14") << ofdWithFanOutStamp(14) << false << quint64(0);
    QTest::newRow("pdf 300000 fills in one stream") << pdfWithLongStamp("0 0 1 rg\n", "10 10 20 20 re f\n", 300000) << false
                                                    << quint64(0);
    // One path of more bytes than a record holds.
    QTest::newRow("pdf one path of 4500000 rectangles") << pdfWithLongStamp("", "10 10 20 20 re\n", 4500000, "f\n") << false
                                                        << quint64(0);
    // Longer to draw than a record may take, in few operations (minutes unbounded).
    QTest::newRow("pdf mask reading 4^7 long streams") << pdfWithSlowMaskStamp(7, 20000) << false << quint64(0);
    // What a record holds is written, and read back in the other format.
    QTest::newRow("pdf forms fanning out 4^5") << pdfWithFanOutStamp(5) << true << quint64(0);
    QTest::newRow("ofd units fanning out 4^5") << ofdWithFanOutStamp(5) << true << quint64(0);
    // Drawn in part for the document's work limit: no record of a part of it.
    QTest::newRow("pdf forms fanning out 4^5, past the work limit") << pdfWithFanOutStamp(5) << false << quint64(100);
    QTest::newRow("ofd units fanning out 4^5, past the work limit") << ofdWithFanOutStamp(5) << false << quint64(100);
    // Numbers beyond what the reader takes are brought within it.
    QTest::newRow("pdf path reaching 3000000") << pdfWithLongStamp("0 0 1 rg\n", "-3000000 -3000000 m 3000000 -3000000 l 0 3000000 l f\n", 1) << true
                                               << quint64(0);
}

// Serialize answers null for an appearance whose record the reader would refuse or that a bound
// leaves in part, and stops the drawing as soon as that is known (the largest here would take
// minutes and gigabytes).
void EngineAnnotRecords::appearanceBeyondARecordIsNotWritten()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, fits);
    QFETCH(quint64, workLimit);
    auto doc = open(file);
    QVERIFY(doc);
    if (workLimit)
        QVERIFY(SetDocumentWorkLimit(doc.get(), workLimit));
    const auto list = entries(pageAnnots(doc.get()).get());
    QCOMPARE(list.size(), 1);
    const QByteArray record = serialize(list[0].get());
    QCOMPARE(!record.isEmpty(), fits);
    if (!fits)
        return;
    const bool ofd = file.startsWith("PK");
    auto other = open(ofd ? blankPdf() : blankOfd());
    auto imported = import(pageAnnots(other.get()).get(), record);
    QVERIFY(imported);
    QVERIFY(inkIn(m_factory.get(), other.get(), rectOf(imported.get())) > 1000);
}

QTEST_GUILESS_MAIN(EngineAnnotRecords)
#include "tst_engine_annot_records.moc"
