// The search panel over real documents: its rows, the hit marks on the pages, the options that
// reach the engine, script requests and the row painting.
#include "GlyphLinePdf.h"
#include "PanelTestSupport.h"
#include "PdfBytes.h"

#include "app/JavaScriptWorker.h"
#include "document/PageTransform.h"
#include "panels/SearchTextDelegate.h"
#include "panels/SearchTextWidget.h"
#include "view/PageGraphicsItem.h"
#include "view/TextSearchGraphicsItem.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPaintEngine>
#include <QStandardItemModel>
#include <QTextCodec>
#include <QToolButton>
#include <QtTest>

using namespace paneltest;

namespace {

// Page 0 holds "Apple apple wrap" over "ped", page 1 "gamma", page 2 "apple pie".
QByteArray threePages()
{
    // Each inner list is a page and each string a line. "wrap" and "ped" stand on separate lines
    // so that "wrapped" can be found only across the line break.
    return pdfWithTextPages({{"Apple apple wrap", "ped"}, {"gamma"}, {"apple pie"}});
}

// A paint device that keeps the text drawn on it.
class TextRecorder : public QPaintDevice {
public:
    QStringList texts;
    // The function is const but has to give a pointer that can be changed, which is why the engine
    // is mutable.
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    // Gives painting and font metrics a fixed device, 2000 by 2000 at 96 dpi, so the results do
    // not depend on the screen the test runs on.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio multiplied by its fixed scale, so the value here stands for 1,
            // in step with the case above.
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(QStringList* texts) : m_texts(texts) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        // Called once for each run of text the painter hands over, so a drawn line may arrive in
        // several pieces. Everything else drawn is dropped.
        void drawTextItem(const QPointF&, const QTextItem& item) override { *m_texts << item.text(); }
        Type type() const override { return User; }

    private:
        QStringList* m_texts;
    };
    // Writes to texts through a pointer. That list is declared earlier and so is destroyed after
    // the engine.
    mutable Engine m_engine{&texts};
};

} // namespace

// Each test opens its own document with open, drives the real panel through its named child
// widgets with search, and reads the result in two places: the rows of the list and the marks on
// the page items. The window goes after every test, so the raw pointers below are good for one
// test.
class SearchPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup() { m_window.reset(); }

    void rowsPerHitRectangle_data();
    void rowsPerHitRectangle();
    void chineseTextInOfd();
    void pageReadInPartIsSaid();
    void pageTwoEntriesGiveIsSaid();
    void blankTextIsRefused();
    void selectingRowsMovesTheCurrentMark();
    void cleaningRemovesEveryMark();
    void scriptRequests();
    void rowHeightFollowsTheWrappedSnippet();
    void mixedScriptsShowTheirTextAndMarkTheirGlyphs();
    void wrappedRowsKeepCharactersWhole();

private:
    // A document comes either from a fixture path or from bytes built in the test; the other
    // argument stays empty.
    bool open(const QString& name, const QString& fixture, const QByteArray& bytes = QByteArray());
    // Types the text, sets the options and presses the search button; waits for the rows.
    void search(const QString& text, bool matchCase = false, bool wholeWord = false);
    QList<SearchListItemData> rows() const;
    QListView* list() const { return m_panel->findChild<QListView*>(QStringLiteral("resultListview")); }
    QLineEdit* field() const { return m_panel->findChild<QLineEdit*>(QStringLiteral("searchField")); }
    TextSearchGraphicsItem* overlay(int page) const { return m_window->pageItem(m_document, page)->textSearchItem(); }

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    DocumentDetail* m_document = nullptr;
    SearchTextWidget* m_panel = nullptr;
};

bool SearchPanelTest::open(const QString& name, const QString& fixture, const QByteArray& bytes)
{
    m_window = std::make_unique<PanelWindow>();
    m_document = m_window->open(name, fixture, bytes);
    if (!m_document)
        return false;
    // The search role is brought forward before the panel is asked for, since the last line also
    // requires the panel to be visible.
    m_window->showRole(m_document, LeftSideBar::SearchRole);
    m_panel = m_window->bar(m_document)->search();
    return m_panel && m_panel->isVisible();
}

