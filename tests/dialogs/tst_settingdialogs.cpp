// The tabbed settings frame, the preferences dialog over "preference.json" and the shortcut table.
#include "app/AppPreference.h"
#include "app/FileUtils.h"
#include "dialogs/PreferencesDialog.h"
#include "dialogs/SettingDialogBase.h"
#include "dialogs/ShortcutTableWidget.h"
#include "window/MainWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// A minimal dialog on the base class: two tabs, two labelled pages, and a counter in place of real
// settings. apply() only counts, so a test can tell whether and how often the base called it.
class CountingDialog : public SettingDialogBase {
public:
    CountingDialog() : SettingDialogBase(nullptr, nullptr)
    {
        addTab(QStringLiteral("标题"), {QStringLiteral("一"), QStringLiteral("二")});
        // The pages are added in the order of the tab titles: tabsSwitchPages expects the second
        // tab to show index 1.
        m_stackedWidget->addWidget(new QLabel(QStringLiteral("page 1")));
        m_stackedWidget->addWidget(new QLabel(QStringLiteral("page 2")));
        initializeStackedWidget();
        raiseCloseButton();
    }
    QStackedWidget* pages() const { return m_stackedWidget; }
    int applied = 0;

protected:
    void apply() override { ++applied; }
};

QString preferenceFile()
{
    return userConfigPath(QStringLiteral("preference.json"));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives empty bytes, as an empty file does.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the file and makes the preferences load it afresh.
void storePreferences(const QByteArray& bytes)
{
    // The order matters: the instance keeps its values in memory, so the old one has to go before
    // a new one can read the file, and the file must be closed first so that all bytes have
    // reached it.
    AppPreference::destroyInstance();
    QFile file(preferenceFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    AppPreference::instance();
}

// Runs the dialog modally and presses the named button (or the close button) once it shows.
int runAndPress(QDialog& dialog, const QString& button, const std::function<void()>& beforePress = {})
{
    // Queued before exec(), which blocks; the timer fires in the dialog's event loop. The button
    // name and the callback are copied into the lambda, and an empty callback is skipped.
    QTimer::singleShot(0, &dialog, [&dialog, button, beforePress] {
        if (beforePress)
            beforePress();
        if (auto* target = dialog.findChild<QToolButton*>(button))
            target->click();
    });
    return dialog.exec();
}

} // namespace

class SettingDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void frameAppliesOnlyOnApply_data();
    void frameAppliesOnlyOnApply();
    void tabsSwitchPages();
    void applyWithoutChangesWritesNothing_data();
    void applyWithoutChangesWritesNothing();
    void cancelLeavesTheFileAlone_data();
    void cancelLeavesTheFileAlone();
    void paperTextsInTheStoredUnit_data();
    void paperTextsInTheStoredUnit();
    void sizeFieldsShowTheSizeWithItsUnit_data();
    void sizeFieldsShowTheSizeWithItsUnit();
    void customSizeRoundTrips();
    void shortcutKeysAreBoundByTheWindow();
};

void SettingDialogsTest::frameAppliesOnlyOnApply_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("applied");
    QTest::newRow("应用") << "applyBtn" << 1;
    QTest::newRow("取消") << "cancelBtn" << 0;
    QTest::newRow("close button") << "closeBtn" << 0;
}

void SettingDialogsTest::frameAppliesOnlyOnApply()
{
    QFETCH(QString, button);
    QFETCH(int, applied);
    CountingDialog dialog;
    QCOMPARE(dialog.findChild<QToolButton*>(QStringLiteral("applyBtn"))->text(), QStringLiteral("应用"));
    QCOMPARE(dialog.findChild<QToolButton*>(QStringLiteral("cancelBtn"))->text(), QStringLiteral("取消"));
    // exec() returns Rejected after all three buttons, apply included, so the counter is what
    // tells them apart.
    QCOMPARE(runAndPress(dialog, button), int(QDialog::Rejected));
    QCOMPARE(dialog.applied, applied);
}

