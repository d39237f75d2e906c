#include "history/AutoSaveHandler.h"

#include "document/DocumentDetail.h"
#include "document/DocumentSession.h"
#include "document/DocumentWorker.h"
#include "history/AutoSaveAnnotItems.h"
#include "history/AutoSavePageItems.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>

const QString AutoSaveHandler::kJournalName = QStringLiteral("restore.bin");

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

void writeHeader(QFile& file, qint32 first, qint32 count)
{
    qint32 words[2] = {first, count};
    file.seek(0);
    file.write(reinterpret_cast<const char*>(words), sizeof(words));
}

} // namespace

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

AutoSaveHandler::~AutoSaveHandler() = default;

QString AutoSaveHandler::sourcePath() const
{
    QMutexLocker locker(&m_mutex);
    return m_sourcePath;
}

QString AutoSaveHandler::backupDir() const
{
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
    QMutexLocker locker(&m_mutex);
    return m_journalPath;
}

QString AutoSaveHandler::backupCopyPath() const
{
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
    if (QFile::copy(m_sourcePath, copy))
        QFile::setPermissions(copy, kOwnerOnly);
}

void AutoSaveHandler::removeBackupCopy()
{
    QMutexLocker locker(&m_mutex);
    QFile::remove(backupCopyPath());
}