void SearchPanelTest::search(const QString& text, bool matchCase, bool wholeWord)
{
    // Listens before the button is clicked, so the end of a quick search is not missed.
    QSignalSpy finished(m_panel, &SearchTextWidget::searchFinished);
    field()->setText(text);
    m_panel->findChild<QCheckBox*>(QStringLiteral("matchCaseBox"))->setChecked(matchCase);
    m_panel->findChild<QCheckBox*>(QStringLiteral("wholeWordBox"))->setChecked(wholeWord);
    m_panel->findChild<QToolButton*>(QStringLiteral("searchBtn"))->click();
    QVERIFY(finished.wait(testwait::kStateTimeout));
}

// Copies the entries in list order, which lets the tests compare page order and the position of
// neighbouring rows.
QList<SearchListItemData> SearchPanelTest::rows() const
{
    QList<SearchListItemData> result;
    for (int i = 0; i < list()->model()->rowCount(); ++i)
        result << list()->model()->index(i, 0).data(Qt::UserRole).value<SearchListItemData>();
    return result;
}

void SearchPanelTest::rowsPerHitRectangle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<QList<int>>("pages");
    // Page 0 has "Apple" and "apple", page 2 has "apple", which gives 0, 0, 2. The list names the
    // page of each row, so it states the count and the order at once.
    QTest::newRow("any case") << "apple" << false << false << QList<int>{0, 0, 2};
    QTest::newRow("match case") << "Apple" << true << false << QList<int>{0};
    // "Apple", "apple", "wrap|ped" over two lines, "apple".
    QTest::newRow("part of words") << "app" << false << false << QList<int>{0, 0, 0, 0, 2};
    // "app" stands nowhere as a word of its own, so an empty result is right here, and the label
    // has to say 0.
    QTest::newRow("whole word") << "app" << false << true << QList<int>{};
    // A hit over two lines gives two rows.
    QTest::newRow("two lines") << "wrapped" << false << false << QList<int>{0, 0};
}

void SearchPanelTest::rowsPerHitRectangle()
{
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(QList<int>, pages);
    QVERIFY(open(QStringLiteral("three.pdf"), QString(), threePages()));
    search(text, matchCase, wholeWord);
    const QList<SearchListItemData> found = rows();
    QList<int> foundPages;
    for (const SearchListItemData& row : found) {
        foundPages << row.pageIndex;
        // Holds for the hit across two lines too: its snippet has to show "wrapped" in one piece
        // although the page breaks it.
        QVERIFY2(row.text.contains(text, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive), qPrintable(row.text));
        QCOMPARE(row.text, row.text.trimmed());
    }
    QCOMPARE(foundPages, pages);
    // Counts rows, not occurrences: the single "wrapped" lies in two rectangles and is reported as
    // 共2个结果.
    QCOMPARE(m_panel->findChild<QLabel*>(QStringLiteral("informationLabel"))->text(),
             QStringLiteral("共%1个结果").arg(pages.size()));
    // Hits of one line come left to right; a hit's second rectangle lies on the next line.
    if (found.size() >= 2 && found[0].pageIndex == found[1].pageIndex) {
        if (text == QLatin1String("wrapped")) {
            // Both rectangles belong to one hit, so their rows carry the same snippet.
            QCOMPARE(found[0].text, found[1].text);
            // Page coordinates grow upwards, so the lower line has the smaller value. The
            // rectangles are normalized first because their top and bottom may be stored either
            // way round.
            QVERIFY(found[1].rect.normalized().top() < found[0].rect.normalized().top());
        } else {
            QVERIFY(found[0].rect.left() < found[1].rect.left());
        }
    }
    // Every hit is marked on its page.
    QCOMPARE(overlay(0)->hits().size(), pages.count(0));
    // For "app" the page list is 0, 0, 0, 0, 2, so page 0 needs four marks and page 2 one. A hit
    // over two lines is marked once per rectangle.
    QCOMPARE(overlay(2)->hits().size(), pages.count(2));
}

void SearchPanelTest::chineseTextInOfd()
{
    QVERIFY(open(QStringLiteral("keyword.ofd"), QStringLiteral("ofd/keyword.ofd")));
    search(QStringLiteral("泰安"));
    const QList<SearchListItemData> found = rows();
    QVERIFY(found.size() >= 2);
    for (const SearchListItemData& row : found) {
        QCOMPARE(row.pageIndex, 0);
        QVERIFY2(row.text.contains(QStringLiteral("泰安")), qPrintable(row.text));
    }
}

