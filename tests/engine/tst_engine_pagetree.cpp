// Pages of a PDF whose page tree is one flat list (as many producers write it) are found by
// identity: indexes and boxes stay right, also after pages are appended.
#include "EngineTestSupport.h"
#include "PdfBytes.h"

#include <QtTest>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// count pages in one Kids array, page i being 100 + i points wide; every third page sits in a
// nested node, so that the tree is not quite flat either.
QByteArray widthsPdf(int count)
{
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", QByteArray(), QByteArray()};
    QByteArray kids, nested;
    int nestedCount = 0;
    for (int i = 0; i < count; ++i) {
        const bool inner = i % 3 == 2;
        const QByteArray parent = inner ? "3 0 R" : "2 0 R";
        objects << "<< /Type /Page /Parent " + parent + " /MediaBox [0 0 " + QByteArray::number(100 + i) + " 200] >>";
        const QByteArray ref = QByteArray::number(objects.size()) + " 0 R ";
        if (inner) {
            nested += ref;
            ++nestedCount;
            // The nested node stands where its first page does.
            if (nestedCount == 1)
                kids += "3 0 R ";
        } else {
            kids += ref;
        }
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    objects[2] = "<< /Type /Pages /Parent 2 0 R /Kids [" + nested + "] /Count " + QByteArray::number(nestedCount) + " >>";
    return pdfFromObjects(objects);
}

} // namespace

class TestEnginePageTree : public FactoryTest {
    Q_OBJECT

private slots:
    void pagesFoundByIdentity()
    {
        // Pages 0, 1, then the nested 2, 5, 8, ..., then 3, 4, 6, 7, ... in the order of the tree.
        const int count = 30;
        auto doc = open(widthsPdf(count));
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        QCOMPARE(pages->GetCount(), count);
        QList<int> widths;
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
            QVERIFY(page);
            QCOMPARE(page->GetIndex(), i);
            widths << qRound(page->GetSize().width);
        }
        QList<int> expected = {100, 101};
        for (int i = 2; i < count; i += 3)
            expected << 100 + i;
        for (int i = 3; i < count; ++i) {
            if (i % 3 != 2)
                expected << 100 + i;
        }
        QCOMPARE(widths, expected);

        // Kept pages answer for themselves after the tree grew.
        PdfAutoPtr<IPDFDocPage> last(pages->GetPage(count - 1));
        PdfAutoPtr<IPDFDocPage> added(pages->AppendPage());
        QVERIFY(added);
        QCOMPARE(pages->GetCount(), count + 1);
        QCOMPARE(added->GetIndex(), count);
        QCOMPARE(last->GetIndex(), count - 1);
        QCOMPARE(qRound(last->GetSize().width), expected.last());
        PdfAutoPtr<IPDFDocPage> again(pages->GetPage(count));
        QCOMPARE(again.get(), added.get());
    }
};

QTEST_GUILESS_MAIN(TestEnginePageTree)
#include "tst_engine_pagetree.moc"
