#include "history/AutoSaveHandler.h"

#include "app/FileUtils.h"
#include "document/DocumentDetail.h"
#include "document/DocumentNames.h"
#include "document/DocumentPrompts.h"
#include "document/DocumentSession.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "history/AutoSaveAnnotItems.h"
#include "history/AutoSavePageItems.h"
#include "history/AutoSaveWatermarkItem.h"

#include <kestrum/docbody.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

const QString AutoSaveHandler::kJournalName = QStringLiteral("restore.bin");
const QString AutoSaveHandler::kSaveMarkerName = QStringLiteral("saving");
const QString AutoSaveHandler::kBodyKey = QStringLiteral("__Body__");

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

void writeHeader(QFile& file, qint32 first, qint32 count)
{
    qint32 words[2] = {first, count};
    file.seek(0);
    file.write(reinterpret_cast<const char*>(words), sizeof(words));
}

// Where a restored document is proposed to be saved: beside the document it restores, unless
// that lay in the program's own temporary folder (a new document, an attachment opened).
QString restoredFolder(const QString& sourcePath)
{
    const QString folder = QDir::cleanPath(QFileInfo(sourcePath).absolutePath());
    const QString hidden = privateTempDir();
    if (!hidden.isEmpty() && (folder + QLatin1Char('/')).startsWith(QDir::cleanPath(hidden) + QLatin1Char('/')))
        return DocumentNames::dialogFolder(QString());
    return folder;
}

} // namespace

// A recovery's questions go to the prompts it was given. Its failures name the copy in the
// backup folder, not the document's file: they are logged, and the caller tells the user.
class AutoSaveHandler::RecoveryPrompts : public DocumentPrompts {
public:
    void setTarget(DocumentPrompts* prompts) { m_prompts = prompts; }

    bool askPassword(const QString& title, bool wrong, QString* password) override
    {
        DocumentPrompts* prompts = target();
        return prompts && prompts->askPassword(title, wrong, password);
    }
    void showFailure(const QString& message) override
    {
        spdlog::warn("恢复的副本无法打开：{}", message.toStdString());
    }
    QString askSaveTarget(const QString& title, const QString& startPath, const QString& filter,
                          QString* selectedFilter) override
    {
        DocumentPrompts* prompts = target();
        return prompts ? prompts->askSaveTarget(title, startPath, filter, selectedFilter) : QString();
    }

private:
    DocumentPrompts* target() const { return m_prompts ? m_prompts : DocumentPrompts::fallback(); }

    DocumentPrompts* m_prompts = nullptr;
};

// The journal under replay: opened by the first step on the worker, read a block a step. A
// block of a body without a document yet waits while this thread opens one.
struct AutoSaveHandler::Replay {
    std::unique_ptr<QFile> file;
    QDataStream data;
    AutoSaveStream stream{&data};
    std::optional<AutoSaveStream::PositionedBlock> waiting;
    // The documents of the bodies met so far, by name; null for one that could not be opened.
    // Changed on this thread between steps only.
    std::map<QString, DocumentDetail*> bodies;
};

AutoSaveHandler::Ticket::Ticket(std::weak_ptr<AutoSaveHandler> handler, quint64 sequence, quint64 generation)
    : m_handler(std::move(handler)), m_sequence(sequence), m_generation(generation)
{
}

AutoSaveHandler::Ticket::~Ticket()
{
    if (m_answered)
        return;
    if (const Ptr handler = m_handler.lock())
        handler->answer(m_sequence, Pending());
}

AutoSaveHandler::AutoSaveHandler(const QString& sourcePath, const QString& backupDir)
    : m_mutex(QMutex::Recursive), m_sourcePath(sourcePath)
{
    setBackupDir(backupDir);
}

