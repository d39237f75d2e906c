// Content objects of OFD pages: their identifiers and click actions with regions in page space.
#include "OfdActionSupport.h"

#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

// Checks what an OFD page tells about its content objects: type, bounds, an integer identifier and
// a list of click actions with their regions. The test class opens a document, keeps it in a
// member and hands out one page; the helpers then walk that page's object and action iterators and
// look up custom values by key. Region corners are compared in page space, converted from the
// millimetres of the package. Hiding a layer must empty the object list, and PDF objects must
// offer no custom data.
PdfAutoPtr<ByteText> bytes(const char* text)
{
    return PdfAutoPtr<ByteText>(new ByteText(QByteArray(text)));
}

// Asks the page for its objects afresh on each call, so a change of layer visibility shows in the
// next list. Without a collection the list is empty; the page itself must not be null.
QList<PdfAutoPtr<IPDFPageObject>> objectsOf(IPDFDocPage* page)
{
    QList<PdfAutoPtr<IPDFPageObject>> list;
    PdfAutoPtr<IPDFPageObjects> objects(page->GetPageObjects());
    PdfAutoPtr<IPDFPageObjectIterator> it(objects ? objects->Begin() : nullptr);
    while (it && it->MoveNext())
        list << PdfAutoPtr<IPDFPageObject>(it->Current());
    return list;
}

// Null means either that the object has no custom data or that the table has no such key.
PdfAutoPtr<IPDFObjectValue> valueOf(IPDFPageObject* object, const char* key)
{
    PdfAutoPtr<IPDFObjectData> data(object->GetCustomData());
    return PdfAutoPtr<IPDFObjectValue>(data ? data->GetValue(bytes(key).get()) : nullptr);
}

QStringList uris(IPDFActionList* list)
{
    QStringList out;
    PdfAutoPtr<IPDFIterator<IPDFAction*>> it(list ? list->Begin() : nullptr);
    while (it && it->MoveNext())
        out << toQString(PdfAutoPtr<IPDFAction>(it->Current())->GetURI()); // adopts the string
    return out;
}

// Appends to types without clearing it, so a caller that reuses the list must empty it first. A
// null region gives no points.
QList<QPointF> regionPoints(IPDFPathItems* region, QList<int>* types)
{
    QList<QPointF> points;
    for (int i = 0; region && i < region->GetCount(); ++i) {
        points << QPointF(region->GetPoint(i).x, region->GetPoint(i).y);
        *types << region->GetType(i);
    }
    return points;
}

// The tolerance is 0.01 page units on each axis, to absorb rounding in the conversion from
// millimetres.
bool near(const QPointF& a, const QPointF& b)
{
    return qAbs(a.x() - b.x()) < 0.01 && qAbs(a.y() - b.y()) < 0.01;
}

} // namespace

class TestOfdPageObjects : public FactoryTest {
    Q_OBJECT

    PdfAutoPtr<IPDFDocPage> page(const QByteArray& data, int index = 0)
    {
        m_doc = open(data);
        PdfAutoPtr<IPDFDocPages> pages(m_doc ? m_doc->GetPages() : nullptr);
        return PdfAutoPtr<IPDFDocPage>(pages ? pages->GetPage(index) : nullptr);
    }

