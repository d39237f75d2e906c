/*
 * Drives the page range field and the page navigator with real key presses and clicks, which need
 * an active window because keyboard focus depends on it. Each test shows a window, waits until it
 * is active, types into a field and then reads the result back from the widget. Pages are typed
 * counting from 1, while the widgets report them counting from 0.
 */
#include "WidgetTestSupport.h"

#include "widgets/PageNavigateWidget.h"
#include "widgets/PageRangeWidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QVBoxLayout>

// Typing into the page fields of a real, active window.
class PageFocusTest : public QObject {
    Q_OBJECT
private slots:
    void rangeTypedWithFocusIsCheckedByIsValid()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* range = new PageRangeWidget(&window);
        auto* other = new QLineEdit(&window);
        layout->addWidget(range);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, testwait::kStateTimeout));

        range->setRange(QStringLiteral("1"), 8, false);
        PageLineEdit* field = range->rangeField();
        field->setFocus();
        // Focus arrives through events, so it is waited for rather than read at once.
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->text(), QStringLiteral("1"));
        QVERIFY(field->label()->isHidden());
        // Selecting the old "1" makes the typed text replace it instead of adding to it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("2-3,8"));
        // Still focused: isValid takes the focus away, which checks the typed text.
        QVERIFY(range->isValid());
        QVERIFY(!field->hasFocus());
        // With 8 pages, "2-3,8" gives the indexes 1, 2 and 7; page 8 is the last one allowed.
        QCOMPARE(range->pageList(), (QList<int>{1, 2, 7}));
        // Without focus the field is emptied and its label shows again, the reverse of the state
        // checked before typing.
        QVERIFY(!field->label()->isHidden());
        QVERIFY(field->text().isEmpty());
    }

    void navigatorLabelClickAndEnter()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* nav = new PageNavigateWidget(&window);
        layout->addWidget(nav);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, testwait::kStateTimeout));
        // 20 pages with index 4 current, which the field shows as "5" once it has focus.
        nav->setPageRange(20, 4);
        QSignalSpy spy(nav, &PageNavigateWidget::navigateNotify);

        auto* field = nav->findChild<QLineEdit*>();
        auto* label = field->findChild<QLabel*>();
        // The label is a child of the field, so the click lands on the label and has to pass the
        // focus on to the field.
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, label->rect().center());
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->text(), QStringLiteral("5"));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("12"));
        QTest::keyClick(field, Qt::Key_Return);
        // Enter must notify exactly once: a second signal, for instance from the focus leaving the
        // field, would fail here.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 11);
        QCOMPARE(nav->currentPage(), 11);
        QVERIFY(!label->isHidden());
    }
};

QTEST_MAIN(PageFocusTest)
#include "tst_xvfb_pagefocus.moc"
