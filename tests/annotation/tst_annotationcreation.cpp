// Creating annotations on the pages of open documents of both formats as the tools do (on the
// worker, while the GUI waits), what the new annotations carry, how they show in the page
// view, and finding them again under a point.
#include "AnnotationTestSupport.h"
#include "AnnotationViewSupport.h"

#include "../view/ViewTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/AnnotationHitTester.h"
#include "annotation/LineAnnotation.h"
#include "annotation/RegionAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "view/PageGraphicsItem.h"

#include <QJsonDocument>
#include <QRegularExpression>

using namespace annottest;
using namespace nsKestrum;

namespace {

// Runs a creation on the worker while this thread waits, as the tools do.
PageAnnotation::Ptr onWorker(const std::function<PageAnnotation::Ptr()>& create)
{
    // The local is captured by reference and filled by the second callable, so this relies on
    // sync() returning only after that callable has run. It stays null when the creation yields
    // nothing.
    PageAnnotation::Ptr result;
    DocumentWorker::instance()->sync<PageAnnotation::Ptr>(create, [&](PageAnnotation::Ptr p) { result = std::move(p); });
    return result;
}

void writeStyle(int type, const QJsonObject& style)
{
    const QString path = styleFile(type);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{Annotation::typeName(type), style}}).toJson());
}

bool isPdfDate(const QString& text)
{
    // The machine's own offset from UTC.
    static const QRegularExpression pattern(QStringLiteral("^D:\\d{14}[+-]\\d{2}'\\d{2}'$"));
    // The pattern alone would let month 13 through, so the conversion has to accept the text too.
    // The last seven characters are the offset (sign, hours and minutes with their apostrophes, as
    // in +02'00') and must equal the current local offset.
    return pattern.match(text).hasMatch() && pdfDateToDateTime(text).isValid()
        && text.right(7) == pdfDateString(QDateTime::currentDateTime()).right(7);
}

} // namespace

// All tests but the one for the caret box open a page of their own and create on the worker
// thread, which runs from initTestCase() to cleanupTestCase().
class TestAnnotationCreation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase()
    {
        removeStyleFiles();
        m_worker.stop();
    }
    // Runs before every test function and every data row, so a style written by one of them cannot
    // change the widths or colours another expects.
    void init() { removeStyleFiles(); }

    void familiesShowOnBothFormats_data();
    void familiesShowOnBothFormats();
    void markupOverSeveralLines();
    void arrowStaysAnArrowAfterSaving_data();
    void arrowStaysAnArrowAfterSaving();
    void defaultStyleNeverMovesTheGeometry();
    void nothingWithoutAPage();
    void caretStandsOnTheTextEnd();
    void hitTesting_data();
    void hitTesting();

private:
    opentest::WorkerThread m_worker;
    // Incremented before use, so the first page opened gets 101 and no two pages share an id, data
    // rows included.
    int m_nextId = 100;
};

void TestAnnotationCreation::familiesShowOnBothFormats_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::newRow("pdf") << false;
    QTest::newRow("ofd") << true;
}

