// The shape tool and the area-highlight tool on real views over PDF and OFD pages: each shape
// drawn, moved, undone, redone, saved and reopened; Shift constraints; clicks; keep-tool; the
// rubber band.
#include "../items/ShapeTestSupport.h"

#include "annotation/AnnotationTypes.h"
#include "document/PageTransform.h"
#include "history/UndoStack.h"
#include "items/PolygonGraphicsItem.h"
#include "items/ShapeGraphicsItem.h"
#include "tools/AnnotationCreation.h"
#include "tools/RubberCursorHandler.h"
#include "tools/ShapeConstraint.h"
#include "tools/ShapeCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"
#include "view/RubberGraphicsItem.h"

#include <QFile>
#include <QtTest>

using namespace viewtest;
using namespace shapetest;

namespace {

// Turns the tool's own shape numbers into engine annotation types by position: 0 is Line, 5 is
// Arrow, 6 is Cloud. The order must stay the same as the names in
// eachShapeIsDrawnMovedUndoneAndSaved_data, or a row would draw one shape and count another.
int annotationTypeOfKind(int kind)
{
    static const int types[] = {AnnotationType::Line,    AnnotationType::Rectangle, AnnotationType::PolyLine,
                                AnnotationType::Polygon, AnnotationType::Oval,      AnnotationType::Arrow,
                                AnnotationType::Cloud};
    // Nothing checks the index, so callers must pass 0 to 6.
    return types[kind];
}

// The new tool goes straight into a shared pointer held by the document. The returned raw pointer
// is only borrowed: use it before the tool ends, or keep the tool with setKeepTool.
ShapeCursorHandler* installShapeTool(ViewFixture& f, int kind)
{
    auto* tool = new ShapeCursorHandler(kind, f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    return tool;
}

// Draws the shape of the kind around (150, 150) to (260, 230) of the page.
void drawShape(ViewFixture& f, PageGraphicsItem* page, int kind)
{
    const QPointF a(150, 150), b(260, 230), c(170, 240);
    // Polyline, polygon and cloud are built from separate clicks; the other kinds need one drag
    // from a to b and ignore c.
    if (kind == 2 || kind == 3 || kind == 6) {
        QWidget* viewport = f.view->viewport();
        for (const QPointF& point : {a, b}) {
            const QPoint at = viewPoint(f.view.get(), page, point);
            viewMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            viewMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            // Moving with no button held takes the pointer 5 pixels off the vertex just set, so
            // the tool also sees hovering between two clicks.
            viewMouse(viewport, QEvent::MouseMove, at + QPoint(5, 5), Qt::NoButton, Qt::NoButton);
        }
        // A right click, not a third left click, finishes the shape. Without it the tool would go
        // on waiting for vertices and no command would arrive.
        const QPoint last = viewPoint(f.view.get(), page, c);
        viewMouse(viewport, QEvent::MouseButtonPress, last, Qt::RightButton, Qt::RightButton);
        viewMouse(viewport, QEvent::MouseButtonRelease, last, Qt::RightButton, Qt::NoButton);
        return;
    }
    viewDrag(f.view.get(), page, a, b);
}

// Returns an empty array when the file cannot be opened, so callers check for emptiness before
// they use the bytes.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestShapeTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt can carry this pointer type through queued signals only once it is registered under
        // the name used there, so this is done before the worker thread starts.
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
    }
    void cleanupTestCase() { m_worker.stop(); }

    void eachShapeIsDrawnMovedUndoneAndSaved_data();
    void eachShapeIsDrawnMovedUndoneAndSaved();
    void shiftRules_data();
    void shiftRules();
    void shiftAloneConstrainsTheCreatedShape_data();
    void shiftAloneConstrainsTheCreatedShape();
    void clickCreatesNothingButEndsTheTool();
    void keptToolStaysAndLeavesTheShapeUnselected();
    void doubleClickFirstMakesOneVertexPolygon();
    void rubberMakesNormalisedAreaHighlight();
    void nothingCreatedPushesNothing();

private:
    // One worker thread serves all the tests of the class; it is started once before the first and
    // stopped after the last.
    opentest::WorkerThread m_worker;
    // Incremented before each open, so the first document gets 301 and no two fixtures share an
    // id, even when a test has two documents open at once.
    int m_id = 300;
};

