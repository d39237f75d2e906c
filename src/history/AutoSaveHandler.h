// The auto-save journal of one document: inside the document's backup folder a copy of its
// source file and the journal "restore.bin", one block per applied edit. Every undo command
// appends a block when it applies its edit and drops the last one when it is undone; a save
// starts afresh from a new copy; after a crash recover() replays the journal on the copy.
//
// Journal operations come from the GUI thread and from the worker. They take effect in the
// order they were reserved (reserve(), on the GUI thread, in the order of the undo stack),
// whenever and on whichever thread the edit they record is done: one serialised journal per
// document. A reservation that is dropped unanswered is skipped.
#pragma once

#include "history/AutoSaveItem.h"

#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <map>
#include <memory>

class DocumentDetail;
class DocumentPrompts;

class AutoSaveHandler : public QObject, public std::enable_shared_from_this<AutoSaveHandler> {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<AutoSaveHandler>;

    // A reserved place in the journal's order of operations. Answer it once with write() or
    // removeLast(); dropping it unanswered skips it.
    class Ticket {
    public:
        ~Ticket();

    private:
        friend class AutoSaveHandler;
        Ticket(std::weak_ptr<AutoSaveHandler> handler, quint64 sequence);
        std::weak_ptr<AutoSaveHandler> m_handler;
        quint64 m_sequence;
        bool m_answered = false;
    };
    using TicketPtr = std::shared_ptr<Ticket>;

    static const QString kJournalName;

    // Always made with std::make_shared (tickets and recovery share it).
    AutoSaveHandler(const QString& sourcePath, const QString& backupDir);
    ~AutoSaveHandler() override;

    QString sourcePath() const;
    QString backupDir() const;
    void setBackupDir(const QString& dir);
    QString journalPath() const;
    // The copy of the source file: its own name inside the backup folder.
    QString backupCopyPath() const;

    void refreshBackupCopy();
    void removeBackupCopy();

    // Reserves the next journal operation (GUI thread, in undo stack order).
    TicketPtr reserve();
    // Appends the item as one block ("__Type__" stamped), in the ticket's turn.
    void write(const TicketPtr& ticket, const AutoSaveItem::Ptr& item);
    // Drops the last block, in the ticket's turn.
    void removeLast(const TicketPtr& ticket);
    // Reserve and answer at once.
    void write(const AutoSaveItem::Ptr& item);
    void removeLast();
    // An edit the journal cannot replay (pages extracted into a new document): from its turn on
    // nothing more is recorded until the next save, so a replay never applies later records to
    // pages that are not where they were. The same happens when an undo would have to take back
    // a block that no undo owns (a removal of pages, which cannot be undone).
    void freeze();
    bool isFrozen() const;

    // (1, number of blocks) of the journal's header; (1, 0) when it cannot be read.
    QPair<qint32, qint32> readHeader() const;
    void updateBlockCount(int delta);
    // (position, length) of each block written or replayed, in file order.
    QVector<QPair<qint64, qint64>> blockIndex() const;

    // After a save in place: the saved file becomes the copy, the journal starts afresh.
    void onSaved();
    // After a save under newPath: the copy follows the new file, the journal starts afresh.
    void onSavedAs(const QString& newPath);

    // Opens the copy in a new document on the worker and replays the journal on it; the
    // prompts (optional) ask for a password. Ends with finishNotify or errorNotify.
    void recover(DocumentPrompts* prompts = nullptr);
    // The restored document once finishNotify came; the caller owns it.
    DocumentDetail* takeRecoveredDocument();

    // The item of a block's type for document; null (and a warning) for an unknown type.
    static AutoSaveItem::Ptr createItem(int type, DocumentDetail* document, const AutoSaveBlock& block);

    // A file that a journal item keeps in the backup folder, named "<32 hex digits>/<file name>"
    // relative to it; empty for any other form.
    QString resolveJournalPath(const QString& relative) const;
    static bool isJournalRelativePath(const QString& relative);

signals:
    void restoreOneNotify();
    void finishNotify();
    void errorNotify();

private:
    enum class Operation { Skip, Write, RemoveLast, Freeze };
    struct Pending {
        Operation operation = Operation::Skip;
        AutoSaveItem::Ptr item;
    };

    void answer(quint64 sequence, Operation operation, const AutoSaveItem::Ptr& item);
    // Under m_mutex.
    void writeNow(const AutoSaveItem::Ptr& item);
    void removeLastNow();
    void updateBlockCountNow(int delta);
    void resetJournalNow();
    void runRecovery(DocumentDetail* document);

    mutable QMutex m_mutex;
    QString m_sourcePath;
    QString m_backupDir;
    QString m_journalPath;
    QVector<QPair<qint64, qint64>> m_blockIndex;
    // Per block of m_blockIndex: whether no undo takes it back.
    QVector<bool> m_pinned;
    quint64 m_nextSequence = 0;
    quint64 m_nextToApply = 0;
    bool m_frozen = false;
    std::map<quint64, Pending> m_pending;
    DocumentDetail* m_recovered = nullptr;
};
