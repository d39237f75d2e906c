// Where the stamp picker opens on a real screen: below its button, clear of the screen's edge,
// with its border showing round the tiles.
#include "app/CustomStampSettings.h"
#include "widgets/StampSelectMenu.h"

#include <QApplication>
#include <QJsonArray>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QtTest>

class StampMenuPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void opensBelowItsButton_data();
    void opensBelowItsButton();
};

// Each row gives the button's x and the menu's expected x. On an available area from 0 to 1919,
// the button near the right edge is at 1859 and the menu at 1919 + 1 - 10 - 800 = 1110, ending 10
// pixels short of the edge. The first row needs an area wide enough for 300 + 800 + 10.
void StampMenuPlaceTest::opensBelowItsButton_data()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::addColumn<int>("buttonX");
    QTest::addColumn<int>("menuX");
    QTest::newRow("room enough") << screen.left() + 300 << screen.left() + 300;
    QTest::newRow("near the right edge") << screen.right() - 60 << screen.right() + 1 - 10 - 800;
    QTest::newRow("at the left edge") << screen.left() << screen.left() + 10;
}

void StampMenuPlaceTest::opensBelowItsButton()
{
    QFETCH(int, buttonX);
    QFETCH(int, menuX);
    // The settings are one shared instance, so they are emptied before the menu is built to give
    // each row the same content.
    CustomStampSettings::instance()->setCustomStamps(QJsonArray());
    QWidget button(nullptr, Qt::FramelessWindowHint);
    button.setGeometry(buttonX, 100, 40, 30);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button, testwait::kStateTimeout));

    StampSelectMenu menu(nullptr);
    QRect placed;
    QRect content;
    // Queued before execBelow, which holds this function until the menu closes; the callback
    // measures the open menu and then hides it to let the test go on.
    QTimer::singleShot(0, &menu, [&] {
        QTRY_VERIFY(menu.isVisible());
        placed = menu.geometry();
        content = menu.findChild<QScrollArea*>()->geometry();
        menu.hide();
    });
    menu.execBelow(&button);
    // QRect::bottom() is the last row inside the button: 100 + 30 - 1 = 129, so the menu starts at
    // 130.
    QCOMPARE(placed.topLeft(), QPoint(menuX, button.geometry().bottom() + 1));
    QCOMPARE(placed.size(), QSize(800, 570));
    // The tiles leave the menu's one-pixel border uncovered.
    QCOMPARE(content, QRect(QPoint(0, 0), placed.size()).adjusted(1, 1, -1, -1));
}

QTEST_MAIN(StampMenuPlaceTest)
#include "tst_xvfb_stampmenuplace.moc"