AutoSaveHandler::AutoSaveHandler(const BodyOf& of) : m_package(of.package), m_body(of.body), m_mutex(QMutex::Recursive)
{
    // The package's pauses and wanted bases are the body tab's too.
    if (m_package) {
        connect(m_package.get(), &AutoSaveHandler::pausedNotify, this, &AutoSaveHandler::pausedNotify);
        connect(m_package.get(), &AutoSaveHandler::baseNeeded, this, &AutoSaveHandler::baseNeeded);
    }
}

AutoSaveHandler::~AutoSaveHandler() = default;

AutoSaveHandler::Ptr AutoSaveHandler::bodyJournal(const QString& body)
{
    if (m_package)
        return m_package->bodyJournal(body);
    auto journal = std::make_shared<AutoSaveHandler>(BodyOf{shared_from_this(), body});
    QMutexLocker locker(&m_mutex);
    m_bodyJournals.erase(std::remove_if(m_bodyJournals.begin(), m_bodyJournals.end(),
                                        [](const std::weak_ptr<AutoSaveHandler>& weak) { return weak.expired(); }),
                         m_bodyJournals.end());
    m_bodyJournals.push_back(journal);
    return journal;
}

QString AutoSaveHandler::bodyName() const
{
    return m_body;
}

int AutoSaveHandler::bodyJournalCount() const
{
    if (m_package)
        return m_package->bodyJournalCount();
    QMutexLocker locker(&m_mutex);
    return int(std::count_if(m_bodyJournals.begin(), m_bodyJournals.end(),
                             [](const std::weak_ptr<AutoSaveHandler>& weak) { return !weak.expired(); }));
}

void AutoSaveHandler::leave(bool modified)
{
    if (!m_package)
        return;
    Pending pending{Operation::Leave};
    pending.modified = modified;
    answer(reserve(), pending);
}

QString AutoSaveHandler::sourcePath() const
{
    if (m_package)
        return m_package->sourcePath();
    QMutexLocker locker(&m_mutex);
    return m_sourcePath;
}

QString AutoSaveHandler::backupDir() const
{
    if (m_package)
        return m_package->backupDir();
    QMutexLocker locker(&m_mutex);
    return m_backupDir;
}

void AutoSaveHandler::setBackupDir(const QString& dir)
{
    QMutexLocker locker(&m_mutex);
    m_backupDir = dir;
    m_journalPath = QDir(dir).absoluteFilePath(kJournalName);
}

QString AutoSaveHandler::journalPath() const
{
    if (m_package)
        return m_package->journalPath();
    QMutexLocker locker(&m_mutex);
    return m_journalPath;
}

QString AutoSaveHandler::backupCopyPath() const
{
    if (m_package)
        return m_package->backupCopyPath();
    QMutexLocker locker(&m_mutex);
    return QDir(m_backupDir).absoluteFilePath(QFileInfo(m_sourcePath).fileName());
}

void AutoSaveHandler::refreshBackupCopy()
{
    QMutexLocker locker(&m_mutex);
    const QString copy = backupCopyPath();
    if (QFileInfo(copy).absoluteFilePath() == QFileInfo(m_sourcePath).absoluteFilePath())
        return; // a restored document continues on its own copy
    QFile::remove(copy);
    copyPrivateFile(m_sourcePath, copy);
}

void AutoSaveHandler::removeBackupCopy()
{
    QMutexLocker locker(&m_mutex);
    QFile::remove(backupCopyPath());
}

AutoSaveHandler::TicketPtr AutoSaveHandler::reserve()
{
    return m_package ? m_package->reserveFor(m_body) : reserveFor(QString());
}

AutoSaveHandler::TicketPtr AutoSaveHandler::reserveFor(const QString& body)
{
    QMutexLocker locker(&m_mutex);
    TicketPtr ticket(new Ticket(weak_from_this(), m_nextSequence++, m_generation));
    ticket->m_body = body;
    return ticket;
}

void AutoSaveHandler::write(const TicketPtr& ticket, const AutoSaveItem::Ptr& item)
{
    answer(ticket, Pending{item ? Operation::Write : Operation::Skip, item});
}

