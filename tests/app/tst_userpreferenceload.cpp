/*
 * Loads preferences from a file that holds only some keys and checks that the stored values are
 * used and the rest are filled with defaults.
 */
#include "app/AppPreference.h"
#include "app/FileUtils.h"

#include <QFile>
#include <QtTest>

class UserPreferenceLoadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void missingKeysTakeTheLoadDefaults();
};

// Must write the file before the first AppPreference::instance() call, so that the preferences are
// loaded from it. The QFile closes, and so flushes, when it goes out of scope.
void UserPreferenceLoadTest::initTestCase()
{
    QFile file(userConfigPath(QStringLiteral("preference.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"scale": 2, "unit": 6, "blankFilePageSizeId": 30,
                   "blankFilePageSizeW": 12.5, "blankFilePageSizeH": 7.5})");
}

void UserPreferenceLoadTest::missingKeysTakeTheLoadDefaults()
{
    AppPreference* preference = AppPreference::instance();
    QCOMPARE(preference->scale(), 2.0f);
    QCOMPARE(preference->measureUnit(), AppPreference::MeasureUnit::Centimetre);
    QCOMPARE(preference->pdfPageLayout(), 3);
    QCOMPARE(preference->scaleMode(), AppPreference::XYZ);
    QCOMPARE(preference->maxFileHistoryCount(), 20);
    QCOMPARE(preference->autoSave(), true);
    QCOMPARE(preference->autoSaveInterval(), 10);

    const BlankFileSetting& blank = preference->blankFileSetting();
    QCOMPARE(blank.fileName, QStringLiteral("无标题"));
    QCOMPARE(blank.pageCount, 1);
    QCOMPARE(blank.orientation, 0);
    QCOMPARE(blank.pageSize.id(), QPageSize::Custom);
    // The stored 12.5 x 7.5 is in the file's own unit, 6 for centimetres, hence 125 x 75 mm.
    QCOMPARE(blank.pageSize.size(QPageSize::Millimeter), QSizeF(125, 75));
}

QTEST_GUILESS_MAIN(UserPreferenceLoadTest)
#include "tst_userpreferenceload.moc"
