/*
 * Keeps the opened-document history in two places: the item list in memory, which records() hands
 * out, and a JSON array in the user's configuration folder. The constructor loads the file and
 * reload() fills the list from it, dropping documents that no longer exist. Adding and pinning
 * both go through touchRecord, which stamps the entry with the current time, moves it to the front
 * of the array and saves. Forgetting a document in the file also removes its entry from the
 * DocumentStatus array of the application settings, so the two files change together.
 */
#include "app/FileHistoryRecorder.h"

#include "app/AppPreference.h"
#include "app/AppSettings.h"
#include "app/FileUtils.h"
#include "app/Json.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString kPath = QStringLiteral("path");
const QString kTimestamp = QStringLiteral("timestamp");
const QString kPin = QStringLiteral("pin");
const QString kDocumentStatus = QStringLiteral("DocumentStatus");

QString historyFileName()
{
    return QStringLiteral("Quorvel_Lexvane_") + QStringLiteral("FileHistory");
}

QString currentTimestamp()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Returns the first match or -1. The key is a parameter because the history spells it "path" and
// the settings' status entries "Path".
int indexOfPath(const QJsonArray& array, const QString& path, const QString& key)
{
    for (int i = 0; i < array.size(); ++i) {
        if (array.at(i).toObject().value(key).toString() == path)
            return i;
    }
    return -1;
}

// Drops the application settings' status entry of a forgotten document.
void removeDocumentStatus(const QString& path)
{
    Json& json = AppSettings::instance()->json();
    QJsonArray status = json.arrayValue(kDocumentStatus);
    const int index = indexOfPath(status, path, QStringLiteral("Path"));
    if (index >= 0)
        status.removeAt(index);
    // status is a local value, so the shortened array has to be set back before saving.
    json.setValue(kDocumentStatus, status);
    json.save();
}

} // namespace

struct FileHistoryRecorder::Private {
    QList<FileHistoryItem> items;
    // Distinct folders of the recorded files, in the order first met; rebuilt by reload().
    QStringList folders;
    std::shared_ptr<Json> file;
};

FileHistoryRecorder* FileHistoryRecorder::instance()
{
    static FileHistoryRecorder recorder;
    return &recorder;
}

FileHistoryRecorder::FileHistoryRecorder()
    : d(std::make_unique<Private>())
{
    // Must come before reload(), which reads d->file.
    d->file = Json::fromFile(userConfigPath(historyFileName()), QStringLiteral("."));
    reload();
}

FileHistoryRecorder::~FileHistoryRecorder() = default;

const QList<FileHistoryItem>& FileHistoryRecorder::records() const
{
    return d->items;
}

FileHistoryItem FileHistoryRecorder::record(const QString& path) const
{
    for (const FileHistoryItem& item : d->items) {
        if (item.path == path)
            return item;
    }
    // An unknown path gives an item with an empty path.
    return FileHistoryItem();
}

const QStringList& FileHistoryRecorder::folders() const
{
    return d->folders;
}

void FileHistoryRecorder::addRecord(const QString& path)
{
    const QJsonArray array = d->file->array();
    const int index = indexOfPath(array, path, kPath);
    // Opening a document again keeps the pin stored for it; a path not yet in the file starts
    // unpinned.
    const bool pin = index >= 0 && array.at(index).toObject().value(kPin).toBool(false);
    touchRecord(path, pin);
    emit recordAdded(path, pin);
}

void FileHistoryRecorder::setPin(const QString& path, bool pin)
{
    touchRecord(path, pin);
}

void FileHistoryRecorder::removeRecord(const QString& path)
{
    d->items.erase(std::remove_if(d->items.begin(), d->items.end(),
                                  [&](const FileHistoryItem& item) { return item.path == path; }),
                   d->items.end());
    removeFromFile(path);
    emit recordRemoved(path);
}

void FileHistoryRecorder::removeAll()
{
    d->items.clear();
    d->file->setArray(QJsonArray());
    d->file->save();
    emit recordRemovedAll();

    Json& settings = AppSettings::instance()->json();
    settings.setValue(kDocumentStatus, QJsonArray());
    settings.save();
}

void FileHistoryRecorder::reload()
{
    // The list is rebuilt from the file, never appended to twice.
    d->items.clear();
    d->folders.clear();
    QStringList missing;
    const QJsonArray array = d->file->array();
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        FileHistoryItem item;
        item.path = object.value(kPath).toString();
        item.timestamp = object.value(kTimestamp).toString();
        item.pin = object.value(kPin).toBool(false);
        if (QFileInfo::exists(item.path)) {
            addFolder(item.path);
            d->items.append(item);
        } else {
            // Only gathered here; each is taken out of the file, with its status entry, after the
            // walk.
            missing.append(item.path);
        }
    }
    sortRecords();
    for (const QString& path : missing)
        removeFromFile(path);
}

void FileHistoryRecorder::recordDroppedFile(const QString& path)
{
    addRecord(path);
    emit fileDropped(path);
}

void FileHistoryRecorder::touchRecord(const QString& path, bool pin)
{
    QJsonArray array = d->file->array();
    const int index = indexOfPath(array, path, kPath);
    // The old entry goes first, so the path is not listed twice when the new one is put in front.
    if (index >= 0)
        array.removeAt(index);

    const QString now = currentTimestamp();
    auto item = std::find_if(d->items.begin(), d->items.end(),
                             [&](const FileHistoryItem& i) { return i.path == path; });
    if (item != d->items.end()) {
        item->timestamp = now;
        item->pin = pin;
        sortRecords();
    } else {
        d->items.append(FileHistoryItem{path, now, pin});
    }

    QJsonObject element;
    element.insert(kPath, path);
    element.insert(kTimestamp, now);
    element.insert(kPin, pin);
    array.prepend(element);

    // The last entry has gone longest without being touched. With a limit of 20, a new document
    // makes 21 entries and that one is dropped along with its status.
    if (array.size() > AppPreference::instance()->maxFileHistoryCount()) {
        removeDocumentStatus(array.last().toObject().value(kPath).toString());
        array.removeLast();
    }

    addFolder(path);
    d->file->setArray(array);
    d->file->save();
}

void FileHistoryRecorder::removeFromFile(const QString& path)
{
    QJsonArray array = d->file->array();
    const int index = indexOfPath(array, path, kPath);
    if (index >= 0)
        array.removeAt(index);
    d->file->setArray(array);
    d->file->save();
    removeDocumentStatus(path);
}

void FileHistoryRecorder::addFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!d->folders.contains(folder))
        d->folders.append(folder);
}

void FileHistoryRecorder::sortRecords()
{
    std::stable_sort(d->items.begin(), d->items.end(),
                     [](const FileHistoryItem& a, const FileHistoryItem& b) {
                         // Newest first. The timestamps are compared as text, which agrees with
                         // their numeric order as long as they have the same number of digits, 13
                         // for present-day milliseconds.
                         return b.timestamp < a.timestamp;
                     });
}