AutoSaveHandler::TicketPtr AutoSaveHandler::reserve()
{
    QMutexLocker locker(&m_mutex);
    return TicketPtr(new Ticket(weak_from_this(), m_nextSequence++, m_generation));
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

bool AutoSaveHandler::isFrozen() const
{
    QMutexLocker locker(&m_mutex);
    return m_frozen;
}

QString AutoSaveHandler::snapshotPath() const
{
    QMutexLocker locker(&m_mutex);
    return QDir(m_backupDir).absoluteFilePath(QStringLiteral(".base-") + QFileInfo(m_sourcePath).fileName());
}

// Edits queued on the worker before the ticket are in the snapshot, later ones are not: the
// ticket is reserved where the snapshot is queued.
void AutoSaveHandler::takeBase(DocumentDetail* document)
{
    if (!document || !document->session())
        return;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_frozen || m_baseWanted)
            return;
        m_baseWanted = true;
    }
    const TicketPtr ticket = reserve();
    const QString snapshot = snapshotPath();
    const Ptr self = shared_from_this();
    // Dropped unrun (the document closed), the task takes the ticket with it: the turn is skipped.
    DocumentWorker::instance()->enqueue(
        document->id(), DocumentWorker::GeneralRequest,
        [self, ticket, document, snapshot]() {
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

void AutoSaveHandler::answer(const TicketPtr& ticket, const Pending& pending)
{
    if (!ticket || ticket->m_answered)
        return;
    ticket->m_answered = true;
    answer(ticket->m_sequence, pending);
}

// Operations answered out of turn wait for the ones reserved before them.
void AutoSaveHandler::answer(quint64 sequence, const Pending& pending)
{
    QString toldPath;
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
    }
    if (!toldPath.isEmpty()) {
        spdlog::info("自动保存已暂停：{}", toldPath.toStdString());
        emit pausedNotify(toldPath);
    }
}

void AutoSaveHandler::apply(const Pending& pending)
{
    switch (pending.operation) {
    case Operation::Write:
        writeNow(pending.item);
        break;
    case Operation::RemoveLast:
        removeLastNow();
        break;
    case Operation::Freeze:
        freezeNow();
        break;
    case Operation::Base:
        setBaseNow(pending);
        break;
    case Operation::Skip:
        break;
    }
}

void AutoSaveHandler::freezeNow()
{
    if (m_frozen)
        return;
    m_frozen = true;
    m_pauseToTell = true;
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
    if (!m_frozen || pending.snapshot.isEmpty()) {
        QFile::remove(pending.snapshot);
        return;
    }
    QFile journal(m_journalPath);
    if (!openJournalNow(journal)) {
        QFile::remove(pending.snapshot);
        return;
    }
    writeHeader(journal, 1, 0);
    journal.resize(AutoSaveStream::kHeaderSize);
    journal.close();
    m_blockIndex.clear();
    m_pinned.clear();

    const QString copy = backupCopyPath();
    if (std::rename(QFile::encodeName(pending.snapshot).constData(), QFile::encodeName(copy).constData()) != 0) {
        spdlog::warn("自动保存无法换上新的基准：{}", copy.toStdString());
        QFile::remove(pending.snapshot);
        return; // stays paused, on the old copy with an empty journal
    }
    QFile::setPermissions(copy, kOwnerOnly);
    m_frozen = false;
    m_ownBase = true;
    spdlog::info("自动保存已恢复：{}", m_sourcePath.toStdString());
}

void AutoSaveHandler::writeNow(const AutoSaveItem::Ptr& item)
{
    if (m_frozen)
        return;
    item->insert(AutoSaveItem::kTypeKey, AutoSaveValue::of(item->typeId()));
    const QByteArray bytes = AutoSaveStream::serialize(*item);

    qint64 position = AutoSaveStream::kHeaderSize;
    if (!m_blockIndex.isEmpty())
        position = m_blockIndex.last().first + m_blockIndex.last().second;
    else
        position = qMax<qint64>(position, QFileInfo(m_journalPath).size());
    m_blockIndex.append(qMakePair(position, qint64(bytes.size())));
    m_pinned.append(item->typeId() == AutoSaveItem::RemovePageType);
    updateBlockCountNow(+1);

    QFile file(m_journalPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(bytes);
    file.close();
}

void AutoSaveHandler::removeLastNow()
{
    if (m_frozen)
        return;
    if (m_blockIndex.isEmpty()) {
        // The undone edit is in the base the journal took: the journal cannot take it back.
        if (m_ownBase)
            freezeNow();
        return;
    }
    if (m_pinned.value(m_blockIndex.size() - 1)) {
        // The last block is not this undo's: the journal cannot follow the stack any more.
        freezeNow();
        return;
    }
    const qint64 position = m_blockIndex.last().first;
    updateBlockCountNow(-1);
    QFile file(m_journalPath);
    if (file.open(QIODevice::ReadWrite))
        file.resize(position);
    m_blockIndex.removeLast();
    m_pinned.removeLast();
}

QPair<qint32, qint32> AutoSaveHandler::readHeader() const
{
    QMutexLocker locker(&m_mutex);
    QFile file(m_journalPath);
    qint32 words[2] = {1, 0};
    if (!file.open(QIODevice::ReadOnly) || file.read(reinterpret_cast<char*>(words), sizeof(words)) != sizeof(words))
        return qMakePair(1, 0);
    return qMakePair(words[0], words[1]);
}

void AutoSaveHandler::updateBlockCount(int delta)
{
    QMutexLocker locker(&m_mutex);
    updateBlockCountNow(delta);
}

bool AutoSaveHandler::openJournalNow(QFile& file) const
{
    const bool existed = file.exists();
    if (!file.open(QIODevice::ReadWrite))
        return false;
    if (!existed)
        file.setPermissions(kOwnerOnly);
    return true;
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
    writeHeader(file, words[0], words[1] + delta);
}

QVector<QPair<qint64, qint64>> AutoSaveHandler::blockIndex() const
{
    QMutexLocker locker(&m_mutex);
    return m_blockIndex;
}

void AutoSaveHandler::resetJournalNow()
{
    m_frozen = false;
    m_baseWanted = false;
    m_ownBase = false;
    ++m_generation;
    QFile::remove(m_journalPath);
    m_blockIndex.clear();
    m_pinned.clear();
}

void AutoSaveHandler::onSaved()
{
    QMutexLocker locker(&m_mutex);
    refreshBackupCopy();
    resetJournalNow();
}

void AutoSaveHandler::onSavedAs(const QString& newPath)
{
    QMutexLocker locker(&m_mutex);
    removeBackupCopy();
    m_sourcePath = newPath;
    refreshBackupCopy();
    resetJournalNow();
}

void AutoSaveHandler::recover(DocumentPrompts* prompts)
{
    auto* document = new DocumentDetail(nullptr);
    if (prompts)
        document->setPrompts(prompts);
    {
        QMutexLocker locker(&m_mutex);
        m_recovered = document;
    }
    // Replayed items reach the backup folder through the document's handler.
    document->setAutoSaveHandler(shared_from_this());
    const Ptr self = shared_from_this();
    DocumentWorker::instance()->enqueue(
        -1, DocumentWorker::GeneralRequest, [self, document]() { self->runRecovery(document); }, QVariant(),
        DocumentWorker::Normal, false);
}

void AutoSaveHandler::runRecovery(DocumentDetail* document)
{
    if (!document->openDocumentSync(backupCopyPath())) {
        {
            QMutexLocker locker(&m_mutex);
            m_recovered = nullptr;
        }
        document->setAutoSaveHandler(nullptr);
        document->deleteLater();
        emit errorNotify();
        return;
    }
    document->markAutoSaved();

    QFile file(journalPath());
    if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
        QDataStream data(&file);
        AutoSaveStream stream(&data);
        stream.skipHeader();
        while (!data.atEnd()) {
            const AutoSaveStream::PositionedBlock read = stream.readBlockWithPos();
            if (stream.status() != AutoSaveStream::Good || read.block.isEmpty())
                break;
            const int type = read.block.value(AutoSaveItem::kTypeKey).toInt();
            if (const AutoSaveItem::Ptr item = createItem(type, document, read.block))
                item->apply();
            emit restoreOneNotify();
            QMutexLocker locker(&m_mutex);
            m_blockIndex.append(qMakePair(read.position, read.length));
            m_pinned.append(type == AutoSaveItem::RemovePageType);
        }
    }
    // Replayed insertions and removals change the number of pages.
    if (const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages> pages = document->pdfPages())
        document->setPageCount(pages->GetCount());
    emit finishNotify();
}

DocumentDetail* AutoSaveHandler::takeRecoveredDocument()
{
    QMutexLocker locker(&m_mutex);
    DocumentDetail* document = m_recovered;
    m_recovered = nullptr;
    return document;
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
