// The file menu as it shows on the screen, with the program's style sheets: entries that open a
// sub-menu look like the others and keep their label while their sub-menu is open.
#include "WindowTestSupport.h"
#include "../widgets/WidgetTestSupport.h"

#include "app/Application.h"
#include "widgets/Menu.h"
#include "window/LeftMenuBar.h"
#include "window/WindowContext.h"

#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QtTest>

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

} // namespace

class XvfbMenusTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void subMenuEntriesKeepTheirLookAndLabel();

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
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void XvfbMenusTest::subMenuEntriesKeepTheirLookAndLabel()
{
    auto* bar = new LeftMenuBar(m_window.get(), m_window.get());
    bar->show();
    std::unique_ptr<Menu> menu(bar->createFileMenu());
    menu->popup(m_window->mapToGlobal(QPoint(20, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));

    QAction* open = menu->actions().first();
    QAction* recent = subMenuEntry(menu.get(), "recentOpenMenu");
    QAction* create = subMenuEntry(menu.get(), "createNewFileMenu");
    QVERIFY(recent && create);

    // While its sub-menu is open, an entry keeps its label, in line with the other labels (the
    // sub-menu arrow at the right end left aside).
    menu->setActiveAction(recent);
    QTRY_VERIFY(recent->menu()->isVisible());
    QTest::qWait(300);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    screen.save(QStringLiteral("/tmp/lexvane-file-menu.png"));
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

QTEST_MAIN(XvfbMenusTest)
#include "tst_xvfb_menus.moc"
