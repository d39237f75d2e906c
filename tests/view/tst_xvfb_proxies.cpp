// The viewport proxies and the view's key handling, with a recording tool on a real view
// over a real document: what reaches the tool, what reaches the scene, and hand panning.
#include "ViewTestSupport.h"

#include "view/PageGraphicsItem.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QScrollBar>
#include <QtTest>

using namespace viewtest;

namespace {

// Records the events it gets and answers `consume` for each of them.
class RecordingTool : public CursorHandler {
public:
    explicit RecordingTool(QGraphicsView* view) : CursorHandler(view) {}
    int kind() override { return StampKind; }

    bool mousePressEvent(QMouseEvent*) override { return record("press"); }
    bool mouseMoveEvent(QMouseEvent*) override { return record("move"); }
    bool mouseReleaseEvent(QMouseEvent*) override { return record("release"); }
    bool mouseDoubleClickEvent(QMouseEvent*) override { return record("double"); }
    bool enterEvent(QEvent*) override { return record("enter"); }
    bool leaveEvent(QEvent*) override { return record("leave"); }
    // The base class still handles the press and its answer is returned, so consume has no effect
    // here. editModeFeedsTheTool reads layerItem() after this call.
    bool sceneMousePressEvent(QGraphicsSceneMouseEvent* event, LayerGraphicsItem* layer) override
    {
        record("scene press");
        return CursorHandler::sceneMousePressEvent(event, layer);
    }
    bool sceneMouseReleaseEvent(QGraphicsSceneMouseEvent*) override { return record("scene release"); }
    bool contextMenuEvent(QGraphicsSceneContextMenuEvent*) override { return record("menu"); }
    bool keyReleaseEvent(QKeyEvent*) override { return record("key release"); }
    bool escapeKeyPressed() override { return record("escape"); }
    bool deleteKeyPressed() override { return record("delete"); }
    bool copy() override { return record("copy"); }
    bool paste() override { return record("paste"); }

    // One flag answers for all recorded events and is read at the moment of the call, so a test
    // can change it between two events.
    bool record(const char* what)
    {
        calls << QString::fromLatin1(what);
        return consume;
    }
    // Names in the order of arrival. Tests clear the list between stages, so each comparison
    // covers one stage only.
    QStringList calls;
    bool consume = false;
};

// Delivers the event before returning, so the recorded calls can be checked on the next line. The
// argument button is the one that changed and buttons is what is held afterwards: a left release
// passes LeftButton and NoButton, a drag passes NoButton and LeftButton. The real pointer does not
// move; tests that need it there set it themselves.
void mouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

} // namespace

// Each test builds its own view and document and hands the document a RecordingTool, keeping a
// plain pointer to read the calls. Synthetic events then go to the viewport or the view, and the
// recorded list shows which of them arrived and in what order. Only the worker thread is shared,
// running from before the first test until after the last. The view's drag mode decides whether a
// test covers editing or hand panning.
class TestProxies : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void editModeFeedsTheTool();
    void editModeWithoutToolConsumesNothing();
    void moveNeedsTrackingOrButtons();
    void keysReachTheTool_data();
    void keysReachTheTool();
    void handModePans();
    void handModeConsumesOtherButtonsAndMenus();

private:
    opentest::WorkerThread m_worker;
};