void TestShapeTool::eachShapeIsDrawnMovedUndoneAndSaved_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("kind");
    // The position in this list is the kind number passed to the tool.
    const char* names[] = {"line", "rectangle", "polyline", "polygon", "oval", "arrow", "cloud"};
    for (const QString& fixture : {QStringLiteral("pdf/minimal-document.pdf"), QStringLiteral("ofd/helloworld.ofd")}) {
        // Gives 14 rows, seven kinds for each of two formats. The first three letters of the
        // fixture path name the format, as in "pdf line".
        for (int kind = 0; kind < 7; ++kind)
            QTest::newRow(qPrintable(fixture.left(3) + QLatin1Char(' ') + QLatin1String(names[kind]))) << fixture << kind;
    }
}

void TestShapeTool::eachShapeIsDrawnMovedUndoneAndSaved()
{
    QFETCH(QString, fixture);
    QFETCH(int, kind);
    const int type = annotationTypeOfKind(kind);
    ViewFixture f;
    QVERIFY(f.open(fixture, ++m_id));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    // Drawing waits for the rendered page picture, so that the mouse events meet a page in its
    // settled state.
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    // Later counts are compared with this one, so the test still holds if the fixture already
    // contains annotations of the type.
    const int before = annotationsOf(page, type).size();
    // Created before the first command so that none is missed. Each creation, move, undo and redo
    // below is followed by one wait, because its result is not there when the call returns.
    CommandSteps steps(f.document.get());

    installShapeTool(f, kind);
    drawShape(f, page, kind);
    QVERIFY(steps.wait());
    QCOMPARE(f.document->undoStack()->count(), 1);
    // The tool was not asked to stay, so one finished shape hands control back to the select tool.
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    QList<PageAnnotation::Ptr> found = annotationsOf(page, type);
    QCOMPARE(found.size(), before + 1);
    // The new annotation is taken to be the last in the list. The same object is read again after
    // the move and its undo, which shows that the move changes it in place.
    const PageAnnotation::Ptr created = found.last();
    const QRectF drawn = pageRectOf(created);
    QVERIFY(!drawn.isEmpty());

    // The new shape is selected; its body moves by (15, 10) display units.
    const QList<QGraphicsItem*> items = page->annotationLayerItem()->annotationItems();
    QCOMPARE(items.size(), 1);
    // The type is checked first because the static_cast below does no check of its own.
    QCOMPARE(items.first()->type(), 0x20001);
    auto* item = static_cast<ShapeGraphicsItem*>(items.first());
    // The drag has to start on the shape's own hit area. For a thin line or an open polyline the
    // centre of the bounding box may miss it, and a null point means that no grip was found.
    const QPointF from = bodyGrip(item, item->hitShape());
    QVERIFY(!from.isNull());
    const QPointF to = from + QPointF(15, 10);
    sceneDrag(f.scene.get(), from, from + QPointF(5, 5), to);
    QVERIFY(steps.wait());
    QCOMPARE(f.document->undoStack()->count(), 2);
    const QRectF moved = pageRectOf(created);
    const QSharedPointer<PageTransform> context = page->pageContext();
    // The drag is given in scene units but the annotation is stored in page units, so both ends
    // are converted and then subtracted. If the page were shown at twice its size with its y axis
    // pointing up, (15, 10) would become (7.5, -5).
    const QPointF offset = context->mapPointFToPage(page->mapFromScene(to))
        - context->mapPointFToPage(page->mapFromScene(from));
    // Formats a rectangle for the failure message only.
    const auto text = [](const QRectF& r) {
        return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QVERIFY2(nearlyEqual(moved, drawn.translated(offset)), qPrintable(text(moved) + text(drawn.translated(offset))));

    // The stack is unwound in reverse: the first undo takes back the move and leaves the shape as
    // drawn, the second removes the shape itself.
    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QVERIFY(nearlyEqual(pageRectOf(created), drawn));
    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QCOMPARE(annotationsOf(page, type).size(), before);
    f.document->undoStack()->redo();
    QVERIFY(steps.wait());
    f.document->undoStack()->redo();
    QVERIFY(steps.wait());
    QCOMPARE(annotationsOf(page, type).size(), before + 1);
    // The annotation is fetched from the page again, so the check does not rely on redo bringing
    // back the same object.
    QVERIFY(nearlyEqual(pageRectOf(annotationsOf(page, type).last()), moved));

    // Saved and opened again, the shape is where it was moved to.
    f.document->save(false);
    // A cleared flag shows that the save went through before its bytes are read.
    QVERIFY(!f.document->needsSave());
    const QByteArray saved = fileBytes(f.document->filePath());
    QVERIFY(!saved.isEmpty());
    ViewFixture again;
    // The saved bytes are opened as a second document with its own name and id while the first is
    // still open, so the result comes from the file and not from memory.
    QVERIFY(again.open(QStringLiteral("reopened-") + QFileInfo(fixture).fileName(), ++m_id, saved, QSize(1000, 800)));
    found = annotationsOf(again.scene->pageItem(0), type);
    QCOMPARE(found.size(), before + 1);
    // The tolerance of 0.01 leaves room for rounding when coordinates are written to the file and
    // read back.
    QVERIFY(nearlyEqual(pageRectOf(found.last()), moved, 0.01));
}

void TestShapeTool::shiftRules_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QPointF>("expected");
    const QPointF s(100, 100);
    // Angles run anticlockwise from the right, while y grows downwards here, hence the minus
    // before the sine. at(20, 100) is about (193.97, 65.80).
    const auto at = [s](double degrees, double length) {
        const double r = qDegreesToRadians(degrees);
        return s + QPointF(std::cos(r) * length, -std::sin(r) * length);
    };
    const QPointF p20 = at(20, 100), p100 = at(100, 100);
    // The snapped end keeps one coordinate of the pointer and takes the other from the start: here
    // (193.97, 100), and in the next row (100, 1.52).
    QTest::newRow("line 20 degrees: horizontal") << 0 << p20 << QPointF(p20.x(), s.y());
    QTest::newRow("arrow 100 degrees: vertical") << 5 << p100 << QPointF(s.x(), p100.y());
    // 22.5 degrees exactly: tan is sqrt(2) - 1.
    const QPointF p225 = s + QPointF(100, -100 * (std::sqrt(2.0) - 1));
    // The pointer is at (200, 58.58). The diagonal takes the shorter distance, 41.42, for both
    // axes, so the end is (141.42, 58.58).
    QTest::newRow("line 22.5 degrees: 45") << 0 << p225 << QPointF(s.x() + 100 * (std::sqrt(2.0) - 1), p225.y());
    // The shorter side wins and each axis keeps its own sign: (+30, -10) becomes (+10, -10), and
    // (-10, +40) in the next row becomes (-10, +10).
    QTest::newRow("rectangle (+30, -10): square") << 1 << (s + QPointF(30, -10)) << QPointF(s.x() + 10, s.y() - 10);
    QTest::newRow("oval (-10, +40): square") << 4 << (s + QPointF(-10, 40)) << QPointF(s.x() - 10, s.y() + 10);
    QTest::newRow("polygon: unchanged") << 3 << (s + QPointF(30, -10)) << (s + QPointF(30, -10));
}

