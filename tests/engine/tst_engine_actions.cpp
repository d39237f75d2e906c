// Document open actions and page open actions of PDF and OFD documents.
#include "EngineTestSupport.h"
#include "OfdTestSupport.h"
#include "PdfBytes.h"
#include "ZipTestReader.h"

#include <QtTest>

#include <vector>

using namespace nsKestrum;
using namespace enginetest;

namespace {

// Checks that the actions run on opening a document or a page are read, replaced and removed alike
// for PDF and OFD. Two builders make documents with nearly the same actions, and walk flattens an
// action list into plain records to compare. The tests that write hand the engine a list and
// destinations implemented here, holding actions from the document's object factory, then save,
// reopen and read again. Most tests run once per format, with the format as their data row.
KESTRUM_ELEMENT_GUID(TestActionsGUID, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
using ProgramActionList =
    CPdfReadOnlyCollectionImpl<IPDFActionList, std::vector<PdfAutoPtr<IPDFAction>>, TestActionsGUID>;

// A destination as the program makes one.
class TestDestination : public CPdfUnknown<IPDFDestination> {
public:
    TestDestination(int page, int fit, float zoom, float left, float top)
        : m_page(page), m_fit(fit), m_zoom(zoom), m_left(left), m_top(top)
    {
    }
    bool QueryInterface(const GUID&, void**) override { return false; }
    // Only page, fit, zoom, left and top carry information; the name is null and the other two
    // edges are zero.
    IPDFByteString* GetName() override { return nullptr; }
    int GetFitType() override { return m_fit; }
    // Counts from 1, whereas GetPageAction takes an index from 0.
    int64_t GetPageIndex() override { return m_page; }
    float GetLeft() override { return m_left; }
    float GetTop() override { return m_top; }
    float GetRight() override { return 0; }
    float GetBottom() override { return 0; }
    float GetZoom() override { return m_zoom; }

private:
    int m_page, m_fit;
    float m_zoom, m_left, m_top;
};

// One action flattened for comparison. The defaults tell what was absent: type -1 is a null
// action, and page 0 means no destination, as destinations count pages from 1.
struct Seen {
    int type = -1;
    int64_t page = 0;
    int fit = 0;
    float zoom = 0, left = 0, top = 0;
    QString uri;
};

// The list's actions in order, read as the program reads them: from the end, backwards.
QList<Seen> walk(IPDFActionList* list)
{
    QList<Seen> seen;
    if (!list)
        return seen;
    // The iterator starts behind the last item, so MovePrevious has to come before the first
    // Current.
    PdfAutoPtr<IPDFIterator<IPDFAction*>> it(list->End());
    while (it->MovePrevious()) {
        PdfAutoPtr<IPDFAction> action(it->Current());
        // A null action still adds a record, so the size of the result equals the length of the
        // list.
        Seen s;
        if (action) {
            s.type = action->GetType();
            PdfAutoPtr<IPDFDestination> dest(action->GetDestination());
            if (dest) {
                s.page = dest->GetPageIndex();
                s.fit = dest->GetFitType();
                s.zoom = dest->GetZoom();
                s.left = dest->GetLeft();
                s.top = dest->GetTop();
            }
            // Read for every type, not just web addresses: a sound action reports its resource ID
            // here.
            s.uri = toQString(action->GetURI());
        }
        // Prepending undoes the backward walk: for A, B it reads B first, then puts A in front of
        // it.
        seen.prepend(s);
    }
    return seen;
}

// Keeps the action objects themselves, so that a test can put them into a new list. The list must
// not be null, unlike in walk.
QList<PdfAutoPtr<IPDFAction>> actionsOf(IPDFActionList* list)
{
    QList<PdfAutoPtr<IPDFAction>> actions;
    PdfAutoPtr<IPDFIterator<IPDFAction*>> it(list->Begin());
    while (it->MoveNext())
        actions.append(PdfAutoPtr<IPDFAction>(it->Current()));
    return actions;
}

// Four A4 pages; opens with a named action then a go-to page 2; page 2 opens a web address
// then goes to page 3.
QByteArray pdfWithActions()
{
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>";
    // The references count on the strings becoming objects 1 to 9 in this order: the pages are 3
    // to 6, the open actions 7 and 8, the actions of page 2 are in 9. So 4 0 R is page 2 and 5 0 R
    // is page 3.
    return pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R /OpenAction 7 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
        page,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /AA << /O 9 0 R >> >>",
        page,
        page,
        "<< /Type /Action /S /Named /N /NextPage /Next 8 0 R >>",
        "<< /Type /Action /S /GoTo /D [4 0 R /XYZ 10 20 2] >>",
        "<< /S /URI /URI (https://example.org/p2) /Next << /S /GoTo /D [5 0 R /Fit] >> >>",
    }, "%PDF-1.7\n");
}

