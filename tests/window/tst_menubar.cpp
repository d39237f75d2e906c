/*
 * Checks the menu bar and its strip of five tabs inside a bare WindowContext, made anew for each
 * test. A tab chosen in the strip is announced by the strip's roleSeleced and then by the window's
 * menuBarChanged. In the other direction, a menuBarChanged emitted on the window moves the strip
 * without a new roleSeleced. JavaScriptWorker is a shared instance that can also hide or disable
 * the bar by name.
 */
#include "app/JavaScriptWorker.h"
#include "window/LeftMenuBar.h"
#include "window/MenuBar.h"
#include "window/MiddleMenuBar.h"
#include "window/WindowContext.h"

#include <QButtonGroup>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class MenuBarTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fiveExclusiveTabs();
    void clickingATabAnnouncesItAndMovesTheIndicator();
    void followsRibbonChangesMadeElsewhere_data();
    void followsRibbonChangesMadeElsewhere();
    void stepsWithoutWrapping();
    void stripWidthFollowsTheBar_data();
    void stripWidthFollowsTheBar();
    void scriptSwitches_data();
    void scriptSwitches();
    void forwardsTheHomeButton();

private:
    // The button ids equal the MenuRole values, so a role can be passed as the id. The result is
    // null when the group has no such button.
    QPushButton* tab(int id) const
    {
        return qobject_cast<QPushButton*>(m_bar->middleMenuBar()->buttonGroup()->button(id));
    }

    WindowContext* m_window = nullptr;
    MenuBar* m_bar = nullptr;
};

void MenuBarTest::init()
{
    // The role travels as a signal argument, and QSignalSpy can record it only if its type is
    // registered.
    qRegisterMetaType<MenuRole>("MenuRole");
    m_window = new WindowContext(nullptr);
    m_window->resize(1200, 200);
    m_bar = new MenuBar(m_window);
    m_bar->setGeometry(0, 0, 1200, 40);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
}

// Only the window is deleted, since the bar goes with it as its child. m_bar must not be used
// again until the next init() sets it.
void MenuBarTest::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void MenuBarTest::fiveExclusiveTabs()
{
    const QStringList texts = {"注释", "编辑", "视图", "保护", "页面"};
    const QStringList names = {"comment", "edit", "view", "protect", "page"};
    QButtonGroup* group = m_bar->middleMenuBar()->buttonGroup();
    QVERIFY(group->exclusive());
    QCOMPARE(group->buttons().size(), 5);
    // x adds up the widths, so the tabs must lie edge to edge in id order, each 24 pixels wider
    // than its text. With texts of 28 pixels each tab takes 52, the second starts at 52, the strip
    // is 260 wide, and in the bar of 1200 it starts at 470.
    int x = 0;
    for (int id = 0; id < 5; ++id) {
        QPushButton* button = tab(id);
        QCOMPARE(button->text(), texts.at(id));
        QCOMPARE(button->objectName(), names.at(id));
        QVERIFY(button->isCheckable());
        QCOMPARE(button->x(), x);
        QCOMPARE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 24);
        x += button->width();
    }
    QCOMPARE(group->checkedId(), 0);
    QCOMPARE(m_bar->middleMenuBar()->width(), x);
    // The strip is centred in the bar.
    QCOMPARE(m_bar->middleMenuBar()->x(), (m_bar->width() - x) / 2);
}

void MenuBarTest::clickingATabAnnouncesItAndMovesTheIndicator()
{
    MiddleMenuBar* strip = m_bar->middleMenuBar();
    QSignalSpy selected(strip, &MiddleMenuBar::roleSeleced);
    QSignalSpy changed(m_window, &WindowContext::menuBarChanged);

    // One click gives exactly one signal from the strip and one from the window, so the window's
    // signal must not make the strip announce the tab again.
    QTest::mouseClick(tab(ViewRole), Qt::LeftButton);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().value<MenuRole>(), ViewRole);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<MenuRole>(), ViewRole);
    QVERIFY(tab(ViewRole)->isChecked());
    QVERIFY(!tab(CommentRole)->isChecked());

    const QRect view = tab(ViewRole)->geometry();
    const int height = strip->indicator()->height();
    // The indicator sits on the bottom edge of the tab, 8 pixels in from each side. QRect's
    // corners are inclusive: a tab at x 100 and 52 wide has its right at 151, so the indicator
    // runs from 108 to 143, 36 pixels.
    const QRect target(QPoint(view.x() + 8, view.height() - height), QPoint(view.right() - 8, view.height() - 1));
    QTRY_COMPARE(strip->indicator()->geometry(), target);
}

