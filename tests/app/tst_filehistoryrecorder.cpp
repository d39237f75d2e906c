/*
 * Drives the list of recent files, which lives in three places: the records in memory, a JSON
 * array in the history file and the DocumentStatus array in the settings file. Helpers reduce each
 * to its paths so that the slots can compare them. The slots form one sequence: initTestCase()
 * writes both files before the recorder and the settings are first used, and each later slot goes
 * on with the list the one before has left. A path that drops out of the history takes its status
 * entry with it.
 */
#include "app/AppPaths.h"
#include "app/AppPreference.h"
#include "app/AppSettings.h"
#include "app/FileHistoryRecorder.h"
#include "app/FileUtils.h"
#include "app/Json.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

QString historyFile()
{
    return userConfigPath(QStringLiteral("Quorvel_Lexvane_FileHistory"));
}

QString docPath(const QString& name)
{
    return QDir::current().absoluteFilePath(QStringLiteral("docs/") + name);
}

QJsonArray historyArray()
{
    return Json(historyFile(), QStringLiteral(".")).array();
}

QStringList historyPaths()
{
    QStringList paths;
    for (const QJsonValue& element : historyArray())
        paths.append(element.toObject().value("path").toString());
    return paths;
}

// Reads the settings file anew instead of asking AppSettings, so it shows what was saved and not
// what is merely in memory.
QStringList statusPaths()
{
    QStringList paths;
    const Json settings(AppPaths::writableFile(QStringLiteral("config/app_settings.json")), QStringLiteral("."));
    for (const QJsonValue& element : settings.arrayValue("DocumentStatus"))
        paths.append(element.toObject().value("Path").toString());
    return paths;
}

QStringList memoryPaths()
{
    QStringList paths;
    for (const FileHistoryItem& item : FileHistoryRecorder::instance()->records())
        paths.append(item.path);
    return paths;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QJsonObject entry(const QString& path, const char* timestamp, bool pin)
{
    return QJsonObject{{"path", path}, {"timestamp", timestamp}, {"pin", pin}};
}

} // namespace

class FileHistoryRecorderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startPrunesMissingFilesAndSorts();
    void addRecordMovesToTheFrontKeepingThePin();
    void setPinOnANewPath();
    void trimsToThePreferredCount();
    void removeRecord();
    void reloadRebuildsTheList();
    void removeAll();
};

void FileHistoryRecorderTest::initTestCase()
{
    QVERIFY(QDir().mkpath("docs"));
    for (const char* name : {"a.pdf", "c.ofd", "d.pdf"})
        writeFile(docPath(name), "x");

    // Only b.pdf should lose its entry. "elsewhere" is not in the history at all, and its survival
    // shows that just the pruned paths are removed, not everything the history does not know.
    QJsonArray status{QJsonObject{{"Path", docPath("b.pdf")}}, QJsonObject{{"Path", docPath("a.pdf")}},
                      QJsonObject{{"Path", "elsewhere"}}};
    writeFile(AppPaths::writableFile(QStringLiteral("config/app_settings.json")), QJsonDocument(QJsonObject{{"DocumentStatus", status}}).toJson());

    // The file as an earlier run left it; b.pdf has been deleted since.
    QJsonArray history{entry(docPath("a.pdf"), "1000", false), entry(docPath("b.pdf"), "5000", false),
                       entry(docPath("c.ofd"), "999999999999", false),
                       entry(docPath("d.pdf"), "1000000000000", true)};
    writeFile(historyFile(), QJsonDocument(history).toJson());
}

