#include "app/FolderRecords.h"

#include "app/AppPaths.h"
#include "app/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QUuid>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record: "all" or "empty", a line break and the folder's path as the file system spells it.
const QString kSuffix = QStringLiteral(".folder");

QString recordsDir()
{
    return AppPaths::writablePath(QStringLiteral("TempFile/Unfinished"));
}

// Whether path still names the file open as fd.
bool stillNames(int fd, const QByteArray& path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_ino == named.st_ino
        && opened.st_dev == named.st_dev;
}

// A killed process's record, locked by this process while its folder is dealt with.
struct LeftRecord {
    QByteArray file;
    int fd = -1;
    QByteArray leftover;
    QString path;
};

// Removes the folder of a record as the record says.
void removeLeftFolder(const LeftRecord& record)
{
    struct stat st;
    // Only a folder of the user's own, never a link to one; links inside are removed, not followed.
    if (record.path.isEmpty() || !QDir::isAbsolutePath(record.path)
        || ::lstat(QFile::encodeName(record.path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || st.st_uid != ::geteuid())
        return;
    if (record.leftover == "all")
        QDir(record.path).removeRecursively();
    else if (record.leftover == "empty")
        QDir().rmdir(record.path);
}

} // namespace

FolderRecord::FolderRecord(const QString& path, Leftover leftover)
{
    const QString folder = recordsDir();
    if (!makePrivateDir(folder))
        return;
    const QByteArray record = QByteArray(leftover == Everything ? "all\n" : "empty\n") + QFile::encodeName(path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString file = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::Id128) + kSuffix);
        const QByteArray name = QFile::encodeName(file);
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return;
        // A start that came between the creation and the lock took the empty record away.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNames(fd, name)) {
            ::close(fd);
            continue;
        }
        QFile out;
        const bool written = out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
            && out.write(record) == record.size() && out.flush() && ::fsync(fd) == 0;
        out.close();
        if (!written) {
            ::unlink(name.constData());
            ::close(fd);
            return;
        }
        m_file = file;
        m_fd = fd;
        return;
    }
}

FolderRecord::~FolderRecord()
{
    if (m_fd < 0)
        return;
    ::unlink(QFile::encodeName(m_file).constData());
    ::close(m_fd);
}

void removeLeftFolders()
{
    const QDir folder(recordsDir());
    const QStringList names = folder.entryList({QLatin1Char('*') + kSuffix}, QDir::Files | QDir::Hidden);
    QList<LeftRecord> records;
    for (const QString& name : names) {
        LeftRecord record;
        record.file = QFile::encodeName(folder.filePath(name));
        record.fd = ::open(record.file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (record.fd < 0)
            continue;
        // A record that can be locked belongs to a process that is gone.
        QFile in;
        if (::flock(record.fd, LOCK_EX | LOCK_NB) != 0 || !stillNames(record.fd, record.file)
            || !in.open(record.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            ::close(record.fd);
            continue;
        }
        const QByteArray text = in.read(1 << 16);
        const int end = text.indexOf('\n');
        if (end >= 0) {
            record.leftover = text.left(end);
            record.path = QFile::decodeName(text.mid(end + 1));
        }
        records.append(record);
    }
    // Staging folders go before the folders they may have been made in, which go when empty;
    // inner folders before outer ones.
    std::stable_sort(records.begin(), records.end(), [](const LeftRecord& a, const LeftRecord& b) {
        if ((a.leftover == "all") != (b.leftover == "all"))
            return a.leftover == "all";
        return a.path.size() > b.path.size();
    });
    for (const LeftRecord& record : qAsConst(records)) {
        removeLeftFolder(record);
        ::unlink(record.file.constData());
        ::close(record.fd);
    }
}
