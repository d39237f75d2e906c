/*
 * Checks a custom title bar on a real frameless window that is built, shown and deleted anew
 * around each test. Mouse input goes to the window's QWindow handle, not to single widgets, so it
 * passes through the same window-level handling as a user's input before any button sees it.
 * Expected positions rest on the fixed geometry set in the window's constructor. Results that may
 * come late from the window system are polled or waited for, while changes inside the application
 * are compared at once.
 */
#include "window/FramelessWindowHelper.h"
#include "window/QuickAccessBar.h"
#include "window/TitleBar.h"
#include "window/WindowContext.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

// A frameless window with the title bar on top, as the main window builds it.
class TitledWindow : public WindowContext {
public:
    TitledWindow()
        : WindowContext(nullptr)
    {
        // edgesResize() and its data rows repeat this size and position as literal numbers, so
        // change them together.
        resize(800, 500);
        move(100, 100);
        // windowHandle() is null until the native window exists, and manage() below needs the
        // handle before the first show().
        createWinId();
        titleBar = new TitleBar(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(titleBar);
        // The stretch takes the spare height, which keeps the bar at the top.
        layout->addStretch();
        FramelessWindowHelper::manage(windowHandle());
    }

    TitleBar* titleBar;
};

class TitleBarTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void framelessWithItsButtons();
    void draggingTheTitleMovesTheWindow();
    void controlsKeepTheirClicks_data();
    void controlsKeepTheirClicks();
    void doubleClickMaximisesAndRestores();
    void maximiseButtonFollowsTheWindowState();
    void edgesResize_data();
    void edgesResize();
    void titleFollowsTheWindow();
    void focusEnablesTheBar();

private:
    // Maps a point of a child widget to window coordinates. The default (-1, -1) stands for the
    // widget's centre.
    QPoint inWindow(QWidget* widget, QPoint at = QPoint(-1, -1)) const
    {
        if (at == QPoint(-1, -1))
            at = widget->rect().center();
        return widget->mapTo(m_window, at);
    }
    // Drags from a point of the window by a distance on the screen; the window may move
    // under the mouse meanwhile.
    void drag(const QPoint& from, const QPoint& by)
    {
        QWindow* handle = m_window->windowHandle();
        const QPoint start = m_window->mapToGlobal(from);
        // Reads the window's position at each call, because the same screen point has new local
        // coordinates once the window has moved.
        auto local = [this](const QPoint& global) { return global - m_window->geometry().topLeft(); };
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        // Moves halfway first and then to the end: for (60, 40) the steps are (30, 20) and (60,
        // 40).
        for (const QPoint& step : {QPoint(by.x() / 2, by.y() / 2), by}) {
            QTest::mouseMove(handle, local(start + step));
            // Both sides agree only when geometry() and mapToGlobal() give the same origin, so
            // this waits for the two to settle before the next local point is worked out.
            QTRY_COMPARE(m_window->mapToGlobal(local(start + step)), start + step);
        }
        QTest::mouseRelease(handle, Qt::LeftButton, {}, local(start + by));
    }
    // Finds a button by object name, or returns null. The maximise button is called "restore"
    // while the window is maximised, so each name works in one state only.
    QPushButton* windowButton(const char* name) const
    {
        return m_window->titleBar->findChild<QPushButton*>(QLatin1String(name));
    }

    TitledWindow* m_window = nullptr;
};

// Qt Test runs this before every test function and every data row, so no test inherits a moved,
// resized or closed window.
void TitleBarTest::init()
{
    m_window = new TitledWindow;
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window, testwait::kStateTimeout));
}

void TitleBarTest::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

void TitleBarTest::framelessWithItsButtons()
{
    // The native window and the widget each keep their own flags, so both are checked.
    QVERIFY(m_window->windowHandle()->flags() & Qt::FramelessWindowHint);
    QVERIFY(m_window->windowFlags() & Qt::FramelessWindowHint);
    for (const char* name : {"minimize", "maximize", "close"}) {
        QPushButton* button = windowButton(name);
        QVERIFY2(button, name);
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QVERIFY(button->text().isEmpty());
    }
    QCOMPARE(m_window->titleBar->findChild<QLabel*>("title")->text(), QStringLiteral("QuorvelOFD"));
    QVERIFY(m_window->titleBar->quickAccessBar());
    QCOMPARE(m_window->titleBar->quickAccessBar()->parentWidget(), m_window->titleBar);
}

