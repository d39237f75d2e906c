/*
 * Follows the preferences from a first start without a stored file through changes made by the
 * setters, comparing getters, signals and the JSON written to disk. The slots share the
 * AppPreference singleton and one preference.json, so their order matters: firstStartDefaults must
 * run before a setter has changed or saved anything. Later slots reopen the file after a setter to
 * see what was stored. The unit name checks are static calls that depend on none of this.
 */
#include "app/AppPreference.h"
#include "app/FileUtils.h"
#include "app/Json.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {

QString preferenceFile()
{
    return userConfigPath(QStringLiteral("preference.json"));
}

// Identifies the file behind a path, so that a test can tell whether a save has put a new file in
// its place; 0 when stat fails.
ino_t inode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class UserPreferenceFirstStartTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartDefaults();
    void settersSaveAndSignalOnlyOnChange();
    void customPageSizeStoredInTheUnit();
    void unitNames_data();
    void unitNames();
};

void UserPreferenceFirstStartTest::firstStartDefaults()
{
    AppPreference* preference = AppPreference::instance();
    QCOMPARE(preference->measureUnit(), AppPreference::MeasureUnit::Centimetre);
    QCOMPARE(preference->pdfPageLayout(), 3);
    QCOMPARE(preference->scaleMode(), AppPreference::XYZ);
    QCOMPARE(preference->scale(), 1.0f);
    QCOMPARE(preference->maxFileHistoryCount(), 20);
    // Auto save is off with interval 0 only on a first start; a stored file that merely lacks
    // these keys gives true and 10, as UserPreferenceLoadTest checks.
    QCOMPARE(preference->autoSave(), false);
    QCOMPARE(preference->autoSaveInterval(), 0);
    const BlankFileSetting& blank = preference->blankFileSetting();
    QCOMPARE(blank.fileName, QStringLiteral("无标题"));
    QCOMPARE(blank.pageCount, 1);
    QCOMPARE(blank.pageSize.id(), QPageSize::A4);
    QCOMPARE(blank.orientation, 0);

    // Kept in the user's own configuration folder, not in the shared temporary folder.
    QVERIFY(QFileInfo::exists(preferenceFile()));
    // The first start creates the file but leaves it empty; the defaults are not written until a
    // setter changes something.
    QCOMPARE(QFileInfo(preferenceFile()).size(), 0);
    QVERIFY(!QFileInfo::exists(tempLocationPath(QStringLiteral("preference.json"))));
}

void UserPreferenceFirstStartTest::settersSaveAndSignalOnlyOnChange()
{
    AppPreference* preference = AppPreference::instance();
    QSignalSpy scaleSpy(preference, &AppPreference::scaleChanged);
    QSignalSpy layoutSpy(preference, &AppPreference::pageLayoutChanged);
    QSignalSpy unitSpy(preference, &AppPreference::measureUnitChanged);
    QSignalSpy countSpy(preference, &AppPreference::maxFileHistoryCountChanged);
    QSignalSpy modeSpy(preference, &AppPreference::scaleModeChanged);
    QSignalSpy autoSaveSpy(preference, &AppPreference::autoSaveChanged);

    // Differs from the default 1.0 by about a millionth, which counts as no change: no signal is
    // sent and the file stays empty.
    preference->setScale(1.000001f);
    QCOMPARE(scaleSpy.count(), 0);
    QCOMPARE(QFileInfo(preferenceFile()).size(), 0);

    // A change of one hundredth does count, so the comparison must not be made much coarser.
    preference->setScale(1.01f);
    QCOMPARE(scaleSpy.count(), 1);
    QCOMPARE(scaleSpy.at(0).at(0).toFloat(), 1.01f);
    const ino_t written = inode(preferenceFile());
    preference->setScale(1.01f);
    QCOMPARE(scaleSpy.count(), 1);
    QCOMPARE(inode(preferenceFile()), written); // not written again

    // Each setter is called twice with the same value; the second call must stay silent, so the
    // spies below count one signal.
    preference->setPdfPageLayout(5);
    preference->setPdfPageLayout(5);
    preference->setMeasureUnit(AppPreference::MeasureUnit::Inch);
    preference->setMeasureUnit(AppPreference::MeasureUnit::Inch);
    preference->setMaxFileHistoryCount(12);
    preference->setMaxFileHistoryCount(12);
    preference->setScaleMode(AppPreference::FitWidth);
    preference->setScaleMode(AppPreference::FitWidth);
    // The interval shares the autoSaveChanged signal with the switch. Setting it while auto save
    // is off sends (false, 15), switching on sends (true, 15), and the repeat sends nothing: two
    // signals in all.
    preference->setAutoSaveInterval(15);
    preference->setAutoSave(true);
    preference->setAutoSave(true);
    QCOMPARE(layoutSpy.count(), 1);
    QCOMPARE(layoutSpy.at(0).at(0).toInt(), 5);
    QCOMPARE(unitSpy.count(), 1);
    QCOMPARE(unitSpy.at(0).at(0).value<AppPreference::MeasureUnit>(), AppPreference::MeasureUnit::Inch);
    QCOMPARE(countSpy.count(), 1);
    QCOMPARE(modeSpy.count(), 1);
    QCOMPARE(autoSaveSpy.count(), 2);
    QCOMPARE(autoSaveSpy.at(0), QVariantList({false, 15}));
    QCOMPARE(autoSaveSpy.at(1), QVariantList({true, 15}));

    const Json file(preferenceFile(), QStringLiteral("."));
    // Enums are stored as numbers, here 2 for Inch and below 3 for FitWidth, so renumbering them
    // would change the meaning of files already saved.
    QCOMPARE(file.intValue("unit"), 2);
    QCOMPARE(file.intValue("maxFileHistoryCount"), 12);
    QCOMPARE(file.intValue("pdfPageLayout"), 5);
    QCOMPARE(file.intValue("scaleMode"), 3);
    // JSON numbers are doubles; narrowing back to float makes the value comparable with the 1.01f
    // that was set.
    QCOMPARE(float(file.doubleValue("scale")), 1.01f);
    QCOMPARE(file.boolValue("autoSave"), true);
    QCOMPARE(file.intValue("autoSaveInterval"), 15);
    // No setter touched the blank file settings, yet they are in the file: a save writes them
    // along with the changed values.
    QCOMPARE(file.stringValue("blankFileFileName"), QStringLiteral("无标题"));
    // The -1 tells a missing key from a stored 0.
    QCOMPARE(file.intValue("blankFilePageSizeId", -1), 0);
}

