// Outline trees of PDF and OFD documents edited through their stable item objects, and OFD
// bookmark lists; every edit read back after a save and reopen.
#include "EngineTestSupport.h"

#include <QtTest>

#include <vector>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// Edits PDF outlines, OFD outlines and OFD bookmark lists through the engine's interfaces, then
// saves to memory, opens the bytes again and compares what comes back. Small destination and
// bookmark objects defined here stand on the program's side of the interface and are handed to the
// engine as input. A tree is flattened into text lines, so one expected list can describe the live
// tree and the reopened one alike. The tests open their own documents, so no edit carries over
// from one test to another.
KESTRUM_ELEMENT_GUID(TestBookmarksGUID, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
using ProgramBookmarkList =
    CPdfReadOnlyCollectionImpl<IOFDBookmarkList, std::vector<PdfAutoPtr<IOFDBookmark>>, TestBookmarksGUID>;

class TestDestination : public CPdfUnknown<IPDFDestination> {
public:
    // A page number alone makes a complete destination; the defaults supply the fit, position and
    // zoom for tests that compare nothing but the page.
    TestDestination(int64_t page, int fit = 1, float left = 20, float top = 700, float zoom = 1.5f)
        : m_page(page), m_fit(fit), m_left(left), m_top(top), m_zoom(zoom)
    {
    }
    // Reports that no other interface is offered and leaves the out pointer unwritten, so the
    // result must be tested before that pointer is used.
    bool QueryInterface(const GUID&, void**) override { return false; }
    IPDFByteString* GetName() override { return nullptr; }
    int GetFitType() override { return m_fit; }
    int64_t GetPageIndex() override { return m_page; }
    float GetLeft() override { return m_left; }
    float GetTop() override { return m_top; }
    float GetRight() override { return 0; }
    float GetBottom() override { return 0; }
    float GetZoom() override { return m_zoom; }

private:
    int64_t m_page;
    int m_fit;
    float m_left, m_top, m_zoom;
};

class TestBookmark : public CPdfUnknown<IOFDBookmark> {
public:
    // Callers pass a bare pointer out of a temporary holder that lets go when their statement
    // ends, so the member has to keep a reference of its own. Null is allowed and means a bookmark
    // without a target.
    TestBookmark(const QString& name, IPDFDestination* destination) : m_name(name), m_destination(destination, true) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    // Makes a new string object per call and keeps no pointer to it, so releasing it falls to the
    // caller.
    IPDFWideString* GetName() override { return new WideText(m_name); }
    IPDFDestination* GetDestination() override
    {
        // The caller's holder releases what it gets, so a reference is added first; otherwise
        // reading the target twice would use up the bookmark's own reference.
        if (m_destination)
            m_destination->AddRef();
        return m_destination.get();
    }

private:
    QString m_name;
    PdfAutoPtr<IPDFDestination> m_destination;
};

// The outline as "title@page" lines, children indented by two spaces per level.
QStringList dump(IPDFBookmarkTree* tree, IPDFBookmark* parent = nullptr, int depth = 0)
{
    QStringList lines;
    // A null parent asks for the top level, which is how the recursion starts.
    PdfAutoPtr<IPDFBookmark> item(tree->GetFirstChild(parent));
    while (item) {
        PdfAutoPtr<IPDFDestination> dest(item->GetDestination());
        QString page = dest ? QString::number(dest->GetPageIndex()) : QStringLiteral("-");
        // An item without a direct destination is marked "a" if it has at least one action and "-"
        // if it has none; the action is not followed to its page.
        if (!dest) {
            PdfAutoPtr<IPDFActionList> actions(item->GetActions());
            if (actions && actions->GetCount() > 0)
                page = QStringLiteral("a");
        }
        lines << QString(depth * 2, QLatin1Char(' ')) + toQString(item->GetTitle()) + QLatin1Char('@') + page;
        // Children are listed before the next sibling, so the lines follow reading order: "1.1" on
        // page 3 at depth 1 gives "  1.1@3" right below its parent.
        lines += dump(tree, item.get(), depth + 1);
        // The sibling is looked up before reset lets go of the current item, so the lookup still
        // works on a live object.
        item.reset(tree->GetNextSibling(item.get()));
    }
    return lines;
}

// Counts siblings from the first child, so row 0 is that child itself. The walk stops at the end
// of the list, and a row past it gives null.
PdfAutoPtr<IPDFBookmark> childAt(IPDFBookmarkTree* tree, IPDFBookmark* parent, int row)
{
    PdfAutoPtr<IPDFBookmark> item(tree->GetFirstChild(parent));
    for (int i = 0; item && i < row; ++i)
        item.reset(tree->GetNextSibling(item.get()));
    return item;
}

} // namespace

