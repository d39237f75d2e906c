/*
 * Tracks which files are in use, compares files on disk and closes the files of a document. Each
 * FileClaim raises a count for its path in one table shared under a mutex, and the last claim of a
 * path removes the entry and its shadow document. Paths are matched by canonical name or by device
 * and inode, so symbolic and hard links to a claimed file are found too.
 */
#include "document/DocumentFiles.h"

#include "document/ShadowDocManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

namespace {

QMutex g_claimMutex;
QHash<QString, int> g_claims;

QString canonicalPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist; the cleaned absolute path lets a
    // target not yet written be compared as well.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Whether two existing names are one file: a hard link is a second name of it.
bool oneFile(const QString& a, const QString& b)
{
    struct stat first;
    struct stat second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

DiskStamp DiskStamp::of(const QString& path)
{
    DiskStamp stamp;
    struct stat info;
    // A missing path or anything but a regular file, such as a folder, gives the default stamp.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return stamp;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
    // Nanoseconds in one number: 2 s and 5 ns give 2000000005.
    stamp.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

bool DiskStamp::operator==(const DiskStamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified
        && changed == other.changed;
}

FileClaim::FileClaim(const QString& path) : m_path(path)
{
    QMutexLocker locker(&g_claimMutex);
    ++g_claims[m_path];
}

FileClaim::~FileClaim()
{
    {
        QMutexLocker locker(&g_claimMutex);
        const auto entry = g_claims.find(m_path);
        // With two claims on a path, the first to go lowers the count to 1 and stops here.
        if (entry == g_claims.end() || --entry.value() > 0)
            return;
        g_claims.erase(entry);
    }
    // Runs after the inner block has released the mutex, so the shadow manager is not called with
    // the table locked.
    if (ShadowDocManager* shadows = ShadowDocManager::existingInstance())
        shadows->removeShadowDocument(m_path);
}

bool FileClaim::isClaimed(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString wanted = canonicalPath(path);
    QMutexLocker locker(&g_claimMutex);
    for (auto it = g_claims.cbegin(); it != g_claims.cend(); ++it) {
        if (it.key() == path || canonicalPath(it.key()) == wanted || oneFile(it.key(), path))
            return true;
    }
    return false;
}

bool FileClaim::sameFile(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && (a == b || canonicalPath(a) == canonicalPath(b) || oneFile(a, b));
}

DocumentFiles::~DocumentFiles()
{
    if (document) {
        const bool closed = document->Close();
        qDebug() << "Close Doc:" << path << ", RetVal:" << (closed ? "true" : "false");
    }
    if (source)
        source->close();
    if (workingStream)
        workingStream->close();
    // Comes last, once the document and both streams are closed.
    if (!removeOnClose.isEmpty())
        QFile::remove(removeOnClose);
}