void TestShapeTool::shiftRules()
{
    QFETCH(int, kind);
    QFETCH(QPointF, pointer);
    QFETCH(QPointF, expected);
    // The start must equal the point s from which the data rows were computed.
    const QPointF end = ShapeConstraint::constrainedEnd(kind, QPointF(100, 100), pointer);
    QVERIFY(std::abs(end.x() - expected.x()) < 1e-9 && std::abs(end.y() - expected.y()) < 1e-9);
    // The sector boundaries themselves are diagonal.
    for (double boundary : {22.5, 67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5})
        QCOMPARE(ShapeConstraint::lineSnap(boundary), ShapeConstraint::Diagonal);
    // With the boundaries counted as diagonal, a line snaps to horizontal only strictly inside
    // 22.5 degrees of the axis. 0 and 270 are the middles of their sectors.
    QCOMPARE(ShapeConstraint::lineSnap(0), ShapeConstraint::Horizontal);
    QCOMPARE(ShapeConstraint::lineSnap(270), ShapeConstraint::Vertical);
}

void TestShapeTool::shiftAloneConstrainsTheCreatedShape_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("square");
    QTest::newRow("Shift") << int(Qt::ShiftModifier) << true;
    // Shift together with another modifier is no constraint, so this row expects the plain
    // rectangle.
    QTest::newRow("Ctrl+Shift") << int(Qt::ShiftModifier | Qt::ControlModifier) << false;
}

