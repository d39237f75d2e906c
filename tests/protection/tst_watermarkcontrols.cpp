// The watermark editor's small controls: colour box, tail-zero spin box, font delegate.
#include "protection/ColorBox.h"
#include "protection/DelTailZeroDoubleSpinBox.h"
#include "protection/WatermarkFontDelegate.h"

#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest>

namespace {

// Runs `act` on the colour box's pop-up as soon as it is open.
void onPopup(ColorBox* box, std::function<void(QMenu*)> act)
{
    // Call this before clicking the button: the click returns only after the pop-up closes, so the
    // action has to be waiting on a timer already.
    auto* timer = new QTimer(box);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, box, [box, timer, act] {
        auto* popup = box->findChild<QMenu*>(QStringLiteral("menu"));
        if (!popup || !popup->isVisible())
            return;
        // The timer stops before the action runs, so the action happens once. It is deleted later
        // and not at once because this code runs from its own signal.
        timer->stop();
        timer->deleteLater();
        act(popup);
    });
    timer->start();
}

// Cells are told apart only by the colour in their style sheet. The fragment includes the opening
// bracket, so "rgb(192,0,0)" does not match a style written as "rgba(192,0,0,255)".
QPushButton* cellWith(QMenu* popup, const QString& styleFragment)
{
    for (QPushButton* button : popup->findChildren<QPushButton*>())
        if (button->styleSheet().contains(styleFragment))
            return button;
    return nullptr;
}

// The pop-up lives below the box and is full of push buttons too, so only direct children are
// searched.
QPushButton* colourButton(ColorBox* box)
{
    return box->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

class TestWatermarkControls : public QObject {
    Q_OBJECT
private slots:
    void colorBoxStoresPickedCell_data();
    void colorBoxStoresPickedCell();
    void colorBoxClosedWithoutChoice();
    void colorBoxPopupPlacement_data();
    void colorBoxPopupPlacement();
    void spinBoxDropsTailZeros_data();
    void spinBoxDropsTailZeros();
    void spinBoxCursorStaysBeforeSuffix();
    void fontDelegateDrawsFamilies();
};

void TestWatermarkControls::colorBoxStoresPickedCell_data()
{
    QTest::addColumn<bool>("allowTransparent");
    QTest::addColumn<QString>("cellStyle");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<QString>("buttonStyle");
    QTest::newRow("standard red") << false << "rgb(192,0,0)" << QColor(0xC0, 0, 0) << "rgba(192,0,0,255)";
    // 0x0F, 0x24 and 0x3E are 15, 36 and 62. The cell's style has no alpha part, while the
    // button's style adds 255 for an opaque colour.
    QTest::newRow("theme dark") << false << "rgb(15,36,62)" << QColor(0x0F, 0x24, 0x3E) << "rgba(15,36,62,255)";
    QTest::newRow("transparent") << true << "rgba(255,255,255,0)" << QColor(255, 255, 255, 0)
                                 << "rgba(255,255,255,0)";
}

void TestWatermarkControls::colorBoxStoresPickedCell()
{
    QFETCH(bool, allowTransparent);
    QFETCH(QString, cellStyle);
    QFETCH(QColor, expected);
    QFETCH(QString, buttonStyle);

    ColorBox box(nullptr, allowTransparent);
    box.show();
    QCOMPARE(box.color(), QColor(128, 128, 128, 255));
    QSignalSpy current(&box, &ColorBox::currentTriggered);
    QSignalSpy picked(&box, &ColorBox::triggered);
    bool sawTransparentRow = false;
    bool clicked = false;
    // Capturing locals by reference works because the action runs during the click below, while
    // they still exist.
    onPopup(&box, [&](QMenu* popup) {
        for (QPushButton* button : popup->findChildren<QPushButton*>())
            sawTransparentRow |= button->text() == QStringLiteral("透明色");
        QPushButton* cell = cellWith(popup, cellStyle);
        if (cell) {
            cell->click();
            clicked = true;
        } else {
            // Closing the pop-up lets the click return, so a missing cell shows up as a failed
            // check instead of a hang.
            popup->hide();
        }
    });
    colourButton(&box)->click();

    QVERIFY(clicked);
    QCOMPARE(sawTransparentRow, allowTransparent);
    // This signal also comes once when the pop-up is closed without a choice, so only triggered
    // tells that a colour was picked.
    QCOMPARE(current.count(), 1);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(box.color(), expected);
    QCOMPARE(box.color().alpha(), expected.alpha());
    QVERIFY(colourButton(&box)->styleSheet().contains(buttonStyle));
}

void TestWatermarkControls::colorBoxClosedWithoutChoice()
{
    ColorBox box(nullptr, false);
    // A colour other than the default grey shows that closing keeps the current value and does not
    // reset it.
    box.setColor(QColor(1, 2, 3));
    box.show();
    QSignalSpy current(&box, &ColorBox::currentTriggered);
    QSignalSpy picked(&box, &ColorBox::triggered);
    onPopup(&box, [](QMenu* popup) { popup->hide(); });
    colourButton(&box)->click();
    QCOMPARE(current.count(), 1);
    QCOMPARE(picked.count(), 0);
    QCOMPARE(box.color(), QColor(1, 2, 3));
    // The pop-up may be deleted only when the event loop runs again, so the check is repeated for
    // a while.
    QTRY_VERIFY(!box.findChild<QMenu*>(QStringLiteral("menu")));
}

void TestWatermarkControls::colorBoxPopupPlacement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("expected");
    // A QRect's bottom is y + height - 1, so the anchor ends at 100 + 30 - 1 = 129, and the pop-up
    // starts on that row with its left edge on the anchor's.
    QTest::newRow("room below") << QRect(100, 100, 40, 30) << QRect(100, 129, 175, 227);
    // There is no room to the right or below. The right edges meet at 1560 + 40 - 1 = 1599, giving
    // a left of 1425, and the pop-up's last row is the anchor's top, 960, giving a top of 734.
    QTest::newRow("lower right corner") << QRect(1560, 960, 40, 30) << QRect(1599 - 174, 960 - 226, 175, 227);
    QTest::newRow("bottom only") << QRect(100, 900, 40, 30) << QRect(100, 900 - 226, 175, 227);
    // Starting at 1500 the pop-up would reach 1674, past the last column 1599, so its right edge
    // moves to the anchor's, 1539. The vertical place stays below.
    QTest::newRow("right only") << QRect(1500, 100, 40, 30) << QRect(1539 - 174, 129, 175, 227);
}

