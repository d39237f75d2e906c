// Click actions of the page content: the region test, the hit test on a real view of an OFD
// document whose objects carry actions, and the select tool following them.
#include "../view/ViewTestSupport.h"
#include "../engine/OfdActionSupport.h"

#include "document/DocumentActions.h"
#include "document/PageTransform.h"
#include "document/PdfValueObjects.h"
#include "tools/ContentActionHitTester.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/PageGraphicsItem.h"

#include <QtTest>

using namespace viewtest;
using namespace nsKestrum;
using nsPdfProtocol::CPdfPathItems_Realize;
using nsPdfProtocol::PdfPathItem;

Q_DECLARE_METATYPE(QVector<PdfPathItem>)

namespace {

void mouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

QString firstUri(IPDFActionList* list)
{
    PdfAutoPtr<IPDFIterator<IPDFAction*>> it(list ? list->Begin() : nullptr);
    if (!it || !it->MoveNext())
        return QString();
    const PdfAutoPtr<IPDFByteString> uri(PdfAutoPtr<IPDFAction>(it->Current())->GetURI());
    return uri ? QString::fromUtf8(uri->GetData(), uri->GetLength()) : QString();
}

PdfPathItem move(float x, float y) { return {x, y, PathPointMoveTo}; }
PdfPathItem line(float x, float y) { return {x, y, PathPointLineTo}; }
PdfPathItem curve(float x, float y) { return {x, y, PathPointCurveTo}; }

} // namespace

class TestContentActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void regionTest_data();
    void regionTest();
    void hitOnAnOfdPage();
    void selectToolFollowsTheAction();
    void selectedTextNamesItsCustomTags();

private:
    // The document of actionOfdFiles() on a view; the first page rendered.
    bool openActions(ViewFixture* f, int id)
    {
        if (!f->open(QStringLiteral("actions.ofd"), id, enginetest::zipArchive(enginetest::actionOfdFiles()),
                     QSize(1000, 800)))
            return false;
        PageGraphicsItem* page = f->scene->pageItem(0);
        return QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout);
    }
    // A page-space point of the first page in viewport pixels.
    static QPoint viewPoint(ViewFixture& f, const QPointF& pagePoint)
    {
        PageGraphicsItem* page = f.scene->pageItem(0);
        return f.view->mapFromScene(page->mapToScene(page->pageContext()->mapPointFromPage(pagePoint)));
    }

    opentest::WorkerThread m_worker;
};

void TestContentActions::regionTest_data()
{
    QTest::addColumn<QVector<PdfPathItem>>("region");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("hit");
    const QVector<PdfPathItem> square{move(10, 10), line(20, 10), line(20, 20), line(10, 20)};
    QTest::newRow("inside a square") << square << QPointF(15, 15) << true;
    QTest::newRow("outside a square") << square << QPointF(25, 15) << false;
    // The closing edge from the last point back to the start counts as an edge of the area.
    QTest::newRow("just outside the closing edge") << square << QPointF(9.996, 15) << true;
    const QVector<PdfPathItem> segment{move(0, 50), line(100, 50)};
    QTest::newRow("on a segment") << segment << QPointF(40, 50) << true;
    QTest::newRow("just beside a segment") << segment << QPointF(40, 51) << false;
    QTest::newRow("past a segment's end") << segment << QPointF(100.02, 50) << false;
    // The last point repeats the start: the tolerance segment ends at the one before it.
    const QVector<PdfPathItem> closedLine{move(0, 0), line(30, 0), line(0, 0)};
    QTest::newRow("closed segment") << closedLine << QPointF(20, 0) << true;
    // A trailing group of two curve points is a quadratic curve through the area.
    const QVector<PdfPathItem> quad{move(0, 0), line(40, 0), curve(40, 40), curve(0, 40)};
    QTest::newRow("trailing quadratic") << quad << QPointF(30, 20) << true;
    // One trailing curve point is left out: the area is the triangle.
    const QVector<PdfPathItem> single{move(0, 0), line(40, 0), line(40, 40), curve(-40, 80)};
    QTest::newRow("trailing single curve point") << single << QPointF(5, 30) << false;
    // Fewer than two distinct points never hit, not even on the way to the origin.
    QTest::newRow("one point") << QVector<PdfPathItem>{move(50, 50)} << QPointF(25, 25) << false;
    QTest::newRow("one point on itself") << QVector<PdfPathItem>{move(50, 50)} << QPointF(50, 50) << false;
    QTest::newRow("repeated point") << QVector<PdfPathItem>{move(50, 50), line(50, 50), line(50, 50)} << QPointF(50, 50)
                                    << false;
    QTest::newRow("empty") << QVector<PdfPathItem>{} << QPointF(0, 0) << false;
}

