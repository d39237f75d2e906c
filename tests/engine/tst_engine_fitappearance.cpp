// Installed appearances fitted into new rectangles at new opacities: the drawing another program
// made is moved, scaled and faded; fitting back shows exactly what was shown before, also after
// saving; a drawing of the program's own replaces what was kept.
#include "AnnotTestSupport.h"
#include "StampTestSupport.h"

#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// The page area of a rectangle in a render of 595 pixels across an A4 page, less a margin of
// two pixels against the edges' antialiasing.
QRect imageArea(const PdfRectF& r)
{
    return QRectF(r.left, 842 - r.top, r.right - r.left, r.top - r.bottom).toAlignedRect().adjusted(2, 2, -2, -2);
}

int areaOf(const QRect& r)
{
    return r.width() * r.height();
}

PdfAutoPtr<IPDFAPDictionary> firstDictionary(IPDFDocument* doc, PdfAutoPtr<IPDFAP>* ap)
{
    const auto list = entries(pageAnnots(doc).get());
    if (list.isEmpty() || !list.first())
        return PdfAutoPtr<IPDFAPDictionary>();
    ap->reset(PdfAutoPtr<IPDFAnnot>(list.first()->GetAnnot())->GetTypedAP());
    return PdfAutoPtr<IPDFAPDictionary>(*ap ? (*ap)->GetAPDictionary() : nullptr);
}

bool sameRect(const PdfRectF& a, const PdfRectF& b)
{
    return qAbs(a.left - b.left) < 0.01f && qAbs(a.right - b.right) < 0.01f && qAbs(a.bottom - b.bottom) < 0.01f
        && qAbs(a.top - b.top) < 0.01f;
}

} // namespace

class EngineFitAppearance : public FactoryTest {
    Q_OBJECT

private slots:
    void fitsMoveScaleAndFade_data();
    void fitsMoveScaleAndFade();
    void withoutAppearanceNothingChanges();
};

void EngineFitAppearance::fitsMoveScaleAndFade_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QColor>("color");
    QTest::newRow("pdf form") << pdfWithStamp("QAPassed", QRectF(100, 600, 60, 40), QColor(255, 0, 0))
                              << QColor(255, 0, 0);
    QTest::newRow("ofd picture") << ofdWithPictureStamp(QRectF(30, 40, 20, 15), QColor(0, 0, 255))
                                 << QColor(0, 0, 255);
}

void EngineFitAppearance::fitsMoveScaleAndFade()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QColor, color);
    PdfAutoPtr<IPDFDocument> doc = open(bytes);
    QVERIFY(doc);
    PdfAutoPtr<IPDFAP> ap;
    PdfAutoPtr<IPDFAPDictionary> dictionary = firstDictionary(doc.get(), &ap);
    QVERIFY(dictionary);
    const auto render = [&] {
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        return renderPage(m_factory.get(), PdfAutoPtr<IPDFDocPage>(pages->GetPage(0)).get(), 595);
    };
    const PdfRectF original = ap->GetRect();
    const QImage before = render();
    QCOMPARE(pixelsNear(before, imageArea(original), color), areaOf(imageArea(original)));

    // Moved down and right, twice as wide and one and a half as high.
    const float w = original.right - original.left, h = original.top - original.bottom;
    const PdfRectF moved = {original.left + 150, original.left + 150 + 2 * w, original.bottom - 300,
                            original.bottom - 300 + 1.5f * h};
    QVERIFY(dictionary->FitAppearance(0, moved, 1));
    QVERIFY(sameRect(ap->GetRect(), moved));
    QImage image = render();
    QCOMPARE(pixelsNear(image, imageArea(moved), color), areaOf(imageArea(moved)));
    QCOMPARE(inkPixels(image, imageArea(original)), 0);

    // Faded to half, twice: the opacity does not add up.
    const QColor half((color.red() + 255) / 2, (color.green() + 255) / 2, (color.blue() + 255) / 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(dictionary->FitAppearance(0, moved, 0.5f));
        image = render();
        QCOMPARE(pixelsNear(image, imageArea(moved), half, 6), areaOf(imageArea(moved)));
    }

    // Saved and reopened, fitted back: the page shows exactly what it showed at first.
    doc = open(saved(doc.get()));
    QVERIFY(doc);
    dictionary = firstDictionary(doc.get(), &ap);
    QVERIFY(dictionary);
    QCOMPARE(render(), image);
    QVERIFY(dictionary->FitAppearance(0, original, 1));
    QCOMPARE(render(), before);

    // A drawing of the program's own replaces the kept one: later fits start from it.
    PdfAutoPtr<IPDFObjectFactory> factory(doc->GetObjectFactory());
    PdfAutoPtr<IPDFAPStream> form(factory->CreateForm(original));
    PdfAutoPtr<IPDFContentBuilder> builder(form->GetContentBuilder());
    const float green[3] = {0, 1, 0};
    builder->SetFillColor(2, green, 3);
    builder->DrawPath(2, rectPath(original.left, original.bottom, original.right, original.top).get());
    builder->Finish();
    form->Commit();
    QVERIFY(PdfAutoPtr<IPDFUnknown>(dictionary->SetAppearance(0, form.get())));
    QVERIFY(dictionary->FitAppearance(0, moved, 1));
    image = render();
    QCOMPARE(pixelsNear(image, imageArea(moved), Qt::green), areaOf(imageArea(moved)));
    QCOMPARE(pixelsNear(image, image.rect(), color), 0);
}

void EngineFitAppearance::withoutAppearanceNothingChanges()
{
    for (const QByteArray& bytes : {blankPdf(), blankOfd()}) {
        PdfAutoPtr<IPDFDocument> doc = open(bytes);
        QVERIFY(doc);
        PdfAutoPtr<IPDFPageAnnotIterator> it(pageAnnots(doc.get())->AddAnnot(17));
        QVERIFY(it);
        PdfAutoPtr<IPDFAP> ap(PdfAutoPtr<IPDFAnnot>(PdfAutoPtr<IPDFPageAnnot>(it->Current())->GetAnnot())->GetTypedAP());
        QVERIFY(ap);
        const PdfRectF rect = {100, 200, 300, 400};
        ap->SetRect(rect);
        PdfAutoPtr<IPDFAPDictionary> dictionary(ap->GetAPDictionary());
        QVERIFY(!dictionary->FitAppearance(0, {10, 20, 30, 40}, 1));
        QVERIFY(!dictionary->FitAppearance(1, rect, 1));
        QVERIFY(sameRect(ap->GetRect(), rect));
    }
}

QTEST_GUILESS_MAIN(EngineFitAppearance)
#include "tst_engine_fitappearance.moc"