void TitleBarTest::draggingTheTitleMovesTheWindow()
{
    const QPoint start = m_window->pos();
    drag(inWindow(m_window->titleBar->findChild<QLabel*>("title")), QPoint(60, 40));
    QTRY_COMPARE(m_window->pos(), start + QPoint(60, 40));

    // Below the title bar the window stays put.
    const QPoint moved = m_window->pos();
    // The point (400, 300) must stay below the bar and away from the resize borders.
    drag(QPoint(400, 300), QPoint(50, 50));
    // A wrong move could arrive late, so comparing at once would prove nothing.
    QTest::qWait(50);
    QCOMPARE(m_window->pos(), moved);
}

void TitleBarTest::controlsKeepTheirClicks_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("maximize") << "maximize";
    QTest::newRow("undo button") << "undo";
    QTest::newRow("open button") << "kOpen";
}

void TitleBarTest::controlsKeepTheirClicks()
{
    QFETCH(QString, name);
    QAbstractButton* button = m_window->titleBar->findChild<QAbstractButton*>(name);
    QVERIFY(button);
    // A disabled button emits no pressed(), and this test is about where the press goes, not about
    // when the button is available.
    button->setEnabled(true);
    // Counts pressed() and not clicked(), since the release comes 30 by 20 pixels away and may
    // fall outside the button.
    QSignalSpy pressed(button, &QAbstractButton::pressed);
    const QPoint start = m_window->pos();
    const QPoint at = inWindow(button);
    QWindow* handle = m_window->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, {}, at);
    QTest::mouseMove(handle, at + QPoint(30, 20));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(30, 20));
    QCOMPARE(pressed.count(), 1);
    QTest::qWait(50);
    QCOMPARE(m_window->pos(), start);
}

void TitleBarTest::doubleClickMaximisesAndRestores()
{
    const QPoint title = inWindow(m_window->titleBar->findChild<QLabel*>("title"));
    QWindow* handle = m_window->windowHandle();
    QTest::mouseDClick(handle, Qt::LeftButton, {}, title);
    QTRY_VERIFY(m_window->isMaximized());
    QVERIFY(windowButton("restore"));
    // Waits past the double-click interval, so that the next press is not counted together with
    // the first double click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // The title's position is worked out again because maximising may have moved it.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, inWindow(m_window->titleBar->findChild<QLabel*>("title")));
    QTRY_VERIFY(!m_window->isMaximized());
    QVERIFY(windowButton("maximize"));
}

void TitleBarTest::maximiseButtonFollowsTheWindowState()
{
    // The pointer is kept through the whole test: the button stays the same object and only its
    // name changes.
    QPushButton* button = windowButton("maximize");
    button->click();
    QVERIFY(m_window->isMaximized());
    QCOMPARE(button->objectName(), QStringLiteral("restore"));
    button->click();
    QVERIFY(!m_window->isMaximized());
    QCOMPARE(button->objectName(), QStringLiteral("maximize"));

    // Changes made elsewhere too.
    m_window->showMaximized();
    QCOMPARE(button->objectName(), QStringLiteral("restore"));
    m_window->showNormal();
    QCOMPARE(button->objectName(), QStringLiteral("maximize"));

    // Closing must hide the window without deleting it, as the next line and cleanup() still use
    // it.
    windowButton("close")->click();
    QVERIFY(!m_window->isVisible());
}

void TitleBarTest::edgesResize_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QRect>("expected");
    const QRect g(100, 100, 800, 500);
    // Starts two pixels inside the edge; only the right side moves, so the width goes from 800 to
    // 840.
    QTest::newRow("right edge") << QPoint(798, 300) << QPoint(40, 0) << g.adjusted(0, 0, 40, 0);
    QTest::newRow("bottom edge") << QPoint(400, 498) << QPoint(0, -30) << g.adjusted(0, 0, 0, -30);
    // Both near sides move and the far corner stays: the result is 820 by 510 at (80, 90).
    QTest::newRow("top-left corner") << QPoint(1, 1) << QPoint(-20, -10) << g.adjusted(-20, -10, 0, 0);
}

void TitleBarTest::edgesResize()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, by);
    QFETCH(QRect, expected);
    QTRY_COMPARE(m_window->geometry(), QRect(100, 100, 800, 500));
    drag(from, by);
    QTRY_COMPARE(m_window->geometry(), expected);
}

void TitleBarTest::titleFollowsTheWindow()
{
    m_window->setWindowTitle(QStringLiteral("文档.ofd"));
    QCOMPARE(m_window->titleBar->findChild<QLabel*>("title")->text(), QStringLiteral("文档.ofd"));
}

void TitleBarTest::focusEnablesTheBar()
{
    // Emitting the signal by hand avoids needing a second window to take the focus.
    emit m_window->focusChanged(false);
    QVERIFY(!m_window->titleBar->isEnabled());
    emit m_window->focusChanged(true);
    QVERIFY(m_window->titleBar->isEnabled());
}

QTEST_MAIN(TitleBarTest)
#include "tst_xvfb_titlebar.moc"