void TestAnnotationCreation::familiesShowOnBothFormats()
{
    QFETCH(bool, ofd);
    OpenPage page;
    QVERIFY(page.open(ofd, ++m_nextId));
    AnnotationCreator creator = page.creator();

    struct Made {
        PageAnnotation::Ptr annotation;
        int type;
        QRectF area; // page space, where it must show
    };
    QList<Made> made;
    const auto add = [&](PageAnnotation::Ptr annotation, int type, const QRectF& area) {
        made.append({std::move(annotation), type, area});
    };
    // The drag goes from y 800 down by 60, so the rectangle covers y 740 to 800 and the expected
    // area is the same box with a positive height.
    add(onWorker([&] { return creator.createRectangle(QRectF(50, 800, 100, -60)); }), 7, QRectF(50, 740, 100, 60));
    add(onWorker([&] { return creator.createOval(QRectF(200, 740, 100, 60)); }), 8, QRectF(200, 740, 100, 60));
    add(onWorker([&] { return creator.createLine(QLineF(350, 770, 450, 770)); }), 10, QRectF(350, 765, 100, 10));
    add(onWorker([&] { return creator.createArrow(QLineF(350, 700, 450, 740)); }), 9, QRectF(350, 700, 100, 40));
    add(onWorker([&] { return creator.createPolygon(QPolygonF({{50, 600}, {150, 600}, {100, 680}})); }), 11,
        QRectF(50, 595, 100, 90));
    // The bulges reach past the vertices, so the triangle's box of x 200 to 300 and y 600 to 680
    // is widened by 10 on every side.
    add(onWorker([&] { return creator.createCloud(QPolygonF({{200, 600}, {300, 600}, {250, 680}})); }), 13,
        QRectF(190, 590, 120, 100));
    add(onWorker([&] { return creator.createPolyline(QPolygonF({{350, 600}, {400, 680}, {450, 600}})); }), 12,
        QRectF(345, 595, 110, 90));
    add(onWorker([&] { return creator.createInk({{{50, 500}, {100, 550}, {150, 500}}}); }), 20,
        QRectF(45, 495, 110, 60));
    // The text ends at x 200 + 40 = 240. The area reaches 10 to either side of that edge, over the
    // text's height from 500 to 520.
    add(onWorker([&] { return creator.createInsertCaret(QRectF(200, 520, 40, -20)); }), 6, QRectF(230, 500, 20, 20));
    add(onWorker([&] { return creator.createTextMarkup(TextMarkupHighlight, {QRectF(50, 440, 100, -12)}); }), 1,
        QRectF(50, 428, 100, 12));
    // The text covers y 428 to 440 and the area is the strip from 426 to 430 around its lower
    // edge, so a line drawn through the text would not count.
    add(onWorker([&] { return creator.createTextMarkup(TextMarkupUnderline, {QRectF(200, 440, 100, -12)}); }), 2,
        QRectF(200, 426, 100, 4));
    add(onWorker([&] { return creator.createAreaHighlight(QRectF(350, 400, 100, 50)); }), 5, QRectF(350, 400, 100, 50));
    add(onWorker([&] { return creator.createLink({QRectF(50, 330, 100, -30)}); }), 18, QRectF(49, 299, 102, 32));

    for (int i = 0; i < made.size(); ++i) {
        const Made& m = made[i];
        QVERIFY2(m.annotation, qPrintable(QString("type %1").arg(m.type)));
        QCOMPARE(m.annotation->pageItem(), page.item);
        QCOMPARE(m.annotation->pageIndex(), 0);
        // New annotations go to the end of the page's list, so the index equals the order of
        // creation. A creation that added two entries would shift all that follow.
        QCOMPARE(m.annotation->indexInPage(), i);
        // The area highlight reads back as the highlight it is stored as.
        QCOMPARE(int(m.annotation->type()), m.type == 5 ? 1 : m.type);
        const Annotation::Ptr typed = m.type == 5 ? m.annotation->createTextMarkupAnnotation(true)
                                                  : m.annotation->createAnnotation();
        QCOMPARE(int(typed->type()), m.type);
        QVERIFY(isPdfDate(typed->modifiedDate()));
        const auto markup = typed->markupDescription();
        if (m.type == AnnotationType::Link) {
            QVERIFY(markup->author().isEmpty());
            QVERIFY(markup->subject().isEmpty());
            QVERIFY(markup->creationDate().isEmpty());
        } else {
            // The author is the last component of the home directory's path, so the expected value
            // depends on the account running the test.
            QCOMPARE(markup->author(), QDir(QDir::homePath()).dirName());
            QCOMPARE(markup->subject(), Annotation::typeName(m.type));
            QVERIFY(isPdfDate(markup->creationDate()));
        }
    }
    // The comparison with typeName() above would also pass if both sides were wrong in the same
    // way; this pins one subject to its literal text.
    QCOMPARE(made[0].annotation->createAnnotation()->markupDescription()->subject(), QStringLiteral("矩形"));

    // Each shows where it was drawn once the page is rendered again.
    const QImage before = page.item->image();
    // Creating alone does not repaint: the item keeps its blank image until rerender(), so the ink
    // counted below comes from the annotations.
    QCOMPARE(enginetest::inkPixels(before), 0);
    const QImage after = page.rerender();
    QVERIFY(!after.isNull());
    for (const Made& m : made) {
        const int pixels = enginetest::inkPixels(after, page.imageArea(m.area));
        QVERIFY2(pixels > 20, qPrintable(QString("type %1: %2 pixels in %3").arg(m.type).arg(pixels).arg(QString::fromUtf8(describe(page.imageArea(m.area))))));
    }
}