// Three pages with IDs 11, 12, 13; the same actions as the PDF, page 2 also plays a sound.
QByteArray ofdWithActions()
{
    const QByteArray ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    QMap<QString, QByteArray> files = ofdFiles(QByteArray());
    // The CLICK action comes first and must not be reported as an open action; only the two DO
    // actions are. The page IDs differ from the page numbers, so PageID 12 has to be looked up to
    // give page 2.
    files["Doc_0/Document.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document " + ns +
        "><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
        "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes><ofd:MaxUnitID>100</ofd:MaxUnitID></ofd:CommonData>"
        "<ofd:Pages><ofd:Page ID=\"11\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
        "<ofd:Page ID=\"12\" BaseLoc=\"Pages/Page_1/Content.xml\"/>"
        "<ofd:Page ID=\"13\" BaseLoc=\"Pages/Page_2/Content.xml\"/></ofd:Pages>"
        "<ofd:Actions><ofd:Action Event=\"CLICK\"><ofd:URI URI=\"https://example.org/click\"/></ofd:Action>"
        "<ofd:Action Event=\"DO\"><ofd:URI URI=\"https://example.org/open\"/></ofd:Action>"
        "<ofd:Action Event=\"DO\"><ofd:Goto><ofd:Dest Type=\"XYZ\" PageID=\"12\" Left=\"10\" Top=\"20\" "
        "Zoom=\"2\"/></ofd:Goto></ofd:Action></ofd:Actions>"
        "<ofd:VPreferences><ofd:PageMode>UseOutlines</ofd:PageMode></ofd:VPreferences></ofd:Document>";
    const QByteArray empty = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns +
                             "><ofd:Content><ofd:Layer ID=\"3\"/></ofd:Content></ofd:Page>";
    // The sound has no counterpart in the PDF, which is why the tests expect three page actions
    // here and two there.
    files["Doc_0/Pages/Page_1/Content.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page " + ns +
        "><ofd:Content><ofd:Layer ID=\"4\"/></ofd:Content><ofd:Actions>"
        "<ofd:Action Event=\"PO\"><ofd:URI URI=\"https://example.org/p2\"/></ofd:Action>"
        "<ofd:Action Event=\"PO\"><ofd:Goto><ofd:Dest Type=\"Fit\" PageID=\"13\"/></ofd:Goto></ofd:Action>"
        "<ofd:Action Event=\"PO\"><ofd:Sound ResourceID=\"55\"/></ofd:Action></ofd:Actions></ofd:Page>";
    files["Doc_0/Pages/Page_2/Content.xml"] = empty;
    return zipArchive(files);
}

// Points per millimetre, about 2.835, so 10 mm are about 28.35 points.
constexpr float kPt = 72.0f / 25.4f;

} // namespace

// Qt Test runs the private slots as tests and takes their rows from the slot with the same name
// plus _data. The helper reopen stands outside the slots, so it is not run as a test.
class TestEngineActions : public FactoryTest {
    Q_OBJECT

    QByteArray m_saved;

    // Saves to memory and opens the result as a new document. The bytes stay in m_saved, where a
    // test can look into the package itself. A failed save gives a null document and leaves
    // m_saved as it was.
    PdfAutoPtr<IPDFDocument> reopen(IPDFDocument* doc)
    {
        auto* raw = new MemoryStream;
        PdfAutoPtr<IPDFStream> stream(raw);
        if (!doc->Save(stream.get(), nullptr))
            return PdfAutoPtr<IPDFDocument>();
        m_saved = raw->data();
        return open(m_saved);
    }

private slots:
    void fixtureOpenAction()
    {
        auto doc = open(readFile(fixture("pdf/libre-office-link.pdf")));
        QVERIFY(doc);
        PdfAutoPtr<IPDFActionList> list(doc->GetOpenAction());
        const QList<Seen> seen = walk(list.get());
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].type, 0);
        QCOMPARE(seen[0].page, int64_t(1));
        QCOMPARE(seen[0].fit, 1);
        QCOMPARE(seen[0].zoom, 0.0f);
        auto plain = open(readFile(fixture("pdf/minimal-document.pdf")));
        // No actions means a null list, not an empty one.
        QVERIFY(!PdfAutoPtr<IPDFActionList>(plain->GetOpenAction()));
        QVERIFY(!PdfAutoPtr<IPDFActionList>(plain->GetPageAction(0)));
    }

    // The rows for both formats; the other tests with rows call this too.
    void readActions_data()
    {
        QTest::addColumn<bool>("ofd");
        QTest::newRow("pdf") << false;
        QTest::newRow("ofd") << true;
    }

    void readActions()
    {
        QFETCH(bool, ofd);
        auto doc = open(ofd ? ofdWithActions() : pdfWithActions());
        QVERIFY(doc);
        PdfAutoPtr<IPDFActionList> list(doc->GetOpenAction());
        const QList<Seen> open = walk(list.get());
        QCOMPARE(open.size(), 2);
        // The first action differs by format: a web address (2) in the OFD, a named action (3) in
        // the PDF.
        QCOMPARE(open[0].type, ofd ? 2 : 3);
        if (ofd)
            QCOMPARE(open[0].uri, QStringLiteral("https://example.org/open"));
        QCOMPARE(open[1].type, 0);
        QCOMPARE(open[1].page, int64_t(2));
        QCOMPARE(open[1].fit, 1);
        QCOMPARE(open[1].zoom, 2.0f);
        // Page space: OFD millimetres from the top-left become points from the bottom-left.
        const float left = ofd ? 10 * kPt : 10.0f;
        // OFD measures down from the top of a page 297 mm high, so 20 mm become 277 mm from the
        // bottom, about 785.2 points. The PDF value is already in page space and stays 20.
        const float top = ofd ? (297 - 20) * kPt : 20.0f;
        QVERIFY(qAbs(open[1].left - left) < 0.01f);
        QVERIFY(qAbs(open[1].top - top) < 0.01f);

        // Index 1 is the second page, the only one with actions in either document.
        PdfAutoPtr<IPDFActionList> pageList(doc->GetPageAction(1));
        const QList<Seen> page = walk(pageList.get());
        QCOMPARE(page.size(), ofd ? 3 : 2);
        QCOMPARE(page[0].type, 2);
        QCOMPARE(page[0].uri, QStringLiteral("https://example.org/p2"));
        QCOMPARE(page[1].type, 0);
        QCOMPARE(page[1].page, int64_t(3));
        // Fit type 2 is the whole page, as opposed to 1 for the position with zoom above.
        QCOMPARE(page[1].fit, 2);
        if (ofd) {
            QCOMPARE(page[2].type, 12);
            QCOMPARE(page[2].uri, QStringLiteral("55"));
        }
        QVERIFY(!PdfAutoPtr<IPDFActionList>(doc->GetPageAction(0)));
        QVERIFY(!PdfAutoPtr<IPDFActionList>(doc->GetPageAction(-1)));
        QVERIFY(!PdfAutoPtr<IPDFActionList>(doc->GetPageAction(99)));
        // The cast comes before the shift because 2^40 does not fit in a 32-bit int.
        QVERIFY(!PdfAutoPtr<IPDFActionList>(doc->GetPageAction(int64_t(1) << 40)));
    }

    void setOpenAction_data() { readActions_data(); }

    // A new go-to followed by an engine action passed back unchanged: the order, the page, the
    // zoom and the point all survive, also a save.
    void setOpenAction()
    {
        QFETCH(bool, ofd);
        auto doc = open(ofd ? ofdWithActions() : pdfWithActions());
        QVERIFY(doc);
        PdfAutoPtr<IPDFObjectFactory> objects(doc->GetObjectFactory());
        QVERIFY(objects);
        // The factory answers a type it does not make with null, not with an empty action.
        QVERIFY(!PdfAutoPtr<IPDFAction>(objects->CreateAction(7)));
        PdfAutoPtr<IPDFActionList> current(doc->GetOpenAction());
        const QList<PdfAutoPtr<IPDFAction>> old = actionsOf(current.get());
        QCOMPARE(old.size(), 2);

        PdfAutoPtr<IPDFAction> go(objects->CreateAction(0));
        QVERIFY(go);
        PdfAutoPtr<IPDFDestination> dest(new TestDestination(3, 1, 1.5f, 72.0f, 700.0f));
        go->SetDestination(dest.get());
        // The raw pointer is kept to reach items(), which the interface pointer does not offer;
        // hold owns the list.
        auto* list = new ProgramActionList;
        PdfAutoPtr<IPDFActionList> hold(list);
        list->items().push_back(go);
        list->items().push_back(PdfAutoPtr<IPDFAction>()); // skipped
        // The old go-to to page 2 is left out, so a list that was extended instead of replaced
        // would fail the size check below.
        list->items().push_back(old[0]);
        doc->SetOpenAction(list);

        // The first round reads the document just changed, the second the saved and reopened one,
        // with the same expectations.
        for (int round = 0; round < 2; ++round) {
            PdfAutoPtr<IPDFActionList> now(doc->GetOpenAction());
            const QList<Seen> seen = walk(now.get());
            QCOMPARE(seen.size(), 2);
            QCOMPARE(seen[0].type, 0);
            QCOMPARE(seen[0].page, int64_t(3));
            QCOMPARE(seen[0].fit, 1);
            QCOMPARE(seen[0].zoom, 1.5f);
            // The tolerance leaves room for rounding, as OFD stores millimetres: 72 points are
            // 25.4 mm and have to come back as 72.
            QVERIFY2(qAbs(seen[0].left - 72.0f) < 0.01f, qPrintable(QString::number(seen[0].left)));
            QVERIFY2(qAbs(seen[0].top - 700.0f) < 0.01f, qPrintable(QString::number(seen[0].top)));
            QCOMPARE(seen[1].type, ofd ? 2 : 3);
            if (ofd)
                QCOMPARE(seen[1].uri, QStringLiteral("https://example.org/open"));
            if (round == 0) {
                // From here on doc is the reopened document, so the removal after the loop starts
                // from a saved list.
                doc = reopen(doc.get());
                QVERIFY(doc);
            }
            if (round == 0 && ofd) {
                // Other events stay; Actions keeps its place before VPreferences.
                const QByteArray xml = zipEntries(m_saved).value("Doc_0/Document.xml");
                QVERIFY(xml.contains("Event=\"CLICK\""));
                QVERIFY(xml.indexOf("<ofd:Actions>") < xml.indexOf("<ofd:VPreferences>"));
                // Two DO actions were there and two were set, so a leftover old one would raise
                // the count.
                QCOMPARE(xml.count("Event=\"DO\""), 2);
            }
        }
        // Page actions are untouched; an empty list removes the open actions.
        QCOMPARE(walk(PdfAutoPtr<IPDFActionList>(doc->GetPageAction(1)).get()).size(), ofd ? 3 : 2);
        doc->SetOpenAction(nullptr);
        QVERIFY(!PdfAutoPtr<IPDFActionList>(doc->GetOpenAction()));
        // Saved once more to show that the removal reaches the file and not just the open
        // document.
        auto again = reopen(doc.get());
        QVERIFY(again);
        QVERIFY(!PdfAutoPtr<IPDFActionList>(again->GetOpenAction()));
    }

    // Actions made by the object factory, for a document that had none.
    void newActionKinds_data() { readActions_data(); }

    void newActionKinds()
    {
        QFETCH(bool, ofd);
        auto doc = open(readFile(fixture(ofd ? "ofd/Page5.ofd" : "pdf/pdflatex-4-pages.pdf")));
        QVERIFY(doc);
        PdfAutoPtr<IPDFObjectFactory> objects(doc->GetObjectFactory());
        PdfAutoPtr<IPDFAction> web(objects->CreateAction(2));
        // The last character is outside ASCII, so the address also shows whether its encoding
        // survives writing and reading.
        PdfAutoPtr<IPDFByteString> address(new ByteText("https://example.org/网"));
        web->SetWebAddress(address.get());
        PdfAutoPtr<IPDFAction> go(objects->CreateAction(0));
        PdfAutoPtr<IPDFDestination> dest(new TestDestination(2, 2, 0, 0, 0));
        go->SetDestination(dest.get());
        auto* list = new ProgramActionList;
        PdfAutoPtr<IPDFActionList> hold(list);
        // A go-to to a page the document does not have is not written.
        PdfAutoPtr<IPDFAction> nowhere(objects->CreateAction(0));
        PdfAutoPtr<IPDFDestination> missing(new TestDestination(99, 1, 1, 0, 0));
        nowhere->SetDestination(missing.get());
        list->items().push_back(web);
        list->items().push_back(go);
        // Placed last, so the two valid actions keep positions 0 and 1 when this one is dropped.
        list->items().push_back(nowhere);
        doc->SetOpenAction(list);
        auto again = reopen(doc.get());
        QVERIFY(again);
        const QList<Seen> seen = walk(PdfAutoPtr<IPDFActionList>(again->GetOpenAction()).get());
        // Three actions went in and two come back, the go-to to page 99 being the one left out.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].type, 2);
        QCOMPARE(seen[0].uri, QStringLiteral("https://example.org/网"));
        QCOMPARE(seen[1].type, 0);
        QCOMPARE(seen[1].page, int64_t(2));
        QCOMPARE(seen[1].fit, 2);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEngineActions)
#include "tst_engine_actions.moc"
