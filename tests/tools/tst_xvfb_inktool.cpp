// The ink tool, the ink item and the ink eraser on real views over PDF and OFD pages: strokes
// drawn, clicked and dropped over a page gap; straight strokes moved and resized; parts of
// strokes erased and whole inks removed, with undo; ink saved and opened again.
#include "../items/ShapeTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/InkAnnotation.h"
#include "document/PageTransform.h"
#include "history/UndoStack.h"
#include "items/InkGraphicsItem.h"
#include "items/ShapeVertexHandleItem.h"
#include "tools/AnnotationCreation.h"
#include "tools/InkCursorHandler.h"
#include "tools/InkEraserCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/GraphicsHelpers.h"
#include "view/PageGraphicsItem.h"

#include <QFile>
#include <QtTest>

#include <cmath>

using namespace viewtest;
using namespace shapetest;

namespace {

// Copies the stroke list out under the annotation's read lock, as the worker may be editing the
// same annotation. The result is empty when the annotation is no ink or has no appearance, so
// callers check the stroke count before they index.
InkStrokes strokesOf(const PageAnnotation::Ptr& annotation)
{
    QReadLocker locker(annotation->lock());
    const auto typed = annotation->createInkAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asInkAppearance()->inkList() : InkStrokes();
}

// The tests rely on the order of this list: new inks come after those of the fixture, so
// mid(before) and last() pick out what a test has added.
QList<PageAnnotation::Ptr> inksOf(PageGraphicsItem* page)
{
    return annotationsOf(page, AnnotationType::Ink);
}

bool allFinite(const InkStrokes& strokes)
{
    for (const QVector<QPointF>& stroke : strokes) {
        for (const QPointF& p : stroke) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                return false;
        }
    }
    return true;
}

// The stroke count and the point count of each stroke must match exactly; the tolerance applies to
// the distance between points, in page units. A NaN distance is not greater than the tolerance and
// would pass as equal, which is why the straight stroke test calls allFinite first.
bool samePoints(const InkStrokes& a, const InkStrokes& b, double tolerance = 0.01)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size())
            return false;
        for (int j = 0; j < a[i].size(); ++j) {
            if (QLineF(a[i][j], b[i][j]).length() > tolerance)
                return false;
        }
    }
    return true;
}

// Text for failure messages: points as "(1 2) (3 4)", strokes parted by " | ".
QString describe(const InkStrokes& strokes)
{
    QStringList parts;
    for (const QVector<QPointF>& stroke : strokes) {
        QStringList points;
        for (const QPointF& p : stroke)
            points << QStringLiteral("(%1 %2)").arg(p.x()).arg(p.y());
        parts << points.join(QLatin1Char(' '));
    }
    return parts.join(QStringLiteral(" | "));
}

// A left stroke on the viewport through the page item points.
void viewStroke(QGraphicsView* view, PageGraphicsItem* page, const QVector<QPointF>& points)
{
    QWidget* viewport = view->viewport();
    // The press takes the first point, each later point is a move, and the release repeats the
    // last one. A stroke over n points is therefore recorded with n + 1 points: 4 points give 5.
    viewMouse(viewport, QEvent::MouseButtonPress, viewPoint(view, page, points.first()), Qt::LeftButton,
              Qt::LeftButton);
    // A move has no button of its own; the held left button is passed in the button state, which
    // marks the move as part of a drag.
    for (int i = 1; i < points.size(); ++i)
        viewMouse(viewport, QEvent::MouseMove, viewPoint(view, page, points[i]), Qt::NoButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseButtonRelease, viewPoint(view, page, points.last()), Qt::LeftButton,
              Qt::NoButton);
}

// The last point is from + step * (count - 1): 21 points from (100, 300) by (10, 0) end at (300,
// 300).
QVector<QPointF> line(QPointF from, QPointF step, int count)
{
    QVector<QPointF> points;
    for (int i = 0; i < count; ++i)
        points << from + step * i;
    return points;
}