void AutoSaveHandler::removeLast(const TicketPtr& ticket)
{
    answer(ticket, Pending{Operation::RemoveLast});
}

void AutoSaveHandler::write(const AutoSaveItem::Ptr& item)
{
    write(reserve(), item);
}

void AutoSaveHandler::removeLast()
{
    removeLast(reserve());
}

void AutoSaveHandler::freeze()
{
    freeze(reserve());
}

void AutoSaveHandler::freeze(const TicketPtr& ticket)
{
    answer(ticket, Pending{Operation::Freeze});
}

void AutoSaveHandler::hold()
{
    answer(reserve(), Pending{Operation::Hold});
}

void AutoSaveHandler::rebase(DocumentDetail* document)
{
    if (m_package)
        return m_package->rebase(document);
    if (!document || !document->session())
        return;
    hold();
    {
        QMutexLocker locker(&m_mutex);
        m_baseWanted = true;
    }
    queueBase(document);
}

bool AutoSaveHandler::isFrozen() const
{
    if (m_package)
        return m_package->isFrozen();
    QMutexLocker locker(&m_mutex);
    return m_frozen;
}

QString AutoSaveHandler::snapshotPath() const
{
    if (m_package)
        return m_package->snapshotPath();
    QMutexLocker locker(&m_mutex);
    return QDir(m_backupDir).absoluteFilePath(QStringLiteral(".base-") + QFileInfo(m_sourcePath).fileName());
}

// Edits queued on the worker before the ticket are in the snapshot, later ones are not: the
// ticket is reserved where the snapshot is queued.
void AutoSaveHandler::takeBase(DocumentDetail* document)
{
    if (m_package)
        return m_package->takeBase(document);
    if (!document || !document->session())
        return;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_frozen || m_baseWanted)
            return;
        m_baseWanted = true;
    }
    queueBase(document);
}

void AutoSaveHandler::queueBase(DocumentDetail* document)
{
    const TicketPtr ticket = reserve();
    const QString snapshot = snapshotPath();
    const Ptr self = shared_from_this();
    // Dropped unrun (the document closed), the task takes the ticket with it: the turn is skipped.
    DocumentWorker::instance()->enqueue(
        document->id(), DocumentWorker::GeneralRequest,
        [self, ticket, document, snapshot]() {
            // A link or FIFO left at the name is taken away, never written through.
            QFile::remove(snapshot);
            const bool written = document->session()->writeTo(snapshot, nullptr);
            if (!written)
                spdlog::warn("自动保存无法写入新的基准：{}", snapshot.toStdString());
            self->setBase(ticket, written ? snapshot : QString());
        },
        QVariant(), DocumentWorker::Normal, false);
}

void AutoSaveHandler::setBase(const TicketPtr& ticket, const QString& snapshot)
{
    if (ticket)
        answer(ticket, Pending{Operation::Base, nullptr, snapshot, ticket->m_generation});
}

void AutoSaveHandler::answer(const TicketPtr& ticket, Pending pending)
{
    if (!ticket || ticket->m_answered)
        return;
    ticket->m_answered = true;
    pending.body = ticket->m_body;
    if (const Ptr journal = ticket->m_handler.lock())
        journal->answer(ticket->m_sequence, pending);
}

// Operations answered out of turn wait for the ones reserved before them.
void AutoSaveHandler::answer(quint64 sequence, const Pending& pending)
{
    QString toldPath;
    bool askBase = false;
    {
        QMutexLocker locker(&m_mutex);
        if (sequence < m_nextToApply)
            return;
        m_pending[sequence] = pending;
        for (auto it = m_pending.find(m_nextToApply); it != m_pending.end(); it = m_pending.find(m_nextToApply)) {
            const Pending next = it->second;
            m_pending.erase(it);
            ++m_nextToApply;
            apply(next);
        }
        if (m_pauseToTell && m_frozen)
            toldPath = m_sourcePath;
        m_pauseToTell = false;
        askBase = m_baseToAsk && m_frozen;
        m_baseToAsk = false;
    }
    if (!toldPath.isEmpty()) {
        spdlog::info("自动保存已暂停：{}", toldPath.toStdString());
        emit pausedNotify(toldPath);
    }
    if (askBase)
        emit baseNeeded();
}