void MenuBarTest::followsRibbonChangesMadeElsewhere_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("checked");
    QTest::newRow("view") << 2 << 2;
    QTest::newRow("page") << 4 << 4;
    // A role without a tab leaves the selection alone, so tab 0, checked from the start, stays
    // checked.
    QTest::newRow("outside the tabs") << 7 << 0;
}

void MenuBarTest::followsRibbonChangesMadeElsewhere()
{
    QFETCH(int, role);
    QFETCH(int, checked);
    MiddleMenuBar* strip = m_bar->middleMenuBar();
    QSignalSpy selected(strip, &MiddleMenuBar::roleSeleced);
    emit m_window->menuBarChanged(MenuRole(role));
    QCOMPARE(strip->buttonGroup()->checkedId(), checked);
    // A change that came from the window is not announced back by the strip.
    QCOMPARE(selected.count(), 0);
    QTRY_COMPARE(strip->indicator()->geometry(), strip->indicatorTarget(tab(checked)));
}

void MenuBarTest::stepsWithoutWrapping()
{
    MiddleMenuBar* strip = m_bar->middleMenuBar();
    QSignalSpy selected(strip, &MiddleMenuBar::roleSeleced);
    // At the first tab a step back does nothing and emits nothing; the same holds below for a step
    // forward from the last one.
    strip->selectPrevTab();
    QCOMPARE(selected.count(), 0);
    QCOMPARE(strip->buttonGroup()->checkedId(), 0);

    for (int id = 1; id <= 4; ++id) {
        strip->selectNextTab();
        QCOMPARE(strip->buttonGroup()->checkedId(), id);
        QCOMPARE(selected.last().first().value<MenuRole>(), MenuRole(id));
    }
    strip->selectNextTab();
    QCOMPARE(selected.count(), 4);
    QCOMPARE(strip->buttonGroup()->checkedId(), 4);

    strip->selectPrevTab();
    QCOMPARE(strip->buttonGroup()->checkedId(), 3);
    QCOMPARE(selected.count(), 5);
}

void MenuBarTest::stripWidthFollowsTheBar_data()
{
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("maximum");
    // The bar keeps 380 pixels for other things: 1000 leaves 620 for the strip, and 300 would
    // leave -80, which becomes 0.
    QTest::newRow("wide") << 1000 << 620;
    QTest::newRow("narrower than the reserve") << 300 << 0;
}

void MenuBarTest::stripWidthFollowsTheBar()
{
    QFETCH(int, barWidth);
    QFETCH(int, maximum);
    MiddleMenuBar* strip = m_bar->middleMenuBar();
    // Read before the resize, because the strip is only ever cut down to the maximum and not
    // stretched to fill it.
    const int natural = strip->width();
    m_bar->resize(barWidth, m_bar->height());
    QCOMPARE(strip->maximumWidth(), maximum);
    QCOMPARE(strip->width(), std::min(natural, maximum));
}

void MenuBarTest::scriptSwitches_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("visibility");
    QTest::addColumn<bool>("acts");
    QTest::newRow("hide w_menu") << "w_menu" << true << true;
    // The component name only has to contain the bar's name, but the letter case must match, as
    // the next row shows.
    QTest::newRow("disable menubar inside a name") << "main_menubar_1" << false << true;
    QTest::newRow("other letter case") << "W_MENU" << true << false;
    QTest::newRow("other component") << "toolbar" << false << false;
}

void MenuBarTest::scriptSwitches()
{
    QFETCH(QString, name);
    QFETCH(bool, visibility);
    QFETCH(bool, acts);
    JavaScriptWorker* script = JavaScriptWorker::instance();
    if (visibility) {
        script->setCompositeVisible(name, false);
        QCOMPARE(m_bar->isVisible(), !acts);
        // Switching back on must leave the bar visible in every row, whether or not the first call
        // had any effect.
        script->setCompositeVisible(name, true);
        QVERIFY(m_bar->isVisible());
    } else {
        script->setCompositeEnable(name, false);
        QCOMPARE(m_bar->isEnabled(), !acts);
        script->setCompositeEnable(name, true);
        QVERIFY(m_bar->isEnabled());
    }
}

void MenuBarTest::forwardsTheHomeButton()
{
    // The left part is created by the caller and handed over; the bar must keep it as its child
    // and pass its home signal on once.
    auto* left = new LeftMenuBar(m_window, m_bar);
    m_bar->setLeftMenuBar(left);
    QCOMPARE(m_bar->leftMenuBar(), left);
    QCOMPARE(left->parentWidget(), m_bar);
    QSignalSpy home(m_bar, &MenuBar::homeButtonClicked);
    emit left->homeButtonClicked();
    QCOMPARE(home.count(), 1);
}

QTEST_MAIN(MenuBarTest)
#include "tst_menubar.moc"
