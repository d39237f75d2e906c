// The overlap print tool: drawing an area, the page menu's entries and the area colours.
#include "../view/ViewTestSupport.h"

#include "dialogs/OverlapPrintSettingDialog.h"
#include "print/PrintJob.h"
#include "tools/OverlapPrintContextMenu.h"
#include "tools/OverlapPrintCursorHandler.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Menu.h"
#include "widgets/MoveDialogBase.h"
#include "widgets/WidgetUtils.h"

#include <QGraphicsRectItem>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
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
    void areaAtEveryZoom_data();
    void areaAtEveryZoom();
    void menuEntries_data();
    void menuEntries();
    void colourDialogFollowsTheTranslucencyRule();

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

void OverlapToolTest::areaAtEveryZoom_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("50%") << 50;
    QTest::newRow("100%") << 100;
    QTest::newRow("150%") << 150;
    QTest::newRow("400%") << 400;
}

// The same drag in page points makes the same area, and prints the same page region, at any zoom.
void OverlapToolTest::areaAtEveryZoom()
{
    QFETCH(int, percent);
    viewtest::ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), 690 + percent, 3, percent));
    auto tool = QSharedPointer<OverlapPrintCursorHandler>::create(f.view.get());
    auto* page = dynamic_cast<PageGraphicsItem*>(f.view->currentPageItem());
    QVERIFY(page);
    f.view->ensureVisible(page->mapRectToScene(QRectF(0, 0, 130, 80)), 0, 0);
    const auto at = [&](QPointF p) { return f.view->mapFromScene(page->mapToScene(p)); };
    QVERIFY(f.view->viewport()->rect().contains(at({120, 70})));
    QVERIFY(qAbs(f.view->transform().m11() - f.view->logicalDpiX() / 72.0 * percent / 100.0) < 1e-5);
    // Through the view as the user drags.
    f.document->setCursorHandler(tool);
    QWidget* viewport = f.view->viewport();
    answerColourDialog(true);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at({10, 10}));
    QTest::mouseMove(viewport, at({60, 30}));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at({110, 60}));
    f.document->setCursorHandler(CursorHandler::Ptr());
    QCOMPARE(page->markerRects().size(), 1);

    // One screen pixel in points: how far the rounding of the mouse position may move an edge;
    // printing takes whole points, one more.
    const double pixel = 72.0 / f.view->logicalDpiX() * 100.0 / percent;
    const QRectF expected(QPointF(9, 9), QPointF(111, 61));
    const auto near = [](const QRectF& a, const QRectF& b, double slack) {
        return qAbs(a.left() - b.left()) <= slack && qAbs(a.top() - b.top()) <= slack &&
               qAbs(a.right() - b.right()) <= slack && qAbs(a.bottom() - b.bottom()) <= slack;
    };
    const QRectF area = page->markerRects().first()->rect();
    QVERIFY2(near(area, expected, pixel), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y())
                                                          .arg(area.width()).arg(area.height())));

    // Printed onto the page drawn one pixel a point, the area covers that region of the page.
    PrintLook look;
    look.overlap = true;
    const PrintPageSource source = printjob::pageSource(f.document.get(), 1, look);
    QCOMPARE(source.areas.size(), 1);
    QImage sheet(source.size.toSize(), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    printjob::drawOverlapAreas(painter, source, sheet.rect(), 0);
    painter.end();
    QRect painted;
    for (int y = 0; y < sheet.height(); ++y) {
        for (int x = 0; x < sheet.width(); ++x) {
            if (sheet.pixel(x, y) != qRgb(255, 255, 255))
                painted |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY2(near(QRectF(painted).adjusted(0, 0, 0, 0), expected, pixel + 1.5),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(painted.x()).arg(painted.y()).arg(painted.width())
                            .arg(painted.height())));
    page->clearMarkerRects();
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

// Like every frameless dialog, the colour dialog is translucent only where something composites
// windows; under this X server nothing does, and its shadow margin must not show black.
void OverlapToolTest::colourDialogFollowsTheTranslucencyRule()
{
    OverlapPrintSettingDialog dialog(Qt::gray, nullptr);
    MoveDialogBase other(nullptr, 32);
    QCOMPARE(dialog.testAttribute(Qt::WA_TranslucentBackground), compositingAvailable());
    QCOMPARE(dialog.testAttribute(Qt::WA_TranslucentBackground), other.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dialog.property("translucent").toBool(), compositingAvailable());
    if (compositingAvailable())
        return;
    dialog.move(200, 150);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
    QImage screen;
    QTRY_VERIFY([&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0, dialog.x(), dialog.y(), dialog.width(), dialog.height())
                     .toImage();
        // Painted: the dialog's middle is no longer what the screen showed before.
        return !screen.isNull() && screen.pixel(screen.width() / 2, screen.height() / 2) != qRgb(0, 0, 0);
    }());
    int black = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const bool margin = x < 5 || y < 5 || x >= screen.width() - 5 || y >= screen.height() - 5;
            black += margin && (screen.pixel(x, y) & 0xffffff) == 0;
        }
    }
    QCOMPARE(black, 0);
}

LEXVANE_VIEW_TEST_MAIN(OverlapToolTest)
#include "tst_xvfb_overlaptool.moc"
