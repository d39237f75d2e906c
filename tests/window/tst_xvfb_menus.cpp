// Menus as they show on the screen, with the program's style sheets: entries that open a sub-menu
// look like the others and keep their label while their sub-menu is open; disabled entries are
// drawn greyed and checked ones show their check.
#include "WindowTestSupport.h"
#include "../widgets/WidgetTestSupport.h"

#include "app/Application.h"
#include "widgets/Menu.h"
#include "window/LeftMenuBar.h"
#include "window/RibbonKit.h"
#include "window/WindowContext.h"

#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace windowtest;

namespace {

QAction* subMenuEntry(QMenu* menu, const char* name)
{
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->menu()->objectName() == QLatin1String(name))
            return action;
    }
    return nullptr;
}

// The leftmost column of the area that holds text (dark pixels); -1 when it holds none.
int firstTextColumn(const QImage& image, const QRect& area)
{
    const QRect inside = area.intersected(image.rect());
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) < 128)
                return x;
        }
    }
    return -1;
}

// The greys of the label's area in the picture of its entry, laid on white.
QVector<int> greysOf(QWidget* entry, QWidget* label)
{
    const QImage image = entry->grab().toImage();
    const QRect area = QRect(label->mapTo(entry, QPoint(0, 0)), label->size()).intersected(image.rect());
    QVector<int> greys;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            greys << (qGray(pixel) * qAlpha(pixel) + 255 * (255 - qAlpha(pixel))) / 255;
        }
    }
    return greys;
}

// Low for dark text, high for greyed text, 255 for none.
int darkestGrey(QWidget* entry, QWidget* label)
{
    const QVector<int> greys = greysOf(entry, label);
    return greys.isEmpty() ? 255 : *std::min_element(greys.begin(), greys.end());
}

// Pixels of the label that are not (nearly) white.
int inkOf(QWidget* entry, QWidget* label)
{
    const QVector<int> greys = greysOf(entry, label);
    return int(std::count_if(greys.begin(), greys.end(), [](int grey) { return grey < 230; }));
}

} // namespace

class XvfbMenusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void subMenuEntriesKeepTheirLookAndLabel();
    void entriesShowTheirState_data();
    void entriesShowTheirState();

private:
    std::unique_ptr<WindowContext> m_window;
};

void XvfbMenusTest::initTestCase()
{
    Application::applyStyleSheet(QStringLiteral(LEXVANE_PROGRAM_DIR "/Assets/QSS"));
    QVERIFY(!qApp->styleSheet().isEmpty());
    m_window = std::make_unique<WindowContext>(nullptr);
    m_window->resize(800, 600);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), testwait::kStateTimeout));
}

void XvfbMenusTest::subMenuEntriesKeepTheirLookAndLabel()
{
    auto* bar = new LeftMenuBar(m_window.get(), m_window.get());
    bar->show();
    std::unique_ptr<Menu> menu(bar->createFileMenu());
    menu->popup(m_window->mapToGlobal(QPoint(20, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get(), testwait::kStateTimeout));

    QAction* open = menu->actions().first();
    QAction* recent = subMenuEntry(menu.get(), "recentOpenMenu");
    QAction* create = subMenuEntry(menu.get(), "createNewFileMenu");
    QVERIFY(recent && create);

    // While its sub-menu is open, an entry keeps its label, in line with the other labels (the
    // sub-menu arrow at the right end left aside).
    menu->setActiveAction(recent);
    QVERIFY(QTest::qWaitForWindowExposed(recent->menu(), testwait::kStateTimeout));
    QVERIFY(recent->menu()->isVisible());
    // Painted now, its sub-menu open, and on the screen before it is grabbed.
    menu->repaint();
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    screen.save(QStringLiteral("file-menu.png")); // in the test's own working folder
    auto labelArea = [&](QAction* action) {
        return menu->actionGeometry(action).adjusted(0, 0, -30, 0).translated(menu->mapToGlobal(QPoint(0, 0)));
    };
    const int column = firstTextColumn(screen, labelArea(open));
    QVERIFY(column >= 0);
    QVERIFY2(firstTextColumn(screen, labelArea(recent)) >= 0, "the open entry's label is gone");
    QVERIFY(std::abs(firstTextColumn(screen, labelArea(recent)) - column) <= 3);
    QVERIFY(std::abs(firstTextColumn(screen, labelArea(create)) - column) <= 3);
    // Of the same size as the other labels.
    auto* styled = qobject_cast<StyledWidgetAction*>(open);
    QVERIFY(styled);
    QCOMPARE(QFontInfo(menu->font()).pixelSize(), QFontInfo(styled->textLabel()->font()).pixelSize());

    recent->menu()->close();
    menu->close();
}

void XvfbMenusTest::entriesShowTheirState_data()
{
    QTest::addColumn<bool>("ribbonEntry");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");

    QTest::newRow("menu entry") << false << true << false;
    QTest::newRow("disabled menu entry") << false << false << false;
    QTest::newRow("checked menu entry") << false << true << true;
    QTest::newRow("ribbon entry") << true << true << false;
    QTest::newRow("disabled ribbon entry") << true << false << false;
}

void XvfbMenusTest::entriesShowTheirState()
{
    QFETCH(bool, ribbonEntry);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);

    // An entry without a picture of its own, so that only a check mark can fill its icon.
    Menu menu(m_window.get());
    QObject owner;
    QAction* action = ribbonEntry ? ribbon::addMenuEntry(&menu, &owner, QStringLiteral("plain"), QStringLiteral("水印"), {})
                                  : createAction(&menu, QStringLiteral("plain"), QStringLiteral("水印"), {});
    action->setCheckable(true);
    action->setChecked(checked);
    action->setEnabled(enabled);
    auto* styled = qobject_cast<StyledWidgetAction*>(action);
    QVERIFY(styled);
    menu.popup(m_window->mapToGlobal(QPoint(20, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(&menu, testwait::kStateTimeout));
    QWidget* entry = styled->defaultWidget();
    QTRY_VERIFY(entry->isVisible());

    const int grey = darkestGrey(entry, styled->textLabel());
    if (enabled)
        QVERIFY2(grey < 110, qPrintable(QString::number(grey)));
    else
        QVERIFY2(grey > 140 && grey < 230, qPrintable(QString::number(grey)));
    const int ink = inkOf(entry, styled->iconLabel());
    QVERIFY2(checked ? ink > 20 : ink == 0, qPrintable(QString::number(ink)));

    // A click on a disabled entry does nothing; on an enabled checkable one it toggles.
    QSignalSpy triggered(action, &QAction::triggered);
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(action).center());
    QCOMPARE(triggered.count(), enabled ? 1 : 0);
    menu.close();
}

QTEST_MAIN(XvfbMenusTest)
#include "tst_xvfb_menus.moc"
