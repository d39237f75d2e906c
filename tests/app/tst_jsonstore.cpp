#include "app/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

QByteArray compact(const Json& json)
{
    if (json.isArray())
        return QJsonDocument(json.array()).toJson(QJsonDocument::Compact);
    return QJsonDocument(json.object()).toJson(QJsonDocument::Compact);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class JsonStoreTest : public QObject {
    Q_OBJECT

private slots:
    void readKeyPath_data();
    void readKeyPath();
    void typedGetters();
    void writeKeyPath_data();
    void writeKeyPath();
    void emptySeparator();
    void keysHoldingTheSeparator();
    void loadingFiles();
    void saveReplacesTheFile();
    void marginsAndRects();
};

void JsonStoreTest::readKeyPath_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QJsonValue>("expected");

    QTest::newRow("scalar before the end") << "A.B" << QJsonValue("x");
    QTest::newRow("missing member") << "M.B" << QJsonValue();
    QTest::newRow("array index") << "L.1" << QJsonValue(20);
    QTest::newRow("index past the end") << "L.2" << QJsonValue();
    QTest::newRow("negative index") << "L.-1" << QJsonValue();
    QTest::newRow("index not a number") << "L.one" << QJsonValue();
    QTest::newRow("nested objects") << "O.B.C" << QJsonValue(3);
    QTest::newRow("empty step") << "E..B" << QJsonValue(1);
    QTest::newRow("through an array") << "O.L.0.K" << QJsonValue(true);
}

void JsonStoreTest::readKeyPath()
{
    QFETCH(QString, keyPath);
    QFETCH(QJsonValue, expected);
    const Json json(QByteArray(R"({"A": "x", "L": [10, 20], "O": {"B": {"C": 3}, "L": [{"K": true}]},
                                   "E": {"": {"B": 1}}})"),
                    QStringLiteral("."));
    QCOMPARE(json.value(keyPath), expected);
}

void JsonStoreTest::typedGetters()
{
    const Json json(QByteArray(R"({"s": "text", "i": 3, "f": 2.5, "b": true,
                                   "sl": [1, "a"], "il": [1, 2.5, "x"], "empty": []})"),
                    QStringLiteral("."));
    QCOMPARE(json.stringValue("s", "d"), QString("text"));
    QCOMPARE(json.stringValue("i", "d"), QString("d"));
    QCOMPARE(json.stringValue("A.B", "d"), QString("d"));
    QCOMPARE(json.intValue("i", -1), 3);
    QCOMPARE(json.intValue("f", -1), -1);
    QCOMPARE(json.intValue("s", -1), -1);
    QCOMPARE(json.doubleValue("i", -1), 3.0);
    QCOMPARE(json.doubleValue("f", -1), 2.5);
    QCOMPARE(json.boolValue("b", false), true);
    QCOMPARE(json.boolValue("s", false), false);
    QCOMPARE(json.stringListValue("sl", {"d"}), QStringList({"", "a"}));
    QCOMPARE(json.stringListValue("empty", {"d"}), QStringList({"d"}));
    QCOMPARE(json.stringListValue("none", {"d"}), QStringList({"d"}));
    QCOMPARE(json.intListValue("il", {9}), QList<int>({1, 0, 0}));
    QCOMPARE(json.intListValue("empty", {9}), QList<int>({9}));
    QVERIFY(json.objectValue("s").isEmpty());
    QVERIFY(json.arrayValue("s").isEmpty());

    const Json missing(QByteArray(), QStringLiteral("."));
    QVERIFY(!missing.isValid());
    QCOMPARE(missing.intValue("i", 7), 7);
    QVERIFY(missing.value("i").isNull());
}

void JsonStoreTest::writeKeyPath_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("creates objects") << QByteArray("{}") << "A.B.C" << QJsonValue(5)
                                     << QByteArray(R"({"A":{"B":{"C":5}}})");
    QTest::newRow("never grows an array") << QByteArray("{}") << "A.0" << QJsonValue(5)
                                          << QByteArray("{}");
    QTest::newRow("replaces an element") << QByteArray(R"({"L":[10,20]})") << "L.1" << QJsonValue(7)
                                         << QByteArray(R"({"L":[10,7]})");
    QTest::newRow("index past the end") << QByteArray(R"({"L":[10]})") << "L.3" << QJsonValue(7)
                                        << QByteArray(R"({"L":[10]})");
    QTest::newRow("scalar on the way") << QByteArray(R"({"A":"s"})") << "A.B" << QJsonValue(5)
                                       << QByteArray(R"({"A":"s"})");
    QTest::newRow("keeps siblings") << QByteArray(R"({"A":{"X":1},"Z":2})") << "A.Y" << QJsonValue(3)
                                    << QByteArray(R"({"A":{"X":1,"Y":3},"Z":2})");
    QTest::newRow("empty step") << QByteArray(R"({"A":{}})") << "A..B" << QJsonValue(1)
                                << QByteArray(R"({"A":{"":{"B":1}}})");
    QTest::newRow("array root becomes an object") << QByteArray("[1,2]") << "A" << QJsonValue(1)
                                                  << QByteArray(R"({"A":1})");
}