class TestEngineOutline : public FactoryTest {
    Q_OBJECT

    PdfAutoPtr<IPDFDocument> reopen(IPDFDocument* doc)
    {
        // The second pointer is kept because the written bytes are read through MemoryStream, not
        // through the stream interface; the holder below owns the object and keeps it alive until
        // the return.
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        // A failed save gives a null document, which a caller can test like a failed open.
        if (!doc->Save(stream.get(), nullptr))
            return PdfAutoPtr<IPDFDocument>();
        return open(raw->data());
    }

private slots:
    // The fixture's outline as a reader of the file lists it: nine top-level items.
    void pdfFixtureOutline()
    {
        auto doc = open(readFile(fixture("pdf/pdflatex-outline.pdf")));
        QVERIFY(doc);
        PdfAutoPtr<IPDFBookmarkTree> tree(doc->GetBookmarkTree());
        QVERIFY(tree);
        // PDF outlines point at their targets through the action list here (GoTo /A) or /Dest.
        QStringList titles;
        QList<int64_t> pages;
        for (PdfAutoPtr<IPDFBookmark> item(tree->GetFirstChild(nullptr)); item; item.reset(tree->GetNextSibling(item.get()))) {
            titles << toQString(item->GetTitle());
            PdfAutoPtr<IPDFDestination> dest(item->GetDestination());
            if (!dest) {
                PdfAutoPtr<IPDFActionList> actions(item->GetActions());
                // The iterator is asked for only when there is an action list, and stays null
                // otherwise.
                PdfAutoPtr<IPDFIterator<IPDFAction*>> it(actions ? actions->Begin() : nullptr);
                // The iterator starts in front of the first entry, so MoveNext must come before
                // Current. The first action alone is looked at.
                if (it && it->MoveNext())
                    dest.reset(PdfAutoPtr<IPDFAction>(it->Current())->GetDestination());
            }
            // An item without any target counts as page 0, a number missing from the expected
            // list, so a lost target fails the comparison.
            pages << (dest ? dest->GetPageIndex() : 0);
            // The fixture's outline is flat: no item may report a child.
            QVERIFY(!PdfAutoPtr<IPDFBookmark>(tree->GetFirstChild(item.get())));
        }
        QCOMPARE(titles, QStringList({"Foo", "Bar", "Baz", "Foo", "Bar", "Baz", "Foo", "Bar", "Baz"}));
        QCOMPARE(pages, QList<int64_t>({2, 2, 2, 2, 3, 3, 3, 4, 4}));
        auto none = open(readFile(fixture("pdf/minimal-document.pdf")));
        PdfAutoPtr<IPDFBookmarkTree> empty(none->GetBookmarkTree());
        // A document without an outline still hands out a tree object, just one without items, so
        // callers can insert into it straight away.
        QVERIFY(empty);
        QVERIFY(!PdfAutoPtr<IPDFBookmark>(empty->GetFirstChild(nullptr)));
    }

