/*
 * Checks that WidgetAnchors places widgets against the edges or centre of a reference widget and
 * keeps them there as it changes. Each test sizes a reference, creates a widget on it, and hands
 * an anchor with its margins to a WidgetAnchors made for that reference. addAnchor must place the
 * widget at once, while appendAnchor leaves it until the next event or updateAll(). Later resizes,
 * moves, shows and hides of the reference must reach the anchored widgets without further calls.
 */
#include "WidgetTestSupport.h"

#include "widgets/WidgetAnchors.h"

class AnchorsTest : public QObject {
    Q_OBJECT
private slots:
    // The widget starts at y 3. The right anchor resets that to 0 and works out x as 465 - 33 - 10
    // = 422.
    void placement_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("m1");
        QTest::addColumn<int>("m2");
        QTest::addColumn<QRect>("expected");
        // Reference 465 x 200, widget 33 x 32.
        QTest::newRow("right") << 1 << 10 << 0 << QRect(422, 0, 33, 32);
        QTest::newRow("top left") << 4 << 7 << 9 << QRect(7, 9, 33, 32);
        QTest::newRow("top right") << 5 << 10 << 10 << QRect(422, 10, 33, 32);
        // The first margin is horizontal and the second vertical: 465 - 33 - 30 = 402 and 200 - 32
        // - 20 = 148.
        QTest::newRow("bottom right") << 6 << 30 << 20 << QRect(402, 148, 33, 32);
        // A negative margin pushes the widget past the edge: 200 - 32 + 60 = 228, below the
        // reference's height of 200.
        QTest::newRow("bottom left") << 7 << 5 << -60 << QRect(5, 228, 33, 32);
        QTest::newRow("centre in") << 8 << 0 << 0 << QRect(216, 84, 33, 32);
        // The margins are left and right, so the width becomes 465 - 12 - 8 = 445. The widget
        // keeps its y of 3 and its height.
        QTest::newRow("fill width") << 10 << 12 << 8 << QRect(12, 3, 445, 32);
        // The first margin shifts the centred position: 216 + 5 = 221. The second is the distance
        // from the bottom: 200 - 32 - 10 = 158.
        QTest::newRow("bottom horizontal centre") << 13 << 5 << 10 << QRect(221, 158, 33, 32);
        // The first margin is the vertical shift here and the second the distance from the right
        // edge: y is 84 - 4 = 80 and x is 465 - 33 - 6 = 426.
        QTest::newRow("right vertical centre") << 15 << -4 << 6 << QRect(426, 80, 33, 32);
    }

    void placement()
    {
        QFETCH(int, kind);
        QFETCH(int, m1);
        QFETCH(int, m2);
        QFETCH(QRect, expected);
        QWidget reference;
        reference.resize(465, 200);
        auto* widget = new QWidget(&reference);
        widget->setGeometry(0, 3, 33, 32);
        std::unique_ptr<WidgetAnchors::Anchor> anchor;
        // The numbers are those that kind() reports. A new data row needs a case here too, or the
        // anchor stays empty when kind() is called on it.
        switch (kind) {
        case 1: anchor = std::make_unique<WidgetAnchors::RightAnchor>(widget, false, m1); break;
        case 4: anchor = std::make_unique<WidgetAnchors::TopLeftAnchor>(widget, false, m1, m2); break;
        case 5: anchor = std::make_unique<WidgetAnchors::TopRightAnchor>(widget, false, m1, m2); break;
        case 6: anchor = std::make_unique<WidgetAnchors::BottomRightAnchor>(widget, false, m1, m2); break;
        case 7: anchor = std::make_unique<WidgetAnchors::BottomLeftAnchor>(widget, false, m1, m2); break;
        case 8: anchor = std::make_unique<WidgetAnchors::CenterInAnchor>(widget, false); break;
        case 10: anchor = std::make_unique<WidgetAnchors::FillWidthAnchor>(widget, false, m1, m2); break;
        case 13: anchor = std::make_unique<WidgetAnchors::BottomHorizontalCenterAnchor>(widget, false, m1, m2); break;
        case 15: anchor = std::make_unique<WidgetAnchors::RightVerticalCenterAnchor>(widget, false, m1, m2); break;
        }
        // This has to come before addAnchor, since the move leaves the local pointer empty.
        QCOMPARE(anchor->kind(), kind);
        auto* anchors = new WidgetAnchors(&reference);
        anchors->addAnchor(std::move(anchor));
        QCOMPARE(widget->geometry(), expected);
    }

    void followsResize()
    {
        QWidget reference;
        reference.resize(465, 180);
        auto* button = new QWidget(&reference);
        button->resize(32, 32);
        auto* anchors = new WidgetAnchors(&reference);
        anchors->addAnchor(std::make_unique<WidgetAnchors::TopRightAnchor>(button, true, 10, 10));
        QCOMPARE(button->pos(), QPoint(423, 10));
        // Qt holds back resize events for a hidden widget, so the reference is shown before the
        // resize that the button must follow.
        reference.show();
        reference.resize(665, 180);
        QCOMPARE(button->pos(), QPoint(623, 10));
    }

    void centreInPutsTheOddPixelRight()
    {
        QWidget reference;
        reference.resize(100, 50);
        auto* w = new QWidget(&reference);
        w->resize(33, 10);
        auto* anchors = new WidgetAnchors(&reference);
        anchors->addAnchor(std::make_unique<WidgetAnchors::CenterInAnchor>(w, false));
        // The spare width is 100 - 33 = 67, which leaves 33 pixels on the left and 34 on the
        // right.
        QCOMPARE(w->x(), 33);
    }

    void showAndHideWithReference()
    {
        QWidget reference;
        reference.resize(300, 200);
        auto* shown = new QWidget(&reference);
        auto* plain = new QWidget(&reference);
        auto* anchors = new WidgetAnchors(&reference);
        // The two anchors differ in their flag: true ties the widget's visibility to the
        // reference, false only its position.
        anchors->addAnchor(std::make_unique<WidgetAnchors::TopLeftAnchor>(shown, true, 1, 1));
        anchors->addAnchor(std::make_unique<WidgetAnchors::TopLeftAnchor>(plain, false, 2, 2));
        reference.show();
        QVERIFY(shown->isVisible());
        QVERIFY(plain->isVisible()); // an ordinary child shows with its parent

        shown->hide();
        plain->hide();
        reference.resize(320, 200);
        // A resize alone brings the tied widget back, even after an explicit hide().
        QVERIFY(shown->isVisible());
        QVERIFY(!plain->isVisible());

        reference.hide();
        // isHidden() reads the widget's own state. Checking for not visible would prove nothing,
        // as children of a hidden parent are never visible.
        QVERIFY(shown->isHidden());
        QVERIFY(plain->isHidden());
        reference.show();
        QVERIFY(shown->isVisible());
        QVERIFY(!plain->isVisible());
    }

    void appendWaitsForTheNextEvent()
    {
        QWidget reference;
        reference.resize(300, 200);
        auto* w = new QWidget(&reference);
        w->setGeometry(5, 5, 20, 20);
        auto* anchors = new WidgetAnchors(&reference);
        // Appending only stores the anchor, so the widget stays at 5, 5 until updateAll() moves it
        // to 300 - 20 = 280 and 200 - 20 = 180.
        anchors->appendAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(w, false, 0, 0));
        QCOMPARE(w->pos(), QPoint(5, 5));
        anchors->updateAll();
        QCOMPARE(w->pos(), QPoint(280, 180));
    }

    void removeAnchor()
    {
        QWidget reference;
        reference.resize(300, 200);
        auto* a = new QWidget(&reference);
        a->resize(20, 20);
        auto* other = new QWidget(&reference);
        auto* anchors = new WidgetAnchors(&reference);
        anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(a, false, 0, 0));
        reference.show();
        // Removing a widget that has no anchor must leave the others working: the next resize
        // still moves the first one to 400 - 20 = 380.
        anchors->removeAnchor(other);
        reference.resize(400, 200);
        QCOMPARE(a->pos(), QPoint(380, 180));
        anchors->removeAnchor(a);
        reference.resize(500, 300);
        QCOMPARE(a->pos(), QPoint(380, 180));
    }

    void toolTipWindowFollowsInScreenCoordinates()
    {
        QWidget window;
        window.setGeometry(100, 100, 600, 400);
        // The tool tip flag makes this child a window of its own, so its geometry is in screen
        // coordinates and it does not move along with its parent.
        auto* tip = new QWidget(&window, Qt::ToolTip | Qt::FramelessWindowHint);
        tip->resize(120, 40);
        auto* anchors = new WidgetAnchors(&window);
        anchors->appendAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(tip, true, 0, 0));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testwait::kStateTimeout));
        const QPoint corner = window.mapToGlobal(QPoint(600, 400));
        // QRect::bottomRight() lies one pixel inside the true corner, hence the added point.
        QCOMPARE(tip->geometry().bottomRight() + QPoint(1, 1), corner);
        window.move(150, 120);
        // Moves and resizes of a real window may arrive late from the window system, so the
        // position is polled.
        QTRY_COMPARE(tip->geometry().bottomRight() + QPoint(1, 1), window.mapToGlobal(QPoint(600, 400)));
        window.resize(700, 450);
        QTRY_COMPARE(tip->geometry().bottomRight() + QPoint(1, 1), window.mapToGlobal(QPoint(700, 450)));
    }

    void deletedAnchoredWidgetIsSkipped()
    {
        QWidget reference;
        reference.resize(300, 200);
        auto* w = new QWidget(&reference);
        auto* anchors = new WidgetAnchors(&reference);
        anchors->addAnchor(std::make_unique<WidgetAnchors::TopLeftAnchor>(w, true, 1, 1));
        // The anchor stays registered after its widget is gone. The resize, show and hide below
        // each reach it, and the test passes if none of them touches the deleted widget.
        delete w;
        reference.resize(310, 200);
        reference.show();
        reference.hide();
    }
};

QTEST_MAIN(AnchorsTest)
#include "tst_anchors.moc"
