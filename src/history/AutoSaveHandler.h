// The auto-save journal of one document: inside the document's backup folder a copy of its
// source file and the journal "restore.bin", one block per applied edit. Every undo command
// appends a block when it applies its edit and drops the last one when it is undone; a save
// starts afresh from a new copy; after a crash recover() replays the journal on the copy.
//
// Journal operations come from the GUI thread and from the worker. They take effect in the
// order they were reserved (reserve(), on the GUI thread, in the order of the undo stack),
// whenever and on whichever thread the edit they record is done: one serialised journal per
// document. A reservation that is dropped unanswered is skipped.
//
// A journal that cannot follow the document pauses (pausedNotify) until a new base is taken: the
// document's state written as the copy, the journal emptied, in the journal's order.
//
// An OFD package is one journal: the document bodies shown in tabs of their own record in the
// journal of the package's root document through body journals, their blocks naming the body.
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
class QFile;

class AutoSaveHandler : public QObject, public std::enable_shared_from_this<AutoSaveHandler> {
    Q_OBJECT
    // What a body journal is made of.
    struct BodyOf;

public:
    using Ptr = std::shared_ptr<AutoSaveHandler>;

    // A reserved place in the journal's order of operations. Answer it once with write() or
    // removeLast(); dropping it unanswered skips it.
    class Ticket {
    public:
        ~Ticket();

    private:
        friend class AutoSaveHandler;
        Ticket(std::weak_ptr<AutoSaveHandler> handler, quint64 sequence, quint64 generation);
        std::weak_ptr<AutoSaveHandler> m_handler; // the package's journal
        quint64 m_sequence;
        quint64 m_generation = 0; // the journal's start when reserved
        QString m_body;           // the body journal's body; empty for the root document's
        bool m_answered = false;
    };
    using TicketPtr = std::shared_ptr<Ticket>;

    static const QString kJournalName;
    // Present in the backup folder while a save of the document runs: a start that finds it, and
    // the document's file written after it, knows the save went through before the journal was
    // reset.
    static const QString kSaveMarkerName;
    // The key of a block naming the document body it was recorded in, by the body's name in the
    // package; absent from the blocks of the root document (the one the copy opens on).
    static const QString kBodyKey;

    // Always made with std::make_shared (tickets and recovery share it).
    AutoSaveHandler(const QString& sourcePath, const QString& backupDir);
    // A body journal (bodyJournal only).
    explicit AutoSaveHandler(const BodyOf& of);
    ~AutoSaveHandler() override;

    // The journal of the package's body named body while a tab of its own shows it: its
    // operations take their turns in this journal, its blocks name the body, and a recovery
    // replays them on that body. Folder, copy, saves, pauses and bases are this journal's.
    Ptr bodyJournal(const QString& body);
    // The body a body journal records; empty for a package's own journal.
    QString bodyName() const;
    // How many body journals of the package are in use.
    int bodyJournalCount() const;
    // Called on a body journal whose tab leaves the package (closed, or continued on another
    // file) and takes its edits along. In its turn, when the journal holds a block of the body,
    // or a base that may hold its edits (modified), recording holds until a tab of the package
    // still open takes a new base (baseNeeded).
    void leave(bool modified);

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
    // nothing more is recorded until a new base or the next save, so a replay never applies later
    // records to pages that are not where they were. The same happens when an undo would have to
    // take back a block that no undo owns (a removal of pages, which cannot be undone), or, after
    // a new base, an undo of an edit the base already holds. Each pause is told once.
    void freeze();
    // The same in the ticket's turn.
    void freeze(const TicketPtr& ticket);
    bool isFrozen() const;

    // An edit the journal holds no record of is under way (pages copied in from another
    // document): from its turn on nothing is recorded, as with freeze, but no pause is told;
    // rebase() once the edit is done.
    void hold();
    // An edit the journal holds no record of is done (document bodies imported, pages copied in):
    // held from its turn on, the journal takes a base written after it at once, without telling
    // a pause. A base that cannot be written tells the pause.
    void rebase(DocumentDetail* document);

    // GUI thread, while paused: writes the document's state beside the copy on the worker, in
    // the order of its edits, and makes it the base in its turn (setBase).
    void takeBase(DocumentDetail* document);
    // In the ticket's turn: snapshot (a file beside the copy) becomes the copy, the journal starts
    // empty and records again; records reserved before the ticket are dropped, being in the
    // snapshot. An empty snapshot (it could not be written) leaves the journal paused; a save
    // after the reservation makes the snapshot stale and it is dropped.
    void setBase(const TicketPtr& ticket, const QString& snapshot);
    // Where takeBase writes the snapshot: in the backup folder, with the copy's suffix.
    QString snapshotPath() const;

    // (1, number of blocks) of the journal's header, the number bounded by what the file can hold;
    // (1, 0) when it cannot be read.
    QPair<qint32, qint32> readHeader() const;
    void updateBlockCount(int delta);
    // (position, length) of each block written or replayed, in file order.
    QVector<QPair<qint64, qint64>> blockIndex() const;

    // A save of the document begins or has ended (well or not): the save marker.
    void beginSave();
    void endSave();
    QString saveMarkerPath() const;

    // After a save in place: the saved file becomes the copy, the journal starts afresh.
    void onSaved();
    // After a save under newPath: the copy follows the new file, the journal starts afresh.
    void onSavedAs(const QString& newPath);