void JsonStoreTest::writeKeyPath()
{
    QFETCH(QByteArray, initial);
    QFETCH(QString, keyPath);
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, expected);
    Json json(initial, QStringLiteral("."));
    json.setValue(keyPath, value);
    QCOMPARE(compact(json), expected);
}

void JsonStoreTest::emptySeparator()
{
    Json json(QByteArray(R"({"A.B": 1, "A": {"B": 2}})"), QString());
    QCOMPARE(json.value("A.B"), QJsonValue(1));
    json.setValue("C", 3);
    QCOMPARE(compact(json), QByteArray(R"({"A":{"B":2},"A.B":1})"));
}

void JsonStoreTest::keysHoldingTheSeparator()
{
    // Display states are keyed by file path with the separator "$"; a path may hold "$".
    const QString path = QDir::current().filePath("state.json");
    const QString document = QStringLiteral("/home/u/re$port.v2.pdf");
    QJsonObject state;
    state.insert("PageIndex", 4);
    {
        Json json(path, QStringLiteral("$"));
        json.setMemberValue(document, state);
        json.save();
    }
    {
        Json json(path, QStringLiteral("$"));
        QVERIFY(json.object().contains(document));
        QCOMPARE(json.value(document).toObject().value("PageIndex"), QJsonValue(4));
        QCOMPARE(json.intValue(document + "$PageIndex", -1), -1);

        // An existing whole key is replaced whole, not split into a nested member.
        state.insert("PageIndex", 9);
        json.setValue(document, state);
        QCOMPARE(json.object().keys(), QStringList({document}));
        QCOMPARE(json.memberValue(document).toObject().value("PageIndex"), QJsonValue(9));
    }

    Json dotted(QByteArray(R"({"/tmp/a.pdf": {"PageIndex": 2}})"), QStringLiteral("."));
    QCOMPARE(dotted.objectValue("/tmp/a.pdf").value("PageIndex"), QJsonValue(2));
}

void JsonStoreTest::loadingFiles()
{
    const QString missing = QDir::current().filePath("missing.json");
    {
        Json json(missing, QStringLiteral("."));
        QVERIFY(!json.isValid());
        QVERIFY(QFileInfo::exists(missing));
        QCOMPARE(QFileInfo(missing).size(), 0);
    }

    const QString noFolder = QDir::current().filePath("nofolder/x.json");
    {
        Json json(noFolder, QStringLiteral("."));
        QVERIFY(!json.isValid());
        json.setValue("A", 1);
        json.save();
        QVERIFY(!QFileInfo::exists(noFolder));
    }

    const QString garbage = QDir::current().filePath("garbage.json");
    writeAll(garbage, "this is { not json");
    {
        Json json(garbage, QStringLiteral("."));
        QVERIFY(json.isValid());
        QVERIFY(json.isObject());
        QVERIFY(json.object().isEmpty());
        json.save();
    }
    QCOMPARE(QJsonDocument::fromJson(readAll(garbage)).object(), QJsonObject());

    Json fromBytes(QByteArray(R"({"A": 1})"), QStringLiteral("."));
    fromBytes.setValue("A", 2);
    fromBytes.save(); // no file: nothing happens
    QCOMPARE(fromBytes.intValue("A"), 2);
    QVERIFY(fromBytes.toString().contains("\"A\": 2"));
}

void JsonStoreTest::saveReplacesTheFile()
{
    // The new content goes to a new file that replaces the old one, so a reader (or a crash)
    // never meets a half-written settings file: a second link to the old file keeps it whole.
    const QString path = QDir::current().filePath("settings.json");
    const QString link = QDir::current().filePath("settings.old");
    writeAll(path, R"({"Keep": "old"})");
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    Json json(path, QStringLiteral("."));
    json.setValue("Keep", "new");
    json.save();

    QCOMPARE(QJsonDocument::fromJson(readAll(path)).object().value("Keep"), QJsonValue("new"));
    QCOMPARE(readAll(link), QByteArray(R"({"Keep": "old"})"));
    QVERIFY(QDir::current().entryList({"settings.json.*"}, QDir::Files | QDir::Hidden).isEmpty());
}

void JsonStoreTest::marginsAndRects()
{
    for (const QRect& rect : {QRect(0, 0, 1, 1), QRect(-5, 7, 100, 30), QRect(10, 20, 640, 480)})
        QCOMPARE(rectFromJson(rectToJson(rect)), rect);
    const QJsonObject object = rectToJson(QRect(1, 2, 3, 4));
    QCOMPARE(object.value("Width"), QJsonValue(3));
    QCOMPARE(object.value("Height"), QJsonValue(4));
    QCOMPARE(rectFromJson(QJsonObject()), QRect(0, 0, 0, 0));
    QVERIFY(!rectFromJson(QJsonObject()).isValid());

    QCOMPARE(marginsFromJson(marginsToJson(QMarginsF(1.7, -2.5, 3.0, 0.2))), QMargins(1, -2, 3, 0));
    QCOMPARE(marginsFromJson(QJsonObject{{"Left", 4}}), QMargins(4, 0, 0, 0));
}

QTEST_GUILESS_MAIN(JsonStoreTest)
#include "tst_jsonstore.moc"