    void editsSurviveSave_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("pdf without outline") << "pdf/pdflatex-4-pages.pdf";
        QTest::newRow("ofd without outline") << "ofd/Page5.ofd";
    }

    // Insert at the top level and below, rename, re-target, remove an item with children: the
    // removed item stays readable and the saved file holds exactly what the tree shows.
    void editsSurviveSave()
    {
        QFETCH(QString, file);
        auto doc = open(readFile(fixture(file)));
        QVERIFY(doc);
        PdfAutoPtr<IPDFBookmarkTree> tree(doc->GetBookmarkTree());
        QVERIFY(tree);
        PdfAutoPtr<IPDFBookmark> a(tree->InsertBookmark(nullptr, nullptr));
        QVERIFY(a);
        // The temporary string is released at the end of this statement, so the item must have
        // taken over the text by then.
        a->SetTitle(PdfAutoPtr<IPDFWideString>(new WideText("第一章")).get());
        a->SetDestination(PdfAutoPtr<IPDFDestination>(new TestDestination(2)).get());
        PdfAutoPtr<IPDFBookmark> b(tree->InsertBookmark(nullptr, a.get()));
        b->SetTitle(PdfAutoPtr<IPDFWideString>(new WideText("B")).get());
        // With no preceding sibling given, an item goes to the front: "Start" is inserted last at
        // this level yet comes before the first chapter and "B".
        PdfAutoPtr<IPDFBookmark> first(tree->InsertBookmark(nullptr, nullptr));
        first->SetTitle(PdfAutoPtr<IPDFWideString>(new WideText("Start")).get());
        first->SetDestination(PdfAutoPtr<IPDFDestination>(new TestDestination(1, 2)).get());
        PdfAutoPtr<IPDFBookmark> a1(tree->InsertBookmark(a.get(), nullptr));
        a1->SetTitle(PdfAutoPtr<IPDFWideString>(new WideText("1.1")).get());
        a1->SetDestination(PdfAutoPtr<IPDFDestination>(new TestDestination(3, 3, 0, 500, 0)).get());
        PdfAutoPtr<IPDFBookmark> a2(tree->InsertBookmark(a.get(), a1.get()));
        a2->SetTitle(PdfAutoPtr<IPDFWideString>(new WideText("1.2")).get());
        QCOMPARE(dump(tree.get()), QStringList({"Start@1", "第一章@2", "  1.1@3", "  1.2@-", "B@-"}));

        // A destination on a page that is not there is none; null removes it.
        b->SetDestination(PdfAutoPtr<IPDFDestination>(new TestDestination(99)).get());
        // "B" had no target before, so an empty answer shows that page 99 was not stored.
        QVERIFY(!PdfAutoPtr<IPDFDestination>(b->GetDestination()));
        first->SetDestination(nullptr);
        QVERIFY(!PdfAutoPtr<IPDFDestination>(first->GetDestination()));

        // Removing the chapter takes its two children along, so five lines shrink to two.
        tree->RemoveBookmark(a.get());
        QCOMPARE(dump(tree.get()), QStringList({"Start@-", "B@-"}));
        QCOMPARE(toQString(a->GetTitle()), QStringLiteral("第一章"));
        QCOMPARE(PdfAutoPtr<IPDFDestination>(a->GetDestination())->GetPageIndex(), int64_t(2));
        // The detached item keeps its children too, and the tree can still list them below it.
        QCOMPARE(toQString(PdfAutoPtr<IPDFBookmark>(tree->GetFirstChild(a.get()))->GetTitle()), QStringLiteral("1.1"));
        // An item taken out can no longer take children in the tree.
        QVERIFY(!PdfAutoPtr<IPDFBookmark>(tree->InsertBookmark(a.get(), nullptr)));
        // Nor can it mark a position: inserting after it at the top level is refused.
        QVERIFY(!PdfAutoPtr<IPDFBookmark>(tree->InsertBookmark(nullptr, a.get())));

        PdfAutoPtr<IPDFDocument> again = reopen(doc.get());
        QVERIFY(again);
        PdfAutoPtr<IPDFBookmarkTree> saved(again->GetBookmarkTree());
        QCOMPARE(dump(saved.get()), QStringList({"Start@-", "B@-"}));

        // Everything removed: the document has no outline left, also after a save.
        PdfAutoPtr<IPDFBookmark> start = childAt(saved.get(), nullptr, 0);
        // Both items are fetched before either is removed, since taking out row 0 would move this
        // one up to row 0.
        PdfAutoPtr<IPDFBookmark> last = childAt(saved.get(), nullptr, 1);
        saved->RemoveBookmark(start.get());
        saved->RemoveBookmark(last.get());
        QVERIFY(dump(saved.get()).isEmpty());
        PdfAutoPtr<IPDFDocument> third = reopen(again.get());
        QVERIFY(dump(PdfAutoPtr<IPDFBookmarkTree>(third->GetBookmarkTree()).get()).isEmpty());
    }

    // The fixture's one bookmark, then a list of the program's own bookmarks handed over and
    // read back after a save; a bookmark whose page is gone keeps its name without a target.
    void ofdBookmarks()
    {
        auto doc = open(readFile(fixture("ofd/Page5.ofd")));
        QVERIFY(doc);
        PdfAutoPtr<IOFDBookmarkList> list(doc->GetOFDBookmarks());
        QVERIFY(list);
        QCOMPARE(list->GetCount(), 1);
        PdfAutoPtr<IPDFIterator<IOFDBookmark*>> it(list->Begin());
        QVERIFY(it->MoveNext());
        PdfAutoPtr<IOFDBookmark> only(it->Current());
        QCOMPARE(toQString(only->GetName()), QStringLiteral("新建书签"));
        QCOMPARE(PdfAutoPtr<IPDFDestination>(only->GetDestination())->GetPageIndex(), int64_t(1));

        PdfAutoPtr<ProgramBookmarkList> mine(new ProgramBookmarkList());
        // The list's holder takes over the new bookmark, which in turn keeps the destination alive
        // once the temporary holder is gone.
        mine->items().emplace_back(new TestBookmark("甲", PdfAutoPtr<IPDFDestination>(new TestDestination(5, 1, 30, 400, 2)).get()));
        mine->items().emplace_back(new TestBookmark("lost", PdfAutoPtr<IPDFDestination>(new TestDestination(-1)).get()));
        mine->items().emplace_back(new TestBookmark("none", nullptr));
        doc->SetOFDBookmarks(mine.get());
        PdfAutoPtr<IPDFDocument> again = reopen(doc.get());
        QVERIFY(again);
        PdfAutoPtr<IOFDBookmarkList> read(again->GetOFDBookmarks());
        QCOMPARE(read->GetCount(), 3);
        PdfAutoPtr<IPDFIterator<IOFDBookmark*>> r(read->Begin());
        QStringList seen;
        while (r->MoveNext()) {
            PdfAutoPtr<IOFDBookmark> b(r->Current());
            PdfAutoPtr<IPDFDestination> d(b->GetDestination());
            seen << toQString(b->GetName()) + QLatin1Char('@') + (d ? QString::number(d->GetPageIndex()) : QStringLiteral("-"));
            // "甲" is the one bookmark expected to have a target, so the values compared here are
            // those given to it above. Positions may be rounded in the file, hence the tolerance.
            if (d) {
                QCOMPARE(d->GetFitType(), 1);
                QVERIFY(qAbs(d->GetLeft() - 30) < 0.01f);
                QVERIFY(qAbs(d->GetTop() - 400) < 0.01f);
                QCOMPARE(d->GetZoom(), 2.0f);
            }
        }
        QCOMPARE(seen, QStringList({"甲@5", "lost@-", "none@-"}));

        // An empty list removes them all; PDF documents have none.
        again->SetOFDBookmarks(nullptr);
        // An OFD document without bookmarks answers with a list whose count is 0, whereas the PDF
        // below answers with null.
        QCOMPARE(PdfAutoPtr<IOFDBookmarkList>(reopen(again.get())->GetOFDBookmarks())->GetCount(), 0);
        QVERIFY(!PdfAutoPtr<IOFDBookmarkList>(open(readFile(fixture("pdf/minimal-document.pdf")))->GetOFDBookmarks()));
    }

    // An item of another document is refused.
    void foreignItems()
    {
        // The same file is opened twice, so the two documents differ in nothing but identity.
        auto one = open(readFile(fixture("ofd/Page5.ofd")));
        auto two = open(readFile(fixture("ofd/Page5.ofd")));
        PdfAutoPtr<IPDFBookmarkTree> t1(one->GetBookmarkTree()), t2(two->GetBookmarkTree());
        PdfAutoPtr<IPDFBookmark> item(t1->InsertBookmark(nullptr, nullptr));
        QVERIFY(item);
        QVERIFY(!PdfAutoPtr<IPDFBookmark>(t2->InsertBookmark(item.get(), nullptr)));
        t2->RemoveBookmark(item.get());
        // The removal through the wrong tree changed nothing: the inserted item is still in its
        // own document.
        QCOMPARE(dump(t1.get()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestEngineOutline)
#include "tst_engine_outline.moc"
