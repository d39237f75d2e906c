/*
 * Drives the page navigator and the page range widget through their public calls and child
 * controls, then checks state, label text and emitted signals. Page indices passed to and returned
 * by the widgets are zero-based, while typed and displayed numbers are one-based, so many expected
 * values differ by one. The helpers look up child controls, build the expected rich text and
 * deliver focus events by hand. Range text goes through the field's focus-in and focus-out
 * handling, and the resulting list is read back together with its validity flag.
 */
#include "WidgetTestSupport.h"

#include "widgets/PageNavigateWidget.h"
#include "widgets/PageRangeWidget.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

namespace {
// The lookup is by object name, so the names the widget gives its buttons are part of what is
// tested. The result is used without a null check: renaming a button crashes the test instead of
// failing a comparison.
QToolButton* button(PageNavigateWidget& w, const char* name)
{
    return w.findChild<QToolButton*>(QLatin1String(name));
}

QString labelText(PageNavigateWidget& w)
{
    // The page label is a child of the line edit, hence the nested lookup. It relies on the
    // navigator holding one line edit, because findChild returns a single match.
    return w.findChild<QLineEdit*>()->findChild<QLabel*>()->text();
}

// Takes the one-based number to display, so callers pass index + 1. The markup must match the
// widget's string character for character, including the spaces inside the spans.
QString pageText(int page, int count)
{
    return QStringLiteral("<span style=\"font-size: 13px; color: #333333;\"> %1 </span>"
                          "<span style=\"font-size: 12px; color: #999999;\"> / %2 </span>")
        .arg(page)
        .arg(count);
}

void sendFocus(QWidget* w, QEvent::Type type)
{
    QFocusEvent event(type, Qt::OtherFocusReason);
    // sendEvent delivers synchronously, so the focus handlers have finished when this returns. The
    // widget needs neither a visible window nor real keyboard focus.
    QApplication::sendEvent(w, &event);
}
} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot without that suffix, which then runs once per row.
class PageControlsTest : public QObject {
    Q_OBJECT
private slots:
    void navigatorStartsEmpty()
    {
        PageNavigateWidget nav(nullptr, QStringLiteral("pageNavigator"));
        QCOMPARE(nav.objectName(), QStringLiteral("pageNavigator"));
        // Index -1 means no page. The label adds one to it, which gives the 0 / 0 checked below.
        QCOMPARE(nav.currentPage(), -1);
        QCOMPARE(nav.pageCount(), 0);
        QCOMPARE(labelText(nav), pageText(0, 0));
        QCOMPARE(button(nav, "firstPage")->toolTip(), QStringLiteral("第一页"));
        QCOMPARE(button(nav, "lastPage")->size(), QSize(40, 40));
    }