// In memory the order is descending: the text "999999999999" starts with the highest character,
// and "1000" comes last because it is only the beginning of "1000000000000".
void FileHistoryRecorderTest::startPrunesMissingFilesAndSorts()
{
    FileHistoryRecorder* recorder = FileHistoryRecorder::instance();

    // Timestamps compare as text: 999999999999 comes before 1000000000000.
    QCOMPARE(memoryPaths(), QStringList({docPath("c.ofd"), docPath("d.pdf"), docPath("a.pdf")}));
    // The file loses b.pdf but is not sorted: a, c, d stand as they were written.
    QCOMPARE(historyPaths(), QStringList({docPath("a.pdf"), docPath("c.ofd"), docPath("d.pdf")}));
    QCOMPARE(statusPaths(), QStringList({docPath("a.pdf"), "elsewhere"}));
    QCOMPARE(recorder->folders(), QStringList({QDir::current().absoluteFilePath("docs")}));
    QCOMPARE(recorder->record(docPath("d.pdf")).pin, true);
    QCOMPARE(recorder->record(docPath("d.pdf")).timestamp, QString("1000000000000"));

    // An unknown path gives an empty item; b.pdf has been pruned and counts as unknown.
    const FileHistoryItem none = recorder->record(docPath("b.pdf"));
    QVERIFY(none.path.isEmpty() && none.timestamp.isEmpty() && !none.pin);
}

// The file goes from a, c, d to d, a, c. The entry takes the current time in milliseconds and
// keeps its pin, which the signal carries too, and the count stays at 3.
void FileHistoryRecorderTest::addRecordMovesToTheFrontKeepingThePin()
{
    FileHistoryRecorder* recorder = FileHistoryRecorder::instance();
    QSignalSpy added(recorder, &FileHistoryRecorder::recordAdded);

    recorder->addRecord(docPath("d.pdf"));
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0), QVariantList({docPath("d.pdf"), true}));

    const QJsonArray array = historyArray();
    QCOMPARE(historyPaths(), QStringList({docPath("d.pdf"), docPath("a.pdf"), docPath("c.ofd")}));
    QCOMPARE(array.at(0).toObject().value("pin"), QJsonValue(true));
    const QString stamp = array.at(0).toObject().value("timestamp").toString();
    QVERIFY(qAbs(stamp.toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60000);
    QCOMPARE(recorder->record(docPath("d.pdf")).timestamp, stamp);
    QCOMPARE(recorder->records().size(), 3);
}

// setPin() moves a path to the front of the file and adds it if it is new, without a recordAdded
// signal for the new one. new.ofd is not on the disk, so neither adding nor pinning depends on the
// file being there.
void FileHistoryRecorderTest::setPinOnANewPath()
{
    FileHistoryRecorder* recorder = FileHistoryRecorder::instance();
    QSignalSpy added(recorder, &FileHistoryRecorder::recordAdded);

    recorder->setPin(docPath("new.ofd"), true);
    QCOMPARE(added.count(), 0);
    QCOMPARE(historyPaths().first(), docPath("new.ofd"));
    QCOMPARE(historyArray().at(0).toObject().value("pin"), QJsonValue(true));
    QCOMPARE(recorder->record(docPath("new.ofd")).pin, true);

    recorder->setPin(docPath("a.pdf"), true);
    QCOMPARE(historyPaths().first(), docPath("a.pdf"));
    QCOMPARE(historyArray().at(0).toObject().value("pin"), QJsonValue(true));
}