void TestAnnotationCreation::markupOverSeveralLines()
{
    OpenPage page;
    QVERIFY(page.open(false, ++m_nextId));
    AnnotationCreator creator = page.creator();
    // The lines cover y 428 to 440 and 413 to 425, so their union runs from 413 to 440, 27 high,
    // and is as wide as the longer line.
    const QVector<QRectF> lines{QRectF(50, 440, 200, -12), QRectF(50, 425, 120, -12)};
    const PageAnnotation::Ptr strikeout = onWorker([&] { return creator.createTextMarkup(TextMarkupStrikeout, lines); });
    QVERIFY(strikeout);
    QCOMPARE(strikeout->type(), AnnotationType::Strikeout);
    const auto appearance = strikeout->createAnnotation()->appearance();
    QCOMPARE(appearance->asTextMarkupAppearance()->points().size(), 8);
    QVERIFY(near(appearance->boundingRect(), QRectF(50, 413, 200, 27)));
    QCOMPARE(page.document->pdfDocument(), strikeout->pdfDocument());
    QCOMPARE(enginetest::entries(enginetest::pageAnnots(page.document->pdfDocument().get()).get()).size(), 1);
}

void TestAnnotationCreation::arrowStaysAnArrowAfterSaving_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::newRow("pdf") << false;
    QTest::newRow("ofd") << true;
}

void TestAnnotationCreation::arrowStaysAnArrowAfterSaving()
{
    QFETCH(bool, ofd);
    OpenPage page;
    QVERIFY(page.open(ofd, ++m_nextId));
    AnnotationCreator creator = page.creator();
    const PageAnnotation::Ptr arrow = onWorker([&] { return creator.createArrow(QLineF(100, 100, 300, 200)); });
    QVERIFY(arrow);
    QCOMPARE(int(arrow->type()), 9);

    EngineDocument reopened;
    // Reading the saved bytes into a second document shows that the arrow is recognised by what is
    // stored, not by objects still in memory.
    QVERIFY(reopened.open(enginetest::saved(page.document->pdfDocument().get()), ofd));
    const QList<PageAnnotation::Ptr> all = reopened.all();
    QCOMPARE(all.size(), 1);
    QCOMPARE(int(all[0]->type()), 9);
    const Annotation::Ptr typed = all[0]->createAnnotation();
    QVERIFY(std::dynamic_pointer_cast<ArrowAnnotation>(typed));
    const auto line = typed->appearance()->asLineAppearance();
    // The start keeps ending 9, which adds nothing to the outline; the arrow head is the 4 at the
    // end.
    QCOMPARE(line->lineEndings(), qMakePair(9, 4));
    QVERIFY(near(QVector<QPointF>{line->line().p1(), line->line().p2()}, {{100, 100}, {300, 200}}));
}

void TestAnnotationCreation::defaultStyleNeverMovesTheGeometry()
{
    OpenPage page;
    QVERIFY(page.open(true, ++m_nextId));
    AnnotationCreator creator = page.creator();
    // The creator exists already, so the styles have to be read when an annotation is created and
    // not in its constructor.
    writeStyle(AnnotationType::Line, {{"BorderWidth", 5}, {"EndPointStyle", 2}});
    // As a signed 32-bit value, -16776961 is 0xFF0000FF, alpha 255 and blue 255, which the last
    // check compares with Qt::blue.
    writeStyle(AnnotationType::Rectangle, {{"BorderWidth", 2}, {"Effect", 0}, {"FillColor", -16776961}});

    const PageAnnotation::Ptr line = onWorker([&] { return creator.createLine(QLineF(100, 100, 300, 100)); });
    const auto lineAppearance = line->createAnnotation()->appearance()->asLineAppearance();
    QVERIFY(near(QVector<QPointF>{lineAppearance->line().p1(), lineAppearance->line().p2()}, {{100, 100}, {300, 100}}));
    QCOMPARE(lineAppearance->lineEndings(), qMakePair(9, 2));
    QCOMPARE(lineAppearance->border()->width(), 5.0f);

    // Dragged up and to the left: the cloudy rectangle still grows around what was drawn.
    const PageAnnotation::Ptr rectangle = onWorker([&] { return creator.createRectangle(QRectF(300, 500, -200, -100)); });
    const auto region = rectangle->createAnnotation()->appearance()->asRegionAppearance();
    QVERIFY(region->border()->isCloudy());
    // The drag covers x 100 to 300 and y 400 to 500. A margin of 11 on every side gives 89 to 311
    // and 389 to 511, so 222 by 122.
    QVERIFY2(near(region->boundingRect(), QRectF(89, 389, 222, 122)), describe(region->boundingRect()));
    QCOMPARE(region->fillColor(), QColor(Qt::blue));
}

