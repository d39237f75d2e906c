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
};

void TestDisplayController::initialState()
{
    QObject parent;
    DisplayController controller(&parent);
    QCOMPARE(controller.scaleMode(), 0);
    QCOMPARE(controller.scaleFactor(), 100);
    QCOMPARE(controller.pageIndex(), 0);
    QCOMPARE(controller.pageCount(), 0);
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

    QTest::newRow("new mode, 0 takes 100") << 0 << 250 << 2 << 0 << true << 100;
    QTest::newRow("same mode, 0 keeps") << 2 << 100 << 2 << 0 << false << 100;
    QTest::newRow("same mode, same factor") << 0 << 150 << 0 << 150 << false << 150;
    QTest::newRow("below 10") << 0 << 100 << 0 << 5 << true << 10;
    QTest::newRow("above 6400") << 0 << 100 << 0 << 10000 << true << 6400;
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
    QCOMPARE(index.count(), 0);
    controller.setPageCount(4);
    controller.setPageCount(4);
    QCOMPARE(count.count(), 1);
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
    QCOMPARE(spy.count(), 0);
    controller.setPageMode(2);
    controller.setPageMode(1);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().first().toInt(), 3);
    QCOMPARE(controller.pageMode(), 3);
}

QTEST_GUILESS_MAIN(TestDisplayController)
#include "tst_displaycontroller.moc"
