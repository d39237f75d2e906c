/*
 * Checks the display controller's state for zoom, page index, page mode, visible page ranges and
 * annotation visibility. Each test builds a controller of its own, brings it to a start state,
 * then attaches signal spies and makes the calls under test. The recurring rule is that a signal
 * goes out when the stored value really changes, while repeated or rejected values stay silent.
 * Table-driven tests take their rows from the matching _data function. No document or view is
 * needed, since page counts and ranges are set by hand.
 */
#include "view/DisplayController.h"

#include <QSignalSpy>
#include <QtTest>

class TestDisplayController : public QObject {
    Q_OBJECT

private slots:
    void initialState();
    void scale_data();
    void scale();
    void pageIndexBoundedByCount();
    void pageMode();
    void zoomSteps_data();
    void zoomSteps();
    void previousAndNextStopAtEnds();
    void visibleRanges_data();
    void visibleRanges();
    void annotationVisible();
};

void TestDisplayController::initialState()
{
    QObject parent;
    DisplayController controller(&parent);
    QCOMPARE(controller.scaleMode(), 0);
    QCOMPARE(controller.scaleFactor(), 100);
    QCOMPARE(controller.pageIndex(), 0);
    QCOMPARE(controller.pageCount(), 0);
    // Page mode 3 is the default that the pageMode test relies on.
    QCOMPARE(controller.pageMode(), 3);
}

void TestDisplayController::scale_data()
{
    QTest::addColumn<int>("startMode");
    QTest::addColumn<int>("startFactor");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("factor");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<int>("storedFactor");

    // A factor of 0 means that none is given. Switching to another mode then stores 100, so the
    // earlier 250 is dropped; the next row stays in its mode and keeps its factor.
    QTest::newRow("new mode, 0 takes 100") << 0 << 250 << 2 << 0 << true << 100;
    QTest::newRow("same mode, 0 keeps") << 2 << 100 << 2 << 0 << false << 100;
    QTest::newRow("same mode, same factor") << 0 << 150 << 0 << 150 << false << 150;
    // Factors are clamped to 10..6400 before they are stored and sent, so 5 is reported as 10 and
    // 10000 as 6400.
    QTest::newRow("below 10") << 0 << 100 << 0 << 5 << true << 10;
    QTest::newRow("above 6400") << 0 << 100 << 0 << 10000 << true << 6400;
    // A change of mode alone is enough for the signal, even though the factor stays at 100.
    QTest::newRow("new mode, same factor") << 0 << 100 << 4 << 100 << true << 100;
}

void TestDisplayController::scale()
{
    QFETCH(int, startMode);
    QFETCH(int, startFactor);
    QFETCH(int, mode);
    QFETCH(int, factor);
    QFETCH(bool, emitted);
    QFETCH(int, storedFactor);

    DisplayController controller(nullptr);
    controller.setScale(startMode, startFactor);
    // Attached after the start state is set, so that the setup call is not counted.
    QSignalSpy spy(&controller, &DisplayController::scaleChanged);
    controller.setScale(mode, factor);
    QCOMPARE(spy.count(), emitted ? 1 : 0);
    QCOMPARE(controller.scaleFactor(), storedFactor);
    if (emitted) {
        QCOMPARE(controller.scaleMode(), mode);
        QCOMPARE(spy.first().at(0).toInt(), mode);
        QCOMPARE(spy.first().at(1).toInt(), storedFactor);
    }
}

void TestDisplayController::pageIndexBoundedByCount()
{
    DisplayController controller(nullptr);
    QSignalSpy count(&controller, &DisplayController::pageCountChanged);
    QSignalSpy index(&controller, &DisplayController::pageIndexChanged);
    controller.setPageIndex(1);
    // With a page count of 0, no index above 0 can be accepted.
    QCOMPARE(index.count(), 0);
    controller.setPageCount(4);
    controller.setPageCount(4);
    // Setting the same count a second time emits nothing.
    QCOMPARE(count.count(), 1);
    // With four pages the valid indexes are 0 to 3, so -1 and 4 are refused, while 0 is silent
    // because it is already current.
    for (int rejected : {-1, 4, 0})
        controller.setPageIndex(rejected);
    QCOMPARE(index.count(), 0);
    controller.setPageIndex(3);
    QCOMPARE(index.count(), 1);
    QCOMPARE(controller.pageIndex(), 3);
    // A smaller count leaves the index until the next change.
    controller.setPageCount(2);
    QCOMPARE(controller.pageIndex(), 3);
}

void TestDisplayController::pageMode()
{
    DisplayController controller(nullptr);
    QSignalSpy spy(&controller, &DisplayController::pageModeChanged);
    controller.setPageMode(1);
    // Mode 1 is stored as 3, which is the current mode, so nothing changes.
    QCOMPARE(spy.count(), 0);
    controller.setPageMode(2);
    controller.setPageMode(1);
    // Going to 2 and then back through 1 makes two real changes, and the second signal carries the
    // stored 3 rather than the 1 passed in.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().first().toInt(), 3);
    QCOMPARE(controller.pageMode(), 3);
}

void TestDisplayController::zoomSteps_data()
{
    QTest::addColumn<int>("startMode");
    QTest::addColumn<int>("startFactor");
    QTest::addColumn<bool>("in");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("factor");

    QTest::newRow("in at 6400") << 0 << 6400 << true << false << 0 << 6400;
    QTest::newRow("out at 10") << 0 << 10 << false << false << 0 << 10;
    // A step out is held at the lower limit: 12 goes to 10.
    QTest::newRow("out at 12") << 0 << 12 << false << true << 0 << 10;
    // Zooming from another mode steps on from the stored factor, 100 to 125, and switches to mode
    // 0.
    QTest::newRow("in from fit width") << 2 << 100 << true << true << 0 << 125;
    // From a factor between two presets the step goes to the nearest preset in that direction: 110
    // goes in to 125 and out to 100.
    QTest::newRow("in between presets") << 0 << 110 << true << true << 0 << 125;
    QTest::newRow("out between presets") << 0 << 110 << false << true << 0 << 100;
    QTest::newRow("in at 3200") << 0 << 3200 << true << true << 0 << 6400;
    QTest::newRow("out at 6400") << 0 << 6400 << false << true << 0 << 3200;
}

