// Text of PDF pages without the text that lies outside the crop box: the selector's of the page
// content, the search's of the whole page, annotations and form fields included.
#include "EngineTestSupport.h"
#include "PdfBytes.h"

#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

QByteArray stream(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A 400 pt page cropped to its lower left 200 pt, with text inside and outside the crop box, a
// free-text annotation and a text field, each showing its words through its appearance.
QByteArray annotatedPage()
{
    const QByteArray font = "/Resources << /Font << /F1 5 0 R >> >>";
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /CropBox [0 0 200 200] " + font +
            " /Contents 4 0 R /Annots [6 0 R 8 0 R] >>",
        stream("", "BT /F1 12 Tf 20 100 Td (Inside) Tj ET BT /F1 12 Tf 300 300 Td (Outside) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [20 150 180 180] /Contents (Note) /DA (/F1 12 Tf 0 g) "
        "/AP << /N 7 0 R >> >>",
        stream("/Type /XObject /Subtype /Form /BBox [20 150 180 180] " + font, "BT /F1 12 Tf 25 160 Td (Note) Tj ET"),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Field) /Rect [20 40 180 70] /DA (/F1 12 Tf 0 g) "
        "/AP << /N 9 0 R >> >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 160 30] " + font, "BT /F1 12 Tf 5 10 Td (Field) Tj ET"),
    });
}

} // namespace

class TestPdfText : public FactoryTest {
    Q_OBJECT

private slots:
    void contentSelectedWholePageSearched()
    {
        auto doc = open(annotatedPage());
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        QVERIFY(selector);
        const QString text = toQString(selector->GetText(0, selector->GetCharCount()));
        QCOMPARE(text, QStringLiteral("Inside"));
        // No character of the annotations is hit either.
        QVERIFY(selector->GetCharIndexAtPoint({30, 165}, 0, 2.5f, 2.5f) < 0);
        QVERIFY(selector->GetCharIndexAtPoint({30, 55}, 0, 2.5f, 2.5f) < 0);
        QCOMPARE(toQString(selector->GetText(0, 100)), QStringLiteral("Inside"));
        QCOMPARE(selector->CountRects(0, 100), 1);

        PdfAutoPtr<IPDFTextSearch> search(page->GetTextSearch());
        WideText note(QStringLiteral("Note"));
        QVERIFY(search->Start(&note, true, true, 0));
        QVERIFY(search->FindNext());
        const PdfRectF box = search->GetRect(0);
        QVERIFY(box.left > 20 && box.right < 180 && box.bottom > 150 && box.top < 185);
        WideText field(QStringLiteral("Field"));
        QVERIFY(search->Start(&field, true, true, 0));
        WideText outside(QStringLiteral("Outside"));
        QVERIFY(!search->Start(&outside, false, false, 0));
    }
};

QTEST_GUILESS_MAIN(TestPdfText)
#include "tst_pdf_text.moc"