void AutoSaveHandler::apply(const Pending& pending)
{
    switch (pending.operation) {
    case Operation::Write:
        writeNow(pending.item, pending.body);
        break;
    case Operation::RemoveLast:
        removeLastNow(pending.body);
        break;
    case Operation::Leave:
        leaveNow(pending.body, pending.modified);
        break;
    case Operation::Freeze:
        freezeNow();
        break;
    case Operation::Hold:
        holdNow();
        break;
    case Operation::Base:
        setBaseNow(pending);
        break;
    case Operation::Skip:
        break;
    }
}

// While held, the base to come covers the freeze too.
void AutoSaveHandler::freezeNow()
{
    if (m_frozen)
        return;
    m_frozen = true;
    m_pauseToTell = true;
}

void AutoSaveHandler::holdNow()
{
    if (m_frozen)
        return;
    m_frozen = true;
    m_held = true;
}

// The journal is emptied before the copy is replaced: a crash in between leaves an older state
// whole, never new blocks on an old copy or old blocks on a new one.
void AutoSaveHandler::setBaseNow(const Pending& pending)
{
    if (pending.generation != m_generation) {
        QFile::remove(pending.snapshot); // a save came in between
        return;
    }
    m_baseWanted = false;
    if (!m_frozen) {
        QFile::remove(pending.snapshot);
        return;
    }
    QFile journal(m_journalPath);
    if (pending.snapshot.isEmpty() || !openJournalNow(journal)) {
        QFile::remove(pending.snapshot);
        tellHeldPauseNow();
        return;
    }
    writeHeader(journal, 1, 0);
    journal.resize(AutoSaveStream::kHeaderSize);
    journal.close();
    m_blockIndex.clear();
    m_pinned.clear();
    m_owners.clear();

    const QString copy = backupCopyPath();
    if (std::rename(QFile::encodeName(pending.snapshot).constData(), QFile::encodeName(copy).constData()) != 0) {
        spdlog::warn("自动保存无法换上新的基准：{}", copy.toStdString());
        QFile::remove(pending.snapshot);
        tellHeldPauseNow();
        return; // stays paused, on the old copy with an empty journal
    }
    QFile::setPermissions(copy, kOwnerOnly);
    m_frozen = false;
    m_held = false;
    m_ownBase = true;
    spdlog::info("自动保存已恢复：{}", m_sourcePath.toStdString());
}

// A held journal whose base failed is paused like any other: the user is told.
void AutoSaveHandler::tellHeldPauseNow()
{
    if (!m_frozen || !m_held)
        return;
    m_held = false;
    m_pauseToTell = true;
}

// The departed body's edits go with its document: a base written by a document still open
// leaves them out. Bases reserved before now may hold them and are dropped.
void AutoSaveHandler::leaveNow(const QString& body, bool modified)
{
    if (!m_owners.contains(body) && !(modified && m_ownBase))
        return;
    if (!m_frozen) {
        m_frozen = true;
        m_held = true;
    }
    ++m_generation;
    m_baseWanted = false;
    m_baseToAsk = true;
}