void TestAnnotationCreation::nothingWithoutAPage()
{
    OpenPage page;
    QVERIFY(page.open(false, ++m_nextId));
    // One creator gets an item for page index 5, the other a real item but no document. Both
    // creations must come back null and leave no entry on the open page.
    PageGraphicsItem missing(5, QSizeF(100, 100), page.document.get(), nullptr);
    AnnotationCreator beyond(page.document->pdfDocument(), &missing);
    QVERIFY(!onWorker([&] { return beyond.createRectangle(QRectF(0, 0, 10, 10)); }));
    AnnotationCreator noDocument(PdfAutoPtr<IPDFDocument>(), page.item);
    QVERIFY(!onWorker([&] { return noDocument.createOval(QRectF(0, 0, 10, 10)); }));
    QCOMPARE(enginetest::entries(enginetest::pageAnnots(page.document->pdfDocument().get()).get()).size(), 0);
}

void TestAnnotationCreation::caretStandsOnTheTextEnd()
{
    const QRectF caret = AnnotationCreator::caretRect(QRectF(10, 20, 30, 10));
    // The text ends at x 10 + 30 = 40 and the box is centred there: 6.5 to either side gives 33.5
    // to 46.5, with the text's own height.
    QVERIFY(near(caret, QRectF(33.5, 20, 13, 10), 1e-5));
    // A page-space text rectangle (negative height) gives the same box.
    QVERIFY(near(AnnotationCreator::caretRect(QRectF(10, 30, 30, -10)), QRectF(33.5, 20, 13, 10), 1e-5));
}

void TestAnnotationCreation::hitTesting_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::newRow("pdf") << false;
    QTest::newRow("ofd") << true;
}

void TestAnnotationCreation::hitTesting()
{
    QFETCH(bool, ofd);
    OpenPage page;
    QVERIFY(page.open(ofd, ++m_nextId));
    // The fill makes the whole inside of a rectangle hit. Without it only the border would, and
    // the points below lie well inside.
    writeStyle(AnnotationType::Rectangle, {{"FillColor", -16711936}});
    AnnotationCreator creator = page.creator();
    const PageAnnotation::Ptr lower = onWorker([&] { return creator.createRectangle(QRectF(100, 600, 200, 100)); });
    // The rectangles share x 200 to 300 and y 650 to 700, and the point (250, 675) is the middle
    // of that overlap.
    const PageAnnotation::Ptr upper = onWorker([&] { return creator.createRectangle(QRectF(200, 650, 200, 100)); });
    const PageAnnotation::Ptr line = onWorker([&] { return creator.createLine(QLineF(100, 300, 400, 500)); });
    QVERIFY(lower && upper && line);

    const AnnotationHitTester tester(page.item);
    const QPointF overlap = page.itemPoint(QPointF(250, 675));
    const PageAnnotation::Ptr hit = tester.hitTest(overlap);
    // The tester returns an object of its own, so identity is asked with isSame() and not by
    // comparing pointers. Unlike the created one it has no page item, but both share one lock.
    QVERIFY(PageAnnotation::isSame(hit, upper));
    QVERIFY(!hit->pageItem());
    QCOMPARE(hit->pageIndex(), 0);
    QCOMPARE(hit->lock(), upper->lock());
    const QList<PageAnnotation::Ptr> all = tester.hitTestAll(overlap);
    // Topmost first: the annotation created later comes before the one it covers.
    QCOMPARE(all.size(), 2);
    QVERIFY(PageAnnotation::isSame(all[0], upper));
    QVERIFY(PageAnnotation::isSame(all[1], lower));
    QVERIFY(PageAnnotation::isSame(tester.hitTest(page.itemPoint(QPointF(150, 610))), lower));
    QVERIFY(!tester.hitTest(page.itemPoint(QPointF(50, 50))));
    // Inside the line's rectangle but away from its stroke.
    QVERIFY(!tester.hitTest(page.itemPoint(QPointF(150, 480))));
    QVERIFY(PageAnnotation::isSame(tester.hitTest(page.itemPoint(QPointF(250, 400))), line));

    // The rubber band's walk on this thread, with a predicate of its own.
    const auto selectable = tester.findAll([](const PageAnnotation::Ptr& a) { return a->createAnnotation()->isSelectable(); });
    QCOMPARE(selectable.size(), 3);
    QVERIFY(PageAnnotation::isSame(selectable.first(), line));

    // Before the page's image has arrived nothing is searched.
    page.item->clearCache();
    // The same point hit two annotations before, so the empty results come from the dropped image
    // alone.
    QVERIFY(!tester.hitTest(overlap));
    QVERIFY(tester.hitTestAll(overlap).isEmpty());
    QVERIFY(!AnnotationHitTester(nullptr).hitTest(overlap));
}

LEXVANE_VIEW_TEST_MAIN(TestAnnotationCreation)
#include "tst_annotationcreation.moc"