void TestWatermarkControls::colorBoxPopupPlacement()
{
    QFETCH(QRect, anchor);
    QFETCH(QRect, expected);
    QCOMPARE(ColorBox::popupRect(anchor, QRect(0, 0, 1600, 1000)), expected);
}

void TestWatermarkControls::spinBoxDropsTailZeros_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1.50") << 1.50 << "1.5cm";
    QTest::newRow("2.00") << 2.00 << "2cm";
    // Only zeros after the decimal point may go; the zeros of a whole number stay, as does the
    // inner one in 10.05.
    QTest::newRow("1000000") << 1000000.0 << "1000000cm";
    QTest::newRow("0") << 0.0 << "0cm";
    QTest::newRow("-45") << -45.0 << "-45cm";
    QTest::newRow("10.05") << 10.05 << "10.05cm";
}

void TestWatermarkControls::spinBoxDropsTailZeros()
{
    QFETCH(double, value);
    QFETCH(QString, shown);
    DelTailZeroDoubleSpinBox box;
    // The default range of 0 to 99.99 would clamp the rows with 1000000 and -45.
    box.setRange(-1e7, 1e7);
    box.setDecimals(2);
    box.setUnitSuffix(QStringLiteral("cm"));
    box.setValue(value);
    QCOMPARE(box.findChild<QLineEdit*>()->text(), shown);
}

void TestWatermarkControls::spinBoxCursorStaysBeforeSuffix()
{
    DelTailZeroDoubleSpinBox box;
    box.setDecimals(2);
    box.setUnitSuffix(QStringLiteral("厘米"));
    box.setValue(12.5);
    box.show();
    box.setFocus();
    auto* edit = box.findChild<QLineEdit*>();
    QCOMPARE(edit->text(), QStringLiteral("12.5厘米"));
    // The text has six characters, four of them the number. Asking for position 6 must put the
    // cursor at 4, in front of the unit.
    edit->setCursorPosition(edit->text().length());
    QCOMPARE(edit->cursorPosition(), 4);
    QTest::keyClick(edit, Qt::Key_End);
    QCOMPARE(edit->cursorPosition(), 4);
    // The digit lands between the number and the unit, and two decimals leave room for it: 12.5
    // becomes 12.55.
    QTest::keyClick(edit, Qt::Key_5);
    QCOMPARE(edit->text(), QStringLiteral("12.55厘米"));
}

void TestWatermarkControls::fontDelegateDrawsFamilies()
{
    WatermarkFontDelegate delegate;
    // A symbol font would draw its own name as pictures, so these names get a readable font;
    // "WINGDINGS 3" shows that case does not matter.
    for (const QString& symbol : {QStringLiteral("Wingdings"), QStringLiteral("WINGDINGS 3"), QStringLiteral("Dingbats")})
        QCOMPARE(delegate.displayFont(symbol).family(), QStringLiteral("Segoe UI"));
    // The families come from the machine running the test, so at least one font must be installed.
    const QStringList families = QFontDatabase().families();
    QVERIFY(!families.isEmpty());
    const QFont own = delegate.displayFont(families.first());
    QCOMPARE(own.family(), families.first());
    QCOMPARE(own.pointSize(), 10);

    QStandardItemModel model;
    model.appendRow(new QStandardItem(families.first()));
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 35);
    // The focus state is set for the painted row, whose background is checked against #F2F2F2
    // below.
    option.state |= QStyle::State_HasFocus;
    QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), QSize(-1, 35));
    QImage image(200, 35, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    // The painter has to finish before the image's pixels are read.
    painter.end();
    // The image was filled with white, so this colour can only come from the delegate's own
    // background.
    QCOMPARE(image.pixelColor(2, 2), QColor(QStringLiteral("#F2F2F2")));
    bool inked = false;
    // Looks inside the row for one pixel darker than 100. The background's grey value is 242, so a
    // hit means that text was drawn.
    for (int x = 10; x < 190 && !inked; ++x)
        for (int y = 5; y < 30 && !inked; ++y)
            inked = qGray(image.pixel(x, y)) < 100;
    QVERIFY(inked);
}

QTEST_MAIN(TestWatermarkControls)
#include "tst_watermarkcontrols.moc"