// Shift counts at the release, whatever the preview showed.
void TestShapeTool::shiftAloneConstrainsTheCreatedShape()
{
    QFETCH(int, modifiers);
    QFETCH(bool, square);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    installShapeTool(f, 1);
    QWidget* viewport = f.view->viewport();
    const QPoint from = viewPoint(f.view.get(), page, QPointF(200, 200));
    // The sides are clearly unequal, 60 by 20 pixels, so the rectangle can only come out square
    // through the constraint.
    const QPoint to = from + QPoint(60, -20);
    viewMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The move passes no modifiers; only the release below does, so the constraint has to be
    // worked out at the release.
    viewMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton,
              Qt::KeyboardModifiers(modifiers));
    QVERIFY(steps.wait());
    const QList<PageAnnotation::Ptr> found = annotationsOf(page, AnnotationType::Rectangle);
    QVERIFY(!found.isEmpty());
    // Mapped back to display coordinates, because that is where the pointer moved and where the
    // sides must be equal.
    const QRectF rect = page->pageContext()->mapRectFromPage(pageRectOf(found.last()));
    // One check serves both rows: whether the sides agree within 0.001 must match the expected
    // answer, so a square fails the Ctrl+Shift row.
    QVERIFY2((std::abs(rect.width() - rect.height()) < 1e-3) == square,
             qPrintable(QStringLiteral("%1 x %2").arg(rect.width()).arg(rect.height())));
    // Up and to the right of the press, in the pointer's quadrant.
    const QPointF press = page->mapFromScene(f.view->mapToScene(from));
    // Guards against a square of the right size on the wrong side of the press. Two units of slack
    // are allowed.
    QVERIFY(rect.left() >= press.x() - 2 && rect.bottom() <= press.y() + 2);
}

void TestShapeTool::clickCreatesNothingButEndsTheTool()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/helloworld.ofd"), ++m_id));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    ShapeCursorHandler* tool = installShapeTool(f, 5);
    // Read before the click, because the click ends the tool and the document then lets go of it.
    QCOMPARE(tool->subKind(), 5);
    const QPoint at = viewPoint(f.view.get(), page, QPointF(120, 120));
    viewMouse(f.view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    viewMouse(f.view->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(f.document->undoStack()->count(), 0);
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    // Lets pending events run, so that an arrow created late would be on the page before the last
    // check.
    QApplication::processEvents();
    QVERIFY(annotationsOf(page, AnnotationType::Arrow).isEmpty());
}

void TestShapeTool::keptToolStaysAndLeavesTheShapeUnselected()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    ShapeCursorHandler* tool = installShapeTool(f, 4);
    tool->setKeepTool(true);
    // The two drags cover separate areas, so the second press does not land on the first oval.
    viewDrag(f.view.get(), page, QPointF(100, 100), QPointF(160, 140));
    QVERIFY(steps.wait());
    viewDrag(f.view.get(), page, QPointF(200, 100), QPointF(260, 140));
    QVERIFY(steps.wait());
    // Being still the document's current handler also means that the raw pointer is valid for the
    // last check.
    QCOMPARE(f.document->cursorHandler().data(), tool);
    QCOMPARE(annotationsOf(page, AnnotationType::Oval).size(), 2);
    // Items in this layer stand for selected annotations, so an empty list means that neither oval
    // was selected.
    QVERIFY(page->annotationLayerItem()->annotationItems().isEmpty());
    QVERIFY(!tool->drawingItem());
}