void AutoSaveHandler::writeNow(const AutoSaveItem::Ptr& item, const QString& body)
{
    if (m_frozen)
        return;
    item->insert(AutoSaveItem::kTypeKey, AutoSaveValue::of(item->typeId()));
    if (!body.isEmpty())
        item->insert(kBodyKey, AutoSaveValue::of(body));
    const QByteArray bytes = AutoSaveStream::serialize(*item);

    qint64 position = AutoSaveStream::kHeaderSize;
    if (!m_blockIndex.isEmpty())
        position = m_blockIndex.last().first + m_blockIndex.last().second;
    else
        position = qMax<qint64>(position, QFileInfo(m_journalPath).size());
    m_blockIndex.append(qMakePair(position, qint64(bytes.size())));
    m_pinned.append(item->typeId() == AutoSaveItem::RemovePageType);
    m_owners.append(body);
    updateBlockCountNow(+1);

    QFile file(m_journalPath);
    if (!openPlainFile(file, QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(bytes);
    file.close();
}

void AutoSaveHandler::removeLastNow(const QString& body)
{
    if (m_frozen)
        return;
    if (m_blockIndex.isEmpty()) {
        // The undone edit is in the base the journal took: the journal cannot take it back.
        if (m_ownBase)
            freezeNow();
        return;
    }
    if (m_pinned.value(m_blockIndex.size() - 1) || m_owners.value(m_blockIndex.size() - 1) != body) {
        // The last block is not this undo's (no undo owns it, or another tab's undo stack
        // does): the journal cannot follow the stack any more.
        freezeNow();
        return;
    }
    const qint64 position = m_blockIndex.last().first;
    updateBlockCountNow(-1);
    QFile file(m_journalPath);
    if (openPlainFile(file, QIODevice::ReadWrite))
        file.resize(position);
    m_blockIndex.removeLast();
    m_pinned.removeLast();
    m_owners.removeLast();
}

QPair<qint32, qint32> AutoSaveHandler::readHeader() const
{
    if (m_package)
        return m_package->readHeader();
    QMutexLocker locker(&m_mutex);
    QFile file(m_journalPath);
    qint32 words[2] = {1, 0};
    if (!openPlainFile(file, QIODevice::ReadOnly)
        || file.read(reinterpret_cast<char*>(words), sizeof(words)) != sizeof(words))
        return qMakePair(1, 0);
    return qMakePair(words[0], AutoSaveStream::boundedBlockCount(words[1], file.size()));
}

void AutoSaveHandler::updateBlockCount(int delta)
{
    if (m_package)
        return m_package->updateBlockCount(delta);
    QMutexLocker locker(&m_mutex);
    updateBlockCountNow(delta);
}

bool AutoSaveHandler::openJournalNow(QFile& file) const
{
    return openPlainFile(file, QIODevice::ReadWrite);
}

void AutoSaveHandler::updateBlockCountNow(int delta)
{
    QFile file(m_journalPath);
    if (!openJournalNow(file))
        return;
    if (file.size() == 0) {
        writeHeader(file, 1, 1);
        return;
    }
    qint32 words[2] = {1, 0};
    file.seek(0);
    if (file.read(reinterpret_cast<char*>(words), sizeof(words)) != sizeof(words))
        return;
    const qint64 count = qint64(AutoSaveStream::boundedBlockCount(words[1], file.size())) + delta;
    writeHeader(file, words[0], qint32(qMax<qint64>(0, count)));
}

QVector<QPair<qint64, qint64>> AutoSaveHandler::blockIndex() const
{
    if (m_package)
        return m_package->blockIndex();
    QMutexLocker locker(&m_mutex);
    return m_blockIndex;
}

void AutoSaveHandler::resetJournalNow()
{
    m_frozen = false;
    m_held = false;
    m_baseWanted = false;
    m_ownBase = false;
    ++m_generation;
    QFile::remove(m_journalPath);
    m_blockIndex.clear();
    m_pinned.clear();
    m_owners.clear();
    // A save resets the undo stack of the tab that saved only.
    m_ownBase = std::any_of(m_bodyJournals.begin(), m_bodyJournals.end(),
                            [](const std::weak_ptr<AutoSaveHandler>& weak) { return !weak.expired(); });
}

QString AutoSaveHandler::saveMarkerPath() const
{
    return QDir(backupDir()).absoluteFilePath(kSaveMarkerName);
}

void AutoSaveHandler::beginSave()
{
    QFile marker(saveMarkerPath());
    if (openPlainFile(marker, QIODevice::WriteOnly | QIODevice::Truncate))
        marker.close();
}

void AutoSaveHandler::endSave()
{
    QFile::remove(saveMarkerPath());
}

// The journal starts afresh before the copy is replaced: a crash in between leaves no journal
// to replay on a copy that is gone or half written.
void AutoSaveHandler::onSaved()
{
    if (m_package)
        return m_package->onSaved();
    QMutexLocker locker(&m_mutex);
    resetJournalNow();
    refreshBackupCopy();
}

void AutoSaveHandler::onSavedAs(const QString& newPath)
{
    QMutexLocker locker(&m_mutex);
    resetJournalNow();
    removeBackupCopy();
    m_sourcePath = newPath;
    refreshBackupCopy();
}

void AutoSaveHandler::recover(DocumentPrompts* prompts)
{
    if (!m_recoveryPrompts)
        m_recoveryPrompts = std::make_unique<RecoveryPrompts>();
    m_recoveryPrompts->setTarget(prompts);
    m_cancelRecovery = false;
    m_unusableBlock = -1;

    auto* document = new DocumentDetail(nullptr);
    document->setPrompts(m_recoveryPrompts.get());
    {
        QMutexLocker locker(&m_mutex);
        m_recovered = document;
        m_blockIndex.clear();
        m_pinned.clear();
        m_owners.clear();
    }
    // Replayed items reach the backup folder through the document's handler.
    document->setAutoSaveHandler(shared_from_this());
    connect(document, &DocumentDetail::openResultNotify, this,
            [this, document](bool opened) { onRecoveryOpened(document, opened); });
    // Opened as every document is: attempts on the worker, their outcome and any password prompt
    // on this thread, so that the worker never waits for this thread.
    // The copy is opened only as a regular file: a link or FIFO in its place is refused.
    if (!isPlainFile(backupCopyPath()) || !document->openDocument(backupCopyPath(), false, QString(), true))
        QMetaObject::invokeMethod(
            this, [this, document]() { onRecoveryOpened(document, false); }, Qt::QueuedConnection);
}

void AutoSaveHandler::cancelRecovery()
{
    m_cancelRecovery = true;
}

int AutoSaveHandler::unusableBlock() const
{
    return m_unusableBlock;
}

void AutoSaveHandler::onRecoveryOpened(DocumentDetail* document, bool opened)
{
    disconnect(document, &DocumentDetail::openResultNotify, this, nullptr);
    if (!opened) {
        dropRecovered(document);
        emit errorNotify();
        return;
    }
    document->markAutoSaved();
    document->setSourceFolder(restoredFolder(sourcePath()));
    replayNext(document, std::make_shared<Replay>());
}

// One block a worker task, the next queued from here: a cancel takes effect between blocks, and
// the worker is free for other work in between.
void AutoSaveHandler::replayNext(DocumentDetail* document, const std::shared_ptr<Replay>& replay)
{
    if (m_cancelRecovery) {
        dropRecovered(document);
        emit cancelledNotify();
        return;
    }
    const Ptr self = shared_from_this();
    DocumentWorker::instance()->enqueue(
        -1, DocumentWorker::GeneralRequest,
        [self, document, replay]() {
            const ReplayStep step = self->runRecovery(document, *replay);
            QMetaObject::invokeMethod(
                self.get(), [self, document, replay, step]() { self->onReplayed(document, replay, step); },
                Qt::QueuedConnection);
        },
        QVariant(), DocumentWorker::Normal, false);
}

// On the worker. A block that cannot be read or applied ends the replay: the blocks before it
// make the document, the journal goes on from the last of them.
AutoSaveHandler::ReplayStep AutoSaveHandler::runRecovery(DocumentDetail* document, Replay& replay)
{
    ReplayStep step = ReplayStep::End;
    if (!replay.file) {
        replay.file = std::make_unique<QFile>(journalPath());
        if (openPlainFile(*replay.file, QIODevice::ReadOnly) && replay.file->size() > 0) {
            replay.data.setDevice(replay.file.get());
            replay.stream.skipHeader();
        }
    }
    std::optional<AutoSaveStream::PositionedBlock> next = std::move(replay.waiting);
    replay.waiting.reset();
    if (next || (replay.data.device() && !replay.data.atEnd())) {
        if (!next)
            next = replay.stream.nextBlock();
        step = next ? replayBlock(document, replay, *next) : ReplayStep::Unusable;
        if (step != ReplayStep::Unusable)
            return step;
    }
    replay.data.setDevice(nullptr);
    replay.file.reset();
    if (step == ReplayStep::Unusable) {
        QMutexLocker locker(&m_mutex);
        dropUnreplayedBlocksNow();
    }
    // Replayed insertions and removals change the number of pages.
    if (const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> pages = document->pdfPages())
        document->setPageCount(pages->GetCount());
    return step;
}

// A block whose target the document (or the body it names) does not have ends the replay as a
// damaged one.
AutoSaveHandler::ReplayStep AutoSaveHandler::replayBlock(DocumentDetail* document, Replay& replay,
                                                         const AutoSaveStream::PositionedBlock& read)
{
    const QString body = read.block.value(kBodyKey).toString();
    DocumentDetail* target = document;
    if (!body.isEmpty()) {
        const auto found = replay.bodies.find(body);
        if (found == replay.bodies.end()) {
            replay.waiting = read;
            return ReplayStep::NeedsBody;
        }
        target = found->second;
    }
    const int type = read.block.value(AutoSaveItem::kTypeKey).toInt();
    const AutoSaveItem::Ptr item = target ? createItem(type, target, read.block) : nullptr;
    if (!item || !item->apply())
        return ReplayStep::Unusable;
    // Replayed insertions and removals change the number of pages of a body's document.
    if (target != document) {
        if (const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> pages = target->pdfPages())
            target->setPageCount(pages->GetCount());
    }
    QMutexLocker locker(&m_mutex);
    m_blockIndex.append(qMakePair(read.position, read.length));
    m_pinned.append(type == AutoSaveItem::RemovePageType);
    m_owners.append(body);
    return ReplayStep::Applied;
}

// The body of the restored package that the waiting block names, in a document of its own as
// its tab shows it; the package's own body is the restored document itself.
void AutoSaveHandler::openRecoveredBody(DocumentDetail* document, Replay& replay)
{
    const QString name = replay.waiting ? replay.waiting->block.value(kBodyKey).toString() : QString();
    DocumentDetail*& opened = replay.bodies[name];
    const nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody> body =
        DocumentNames::bodyNamed(document->pdfDocument().get(), name);
    if (!body)
        return;
    if (document->showsBody(body)) {
        opened = document;
        return;
    }
    auto* shown = new DocumentDetail(nullptr, body, document);
    shown->setPrompts(m_recoveryPrompts.get());
    if (!shown->loadByDocBody()) {
        delete shown;
        return;
    }
    shown->markAutoSaved();
    shown->setSourceFolder(restoredFolder(sourcePath()));
    shown->setAutoSaveHandler(bodyJournal(name));
    opened = shown;
    m_recoveredBodies << shown;
}

void AutoSaveHandler::onReplayed(DocumentDetail* document, const std::shared_ptr<Replay>& replay, ReplayStep step)
{
    if (step == ReplayStep::NeedsBody) {
        openRecoveredBody(document, *replay);
        replayNext(document, replay);
        return;
    }
    if (step == ReplayStep::Applied) {
        emit restoreOneNotify();
        replayNext(document, replay);
        return;
    }
    if (step == ReplayStep::Unusable) {
        m_unusableBlock = blockIndex().size();
        spdlog::warn("自动保存记录第{}块无法恢复，恢复到此为止：{}", m_unusableBlock + 1, sourcePath().toStdString());
    }
    emit finishNotify();
}

// The document of a recovery that did not finish goes, the documents of its bodies before it;
// the backup folder stays as it was.
void AutoSaveHandler::dropRecovered(DocumentDetail* document)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_recovered == document)
            m_recovered = nullptr;
        m_blockIndex.clear();
        m_pinned.clear();
        m_owners.clear();
    }
    for (DocumentDetail* body : qAsConst(m_recoveredBodies)) {
        body->setAutoSaveHandler(nullptr);
        body->setPrompts(nullptr);
        body->deleteLater();
    }
    m_recoveredBodies.clear();
    document->setAutoSaveHandler(nullptr);
    document->setPrompts(nullptr);
    document->deleteLater();
}