// A search that a bound of what the engine parses keeps from reading all of a page finds what
// the other pages hold and says how many pages it could not read whole.
void SearchPanelTest::pageReadInPartIsSaid()
{
    // One text object per page with a number in its text, so that the pages can be told apart.
    const auto text = [](int page) {
        return "<ofd:TextObject ID=\"9\" Boundary=\"20 20 170 12\" Font=\"2\" Size=\"8\"><ofd:FillColor Value=\"0 0 0\"/>"
               "<ofd:TextCode X=\"0\" Y=\"8\">apple " + QByteArray::number(page) + "</ofd:TextCode></ofd:TextObject>";
    };
    QMap<QString, QByteArray> files = enginetest::ofdFiles(text(1));
    QByteArray pages;
    // Adds two pages to the one the helper makes. Page_1 holds "apple 2" and Page_2 "apple 3",
    // each a copy of Page_0's content with its text object swapped.
    for (int i = 1; i < 3; ++i) {
        const QString part = QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(i);
        files[part] = QByteArray(files["Doc_0/Pages/Page_0/Content.xml"]).replace(text(1), text(i + 1));
        // The page element ids go on from the first page: i = 1 gives id 2, i = 2 gives id 3. They
        // are collected here and put into the document in one go below.
        pages += "<ofd:Page ID=\"" + QByteArray::number(i + 1) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                 "/Content.xml\"/>";
    }
    // Page 2 parses to more than one reading may (some 340 MB).
    const QString second = QStringLiteral("Doc_0/Pages/Page_1/Content.xml");
    // 5 << 20 is 5,242,880 empty elements of four bytes, 20 MiB of XML. Parsed into a tree they
    // take many times that, so the bound is met by the number of nodes and not by the file's size.
    files[second].replace("</ofd:Layer>", QByteArray("<a/>").repeated(5 << 20) + "</ofd:Layer>");
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", pages + "</ofd:Pages>");
    QVERIFY(open(QStringLiteral("past-a-bound.ofd"), QString(), enginetest::zipArchive(files, {second})));
    // Set up after the document is open, so the boxes it collects are those of the search.
    BoxAnswerer answerer;
    search(QStringLiteral("apple"));
    QList<int> foundPages;
    for (const SearchListItemData& row : rows())
        foundPages << row.pageIndex;
    // The middle page is left out, yet the one after it is still searched: a page that cannot be
    // read whole must not end the search.
    QCOMPARE(foundPages, QList<int>({0, 2}));
    // Exactly one box for the whole search, naming one page (有1页). The other boxes are printed on
    // failure to show what came instead.
    QVERIFY2(answerer.boxes().filter(QStringLiteral("文档过大，有1页未能完整搜索")).size() == 1,
             qPrintable(answerer.boxes().join(QLatin1Char('\n'))));
}