// Expects exactly one item on the page's annotation layer. None, several or an item of another
// type give null, so a non-null result also shows that no earlier ink is still selected. The type
// check is what makes the static_cast valid.
InkGraphicsItem* selectedInkItem(PageGraphicsItem* page)
{
    const QList<QGraphicsItem*> items = page->annotationLayerItem()->annotationItems();
    if (items.size() != 1 || items.first()->type() != PageAnnotationGraphicsItem::InkType)
        return nullptr;
    return static_cast<InkGraphicsItem*>(items.first());
}

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test opens its own document on its own view, while one worker thread serves them all. Edits
// finish asynchronously: a test starts one, waits on its CommandSteps and then reads the
// annotations or the undo stack. Reading before the wait would see the old state.
class TestInkTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A queued signal finds its argument type by name, so the type is registered under the
        // spelling used in signal signatures, before the worker thread starts.
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
    }
    void cleanupTestCase() { m_worker.stop(); }

    // Qt Test pairs a test with the slot of the same name plus _data and runs it once per row, so
    // the two must be renamed together.
    void eachStrokeIsOneAnnotationAndSurvivesSaving_data();
    void eachStrokeIsOneAnnotationAndSurvivesSaving();
    void clickIsOneStrokeOfTwoEqualPoints();
    void releaseOverPageGapCreatesNothing();
    void flatAxisIsOnlyMoved_data();
    void flatAxisIsOnlyMoved();
    void straightStrokeMovesAndResizesFinitely_data();
    void straightStrokeMovesAndResizesFinitely();
    void erasingSplitsStrokeAsOneUndoStep();
    void fullyErasedInkIsRemovedAndUndoRestoresIt_data();
    void fullyErasedInkIsRemovedAndUndoRestoresIt();

private:
    // Opens the fixture with the page image ready; page 0 in *page.
    bool open(ViewFixture& f, const QString& fixture, PageGraphicsItem** page)
    {
        // The id is raised before use, so every document opened in this run has a different one.
        if (!f.open(fixture, ++m_id))
            return false;
        f.document->setView(f.view.get());
        *page = f.scene->pageItem(0);
        // Rendering finishes later, so the wait keeps the event loop running until the image is
        // there. The lambda copies the page pointer itself, not the out parameter. False means a
        // timeout.
        return QTest::qWaitFor([p = *page] { return p->isImageReady(); }, testwait::kStateTimeout);
    }
    // The document's shared pointer owns the tool. The returned pointer may be used only as long
    // as the tool stays installed, and without keep the tool is replaced once a stroke has become
    // an annotation.
    InkCursorHandler* installInkTool(ViewFixture& f, bool keep = false)
    {
        auto* tool = new InkCursorHandler(f.view.get());
        tool->setKeepTool(keep);
        f.document->setCursorHandler(CursorHandler::Ptr(tool));
        return tool;
    }
    // An ink of the page item strokes, added as an undo step; the page rendered again.
    PageAnnotation::Ptr addInk(ViewFixture& f, PageGraphicsItem* page, CommandSteps& steps,
                               const QVector<QPointF>& itemPoints)
    {
        QVector<QPointF> stroke;
        // createInk takes page coordinates, while the tests give their points in page item
        // coordinates.
        for (const QPointF& p : itemPoints)
            stroke << page->pageContext()->mapPointFToPage(p);
        const InkStrokes strokes{stroke};
        const PageAnnotation::Ptr ink = AnnotationCreation::createOnWorker(
            f.document.get(), page, [strokes](AnnotationCreator& c) { return c.createInk(strokes); });
        // Any failed stage gives null: creating the annotation, adding it, or waiting for the
        // command. On success the addition is already one step on the undo stack, so tests take
        // their base count after this call.
        if (!ink || !AnnotationCreation::add(f.document.get(), ink, false) || !steps.wait())
            return nullptr;
        if (!QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout))
            return nullptr;
        return ink;
    }
    // Owned by the document in the same way as the ink tool.
    InkEraserCursorHandler* installEraser(ViewFixture& f)
    {
        auto* tool = new InkEraserCursorHandler(f.view.get());
        f.document->setCursorHandler(CursorHandler::Ptr(tool));
        return tool;
    }

    opentest::WorkerThread m_worker;
    // The first document gets 501.
    int m_id = 500;
};

void TestInkTool::eachStrokeIsOneAnnotationAndSurvivesSaving_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("PDF") << QStringLiteral("pdf/minimal-document.pdf");
    QTest::newRow("OFD") << QStringLiteral("ofd/helloworld.ofd");
}

