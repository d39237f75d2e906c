/*
 * Checks a settings singleton that keeps custom stamps and a seal identity under two keys of one
 * JSON file. The slots build on each other: the first needs a configuration folder without the
 * file, the second fills it, the third overwrites it with broken text. The singleton lives through
 * all of them, so load() is called where the file's content has to replace what is in memory.
 */
#include "app/CustomStampSettings.h"
#include "app/FileUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QString stampFile()
{
    return userConfigPath(QStringLiteral("stampRelative.json"));
}

// A missing file, broken text and JSON that is not an object all give an empty object, so callers
// can look at the keys directly.
QJsonObject fileObject()
{
    QFile file(stampFile());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class CustomStampSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void withoutAFile();
    void writesKeepTheOtherPart();
    void unparsableFile();
};

void CustomStampSettingsTest::withoutAFile()
{
    CustomStampSettings* settings = CustomStampSettings::instance();
    QVERIFY(settings->customStamps().isEmpty());
    const SealIdentity identity = settings->sealIdentity();
    QVERIFY(identity.name.isEmpty() && identity.company.isEmpty() && identity.department.isEmpty());
    QVERIFY(QFileInfo::exists(stampFile()));
    // The file exists after the first use but holds 0 bytes, so an empty file has to count as one
    // without settings.
    QCOMPARE(QFileInfo(stampFile()).size(), 0);
    QVERIFY(!QFileInfo::exists(tempLocationPath(QStringLiteral("stampRelative.json"))));
}

void CustomStampSettingsTest::writesKeepTheOtherPart()
{
    CustomStampSettings* settings = CustomStampSettings::instance();
    settings->setSealIdentity({QStringLiteral("张三"), QStringLiteral("示例公司"), QStringLiteral("法务部")});
    QJsonObject object = fileObject();
    QCOMPARE(object.keys(), QStringList({"SealIdentity"}));
    QCOMPARE(object.value("SealIdentity").toObject(),
             QJsonObject({{"Name", "张三"}, {"Company", "示例公司"}, {"Department", "法务部"}}));

    settings->setCustomStamps(QJsonArray());
    object = fileObject();
    // toArray() is empty for a missing key too; only isArray() proves that the empty list was
    // written.
    QVERIFY(object.value("CustomStamps").isArray());
    QVERIFY(object.value("CustomStamps").toArray().isEmpty());

    const QJsonArray stamps{QJsonObject{{"name", "已审核"}, {"path", "/home/u/a.png"}},
                            QJsonObject{{"name", "b"}, {"path", "/home/u/b.png"}}};
    settings->setCustomStamps(stamps);
    QCOMPARE(settings->customStamps(), stamps);
    QCOMPARE(settings->sealIdentity().company, QStringLiteral("示例公司"));

    settings->load();
    QCOMPARE(settings->customStamps(), stamps);
    QCOMPARE(settings->sealIdentity().department, QStringLiteral("法务部"));
}

void CustomStampSettingsTest::unparsableFile()
{
    {
        // The enclosing block closes the file, so the text is on disk before load() reads it.
        QFile file(stampFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{ \"CustomStamps\": [ broken");
    }
    CustomStampSettings* settings = CustomStampSettings::instance();
    settings->load();
    QVERIFY(settings->customStamps().isEmpty());
    QVERIFY(settings->sealIdentity().name.isEmpty());

    settings->setSealIdentity({QStringLiteral("n"), QString(), QString()});
    // The write starts a new object after the failed parse: the stamps of the slot before do not
    // come back.
    QCOMPARE(fileObject().keys(), QStringList({"SealIdentity"}));
}

QTEST_GUILESS_MAIN(CustomStampSettingsTest)
#include "tst_customstampsettings.moc"
