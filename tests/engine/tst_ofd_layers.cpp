// OFD layers through the page interface: names in drawing order, hiding and showing them.
#include "OfdTestSupport.h"

#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

// Gives a missing collection its own marker, "<null>", so a page without layer support can't be
// mistaken for one whose collection is empty, which yields an empty list.
QStringList layerNames(IPDFDocPage* page)
{
    PdfAutoPtr<IPDFReadOnlyCollection<IPDFByteString*>> layers(page->GetLayers());
    if (!layers)
        return {QStringLiteral("<null>")};
    QStringList names;
    PdfAutoPtr<IPDFIterator<IPDFByteString*>> it(layers->Begin());
    while (it && it->MoveNext())
        names << toQString(it->Current());
    return names;
}

// The holder must outlive the use of its raw pointer. Inline, as in
// SetLayerVisible(bytes(x).get(), false), the temporary lasts until the whole call has returned.
PdfAutoPtr<ByteText> bytes(const QString& text)
{
    return PdfAutoPtr<ByteText>(new ByteText(text.toUtf8()));
}

} // namespace

class TestOfdLayers : public FactoryTest {
    Q_OBJECT

    PdfAutoPtr<IPDFDocPage> firstPage(const QByteArray& data)
    {
        // Kept in a member, not a local, so the document stays open while the caller works with
        // the returned page. The next call replaces it.
        m_doc = open(data);
        PdfAutoPtr<IPDFDocPages> pages(m_doc ? m_doc->GetPages() : nullptr);
        return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(0) : nullptr);
    }

    PdfAutoPtr<IPDFDocument> m_doc;

private slots:
    void namesFollowTheDrawingOrder()
    {
        PdfAutoPtr<IPDFDocPage> page = firstPage(zipArchive(layeredOfdFiles()));
        QVERIFY(page);
        // The background template first, then the page's layers by type; repeats are counted.
        QCOMPARE(layerNames(page.get()), QStringList({"Body", "Background", "Body 2", "Body 3", "Foreground"}));

        // A name that occurs once carries no number.
        page = firstPage(readFile(fixture(QStringLiteral("ofd/helloworld.ofd"))));
        QCOMPARE(layerNames(page.get()), QStringList({"Body"}));
    }

    void pdfPagesHaveNoLayers()
    {
        PdfAutoPtr<IPDFDocPage> page = firstPage(readFile(fixture(QStringLiteral("pdf/minimal-document.pdf"))));
        QVERIFY(page);
        QCOMPARE(layerNames(page.get()), QStringList({"<null>"}));
        // Hiding has no effect here: the name still reads as visible afterwards.
        page->SetLayerVisible(bytes(QStringLiteral("Body")).get(), false);
        QVERIFY(page->IsLayerVisible(bytes(QStringLiteral("Body")).get()));
    }

    // Qt Test runs the test of the same name once per row, so each layer is hidden on a freshly
    // opened document.
    void hidingALayerRemovesOnlyItsContent_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QRect>("square"); // pixels at 1 px per mm
        QTest::newRow("template body") << "Body" << QRect(10, 60, 20, 20);
        QTest::newRow("background") << "Background" << QRect(10, 10, 20, 20);
        QTest::newRow("untyped") << "Body 2" << QRect(50, 10, 20, 20);
        QTest::newRow("body") << "Body 3" << QRect(90, 10, 20, 20);
        QTest::newRow("foreground") << "Foreground" << QRect(130, 10, 20, 20);
    }

    void hidingALayerRemovesOnlyItsContent()
    {
        QFETCH(QString, layer);
        QFETCH(QRect, square);
        PdfAutoPtr<IPDFDocPage> page = firstPage(zipArchive(layeredOfdFiles()));
        QVERIFY(page);
        const QImage before = renderPage(m_factory.get(), page.get(), 210);
        // Edges may be only partly inked, so the full square is checked inside them and the empty
        // one beyond them: QRect(10, 60, 20, 20) gives a 16 x 16 inner area, 256 pixels, and a 22
        // x 22 outer one.
        const QRect inner = square.adjusted(2, 2, -2, -2);
        const QRect outer = square.adjusted(-1, -1, 1, 1);
        // Without this, a layer that never drew would pass the zero check below.
        QCOMPARE(inkPixels(before, inner), inner.width() * inner.height());

        page->SetLayerVisible(bytes(layer).get(), false);
        QVERIFY(!page->IsLayerVisible(bytes(layer).get()));
        const QImage hidden = renderPage(m_factory.get(), page.get(), 210);
        QCOMPARE(inkPixels(hidden, outer), 0);
        // The other four squares stay.
        QCOMPARE(inkPixels(hidden), inkPixels(before) - inkPixels(before, outer));

        page->SetLayerVisible(bytes(layer).get(), true);
        QVERIFY(page->IsLayerVisible(bytes(layer).get()));
        // Compares whole images, so showing the layer must also restore its place in the drawing
        // order.
        QCOMPARE(renderPage(m_factory.get(), page.get(), 210), before);
    }

    void unknownNamesChangeNothing()
    {
        PdfAutoPtr<IPDFDocPage> page = firstPage(zipArchive(layeredOfdFiles()));
        QVERIFY(page);
        const QImage before = renderPage(m_factory.get(), page.get(), 210);
        // "Body 9" is past the last count and "body" differs only in case; matching that ignored
        // case would hide the template's square and fail the image comparison.
        for (const QString& name : {QStringLiteral("Body 9"), QStringLiteral("body"), QString()})
            page->SetLayerVisible(bytes(name).get(), false);
        QVERIFY(page->IsLayerVisible(bytes(QStringLiteral("Body 9")).get()));
        QCOMPARE(renderPage(m_factory.get(), page.get(), 210), before);
    }
};

QTEST_GUILESS_MAIN(TestOfdLayers)
#include "tst_ofd_layers.moc"