// Two strokes, the second over the first, make two inks of one stroke each; each is selected,
// the unkept tool gives way to the select tool, and the strokes come back from the saved file.
void TestInkTool::eachStrokeIsOneAnnotationAndSurvivesSaving()
{
    QFETCH(QString, fixture);
    ViewFixture f;
    PageGraphicsItem* page = nullptr;
    QVERIFY(open(f, fixture, &page));
    CommandSteps steps(f.document.get());
    // The fixture may already hold inks, so all later counts are relative to this one.
    const int before = inksOf(page).size();

    installInkTool(f);
    viewStroke(f.view.get(), page, {{120, 150}, {140, 170}, {170, 160}, {200, 190}});
    QVERIFY(steps.wait());
    // Without keep, the finished stroke hands over to the select tool.
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    QVERIFY(selectedInkItem(page));

    InkCursorHandler* kept = installInkTool(f, true);
    viewStroke(f.view.get(), page, {{110, 170}, {150, 150}, {210, 170}});
    QVERIFY(steps.wait());
    QCOMPARE(f.document->cursorHandler().data(), kept);
    // The temporary item of the stroke being drawn is gone once the annotation has taken its
    // place.
    QVERIFY(!kept->drawingItem());
    QVERIFY(selectedInkItem(page));
    // One undo step per stroke, so the undo below takes back the second ink and leaves the first.
    QCOMPARE(f.document->undoStack()->count(), 2);

    const QList<PageAnnotation::Ptr> inks = inksOf(page);
    QCOMPARE(inks.size(), before + 2);
    InkStrokes drawn;
    for (const PageAnnotation::Ptr& ink : inks.mid(before)) {
        const InkStrokes strokes = strokesOf(ink);
        QCOMPARE(strokes.size(), 1);
        drawn << strokes.first();
    }
    // The press, each move and the release.
    QCOMPARE(drawn[0].size() + drawn[1].size(), 9);

    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QCOMPARE(inksOf(page).size(), before + 1);
    f.document->undoStack()->redo();
    QVERIFY(steps.wait());

    // Saved after the redo, so the file has to contain both inks, including the one that was
    // removed and put back.
    f.document->save(false);
    QVERIFY(!f.document->needsSave());
    const QByteArray saved = fileBytes(f.document->filePath());
    ViewFixture again;
    // The saved bytes are opened as a second document, with its own name and id, while the first
    // is still open.
    QVERIFY(again.open(QStringLiteral("reopened-") + QFileInfo(fixture).fileName(), ++m_id, saved, QSize(1000, 800)));
    const QList<PageAnnotation::Ptr> reopened = inksOf(again.scene->pageItem(0));
    QCOMPARE(reopened.size(), before + 2);
    // The strokes are compared by index, so saving has to keep the order of the inks as well as
    // their points.
    InkStrokes read;
    for (const PageAnnotation::Ptr& ink : reopened.mid(before))
        read << strokesOf(ink);
    QVERIFY2(samePoints(read, drawn), qPrintable(describe(read) + " / " + describe(drawn)));
}