void TestContentActions::regionTest()
{
    QFETCH(QVector<PdfPathItem>, region);
    QFETCH(QPointF, point);
    QFETCH(bool, hit);
    PdfAutoPtr<IPDFPathItems> items(new CPdfPathItems_Realize(region));
    QCOMPARE(ContentActionHitTester::regionContains(items.get(), point), hit);
    QVERIFY(!ContentActionHitTester::regionContains(nullptr, point));
}

void TestContentActions::hitOnAnOfdPage()
{
    ViewFixture f;
    QVERIFY(openActions(&f, 301));
    PageGraphicsItem* page = f.scene->pageItem(0);
    auto hit = [page](double x, double y) {
        const QPointF item = page->pageContext()->mapPointFromPage(enginetest::mmToPageSpace(x, y));
        return firstUri(ContentActionHitTester(page).hitTest(item).get());
    };
    // Where the two regions overlap, the object first in content order wins.
    QCOMPARE(hit(60, 28), QStringLiteral("https://example.com/first"));
    QCOMPARE(hit(21, 21), QStringLiteral("https://example.com/first"));
    // The path without a region of its own is hit on its boundary box.
    QCOMPARE(hit(85, 40), QStringLiteral("https://example.com/block"));
    // The square without actions and the empty page find nothing.
    QCOMPARE(hit(130, 130), QString());
    QCOMPARE(hit(150, 250), QString());
    QVERIFY(!ContentActionHitTester(nullptr).hitTest(QPointF(100, 100)));

    // The second page is below the view and not rendered: nothing is searched there.
    PageGraphicsItem* second = f.scene->pageItem(1);
    QVERIFY(!second->isImageReady());
    const QPointF onAction = second->pageContext()->mapPointFromPage(enginetest::mmToPageSpace(85, 40));
    QVERIFY(!ContentActionHitTester(second).hitTest(onAction));
}

void TestContentActions::selectToolFollowsTheAction()
{
    ViewFixture f;
    QVERIFY(openActions(&f, 302));
    f.document->setView(f.view.get());
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    QVERIFY(tool);
    QSignalSpy followed(f.document.get(), &DocumentDetail::sigPageClickAction);
    QWidget* viewport = f.view->viewport();

    // Hovering the action off any text shows the pointing hand; off it, the arrow.
    const QPoint onBlock = viewPoint(f, enginetest::mmToPageSpace(85, 40));
    mouse(viewport, QEvent::MouseMove, onBlock, Qt::NoButton, Qt::NoButton);
    QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);
    const QPoint empty = viewPoint(f, enginetest::mmToPageSpace(150, 250));
    mouse(viewport, QEvent::MouseMove, empty, Qt::NoButton, Qt::NoButton);
    QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);

    // A click runs the list's last action.
    const QPoint overlap = viewPoint(f, enginetest::mmToPageSpace(60, 28));
    mouse(viewport, QEvent::MouseButtonPress, overlap, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, overlap, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(followed.count(), 1);
    auto record = followed.first().at(0).value<PageOpenAction::Ptr>();
    QCOMPARE(record->kind, int(PageOpenAction::WebLink));
    QCOMPARE(record->linkText, QStringLiteral("https://example.com/second"));

    mouse(viewport, QEvent::MouseButtonPress, onBlock, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, onBlock, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(followed.count(), 2);
    record = followed.last().at(0).value<PageOpenAction::Ptr>();
    QCOMPARE(record->linkText, QStringLiteral("https://example.com/block"));

    // A click off every action follows nothing.
    mouse(viewport, QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, empty, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(followed.count(), 2);
}

// The text object's ID is its custom-tag id; the paths beside it are not text.
void TestContentActions::selectedTextNamesItsCustomTags()
{
    ViewFixture f;
    QVERIFY(openActions(&f, 303));
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(page->pdfTextSelector(true) && page->pdfTextSelector(true)->GetCharCount() > 0);
    MultiPageTextSelection selection(f.view.get());
    QVERIFY(selection.customTagIds().empty());
    selection.pageSelection(page)->selectAll();
    QCOMPARE(selection.pageSelection(page)->customTagIds(), QList<int>({10}));
    const std::map<int, std::set<int>> ids = selection.customTagIds();
    QCOMPARE(int(ids.size()), 1);
    QCOMPARE(ids.begin()->first, 0);
    QCOMPARE(ids.begin()->second, std::set<int>({10}));
}

LEXVANE_VIEW_TEST_MAIN(TestContentActions)
#include "tst_xvfb_contentactions.moc"
