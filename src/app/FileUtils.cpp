/*
 * Gathers the program's file helpers: path building, private files and folders, copying, and
 * picking local files out of dropped data. The attachment, new-document and download folders hang
 * under privateTempDir, which accepts its usual folder only if that belongs to the effective user
 * and is closed to others, and otherwise falls back to a newly named one. copyPrivateFile runs
 * through copyFileData, which tries sharing the data, then copying in the kernel, then plain reads
 * and writes. Dropped data is handled in two parts: a walk over the URLs, and a test from
 * localFileTest that calls the handler on a match.
 */
#include "app/FileUtils.h"

#include "app/AppPaths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const char* const kAttachmentDir = "Quorvel_Lexvane/AttachmentTempDir/";
const char* const kNewCreateDir = "Quorvel_Lexvane/NewCreateTempDir/";
const char* const kDownloadDir = "Quorvel_Lexvane/DownloadTempDir/";

// True when path is a real folder (not a link) of the effective user, tightened to 0700.
bool isOwnPrivateDir(const QByteArray& path)
{
    // lstat does not follow links, so a link to a folder fails the test below even if its target
    // is the user's.
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QString fallbackPrivateDir(const QString& tempRoot)
{
    // The folder made is remembered for the life of the process and reused while it still passes
    // the check; the mutex keeps two threads from each making one.
    static QMutex mutex;
    static QString made;
    QMutexLocker locker(&mutex);
    if (!made.isEmpty() && isOwnPrivateDir(QFile::encodeName(made)))
        return made;
    // mkdtemp writes the chosen characters over the six X's in place, so the pattern must be a
    // modifiable buffer.
    QByteArray pattern = QFile::encodeName(
        QStringLiteral("%1/lexvane-%2-XXXXXX").arg(tempRoot).arg(::geteuid()));
    if (::mkdtemp(pattern.data()) == nullptr) {
        made.clear();
        return QString();
    }
    made = QFile::decodeName(pattern);
    return made;
}

QString tempSubDir(const char* relative, const QString& name)
{
    const QString root = privateTempDir();
    if (root.isEmpty())
        return QString();
    // relative ends in a slash, so an empty name gives the folder itself; removeTempDirs relies on
    // this.
    const QString folder = QStringLiteral("%1/%2").arg(root, QLatin1String(relative));
    QDir().mkpath(folder);
    return folder + name;
}

} // namespace

bool fileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

bool removeFile(const QString& path)
{
    return QFile::remove(path);
}

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString fileBaseName(const QString& path)
{
    // Cut at the first dot: "report.v2.pdf" gives "report".
    return QFileInfo(path).baseName();
}

QString parentDirName(const QString& path)
{
    return QFileInfo(path).absoluteDir().dirName();
}

QString joinPath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

QString applicationDir()
{
    return QCoreApplication::applicationDirPath();
}

bool makeDir(const QString& path)
{
    const QString absolute = AppPaths::writablePath(path);
    return QFileInfo(absolute).isDir() || QDir().mkpath(absolute);
}

bool removeDir(const QString& path)
{
    return QDir(path).removeRecursively();
}

bool makeParentDir(const QString& filePath)
{
    const QString parent = QFileInfo(filePath).absolutePath();
    QDir().mkpath(parent);
    return QFileInfo(parent).isDir();
}

bool copyFile(const QString& source, const QString& destination)
{
    makeParentDir(destination);
    // An existing destination is left as it is and counts as failure.
    if (QFileInfo::exists(destination))
        return false;
    return QFile::copy(source, destination);
}