void TestProxies::editModeFeedsTheTool()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 71));
    auto* tool = new RecordingTool(f.view.get());
    // The document holds the tool from here on; the plain pointer is only for setting consume and
    // reading what was recorded.
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    QWidget* viewport = f.view->viewport();
    const QPoint onPage(500, 100);
    // Makes sure something lies under the point, since a press on empty background could not reach
    // a page layer.
    QVERIFY(f.view->itemAt(onPage));

    // A press goes to the tool and still reaches the view and the page's layer.
    tool->consume = true;
    mouse(viewport, QEvent::MouseButtonPress, onPage, Qt::LeftButton, Qt::LeftButton);
    // The scene press arrives although the tool answered true to the press, and it arrives second:
    // the tool is asked before the scene.
    QCOMPARE(tool->calls, QStringList({"press", "scene press"}));
    QCOMPARE(f.view->pressedPageItem(), f.scene->pageItem(0));
    QCOMPARE(tool->layerItem(), static_cast<LayerGraphicsItem*>(f.scene->pageItem(0)));

    // A release the tool consumes stays away from the scene.
    tool->calls.clear();
    mouse(viewport, QEvent::MouseButtonRelease, onPage, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(tool->calls, QStringList({"release"}));

    // One it leaves goes on to the page layer.
    tool->consume = false;
    // The same click again with consume off. The list must now end with a scene release, which the
    // consumed release above did not produce.
    tool->calls.clear();
    mouse(viewport, QEvent::MouseButtonPress, onPage, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, onPage, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(tool->calls, QStringList({"press", "scene press", "release", "scene release"}));

    tool->calls.clear();
    mouse(viewport, QEvent::MouseButtonDblClick, onPage, Qt::LeftButton, Qt::LeftButton);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(viewport, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(viewport, &leave);
    // Only the first entry is fixed, because the scene may turn a double click into further calls.
    // Enter and leave are just looked for, in whatever place they come.
    QCOMPARE(tool->calls.mid(0, 1), QStringList({"double"}));
    QVERIFY(tool->calls.contains("enter") && tool->calls.contains("leave"));

    // While input is blocked nothing reaches the tool.
    tool->calls.clear();
    f.document->setInputBlocked(true);
    mouse(viewport, QEvent::MouseButtonPress, onPage, Qt::LeftButton, Qt::LeftButton);
    // Unblocked before the check, so a failing check cannot leave the document blocked.
    f.document->setInputBlocked(false);
    QVERIFY(tool->calls.isEmpty());
}

void TestProxies::editModeWithoutToolConsumesNothing()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 72));
    // An empty pointer leaves the document with no tool, so press and release have to pass through
    // without one to ask.
    f.document->setCursorHandler(CursorHandler::Ptr());
    const QPoint onPage(500, 100);
    mouse(f.view->viewport(), QEvent::MouseButtonPress, onPage, Qt::LeftButton, Qt::LeftButton);
    mouse(f.view->viewport(), QEvent::MouseButtonRelease, onPage, Qt::LeftButton, Qt::NoButton);
    // The view still sees the press.
    QCOMPARE(f.view->pressedPageItem(), f.scene->pageItem(0));
}