    // Holds the document last opened by page(); the next call replaces it.
    PdfAutoPtr<IPDFDocument> m_doc;

private slots:
    void objectsCarryIdsAndClickActions()
    {
        PdfAutoPtr<IPDFDocPage> p = page(zipArchive(actionOfdFiles()));
        QVERIFY(p);
        const QList<PdfAutoPtr<IPDFPageObject>> objects = objectsOf(p.get());
        // Content order, the page block flattened.
        QCOMPARE(objects.size(), 3);
        QCOMPARE(objects[0]->GetType(), int(PageObjectText));
        QCOMPARE(objects[1]->GetType(), int(PageObjectPath));
        QCOMPARE(objects[2]->GetType(), int(PageObjectPath));
        const PdfRectF text = objects[0]->GetBounds();
        // In millimetres the text box runs from (20, 20) to (80, 32), with the smaller y at the
        // top.
        QVERIFY(near(QPointF(text.left, text.top), mmToPageSpace(20, 20)));
        QVERIFY(near(QPointF(text.right, text.bottom), mmToPageSpace(80, 32)));

        const PdfAutoPtr<IPDFObjectValue> id = valueOf(objects[0].get(), "OFDCustom");
        QVERIFY(id);
        QCOMPARE(id->GetType(), int(ObjectValueInteger));
        QCOMPARE(id->GetInteger(), 10);
        QVERIFY(!id->GetActions());
        // The third object has a lower identifier than the first, so identifiers do not follow
        // content order.
        QCOMPARE(valueOf(objects[2].get(), "OFDCustom")->GetInteger(), 9);
        QVERIFY(!valueOf(objects[0].get(), "Other"));

        // Only the click actions, in order; the first with its own region.
        const PdfAutoPtr<IPDFObjectValue> entry = valueOf(objects[0].get(), "OFDAction");
        QVERIFY(entry);
        QCOMPARE(entry->GetType(), int(ObjectValueActions));
        PdfAutoPtr<IPDFActionList> actions(entry->GetActions());
        QCOMPARE(uris(actions.get()), QStringList({"https://example.com/first", "https://example.com/second"}));
        // uris() used an iterator of its own, so a new one is needed to get back to the first
        // action.
        PdfAutoPtr<IPDFIterator<IPDFAction*>> it(actions->Begin());
        QVERIFY(it->MoveNext());
        PdfAutoPtr<IPDFPathItems> region(PdfAutoPtr<IPDFAction>(it->Current())->GetRegion());
        QList<int> types;
        const QList<QPointF> points = regionPoints(region.get(), &types);
        // Four corners and a fifth item of another type; points 0 and 2 are therefore opposite
        // corners.
        QCOMPARE(types, QList<int>({PathPointMoveTo, PathPointLineTo, PathPointLineTo, PathPointLineTo, PathPointOther}));
        QVERIFY(near(points[0], mmToPageSpace(20, 20)));
        QVERIFY(near(points[2], mmToPageSpace(80, 32)));

        // An action without a region is run by a click anywhere on its object.
        PdfAutoPtr<IPDFActionList> blockActions(valueOf(objects[1].get(), "OFDAction")->GetActions());
        QCOMPARE(uris(blockActions.get()), QStringList({"https://example.com/block"}));
        PdfAutoPtr<IPDFIterator<IPDFAction*>> first(blockActions->Begin());
        QVERIFY(first->MoveNext());
        PdfAutoPtr<IPDFPathItems> boundary(PdfAutoPtr<IPDFAction>(first->Current())->GetRegion());
        types.clear();
        const QList<QPointF> corners = regionPoints(boundary.get(), &types);
        QCOMPARE(types, QList<int>({PathPointMoveTo, PathPointLineTo, PathPointLineTo, PathPointLineTo}));
        QRectF box;
        // QRectF leaves a null rectangle out of a union, so each corner gets a tiny size, well
        // below the tolerance of near().
        for (const QPointF& corner : corners)
            box |= QRectF(corner, QSizeF(0.001, 0.001));
        // QRectF counts y downwards: bottomLeft() has the greatest y, which is the 25 mm edge
        // where page space grows upwards.
        QVERIFY(near(box.bottomLeft(), mmToPageSpace(50, 25)) || near(box.topLeft(), mmToPageSpace(50, 45)));

        // Objects without actions have none; the square has no action entry.
        QVERIFY(!valueOf(objects[2].get(), "OFDAction"));
    }

    void hiddenLayersAndOtherFormats()
    {
        PdfAutoPtr<IPDFDocPage> p = page(zipArchive(actionOfdFiles()), 1);
        QVERIFY(p);
        QCOMPARE(objectsOf(p.get()).size(), 3);
        // A hidden layer's objects are not offered.
        p->SetLayerVisible(bytes("Body").get(), false);
        QCOMPARE(objectsOf(p.get()).size(), 0);
        p->SetLayerVisible(bytes("Body").get(), true);
        QCOMPARE(objectsOf(p.get()).size(), 3);

        // PDF objects have no extension table.
        p = page(readFile(fixture(QStringLiteral("pdf/minimal-document.pdf"))));
        const QList<PdfAutoPtr<IPDFPageObject>> objects = objectsOf(p.get());
        // With an empty list the loop below would check nothing.
        QVERIFY(!objects.isEmpty());
        for (const auto& object : objects)
            QVERIFY(!PdfAutoPtr<IPDFObjectData>(object->GetCustomData()));
    }
};

QTEST_GUILESS_MAIN(TestOfdPageObjects)
#include "tst_ofd_pageobjects.moc"
