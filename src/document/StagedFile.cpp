#include "document/StagedFile.h"

#include "app/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString stagedName(const QString& target)
{
    return target + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part");
}

// Whether path still names the file open as fd.
bool names(int fd, const QString& path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::lstat(encoded(path).constData(), &named) == 0
        && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}

// A new file under a staged name of target, locked before anyone could take it for a
// leftover; -1 when none could be made.
int createNamed(const QString& target, QString* path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString candidate = stagedName(target);
        const int fd =
            ::open(encoded(candidate).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A clean-up that came between the creation and the lock removed the name.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && names(fd, candidate)) {
            *path = candidate;
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// Removes the staged files of target that no running process holds.
void removeStale(const QString& target)
{
    const QFileInfo info(target);
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.[0-9a-f]{12}\\.part$").arg(QRegularExpression::escape(info.fileName())));
    const QDir folder = info.absoluteDir();
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : entries) {
        if (!pattern.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && names(fd, path))
            ::unlink(encoded(path).constData());
        ::close(fd);
    }
}

void syncFolder(const QString& path)
{
    const int fd = ::open(encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Gives fd the permission bits of the file at target, if there is one.
void keepMode(int fd, const QString& target)
{
    struct stat old;
    if (::stat(encoded(target).constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
}

} // namespace

StagedFile::StagedFile(const QString& target) : m_target(target)
{
    const QFileInfo info(target);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        m_target = info.canonicalFilePath();
    // A target that exists must be a file the user may write.
    const QFileInfo existing(m_target);
    if (existing.exists() && !existing.isFile()) {
        m_error = EISDIR;
        return;
    }
    // The cause as the system tells it: a read-only mount refuses the superuser too (EROFS).
    if (existing.exists() && ::access(encoded(m_target).constData(), W_OK) != 0) {
        m_error = errno == EROFS ? EROFS : EACCES;
        return;
    }

    removeStale(m_target);
    // Made like any new file (the process's default permissions).
#ifdef O_TMPFILE
    m_fd = ::open(encoded(existing.absolutePath()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Locked, so that the name it gets on commit is never taken for a leftover.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        close();
#endif
    if (m_fd < 0) {
        m_fd = createNamed(m_target, &m_path);
        if (m_fd < 0)
            m_error = errno;
    }
}

StagedFile::~StagedFile()
{
    if (!m_committed && !m_path.isEmpty())
        ::unlink(encoded(m_path).constData());
    close();
}

void StagedFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

nsKestrum::PdfAutoPtr<PDFFileStream> StagedFile::stream() const
{
    if (m_fd < 0 || m_committed)
        return nullptr;
    auto stream = createPDFFileStream(QString());
    return stream->openDescriptor(m_fd, QIODevice::ReadWrite) ? stream : nullptr;
}

bool StagedFile::copyFrom(const QString& source)
{
    if (m_fd < 0 || m_committed)
        return false;
    const int in = ::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const bool done = ::ftruncate(m_fd, 0) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0 && copyFileData(in, m_fd);
    ::close(in);
    return done;
}

// Names the unnamed staged file: the target's name when there is no target yet, else a staged
// name that commit renames over the target.
bool StagedFile::linkIn()
{
    const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_fd);
    const auto linkAs = [&self](const QString& name) {
        return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded(name).constData(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (!QFileInfo::exists(m_target) && linkAs(m_target)) {
        m_path = m_target;
        return true;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString candidate = stagedName(m_target);
        if (linkAs(candidate)) {
            m_path = candidate;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    // The file cannot be named (no /proc): a named copy of it takes its place.
    QString path;
    const int fd = createNamed(m_target, &path);
    if (fd < 0)
        return false;
    keepMode(fd, m_target);
    if (!copyFileData(m_fd, fd) || ::fsync(fd) != 0) {
        ::unlink(encoded(path).constData());
        ::close(fd);
        return false;
    }
    close();
    m_fd = fd;
    m_path = path;
    return true;
}

bool StagedFile::commit()
{
    if (m_fd < 0 || m_committed)
        return false;
    keepMode(m_fd, m_target);
    // rename(2) replaces an existing target in one step.
    if (::fsync(m_fd) != 0 || (m_path.isEmpty() && !linkIn())
        || (m_path != m_target && std::rename(encoded(m_path).constData(), encoded(m_target).constData()) != 0)) {
        m_error = errno;
        return false;
    }
    m_committed = true;
    syncFolder(m_target);
    close();
    return true;
}
