// The watermark template strip: lines of five, the signals of its buttons, thumbnails rendered
// on the worker, and filling and clearing while renders are still queued.
#include "WatermarkTestSupport.h"

#include "app/Application.h"
#include "protection/ConfigViewBtn.h"
#include "protection/ConfigViewWidget.h"

#include <QSignalSpy>
#include <QToolButton>

using F = WatermarkInfo;

namespace {

// The directory macro must expand to a string literal, as it is joined with the rest of the path
// at compile time.
QString previewPath()
{
    return QStringLiteral(LEXVANE_FIXTURES_DIR "/pdf/pdflatex-4-pages.pdf");
}

// Callers that later look a record up or remove it by its InfoID keep the returned copy, since the
// id comes with the default record and is not set here.
WatermarkInfo named(const QString& text)
{
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::Text] = text;
    info[F::FontSize] = QStringLiteral("96");
    return info;
}

// Gives null if no button has that name, and the tests use the result without a check, so a
// renamed button shows up as a crash.
QToolButton* child(QWidget* parent, const char* name)
{
    return parent->findChild<QToolButton*>(QLatin1String(name));
}

// Gives indexes, so that a test can compare against a plain list. isVisibleTo() asks whether a
// button would be seen if the strip were, so it also works for a strip that has not been shown.
QList<int> visibleThumbnails(ConfigViewWidget& strip)
{
    QList<int> shown;
    const auto buttons = strip.buttons();
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i)->isVisibleTo(&strip))
            shown << i;
    return shown;
}

} // namespace

// Each test builds a strip without a parent, and the strips render their thumbnails on the worker
// thread shared by the class. Records go in through appendConfig(), and the tests watch the
// buttons, the line index and the signals that follow.
class TestWatermarkStrip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void linesOfFive();
    void thumbnailButtonsReport_data();
    void thumbnailButtonsReport();
    void unknownIdGivesFreshDefault();
    void thumbnailIsRendered();
    void clearingWhileRendersQueued();

private:
    windowtest::WorkerThread m_worker;
};

// Grows the strip from empty to six templates and back to five, since the sixth is where a second
// line begins and the line buttons appear.
void TestWatermarkStrip::linesOfFive()
{
    ConfigViewWidget strip(nullptr, previewPath());
    strip.setAddVisible(true);
    strip.show();
    auto* prev = child(&strip, "PrevConfigLineBtn");
    auto* next = child(&strip, "NextConfigLineBtn");
    auto* tip = strip.findChild<QLabel*>(QStringLiteral("TipConfigLab"));
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->text(), QStringLiteral("请先创建一个模板。"));
    QVERIFY(!prev->isVisible() && !next->isVisible());

    for (int i = 0; i < 5; ++i)
        strip.appendConfig(named(QString::number(i)), true, -1);
    // Five templates, indexes 0 to 4, fill the first line exactly, so there is still no line to
    // turn to.
    QVERIFY(!tip->isVisible());
    QVERIFY(!prev->isVisible() && !next->isVisible());
    QCOMPARE(visibleThumbnails(strip), (QList<int>{0, 1, 2, 3, 4}));

    // Kept in a variable because its InfoID is needed to remove it again below.
    const WatermarkInfo sixth = named(QStringLiteral("5"));
    strip.appendConfig(sixth, true, -1);
    QVERIFY(prev->isVisible() && next->isVisible());
    QCOMPARE(strip.lineIndex(), 1);
    QVERIFY(prev->isEnabled() && !next->isEnabled());
    QCOMPARE(visibleThumbnails(strip), QList<int>{5});
    // The sixth button is the first of its line, so it is placed from the start of the line and
    // not to the right of five others.
    QCOMPARE(strip.buttons().at(5)->pos(), QPoint(90, 0));

    prev->click();
    QCOMPARE(strip.lineIndex(), 0);
    QVERIFY(!prev->isEnabled() && next->isEnabled());
    next->click();
    QCOMPARE(strip.lineIndex(), 1);

    strip.removeInfo(sixth[F::InfoID]);
    QCOMPARE(strip.lineIndex(), 0);
    QVERIFY(!prev->isVisible() && !next->isVisible());
    QCOMPARE(visibleThumbnails(strip).size(), 5);
    // An id that matches no template is ignored, and all five buttons stay.
    strip.removeInfo(QStringLiteral("no such id"));
    QCOMPARE(strip.buttons().size(), 5);
}

