#pragma once

#include "app/MixinSingleton.h"

#include <QMap>
#include <QMutex>
#include <QString>

#include <memory>

// Working copies of opened files. The engine works on a private copy of each opened file;
// saving in place writes the user's file itself and leaves the copy as the engine opened it.
//
// Layout: <root>/instance-<32 hex>/<32 hex>/<file name>. Each running process has an instance
// folder of its own, guarded by the lock file <root>/instance-<32 hex>.lock that it holds while
// it runs; only folders whose lock is no longer held are removed at start. The folders it makes
// are the user's alone (0700), and so are the copies (0600).
class ShadowDocManager : public MixinSingleton<ShadowDocManager> {
    friend class MixinSingleton<ShadowDocManager>;

public:
    // A store whose instance folder lies in root (made absolute against the current folder).
    explicit ShadowDocManager(const QString& root);
    ~ShadowDocManager();

    ShadowDocManager(const ShadowDocManager&) = delete;
    ShadowDocManager& operator=(const ShadowDocManager&) = delete;

    // The working copy of sourcePath, made on first request; empty when none could be made.
    QString copyToShadow(const QString& sourcePath);
    // Deletes the working copy with its folder and forgets it.
    void removeShadowDocument(const QString& sourcePath);
    // Whether sourcePath has a working copy made by this store.
    bool isTracked(const QString& sourcePath) const;
    // The instance folder, the sub-folder and the file name of sourcePath joined with "/".
    QString shadowPath(const QString& sourcePath, const QString& subFolder) const;

    // This process's folder; empty when it could not be locked.
    QString folder() const;

    // The root of all instance folders: the "ShadowDocDir" setting, "ShadowDocs" when empty; a
    // relative setting lies in the user's cache folder (AppPaths).
    static QString rootFolder();
    // Removes, inside root, the instance folders (and lock files) of processes that no longer
    // run. Nothing else in root is touched.
    static void removeStaleFolders(const QString& root);
    static void removeStaleFolders();

private:
    class InstanceLock;

    ShadowDocManager();

    mutable QMutex m_mutex;
    QString m_folder;
    std::unique_ptr<InstanceLock> m_lock;
    QMap<QString, QString> m_copies;
};
