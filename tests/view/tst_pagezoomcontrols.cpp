// The page and zoom fields of the floating tool bar.
#include "view/PageControlWidget.h"
#include "view/ZoomControlWidget.h"
#include "widgets/ComboBoxes.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

// Each test builds its own widget, drives it by keys, clicks or direct calls, and reads the result
// from the child fields and from signal spies. No document or controller takes part, so what is
// seen comes from the widget alone.
class PageZoomControlsTest : public QObject {
    Q_OBJECT
private slots:
    void typedZoom_data();
    void typedZoom();
    void emptyZoomFieldFinishesNothing();
    void zoomEntries_data();
    void zoomEntries();
    void listMarksTheCurrentZoom_data();
    void listMarksTheCurrentZoom();
    void downAndEnterKeepTheField();
    void chosenCurrentEntryEmitsNothing();
    void pageInfo_data();
    void pageInfo();
    void typedPage_data();
    void typedPage();
    void buttonsStopAtTheEnds();
};

// Qt Test runs typedZoom once for each row built here. A row gives the typed text, the text the
// field must show after Return, and the zoom that must be reported.
void PageZoomControlsTest::typedZoom_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("emitted"); // -1: nothing

    QTest::newRow("digits get their percent sign") << "150" << "150%" << 150;
    QTest::newRow("percent kept as typed") << "150%" << "150%" << 150;
    QTest::newRow("below the first preset") << "5" << "10%" << 10;
    QTest::newRow("zero") << "0" << "10%" << 10;
    QTest::newRow("above the last preset") << "99999" << "6400%" << 6400;
    // 99999999999 is larger than the biggest int, 2147483647, so the conversion yields 0 and the
    // lower bound lifts that to 10.
    QTest::newRow("beyond int counts as zero") << "99999999999" << "10%" << 10;
    QTest::newRow("lone percent sign") << "%" << "10%" << 10;
    // Text that is no zoom at all is not clamped: the field goes back to the 100% that typedZoom
    // set beforehand, and nothing is reported.
    QTest::newRow("percent in the middle restores") << "1%5" << "100%" << -1;
    QTest::newRow("two percent signs restore") << "15%%" << "100%" << -1;
}

void PageZoomControlsTest::typedZoom()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, emitted);

    ZoomControlWidget zoom(nullptr);
    zoom.setScale(0, 100);
    QCOMPARE(zoom.lineEdit()->text(), QStringLiteral("100%"));
    // The spies are made after setScale, so they count what the typing causes and nothing from the
    // setup.
    QSignalSpy scale(&zoom, &ZoomControlWidget::scaleNotify);
    QSignalSpy mode(&zoom, &ZoomControlWidget::scaleModeNotify);

    // Without clearing, the keys would be added to the \"100%\" already in the field.
    zoom.lineEdit()->clear();
    QTest::keyClicks(zoom.lineEdit(), typed);
    QTest::keyClick(zoom.lineEdit(), Qt::Key_Return);

    QCOMPARE(zoom.lineEdit()->text(), shown);
    if (emitted < 0) {
        QCOMPARE(scale.count(), 0);
    } else {
        QCOMPARE(scale.count(), 1);
        QCOMPARE(scale.first().first().toInt(), emitted);
    }
    QCOMPARE(mode.count(), 0);
    // Typing never adds entries to the list.
    QCOMPARE(zoom.comboBox()->count(), 19);
}

void PageZoomControlsTest::emptyZoomFieldFinishesNothing()
{
    ZoomControlWidget zoom(nullptr);
    QSignalSpy scale(&zoom, &ZoomControlWidget::scaleNotify);
    zoom.lineEdit()->clear();
    // Return on an empty field neither reports a zoom nor puts the old text back, unlike the
    // malformed texts in typedZoom_data.
    QTest::keyClick(zoom.lineEdit(), Qt::Key_Return);
    QCOMPARE(scale.count(), 0);
    QVERIFY(zoom.lineEdit()->text().isEmpty());
}

void PageZoomControlsTest::zoomEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scale"); // -1: none
    QTest::addColumn<int>("mode");  // -1: none

    const QVector<int> presets = {10, 25, 50, 75, 100, 150, 200, 400, 800, 1600, 2400, 3200, 6400};
    // The two lists run in step: presets[5] is 150 and belongs to entry 6. Entry 5, which is 125%,
    // is left out because a new widget already has it selected, so choosing it would emit nothing;
    // chosenCurrentEntryEmitsNothing covers that case.
    const QVector<int> indexes = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int i = 0; i < presets.size(); ++i) {
        const QString text = QStringLiteral("%1%").arg(presets[i]);
        QTest::newRow(qPrintable(text)) << indexes[i] << text << presets[i] << -1;
    }
    // The five entries after the zooms report a mode and no zoom. Their modes do not follow the
    // order of the list: entry 15 stands for mode 4, while entry 16 stands for mode 2.
    QTest::newRow("actual size") << 14 << QStringLiteral("实际大小") << -1 << 1;
    QTest::newRow("fit page") << 15 << QStringLiteral("适合页面") << -1 << 4;
    QTest::newRow("fit width") << 16 << QStringLiteral("适合宽度") << -1 << 2;
    QTest::newRow("fit height") << 17 << QStringLiteral("适合高度") << -1 << 3;
    QTest::newRow("full screen") << 18 << QStringLiteral("适合屏幕") << -1 << 5;
}