void TestWatermarkStrip::thumbnailButtonsReport_data()
{
    QTest::addColumn<bool>("addView");
    QTest::newRow("library template") << true;
    QTest::newRow("document watermark") << false;
}

// The same thumbnail is used once as a library template and once as a document watermark. The
// addView flag decides which of two signals its buttons send, where the mark sits and whether a
// click checks it.
void TestWatermarkStrip::thumbnailButtonsReport()
{
    QFETCH(bool, addView);
    ConfigViewWidget strip(nullptr, previewPath());
    strip.setAddVisible(addView);
    strip.show();
    const WatermarkInfo info = named(QStringLiteral("水印"));
    // A document watermark is appended with the number 7 so that the signal can be seen to carry
    // that same number back. A library template has -1.
    strip.appendConfig(info, addView, addView ? -1 : 7);
    ConfigViewBtn* thumbnail = strip.buttons().first();

    QSignalSpy library(&strip, &ConfigViewWidget::configBtnChicked);
    QSignalSpy document(&strip, &ConfigViewWidget::configBtnChickedForUpdate);
    // Delete is clicked before edit, so entry 0 of the spy belongs to delete, with first argument
    // false, and entry 1 to edit, with true.
    child(thumbnail, "WatermarkViewDeleteBtn")->click();
    child(thumbnail, "WatermarkViewEditBtn")->click();
    if (addView) {
        QCOMPARE(library.count(), 2);
        QCOMPARE(document.count(), 0);
        QCOMPARE(library.at(0).at(0).toBool(), false);
        QCOMPARE(library.at(1).at(0).toBool(), true);
        QCOMPARE(library.at(0).at(1).value<WatermarkInfo>(), info);
    } else {
        QCOMPARE(library.count(), 0);
        QCOMPARE(document.count(), 2);
        QCOMPARE(document.at(0).at(0).toBool(), false);
        QCOMPARE(document.at(0).at(2).toInt(), 7);
    }

    // This spy is made after the two clicks above. The strip holds one thumbnail, so selectLast()
    // chooses it, and the id in the signal must lead configInfo() back to the same record.
    QSignalSpy clicked(&strip, &ConfigViewWidget::configBtnClicked);
    strip.selectLast();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(2).toBool(), addView);
    QCOMPARE(clicked.at(0).at(0).toBool(), addView);
    QCOMPARE(strip.configInfo(clicked.at(0).at(1).toInt()), info);

    QEvent enter(QEvent::Enter);
    // The event is sent by hand, so no real pointer is needed. sendEvent() returns after it has
    // been handled, and the geometry can be checked at once.
    QApplication::sendEvent(thumbnail, &enter);
    QCOMPARE(child(thumbnail, "WatermarkViewDeleteBtn")->geometry(), QRect(35, 56, 35, 24));
    // Each shows a picture of its own, not a blank rectangle.
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        QToolButton* button = child(thumbnail, i ? "WatermarkViewDeleteBtn" : "WatermarkViewEditBtn");
        QVERIFY(!button->icon().isNull());
        // Inside the frame.
        pictures[i] = button->grab().toImage().copy(button->rect().adjusted(4, 4, -4, -4));
        // Counts pixels with a grey value below 128. The 35 by 24 delete button less 4 pixels on
        // each side leaves 27 by 16, or 432 pixels, of which more than 10 must be dark.
        int dark = 0;
        for (int y = 0; y < pictures[i].height(); ++y)
            for (int x = 0; x < pictures[i].width(); ++x)
                dark += qGray(pictures[i].pixel(x, y)) < 128;
        QVERIFY2(dark > 10, button->objectName().toUtf8());
    }
    // Two buttons showing the same icon would pass the count above, so the pictures are also
    // compared with each other.
    QVERIFY(pictures[0] != pictures[1]);
    auto* mark = thumbnail->findChild<QLabel*>();
    QCOMPARE(mark->x() < 70, addView);
    QCOMPARE(mark->objectName(),
             addView ? QStringLiteral("WatermarkSelectLab_Checked") : QStringLiteral("WatermarkSelectLab_Normal"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(thumbnail, &leave);
    // Leaving moves the button from x = 35 to 70 or beyond.
    QVERIFY(child(thumbnail, "WatermarkViewDeleteBtn")->x() >= 70);
}

// An id that belongs to no thumbnail gives a new default record on each call, so two calls must
// give records that differ.
void TestWatermarkStrip::unknownIdGivesFreshDefault()
{
    ConfigViewWidget strip(nullptr, previewPath());
    const WatermarkInfo first = strip.configInfo(-42);
    const WatermarkInfo second = strip.configInfo(-42);
    QCOMPARE(first[F::ElementType], WatermarkInfo::defaultText()[F::ElementType]);
    QVERIFY(!first[F::InfoID].isEmpty());
    QVERIFY(first != second);
}

// Waits for the first render, then changes the text and waits for another one.
void TestWatermarkStrip::thumbnailIsRendered()
{
    ConfigViewWidget strip(nullptr, previewPath());
    strip.appendConfig(named(QStringLiteral("样张")), true, -1);
    ConfigViewBtn* thumbnail = strip.buttons().first();
    QSignalSpy rendered(thumbnail, &ConfigViewBtn::thumbnailUpdated);
    // wait() reports just a signal that comes after it starts, so the count is looked at first in
    // case the render is already in.
    QVERIFY(rendered.count() > 0 || rendered.wait(testwait::kStateTimeout));
    QVERIFY(!thumbnail->thumbnail().isNull());
    QVERIFY(thumbnail->thumbnail().width() > 100);

    WatermarkInfo changed = thumbnail->info();
    changed[F::Text] = QStringLiteral("改过");
    // The changed copy still has the InfoID of the thumbnail, so the strip can find which one to
    // update. The new text is there at once, while the new picture follows from the worker.
    strip.updateInfo(changed);
    QCOMPARE(thumbnail->info()[F::Text], QStringLiteral("改过"));
    QVERIFY(rendered.wait(testwait::kStateTimeout));
}

// Fills and clears the strip 50 times with 7 templates each, so 350 renders are asked for while
// their buttons are being taken away.
void TestWatermarkStrip::clearingWhileRendersQueued()
{
    ConfigViewWidget strip(nullptr, previewPath());
    strip.setAddVisible(true);
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 7; ++i)
            strip.appendConfig(named(QStringLiteral("%1-%2").arg(round).arg(i)), true, -1);
        // Odd rounds also remove one template before the clear, which covers a single removal with
        // renders outstanding as well as the full clear.
        if (round % 2)
            strip.removeInfo(strip.buttons().first()->info()[F::InfoID]);
        strip.clear();
        // Gives results that are ready a chance to be delivered after their buttons were cleared,
        // while later ones may still be queued in the next round.
        QCoreApplication::processEvents();
    }
    QVERIFY(strip.buttons().isEmpty());
    QCOMPARE(strip.lineIndex(), 0);
    // buttons() is empty right after clear(), but the widgets themselves may need the event loop
    // to go away, so this check is repeated until the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(strip.findChildren<ConfigViewBtn*>().isEmpty(), testwait::kStateTimeout);
    QVERIFY(strip.findChild<QLabel*>(QStringLiteral("TipConfigLab"))->isVisibleTo(&strip));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestWatermarkStrip test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermarkstrip.moc"