// A page whose content two entries give without the UTF-8 flag, one in GBK and one in UTF-8, is
// not read: the search says which name, not that the document is too large.
void SearchPanelTest::pageTwoEntriesGiveIsSaid()
{
    const QByteArray apple = "<ofd:TextObject ID=\"9\" Boundary=\"20 20 170 12\" Font=\"2\" Size=\"8\">"
                             "<ofd:FillColor Value=\"0 0 0\"/><ofd:TextCode X=\"0\" Y=\"8\">apple</ofd:TextCode>"
                             "</ofd:TextObject>";
    QMap<QString, QByteArray> files = enginetest::ofdFiles(apple);
    // Needs characters outside ASCII: a plain ASCII name has the same bytes in GBK and UTF-8, and
    // the two entries would not differ.
    const QString second = QStringLiteral("Doc_0/Pages/第2页/Content.xml");
    files["Doc_0/Document.xml"].replace("</ofd:Pages>", "<ofd:Page ID=\"2\" BaseLoc=\"Pages/第2页/Content.xml\"/></ofd:Pages>");
    QList<enginetest::ZipItem> items;
    // The parts with a single entry go in first. The second page is not among them, so its content
    // can come from the two entries below alone.
    for (auto it = files.begin(); it != files.end(); ++it)
        items << enginetest::ZipItem{it.key(), it.value(), false, enginetest::crc32(it.value()),
                                     quint32(it.value().size())};
    const QByteArray page = files["Doc_0/Pages/Page_0/Content.xml"];
    // The same name in two byte forms: 第 and 页 take two bytes each in GBK and three in UTF-8. Both
    // entries hold the same content, so the doubt is about the name and not about what it holds.
    for (const QByteArray& stored : {QTextCodec::codecForName("GBK")->fromUnicode(second), second.toUtf8()}) {
        enginetest::ZipItem item{second, page, false, enginetest::crc32(page), quint32(page.size())};
        // Replaces the bytes written for the name, while the item keeps its readable form.
        item.rawName = stored;
        // With the flags cleared the archive does not say that a name is UTF-8, so a reader has to
        // work out the encoding and arrives at the same name twice.
        item.flags = 0;
        items << item;
    }
    QVERIFY(open(QStringLiteral("twinned-page.ofd"), QString(), enginetest::zipOfItems(items)));
    BoxAnswerer answerer;
    search(QStringLiteral("apple"));
    QList<int> foundPages;
    for (const SearchListItemData& row : rows())
        foundPages << row.pageIndex;
    // The first page has an entry of its own and is still found.
    QCOMPARE(foundPages, QList<int>({0}));
    QVERIFY2(answerer.boxes()
                     .filter(QStringLiteral("文档包中有多个条目都可读作“Doc_0/Pages/第2页/Content.xml”，无法确定应使用哪一个，"
                                            "有1页未能完整搜索"))
                     .size() == 1,
             qPrintable(answerer.boxes().join(QLatin1Char('\n'))));
}

void SearchPanelTest::blankTextIsRefused()
{
    QVERIFY(open(QStringLiteral("three.pdf"), QString(), threePages()));
    // Fills the list first; otherwise the empty list checked below would show nothing.
    search(QStringLiteral("apple"));
    BoxAnswerer answerer;
    field()->setText(QStringLiteral("   "));
    // Blank text cleans at once; searching it is refused with a message.
    QCOMPARE(rows().size(), 0);
    m_panel->findChild<QToolButton*>(QStringLiteral("searchBtn"))->click();
    // Checked without waiting, so the refusal has to come within the click itself and not from a
    // search that was started.
    QCOMPARE(answerer.boxes().size(), 1);
    // The label texts of a box are joined with "|". Splitting them again lets the message be
    // compared whole.
    QVERIFY(answerer.boxes().first().split(QLatin1Char('|')).contains(QStringLiteral("搜索文本不能为空。")));
    QVERIFY(!m_panel->isSearching());
}

void SearchPanelTest::selectingRowsMovesTheCurrentMark()
{
    QVERIFY(open(QStringLiteral("three.pdf"), QString(), threePages()));
    search(QStringLiteral("apple"));
    DocumentGraphicsView* view = m_window->view(m_document);
    const QList<SearchListItemData> found = rows();

    // Row 2 is the hit on page 2, so choosing it has to move the view there from the first page.
    list()->setCurrentIndex(list()->model()->index(2, 0));
    QCOMPARE(view->currentPageIndex(), 2);
    PageGraphicsItem* page2 = m_window->pageItem(m_document, 2);
    // The row keeps its rectangle in page coordinates and the mark is in those of the page item,
    // so the row's one is mapped before comparing.
    QCOMPARE(overlay(2)->currentHitRect(), page2->pageContext()->mapRectFromPageNormalized(found[2].rect));

    list()->setCurrentIndex(list()->model()->index(0, 0));
    QCOMPARE(view->currentPageIndex(), 0);
    // One mark is current in the whole document: moving to a hit on page 0 has to take it off page
    // 2.
    QVERIFY(overlay(2)->currentHitRect().isNull());
    const QRectF first = overlay(0)->currentHitRect();
    // The second hit of the same page. The view need not move, but the mark has to.
    list()->setCurrentIndex(list()->model()->index(1, 0));
    QVERIFY(overlay(0)->currentHitRect() != first);
    QVERIFY(!overlay(0)->currentHitRect().isNull());
}

