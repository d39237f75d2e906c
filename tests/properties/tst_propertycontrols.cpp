/*
 * Drives the property panel's input controls by themselves: typed keys, index changes and resizes
 * go in, and the displayed text, emitted signals, pictures and geometry are compared with fixed
 * values. Each test builds its own controls, so the only state carried between tests is the
 * keyboard interval set once at the start. Signal spies are attached after the starting value is
 * set, so they count just the changes a test makes.
 */
#include "properties/PropertyControls.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTransform>

class PropertyControlsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Keys typed into a closed box add up to one search however slowly the machine runs.
        QApplication::setKeyboardInputInterval(600000);
    }

    // Whatever is typed, the box shows one of its sizes and reports only the sizes it shows.
    void fontSizeTypedInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("reports");
        QTest::newRow("zero") << "0" << "12" << false;
        QTest::newRow("negative") << "-3" << "12" << false;
        // "10" selects 10, and the longer searches "100" and "1000" match no entry, so the box
        // stays at 10 and that is the last size reported.
        QTest::newRow("too large") << "1000" << "10" << true;
        // "1" passes through 14 on the way back to 12.
        QTest::newRow("between two sizes") << "12.5" << "12" << true;
        QTest::newRow("not a number") << "abc" << "12" << false;
        // No key but Return is sent here, so this row shows that confirming alone neither changes
        // nor reports a size.
        QTest::newRow("empty") << "" << "12" << false;
    }

    void fontSizeTypedInput()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, reports);
        FontSizeComboBox box(nullptr);
        box.setCurrentText(QStringLiteral("12"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box, testwait::kStateTimeout));
        QSignalSpy spy(&box, &FontSizeComboBox::currentSizeChanged);
        QTest::keyClicks(&box, typed);
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(box.currentText(), shown);
        QVERIFY(!box.isEditable());
        for (const QList<QVariant>& emitted : spy)
            QVERIFY(FontSizeComboBox::sizes().contains(emitted.at(0).toFloat()));
        QCOMPARE(!spy.isEmpty(), reports);
        if (reports)
            QCOMPARE(spy.last().at(0).toFloat(), shown.toFloat());
    }

    void fontSizeChoice()
    {
        FontSizeComboBox box(nullptr);
        QCOMPARE(box.count(), 21);
        QCOMPARE(box.itemText(0), QStringLiteral("5"));
        QCOMPARE(box.itemText(20), QStringLiteral("72"));
        QSignalSpy spy(&box, &FontSizeComboBox::currentSizeChanged);
        box.setCurrentIndex(box.findText(QStringLiteral("10.5")));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toFloat(), 10.5f);
        // Choosing the index that is already current must stay silent, so the count remains 1.
        box.setCurrentIndex(box.findText(QStringLiteral("10.5")));
        QCOMPARE(spy.count(), 1);
    }

    void fixedItemLists()
    {
        FontStyleComboBox style(nullptr);
        QCOMPARE(style.count(), 4);
        QCOMPARE(style.itemText(3), QStringLiteral("粗体斜体"));
        PhotoDpiComboBox dpi(nullptr);
        QCOMPARE(dpi.count(), 3);
        QCOMPARE(dpi.currentText(), QStringLiteral("96"));
        QCOMPARE(dpi.itemText(2), QStringLiteral("300"));
    }

    void lineEndPicturesTurnForTheEnd()
    {
        LineEndPointStyleComboBox start(LineEndStart, nullptr);
        LineEndPointStyleComboBox end(LineEndFinish, nullptr);
        QCOMPARE(start.count(), 10);
        QCOMPARE(end.count(), 10);
        for (int i = 0; i < 10; ++i) {
            const QImage a = start.itemData(i, Qt::UserRole + 1).value<QPixmap>().toImage();
            const QImage b = end.itemData(i, Qt::UserRole + 1).value<QPixmap>().toImage();
            // Two null images would compare equal, so without this check missing pictures would
            // pass the comparison below.
            QVERIFY(!a.isNull());
            // The picture for one end is the other turned by half a turn. QImage equality also
            // looks at the pixel format, which the transform may change, hence the conversion.
            QCOMPARE(a.transformed(QTransform().rotate(180)).convertToFormat(b.format()), b);
        }
    }

    // Each family once, by its name alone; a font of a family Qt names with its foundry shows
    // that name, and a pick reports a font of the family picked.
    void fontFamiliesReadable()
    {
        FontFamilyComboBox box(nullptr);
        QStringList listed;
        for (int i = 0; i < box.count(); ++i)
            listed << box.itemText(i);
        QVERIFY(!listed.isEmpty());
        // removeDuplicates returns how many entries it removed, so 0 means each name was listed
        // once.
        QCOMPARE(listed.removeDuplicates(), 0);
        const QRegularExpression foundry(QStringLiteral("\\[.*\\]$"));
        QCOMPARE(listed.filter(foundry), QStringList());

        const QStringList suffixed = QFontDatabase().families().filter(foundry);
        if (suffixed.isEmpty())
            QSKIP("no family here is installed by two foundries");
        // Cuts at the first " [", so "Name [Foundry]" becomes "Name".
        const QString plain = suffixed.first().section(QStringLiteral(" ["), 0, 0);
        QVERIFY(listed.contains(plain));
        QSignalSpy changed(&box, &QFontComboBox::currentFontChanged);
        box.setCurrentFont(QFont(suffixed.first()));
        QCOMPARE(box.currentText(), plain);
        // Moves to a different family first, since picking the current one again would change
        // nothing. When the plain name is itself the first entry, the last one is used.
        box.setCurrentIndex(box.findText(listed.first() == plain ? listed.last() : listed.first()));
        QCOMPARE(box.currentFont().family(), box.currentText());
        box.setCurrentIndex(box.findText(plain));
        QCOMPARE(box.currentFont().family(), plain);
        // One change each for the font set from code, the pick away from it and the pick back.
        QCOMPARE(changed.count(), 3);
    }

    void percentSignStaysAtTheRightEdge()
    {
        PercentLineEdit edit(nullptr, 20);
        edit.resize(80, 32);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit, testwait::kStateTimeout));
        auto* percent = edit.findChild<QLabel*>(QStringLiteral("percent"));
        QCOMPARE(percent->text(), QStringLiteral("%"));
        // The label keeps its width of 20 and takes the full height, so its left edge is 80 - 20 =
        // 60, and 140 - 20 = 120 after the resize.
        QCOMPARE(percent->geometry(), QRect(60, 0, 20, 32));
        edit.resize(140, 40);
        QTRY_COMPARE(percent->geometry(), QRect(120, 0, 20, 40));
        QVERIFY(percent->isVisible());
    }
};

QTEST_MAIN(PropertyControlsTest)
#include "tst_propertycontrols.moc"
