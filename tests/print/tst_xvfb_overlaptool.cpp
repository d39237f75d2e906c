// The overlap print tool: drawing an area, the page menu's entries and the area colours.
#include "../view/ViewTestSupport.h"

#include "dialogs/OverlapPrintSettingDialog.h"
#include "tools/OverlapPrintContextMenu.h"
#include "tools/OverlapPrintCursorHandler.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Menu.h"

#include <QGraphicsRectItem>
#include <QLabel>
#include <QMouseEvent>
#include <QtTest>

namespace {

void sendMouse(QGraphicsView* view, CursorHandler* tool, QEvent::Type type, const QPoint& at)
{
    QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    if (type == QEvent::MouseButtonPress)
        tool->mousePressEvent(&event);
    else if (type == QEvent::MouseMove)
        tool->mouseMoveEvent(&event);
    else
        tool->mouseReleaseEvent(&event);
}

// Answers the next colour dialog.
void answerColourDialog(bool accept)
{
    QTimer::singleShot(50, [accept] {
        auto* dialog = qobject_cast<OverlapPrintSettingDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return answerColourDialog(accept);
        accept ? dialog->accept() : dialog->reject();
    });
}

QStringList entries(OverlapPrintContextMenu& menu)
{
    QStringList texts;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            texts << QStringLiteral("-");
        else if (auto* styled = qobject_cast<StyledWidgetAction*>(action))
            texts << styled->textLabel()->text();
    }
    return texts;
}

} // namespace

class OverlapToolTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void dragAddsAnArea();
    void menuEntries_data();
    void menuEntries();

private:
    opentest::WorkerThread m_worker;
};

void OverlapToolTest::dragAddsAnArea()
{
    viewtest::ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 680));
    auto tool = QSharedPointer<OverlapPrintCursorHandler>::create(f.view.get());
    QCOMPARE(tool->kind(), 8);
    auto* page = dynamic_cast<PageGraphicsItem*>(f.view->currentPageItem());
    QVERIFY(page);
    const auto at = [&](QPointF p) { return f.view->mapFromScene(page->mapToScene(p)); };
    QCOMPARE(OverlapPrintCursorHandler::actionMask(page, QPointF(50, 50)), 9);

    // A click without moving adds nothing.
    sendMouse(f.view.get(), tool.get(), QEvent::MouseButtonPress, at({10, 10}));
    sendMouse(f.view.get(), tool.get(), QEvent::MouseButtonRelease, at({10, 10}));
    QVERIFY(page->markerRects().isEmpty());

    // From bottom right to top left: the same area as the other way round, one point larger.
    answerColourDialog(true);
    sendMouse(f.view.get(), tool.get(), QEvent::MouseButtonPress, at({110, 60}));
    sendMouse(f.view.get(), tool.get(), QEvent::MouseMove, at({50, 30}));
    sendMouse(f.view.get(), tool.get(), QEvent::MouseButtonRelease, at({10, 10}));
    QCOMPARE(page->markerRects().size(), 1);
    const QRectF area = page->markerRects().first()->rect();
    // The press and release points in page coordinates, normalised and grown by one point.
    const QPointF start = page->mapFromScene(f.view->mapToScene(at({10, 10})));
    const QPointF end = page->mapFromScene(f.view->mapToScene(at({110, 60})));
    QCOMPARE(area, QRectF(end, start).normalized().adjusted(-1, -1, 1, 1));
    QCOMPARE(page->markerRects().first()->brush().color(), QColor(Qt::gray));
    QCOMPARE(f.document->overlapPrintAreas(0).size(), 1);
    QCOMPARE(OverlapPrintCursorHandler::actionMask(page, area.center()), 31);
    QCOMPARE(OverlapPrintCursorHandler::actionMask(page, area.bottomRight() + QPointF(20, 20)), 13);

    // Marking the whole page and cancelling the colour leaves the areas as they were.
    answerColourDialog(false);
    tool->markWholePage(page);
    QCOMPARE(page->markerRects().size(), 1);
    page->clearMarkerRects();
    QVERIFY(f.document->overlapPrintAreas(0).isEmpty());
}

void OverlapToolTest::menuEntries_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no areas") << 9 << "全选,-,打印";
    QTest::newRow("outside the areas") << 13 << "全选,-,删除全部,打印";
    QTest::newRow("on an area") << 31 << "全选,-,删除,删除全部,打印,-,套打区域设置";
}

void OverlapToolTest::menuEntries()
{
    QFETCH(int, mask);
    QFETCH(QString, shown);
    OverlapPrintContextMenu menu;
    menu.addActions(mask);
    QCOMPARE(entries(menu).join(QLatin1Char(',')), shown);
}

LEXVANE_VIEW_TEST_MAIN(OverlapToolTest)
#include "tst_xvfb_overlaptool.moc"
