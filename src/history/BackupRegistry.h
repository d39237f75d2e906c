// The process-wide registry of backup folders: "backup.json" under the backup root, a JSON
// array of {"SourcePath", "BackupDir"} objects, and one folder per entry named by 32 lower-case
// hexadecimal digits directly in the root. Hands out the auto-save handler of every opened or
// created document and drives the recovery at start.
//
// The root lies in the user's own data folder; folders are made 0700, files 0600. Only a
// "BackupDir" of the folder-name form whose folder is a real (not linked) child of the root is
// ever used or deleted; other entries are dropped untouched. Instances of the program share
// the registry: every change re-reads the file first, and journals are pruned or offered only
// while no other instance runs.
#pragma once

#include "app/MixinSingleton.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AutoSaveHandler;
class DocumentDetail;
class InstanceMarker;
class QJsonArray;
class QJsonValue;

class BackupRegistry : public MixinSingleton<BackupRegistry> {
    friend class MixinSingleton<BackupRegistry>;

public:
    struct Entry {
        QString sourcePath;
        QString backupDir; // the folder's name
    };

    // A registry over root (tests); instance() uses the "BackupDir" setting in the data folder.
    explicit BackupRegistry(const QString& root);
    ~BackupRegistry();

    static QString defaultRoot();
    static bool isBackupDirName(const QString& name);
    static QString absoluteBackupDir(const QString& root, const QString& name);

    QString root() const { return m_root; }
    QString registryPath() const;

    // Drops entries without a journal (and their folders) and invalid entries. While no other
    // instance runs, a journal older than its document's file goes too: the file was saved with
    // its edits before the journal could start afresh.
    void validate();

    // A new handler for the document's source file, with its folder and a fresh copy. A folder
    // that a live handler uses, or that holds a journal not yet restored, is never reused.
    std::shared_ptr<AutoSaveHandler> handlerFor(const QString& sourcePath);
    // handlerFor the document's path, attached to it and bound to its saves.
    void attach(DocumentDetail* document);
    // Connects a document's save, save-as and close to the handler, and has a paused journal,
    // or one that a change outside the undo history passed by, take a new base of the document.
    void bind(DocumentDetail* document, const std::shared_ptr<AutoSaveHandler>& handler);
    // A tab of another document body of root's package: records in a body journal of root's
    // handler (none when root has none), bound to the tab.
    void attachBody(DocumentDetail* body, DocumentDetail* root);
    // Binds a body tab to its body journal: its saves are the package's, and its journal takes
    // bases as its root's does. Continued on another file (saved under a new name), the tab
    // leaves the package for a journal of its own; so it does when root continues on another
    // file, the tab staying on the package's file.
    void bindBody(DocumentDetail* body, const std::shared_ptr<AutoSaveHandler>& journal, DocumentDetail* root);
    // Called by a closing document: its entry goes when it was discarded, or when it is not a
    // restored document and has no unsaved change. A body tab leaves its package's journal.
    void documentClosed(const std::shared_ptr<AutoSaveHandler>& handler, bool discarded, bool restored,
                        bool clean);

    QString backupDirOf(const QString& sourcePath) const;
    // Every valid entry, ordered by source path (a source path may occur more than once).
    QList<Entry> recoverableDocuments() const;

    void removeBySourcePath(const QString& path);
    // path: a file inside a backup folder (a restored document's copy) or the folder itself.
    void removeByBackupDir(const QString& path);
    void remove(const QString& path, bool byBackupDir);
    void removeAll();
    void updateSourcePath(const QString& oldPath, const QString& newPath);

    bool isStartupCheckPending() const { return m_startupCheckPending; }
    void setStartupCheckPending(bool pending) { m_startupCheckPending = pending; }
    // Whether another instance of the program uses the registry now.
    bool othersRunning() const;

private:
    BackupRegistry();
    void open();
    QJsonArray load() const;
    void store(const QJsonArray& array);
    // The folder of a valid name that is not a link; empty otherwise.
    QString folderOf(const QString& name) const;
    void makePrivateDir(const QString& path) const;
    void deleteFolder(const QString& name) const;
    using Match = std::function<bool(const QJsonValue&)>;
    // The first object entry that matches: removed with its folder, or given newPath.
    void removeFirst(const Match& match);
    void renameFirst(const Match& match, const QString& newPath);
    void removeEntryOf(const QString& name);
    bool isInUse(const QString& name) const;
    // A live handler of the package at sourcePath that body journals record in; null if none.
    std::shared_ptr<AutoSaveHandler> livePackageOf(const QString& sourcePath) const;
    // The body tab leaves journal's package: journaled from now on as a body of the package at
    // its own file (rebased: that file lacks its edits), or, from that file (ownFile: it was just
    // written), as a package of its own, or as the body it still shows of the package written.
    void moveBody(DocumentDetail* body, const std::shared_ptr<AutoSaveHandler>& journal, bool ownFile);

    QString m_root;
    bool m_startupCheckPending = true;
    std::unique_ptr<InstanceMarker> m_marker;
    // Folders of live handlers, by name.
    QMap<QString, std::weak_ptr<AutoSaveHandler>> m_live;
    // Folders of packages journaled for body tabs alone.
    QSet<QString> m_orphans;
};