void TestInkTool::clickIsOneStrokeOfTwoEqualPoints()
{
    ViewFixture f;
    PageGraphicsItem* page = nullptr;
    QVERIFY(open(f, QStringLiteral("pdf/minimal-document.pdf"), &page));
    CommandSteps steps(f.document.get());
    installInkTool(f);
    // Press and release use the same viewport pixel with no move between them, so both recorded
    // points map to the same place on the page.
    const QPoint at = viewPoint(f.view.get(), page, QPointF(150, 150));
    viewMouse(f.view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    viewMouse(f.view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QVERIFY(steps.wait());
    const QList<PageAnnotation::Ptr> inks = inksOf(page);
    QCOMPARE(inks.size(), 1);
    const InkStrokes strokes = strokesOf(inks.first());
    QCOMPARE(strokes.size(), 1);
    QCOMPARE(strokes.first().size(), 2);
    QCOMPARE(strokes.first()[0], strokes.first()[1]);
}

// The stroke stays shown after a release between two pages, nothing is made, and the next
// press replaces it.
void TestInkTool::releaseOverPageGapCreatesNothing()
{
    ViewFixture f;
    // This document is built in memory and skips the open() helper, so the view is set by hand
    // below.
    QVERIFY(f.open(QStringLiteral("two-pages.pdf"), ++m_id, pdfWithPages({QSizeF(300, 200), QSizeF(300, 200)}),
                   QSize(600, 800)));
    f.document->setView(f.view.get());
    PageGraphicsItem* first = f.scene->pageItem(0);
    PageGraphicsItem* second = f.scene->pageItem(1);
    QVERIFY(first && second);
    const QRectF top = first->sceneBoundingRect();
    const QRectF bottom = second->sceneBoundingRect();
    // The gap must be wide enough for its middle, once rounded to a whole viewport pixel, to stay
    // off both pages.
    QVERIFY2(bottom.top() - top.bottom() > 4, "no gap between the pages");
    const QPointF gap(top.center().x(), (top.bottom() + bottom.top()) / 2);

    InkCursorHandler* tool = installInkTool(f);
    QWidget* viewport = f.view->viewport();
    const QPoint start = viewPoint(f.view.get(), first, QPointF(100, 100));
    const QPoint over = f.view->mapFromScene(gap);
    viewMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Halfway between a point on the first page and one just below it is still on the first page,
    // so this move adds the second point. The next move and the release lie in the gap.
    viewMouse(viewport, QEvent::MouseMove, (start + over) / 2, Qt::NoButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseMove, over, Qt::NoButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton);
    // Lets pending events run, so that an annotation made by mistake would show up in the checks
    // below.
    QApplication::processEvents();
    InkGraphicsItem* left = tool->drawingItem();
    QVERIFY(left);
    QCOMPARE(left->points().size(), 2); // the move over the gap added nothing
    QCOMPARE(f.document->undoStack()->count(), 0);
    // The tool was installed without keep, but as no annotation was made it does not give way to
    // the select tool.
    QCOMPARE(f.document->cursorHandler().data(), tool);
    QVERIFY(inksOf(first).isEmpty() && inksOf(second).isEmpty());

    viewMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(tool->drawingItem());
    // A single point means that a new stroke has begun rather than the old one being continued.
    QCOMPARE(tool->drawingItem()->points().size(), 1);
    // Counts the ink items of the whole scene: two would mean that the abandoned stroke was left
    // behind by the new press.
    int drawing = 0;
    for (QGraphicsItem* item : f.scene->items())
        drawing += item->type() == PageAnnotationGraphicsItem::InkType ? 1 : 0;
    QCOMPARE(drawing, 1);
}

void TestInkTool::flatAxisIsOnlyMoved_data()
{
    QTest::addColumn<QRectF>("from");
    QTest::addColumn<QRectF>("to");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPointF>("expected");
    // x: 20 + (60 - 10) * 200 / 100 = 120. The height is 0, so y is shifted by 30 - 20 and 20
    // becomes 30.
    QTest::newRow("flat height: x scales, y moves")
        << QRectF(10, 20, 100, 0) << QRectF(20, 30, 200, 0) << QPointF(60, 20) << QPointF(120, 30);
    // x is shifted by 15 - 10, so 10 becomes 15. y: 20 + (45 - 20) * 100 / 50 = 70.
    QTest::newRow("flat width: y scales, x moves")
        << QRectF(10, 20, 0, 50) << QRectF(15, 20, 0, 100) << QPointF(10, 45) << QPointF(15, 70);
    QTest::newRow("a point") << QRectF(5, 5, 0, 0) << QRectF(8, 9, 0, 0) << QPointF(5, 5) << QPointF(8, 9);
    // x: 10 + 5 * 20 / 10 = 20, and y: 10 + 5 * 40 / 10 = 30.
    QTest::newRow("both axes") << QRectF(0, 0, 10, 10) << QRectF(10, 10, 20, 40) << QPointF(5, 5)
                               << QPointF(20, 30);
}

void TestInkTool::flatAxisIsOnlyMoved()
{
    QFETCH(QRectF, from);
    QFETCH(QRectF, to);
    QFETCH(QPointF, point);
    QFETCH(QPointF, expected);
    // A scale taken from a side of length 0 would divide by zero, so a flat axis has to be moved
    // without scaling.
    const QPointF mapped = transformBetweenRects(from, to).map(point);
    QVERIFY(std::isfinite(mapped.x()) && std::isfinite(mapped.y()));
    QCOMPARE(mapped, expected);
}

void TestInkTool::straightStrokeMovesAndResizesFinitely_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("PDF horizontal") << QStringLiteral("pdf/minimal-document.pdf") << true;
    QTest::newRow("OFD vertical") << QStringLiteral("ofd/helloworld.ofd") << false;
}

// A straight stroke has a flat bounding box: a body drag translates it and a handle drag
// stretches it along its length, both without a NaN.
void TestInkTool::straightStrokeMovesAndResizesFinitely()
{
    QFETCH(QString, fixture);
    QFETCH(bool, horizontal);
    ViewFixture f;
    PageGraphicsItem* page = nullptr;
    QVERIFY(open(f, fixture, &page));
    CommandSteps steps(f.document.get());
    const QPointF step = horizontal ? QPointF(20, 0) : QPointF(0, 20);
    installInkTool(f);
    viewStroke(f.view.get(), page, line(QPointF(150, 150), step, 5));
    QVERIFY(steps.wait());
    const PageAnnotation::Ptr ink = inksOf(page).last();
    const InkStrokes drawn = strokesOf(ink);
    QCOMPARE(drawn.size(), 1);
    // Five points drawn, plus the one of the release.
    QCOMPARE(drawn.first().size(), 6);

    InkGraphicsItem* item = selectedInkItem(page);
    QVERIFY(item);
    const QPointF from = bodyGrip(item, item->hitShape());
    // A null point stands for no place found to grab the body.
    QVERIFY(!from.isNull());
    const QPointF to = from + QPointF(15, 10);
    sceneDrag(f.scene.get(), from, from + QPointF(5, 5), to);
    QVERIFY(steps.wait());
    const InkStrokes moved = strokesOf(ink);
    QVERIFY2(allFinite(moved), qPrintable(describe(moved)));
    const QSharedPointer<PageTransform> context = page->pageContext();
    // The drag is measured as the difference of two mapped points: the origin of the page mapping
    // cancels out, while its scale and axis directions are kept.
    const QPointF offset = context->mapPointFToPage(page->mapFromScene(to))
        - context->mapPointFToPage(page->mapFromScene(from));
    InkStrokes expected = drawn;
    for (QPointF& p : expected.first())
        p += offset;
    QVERIFY2(samePoints(moved, expected), qPrintable(describe(moved) + " / " + describe(expected)));

    // The far end's middle handle lengthens the stroke by 30 display units.
    item = selectedInkItem(page);
    QVERIFY(item && item->vertexGroup());
    // Handle 3 is pulled to the right for the horizontal stroke, handle 5 downwards for the
    // vertical one.
    ShapeVertexHandleItem* handle = item->vertexGroup()->handle(horizontal ? 3 : 5);
    const QPointF grip = handle->mapToScene(handle->vertex());
    // The pull is added in page item coordinates and then mapped to the scene, where the drag
    // takes place.
    const QPointF pulled = page->mapToScene(page->mapFromScene(grip) + (horizontal ? QPointF(30, 0) : QPointF(0, 30)));
    sceneDrag(f.scene.get(), grip, (grip + pulled) / 2, pulled);
    QVERIFY(steps.wait());
    const InkStrokes stretched = strokesOf(ink);
    QVERIFY2(allFinite(stretched), qPrintable(describe(stretched)));
    QCOMPARE(stretched.first().size(), 6);
    const QPointF a = stretched.first().first(), b = stretched.first().last();
    const QPointF ma = moved.first().first(), mb = moved.first().last();
    // Longer along the stroke, still straight across it.
    QVERIFY2(QLineF(a, b).length() > QLineF(ma, mb).length() + 20, qPrintable(describe(stretched)));
    // Across the stroke, both ends must keep the coordinate they had after the move.
    if (horizontal)
        QVERIFY(std::abs(a.y() - ma.y()) < 0.01 && std::abs(b.y() - mb.y()) < 0.01);
    else
        QVERIFY(std::abs(a.x() - ma.x()) < 0.01 && std::abs(b.x() - mb.x()) < 0.01);
    // Move and resize are separate undo steps, so one undo leads back to the moved stroke and not
    // to the drawn one.
    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QVERIFY(samePoints(strokesOf(ink), moved));
}

// A drag across the middle of a stroke cuts it in two and records one undo step that undoes
// and redoes the whole gesture, also when the release comes before the cuts have run.
void TestInkTool::erasingSplitsStrokeAsOneUndoStep()
{
    ViewFixture f;
    PageGraphicsItem* page = nullptr;
    QVERIFY(open(f, QStringLiteral("pdf/minimal-document.pdf"), &page));
    CommandSteps steps(f.document.get());
    // 21 points from x = 100 to x = 300 at y = 300. The eraser's path at x = 200 meets the stroke
    // at its middle point, index 10.
    const PageAnnotation::Ptr ink = addInk(f, page, steps, line(QPointF(100, 300), QPointF(10, 0), 21));
    QVERIFY(ink);
    const InkStrokes original = strokesOf(ink);
    const int undoSteps = f.document->undoStack()->count();

    // The worker holds the document's tasks back during the gesture, so that the release
    // finds every cut still queued.
    InkEraserCursorHandler* eraser = installEraser(f);
    // With another id current, the tasks of this document stay queued until its own id is set
    // again. That has to happen before steps.wait(), which would otherwise wait for tasks that
    // can't run.
    DocumentWorker::instance()->setCurrentDocument(-2);
    // Runs from y = 270 to y = 330 in steps of 5 and crosses the stroke at its seventh point, y =
    // 300.
    viewStroke(f.view.get(), page, line(QPointF(200, 270), QPointF(0, 5), 13));
    DocumentWorker::instance()->setCurrentDocument(f.document->id());
    QVERIFY(steps.wait());
    QCOMPARE(f.document->undoStack()->count(), undoSteps + 1);
    QCOMPARE(f.document->cursorHandler().data(), eraser);
    const InkStrokes cut = strokesOf(ink);
    QVERIFY2(cut.size() == 2, qPrintable(describe(cut)));
    // The outer ends must stay where they were, and the pieces must keep the direction of the
    // stroke.
    QCOMPARE(cut[0].first(), original[0].first());
    QCOMPARE(cut[1].last(), original[0].last());
    // 20 of the 21 points remain, which fits the loss of the one at x = 200.
    QCOMPARE(cut[0].size() + cut[1].size(), original[0].size() - 1);

    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QVERIFY(samePoints(strokesOf(ink), original));
    f.document->undoStack()->redo();
    QVERIFY(steps.wait());
    QVERIFY2(samePoints(strokesOf(ink), cut), qPrintable(describe(strokesOf(ink))));
}

void TestInkTool::fullyErasedInkIsRemovedAndUndoRestoresIt_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QPointF>("end");
    // Three units long, from (200, 300) to (203, 300).
    QTest::newRow("OFD short stroke") << QStringLiteral("ofd/helloworld.ofd") << QPointF(203, 300);
    // A click's stroke has no length: the eraser still finds and takes it.
    QTest::newRow("PDF click") << QStringLiteral("pdf/minimal-document.pdf") << QPointF(200, 300);
}

