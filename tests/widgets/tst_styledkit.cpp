/*
 * Checks the application's own Qt controls and helpers: layouts, menus, combo box, splitter, text
 * edit, scroll bar, tool button and placement functions. Styling is observed through object names,
 * style metrics and graphics effects instead of pixels. Enter and leave events are sent by hand,
 * so hover states do not depend on the real pointer. Two tests call code that blocks in a menu's
 * own event loop; they start a timer beforehand, and its callback acts while the menu is open.
 */
#include "WidgetTestSupport.h"

#include "widgets/ComboBoxes.h"
#include "widgets/Layouts.h"
#include "widgets/Menu.h"
#include "widgets/Splitter.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetUtils.h"

#include <QDesktopWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <QTemporaryDir>

// The tests share no widgets: each builds what it needs on the stack, under a stack parent, or
// deletes it itself. They can therefore run singly or in another order.
class StyledKitTest : public QObject {
    Q_OBJECT
private slots:
    void layouts()
    {
        QWidget w;
        // Margin first, then spacing. The horizontal layout below takes them the other way round,
        // spacing first and then the margins, which is easy to mix up as both begin with plain
        // numbers.
        auto* v = new VBoxLayout(&w, 7, 3);
        QCOMPARE(v->contentsMargins(), QMargins(7, 7, 7, 7));
        QCOMPARE(v->spacing(), 3);
        QCOMPARE(v->direction(), QBoxLayout::TopToBottom);
        HBoxLayout h(nullptr, 4, QMargins(1, 2, 3, 4));
        QCOMPARE(h.contentsMargins(), QMargins(1, 2, 3, 4));
        QCOMPARE(h.direction(), QBoxLayout::LeftToRight);
        GridLayout g(nullptr, 5, 6);
        QCOMPARE(g.horizontalSpacing(), 5);
        QCOMPARE(g.verticalSpacing(), 6);
        QCOMPARE(g.contentsMargins(), QMargins());
        auto* a = new QLabel;
        auto* b = new QLabel;
        // The labels have no parent when created; the layout installed on w hands them over to it,
        // so they are destroyed with the window.
        v->addWidgets({a, b});
        QCOMPARE(v->indexOf(a), 0);
        QCOMPARE(v->indexOf(b), 1);
    }

    void styledWidgetActionNames()
    {
        Menu menu(nullptr);
        int triggered = 0;
        // The name "copy" is the stem of the icon label's object name. createAction() also adds
        // the action to the menu, as the check of menu.actions() shows.
        QAction* action = createAction(&menu, QStringLiteral("copy"), QStringLiteral("复制"), [&] { ++triggered; },
                                       QSize(24, 24));
        // createAction() returns a plain QAction, so this cast gives access to the labels and
        // fails if another kind of action was made.
        auto* styled = qobject_cast<StyledWidgetAction*>(action);
        QVERIFY(styled);
        QCOMPARE(menu.actions(), QList<QAction*>{action});
        QCOMPARE(styled->defaultWidget()->objectName(), QStringLiteral("widgetAction"));
        QCOMPARE(styled->defaultWidget()->height(), 32);
        QCOMPARE(styled->iconLabel()->objectName(), QStringLiteral("copyIcon"));
        QCOMPARE(styled->iconLabel()->size(), QSize(24, 24));
        QCOMPARE(styled->textLabel()->objectName(), QStringLiteral("widgetActionLabel"));
        QCOMPARE(styled->textLabel()->text(), QStringLiteral("复制"));
        action->trigger();
        QCOMPARE(triggered, 1);

        action->setCheckable(true);
        action->setChecked(true);
        // The checked state is carried by the object name, the part a style sheet can select on.
        // The name must also change back, or the icon would go on looking checked.
        QCOMPARE(styled->iconLabel()->objectName(), QStringLiteral("copyCheckedIcon"));
        action->setChecked(false);
        QCOMPARE(styled->iconLabel()->objectName(), QStringLiteral("copyIcon"));
    }

