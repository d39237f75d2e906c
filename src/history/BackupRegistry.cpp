#include "history/BackupRegistry.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/FileUtils.h"
#include "app/InstanceMarker.h"
#include "app/Json.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "history/AutoSaveHandler.h"

#include <kestrum/docbody.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

const QString kSourcePath = QStringLiteral("SourcePath");
const QString kBackupDir = QStringLiteral("BackupDir");
const QString kRegistryName = QStringLiteral("backup.json");

constexpr QFile::Permissions kPrivateDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString nameOf(const QJsonValue& value)
{
    return value.toObject().value(kBackupDir).toString();
}

QString sourceOf(const QJsonValue& value)
{
    return value.toObject().value(kSourcePath).toString();
}

// The document's file was written after the journal's last block: a save committed, and the
// program ended before the journal started afresh. The file holds the journal's edits.
// A save was under way when the program ended and the document's file was written after it
// began: the file holds the journal's edits. Without the marker the file is never taken as
// saved over (another program may have touched it).
bool isSavedOver(const QString& sourcePath, const QString& markerPath)
{
    const QFileInfo source(sourcePath);
    const QFileInfo marker(markerPath);
    return source.isFile() && marker.isFile() && marker.lastModified() <= source.lastModified();
}

// A base the journal of a package wants is written by the package's document shown now, on
// whose worker queue the edits under way are: another document of the package takes it a turn
// later, when none is shown.
void takeBaseBy(const std::weak_ptr<AutoSaveHandler>& weak, DocumentDetail* document)
{
    const auto take = [weak, document]() {
        if (const auto h = weak.lock())
            h->takeBase(document);
    };
    if (DocumentWorker::instance()->currentDocument() == document->id())
        take();
    else
        QTimer::singleShot(0, document, take);
}

} // namespace

BackupRegistry::BackupRegistry() : BackupRegistry(defaultRoot()) {}

BackupRegistry::BackupRegistry(const QString& root) : m_root(QDir::cleanPath(QDir(root).absolutePath()))
{
    open();
}

BackupRegistry::~BackupRegistry() = default;

QString BackupRegistry::defaultRoot()
{
    return AppPaths::writablePath(AppSettings::instance()->backupDir());
}

bool BackupRegistry::isBackupDirName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(name).hasMatch();
}

QString BackupRegistry::absoluteBackupDir(const QString& root, const QString& name)
{
    return QDir(root).absoluteFilePath(name);
}

QString BackupRegistry::registryPath() const
{
    return QDir(m_root).absoluteFilePath(kRegistryName);
}

void BackupRegistry::open()
{
    m_startupCheckPending = true;
    makePrivateDir(m_root);
    m_marker = std::make_unique<InstanceMarker>(QDir(m_root).absoluteFilePath(QStringLiteral(".instances")));
    // The journals of a running instance are not ours to offer.
    m_startupCheckPending = !othersRunning();
    validate();
}

bool BackupRegistry::othersRunning() const
{
    return m_marker && m_marker->othersRunning();
}

void BackupRegistry::makePrivateDir(const QString& path) const
{
    if (!QDir(path).exists())
        QDir().mkpath(path);
    QFile::setPermissions(path, kPrivateDir);
}

// The registry is read and replaced only as a regular file: a link, FIFO or device put in its
// place is neither followed nor waited on.
QJsonArray BackupRegistry::load() const
{
    QFile file(registryPath());
    if (!openPlainFile(file, QIODevice::ReadOnly))
        return QJsonArray();
    return Json(file.readAll(), QStringLiteral(".")).array();
}

