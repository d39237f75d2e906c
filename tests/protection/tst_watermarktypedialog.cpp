// The watermark type dialog: each kind button reports its id, hover icons, closing reports nothing.
#include "protection/WatermarkTypeDialog.h"

#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

// Both sides of a comparison are brought to the same size and pixel format, so that unequal images
// mean different icons. An icon that could not be loaded gives a null image.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The dialog needs neither a document nor the worker thread, so each test just builds one without
// a parent.
class TestWatermarkTypeDialog : public QObject {
    Q_OBJECT
private slots:
    void buttonReportsKind_data();
    void buttonReportsKind();
    void hoverSwapsIcon();
    void closeReportsNothing();
};

void TestWatermarkTypeDialog::buttonReportsKind_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::newRow("text") << "WatermarkTextTypeButton" << "文本" << 0;
    QTest::newRow("image") << "WatermarkImageTypeButton" << "图像" << 1;
}

// One click must report the id of the row once and also close the dialog.
void TestWatermarkTypeDialog::buttonReportsKind()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(int, id);
    WatermarkTypeDialog dialog(nullptr);
    dialog.show();
    // The mouse click is sent to a window, so the test waits until the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
    QCOMPARE(dialog.size(), QSize(370, 200));
    auto* typeButton = dialog.findChild<QToolButton*>(button);
    QVERIFY(typeButton);
    QCOMPARE(typeButton->text(), text);
    QCOMPARE(typeButton->size(), QSize(152, 152));
    QSignalSpy chosen(&dialog, &WatermarkTypeDialog::typeSelectSignal);
    QTest::mouseClick(typeButton, Qt::LeftButton);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), id);
    QVERIFY(!dialog.isVisible());
}

// Compares the image button's icon with the two resource pictures before the pointer enters, while
// it is over the button, and after it leaves.
void TestWatermarkTypeDialog::hoverSwapsIcon()
{
    WatermarkTypeDialog dialog(nullptr);
    dialog.show();
    auto* button = dialog.findChild<QToolButton*>(QStringLiteral("WatermarkImageTypeButton"));
    const QImage normal = iconImage(QIcon(QStringLiteral(":/Watermark/TagTypeImageGlyph.png")));
    const QImage hover = iconImage(QIcon(QStringLiteral(":/Watermark/TagTypeImageGlyph_hover.png")));
    // If the resources were missing, both images would be null and equal, and the comparisons
    // below could pass without proving anything.
    QVERIFY(!normal.isNull() && normal != hover);
    QCOMPARE(iconImage(button->icon()), normal);
    QEvent enter(QEvent::Enter);
    // The event goes straight to the button, so the result does not depend on where the real
    // pointer is.
    QApplication::sendEvent(button, &enter);
    QCOMPARE(iconImage(button->icon()), hover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QCOMPARE(iconImage(button->icon()), normal);
}

// The close button must hide the dialog without a choice being reported. The spy is set up before
// the click, so a signal sent while closing would be counted.
void TestWatermarkTypeDialog::closeReportsNothing()
{
    WatermarkTypeDialog dialog(nullptr);
    dialog.show();
    QSignalSpy chosen(&dialog, &WatermarkTypeDialog::typeSelectSignal);
    auto* close = dialog.findChild<QToolButton*>(QStringLiteral("closeBtn"));
    QVERIFY(close);
    close->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(chosen.count(), 0);
}

QTEST_MAIN(TestWatermarkTypeDialog)
#include "tst_watermarktypedialog.moc"