    // Opens the copy in a new document and replays the journal on it, a block a worker task,
    // without ever waiting for this (the GUI) thread. The prompts (optional) ask for a password;
    // a failure to open is logged, not shown. Ends with finishNotify, errorNotify, or
    // cancelledNotify after cancelRecovery(); only finishNotify leaves a document.
    void recover(DocumentPrompts* prompts = nullptr);
    // Stops the recovery under way before its next block, leaving copy and journal as they are.
    void cancelRecovery();
    // After finishNotify: the index of the block that could not be read or applied, where the
    // replay ended and from which the journal was cut; -1 when every block was replayed.
    int unusableBlock() const;
    // The restored document once finishNotify came; the caller owns it.
    DocumentDetail* takeRecoveredDocument();
    // With it, the documents of the other bodies blocks were replayed on, in the order of their
    // first block, each of the restored document's package and with its body journal; the
    // caller owns them and closes them before the restored document.
    QList<DocumentDetail*> takeRecoveredBodies();

    // The item of a block's type for document; null (and a warning) for an unknown type.
    static AutoSaveItem::Ptr createItem(int type, DocumentDetail* document, const AutoSaveBlock& block);

    // A file that a journal item keeps in the backup folder, named "<32 hex digits>/<file name>"
    // relative to it; empty for any other form.
    QString resolveJournalPath(const QString& relative) const;
    static bool isJournalRelativePath(const QString& relative);

signals:
    // The journal paused (see freeze); sourcePath names the document's file. Any thread.
    void pausedNotify(const QString& sourcePath);
    // A body tab left while the journal held its edits: a document of the package still open is
    // to take a new base (takeBase). Any thread.
    void baseNeeded();
    void restoreOneNotify();
    void finishNotify();
    void errorNotify();
    void cancelledNotify();

private:
    enum class Operation { Skip, Write, RemoveLast, Freeze, Hold, Base, Leave };
    struct Pending {
        Operation operation = Operation::Skip;
        AutoSaveItem::Ptr item;
        QString snapshot;        // Base
        quint64 generation = 0;  // Base
        bool modified = false;   // Leave
        QString body;            // the ticket's
    };
    struct BodyOf {
        Ptr package;
        QString body;
    };

    TicketPtr reserveFor(const QString& body);
    void answer(quint64 sequence, const Pending& pending);
    // In the turn of the ticket, in the journal it was reserved in.
    static void answer(const TicketPtr& ticket, Pending pending);
    // Under m_mutex.
    void apply(const Pending& pending);
    void writeNow(const AutoSaveItem::Ptr& item, const QString& body);
    void removeLastNow(const QString& body);
    void leaveNow(const QString& body, bool modified);
    void freezeNow();
    void holdNow();
    void tellHeldPauseNow();
    // On the worker, in the order of the document's edits: the snapshot and its base.
    void queueBase(DocumentDetail* document);
    void setBaseNow(const Pending& pending);
    // Opens the journal read-write, made owner-only when new; only a regular file, never a link.
    bool openJournalNow(QFile& file) const;
    void updateBlockCountNow(int delta);
    void resetJournalNow();

    class RecoveryPrompts;
    struct Replay;
    enum class ReplayStep { Applied, End, Unusable, NeedsBody };
    void onRecoveryOpened(DocumentDetail* document, bool opened);
    void replayNext(DocumentDetail* document, const std::shared_ptr<Replay>& replay);
    // On the worker: replays the next block, or ends the replay.
    ReplayStep runRecovery(DocumentDetail* document, Replay& replay);
    ReplayStep replayBlock(DocumentDetail* document, Replay& replay, const AutoSaveStream::PositionedBlock& read);
    // On this thread: the document of the body the waiting block names, of document's package.
    void openRecoveredBody(DocumentDetail* document, Replay& replay);
    void onReplayed(DocumentDetail* document, const std::shared_ptr<Replay>& replay, ReplayStep step);
    void dropRecovered(DocumentDetail* document);
    // Cuts the journal after the blocks of m_blockIndex.
    void dropUnreplayedBlocksNow();

    // Of a body journal.
    const Ptr m_package;
    const QString m_body;

    mutable QMutex m_mutex;
    QString m_sourcePath;
    QString m_backupDir;
    QString m_journalPath;
    QVector<QPair<qint64, qint64>> m_blockIndex;
    // Per block of m_blockIndex: whether no undo takes it back.
    QVector<bool> m_pinned;
    // Per block of m_blockIndex: the body it was recorded in (empty: the root document).
    QVector<QString> m_owners;
    // The body journals handed out.
    std::vector<std::weak_ptr<AutoSaveHandler>> m_bodyJournals;
    quint64 m_nextSequence = 0;
    quint64 m_nextToApply = 0;
    bool m_frozen = false;
    // A pause not yet told.
    bool m_pauseToTell = false;
    // A base for a departed body tab not yet asked for.
    bool m_baseToAsk = false;
    // Paused by hold(): told only when its base cannot be taken.
    bool m_held = false;
    // A base was asked for since the pause.
    bool m_baseWanted = false;
    // The copy is a base the journal took, or a file saved while body tabs were open (whose undo
    // stacks a save does not reset): an undo it holds no block for reaches behind it.
    bool m_ownBase = false;
    // Counts the journal's fresh starts from a saved file and the departures of body tabs: a
    // base reserved before either is stale.
    quint64 m_generation = 0;
    std::map<quint64, Pending> m_pending;
    DocumentDetail* m_recovered = nullptr;
    QList<DocumentDetail*> m_recoveredBodies;
    // Recovery state, on the handler's thread.
    std::unique_ptr<RecoveryPrompts> m_recoveryPrompts;
    bool m_cancelRecovery = false;
    int m_unusableBlock = -1;
};