void BackupRegistry::store(const QJsonArray& array)
{
    // Replaced only where a regular file lies (one is made where nothing does).
    QFile current(registryPath());
    if (!openPlainFile(current, QIODevice::ReadWrite))
        return;
    current.close();
    QSaveFile file(registryPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    if (file.commit())
        QFile::setPermissions(registryPath(), QFile::ReadOwner | QFile::WriteOwner);
}

QString BackupRegistry::folderOf(const QString& name) const
{
    if (!isBackupDirName(name))
        return QString();
    const QString path = absoluteBackupDir(m_root, name);
    const QFileInfo info(path);
    if (info.isSymLink())
        return QString();
    if (info.exists()) {
        const QString canonicalRoot = QDir(m_root).canonicalPath();
        if (!info.isDir() || QFileInfo(info.canonicalFilePath()).absolutePath() != canonicalRoot)
            return QString();
    }
    return path;
}

// QDir::removeRecursively deletes links inside without following them.
void BackupRegistry::deleteFolder(const QString& name) const
{
    const QString folder = folderOf(name);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
}

bool BackupRegistry::isInUse(const QString& name) const
{
    const auto it = m_live.constFind(name);
    return it != m_live.constEnd() && !it->expired();
}

void BackupRegistry::validate()
{
    const bool prune = !othersRunning();
    const QJsonArray array = load();
    QJsonArray kept;
    for (const QJsonValue& value : array) {
        const QString name = nameOf(value);
        const QString folder = value.isObject() ? folderOf(name) : QString();
        if (folder.isEmpty())
            continue; // not ours to touch
        const QString journal = QDir(folder).absoluteFilePath(AutoSaveHandler::kJournalName);
        const bool hasJournal = QFileInfo::exists(journal);
        const QString marker = QDir(folder).absoluteFilePath(AutoSaveHandler::kSaveMarkerName);
        const bool savedOver = hasJournal && isSavedOver(sourceOf(value), marker);
        if (!savedOver && prune && !isInUse(name))
            QFile::remove(marker); // the save did not get through
        if ((hasJournal && !savedOver) || !prune || isInUse(name)) {
            kept.append(value);
            continue;
        }
        if (savedOver)
            spdlog::info("文件在自动保存记录之后已保存，丢弃其备份：{}", sourceOf(value).toStdString());
        deleteFolder(name);
    }
    store(kept);
}

std::shared_ptr<AutoSaveHandler> BackupRegistry::handlerFor(const QString& sourcePath)
{
    QJsonArray array = load();
    QString name;
    for (const QJsonValue& value : qAsConst(array)) {
        if (!value.isObject() || sourceOf(value) != sourcePath)
            continue;
        const QString candidate = nameOf(value);
        const QString folder = folderOf(candidate);
        if (folder.isEmpty() || isInUse(candidate)
            || QFileInfo::exists(QDir(folder).absoluteFilePath(AutoSaveHandler::kJournalName)))
            continue;
        name = candidate;
        break;
    }
    if (name.isEmpty()) {
        name = QUuid::createUuid().toString(QUuid::Id128);
        array.append(QJsonObject{{kSourcePath, sourcePath}, {kBackupDir, name}});
        store(array);
    }
    const QString folder = absoluteBackupDir(m_root, name);
    makePrivateDir(folder);
    auto handler = std::make_shared<AutoSaveHandler>(sourcePath, folder);
    m_live.insert(name, handler);
    handler->refreshBackupCopy();
    return handler;
}

void BackupRegistry::attach(DocumentDetail* document)
{
    if (!document)
        return;
    const std::shared_ptr<AutoSaveHandler> handler = handlerFor(document->filePath());
    document->setAutoSaveHandler(handler);
    bind(document, handler);
}

void BackupRegistry::bind(DocumentDetail* document, const std::shared_ptr<AutoSaveHandler>& handler)
{
    if (!document || !handler)
        return;
    m_live.insert(QFileInfo(handler->backupDir()).fileName(), handler);
    const std::weak_ptr<AutoSaveHandler> weak = handler;
    QObject::connect(document, &DocumentDetail::savingStarted, document, [weak]() {
        if (const auto h = weak.lock())
            h->beginSave();
    });
    QObject::connect(document, &DocumentDetail::savingFinished, document, [weak]() {
        if (const auto h = weak.lock())
            h->endSave();
    });
    QObject::connect(document, &DocumentDetail::savedNotify, document, [weak]() {
        if (const auto h = weak.lock())
            h->onSaved();
    });
    QObject::connect(document, &DocumentDetail::savedAsNotify, document,
                     [this, weak](const QString&, const QString& newPath) {
                         const auto h = weak.lock();
                         if (!h)
                             return;
                         const QString name = QFileInfo(h->backupDir()).fileName();
                         renameFirst([&name](const QJsonValue& value) { return nameOf(value) == name; }, newPath);
                         h->onSavedAs(newPath);
                     });
    // A change the journal holds no record of: a base written after it takes its place.
    QObject::connect(document, &DocumentDetail::modifiedOutsideHistory, document, [weak, document]() {
        if (const auto h = weak.lock())
            h->rebase(document);
    });
    // Queued: the edits the GUI queues with the pause come before the base.
    const auto takeBase = [weak, document]() { takeBaseBy(weak, document); };
    QObject::connect(handler.get(), &AutoSaveHandler::pausedNotify, document, takeBase, Qt::QueuedConnection);
    QObject::connect(handler.get(), &AutoSaveHandler::baseNeeded, document, takeBase, Qt::QueuedConnection);
}

void BackupRegistry::attachBody(DocumentDetail* body, DocumentDetail* root)
{
    const std::shared_ptr<AutoSaveHandler> package = root ? root->autoSaveHandler() : nullptr;
    const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> shown = body ? body->docBody() : nullptr;
    if (!package || !shown)
        return;
    const QString name = toQString(nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>(shown->GetName()));
    const auto journal = package->bodyJournal(name);
    body->setAutoSaveHandler(journal);
    bindBody(body, journal, root);
}

void BackupRegistry::bindBody(DocumentDetail* body, const std::shared_ptr<AutoSaveHandler>& journal,
                              DocumentDetail* root)
{
    if (!body || !journal)
        return;
    // The connections' context, gone when the tab leaves the package.
    auto* link = new QObject(body);
    const std::weak_ptr<AutoSaveHandler> weak = journal;
    QObject::connect(body, &DocumentDetail::savingStarted, link, [weak]() {
        if (const auto h = weak.lock())
            h->beginSave();
    });
    QObject::connect(body, &DocumentDetail::savingFinished, link, [weak]() {
        if (const auto h = weak.lock())
            h->endSave();
    });
    // Any tab's save writes the whole package.
    QObject::connect(body, &DocumentDetail::savedNotify, link, [weak]() {
        if (const auto h = weak.lock())
            h->onSaved();
    });
    QObject::connect(body, &DocumentDetail::modifiedOutsideHistory, link, [weak, body]() {
        if (const auto h = weak.lock())
            h->rebase(body);
    });
    const auto takeBase = [weak, body]() { takeBaseBy(weak, body); };
    QObject::connect(journal.get(), &AutoSaveHandler::pausedNotify, link, takeBase, Qt::QueuedConnection);
    QObject::connect(journal.get(), &AutoSaveHandler::baseNeeded, link, takeBase, Qt::QueuedConnection);
    const QPointer<DocumentDetail> package(root);
    const auto leave = [this, body, package, link, weak](bool ownFile) {
        QObject::disconnect(body, nullptr, link, nullptr);
        if (package)
            QObject::disconnect(package, nullptr, link, nullptr);
        if (const auto h = weak.lock())
            QObject::disconnect(h.get(), nullptr, link, nullptr);
        link->deleteLater();
        moveBody(body, weak.lock(), ownFile);
    };
    QObject::connect(body, &DocumentDetail::savedAsNotify, link, [leave]() { leave(true); });
    if (root)
        QObject::connect(root, &DocumentDetail::savedAsNotify, link, [leave]() { leave(false); });
}

void BackupRegistry::moveBody(DocumentDetail* body, const std::shared_ptr<AutoSaveHandler>& journal, bool ownFile)
{
    QString name = journal ? journal->bodyName() : QString();
    if (journal) {
        // Its own save under a new name is through: the package's file was not written.
        if (ownFile)
            journal->endSave();
        journal->leave(ownFile);
        // A package journaled for this tab alone goes with it: the tab's edits are in its file.
        const QString folder = QFileInfo(journal->backupDir()).fileName();
        if (ownFile && m_orphans.contains(folder) && journal->bodyJournalCount() <= 1) {
            m_orphans.remove(folder);
            m_live.remove(folder);
            removeEntryOf(folder);
        }
    }
    body->setAutoSaveHandler(nullptr);
    // In a new file that is a whole package, the tab still shows one body of it: its edits are
    // that body's, journaled as the body's (the package's first body is what a restore shows).
    if (ownFile && body->shownBodyName().isEmpty()) {
        attach(body);
        return;
    }
    if (ownFile)
        name = body->shownBodyName();
    std::shared_ptr<AutoSaveHandler> package = livePackageOf(body->filePath());
    if (!package) {
        package = handlerFor(body->filePath());
        m_orphans.insert(QFileInfo(package->backupDir()).fileName());
    }
    const std::shared_ptr<AutoSaveHandler> moved = package->bodyJournal(name);
    body->setAutoSaveHandler(moved);
    bindBody(body, moved, nullptr);
    // The file it was just written to holds its edits; another file lacks them.
    if (!ownFile)
        moved->rebase(body);
}

std::shared_ptr<AutoSaveHandler> BackupRegistry::livePackageOf(const QString& sourcePath) const
{
    for (const std::weak_ptr<AutoSaveHandler>& weak : m_live) {
        const std::shared_ptr<AutoSaveHandler> handler = weak.lock();
        if (handler && handler->sourcePath() == sourcePath)
            return handler;
    }
    return nullptr;
}

void BackupRegistry::documentClosed(const std::shared_ptr<AutoSaveHandler>& handler, bool discarded, bool restored,
                                    bool clean)
{
    if (!handler)
        return;
    const QString name = QFileInfo(handler->backupDir()).fileName();
    if (!handler->bodyName().isEmpty()) {
        handler->leave(discarded || !clean);
        // A package that only body tabs kept (its root went on in another file) goes with the last.
        if (!m_orphans.contains(name) || handler->bodyJournalCount() > 1)
            return;
        m_orphans.remove(name);
    }
    if (!(discarded || (!restored && clean)))
        return;
    m_live.remove(name);
    removeEntryOf(name);
}

QString BackupRegistry::backupDirOf(const QString& sourcePath) const
{
    const QJsonArray array = load();
    for (const QJsonValue& value : array) {
        if (value.isObject() && sourceOf(value) == sourcePath && !folderOf(nameOf(value)).isEmpty())
            return nameOf(value);
    }
    return QString();
}

QList<BackupRegistry::Entry> BackupRegistry::recoverableDocuments() const
{
    QList<Entry> entries;
    const QJsonArray array = load();
    for (const QJsonValue& value : array) {
        if (value.isObject() && !folderOf(nameOf(value)).isEmpty())
            entries << Entry{sourceOf(value), nameOf(value)};
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.sourcePath < b.sourcePath; });
    return entries;
}