void PageZoomControlsTest::zoomEntries()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, scale);
    QFETCH(int, mode);

    ZoomControlWidget zoom(nullptr);
    QCOMPARE(zoom.listWidget()->entryTexts().value(index), text);
    // The text is kept in two places, the list's entry texts and the widget drawn in the row, and
    // both must agree.
    auto* item = qobject_cast<ZoomItemWidget*>(zoom.listWidget()->itemWidget(zoom.listWidget()->item(index)));
    QVERIFY(item);
    QCOMPARE(item->text(), text);

    QSignalSpy scaleSpy(&zoom, &ZoomControlWidget::scaleNotify);
    QSignalSpy modeSpy(&zoom, &ZoomControlWidget::scaleModeNotify);
    // Choosing an entry must fire exactly one of the two signals, exactly once; the -1 column
    // tells which one stays silent.
    zoom.comboBox()->setCurrentIndex(index);
    QCOMPARE(scaleSpy.count(), scale < 0 ? 0 : 1);
    QCOMPARE(modeSpy.count(), mode < 0 ? 0 : 1);
    if (scale >= 0)
        QCOMPARE(scaleSpy.first().first().toInt(), scale);
    if (mode >= 0)
        QCOMPARE(modeSpy.first().first().toInt(), mode);
}

void PageZoomControlsTest::listMarksTheCurrentZoom_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("entry"); // -1: none

    QTest::newRow("a preset") << 0 << 150 << 6;
    // 110 is not in the list, so no entry is current, yet the field still shows 110%.
    QTest::newRow("another zoom") << 0 << 110 << -1;
    QTest::newRow("actual size") << 1 << 100 << 14;
    // Mode 1 alone does not decide the entry. With factor 100 it marks entry 14, but with 125 it
    // marks the plain 125% entry, index 5.
    QTest::newRow("fixed zoom of the preferences") << 1 << 125 << 5;
    QTest::newRow("fit page") << 4 << 63 << 15;
    QTest::newRow("fit width") << 2 << 87 << 16;
    QTest::newRow("fit height") << 3 << 140 << 17;
}

void PageZoomControlsTest::listMarksTheCurrentZoom()
{
    QFETCH(int, mode);
    QFETCH(int, factor);
    QFETCH(int, entry);

    ZoomControlWidget zoom(nullptr);
    // The spies come before setScale on purpose: a zoom set from outside must not be reported
    // back, or the widget and its caller could answer each other in a loop.
    QSignalSpy scale(&zoom, &ZoomControlWidget::scaleNotify);
    QSignalSpy modes(&zoom, &ZoomControlWidget::scaleModeNotify);
    zoom.setScale(mode, factor);
    QCOMPARE(zoom.comboBox()->currentIndex(), entry);
    QCOMPARE(zoom.lineEdit()->text(), QStringLiteral("%1%").arg(factor));
    QCOMPARE(scale.count() + modes.count(), 0);

    // The popup checks that entry only.
    zoom.comboBox()->showPopup();
    QListWidget* list = zoom.listWidget();
    for (int i = 0; i < list->count(); ++i) {
        // isVisible is true only while the parents are visible too, so the check marks can be read
        // only with the popup open.
        auto* item = qobject_cast<ZoomItemWidget*>(list->itemWidget(list->item(i)));
        QCOMPARE(item->findChild<QLabel*>(QStringLiteral("IconChecked"))->isVisible(), i == entry);
    }
    zoom.comboBox()->hidePopup();
}

void PageZoomControlsTest::downAndEnterKeepTheField()
{
    // The window owns the zoom control and is shown so that the field can take the focus and the
    // keys as in use. The control is deleted with the window at the end of the test.
    QWidget window;
    auto* zoom = new ZoomControlWidget(&window);
    window.show();
    zoom->setScale(0, 100);
    QSignalSpy scale(zoom, &ZoomControlWidget::scaleNotify);
    zoom->lineEdit()->setFocus();
    // From 100% at index 4, Down moves to index 5, which is 125%.
    QTest::keyClick(zoom->lineEdit(), Qt::Key_Down);
    QCOMPARE(zoom->comboBox()->currentIndex(), 5);
    QCOMPARE(zoom->lineEdit()->text(), QStringLiteral("125%"));
    QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
    QCOMPARE(zoom->lineEdit()->text(), QStringLiteral("125%"));
    // How many times the zoom is reported on the way is left open; what counts is that the last
    // report is 125.
    QVERIFY(!scale.isEmpty());
    QCOMPARE(scale.last().first().toInt(), 125);

    // A fit command keeps the last zoom in the field until its own comes back.
    zoom->comboBox()->setCurrentIndex(16);
    QCOMPARE(zoom->lineEdit()->text(), QStringLiteral("125%"));
}

