/*
 * Gives each opened file a private copy inside a folder that belongs to this process. The
 * constructor takes a lock file and then makes the folder; copyToShadow() adds one sub-folder per
 * source and records it in m_copies, and removeShadowDocument() undoes one entry. The folder
 * outlives the process: removeStaleFolders() tells abandoned folders from live ones by trying
 * their locks. m_mutex guards m_copies, while m_folder is fixed after construction and read
 * without it.
 */
#include "document/ShadowDocManager.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/FileUtils.h"

#include <spdlog/spdlog.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDefaultRoot = QStringLiteral("ShadowDocs");
const QString kInstancePrefix = QStringLiteral("instance-");
const QString kLockSuffix = QStringLiteral(".lock");

QString uuidHex()
{
    // Id128 gives 32 lowercase hex digits without braces or dashes, the form the patterns in
    // removeStaleFolders() expect; another format would leave old folders unswept.
    return QUuid::createUuid().toString(QUuid::Id128);
}

// A relative folder lies in the user's cache folder, like the default "ShadowDocs".
QString absoluteRoot(const QString& root)
{
    return QDir::cleanPath(QDir(AppPaths::cacheDir()).absoluteFilePath(root));
}

} // namespace

// An exclusive advisory lock on a file, held until the object dies or the process ends
// (the kernel drops it then, whatever way the process ended).
class ShadowDocManager::InstanceLock {
public:
    ~InstanceLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Creates or opens path and takes the lock without waiting; fails when the file was
    // unlinked by someone else before the lock was taken.
    bool acquire(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold
        // the lock after this process ends. O_NOFOLLOW refuses a symbolic link at this name.
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return false;
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            release();
            return false;
        }
        // Between open() and flock() a sweep may have unlinked the file. A lock on that old inode
        // guards nothing, as the name is free for a new file, so the descriptor and the name must
        // still mean the same inode.
        struct stat opened;
        struct stat named;
        if (::fstat(m_fd, &opened) != 0 || ::lstat(name.constData(), &named) != 0
            || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            release();
            return false;
        }
        return true;
    }

    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

ShadowDocManager::ShadowDocManager() : ShadowDocManager(rootFolder()) {}

ShadowDocManager::ShadowDocManager(const QString& root)
{
    const QString base = absoluteRoot(root);
    makePrivateDir(base);
    for (int attempt = 0; attempt < 3 && m_folder.isEmpty(); ++attempt) {
        // The lock is taken before the folder exists; the other way round, a sweep could find the
        // folder unlocked and delete it. A lost lock is retried under a fresh name.
        const QString name = kInstancePrefix + uuidHex();
        auto lock = std::make_unique<InstanceLock>();
        if (!lock->acquire(base + QLatin1Char('/') + name + kLockSuffix))
            continue;
        const QString folder = base + QLatin1Char('/') + name;
        if (!makePrivateDir(folder))
            break;
        m_folder = folder;
        m_lock = std::move(lock);
    }
    if (m_folder.isEmpty())
        spdlog::warn("Working copy folder {} is not usable.", base.toStdString());
}

// Defaulted here because InstanceLock is complete only in this file. It drops the lock but leaves
// the folder for a later sweep.
ShadowDocManager::~ShadowDocManager() = default;

QString ShadowDocManager::folder() const
{
    return m_folder;
}

QString ShadowDocManager::rootFolder()
{
    QString root = AppSettings::instance()->shadowDocDir();
    if (root.trimmed().isEmpty())
        root = kDefaultRoot;
    return absoluteRoot(root);
}

QString ShadowDocManager::shadowPath(const QString& sourcePath, const QString& subFolder) const
{
    // The random sub-folder keeps /a/x.pdf and /b/x.pdf apart although both copies are named
    // x.pdf.
    return m_folder + QLatin1Char('/') + subFolder + QLatin1Char('/') + fileName(sourcePath);
}

bool ShadowDocManager::isTracked(const QString& sourcePath) const
{
    QMutexLocker locker(&m_mutex);
    return m_copies.contains(sourcePath);
}

namespace {

// The engine works on the copy through a read-write stream, so the copy must be writable
// by its owner even when the user's file is not; whatever the file's mode, the copy is the
// user's alone (0600).
bool copyAsWritable(const QString& source, const QString& destination)
{
    return copyPrivateFile(source, destination);
}

} // namespace

QString ShadowDocManager::copyToShadow(const QString& sourcePath)
{
    QMutexLocker locker(&m_mutex);
    if (m_folder.isEmpty() || sourcePath.isEmpty())
        return QString();

    const auto existing = m_copies.constFind(sourcePath);
    if (existing != m_copies.constEnd()) {
        // A known copy is returned as it is, even if the source has changed since; one that has
        // vanished is made again under the same path.
        const QString path = shadowPath(sourcePath, existing.value());
        if (!QFileInfo::exists(path) && !copyAsWritable(sourcePath, path))
            return QString();
        return path;
    }

    const QString subFolder = uuidHex();
    const QString path = shadowPath(sourcePath, subFolder);
    const QString folder = m_folder + QLatin1Char('/') + subFolder;
    makePrivateDir(folder);
    if (QFileInfo::exists(path) || !copyAsWritable(sourcePath, path)) {
        spdlog::warn("Copy Shadow Doc Failed.");
        QDir().rmdir(folder); // only when empty
        return QString();
    }
    spdlog::info("Copy Shadow Doc {} Successfully.", subFolder.toStdString());
    // Recorded only after the copy succeeded, so a failed source is tried afresh next time.
    m_copies.insert(sourcePath, subFolder);
    return path;
}

void ShadowDocManager::removeShadowDocument(const QString& sourcePath)
{
    QMutexLocker locker(&m_mutex);
    const auto entry = m_copies.find(sourcePath);
    if (entry == m_copies.end())
        return;
    removeDir(m_folder + QLatin1Char('/') + entry.value());
    // The entry goes whatever removeDir() achieved; a later request gets a new sub-folder.
    m_copies.erase(entry);
}

void ShadowDocManager::removeStaleFolders()
{
    removeStaleFolders(rootFolder());
}

void ShadowDocManager::removeStaleFolders(const QString& root)
{
    static const QRegularExpression folderName(QStringLiteral("^instance-[0-9a-f]{32}$"));
    static const QRegularExpression lockName(QStringLiteral("^(instance-[0-9a-f]{32})\\.lock$"));

    const QDir dir(absoluteRoot(root));
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // A link named like an instance folder could lead outside root.
        if (entry.isSymLink())
            continue;
        if (folderName.match(name).hasMatch() && entry.isDir()) {
            // acquire() creates a missing lock file, so a folder without one counts as abandoned.
            // flock() also conflicts between two opens in one process, which protects this
            // process's own folder.
            const QString lockPath = dir.filePath(name + kLockSuffix);
            InstanceLock lock;
            if (!lock.acquire(lockPath))
                continue; // its process still runs
            removeDir(entry.absoluteFilePath());
            // Removed while the lock is still held; a process that had opened the old file notices
            // the missing or different inode in acquire().
            QFile::remove(lockPath);
        } else if (const auto match = lockName.match(name); match.hasMatch() && entry.isFile()) {
            if (QFileInfo::exists(dir.filePath(match.captured(1))))
                continue; // handled with its folder
            // A lock file without a folder may belong to a process just starting up, so it is
            // removed only if its lock is free.
            InstanceLock lock;
            if (lock.acquire(entry.absoluteFilePath()))
                QFile::remove(entry.absoluteFilePath());
        }
    }
}
