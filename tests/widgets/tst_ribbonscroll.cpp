/*
 * Tests a strip that scrolls a row of widgets with two arrows when they do not fit. A fixture
 * builds the same strip for each test, with 500 pixels of content in 400 pixels of width. The
 * tests then move the offset by arrow click or direct call and check its limits and which arrows
 * are hidden.
 */
#include "WidgetTestSupport.h"

#include "widgets/RibbonScrollControl.h"

#include <QToolButton>

class RibbonScrollTest : public QObject {
    Q_OBJECT
private:
    // A 400 x 40 strip holding five 100-pixel widgets, arrows 10 pixels wide.
    struct Strip {
        QWidget window;
        // Owned by the window, as the five widgets are by the strip; destroying the fixture frees
        // them all.
        RibbonScrollControl* strip;
        QList<QWidget*> widgets;
        Strip()
        {
            strip = new RibbonScrollControl(&window);
            // The arrows get fixed sizes before the layout runs, so expected positions do not
            // depend on the style.
            strip->previousArrow()->setFixedSize(10, 40);
            strip->nextArrow()->setFixedSize(10, 40);
            for (int i = 0; i < 5; ++i) {
                auto* w = new QWidget(strip);
                w->resize(100, 20);
                widgets << w;
            }
            strip->resize(400, 40);
            strip->setButtons(widgets, 0);
            window.show();
        }
    };

private slots:
    void layoutAndArrows()
    {
        Strip s;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.widgets[i]->pos(), QPoint(100 * i, 10));
        // Five widgets of 100 pixels without gaps. Their y position of 10 centres a height of 20
        // in 40.
        QCOMPARE(s.strip->contentWidth(), 500);
        QVERIFY(s.strip->previousArrow()->isHidden());
        QVERIFY(!s.strip->nextArrow()->isHidden());
        QCOMPARE(s.strip->nextArrow()->pos(), QPoint(390, 0));
    }

    void nextStepsUpToTheLimit()
    {
        Strip s;
        QList<int> offsets;
        for (int i = 0; i < 5; ++i) {
            s.strip->nextArrow()->click();
            offsets << s.strip->offset();
        }
        // A click moves by 30 until the limit: the third would reach 90 and is cut to 80, and
        // later clicks change nothing.
        QCOMPARE(offsets, (QList<int>{30, 60, 80, 80, 80}));
        QVERIFY(!s.strip->nextArrow()->isHidden());
        QVERIFY(!s.strip->previousArrow()->isHidden());
    }

    void previousNeverBelowZero()
    {
        Strip s;
        s.strip->nextArrow()->click();
        s.strip->previousArrow()->click();
        QCOMPARE(s.strip->offset(), 0);
        QVERIFY(s.strip->previousArrow()->isHidden());
        // The arrow is hidden at offset 0, so the method is called directly to test the lower
        // bound.
        s.strip->scrollPrevious();
        QCOMPARE(s.strip->offset(), 0);
    }

    void wideStripHidesArrows()
    {
        Strip s;
        s.strip->scrollNext();
        // At 500 the width equals the content, which already counts as fitting. Both arrows go
        // although the strip had been scrolled.
        s.strip->resize(500, 40);
        QVERIFY(s.strip->previousArrow()->isHidden());
        QVERIFY(s.strip->nextArrow()->isHidden());
    }

    void setButtonsResetsOffset()
    {
        Strip s;
        s.strip->scrollNext();
        QVERIFY(!s.strip->previousArrow()->isHidden());
        s.strip->setButtons(s.widgets, 0);
        QVERIFY(s.strip->previousArrow()->isHidden());
    }
};

QTEST_MAIN(RibbonScrollTest)
#include "tst_ribbonscroll.moc"
