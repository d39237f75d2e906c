// Text of OFD pages through the engine's selector and search.
#include "EngineTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace enginetest;
using namespace nsKestrum;

namespace {

// Checks the text that the engine reads from OFD pages, both through the selector (text, character
// boxes, hit testing, line rectangles) and through the search. Each test opens its own fixture,
// walks from document to pages to page, and asks the page for a selector or a search object. Two
// tests are data driven, one from a table on disk and one from rows in code. Strings are compared
// with whitespace removed where a whole page is checked, and boxes are held against the crop box.
QString withoutSpace(QString s)
{
    return s.remove(QRegularExpression(QStringLiteral("\\s")));
}

// Page coordinates grow upwards, so a valid box has bottom <= top. Up to 2 units of overhang pass
// on each side; an inverted box fails, while one of zero size passes.
bool insidePage(const PdfRectF& r, const PdfRectF& page)
{
    const float slack = 2;
    return r.left >= page.left - slack && r.right <= page.right + slack && r.bottom >= page.bottom - slack &&
           r.top <= page.top + slack && r.left <= r.right && r.bottom <= r.top;
}

} // namespace

// Qt Test runs the private slots and feeds a test from the slot of the same name ending in _data,
// so the two must be renamed together. The open helper stays outside the slots so that it isn't
// run as a test.
class TestOfdText : public FactoryTest {
    Q_OBJECT

