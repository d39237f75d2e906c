/*
 * Checks the frameless dialog bases and the drag proxy by building real widgets, showing them and
 * comparing pixel geometry, result codes and positions. Modal runs are driven from inside: a
 * handler is handed to whenModalShown before exec() blocks, and it presses a key or a button on
 * the dialog it receives. Drag tests skip the window system and send hand-made mouse events
 * straight to the widget. Expected positions are worked out from another window or from the
 * available screen area, so the tests need a screen that honours the requested places.
 */
#include "WidgetTestSupport.h"

#include "widgets/DialogBase.h"
#include "widgets/MovableProxyWidget.h"
#include "widgets/MoveDialogBase.h"

#include <QGuiApplication>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

// Qt Test runs the private slots as tests, except init(), which it calls before each run, and the
// _data slots, which supply rows to their namesakes. Widgets are created inside a slot, so no test
// leans on another.
class DialogBasesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { applyWidgetStyleSheet(); }

    void structure()
    {
        DialogBase dialog(465, 180, nullptr, true);
        QCOMPARE(dialog.objectName(), QStringLiteral("DialogBase"));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialog.resultCode(), int(DialogBase::Close));
        QCOMPARE(dialog.titleBarHeight(), 50);

        QPushButton* button = dialog.addButton(QStringLiteral("OK"), {});
        QCOMPARE(button->size(), QSize(86, 30));
        QCOMPARE(dialog.buttonBarHeight(), 60);
        auto* main = dialog.findChild<QWidget*>(QStringLiteral("mainWidget"));
        QVERIFY(main);
        // The margins equal the title bar and button bar heights, which keeps content from sliding
        // under either bar. With the card at 445 x 160, that leaves 445 x 50 for content.
        QCOMPARE(main->layout()->contentsMargins(), QMargins(0, 50, 0, 60));

        dialog.show();
        // The card is inset by the shadow margin; the close button sits at the title bar's
        // top-right corner.
        QCOMPARE(main->geometry(), QRect(10, 10, 445, 160));
        auto* close = dialog.findChild<QToolButton*>(QStringLiteral("closeBtn"));
        QVERIFY(close);
        QCOMPARE(close->pos(), QPoint(465 - 42, 10));
        QCOMPARE(close->toolTip(), QStringLiteral("关闭"));
    }

    void titleBarKeepsConstructionWidth()
    {
        DialogBase dialog(465, 180, nullptr, true);
        // Widening by 200 pixels must leave the title bar alone: the close button stays at 465 -
        // 42 = 423 instead of going to 623, and the drag proxy keeps its 465.
        dialog.resize(665, 180);
        dialog.show();
        auto* close = dialog.findChild<QToolButton*>(QStringLiteral("closeBtn"));
        QCOMPARE(close->pos(), QPoint(423, 10));
        QCOMPARE(dialog.findChild<MovableProxyWidget*>()->width(), 465);
    }

    void buttonBarFollowsResize()
    {
        DialogBase dialog(400, 200, nullptr, false);
        dialog.addButton(QStringLiteral("A"), {});
        dialog.show();
        dialog.resize(500, 300);
        // The close button is a QToolButton, so this search finds the added button, whose parent
        // is the bar. The check below rules out a button placed directly on the dialog.
        QWidget* buttonBar = dialog.findChild<QPushButton*>()->parentWidget();
        QVERIFY(buttonBar != &dialog);
        // The bar follows both dimensions: 500 - 2 * 10 = 480 wide, with its top at 300 - 60 - 10
        // = 230, just above the bottom shadow margin.
        QCOMPARE(buttonBar->geometry(), QRect(10, 300 - 60 - 10, 480, 60));
    }

    void resultCodes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        QTest::newRow("escape") << "escape" << int(DialogBase::Close);
        QTest::newRow("title bar close after a button code") << "close" << int(DialogBase::Close);
        QTest::newRow("button") << "button" << int(DialogBase::Yes);
        // done(code, false) stores a code and leaves the dialog open. Escape then keeps the stored
        // No, while the title bar's button overwrites a stored Apply with Close.
        QTest::newRow("code without closing, then escape") << "setThenEscape" << int(DialogBase::No);
    }

    void resultCodes()
    {
        QFETCH(QString, how);
        QFETCH(int, expected);
        DialogBase dialog(465, 180, nullptr, true);
        dialog.addButton(QStringLiteral("是"), [&dialog] { dialog.done(DialogBase::Yes, true); });
        // The handler has to be in place first, because exec() does not return until the dialog
        // closes.
        whenModalShown<DialogBase>([how](DialogBase* d) {
            if (how == "escape") {
                QTest::keyClick(d, Qt::Key_Escape);
            } else if (how == "close") {
                d->done(DialogBase::Apply, false);
                d->findChild<QToolButton*>(QStringLiteral("closeBtn"))->click();
            } else if (how == "button") {
                d->findChild<QPushButton*>()->click();
            } else {
                d->done(DialogBase::No, false);
                QTest::keyClick(d, Qt::Key_Escape);
            }
        });
        QCOMPARE(dialog.exec(), expected);
        QCOMPARE(dialog.resultCode(), expected);
    }

    void codeIsKeptAcrossRuns()
    {
        DialogBase dialog(300, 200, nullptr, false);
        dialog.addButton(QStringLiteral("否"), [&dialog] { dialog.done(DialogBase::No, true); });
        whenModalShown<DialogBase>([](DialogBase* d) { d->findChild<QPushButton*>()->click(); });
        QCOMPARE(dialog.exec(), int(DialogBase::No));
        whenModalShown<DialogBase>([](DialogBase* d) { QTest::keyClick(d, Qt::Key_Escape); });
        // exec() does not reset the code, so No from the first run outlives an Escape in the
        // second. On a fresh dialog the same key gives Close.
        QCOMPARE(dialog.exec(), int(DialogBase::No));
    }

    void parentGoneDuringExec()
    {
        auto* parent = new QWidget;
        parent->resize(300, 300);
        parent->show();
        // The parent owns the dialog and deletes it, so it must be on the heap; a local one would
        // be destroyed twice.
        auto* dialog = new DialogBase(300, 200, parent, true);
        QPointer<DialogBase> guard(dialog);
        // The timer fires inside exec(), and the deferred delete then takes the dialog down while
        // its event loop is still running. exec() has to come back with Close all the same, and
        // the QPointer proves that the dialog is gone.
        QTimer::singleShot(50, parent, [parent] { parent->deleteLater(); });
        QCOMPARE(dialog->exec(), int(DialogBase::Close));
        QVERIFY(guard.isNull());
    }

    void centresOverParentWindow()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect available = screen->availableGeometry();
        QWidget window;
        window.setGeometry(available.x() + 50, available.y() + 40, 600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testwait::kStateTimeout));
        DialogBase dialog(300, 200, &window, false);
        dialog.show();
        const QRect g = window.windowHandle()->geometry();
        // Half the 300 x 200 dialog comes off the window's middle. A 600 x 400 window puts the
        // dialog 150 right and 100 down from the window's top-left corner.
        QCOMPARE(dialog.pos(), QPoint(g.x() + g.width() / 2 - 150, g.y() + g.height() / 2 - 100));
    }

    void clampsIntoAvailableArea()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget window;
        // With an area of W x H starting at (0, 0), the window's middle is (W, H), so an unclamped
        // dialog would stand at (W - 150, H - 100) and hang off both edges. Clamping pulls it back
        // to (W - 300, H - 200).
        window.setGeometry(available.width() - 100, available.height() - 50, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testwait::kStateTimeout));
        DialogBase dialog(300, 200, &window, false);
        dialog.show();
        QCOMPARE(dialog.pos(), QPoint(available.width() - 300, available.height() - 200));
    }

    // A parent inside a window stands for that window; with no window at all the dialog goes
    // to the middle of the screen, never stays where it was.
    void childWidgetParentCentresOverItsWindow()
    {
        QWidget window;
        auto* child = new QWidget(&window);
        window.setGeometry(100, 100, 600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testwait::kStateTimeout));
        DialogBase dialog(300, 200, child, false);
        // A deliberately wrong place first, so that a default position cannot pass by chance. For
        // a window at (100, 100) the dialog must end at (250, 200).
        dialog.move(7, 9);
        dialog.show();
        const QRect g = window.geometry();
        QCOMPARE(dialog.pos(), QPoint(g.x() + g.width() / 2 - 150, g.y() + g.height() / 2 - 100));
    }

    void noWindowCentresOnTheScreen()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        DialogBase dialog(300, 200, nullptr, false);
        dialog.move(7, 9);
        dialog.show();
        QCOMPARE(dialog.pos(), QPoint(available.x() + available.width() / 2 - 150, available.y() + available.height() / 2 - 100));
    }

    void moveDialogBaseStructure()
    {
        // The 32 shows up as the close button's side here and as the height of the draggable band
        // in moveDialogBaseDragBand(). At 480 wide, the button lands at x 443 and the title at x
        // 155.
        MoveDialogBase dialog(nullptr, 32);
        dialog.resize(480, 196);
        dialog.setTitle(QStringLiteral("打印"));
        auto* close = dialog.findChild<QToolButton*>(QStringLiteral("closeBtn"));
        auto* frame = dialog.findChild<QFrame*>(QStringLiteral("shadowFrame"));
        auto* title = dialog.findChild<QLabel*>(QStringLiteral("titleLabel"));
        QVERIFY(close && frame && title);
        dialog.show();
        QCOMPARE(close->geometry(), QRect(480 - 32 - 5, 5, 32, 32));
        QCOMPARE(frame->geometry(), QRect(5, 5, 470, 186));
        QCOMPARE(title->geometry(), QRect((480 - 170) / 2, 10, 170, 30));
        // The title spans y 10 to 39 and so lies partly over the drag band. Letting mouse events
        // through means a press on the text reaches the dialog beneath it.
        QVERIFY(title->testAttribute(Qt::WA_TransparentForMouseEvents));
        // A new title replaces the text; it does not stack a second label.
        dialog.setTitle(QStringLiteral("导出"));
        QCOMPARE(dialog.findChildren<QLabel*>(QStringLiteral("titleLabel")).size(), 1);
        QCOMPARE(title->text(), QStringLiteral("导出"));
        close->click();
        QVERIFY(!dialog.isVisible());
    }

    void moveDialogBaseDragBand_data()
    {
        QTest::addColumn<int>("pressY");
        QTest::addColumn<bool>("moves");
        // The band ends after row 31, so 31 and 32 test both sides of its lower edge.
        QTest::newRow("y 31 drags") << 31 << true;
        QTest::newRow("y 32 does not") << 32 << false;
        QTest::newRow("y 100 does not") << 100 << false;
    }

    void moveDialogBaseDragBand()
    {
        QFETCH(int, pressY);
        QFETCH(bool, moves);
        MoveDialogBase dialog(nullptr, 32);
        dialog.resize(300, 200);
        dialog.show();
        // Moved after show(), because showing positions the dialog itself.
        dialog.move(100, 100);
        const QPoint start = dialog.pos();
        const QPoint local(50, pressY);
        // Taken before the drag begins, so the move event's global point is exactly 40 right and
        // 25 down of the press.
        const QPoint global = dialog.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        // A move event names no changed button; the held left button goes into the buttons mask.
        // sendEvent() delivers at once, so events on the stack are enough.
        QMouseEvent move(QEvent::MouseMove, local + QPoint(40, 25), global + QPoint(40, 25), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(40, 25), global + QPoint(40, 25),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &release);
        QCOMPARE(dialog.pos(), moves ? start + QPoint(40, 25) : start);
    }

    void moveDialogBaseCentresOverFirstWindow()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget first;
        first.setGeometry(available.x() + 20, available.y() + 30, 500, 300);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first, testwait::kStateTimeout));
        QWidget other;
        other.setGeometry(available.x() + 300, available.y() + 200, 200, 200);
        other.show();
        // The parent is other, yet the dialog must centre on first, the window shown earlier.
        // Relative to the available area that is (170, 130), where centring on the parent would
        // give (300, 250).
        MoveDialogBase dialog(&other, 32);
        dialog.resize(200, 100);
        dialog.show();
        const QRect g = first.windowHandle()->geometry();
        QCOMPARE(dialog.pos(), QPoint(g.x() + g.width() / 2 - 100, g.y() + g.height() / 2 - 50));
    }

    void movableProxy()
    {
        QWidget target;
        target.move(100, 100);
        MovableProxyWidget proxy(&target, &target);
        // A move without a press does nothing.
        QCursor::setPos(10, 10);
        QMouseEvent move0(QEvent::MouseMove, QPointF(1, 1), QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&proxy, &move0);
        QCOMPARE(target.pos(), QPoint(100, 100));

        // A right-button press starts a drag too. The real cursor and the event both stand at (10,
        // 10) here and at (30, 45) below, a step of (20, 35) that takes the target from (100, 100)
        // to (120, 135).
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(10, 10), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(&proxy, &press);
        QCursor::setPos(30, 45);
        QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(30, 45), Qt::NoButton, Qt::RightButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&proxy, &move);
        QCOMPARE(target.pos(), QPoint(120, 135));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(30, 45), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&proxy, &release);
        // After the release the same move event, which still claims a held right button, must do
        // nothing. A drag that went on following the cursor would reach (150, 150).
        QCursor::setPos(60, 60);
        QApplication::sendEvent(&proxy, &move);
        QCOMPARE(target.pos(), QPoint(120, 135));
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(DialogBasesTest)
#include "tst_dialogbases.moc"