void SearchPanelTest::cleaningRemovesEveryMark()
{
    QVERIFY(open(QStringLiteral("three.pdf"), QString(), threePages()));
    search(QStringLiteral("apple"));
    // Makes the hit on page 2 current before cleaning, so the test covers the current mark as well
    // as the ordinary ones.
    list()->setCurrentIndex(list()->model()->index(2, 0));
    QVERIFY(!overlay(2)->currentHitRect().isNull());

    field()->clear();
    QCOMPARE(rows().size(), 0);
    QVERIFY(m_panel->findChild<QLabel*>(QStringLiteral("informationLabel"))->text().isEmpty());
    for (int page : {0, 1, 2})
        QVERIFY(overlay(page)->hits().isEmpty());
    // The next hits on that page come without the old current mark.
    search(QStringLiteral("pie"));
    // Searches for a word on the same page 2, where a current mark left over from before would
    // show.
    QCOMPARE(overlay(2)->hits().size(), 1);
    QVERIFY(overlay(2)->currentHitRect().isNull());
}

void SearchPanelTest::scriptRequests()
{
    QVERIFY(open(QStringLiteral("three.pdf"), QString(), threePages()));
    BoxAnswerer answerer;
    // Some text has to stand in the field, so that an ignored request can be told from one that
    // emptied it.
    field()->setText(QStringLiteral("gamma"));
    // An empty keyword from a page script is ignored.
    emit JavaScriptWorker::instance()->search(QStringLiteral("  "));
    // Leaves time for a queued reaction, since the checks below are about nothing happening.
    QTest::qWait(100);
    QCOMPARE(field()->text(), QStringLiteral("gamma"));
    QVERIFY(answerer.boxes().isEmpty());
    QVERIFY(!m_panel->isSearching());

    QSignalSpy finished(m_panel, &SearchTextWidget::searchFinished);
    emit JavaScriptWorker::instance()->search(QStringLiteral("pie"));
    // Read right after the emit, so the panel has to take the keyword during the signal; the
    // search itself ends later.
    QCOMPARE(field()->text(), QStringLiteral("pie"));
    QVERIFY(finished.wait(testwait::kStateTimeout));
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().first().pageIndex, 2);
}

void SearchPanelTest::rowHeightFollowsTheWrappedSnippet()
{
    SearchTextDelegate delegate(nullptr);
    QStandardItemModel model;
    auto* item = new QStandardItem;
    const QString snippet = QStringLiteral("the words before the keyword and the words after it");
    // A row without a place on a page: the height depends on the text alone, so the rectangle
    // stays empty and the page is 0.
    item->setData(QVariant::fromValue(SearchListItemData{snippet, QRectF(), 0}), Qt::UserRole);
    model.appendRow(item);
    // Must be the font the delegate lays its text out in. The expected heights below are built
    // from this font's line height.
    QFont font(QStringLiteral("Arial Unicode MS"), 12);
    const int line = QFontMetrics(font).height();
    delegate.setKeyword(QStringLiteral("keyword"), true);
    const QStyleOptionViewItem option;
    delegate.setWidth(100000);
    // One line takes 1.2 times the font height plus 3, cut to a whole number: for a height of 17
    // that is 20.4 + 3, so 23. The width of 100000 keeps the snippet on one line.
    QCOMPARE(delegate.sizeHint(option, model.index(0, 0)).height(), int(line * 1.2 + 3));
    // Three lines' worth of width wraps into three or four lines.
    const int width = QFontMetrics(font).horizontalAdvance(snippet) / 3 + 1;
    delegate.setWidth(width);
    // Turns the height back into a number of lines. With a font height of 17, three lines give
    // int(61.2 + 3) = 64, and (64 - 3) / 20.4 = 2.99 rounds to 3; the rounding makes up for the
    // fraction cut off.
    const int lines = qRound((delegate.sizeHint(option, model.index(0, 0)).height() - 3) / (line * 1.2));
    QVERIFY2(lines == 3 || lines == 4, qPrintable(QString::number(lines)));
    // Rows without search data are the base delegate's.
    model.appendRow(new QStandardItem(QStringLiteral("plain")));
    QCOMPARE(delegate.sizeHint(option, model.index(1, 0)),
             QStyledItemDelegate().sizeHint(option, model.index(1, 0)));
}