void BackupRegistry::removeFirst(const Match& match)
{
    QJsonArray array = load();
    for (int i = 0; i < array.size(); ++i) {
        if (array.at(i).isObject() && match(array.at(i))) {
            deleteFolder(nameOf(array.at(i)));
            array.removeAt(i);
            break;
        }
    }
    store(array);
}

void BackupRegistry::renameFirst(const Match& match, const QString& newPath)
{
    QJsonArray array = load();
    for (int i = 0; i < array.size(); ++i) {
        if (array.at(i).isObject() && match(array.at(i))) {
            QJsonObject entry = array.at(i).toObject();
            entry.insert(kSourcePath, newPath);
            array.replace(i, entry);
            break;
        }
    }
    store(array);
}

void BackupRegistry::removeEntryOf(const QString& name)
{
    removeFirst([&name](const QJsonValue& value) { return nameOf(value) == name; });
}

void BackupRegistry::removeBySourcePath(const QString& path)
{
    removeFirst([&path](const QJsonValue& value) { return sourceOf(value) == path; });
}

void BackupRegistry::removeByBackupDir(const QString& path)
{
    const QFileInfo info(path);
    const QString name = isBackupDirName(info.fileName()) && info.isDir() ? info.fileName()
                                                                           : info.absoluteDir().dirName();
    removeEntryOf(name);
}

void BackupRegistry::remove(const QString& path, bool byBackupDir)
{
    if (byBackupDir)
        removeByBackupDir(path);
    else
        removeBySourcePath(path);
}

void BackupRegistry::removeAll()
{
    const QJsonArray array = load();
    QJsonArray kept;
    for (const QJsonValue& value : array) {
        const QString name = nameOf(value);
        if (value.isObject() && isInUse(name)) {
            kept.append(value);
            continue;
        }
        deleteFolder(name);
    }
    store(kept);
}

void BackupRegistry::updateSourcePath(const QString& oldPath, const QString& newPath)
{
    renameFirst([&oldPath](const QJsonValue& value) { return sourceOf(value) == oldPath; }, newPath);
}
