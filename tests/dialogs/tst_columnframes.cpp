/*
 * Drives two sliding dialogs and a vertical one as a user would and checks the geometry they end
 * up with. makeSliding builds either sliding variant, toggleButton and child find widgets by
 * object name, and slide clicks the toggle and returns the geometry at each animation frame. The
 * sliding tests run over both variants: one widens around its centre, the other grows to the right
 * from a fixed left edge. A dialog has to be shown and exposed before its geometry is read as a
 * reference.
 */
#include "dialogs/HorizontalDialog.h"
#include "dialogs/VerticalDialog.h"

#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

std::unique_ptr<MoveDialogBase> makeSliding(bool print, bool toggleVisible)
{
    if (print)
        return std::make_unique<PrintHorizontalDialog>(toggleVisible, nullptr, QSize(550, 624), QSize(850, 624));
    return std::make_unique<HorizontalDialog>(toggleVisible, nullptr, QSize(550, 600), QSize(850, 600));
}

// Matches on the suffix because the prefix follows the state: "Spread_midBtn" while the column is
// shut, "Collapse_midBtn" once it opens. Returns null when no button matches.
QToolButton* toggleButton(QWidget* dialog)
{
    for (QToolButton* b : dialog->findChildren<QToolButton*>()) {
        if (b->objectName().endsWith(QLatin1String("_midBtn")))
            return b;
    }
    return nullptr;
}

QWidget* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<QWidget*>(QLatin1String(name));
}

// One click of the toggle; records the dialog's geometry at every frame until the slide ends.
QList<QRect> slide(QWidget* dialog)
{
    // An empty list means that the click started no animation or that the slide did not finish in
    // time, so callers check isEmpty() before they go on.
    QList<QRect> frames;
    toggleButton(dialog)->click();
    QPointer<QPropertyAnimation> animation;
    for (QPropertyAnimation* a : dialog->findChildren<QPropertyAnimation*>()) {
        if (a->state() == QAbstractAnimation::Running)
            animation = a;
    }
    if (!animation)
        return frames;
    // On failure QCOMPARE leaves its function with a bare return, which does not fit one that
    // returns a list; the lambda gives it a void function to leave.
    [&] { QCOMPARE(animation->duration(), 240); }();
    QObject::connect(animation, &QVariantAnimation::valueChanged, dialog,
                     [&frames, dialog] { frames << dialog->geometry(); });
    QSignalSpy finished(animation.data(), &QAbstractAnimation::finished);
    if (!finished.wait(testwait::kStateTimeout))
        frames.clear();
    return frames;
}

} // namespace

class ColumnFramesTest : public QObject {
    Q_OBJECT
private slots:
    void toggleSlidesTheMiddleColumn_data()
    {
        QTest::addColumn<bool>("print");
        QTest::addColumn<int>("middle");
        QTest::addColumn<int>("leftShift");
        // The shift is half the middle column: 300 / 2 = 150 to the left keeps the centre, while
        // the print dialog grows by 304 to the right only.
        QTest::newRow("keeps its centre") << false << 300 << -150;
        QTest::newRow("print keeps its left edge") << true << 304 << 0;
    }