void SettingDialogsTest::tabsSwitchPages()
{
    CountingDialog dialog;
    dialog.show();
    const QList<QToolButton*> tabs = dialog.findChildren<QToolButton*>(QStringLiteral("tabButton"));
    QCOMPARE(tabs.size(), 2);
    QVERIFY(tabs.at(0)->isChecked());
    QCOMPARE(dialog.pages()->currentIndex(), 0);
    QTest::mouseClick(tabs.at(1), Qt::LeftButton);
    QCOMPARE(dialog.pages()->currentIndex(), 1);
    // A plain checkable button would turn itself off at a second click; the active tab has to stay
    // checked.
    QTest::mouseClick(tabs.at(1), Qt::LeftButton);
    QCOMPARE(dialog.pages()->currentIndex(), 1);
    QVERIFY(tabs.at(1)->isChecked() && !tabs.at(0)->isChecked());
    // The stack sits right of the tab column.
    QVERIFY(dialog.pages()->geometry().left() >= dialog.findChild<QWidget*>(QStringLiteral("tabWidget"))->geometry().right());
}

// Each row gives the stored file, the one key that applying may change, and its new value. An
// empty key means that the file must stay the same byte for byte.
void SettingDialogsTest::applyWithoutChangesWritesNothing_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("changedKey");
    QTest::addColumn<double>("changedTo");
    // Has no braces of its own: a row puts an opening part before it and "}" after it. The last
    // row writes its own keys instead, since it needs another scaleMode.
    const QByteArray rest = R"("unit": 2, "pdfPageLayout": 5, "scaleMode": 1,
        "blankFileFileName": "报告", "blankFileFilePageCount": 500, "blankFileOrientation": 1,
        "blankFilePageSizeId": 30, "blankFilePageSizeW": 7.5, "blankFilePageSizeH": 9.25)";
    QTest::newRow("listed values") << QByteArray(R"({"maxFileHistoryCount": 12, "scale": 2, )" + rest + "}")
                                   << QString() << 0.0;
    QTest::newRow("count above the list") << QByteArray(R"({"maxFileHistoryCount": 30, "scale": 2, )" + rest + "}")
                                          << "maxFileHistoryCount" << 25.0;
    // With scaleMode 1 the factor 0.3 does not survive the dialog's list and is stored as 0.5.
    QTest::newRow("zoom between levels") << QByteArray(R"({"maxFileHistoryCount": 12, "scale": 0.3, )" + rest + "}")
                                         << "scale" << 0.5;
    // The same 0.3 as above, but with scaleMode 3 it is not replaced, and the file must stay as it
    // is.
    QTest::newRow("fit width keeps its factor")
        << QByteArray(R"({"maxFileHistoryCount": 12, "scale": 0.3, "scaleMode": 3, "unit": 6, "pdfPageLayout": 2,
                         "blankFilePageSizeId": 9})")
        << QString() << 0.0;
}

void SettingDialogsTest::applyWithoutChangesWritesNothing()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, changedKey);
    QFETCH(double, changedTo);
    storePreferences(stored);
    const QByteArray before = readAll(preferenceFile());

    PreferencesDialog dialog(nullptr, nullptr);
    runAndPress(dialog, QStringLiteral("applyBtn"));

    const QByteArray after = readAll(preferenceFile());
    if (changedKey.isEmpty()) {
        QCOMPARE(after, before);
        return;
    }
    // The file is written anew: every stored value is kept but the one the list moved.
    const QJsonObject was = QJsonDocument::fromJson(before).object();
    const QJsonObject is = QJsonDocument::fromJson(after).object();
    // Walks the old keys only; a key that appears for the first time in the new file is not
    // compared.
    for (const QString& key : was.keys()) {
        if (key == changedKey)
            QCOMPARE(is.value(key).toDouble(), changedTo);
        else
            QVERIFY2(is.value(key) == was.value(key), qPrintable(key));
    }
}

void SettingDialogsTest::cancelLeavesTheFileAlone_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("取消") << "cancelBtn";
    QTest::newRow("close button") << "closeBtn";
}

void SettingDialogsTest::cancelLeavesTheFileAlone()
{
    QFETCH(QString, button);
    storePreferences(R"({"maxFileHistoryCount": 12, "scale": 2, "unit": 6})");
    const QByteArray before = readAll(preferenceFile());

    PreferencesDialog dialog(nullptr, nullptr);
    // Edits five settings first, so an unwanted save would show: the count goes from 12 to 3 and
    // the unit from centimetres to millimetres.
    runAndPress(dialog, button, [&dialog] {
        dialog.findChild<QSpinBox*>(QStringLiteral("recentFileCountSpinbox"))->setValue(3);
        dialog.findChild<QComboBox*>(QStringLiteral("defaultScaleComboBox"))->setCurrentIndex(2);
        dialog.findChild<QComboBox*>(QStringLiteral("pageSizeComboBox"))->setCurrentIndex(5);
        dialog.findChild<QLineEdit*>(QStringLiteral("blankFileName"))->setText(QStringLiteral("新"));
        // The unit buttons are told apart by their text. click() acts as a user would and sends
        // the clicked signal, which setChecked() does not.
        for (QRadioButton* unit : dialog.findChildren<QRadioButton*>()) {
            if (unit->text() == QStringLiteral("毫米"))
                unit->click();
        }
    });
    QCOMPARE(readAll(preferenceFile()), before);
    // The value in memory must be untouched too; nothing has reloaded it from the file since the
    // dialog closed.
    QCOMPARE(AppPreference::instance()->maxFileHistoryCount(), 12);
}

