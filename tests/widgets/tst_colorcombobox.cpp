/*
 * Exercises a colour box: its stored colour and displayed name, its signals, and the palette and
 * colour dialog it opens. The palette tests go through withPalette, which schedules a callback and
 * then presses the box. The callback runs while the palette is open and clicks one of its buttons
 * or inspects it, so results can be read as soon as withPalette returns. Cells are found by their
 * style sheet, which therefore has to keep its leading text.
 */
#include "WidgetTestSupport.h"

#include "widgets/ColorComboBox.h"

#include <QColorDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

namespace {
// Presses the box and runs fn on its palette while the palette is open.
void withPalette(ColorComboBox& box, std::function<void(QMenu*)> fn)
{
    // The timer is set before the press because the press does not return while the palette is
    // open. The box is the timer's context, so the callback is dropped if the box is destroyed
    // first.
    QTimer::singleShot(50, &box, [&box, fn] {
        QMenu* menu = nullptr;
        // A closed palette can remain a child of the box until it is deleted, so only a visible
        // menu counts.
        for (QMenu* m : box.findChildren<QMenu*>())
            if (m->isVisible())
                menu = m;
        // A failed check returns from this callback only and not from the test that called
        // withPalette.
        QVERIFY(menu);
        fn(menu);
        // A click may have closed the palette already. If it is still open it must be closed here,
        // or the press would keep waiting.
        if (!menu->isHidden())
            menu->close();
    });
    QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

// Colour cells are the buttons without an object name. The named ones, such as "moreColors" and
// "transparentColor", are left out.
QList<QPushButton*> cells(QMenu* menu)
{
    QList<QPushButton*> result;
    for (QPushButton* b : menu->findChildren<QPushButton*>())
        if (b->objectName().isEmpty())
            result << b;
    return result;
}

// Finds the first cell whose style sheet starts with the colour: #C0504D is looked up as
// rgb(192,80,77). It returns null if there is none, and alpha plays no part in the match.
QPushButton* cellOf(QMenu* menu, const QColor& c)
{
    const QString key = QStringLiteral("background-color:rgb(%1,%2,%3);").arg(c.red()).arg(c.green()).arg(c.blue());
    for (QPushButton* b : cells(menu))
        if (b->styleSheet().startsWith(QStringLiteral("QPushButton {") + key))
            return b;
    return nullptr;
}
} // namespace

class ColorComboBoxTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and data row, so every box is built with the
    // style sheet in place.
    void init() { applyWidgetStyleSheet(); }

    void initialState()
    {
        ColorComboBox box(nullptr);
        QCOMPARE(box.currentColor(), QColor(128, 128, 128));
        QCOMPARE(box.currentColor().alpha(), 255);
        QCOMPARE(box.colorName(), QStringLiteral("#808080"));
        QVERIFY(box.findChild<QLabel*>(QStringLiteral("dropDown")));
    }

