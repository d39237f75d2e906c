/*
 * Tests a progress window whose setProgress and begin action block in a local event loop until the
 * window closes. Each such test therefore schedules a timer before the blocking call; the timer's
 * code runs inside that loop, looks at the window and often ends the loop as well. Calls made from
 * within the loop only update the window and return. Drawing is checked by counting pixels of the
 * bar's colour.
 */
#include "WidgetTestSupport.h"

#include "widgets/ProgressWidget.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>

namespace {
int bluePixels(QWidget& w)
{
    // grab() renders the widget even while it is hidden. Only exact colour matches are counted, so
    // blended edge pixels are left out.
    const QImage image = w.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(72, 100, 255))
                ++count;
    return count;
}
} // namespace

class ProgressWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void construction()
    {
        ProgressWidget widget(nullptr);
        QCOMPARE(widget.size(), QSize(400, 100));
        // Qt::ToolTip consists of several bits, so the masked value is compared with the whole
        // constant; a non-zero test would accept other window types.
        QVERIFY((widget.windowType() & Qt::ToolTip) == Qt::ToolTip);
        QCOMPARE(widget.findChild<QLabel*>()->text(), QStringLiteral("执行中，请等待"));
        QVERIFY(!widget.isVisible());
        widget.setText(QStringLiteral("正在插入页面..."));
        QCOMPARE(widget.text(), QStringLiteral("正在插入页面..."));
    }

    void barIsDrawnOnlyWithARange()
    {
        ProgressWidget widget(nullptr);
        QCOMPARE(bluePixels(widget), 0);
        widget.setRange(0, 100);
        int blue = 0;
        // Has to be scheduled before setProgress(0), which does not return until the close() in
        // this lambda ends the loop.
        QTimer::singleShot(50, [&] {
            widget.setProgress(50);
            blue = bluePixels(widget);
            widget.close();
        });
        // At 50 of 100 the bar is 160 pixels of the 400 wide and 12 high, about 1920 pixels. The
        // bounds 1500 and 2210 leave room for the edges.
        widget.setProgress(0);
        // Half the range: a bar of 40 % of the width, 12 pixels high.
        QVERIFY2(blue > 150 * 10 && blue < 170 * 13, qPrintable(QString::number(blue)));
    }

    void reportAtOrBeyondMaximumClosesAfterHalfASecond_data()
    {
        QTest::addColumn<float>("value");
        QTest::newRow("at the maximum") << 100.0f;
        QTest::newRow("beyond") << 150.0f;
    }

    void reportAtOrBeyondMaximumClosesAfterHalfASecond()
    {
        QFETCH(float, value);
        ProgressWidget widget(nullptr);
        widget.setRange(0, 100);
        bool visibleInLoop = false;
        // 100 ms falls well inside the half second during which the finished window stays open.
        QTimer::singleShot(100, [&] { visibleInLoop = widget.isVisible(); });
        QElapsedTimer clock;
        clock.start();
        widget.setProgress(value); // returns when the dialog has closed
        QVERIFY(visibleInLoop);
        // 450 instead of 500 allows for timers that fire slightly early.
        QVERIFY(clock.elapsed() >= 450);
        QVERIFY(!widget.isVisible());
        // The value is stored as reported: 150 is not cut down to the maximum of 100.
        QCOMPARE(widget.progress(), value);
    }

    void reportsDuringTheLoopAreStored()
    {
        ProgressWidget widget(nullptr);
        widget.setRange(0, 10);
        int drawnAtHalf = 0;
        QTimer::singleShot(50, [&] {
            widget.setProgress(5);
            QCOMPARE(widget.progress(), 5.0f);
            drawnAtHalf = bluePixels(widget);
            // Reaching the maximum starts the delayed close, which in turn lets the outer
            // setProgress(1) return.
            widget.setProgress(10);
        });
        widget.setProgress(1);
        QVERIFY(drawnAtHalf > 0);
        QVERIFY(!widget.isVisible());
    }

    void beginAndDoneActions()
    {
        QWidget owner;
        owner.resize(900, 700);
        auto* widget = new ProgressWidget(&owner);
        bool shown = false;
        QPoint where;
        QTimer::singleShot(50, [&] {
            shown = widget->isVisible();
            where = widget->pos();
            widget->setAction(nsKestrum::IPDFProgress::ArchiveDone);
        });
        widget->setAction(nsKestrum::IPDFProgress::BeginArchive);
        QVERIFY(shown);
        // The window sits in the owner's lower right corner: 900 - 400 = 500 and 700 - 100 = 600.
        QCOMPARE(where, QPoint(500, 600));
        QVERIFY(!widget->isVisible());
        // Done on a hidden widget, and other actions, change nothing.
        widget->setAction(nsKestrum::IPDFProgress::ArchiveDone);
        widget->setAction(nsKestrum::IPDFProgress::ArchivePageContent);
        QVERIFY(!widget->isVisible());
    }

    void beginWithoutParentIsNotMoved()
    {
        ProgressWidget widget(nullptr);
        widget.move(33, 44);
        QPoint where;
        QTimer::singleShot(50, [&] {
            where = widget.pos();
            widget.close();
        });
        widget.setAction(nsKestrum::IPDFProgress::BeginArchive);
        QCOMPARE(where, QPoint(33, 44));
    }

    void ownerGoneDuringTheLoop()
    {
        auto* owner = new QWidget;
        auto* widget = new ProgressWidget(owner);
        // Clears itself when the widget is destroyed, so the test can ask about it without
        // touching freed memory.
        QPointer<ProgressWidget> guard(widget);
        widget->setRange(0, 10);
        // Deleting the owner deletes its child while that child's setProgress is still on the
        // stack. After the loop ends, the method must not use its members.
        QTimer::singleShot(50, [owner] { delete owner; });
        widget->setProgress(3);
        QVERIFY(guard.isNull());
    }

    void instanceIsShared()
    {
        QCOMPARE(ProgressWidget::instance(), ProgressWidget::instance());
        // Having no parent, the shared window is not destroyed along with some other window.
        QVERIFY(!ProgressWidget::instance()->parent());
    }
};

QTEST_MAIN(ProgressWidgetTest)
#include "tst_progresswidget.moc"