    PdfAutoPtr<IPDFDocument> open(const QString& name)
    {
        // This open hides the inherited one, so the base must be named to reach it.
        return FactoryTest::open(readFile(fixture(QStringLiteral("ofd/") + name)));
    }

private slots:
    // Expected texts come from the TextCode elements of each page (tests/data/engine/ofd-text.tsv).
    void pageTextEqualsTextCodes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("expected");
        QFile table(QStringLiteral(LEXVANE_TEST_DATA_DIR "/engine/ofd-text.tsv"));
        QVERIFY(table.open(QIODevice::ReadOnly));
        while (!table.atEnd()) {
            // Only the newline goes: trimming would also eat a trailing tab, and a row with an
            // empty expected text would then split into two fields instead of three.
            const QString line = QString::fromUtf8(table.readLine()).remove(QLatin1Char('\n'));
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList f = line.split(QLatin1Char('\t'));
            QCOMPARE(f.size(), 3);
            QTest::newRow(qPrintable(f[0] + QLatin1Char(' ') + f[1])) << f[0] << f[1].toInt() << f[2];
        }
    }

    void pageTextEqualsTextCodes()
    {
        QFETCH(QString, file);
        QFETCH(int, page);
        QFETCH(QString, expected);
        auto doc = open(file);
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> p(pages->GetPage(page));
        QVERIFY(p);
        PdfAutoPtr<IPDFTextSelector> selector(p->GetTextSelector());
        // A page without text may give either no selector or one holding only whitespace.
        if (expected.isEmpty()) {
            QVERIFY(!selector || withoutSpace(toQString(selector->GetText(0, selector->GetCharCount()))).isEmpty());
            return;
        }
        QVERIFY(selector);
        const int count = selector->GetCharCount();
        // Whitespace is stripped from the engine's side only, so the table must hold its texts
        // without any.
        QCOMPARE(withoutSpace(toQString(selector->GetText(0, count))), expected);
        const PdfRectF box = p->GetCropBox();
        for (int i = 0; i < count; ++i)
            QVERIFY2(insidePage(selector->GetCharBox(i), box), qPrintable(QString::number(i)));
    }

    void selectionByPointAndRects()
    {
        auto doc = open(QStringLiteral("helloworld.ofd"));
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        QVERIFY(selector);
        QCOMPARE(toQString(selector->GetText(0, 3)), QStringLiteral("你好呀"));
        // The centre of a character's box hits that character.
        for (int i : {0, 4, 8}) {
            const PdfRectF r = selector->GetCharBox(i);
            const TPDFPoint<float> centre{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
            QCOMPARE(selector->GetCharIndexAtPoint(centre, 0, 0.5f, 0.5f), i);
        }
        // Near the bottom left corner there is no text, and a miss must give a negative index even
        // with the wider tolerance.
        QVERIFY(selector->GetCharIndexAtPoint(TPDFPoint<float>{5, 5}, 0, 2.5f, 2.5f) < 0);
        // One line of text gives one rectangle spanning the range.
        QCOMPARE(selector->CountRects(0, 5), 1);
        // GetRect takes just an index; the range it refers to is the one given to CountRects
        // before it.
        const PdfRectF line = selector->GetRect(0);
        QVERIFY(line.left <= selector->GetCharBox(0).left + 0.01f);
        QVERIFY(line.right >= selector->GetCharBox(4).right - 0.01f);
        // The text sits 25.4 mm below the top of an A4 page, 31.7 mm from the left.
        QVERIFY(qAbs(line.left - 31.7f * 72 / 25.4f) < 2);
        // An A4 page is 842 points high: the top edge must fall between about 728.6 (40 mm down)
        // and 772 (25.4 mm down, plus 2).
        QVERIFY(line.top < 842 - 25.4f * 72 / 25.4f + 2 && line.top > 842 - 40 * 72 / 25.4f);
        QCOMPARE(selector->CountRects(0, 0), 0);
        QCOMPARE(selector->CountRects(-5, 2), 0);
    }

    void search_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<int>("hits");
        QTest::newRow("exact") << "helloworld.ofd" << "Reader" << true << false << 1;
        QTest::newRow("case folded") << "helloworld.ofd" << "reader" << false << false << 1;
        QTest::newRow("case kept") << "helloworld.ofd" << "reader" << true << false << 0;
        QTest::newRow("part of a word") << "helloworld.ofd" << "Read" << false << false << 1;
        QTest::newRow("not a whole word") << "helloworld.ofd" << "Read" << false << true << 0;
        QTest::newRow("whole word") << "helloworld.ofd" << "OFD" << true << true << 1;
        // The page starts with 你好呀, so a whole-word match must not demand a break between Chinese
        // characters.
        QTest::newRow("chinese") << "helloworld.ofd" << "你好" << true << true << 1;
        QTest::newRow("absent") << "helloworld.ofd" << "PDF" << false << false << 0;
        QTest::newRow("repeated") << "1.ofd" << "管理员" << true << false << 3;
        QTest::newRow("keyword") << "keyword.ofd" << "泰安" << true << false << 3;
        // Watermark annotations: searched, though not selectable.
        QTest::newRow("annotation text") << "ano.ofd" << "保密资料" << true << false << 54;
    }

    void search()
    {
        QFETCH(QString, file);
        QFETCH(QString, needle);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        QFETCH(int, hits);
        auto doc = open(file);
        QVERIFY(doc);
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFTextSearch> search(page->GetTextSearch());
        QVERIFY(search);
        WideText text(needle);
        // Start already tells whether there is a hit, but the first one is still fetched by
        // FindNext: 3 hits mean three true results, then false.
        QCOMPARE(search->Start(&text, matchCase, wholeWord, 0), hits > 0);
        int found = 0;
        while (search->FindNext()) {
            ++found;
            QVERIFY(search->GetRectCount() >= 1);
            QVERIFY(insidePage(search->GetRect(0), page->GetCropBox()));
            const QString context = toQString(search->GetContext(-15, 30));
            // The context keeps the page's own spelling, so a folded search for "reader" has to
            // accept "Reader" here.
            QVERIFY2(context.contains(needle, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive), qPrintable(context));
        }
        QCOMPARE(found, hits);
        QVERIFY(!search->FindNext());
        // Start again restarts the walk.
        QCOMPARE(search->Start(&text, matchCase, wholeWord, 0), hits > 0);
        QCOMPARE(search->FindNext(), hits > 0);
    }

    void textOutlivesTheDocument()
    {
        auto doc = open(QStringLiteral("helloworld.ofd"));
        PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
        PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
        PdfAutoPtr<IPDFTextSearch> search(page->GetTextSearch());
        QVERIFY(selector && search);
        // Selector and search are both taken before the close and used only after it, so they must
        // not depend on the document staying open.
        QVERIFY(doc->Close());
        QCOMPARE(toQString(selector->GetText(0, 2)), QStringLiteral("你好"));
        WideText text(QStringLiteral("Writer"));
        QVERIFY(search->Start(&text, true, false, 0));
        QVERIFY(search->FindNext());
    }
};

QTEST_GUILESS_MAIN(TestOfdText)
#include "tst_ofd_text.moc"