    // Alpha is not part of the name, so half-transparent #12ABCD reads like an opaque one. Alpha 0
    // gives the transparent label whatever the red, green and blue values are.
    void setCurrentColor_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("name");
        QTest::newRow("opaque") << QColor(255, 0, 0) << "#FF0000";
        QTest::newRow("half transparent") << QColor(0x12, 0xab, 0xcd, 128) << "#12ABCD";
        QTest::newRow("transparent black") << QColor(0, 0, 0, 0) << "透明色";
        QTest::newRow("transparent red") << QColor(255, 0, 0, 0) << "透明色";
    }

    void setCurrentColor()
    {
        QFETCH(QColor, color);
        QFETCH(QString, name);
        ColorComboBox box(nullptr);
        QSignalSpy selected(&box, &ColorComboBox::colorSelected);
        QSignalSpy changed(&box, &ColorComboBox::colorChanged);
        box.setCurrentColor(color);
        QCOMPARE(box.colorName(), name);
        // Shown whole in the box's size on the properties panel.
        box.setFixedSize(130, 32);
        box.show();
        for (QLabel* label : box.findChildren<QLabel*>())
            if (label->text() == name)
                QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(name));
        QCOMPARE(changed.count(), 1);
        // The signal carries the old colour first, here the initial grey, and then the new one.
        QCOMPARE(changed.at(0).at(0).value<QColor>(), QColor(128, 128, 128));
        QCOMPARE(changed.at(0).at(1).value<QColor>(), color);
        QCOMPARE(selected.count(), 1);

        // Setting the same colour again must send no signal and must leave lastColor() at the grey
        // before it, not at the current colour.
        box.setCurrentColor(color);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(box.lastColor(), QColor(128, 128, 128));
    }

    void paletteLayout()
    {
        ColorComboBox box(nullptr);
        box.resize(130, 32);
        box.show();
        withPalette(box, [&box](QMenu* menu) {
            QCOMPARE(menu->objectName(), QStringLiteral("menu"));
            // Ten theme columns of six cells, indexes 0 to 5, make 60, and ten standard colours
            // bring the total to 70.
            QCOMPARE(cells(menu).size(), 70);
            QVERIFY(!menu->findChild<QPushButton*>(QStringLiteral("transparentColor")));
            QVERIFY(menu->findChild<QPushButton*>(QStringLiteral("moreColors")));
            QStringList titles;
            for (QLabel* l : menu->findChildren<QLabel*>(QStringLiteral("title")))
                titles << l->text();
            QCOMPARE(titles, (QStringList{QStringLiteral("主题颜色"), QStringLiteral("标准颜色")}));

            const auto& theme = ColorComboBox::themeColors();
            QCOMPARE(theme.size(), 10);
            // Base colour, strip top, strip middle, strip bottom.
            QCOMPARE(cellOf(menu, theme[3][0])->styleSheet(), ColorComboBox::cellStyleSheet(theme[3][0], 1, 1, 12, 10));
            // In these four calls the two flags and the number after them add up to 14: 1 + 1 + 12
            // for the base, 1 + 0 + 13 here, 0 + 0 + 14 in the middle and 0 + 1 + 13 at the
            // bottom.
            QCOMPARE(cellOf(menu, theme[3][1])->styleSheet(), ColorComboBox::cellStyleSheet(theme[3][1], 1, 0, 13, 9));
            QCOMPARE(cellOf(menu, theme[3][3])->styleSheet(), ColorComboBox::cellStyleSheet(theme[3][3], 0, 0, 14, 8));
            QCOMPARE(cellOf(menu, theme[3][5])->styleSheet(), ColorComboBox::cellStyleSheet(theme[3][5], 0, 1, 13, 9));
            QVERIFY(cellOf(menu, QColor(0x70, 0x30, 0xA0)));
            // The palette may open below or above the box, depending on the room on screen, but
            // must not cover it.
            QVERIFY(menu->geometry().top() >= box.mapToGlobal(QPoint(0, box.height() - 1)).y() ||
                    menu->geometry().bottom() <= box.mapToGlobal(QPoint(0, 0)).y());
        });
        // The menu is deleted some time after it closes, so its removal is polled.
        QTRY_VERIFY(!box.findChild<QMenu*>());
    }

    void pickingACell()
    {
        ColorComboBox box(nullptr);
        box.show();
        QStringList events;
        connect(&box, &ColorComboBox::colorSelected, [&](QColor c) { events << "selected " + c.name(); });
        connect(&box, &ColorComboBox::colorChanged, [&](QColor, QColor c) { events << "changed " + c.name(); });
        withPalette(box, [](QMenu* menu) { cellOf(menu, QColor("#C0504D"))->click(); });
        // Setting a new colour sends one changed and one selected signal. The pick adds a selected
        // signal of its own, which makes three events.
        QCOMPARE(events, (QStringList{"selected #c0504d", "changed #c0504d", "selected #c0504d"}));
        QCOMPARE(box.currentColor(), QColor("#C0504D"));

        events.clear();
        withPalette(box, [](QMenu* menu) { cellOf(menu, QColor("#C0504D"))->click(); });
        // The colour is already current, so setting it sends nothing and only the pick's own
        // signal is left.
        QCOMPARE(events, QStringList{"selected #c0504d"});
    }

    void transparentEntry()
    {
        ColorComboBox box(nullptr);
        // The entry is off by default, as paletteLayout checks, and has to be enabled before the
        // palette opens.
        box.setTransparentEnabled(true);
        box.show();
        QSignalSpy transparent(&box, &ColorComboBox::transparentColorSelected);
        QSignalSpy changed(&box, &ColorComboBox::colorChanged);
        withPalette(box, [](QMenu* menu) {
            auto* entry = menu->findChild<QPushButton*>(QStringLiteral("transparentColor"));
            QVERIFY(entry);
            QCOMPARE(entry->text(), QStringLiteral("透明色"));
            entry->click();
        });
        QCOMPARE(transparent.count(), 1);
        // The argument is the colour held before the pick: grey this time, and already transparent
        // the second time.
        QCOMPARE(transparent.at(0).at(0).value<QColor>(), QColor(128, 128, 128));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(box.colorName(), QStringLiteral("透明色"));

        // Again while already transparent: reported, but nothing changes.
        withPalette(box, [](QMenu* menu) { menu->findChild<QPushButton*>(QStringLiteral("transparentColor"))->click(); });
        QCOMPARE(transparent.count(), 2);
        QCOMPARE(transparent.at(1).at(0).value<QColor>(), QColor(Qt::transparent));
        QCOMPARE(changed.count(), 1);
    }

    void cancelledColourDialogChangesNothing()
    {
        ColorComboBox box(nullptr);
        box.show();
        QSignalSpy selected(&box, &ColorComboBox::colorSelected);
        withPalette(box, [](QMenu* menu) {
            // The dialog runs its own modal loop inside the palette's, and click() returns only
            // after it closes. The polling has to be started first, or nothing would be there to
            // close the dialog.
            whenModalShown<QColorDialog>([](QColorDialog* dialog) {
                QCOMPARE(dialog->currentColor(), QColor(128, 128, 128));
                dialog->reject();
            });
            menu->findChild<QPushButton*>(QStringLiteral("moreColors"))->click();
        });
        // Cancelling must not send even the selected signal that picking a cell sends.
        QCOMPARE(selected.count(), 0);
        QCOMPARE(box.currentColor(), QColor(128, 128, 128));
    }

    void acceptedColourDialogSetsTheColour()
    {
        ColorComboBox box(nullptr);
        box.show();
        withPalette(box, [](QMenu* menu) {
            whenModalShown<QColorDialog>([](QColorDialog* dialog) {
                // The colour is set before accept(), which ends the dialog with whatever colour is
                // current in it.
                dialog->setCurrentColor(QColor(1, 2, 3));
                dialog->accept();
            });
            menu->findChild<QPushButton*>(QStringLiteral("moreColors"))->click();
        });
        QCOMPARE(box.currentColor(), QColor(1, 2, 3));
    }
};

QTEST_MAIN(ColorComboBoxTest)
#include "tst_colorcombobox.moc"