void FileHistoryRecorderTest::trimsToThePreferredCount()
{
    FileHistoryRecorder* recorder = FileHistoryRecorder::instance();
    QCOMPARE(AppPreference::instance()->maxFileHistoryCount(), 20);

    // Four entries are there by now: a.pdf, new.ofd, d.pdf and c.ofd. The start value is taken
    // once, so the loop adds fill4 to fill19, 16 entries, and ends at 20.
    for (int i = historyArray().size(); i < 20; ++i)
        recorder->addRecord(docPath(QStringLiteral("fill%1.pdf").arg(i)));
    QCOMPARE(historyArray().size(), 20);

    // The last entry is the one the next new path pushes out. It gets a status entry so that the
    // removal can be seen in the settings file as well, which is why that is saved before the path
    // is added.
    const QString oldest = historyPaths().last();
    Json& settings = AppSettings::instance()->json();
    settings.setValue("DocumentStatus", QJsonArray{QJsonObject{{"Path", oldest}}});
    settings.save();

    recorder->addRecord(docPath("21st.pdf"));
    QCOMPARE(historyArray().size(), 20);
    QVERIFY(!historyPaths().contains(oldest));
    QCOMPARE(historyPaths().first(), docPath("21st.pdf"));
    QVERIFY(statusPaths().isEmpty());

    // After lowering the count, one in one out, and each reuse shortens the file by one.
    AppPreference::instance()->setMaxFileHistoryCount(10);
    recorder->addRecord(docPath("22nd.pdf"));
    QCOMPARE(historyArray().size(), 20);
    // 21st.pdf is already listed, so its old entry goes, one more goes because the list is over
    // the limit, and one is put at the front: 20 - 2 + 1 = 19.
    recorder->addRecord(docPath("21st.pdf"));
    QCOMPARE(historyArray().size(), 19);
    QCOMPARE(historyPaths().first(), docPath("21st.pdf"));
    QCOMPARE(historyPaths().count(docPath("21st.pdf")), 1);
}

void FileHistoryRecorderTest::removeRecord()
{
    FileHistoryRecorder* recorder = FileHistoryRecorder::instance();
    QSignalSpy removed(recorder, &FileHistoryRecorder::recordRemoved);
    Json& settings = AppSettings::instance()->json();
    settings.setValue("DocumentStatus", QJsonArray{QJsonObject{{"Path", docPath("a.pdf")}},
                                                   QJsonObject{{"Path", "keep"}}});
    settings.save();
    // The trimming before could have dropped this path already, and then its absence after the
    // removal would prove nothing.
    QVERIFY(historyPaths().contains(docPath("a.pdf")));

    recorder->removeRecord(docPath("a.pdf"));
    QCOMPARE(removed.count(), 1);
    QVERIFY(!historyPaths().contains(docPath("a.pdf")));
    QCOMPARE(statusPaths(), QStringList({"keep"}));
}

// The list still names files that were never created, and these may be pruned on reading, so two
// real files are made and at least 2 records expected. The second reload must give the same count:
// the list is rebuilt, not added to.
void FileHistoryRecorderTest::reloadRebuildsTheList()
{
    FileHistoryRecorder* recorder = FileHistoryRecorder::instance();
    QDir().mkpath(QStringLiteral("docs"));
    for (const QString name : {QStringLiteral("kept1.pdf"), QStringLiteral("kept2.ofd")}) {
        QFile file(docPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        recorder->addRecord(docPath(name));
    }
    recorder->reload();
    const int count = recorder->records().size();
    QVERIFY(count >= 2);
    recorder->reload();
    QCOMPARE(recorder->records().size(), count);
}

// Both files must keep an empty array in place of the entries, and the reload shows that nothing
// comes back from the disk.
void FileHistoryRecorderTest::removeAll()
{
    FileHistoryRecorder* recorder = FileHistoryRecorder::instance();
    QSignalSpy all(recorder, &FileHistoryRecorder::recordRemovedAll);
    recorder->removeAll();
    QCOMPARE(all.count(), 1);
    QVERIFY(recorder->records().isEmpty());
    QCOMPARE(Json(historyFile(), QStringLiteral(".")).isArray(), true);
    QVERIFY(historyArray().isEmpty());
    const Json settings(AppPaths::writableFile(QStringLiteral("config/app_settings.json")), QStringLiteral("."));
    QVERIFY(settings.value("DocumentStatus").isArray());
    QVERIFY(settings.arrayValue("DocumentStatus").isEmpty());

    recorder->reload();
    QVERIFY(recorder->records().isEmpty());
}

QTEST_GUILESS_MAIN(FileHistoryRecorderTest)
#include "tst_filehistoryrecorder.moc"