    void toggleSlidesTheMiddleColumn()
    {
        QFETCH(bool, print);
        QFETCH(int, middle);
        QFETCH(int, leftShift);
        const auto dialog = makeSliding(print, true);
        dialog->move(300, 100);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), testwait::kStateTimeout));
        const QRect shut = dialog->geometry();
        QCOMPARE(shut.width(), 860);
        QCOMPARE(toggleButton(dialog.get())->objectName(), QStringLiteral("Spread_midBtn"));
        QVERIFY(child(dialog.get(), "lineSplit")->isHidden());

        const QList<QRect> opening = slide(dialog.get());
        QVERIFY(!opening.isEmpty());
        QCOMPARE(dialog->width(), 860 + middle);
        QCOMPARE(dialog->x(), shut.x() + leftShift);
        QCOMPARE(dialog->y(), shut.y());
        QCOMPARE(toggleButton(dialog.get())->objectName(), QStringLiteral("Collapse_midBtn"));
        QVERIFY(!child(dialog.get(), "lineSplit")->isHidden());
        QCOMPARE(child(dialog.get(), "hideWidget")->geometry(), QRect(305, 5, middle, dialog->height() - 10));
        QCOMPARE(child(dialog.get(), "rightWidget")->x(), 305 + middle);
        // An odd width cannot be split into equal whole pixels, so the centre may be off by one
        // during the slide. The left edge of the print dialog needs no such rounding and must
        // match exactly.
        for (const QRect& frame : opening) {
            if (print)
                QCOMPARE(frame.left(), shut.left());
            else
                QVERIFY2(qAbs(frame.center().x() - shut.center().x()) <= 1,
                         qPrintable(QStringLiteral("%1 x %2").arg(frame.x()).arg(frame.width())));
        }

        QVERIFY(!slide(dialog.get()).isEmpty());
        QCOMPARE(dialog->geometry(), shut);
        QCOMPARE(toggleButton(dialog.get())->objectName(), QStringLiteral("Spread_midBtn"));
        QVERIFY(child(dialog.get(), "lineSplit")->isHidden());
        QCOMPARE(child(dialog.get(), "rightWidget")->x(), 305);
    }

    // A second click while the column still slides turns it back to where it began.
    void clickDuringTheSlideTurnsBack_data()
    {
        QTest::addColumn<bool>("print");
        QTest::newRow("keeps its centre") << false;
        QTest::newRow("print") << true;
    }

    void clickDuringTheSlideTurnsBack()
    {
        QFETCH(bool, print);
        const auto dialog = makeSliding(print, true);
        dialog->move(300, 100);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), testwait::kStateTimeout));
        const QRect shut = dialog->geometry();
        QToolButton* toggle = toggleButton(dialog.get());
        toggle->click();
        // The shut width is 860, so more than 870 means the slide is under way when the second
        // click comes.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->width() > 870, testwait::kStateTimeout);
        toggle->click();
        // The name turns back at the click itself, before the geometry has returned.
        QCOMPARE(toggle->objectName(), QStringLiteral("Spread_midBtn"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->geometry(), shut, testwait::kStateTimeout);
    }

    // Writing the property lays the dialog out as a frame of the slide does.
    void popSizeWrittenDirectly_data()
    {
        QTest::addColumn<bool>("print");
        QTest::addColumn<int>("leftShift");
        // Half of the 200 written below: x goes from 300 to 200 while the width goes from 860 to
        // 1060.
        QTest::newRow("keeps its centre") << false << -100;
        QTest::newRow("print") << true << 0;
    }

    void popSizeWrittenDirectly()
    {
        QFETCH(bool, print);
        QFETCH(int, leftShift);
        const auto dialog = makeSliding(print, false);
        dialog->move(300, 100);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), testwait::kStateTimeout));
        QVERIFY(!toggleButton(dialog.get())->isVisible());
        QCOMPARE(dialog->property("popSize").toSize(), QSize(0, dialog->height() - 10));
        // setProperty returns true only for a property the class declares; setting a dynamic one
        // under a wrong name would return false and fail here.
        QVERIFY(dialog->setProperty("popSize", QSize(200, dialog->height() - 10)));
        QCOMPARE(dialog->width(), 1060);
        QCOMPARE(dialog->x(), 300 + leftShift);
        QCOMPARE(child(dialog.get(), "rightWidget")->x(), 505);
    }

    void verticalFrameKeepsItsCloseButtonOnTop()
    {
        VerticalDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
        QCOMPARE(dialog.size(), QSize(710, 660));
        auto* close = dialog.findChild<QToolButton*>(QStringLiteral("closeBtn"));
        QWidget* top = child(&dialog, "topWidget");
        QVERIFY(top->geometry().intersects(close->geometry()));
        // childAt returns the topmost child at a point. The two widgets overlap, so this holds
        // only while the close button is stacked above topWidget.
        QCOMPARE(dialog.childAt(close->geometry().center()), close);
        // The strip below starts on the work area's last row.
        QCOMPARE(child(&dialog, "bottomWidget")->geometry(), QRect(5, 454, 700, 200));
        close->click();
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(ColumnFramesTest)
#include "tst_columnframes.moc"