void UserPreferenceFirstStartTest::customPageSizeStoredInTheUnit()
{
    AppPreference* preference = AppPreference::instance();
    BlankFileSetting setting = preference->blankFileSetting();
    setting.pageSize = QPageSize(QSizeF(123.4, 56.7), QPageSize::Millimeter, QString(),
                                 QPageSize::FuzzyMatch);
    // FuzzyMatch would turn a size close to a standard one into that standard size; this makes
    // sure the custom path is really under test.
    QCOMPARE(setting.pageSize.id(), QPageSize::Custom);

    preference->setMeasureUnit(AppPreference::MeasureUnit::Centimetre);
    preference->setBlankFileSetting(setting);
    {
        const Json file(preferenceFile(), QStringLiteral("."));
        // 30 is the number the file uses for a custom size. Width and height are stored in the
        // current measure unit, so 123.4 mm is written as 12.34 cm.
        QCOMPARE(file.intValue("blankFilePageSizeId"), 30);
        QCOMPARE(file.doubleValue("blankFilePageSizeW"), 12.34);
        QCOMPARE(file.doubleValue("blankFilePageSizeH"), 5.67);
    }

    // Changing only the unit must also rewrite the stored width and height, or they would later be
    // read in the wrong unit.
    preference->setMeasureUnit(AppPreference::MeasureUnit::Point);
    {
        const Json file(preferenceFile(), QStringLiteral("."));
        QCOMPARE(file.doubleValue("blankFilePageSizeW"), setting.pageSize.size(QPageSize::Point).width());
        // 123.4 / 25.4 * 72 = 349.8 points; the margin of one point leaves room for rounding to
        // whole points.
        QVERIFY(qAbs(file.doubleValue("blankFilePageSizeW") - 123.4 / 25.4 * 72) < 1);
    }

    // A standard size leaves the custom members as they were.
    setting.pageSize = QPageSize(QPageSize::A5);
    preference->setBlankFileSetting(setting);
    const Json file(preferenceFile(), QStringLiteral("."));
    QCOMPARE(file.intValue("blankFilePageSizeId"), int(QPageSize::A5));
    QVERIFY(file.value("blankFilePageSizeW").isDouble());
}

void UserPreferenceFirstStartTest::unitNames_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("abbreviation");
    // These numbers are the stored MeasureUnit values, not the codes convertUnit takes, where 0 is
    // inch.
    QTest::newRow("millimetre") << 0 << "毫米" << "mm";
    QTest::newRow("point") << 1 << "点" << "点";
    QTest::newRow("inch") << 2 << "英寸" << "in";
    QTest::newRow("pica") << 3 << "皮卡" << "Pica";
    QTest::newRow("centimetre") << 6 << "厘米" << "cm";
    // A number without a unit gives empty strings rather than another unit's name.
    QTest::newRow("other") << 5 << "" << "";
}

void UserPreferenceFirstStartTest::unitNames()
{
    QFETCH(int, unit);
    QFETCH(QString, name);
    QFETCH(QString, abbreviation);
    QCOMPARE(AppPreference::unitName(AppPreference::MeasureUnit(unit)), name);
    QCOMPARE(AppPreference::unitAbbreviation(AppPreference::MeasureUnit(unit)), abbreviation);
}

QTEST_GUILESS_MAIN(UserPreferenceFirstStartTest)
#include "tst_userpreferencefirststart.moc"