void TestDisplayController::zoomSteps()
{
    QFETCH(int, startMode);
    QFETCH(int, startFactor);
    QFETCH(bool, in);
    QFETCH(bool, emitted);
    QFETCH(int, mode);
    QFETCH(int, factor);

    DisplayController controller(nullptr);
    controller.setScale(startMode, startFactor);
    QSignalSpy spy(&controller, &DisplayController::scaleChanged);
    in ? controller.zoomIn() : controller.zoomOut();
    QCOMPARE(spy.count(), emitted ? 1 : 0);
    QCOMPARE(controller.scaleMode(), mode);
    QCOMPARE(controller.scaleFactor(), factor);
    // Each limit switches off its own direction only: at 6400 zooming in is refused, at 10 zooming
    // out.
    QCOMPARE(controller.canZoomIn(), factor != 6400);
    QCOMPARE(controller.canZoomOut(), factor != 10);
}

void TestDisplayController::previousAndNextStopAtEnds()
{
    DisplayController controller(nullptr);
    controller.setPageCount(3);
    QSignalSpy spy(&controller, &DisplayController::pageIndexChanged);
    controller.previousPage();
    QCOMPARE(spy.count(), 0);
    controller.nextPage();
    controller.nextPage();
    controller.nextPage();
    // From page 0 of 3 the first two calls reach index 2; the third finds no further page and
    // stays silent.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(controller.pageIndex(), 2);
    controller.previousPage();
    QCOMPARE(controller.pageIndex(), 1);
}

void TestDisplayController::visibleRanges_data()
{
    QTest::addColumn<IndexRange>("thumbnails");
    QTest::addColumn<IndexRange>("mainView");
    QTest::addColumn<IndexRange>("total");

    // An empty range adds nothing to the union.
    QTest::newRow("main view only") << IndexRange() << IndexRange(2, 4) << IndexRange(2, 4);
    QTest::newRow("thumbnails only") << IndexRange(3, 7) << IndexRange() << IndexRange(3, 7);
    QTest::newRow("both") << IndexRange(3, 7) << IndexRange(2, 4) << IndexRange(2, 7);
    // The union is one continuous range from the lowest to the highest index, so 10..12 with 0..1
    // gives 0..12, including the gap between them.
    QTest::newRow("disjoint") << IndexRange(10, 12) << IndexRange(0, 1) << IndexRange(0, 12);
}

void TestDisplayController::visibleRanges()
{
    QFETCH(IndexRange, thumbnails);
    QFETCH(IndexRange, mainView);
    QFETCH(IndexRange, total);

    DisplayController controller(nullptr);
    // Set before the spies exist, so that the total signal counted below comes from the main
    // view's change alone.
    controller.setThumbnailVisibleRange(thumbnails);
    QSignalSpy mainSpy(&controller, &DisplayController::mainViewVisibleIndexRangeChanged);
    QSignalSpy totalSpy(&controller, &DisplayController::totalVisibleIndexRangeChanged);
    // Listeners see the old value while the signal runs.
    IndexRange seenDuringSignal(-2, -2);
    // The lambda runs inside the setter, as both ends live in one thread. The start value -2..-2
    // differs from an empty range, so the check below would also fail if the lambda never ran.
    connect(&controller, &DisplayController::mainViewVisibleIndexRangeChanged, &controller,
            [&] { seenDuringSignal = controller.mainViewVisibleRange(); });

    controller.setMainViewVisibleRange(mainView);
    if (mainView.isEmpty()) {
        // The main view's range is empty from the start, so setting an empty one changes nothing.
        QCOMPARE(mainSpy.count(), 0);
    } else {
        QCOMPARE(mainSpy.count(), 1);
        // The signal carries the old range first, then the new one.
        QCOMPARE(mainSpy.first().at(0).value<IndexRange>(), IndexRange());
        QCOMPARE(mainSpy.first().at(1).value<IndexRange>(), mainView);
        QCOMPARE(seenDuringSignal, IndexRange());
    }
    QCOMPARE(controller.totalVisibleRange(), total);
    // The total is announced only when the union moves: 3..7 joined with an empty range stays as
    // it was, while joined with 2..4 it becomes 2..7 and emits once.
    QCOMPARE(totalSpy.count(), total == thumbnails ? 0 : 1);

    // When the main view leaves, the union falls back to the thumbnails alone.
    controller.setMainViewVisibleRange(IndexRange());
    QCOMPARE(controller.totalVisibleRange(), thumbnails);
    controller.setThumbnailVisibleRange(IndexRange());
    QCOMPARE(controller.totalVisibleRange(), IndexRange());
}

void TestDisplayController::annotationVisible()
{
    DisplayController controller(nullptr);
    QVERIFY(controller.annotationVisible());
    QSignalSpy spy(&controller, &DisplayController::annotationVisibleChanged);
    controller.setAnnotationVisible(true);
    controller.setAnnotationVisible(false);
    // Annotations start visible, so the first call is a repeat and only the second one emits.
    QCOMPARE(spy.count(), 1);
    QVERIFY(!controller.annotationVisible());
}

// The controller is tested without widgets, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestDisplayController)
#include "tst_displaycontroller.moc"