    void menuLooks()
    {
        Menu menu(nullptr);
        QVERIFY(menu.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(menu.windowFlags() & Qt::FramelessWindowHint);
        // The window system's own shadow is switched off, while the menu carries a graphics effect
        // of its own.
        QVERIFY(menu.windowFlags() & Qt::NoDropShadowWindowHint);
        QVERIFY(menu.graphicsEffect());
        setIcon24Style(&menu);
        // Asked through the menu's style with the menu as the widget, so the answers come from the
        // style set on this menu and not from the application's.
        QCOMPARE(menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu), 24);
        QCOMPARE(menu.style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &menu), 0);
    }

    // The rows name a place instead of coordinates, because the size of the desktop is known only
    // when the test runs.
    void popupBelow_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("free space") << "free";
        QTest::newRow("bottom edge") << "bottom";
        QTest::newRow("right edge") << "right";
        QTest::newRow("corner") << "corner";
    }

    void popupBelow()
    {
        QFETCH(QString, where);
        const QRect desktop = QApplication::desktop()->geometry();
        QWidget window;
        window.setGeometry(desktop);
        auto* anchor = new QWidget(&window);
        anchor->resize(60, 20);
        QPoint at(100, 100);
        // The anchor is 60 x 20, so at height - 30 it has 10 pixels left beneath it, too few for
        // five entries. At width - 70 there are likewise 10 pixels to its right. The corner row
        // applies both.
        if (where == "bottom" || where == "corner")
            at.setY(desktop.height() - 30);
        if (where == "right" || where == "corner")
            at.setX(desktop.width() - 70);
        anchor->move(at);
        window.show();
        // The expected positions come from mapToGlobal(), which needs the window to be in its
        // final place.
        QVERIFY(QTest::qWaitForWindowExposed(&window, testwait::kStateTimeout));

        QMenu menu;
        for (int i = 0; i < 5; ++i)
            menu.addAction(QStringLiteral("entry %1").arg(i));
        QRect geometry;
        // popupBelow() does not return until the menu closes, so the timer must be running before
        // the call. It notes the geometry while the menu is open and then closes it without a
        // choice, hence the null action expected below.
        QTimer::singleShot(100, &menu, [&] {
            geometry = menu.geometry();
            menu.close();
        });
        QCOMPARE(Menu::popupBelow(&menu, anchor), static_cast<QAction*>(nullptr));
        QCOMPARE(menu.objectName(), QStringLiteral("menu"));
        // Height - 1 names the last row of pixels inside the anchor, the way QRect counts its
        // bottom edge; the same goes for the width further down.
        const QPoint bottomLeft = anchor->mapToGlobal(QPoint(0, anchor->height() - 1));
        const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
        const QPoint bottomRight = anchor->mapToGlobal(QPoint(anchor->width() - 1, anchor->height() - 1));
        const bool above = where == "bottom" || where == "corner";
        const bool rightAligned = where == "right" || where == "corner";
        // Opened upwards, the menu's last row lies on the anchor's first. With the anchor's top at
        // 1050 and a menu 120 high, the menu begins at 1050 - 119 = 931.
        QCOMPARE(geometry.top(), above ? topLeft.y() - (geometry.height() - 1) : bottomLeft.y());
        // The same rule sideways: without room on the right, the menu's last column lies on the
        // anchor's last column.
        QCOMPARE(geometry.left(), rightAligned ? bottomRight.x() - (geometry.width() - 1) : bottomLeft.x());
    }

    void pixmapComboBox()
    {
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            QPixmap pixmap(40, 10);
            pixmap.fill(QColor::fromHsv(i * 100, 200, 200));
            paths << dir.filePath(QStringLiteral("p%1.png").arg(i));
            QVERIFY(pixmap.save(paths.last()));
        }
        PixmapComboBox box;
        box.setPixmaps(paths, 90);
        QCOMPARE(box.count(), 3);
        // The box keeps the turned picture as item data under its own role. A quarter turn swaps
        // the sides, 40 x 10 to 10 x 40.
        const QPixmap turned = box.itemData(0, Qt::UserRole + 1).value<QPixmap>();
        QCOMPARE(turned.size(), QSize(10, 40));
        // Connected after setPixmaps(), so a selection made while filling the box is not counted.
        QSignalSpy spy(&box, &PixmapComboBox::indexSelected);
        box.setCurrentIndex(2);
        // Clearing moves the current index to -1. That is no choice of the user's, so the count
        // must stay at the one signal for index 2.
        box.clear();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        box.resize(100, 30);
        // Painted after clear(), so this covers a box that has no entry to draw.
        QVERIFY(!box.grab().isNull());
    }

    void splitterClicksToggle()
    {
        QWidget window;
        window.resize(1000, 500);
        auto* splitter = new Splitter(&window);
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
        splitter->setGeometry(0, 0, 1000, 500);
        splitter->setSizes({221, 779});
        // Called after both widgets were added, since the handle between them exists from the
        // second one on.
        splitter->watchHandle();
        window.show();
        // Handle 1 is the one between the two panes; QSplitter keeps handle 0, left of the first
        // pane, hidden.
        QSplitterHandle* handle = splitter->handle(1);
        auto click = [handle] {
            QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
            QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
        };
        click();
        QCOMPARE(splitter->sizes().at(0), 0);
        QVERIFY(splitter->isCollapsed());
        click();
        // The second click must bring back the width from before the collapse, not a default or an
        // even split.
        QCOMPARE(splitter->sizes().at(0), 221);
        QVERIFY(!splitter->isCollapsed());

        // A drag between press and release toggles nothing.
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
        // Emitting the signal by hand stands for a real drag. The splitter has to notice it
        // between press and release and then not treat the release as a click.
        emit splitter->splitterMoved(300, 1);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(1, 10));
        QVERIFY(!splitter->isCollapsed());
        QVERIFY(splitter->sizes().at(0) != 0);
    }

    void splitterNormalize()
    {
        QWidget window;
        auto* splitter = new Splitter(&window);
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
        splitter->setGeometry(0, 0, 1000, 500);
        window.resize(1000, 500);
        window.show();
        // The handle takes its share of the 1000 pixels, so the two panes divide what is left.
        const int room = 1000 - splitter->handleWidth();
        splitter->setSizes({50, room - 50});
        splitter->normalizeSizes();
        // A first pane of 50 is too narrow and is raised to 221; the second gives up the
        // difference, so the sum stays the same.
        QCOMPARE(splitter->sizes(), (QList<int>{221, room - 221}));
        // A wide enough panel is left alone.
        splitter->setSizes({300, room - 300});
        splitter->normalizeSizes();
        QCOMPARE(splitter->sizes(), (QList<int>{300, room - 300}));

        // Asked before it has its room, the panel gets its width on the first layout instead of
        // the whole room.
        QWidget later;
        auto* fresh = new Splitter(&later);
        fresh->addWidget(new QWidget);
        fresh->addWidget(new QWidget);
        fresh->setStretchFactor(1, 1);
        // The splitter has no useful size yet, so the request has to be remembered until the first
        // layout. The stretch factor set above lets the second pane take the extra room.
        fresh->normalizeSizes();
        fresh->setGeometry(0, 0, 1000, 500);
        later.resize(1000, 500);
        later.show();
        // Polled, because the layout may need a few turns of the event loop after show(). value(0)
        // gives 0 instead of failing if the list is still empty.
        QTRY_COMPARE(fresh->sizes().value(0), 221);
        QCOMPARE(fresh->sizes().value(1), 1000 - fresh->handleWidth() - 221);
    }

    void textEditMenuSpeaksChinese()
    {
        StyledTextEdit edit;
        edit.setPlainText(QStringLiteral("abc"));
        edit.selectAll();
        QMenu* menu = edit.createTranslatedContextMenu();
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        // The menu belongs to the caller. The texts were copied out first, so nothing below refers
        // to its actions.
        delete menu;
        // Returns the first entry that contains the word, or an empty string if there is none; the
        // checks below use both outcomes.
        auto find = [&texts](const QString& word) {
            for (const QString& t : texts)
                if (t.contains(word))
                    return t;
            return QString();
        };
        const QString copy = find(QStringLiteral("复制"));
        QVERIFY2(!copy.isEmpty(), qPrintable(texts.join('|')));
        // The entry has the form "&复制", a tab, then the shortcut. Cutting at the tab leaves the
        // caption, and the next line makes sure that the shortcut part was kept in translation.
        QCOMPARE(copy.left(copy.indexOf(QLatin1Char('\t'))), QStringLiteral("&复制"));
        QVERIFY(copy.contains(QLatin1Char('\t')));
        QVERIFY(!find(QStringLiteral("剪切")).isEmpty());
        QVERIFY(!find(QStringLiteral("粘贴")).isEmpty());
        QVERIFY(!find(QStringLiteral("选择全部")).isEmpty());
        QVERIFY(find(QStringLiteral("Copy")).isEmpty());
    }

    void textEditMenuSurvivesTheEditGoing()
    {
        // Makes the protected handler callable, so the test can run it directly and be sure it has
        // not returned before the menu closed.
        struct OpenEdit : StyledTextEdit {
            using StyledTextEdit::contextMenuEvent;
        };
        auto* edit = new OpenEdit;
        edit->show();
        // Turns null by itself when the edit is destroyed, and so can be asked afterwards, when
        // the bare pointer must not be used.
        QPointer<QWidget> guard(edit);
        // Fires inside the menu's event loop, while contextMenuEvent() is still on the stack. The
        // handler must not touch the edit once the menu has closed, because by then the object is
        // gone.
        QTimer::singleShot(100, [edit] { delete edit; });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        edit->contextMenuEvent(&event);
        QVERIFY(guard.isNull());
    }

    void scrollBarWidensUnderTheMouse()
    {
        StyledScrollBar bar(Qt::Vertical, nullptr);
        QCOMPARE(bar.objectName(), QStringLiteral("normalScrollBar"));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&bar, &enter);
        // The wide and the narrow look differ by object name. The name has to return to the normal
        // one on leaving, which the last check covers.
        QCOMPARE(bar.objectName(), QStringLiteral("fatScrollBar"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&bar, &leave);
        QCOMPARE(bar.objectName(), QStringLiteral("normalScrollBar"));
    }

    void styledToolButtonShadow()
    {
        StyledToolButton button;
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&button, &enter);
        // The effect exists just while the pointer is over the button: set on entering and removed
        // on leaving, not merely disabled.
        QVERIFY(button.graphicsEffect());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QVERIFY(!button.graphicsEffect());
    }

    void centeredRectOnPrimaryScreen()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // Half of the room left over goes to each side. With 1920 x 1080 available, a 400 x 300
        // rectangle is placed at (760, 390).
        QCOMPARE(centeredRect(QSize(400, 300)),
                 QRect((available.width() - 400) / 2, (available.height() - 300) / 2, 400, 300));
    }

    void rootAncestorOfWidgets()
    {
        QWidget window;
        // Three nested widgets, so finding the window takes several steps up. They all belong to
        // the window and are destroyed with it.
        auto* deep = new QWidget(new QWidget(new QWidget(&window)));
        QCOMPARE(rootAncestor(deep), static_cast<QObject*>(&window));
        // A widget without a parent is its own root, and null gives null, so callers get an answer
        // in both end cases.
        QCOMPARE(rootAncestor(&window), static_cast<QObject*>(&window));
        QCOMPARE(rootAncestor(nullptr), static_cast<QObject*>(nullptr));
    }
};

// Supplies main() with a QApplication, which these widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(StyledKitTest)
#include "tst_styledkit.moc"