// A line of latin and Arabic drawn in visual order: the row shows the Arabic as written, and the
// hit marks the glyphs of "habibi", as their widths place them.
void SearchPanelTest::mixedScriptsShowTheirTextAndMarkTheirGlyphs()
{
    QList<glyphline::Glyph> arabic = glyphline::glyphsOf(QStringLiteral("حبيبي"));
    // The letters come in reading order and are reversed to lie on the page from left to right,
    // the way a PDF may draw Arabic.
    std::reverse(arabic.begin(), arabic.end());
    const QList<glyphline::Glyph> glyphs =
        glyphline::glyphsOf(QStringLiteral("abc ")) + arabic + glyphline::glyphsOf(QStringLiteral(" habibi \U00020BB7"));
    QVERIFY(open(QStringLiteral("mixed.pdf"), QString(), glyphline::pdf(glyphs)));
    search(QStringLiteral("habibi"));
    const QList<SearchListItemData> found = rows();
    QCOMPARE(found.size(), 1);
    // The Arabic has to come back in reading order, although its glyphs were put on the page
    // reversed.
    QCOMPARE(found.first().text, QStringLiteral("abc حبيبي habibi \U00020BB7"));
    const auto edges = glyphline::glyphEdges(glyphs);
    const QRectF rect = found.first().rect.normalized();
    // Glyph indexes: "abc " takes 0 to 3, the five Arabic letters 4 to 8 and the space 9, so
    // "habibi" runs from 10 to 15. The mark must start at the left edge of the first and end at
    // the right edge of the last, within half a unit.
    QVERIFY2(qAbs(rect.left() - edges[10].first) < 0.5 && qAbs(rect.right() - edges[15].second) < 0.5,
             qPrintable(QStringLiteral("%1..%2").arg(rect.left()).arg(rect.right())));
    QCOMPARE(overlay(0)->hits().size(), 1);
}

// A row wrapped over several lines breaks between characters, never inside a surrogate pair or
// between a letter and its mark: every character is drawn whole.
void SearchPanelTest::wrappedRowsKeepCharactersWhole()
{
    SearchTextDelegate delegate(nullptr);
    QStandardItemModel model;
    auto* item = new QStandardItem;
    // Mixes characters made of two UTF-16 units with Arabic letters that each carry a vowel mark,
    // so that many widths put a line break next to a pair or a mark.
    const QString snippet = QStringLiteral("\U00020BB7\U00020BB7 keyword \U00020BB7\U00020BB7\U00020BB7 بَبَبَبَ \U00020BB7");
    item->setData(QVariant::fromValue(SearchListItemData{snippet, QRectF(), 0}), Qt::UserRole);
    model.appendRow(item);
    delegate.setKeyword(QStringLiteral("keyword"), true);
    const QFontMetrics metrics(QFont(QStringLiteral("Arial Unicode MS"), 12));
    // Every width from a character's to the whole snippet's.
    for (int width = metrics.horizontalAdvance(QStringLiteral("\U00020BB7")); width < metrics.horizontalAdvance(snippet);
         width += 2) {
        // Set before the size hint is asked for, because the height of the row depends on the
        // wrapping width.
        delegate.setWidth(width);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width + 1, delegate.sizeHint(option, model.index(0, 0)).height());
        TextRecorder recorder;
        {
            // The inner block ends the painter before the recorded texts are read, and before the
            // device it paints on goes.
            QPainter painter(&recorder);
            delegate.paint(&painter, option, model.index(0, 0));
        }
        // Guards the loop below, which would pass without a single check if nothing had been
        // drawn.
        QVERIFY(recorder.texts.size() > 3);
        int wide = 0;
        for (const QString& text : qAsConst(recorder.texts)) {
            if (text.isEmpty())
                continue;
            // A piece starting with a low surrogate or ending with a high one has been cut through
            // the middle of a character.
            QVERIFY2(!text.front().isLowSurrogate() && !text.back().isHighSurrogate(), qPrintable(text));
            // U+064E is the vowel mark used in the snippet. A piece that starts with it has left
            // its letter at the end of the piece before.
            QVERIFY2(text.front() != QChar(0x064E), qPrintable(text));
            wide += text.count(QStringLiteral("\U00020BB7"));
        }
        // The snippet holds 2 + 3 + 1 of these characters. A total of 6 at every width shows that
        // none was split, dropped or drawn twice.
        QCOMPARE(wide, 6);
    }
}

LEXVANE_PANEL_TEST_MAIN(SearchPanelTest)
#include "tst_searchpanel.moc"