namespace {

bool writeAllTo(int fd, const char* data, ssize_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write goes on with the rest; zero bytes written counts as failure, so the loop
        // cannot spin.
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

} // namespace

// Copies the whole source, from its first byte whatever its file position, to the target's current
// position, and leaves the target's position after the data. The caller keeps both descriptors.
bool copyFileData(int from, int to)
{
    struct stat st;
    // -1 when the target has no position, as with a pipe; the clone and the in-kernel copy are
    // then both skipped.
    const off_t start = ::lseek(to, 0, SEEK_CUR);
    // An empty target takes the source's extents whole, where the file system shares them.
    if (start == 0 && ::fstat(to, &st) == 0 && st.st_size == 0 && ::ioctl(to, FICLONE, from) == 0)
        return ::lseek(to, 0, SEEK_END) >= 0;

    off_t offset = 0;
    bool inKernel = start >= 0;
    char buffer[64 * 1024];
    for (;;) {
        if (inKernel) {
            // The source offset is advanced here instead of the descriptor's own position, so
            // pread below can resume at it. Each call asks for up to 1 GiB and may do less.
            const ssize_t n = ::copy_file_range(from, &offset, to, nullptr, size_t(1) << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            // Not offered between these files: the plain copy goes on from where this stopped.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
                return false;
            inKernel = false;
        }
        const ssize_t n = ::pread(from, buffer, sizeof(buffer), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAllTo(to, buffer, n))
            return false;
        offset += n;
    }
}

bool copyPrivateFile(const QString& source, const QString& destination)
{
    makeParentDir(destination);
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes an existing destination a failure, so the unlink after a failed copy does not
    // hit a file that was there before.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // The umask may only have narrowed the mode; made 0600 before any byte lands.
    bool done = ::fchmod(out, 0600) == 0 && copyFileData(in, out);
    // close can report a write error held back until then, so its result counts; it stands first
    // so that it runs even after a failed copy.
    done = ::close(out) == 0 && done;
    ::close(in);
    if (!done)
        ::unlink(to.constData());
    return done;
}

bool createFile(const QString& path)
{
    makeParentDir(path);
    QFile file(path);
    // WriteOnly truncates, so an existing file is emptied.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    return true;
}

// Returns the 16 raw digest bytes, not hex text; a file that cannot be opened gives an empty
// array, an empty file the digest of no data.
QByteArray fileMd5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "file open error.";
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    const qint64 size = file.size();
    qint64 done = 0;
    while (size != 0 && done < size) {
        const QByteArray chunk = file.read(qMin<qint64>(4096, size - done));
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
        done += chunk.size();
    }
    file.close();
    return hash.result();
}

// O_NONBLOCK keeps the open of a FIFO from waiting for its other end; it is cleared once the
// file is known to be regular. Truncation waits for that check too.
bool openPlainFile(QFile& file, QIODevice::OpenMode mode)
{
    if (file.isOpen() || !(mode & (QIODevice::ReadWrite | QIODevice::Append)))
        return false;
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & (QIODevice::WriteOnly | QIODevice::Append);
    // A link as the last path component makes the open fail; links in the folders above it are
    // still followed.
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (writes)
        flags |= O_CREAT;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), flags, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0
        && (!(mode & QIODevice::Truncate) || ::ftruncate(fd, 0) == 0);
    // On success the QFile owns the descriptor and closes it; until then it is closed here.
    if (!plain || !file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool isPlainFile(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString tempLocationPath(const QString& name)
{
    return QStringLiteral("%1/%2").arg(
        QStandardPaths::writableLocation(QStandardPaths::TempLocation), name);
}

QString desktopPath(const QString& name)
{
    return QStringLiteral("%1/%2").arg(
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), name);
}

QString appDataPath(const QString& name)
{
    return QStringLiteral("%1/%2").arg(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), name);
}

QString userConfigPath(const QString& name)
{
    return QStringLiteral("%1/%2").arg(AppPaths::configDir(), name);
}

QString privateTempDir()
{
    const QString tempRoot = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QString dir = QStringLiteral("%1/lexvane-%2").arg(tempRoot).arg(::geteuid());
    const QByteArray encoded = QFile::encodeName(dir);
    // An existing name is accepted for now; the check below decides whether it can be used.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return fallbackPrivateDir(tempRoot);
    if (!isOwnPrivateDir(encoded)) {
        qWarning() << "Refusing temporary folder not owned by the user:" << dir;
        return fallbackPrivateDir(tempRoot);
    }
    return dir;
}

QString attachmentTempDir(const QString& name)
{
    return tempSubDir(kAttachmentDir, name);
}

QString newCreateTempDir(const QString& name)
{
    return tempSubDir(kNewCreateDir, name);
}

QString downloadTempDir(const QString& name)
{
    return tempSubDir(kDownloadDir, name);
}

void removeTempDirs()
{
    for (const QString& folder : {attachmentTempDir(QString()), newCreateTempDir(QString()),
                                  downloadTempDir(QString())}) {
        // Empty when no private folder could be had. The test matters: QDir takes an empty path as
        // the working folder, which removeDir would then delete.
        if (!folder.isEmpty())
            removeDir(folder);
    }
}

QString formatFileSize(double bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    const int lastUnit = int(sizeof(units) / sizeof(units[0])) - 1;

    double value = bytes;
    int unit = 0;
    double remainder = 0;
    if (value >= 1024) {
        do {
            remainder = std::fmod(std::trunc(value), 1024.0);
            value /= 1024;
            ++unit;
        } while (value >= 1024 && unit < lastUnit);
    }

    QString text = QString::number(std::floor(value), 'g', 6);
    if (remainder > 0) {
        // Hundredths of the unit, cut and not rounded. 1536 bytes leave a remainder of 512, and
        // 512 * 100 / 1024 is 50, so "1.50 KB"; 1100 bytes leave 76, which gives 7, padded to
        // "1.07 KB". Exactly 1024 bytes leave nothing and give "1 KB".
        const int decimals = int(remainder * 100 / 1024);
        text += QLatin1Char('.') + QStringLiteral("%1").arg(decimals, 2, 10, QLatin1Char('0'));
    }
    return text + QLatin1Char(' ') + QLatin1String(units[unit]);
}

bool forEachUrl(const QMimeData* data, std::function<bool(const QUrl&)> test)
{
    if (!data || !data->hasFormat(QStringLiteral("text/uri-list")))
        return false;
    bool any = false;
    // The test runs on every URL, even after one has been accepted, since it also handles the
    // file.
    for (const QUrl& url : data->urls()) {
        if (test(url))
            any = true;
    }
    return any;
}

bool forFirstUrl(const QMimeData* data, std::function<bool(const QUrl&)> test)
{
    if (!data || !data->hasFormat(QStringLiteral("text/uri-list")))
        return false;
    for (const QUrl& url : data->urls()) {
        // Stops at the first URL accepted; those after it are not tested.
        if (test(url))
            return true;
    }
    return false;
}

namespace {

std::function<bool(const QUrl&)> localFileTest(std::function<void(const QString&)> onFile,
                                               const QStringList& suffixes)
{
    return [onFile = std::move(onFile), suffixes](const QUrl& url) {
        // Gives an empty string for a URL that is not a local file, such as an http one.
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            return false;
        for (const QString& suffix : suffixes) {
            // A plain comparison of the ending: ".pdf" accepts "A.PDF". An empty suffix list
            // accepts nothing.
            if (path.endsWith(suffix, Qt::CaseInsensitive)) {
                onFile(path);
                return true;
            }
        }
        return false;
    };
}

} // namespace

bool forEachLocalFile(const QMimeData* data, std::function<void(const QString&)> onFile,
                      const QStringList& suffixes)
{
    return forEachUrl(data, localFileTest(std::move(onFile), suffixes));
}

bool forOneLocalFile(const QMimeData* data, std::function<void(const QString&)> onFile,
                     const QStringList& suffixes)
{
    return forFirstUrl(data, localFileTest(std::move(onFile), suffixes));
}

bool makePrivateDir(const QString& path)
{
    const QByteArray name = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    // Walks the path one folder at a time: "/a/b" tries "/a", then "/a/b". A folder that exists
    // already keeps its mode, since mkdir fails on it and chmod is not run.
    for (int end = 1; end <= name.size(); ++end) {
        if (end < name.size() && name.at(end) != '/')
            continue;
        const QByteArray folder = name.left(end);
        // Made 0700 whatever the process's umask.
        if (::mkdir(folder.constData(), 0700) == 0)
            ::chmod(folder.constData(), 0700);
    }
    struct stat st;
    return ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createPrivateFile(const QString& path)
{
    // Without O_EXCL or O_TRUNC, an existing file counts as success and keeps its content and
    // mode.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool restrictToOwner(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return false;
    const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
    return (st.st_mode & 07777) == wanted || ::chmod(name.constData(), wanted) == 0;
}

bool savePrivateFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file beside the target and commit() renames it over the
    // target, so a failed write leaves the old content in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The staged file takes the target's mode, or the umask's for a new file: narrowed before
    // anything is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