void PageZoomControlsTest::chosenCurrentEntryEmitsNothing()
{
    ZoomControlWidget zoom(nullptr);
    QCOMPARE(zoom.comboBox()->currentIndex(), 5);
    QSignalSpy scale(&zoom, &ZoomControlWidget::scaleNotify);
    zoom.comboBox()->setCurrentIndex(5);
    QCOMPARE(scale.count(), 0);
}

void PageZoomControlsTest::pageInfo_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("prev");
    QTest::addColumn<bool>("next");

    // Index 12 of 10 pages is held at the last page, so the field shows 10 and the button for the
    // next page is off.
    QTest::newRow("index beyond the count") << 10 << 12 << "10" << "(10 / 10)" << true << false;
    // With no pages the field shows 0 and not 1, although the index is 0 as for the first page of
    // a real document.
    QTest::newRow("no pages") << 0 << 0 << "0" << "(0 / 0)" << false << false;
    QTest::newRow("first page") << 10 << 0 << "1" << "(1 / 10)" << false << true;
    QTest::newRow("middle page") << 10 << 4 << "5" << "(5 / 10)" << true << true;
    QTest::newRow("single page") << 1 << 0 << "1" << "(1 / 1)" << false << false;
}

void PageZoomControlsTest::pageInfo()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(bool, prev);
    QFETCH(bool, next);

    PageControlWidget page(nullptr);
    page.setPageInfo(count, index);
    QCOMPARE(page.findChild<QLineEdit*>()->text(), field);
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("CurrentPageLabel"))->text(), label);
    QCOMPARE(page.findChild<QToolButton*>(QStringLiteral("PrevPageButton"))->isEnabled(), prev);
    QCOMPARE(page.findChild<QToolButton*>(QStringLiteral("NextPageButton"))->isEnabled(), next);
}

void PageZoomControlsTest::typedPage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");

    QTest::newRow("a page") << "7" << 6;
    QTest::newRow("the last page") << "10" << 9;
    // The field counts from one and the signal from zero, so a typed 0 goes out as -1. It is
    // reported and not swallowed, and the receiver has to cope with it.
    QTest::newRow("zero asks for no page") << "0" << -1;
    QTest::newRow("nothing typed keeps the page") << "" << 2;
}

void PageZoomControlsTest::typedPage()
{
    QFETCH(QString, typed);
    QFETCH(int, index);

    PageControlWidget page(nullptr);
    // Index 2 of ten pages is the starting point, and an empty field must report that same 2.
    page.setPageInfo(10, 2);
    QSignalSpy navigate(&page, &PageControlWidget::navigateNotify);
    auto* field = page.findChild<QLineEdit*>();
    field->clear();
    QTest::keyClicks(field, typed);
    // An empty field is finished by hand: the validator refuses it on Return.
    if (typed.isEmpty())
        page.onFinishEdit();
    else
        QTest::keyClick(field, Qt::Key_Return);
    // One finished edit gives one report, also when the page stays the same.
    QCOMPARE(navigate.count(), 1);
    QCOMPARE(navigate.first().first().toInt(), index);
}

void PageZoomControlsTest::buttonsStopAtTheEnds()
{
    PageControlWidget page(nullptr);
    QSignalSpy navigate(&page, &PageControlWidget::navigateNotify);
    page.setPageInfo(3, 0);
    // At the first page this button is disabled and a click on it would do nothing. Calling the
    // slot directly shows that the slot keeps the bound by itself.
    page.onPrevButtonClicked();
    QCOMPARE(navigate.count(), 0);

    page.findChild<QToolButton*>(QStringLiteral("NextPageButton"))->click();
    QCOMPARE(navigate.count(), 1);
    QCOMPARE(navigate.last().first().toInt(), 1);
    // The widget moves its own label on a click; nobody calls setPageInfo after the report.
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("CurrentPageLabel"))->text(), QStringLiteral("(2 / 3)"));

    // Setting the index from outside reports nothing: the count is still 1 two lines on. Index 2
    // is the last of three pages, so the slot for the next page must stay silent too.
    page.setPageIndex(2);
    page.onNextButtonClicked();
    QCOMPARE(navigate.count(), 1);

    page.findChild<QToolButton*>(QStringLiteral("PrevPageButton"))->click();
    QCOMPARE(navigate.last().first().toInt(), 1);
}

// These widgets are tested without a document or a worker thread, so Qt's own test main is enough.
QTEST_MAIN(PageZoomControlsTest)
#include "tst_pagezoomcontrols.moc"