void TestInkTool::fullyErasedInkIsRemovedAndUndoRestoresIt()
{
    QFETCH(QString, fixture);
    QFETCH(QPointF, end);
    ViewFixture f;
    PageGraphicsItem* page = nullptr;
    QVERIFY(open(f, fixture, &page));
    CommandSteps steps(f.document.get());
    const int before = inksOf(page).size();
    const PageAnnotation::Ptr ink = addInk(f, page, steps, {{200, 300}, end});
    QVERIFY(ink);
    const InkStrokes original = strokesOf(ink);
    const int undoSteps = f.document->undoStack()->count();

    installEraser(f);
    // Passes x = 196 to 206 at y = 300 and so covers both strokes from end to end.
    viewStroke(f.view.get(), page, line(QPointF(196, 300), QPointF(2, 0), 6));
    QVERIFY(steps.wait(2)); // the strokes, then the removal
    // Two commands ran, yet the gesture counts as one undo step.
    QCOMPARE(f.document->undoStack()->count(), undoSteps + 1);
    QCOMPARE(inksOf(page).size(), before);

    f.document->undoStack()->undo();
    // The undo also takes two commands, and reading the strokes after the first could find the ink
    // incomplete.
    QVERIFY(steps.wait(2));
    // The restored ink is looked up on the page again instead of through the pointer held since
    // before the removal.
    const QList<PageAnnotation::Ptr> back = inksOf(page);
    QCOMPARE(back.size(), before + 1);
    QVERIFY2(samePoints(strokesOf(back.last()), original), qPrintable(describe(strokesOf(back.last()))));
    // Selected again with its strokes: the item has a real frame.
    QTRY_VERIFY(selectedInkItem(page) && !selectedInkItem(page)->shape().isEmpty());
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
LEXVANE_VIEW_TEST_MAIN(TestInkTool)
#include "tst_xvfb_inktool.moc"