void TestProxies::moveNeedsTrackingOrButtons()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 73));
    auto* tool = new RecordingTool(f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    QWidget* viewport = f.view->viewport();
    // The select tool turned tracking on; off, a bare move is not passed on.
    f.view->setMouseTracking(false);
    mouse(viewport, QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::NoButton);
    // The event had neither tracking nor a held button to let it through.
    QVERIFY(!tool->calls.contains("move"));
    // With a button held it is.
    mouse(viewport, QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton, Qt::LeftButton);
    // A move has no button that changed, so the held one appears only in the last argument, and
    // that is what lets this move pass.
    mouse(viewport, QEvent::MouseMove, QPoint(310, 310), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(tool->calls.count("move"), 1);
    mouse(viewport, QEvent::MouseButtonRelease, QPoint(310, 310), Qt::LeftButton, Qt::NoButton);
    mouse(viewport, QEvent::MouseMove, QPoint(320, 320), Qt::NoButton, Qt::NoButton);
    // Still 1: the release ended the drag, and the bare move after it is dropped again because
    // tracking is off.
    QCOMPARE(tool->calls.count("move"), 1);
    // And with tracking on.
    f.view->setMouseTracking(true);
    mouse(viewport, QEvent::MouseMove, QPoint(330, 330), Qt::NoButton, Qt::NoButton);
    QCOMPARE(tool->calls.count("move"), 2);
}

void TestProxies::keysReachTheTool_data()
{
    // Key and modifiers travel as plain integers and are turned back into Qt types in the test. An
    // empty call means that the key must trigger none of the tool's commands.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("call");
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << "escape";
    QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << "delete";
    QTest::newRow("copy") << int(Qt::Key_C) << int(Qt::ControlModifier) << "copy";
    QTest::newRow("paste") << int(Qt::Key_V) << int(Qt::ControlModifier) << "paste";
    QTest::newRow("other") << int(Qt::Key_A) << 0 << "";
}

void TestProxies::keysReachTheTool()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, call);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 74));
    auto* tool = new RecordingTool(f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    // Keys go to the view itself, not to its viewport as the mouse events do.
    QTest::keyPress(f.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::keyRelease(f.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The modifier keys come and go as keys of their own.
    QVERIFY(tool->calls.removeAll(QStringLiteral("key release")) >= 1);
    // With the key releases taken out, the copy row must leave exactly one entry, "copy", and the
    // row for A must leave an empty list.
    QCOMPARE(tool->calls, call.isEmpty() ? QStringList() : QStringList({call}));
    // Escape outside full screen leaves the view as it was.
    QVERIFY(!f.view->isFullScreen());
}

void TestProxies::handModePans()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 75, 3, 200));
    // This alone turns on hand mode. The tool is still installed, so that its empty list at the
    // end proves something.
    f.view->setDragMode(QGraphicsView::ScrollHandDrag);
    auto* tool = new RecordingTool(f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    QWidget* viewport = f.view->viewport();
    // A hand moving down scrolls towards the top, so the view starts a quarter of the way down; at
    // the very top there would be no room to move.
    f.view->verticalScrollBar()->setValue(f.view->verticalScrollBar()->maximum() / 4);
    f.view->horizontalScrollBar()->setValue(f.view->horizontalScrollBar()->maximum() / 2);
    const QRect area = viewport->rect();
    const QPoint middle((area.right() - area.left()) / 2, (area.bottom() - area.top()) / 2);
    // The scene point under the middle of the viewport. The same viewport point is mapped again
    // after the drag, so the difference is the distance panned.
    const QPointF before = f.view->mapToScene(middle);

    QCursor::setPos(viewport->mapToGlobal(middle));
    // Moving the pointer may take effect later, so the test waits until the pointer and the event
    // that follows agree on the position.
    QTRY_COMPARE(QCursor::pos(), viewport->mapToGlobal(middle));
    mouse(viewport, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(viewport->cursor().shape(), Qt::ClosedHandCursor);
    // The hand moves 100 pixels down: at 200 % the page follows by 50 points.
    QCursor::setPos(viewport->mapToGlobal(middle + QPoint(0, 100)));
    QTRY_COMPARE(QCursor::pos(), viewport->mapToGlobal(middle + QPoint(0, 100)));
    mouse(viewport, QEvent::MouseMove, middle + QPoint(0, 100), Qt::NoButton, Qt::LeftButton);
    mouse(viewport, QEvent::MouseButtonRelease, middle + QPoint(0, 100), Qt::LeftButton, Qt::NoButton);
    // The closed hand lasts only while the button is down; the release brings back the open one.
    QCOMPARE(viewport->cursor().shape(), Qt::OpenHandCursor);
    const QPointF after = f.view->mapToScene(middle);
    // The transform's m11 is pixels per scene unit. Dividing by the pixels of one point leaves the
    // zoom alone, which must be 2.0 for 200 %.
    const double zoom = f.view->transform().m11() / f.view->pointToPixelScale();
    QVERIFY(std::abs(zoom - 2.0) < 0.01);
    // The content moves down, so the scene y under the middle gets smaller and before minus after
    // is positive. The expected distance is 100 pixels divided by m11: with one pixel per point
    // m11 is 2 and the distance 50. One unit of difference is allowed for whole-pixel scrolling.
    QVERIFY2(std::abs((before.y() - after.y()) - 100 / f.view->transform().m11()) <= 1.0,
             qPrintable(QStringLiteral("moved %1").arg(before.y() - after.y())));
    // The tool saw none of it.
    QVERIFY(tool->calls.isEmpty());
}

void TestProxies::handModeConsumesOtherButtonsAndMenus()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 76, 3, 200));
    auto* tool = new RecordingTool(f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(tool));
    QWidget* viewport = f.view->viewport();
    const QPoint onPage(500, 400);
    // Builds a new event for each call, so the accepted state of the first menu event cannot carry
    // over to the second.
    auto contextMenu = [&] {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, onPage, viewport->mapToGlobal(onPage));
        QApplication::sendEvent(viewport, &menu);
    };
    // In edit mode the page layer passes the menu on to the tool.
    contextMenu();
    QCOMPARE(tool->calls, QStringList({"menu"}));

    tool->calls.clear();
    // The same tool and document stay in use; only the drag mode differs from the stage above, so
    // a missing menu call comes from hand mode.
    f.view->setDragMode(QGraphicsView::ScrollHandDrag);
    contextMenu();
    // Read right before the right-button drag, which goes 200 pixels down. Had it panned as a left
    // drag does, the bar's value would differ afterwards.
    const int value = f.view->verticalScrollBar()->value();
    mouse(viewport, QEvent::MouseButtonPress, onPage, Qt::RightButton, Qt::RightButton);
    QCursor::setPos(viewport->mapToGlobal(onPage + QPoint(0, 200)));
    mouse(viewport, QEvent::MouseMove, onPage + QPoint(0, 200), Qt::NoButton, Qt::RightButton);
    mouse(viewport, QEvent::MouseButtonRelease, onPage + QPoint(0, 200), Qt::RightButton, Qt::NoButton);
    QCOMPARE(f.view->verticalScrollBar()->value(), value);
    // Neither the scene, the view nor the tool saw any of it.
    QVERIFY(tool->calls.isEmpty());
    // No press went to the view in edit mode either, only a menu event, so a page set here could
    // come only from the right press in hand mode.
    QVERIFY(!f.view->pressedPageItem());
}

LEXVANE_VIEW_TEST_MAIN(TestProxies)
#include "tst_xvfb_proxies.moc"