void SettingDialogsTest::paperTextsInTheStoredUnit_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("a4");
    QTest::addColumn<QString>("suffix");
    // The texts round to one decimal: 215.9 mm is 21.59 cm and shows as 21.6.
    QTest::newRow("centimetre") << 6 << "信纸 21.6 x 27.9 cm" << "A4 21.0 x 29.7 cm" << "    cm";
    QTest::newRow("millimetre") << 0 << "信纸 215.9 x 279.4 mm" << "A4 210.0 x 297.0 mm" << "    mm";
    QTest::newRow("inch") << 2 << "信纸 8.5 x 11.0 in" << "A4 8.3 x 11.7 in" << "    in";
    // A pica is 12 points: 612 / 12 = 51.0 for the first paper, and 595 / 12 = 49.58 for A4, shown
    // as 49.6.
    QTest::newRow("pica") << 3 << "信纸 51.0 x 66.0 Pica" << "A4 49.6 x 70.2 Pica" << "    Pica";
    QTest::newRow("point") << 1 << "信纸 612.0 x 792.0 点" << "A4 595.0 x 842.0 点" << "    点";
}

void SettingDialogsTest::paperTextsInTheStoredUnit()
{
    QFETCH(int, unit);
    QFETCH(QString, letter);
    QFETCH(QString, a4);
    QFETCH(QString, suffix);
    // The stored paper is neither of the two whose texts are checked, so the selection at index 5
    // has to come from the file.
    storePreferences(QStringLiteral(R"({"unit": %1, "blankFilePageSizeId": 9})").arg(unit).toUtf8()); // A5
    PreferencesDialog dialog(nullptr, nullptr);
    auto* sizes = dialog.findChild<QComboBox*>(QStringLiteral("pageSizeComboBox"));
    QCOMPARE(sizes->itemText(0), letter);
    QCOMPARE(sizes->itemText(4), a4);
    QCOMPARE(sizes->itemText(6), QStringLiteral("自定义"));
    QCOMPARE(sizes->currentIndex(), 5); // A5
    auto* width = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("pageWidthSpinbox"));
    // A standard paper fixes the size; customSizeRoundTrips shows the width enabled with the
    // custom entry at index 6.
    QVERIFY(!width->isEnabled());
    QCOMPARE(width->suffix(), suffix);
}

void SettingDialogsTest::sizeFieldsShowTheSizeWithItsUnit_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::newRow("centimetre") << 6 << "21.000    cm" << "29.700    cm";
    QTest::newRow("millimetre") << 0 << "210.000    mm" << "297.000    mm";
    // Whole points would give 595 / 72 = 8.264, so 8.270 shows that the inch size is not worked
    // out from them.
    QTest::newRow("inch") << 2 << "8.270    in" << "11.690    in";
    QTest::newRow("point") << 1 << "595.000    点" << "842.000    点";
}