void AutoSaveHandler::dropUnreplayedBlocksNow()
{
    QFile file(m_journalPath);
    if (!openJournalNow(file))
        return;
    const qint64 end = m_blockIndex.isEmpty() ? qint64(AutoSaveStream::kHeaderSize)
                                              : m_blockIndex.last().first + m_blockIndex.last().second;
    file.resize(end);
    writeHeader(file, 1, m_blockIndex.size());
}

DocumentDetail* AutoSaveHandler::takeRecoveredDocument()
{
    QMutexLocker locker(&m_mutex);
    DocumentDetail* document = m_recovered;
    m_recovered = nullptr;
    return document;
}

QList<DocumentDetail*> AutoSaveHandler::takeRecoveredBodies()
{
    QList<DocumentDetail*> bodies;
    bodies.swap(m_recoveredBodies);
    return bodies;
}

AutoSaveItem::Ptr AutoSaveHandler::createItem(int type, DocumentDetail* document, const AutoSaveBlock& block)
{
    switch (type) {
    case AutoSaveItem::AddAnnotType:
        return std::make_shared<AutoSaveAddAnnotItem>(document, block);
    case AutoSaveItem::ModifyAnnotType:
        return std::make_shared<AutoSaveModifyAnnotItem>(document, block);
    case AutoSaveItem::RemoveAnnotType:
        return std::make_shared<AutoSaveRemoveAnnotItem>(document, block);
    case AutoSaveItem::PageCropType:
        return std::make_shared<AutoSavePageCorpItem>(document, block);
    case AutoSaveItem::InsertBlankPageType:
        return std::make_shared<AutoSaveInsertBlankPageItem>(document, block);
    case AutoSaveItem::InsertDocumentPageType:
        return std::make_shared<AutoSaveInsertDocumentPageItem>(document, block);
    case AutoSaveItem::RemovePageType:
        return std::make_shared<AutoSaveRemovePageItem>(document, block);
    case AutoSaveItem::RotatePageType:
        return std::make_shared<AutoSaveRotatePageItem>(document, block);
    case AutoSaveItem::MovePageType:
        return std::make_shared<AutoSaveMovePageItem>(document, block);
    case AutoSaveItem::WatermarkType:
        return std::make_shared<AutoSaveWatermarkItem>(document, block);
    default:
        spdlog::warn("AutoSaveItem cannot handle type: {}", type);
        return nullptr;
    }
}

bool AutoSaveHandler::isJournalRelativePath(const QString& relative)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}/[^/\\\\]+$"));
    if (!form.match(relative).hasMatch())
        return false;
    const QString name = relative.section(QLatin1Char('/'), 1);
    return name != QLatin1String(".") && name != QLatin1String("..");
}

QString AutoSaveHandler::resolveJournalPath(const QString& relative) const
{
    if (!isJournalRelativePath(relative))
        return QString();
    const QString folder = backupDir();
    const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(relative));
    const QString root = QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/');
    if (!path.startsWith(root))
        return QString();
    // A link may not lead out of the backup folder.
    const QFileInfo info(path);
    if (info.exists()) {
        const QString canonicalRoot = QDir(folder).canonicalPath() + QLatin1Char('/');
        if (!info.canonicalFilePath().startsWith(canonicalRoot))
            return QString();
    }
    return path;
}