    void setPageRange_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("fieldEnabled");
        QTest::addColumn<bool>("firstEnabled");
        QTest::addColumn<bool>("lastEnabled");
        // With no pages the requested 5 is dropped for index -1 and the label reads 0 / 0. This
        // row expects the number field, next and last disabled, but first and previous enabled.
        QTest::newRow("empty document") << 0 << 5 << -1 << false << true << false;
        // A request past the end is clamped to count - 1: 25 of 10 pages becomes index 9, shown as
        // 10 / 10.
        QTest::newRow("beyond the end") << 10 << 25 << 9 << true << true << false;
        QTest::newRow("negative") << 10 << -3 << 0 << true << false << true;
        QTest::newRow("single page") << 1 << 0 << 0 << true << false << false;
        QTest::newRow("middle") << 10 << 4 << 4 << true << true << true;
    }

    void setPageRange()
    {
        QFETCH(int, count);
        QFETCH(int, requested);
        QFETCH(int, index);
        QFETCH(bool, fieldEnabled);
        QFETCH(bool, firstEnabled);
        QFETCH(bool, lastEnabled);
        PageNavigateWidget nav(nullptr);
        // The spy is attached before setPageRange so that the zero count at the end proves that
        // setting the range from code sends no navigation signal.
        QSignalSpy spy(&nav, &PageNavigateWidget::navigateNotify);
        nav.setPageRange(count, requested);
        QCOMPARE(nav.currentPage(), index);
        QCOMPARE(labelText(nav), pageText(index + 1, count));
        QCOMPARE(nav.findChild<QLineEdit*>()->isEnabled(), fieldEnabled);
        QCOMPARE(button(nav, "firstPage")->isEnabled(), firstEnabled);
        QCOMPARE(button(nav, "prevPage")->isEnabled(), firstEnabled);
        QCOMPARE(button(nav, "nextPage")->isEnabled(), lastEnabled);
        QCOMPARE(button(nav, "lastPage")->isEnabled(), lastEnabled);
        QCOMPARE(spy.count(), 0);
    }

    void buttonsNavigate()
    {
        PageNavigateWidget nav(nullptr);
        nav.setPageRange(5, 2);
        // Attached after setPageRange, so the list below can hold only what the clicks produced.
        QSignalSpy spy(&nav, &PageNavigateWidget::navigateNotify);
        button(nav, "nextPage")->click();
        button(nav, "lastPage")->click();
        button(nav, "nextPage")->click(); // on the last page: nothing
        button(nav, "prevPage")->click();
        button(nav, "firstPage")->click();
        QList<int> emitted;
        for (const auto& args : spy)
            emitted << args.at(0).toInt();
        // From index 2: next gives 3, last gives 4, the second next adds nothing, previous gives 3
        // and first gives 0. Five clicks thus leave four signals.
        QCOMPARE(emitted, (QList<int>{3, 4, 3, 0}));
        QCOMPARE(nav.currentPage(), 0);
        QCOMPARE(labelText(nav), pageText(1, 5));
    }

    void typedPageNumber()
    {
        PageNavigateWidget nav(nullptr);
        nav.setPageRange(12, 0);
        QSignalSpy spy(&nav, &PageNavigateWidget::navigateNotify);
        auto* field = nav.findChild<QLineEdit*>();
        // Beyond the count cannot be typed.
        int pos = 0;
        // validate() takes its text and position by non-const reference, so both must be named
        // variables.
        QString beyond = QStringLiteral("13");
        // Comparing against Acceptable lets either Invalid or Intermediate pass; both keep the
        // text from being finished as valid input.
        QVERIFY(field->validator()->validate(beyond, pos) != QValidator::Acceptable);
        field->setText(QStringLiteral("7"));
        // setText does not emit editingFinished, so the signal is raised by hand to stand for
        // Enter or leaving the field. Typed page 7 becomes index 6.
        emit field->editingFinished();
        QCOMPARE(nav.currentPage(), 6);
        QCOMPARE(spy.last().at(0).toInt(), 6);
        QCOMPARE(labelText(nav), pageText(7, 12));
        // The field is emptied after use because the label on top of it shows the number.
        QVERIFY(field->text().isEmpty());
        // setText bypasses the validator. The same one-based to zero-based step turns 0 into -1,
        // and that value is still sent out.
        field->setText(QStringLiteral("0"));
        emit field->editingFinished();
        QCOMPARE(spy.last().at(0).toInt(), -1);
    }

    void fieldFocusShowsTheNumber()
    {
        PageNavigateWidget nav(nullptr);
        nav.setPageRange(12, 3);
        auto* field = nav.findChild<QLineEdit*>();
        auto* label = field->findChild<QLabel*>();
        sendFocus(field, QEvent::FocusIn);
        QCOMPARE(field->text(), QStringLiteral("4"));
        // isHidden reads the explicit hide flag. isVisible would be false in any case here, since
        // the navigator is not shown.
        QVERIFY(label->isHidden());
        sendFocus(field, QEvent::FocusOut);
        QVERIFY(!label->isHidden());
    }

    void reEnablingEnablesEveryButton()
    {
        QWidget window;
        auto* nav = new PageNavigateWidget(&window);
        nav->setPageRange(3, 0);
        QVERIFY(!button(*nav, "firstPage")->isEnabled());
        nav->setEnabled(false);
        // On page 0 the first and previous buttons were disabled by setPageRange. Enabling the
        // whole widget again turns the buttons on without regard to the current page, and that is
        // the behaviour fixed here.
        nav->setEnabled(true);
        QVERIFY(button(*nav, "firstPage")->isEnabled());
        QVERIFY(button(*nav, "prevPage")->isEnabled());
        QVERIFY(button(*nav, "lastPage")->isEnabled());
    }

    void rangeSubsets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("subset");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QList<int>>("pages");
        // The text names pages 1, 3, 5, 7, 8, 9 and 10; subtracting one from each gives the list.
        QTest::newRow("all pages") << "1,3,5,7-10" << 20 << 0 << true << QList<int>{0, 2, 4, 6, 7, 8, 9};
        // Even and odd refer to the page number, not the index: pages 8 and 10 remain, stored as 7
        // and 9.
        QTest::newRow("even page numbers") << "1,3,5,7-10" << 20 << 1 << true << QList<int>{7, 9};
        QTest::newRow("odd page numbers") << "1,3,5,7-10" << 20 << 2 << true << QList<int>{0, 2, 4, 6, 8};
        // The part 5-3 contributes no page but does not spoil the rest, so page 2 alone makes the
        // range valid.
        QTest::newRow("reversed part adds nothing") << "5-3,2" << 20 << 0 << true << QList<int>{1};
        QTest::newRow("all beyond the count") << "30-40" << 20 << 0 << false << QList<int>{};
        // The text itself is fine, but the subset filter leaves nothing, and in range mode an
        // empty result counts as invalid.
        QTest::newRow("no even page") << "1,3" << 20 << 1 << false << QList<int>{};
    }

    void rangeSubsets()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, subset);
        QFETCH(bool, valid);
        QFETCH(QList<int>, pages);
        PageRangeWidget widget(nullptr);
        widget.subsetBox()->setCurrentIndex(subset);
        // The last argument chooses the mode: false checks the range button, true the all-pages
        // button.
        widget.setRange(text, count, false);
        QVERIFY(widget.rangeButton()->isChecked());
        QCOMPARE(widget.isValid(), valid);
        QCOMPARE(widget.pageList(), pages);
    }

    void invalidTextKeepsThePreviousList()
    {
        PageRangeWidget widget(nullptr);
        widget.setRange(QStringLiteral("2-4"), 10, false);
        QCOMPARE(widget.pageList(), (QList<int>{1, 2, 3}));
        PageLineEdit* field = widget.rangeField();
        sendFocus(field, QEvent::FocusIn);
        QCOMPARE(field->text(), QStringLiteral("2-4"));
        field->setText(QStringLiteral("50-60"));
        // Losing focus is the moment the typed text is evaluated. Until then the field holds only
        // a draft.
        sendFocus(field, QEvent::FocusOut);
        QVERIFY(!widget.isValid());
        // The old list survives a rejected entry, so a non-empty pageList() does not show that the
        // last input was good; isValid() has to be asked as well.
        QCOMPARE(widget.pageList(), (QList<int>{1, 2, 3}));
        QCOMPARE(field->acceptedText(), QStringLiteral("2-4"));
        QVERIFY(field->text().isEmpty());
    }

    void typedRangeIsAccepted()
    {
        PageRangeWidget widget(nullptr);
        // A document whose stored range no longer fits: a range typed later still counts.
        widget.setRange(QStringLiteral("40-50"), 12, true);
        // The widget started in all-pages mode, where the range field is disabled, so the mode is
        // switched before typing.
        widget.rangeButton()->click();
        PageLineEdit* field = widget.rangeField();
        sendFocus(field, QEvent::FocusIn);
        field->setText(QStringLiteral("2,5-6"));
        sendFocus(field, QEvent::FocusOut);
        QVERIFY(widget.isValid());
        QCOMPARE(widget.pageList(), (QList<int>{1, 4, 5}));
        // The label pairs the accepted text with the page count of 12 given to setRange earlier.
        QCOMPARE(field->label()->text(),
                 QStringLiteral("<span style=\"font-size: 13px; color: #333333;\"> 2,5-6 </span>"
                                "<span style=\"font-size: 12px; color: #999999;\"> / 12 </span>"));
    }

    void allPagesSubsets_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("subset");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("5 pages, all") << 5 << 0 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("5 pages, even") << 5 << 1 << QList<int>{1, 3};
        QTest::newRow("5 pages, odd") << 5 << 2 << QList<int>{0, 2, 4};
        QTest::newRow("1 page, even") << 1 << 1 << QList<int>{};
    }

    void allPagesSubsets()
    {
        QFETCH(int, count);
        QFETCH(int, subset);
        QFETCH(QList<int>, pages);
        PageRangeWidget widget(nullptr);
        widget.setRange(QString(), count, true);
        QSignalSpy typeSpy(&widget, &PageRangeWidget::pageTypeChange);
        widget.subsetBox()->setCurrentIndex(subset);
        QCOMPARE(widget.pageList(), pages);
        // In all-pages mode the widget stays valid even when the subset is empty, as with the even
        // pages of a one-page document. Range mode treats that case as invalid.
        QVERIFY(widget.isValid());
        // Choosing index 0 changes nothing, because the box already stands there, so no signal is
        // expected for it.
        QCOMPARE(typeSpy.count(), subset == 0 ? 0 : 1);
    }

    void radioButtons()
    {
        PageRangeWidget widget(nullptr);
        QVERIFY(!widget.allButton()->isChecked());
        QVERIFY(!widget.rangeButton()->isChecked());
        // Until setRange or setPages picks a mode, neither button is checked and the widget is
        // invalid.
        QVERIFY(!widget.isValid());
        QSignalSpy radio(&widget, &PageRangeWidget::pageRadioChange);
        QSignalSpy change(&widget, &PageRangeWidget::pageRangeChange);
        widget.setRange(QStringLiteral("1"), 3, true);
        QVERIFY(!widget.rangeField()->isEnabled());
        QCOMPARE(widget.subsetLabel()->text(), QStringLiteral("全部的子集"));
        QCOMPARE(radio.last().at(0).toBool(), true);
        widget.rangeButton()->click();
        QVERIFY(widget.rangeField()->isEnabled());
        QCOMPARE(widget.subsetLabel()->text(), QStringLiteral("范围中的子集"));
        QCOMPARE(radio.last().at(0).toBool(), false);
        // A lower bound only: additional change signals are tolerated, missing ones are not.
        QVERIFY(change.count() >= 2);
    }

    void setPagesWritesRangeText()
    {
        PageRangeWidget widget(nullptr);
        widget.setPages({0, 1, 2, 4}, 10);
        // Consecutive indices collapse into one run: 0, 1, 2 become 1-3 and the lone 4 becomes 5.
        // Reading the list back below must return the original indices.
        QCOMPARE(widget.rangeField()->acceptedText(), QStringLiteral("1-3,5"));
        QVERIFY(widget.rangeButton()->isChecked());
        QCOMPARE(widget.pageList(), (QList<int>{0, 1, 2, 4}));
    }
};

QTEST_MAIN(PageControlsTest)
#include "tst_pagecontrols.moc"