void TestShapeTool::doubleClickFirstMakesOneVertexPolygon()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    installShapeTool(f, 3);
    QWidget* viewport = f.view->viewport();
    const QPoint at = viewPoint(f.view.get(), page, QPointF(150, 150));
    viewMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // Qt delivers a double click as press, release, double click, release. The first press sets
    // the vertex and the double click finishes the shape.
    viewMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(steps.wait());
    // The closing release comes after the shape is complete and must neither add a second polygon
    // nor disturb the select tool.
    viewMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    const QList<PageAnnotation::Ptr> found = annotationsOf(page, AnnotationType::Polygon);
    QCOMPARE(found.size(), 1);
    auto* item = static_cast<PolygonGraphicsItem*>(page->annotationLayerItem()->annotationItems().first());
    // The double click falls on the vertex already set and must not be added as another.
    QCOMPARE(item->polygon().size(), 1);
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
}

void TestShapeTool::rubberMakesNormalisedAreaHighlight()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/helloworld.ofd"), ++m_id));
    f.document->setView(f.view.get());
    PageGraphicsItem* page = f.scene->pageItem(0);
    CommandSteps steps(f.document.get());
    auto* tool = new RubberCursorHandler(f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    QWidget* viewport = f.view->viewport();
    // The drag runs from lower right to upper left, so a rectangle built straight from the two
    // points would have negative width and height.
    const QPoint lowerRight = viewPoint(f.view.get(), page, QPointF(240, 200));
    const QPoint upperLeft = viewPoint(f.view.get(), page, QPointF(120, 130));
    viewMouse(viewport, QEvent::MouseButtonPress, lowerRight, Qt::LeftButton, Qt::LeftButton);
    viewMouse(viewport, QEvent::MouseMove, upperLeft, Qt::NoButton, Qt::LeftButton);
    QVERIFY(tool->rubberItem());
    // Qt reads eight digits as alpha first, so the band is yellow at 0x66, which is 102 of 255.
    QCOMPARE(tool->rubberItem()->brush().color(), QColor(QStringLiteral("#66ffff01")));
    QCOMPARE(tool->rubberItem()->brush().style(), Qt::SolidPattern);
    // Copied while the button is still down, because the release ends the tool and its band.
    const QRectF band = tool->rubberItem()->boundingRect();
    viewMouse(viewport, QEvent::MouseButtonRelease, upperLeft, Qt::LeftButton, Qt::NoButton);
    QVERIFY(steps.wait());
    QCOMPARE(f.document->cursorHandler()->kind(), int(CursorHandler::SelectKind));
    // An area highlight is a highlight over one rectangle in the engine.
    const QList<PageAnnotation::Ptr> found = annotationsOf(page, AnnotationType::Highlight);
    QCOMPARE(found.size(), 1);
    // Mapping to the page can turn the rectangle over, so the expected one is normalised before
    // the comparison.
    QVERIFY(nearlyEqual(pageRectOf(found.first()), page->pageContext()->mapRectToPage(band).normalized(), 0.01));
    f.document->undoStack()->undo();
    QVERIFY(steps.wait());
    QVERIFY(annotationsOf(page, AnnotationType::Highlight).isEmpty());
}

// A creator that makes nothing (the engine refused) leaves the undo stack alone.
void TestShapeTool::nothingCreatedPushesNothing()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    bool ran = false;
    // The lambda writes to a local variable that is checked right after the call, so the call must
    // not return before the lambda has run.
    const PageAnnotation::Ptr none = AnnotationCreation::createOnWorker(
        f.document.get(), f.scene->pageItem(0), [&ran](AnnotationCreator&) {
            ran = true;
            return PageAnnotation::Ptr();
        });
    QVERIFY(ran);
    QVERIFY(!none);
    // A null annotation is turned down with false before anything reaches the stack.
    QVERIFY(!AnnotationCreation::add(f.document.get(), none, true));
    QCOMPARE(f.document->undoStack()->count(), 0);
}

// The class is declared in a source file, so the moc output has to be included below, or its
// meta-object would be undefined at link time.
LEXVANE_VIEW_TEST_MAIN(TestShapeTool)
#include "tst_xvfb_shapetool.moc"