// A4 reads back as it is defined, and the fields show every value they take in full.
void SettingDialogsTest::sizeFieldsShowTheSizeWithItsUnit()
{
    QFETCH(int, unit);
    QFETCH(QString, width);
    QFETCH(QString, height);
    storePreferences(QStringLiteral(R"({"unit": %1, "blankFilePageSizeId": 0})").arg(unit).toUtf8()); // A4
    PreferencesDialog dialog(nullptr, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, testwait::kStateTimeout));
    const QList<QToolButton*> tabs = dialog.findChildren<QToolButton*>(QStringLiteral("tabButton"));
    QCOMPARE(tabs.size(), 3);
    // The size fields lie on the second page and become visible only after its tab is chosen.
    QTest::mouseClick(tabs.at(1), Qt::LeftButton); // 空白文档
    auto* widthBox = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("pageWidthSpinbox"));
    auto* heightBox = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("pageHeightSpinbox"));
    QCOMPARE(widthBox->text(), width);
    QCOMPARE(heightBox->text(), height);
    for (QDoubleSpinBox* box : {widthBox, heightBox}) {
        auto* edit = box->findChild<QLineEdit*>();
        QVERIFY(edit);
        QTRY_VERIFY(box->isVisible());
        // The present value and the maximum are both tried, suffix included, against the width of
        // the inner line edit. The values set here are not applied, as the dialog closes without a
        // press of applyBtn.
        for (const double value : {box->value(), box->maximum()}) {
            box->setValue(value);
            QVERIFY2(edit->fontMetrics().horizontalAdvance(box->text()) < edit->width(),
                     qPrintable(QStringLiteral("%1 in %2 px").arg(box->text()).arg(edit->width())));
        }
    }
    // The height field stands beside the width field, under its label.
    QVERIFY(heightBox->geometry().left() > widthBox->geometry().right());
    dialog.close();
}

void SettingDialogsTest::customSizeRoundTrips()
{
    // 30 is QPageSize::Custom, so the paper is described by the stored width and height, here 20 x
    // 25 in centimetres.
    storePreferences(R"({"unit": 6, "blankFilePageSizeId": 30, "blankFilePageSizeW": 20, "blankFilePageSizeH": 25})");
    const QPageSize stored = AppPreference::instance()->blankFileSetting().pageSize;
    {
        PreferencesDialog dialog(nullptr, nullptr);
        QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("pageSizeComboBox"))->currentIndex(), 6);
        auto* width = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("pageWidthSpinbox"));
        QVERIFY(width->isEnabled());
        QVERIFY(qAbs(width->value() - 20.0) < 0.05);
        runAndPress(dialog, QStringLiteral("applyBtn"));
    }
    // The whole QPageSize must compare equal: showing a custom size and applying it unedited may
    // not shift it.
    QCOMPARE(AppPreference::instance()->blankFileSetting().pageSize, stored);

    // A typed size that is a standard one becomes it; another stays custom.
    PreferencesDialog dialog(nullptr, nullptr);
    // Starts from the custom size, with its fields open for typing; 21.0 x 29.7 cm is A4, so the
    // stored id must change from custom to that.
    runAndPress(dialog, QStringLiteral("applyBtn"), [&dialog] {
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("pageWidthSpinbox"))->setValue(21.0);
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("pageHeightSpinbox"))->setValue(29.7);
    });
    QCOMPARE(AppPreference::instance()->blankFileSetting().pageSize.id(), QPageSize::A4);
}

// Every key the table names is one the window binds; the texts come out of the sequences.
void SettingDialogsTest::shortcutKeysAreBoundByTheWindow()
{
    ShortcutTableWidget table(nullptr);
    QList<QKeySequence> bound;
    // shortcutBindings() is called on the class, so no window is built. The table's texts are then
    // parsed into key sequences and looked up among these.
    for (const MainWindow::ShortcutBinding& binding : MainWindow::shortcutBindings())
        bound << binding.keys;

    QStringList unbound;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QString text = table.item(row, 1)->text();
        // Portable text reads the same whatever the platform and language, unlike the native form.
        const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
        QVERIFY2(!keys.isEmpty(), qPrintable(text));
        // Misses are gathered rather than checked at once, so one failure names all of them.
        if (!bound.contains(keys))
            unbound << text;
        // A key cell passes if it is not editable itself or if the table has no edit triggers at
        // all.
        QVERIFY(!(table.item(row, 1)->flags() & Qt::ItemIsEditable) || table.editTriggers() == QAbstractItemView::NoEditTriggers);
    }
    QVERIFY2(unbound.isEmpty(), qPrintable(unbound.join(QLatin1String(", "))));

    QStringList texts;
    for (int row = 0; row < table.rowCount(); ++row)
        texts << table.item(row, 1)->text();
    // contains() is case-sensitive here, so the spelling counts: SHIFT+F12 is expected in
    // capitals, although parsing a sequence ignores case.
    for (const char* portable : {"Ctrl++", "Ctrl+-", "PgUp", "PgDown", "Esc", "Alt+Shift+F11", "SHIFT+F12"})
        QVERIFY2(texts.contains(QLatin1String(portable)), portable);
}

QTEST_MAIN(SettingDialogsTest)
#include "tst_settingdialogs.moc"
