#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;
class QMimeData;
class QUrl;

// File and folder helpers. Paths use "/" as separator.
bool fileExists(const QString& path);
bool removeFile(const QString& path);
QString fileName(const QString& path);
QString fileBaseName(const QString& path);
QString parentDirName(const QString& path);
QString joinPath(const QString& folder, const QString& name);
// The folder of the program file (read-only when installed).
QString applicationDir();
// A relative path names a place of the program layout in the user's folders (AppPaths).
bool makeDir(const QString& path);
bool removeDir(const QString& path);
bool makeParentDir(const QString& filePath);
bool copyFile(const QString& source, const QString& destination);
// Copies everything readable from the descriptor `from` (from its start) to `to` at its present
// offset: shared extents where the file system allows, else an in-kernel copy, else read and write.
bool copyFileData(int from, int to);
// A new file at destination (which must not exist), the user's alone (0600), with source's
// content; nothing is left behind when the copy fails.
bool copyPrivateFile(const QString& source, const QString& destination);
bool createFile(const QString& path);
QByteArray fileMd5(const QString& path);

// Files of the program's private folders (the backups), which outside input may have replaced.
// openPlainFile opens the file named by file.fileName() only when it is a regular file itself:
// a link is not followed, and a link, FIFO, socket or device is refused at once, never waited
// on. A mode that writes creates a missing file, owner-only.
bool openPlainFile(QFile& file, QIODevice::OpenMode mode);
// Whether path names a regular file itself (not a link to one); for paths another part opens.
bool isPlainFile(const QString& path);

// Named locations.
QString tempLocationPath(const QString& name);
QString desktopPath(const QString& name);
QString appDataPath(const QString& name);

// A file of the user's own configuration folder; the folder is created when missing.
QString userConfigPath(const QString& name);

// The user's private folder inside the system temporary folder (mode 0700, owned by the
// user). A planted link or a folder of another owner is never used: a fresh private folder
// is made for the process instead. Empty only when no folder could be made at all.
QString privateTempDir();

// Temporary folders inside privateTempDir(); each call creates the folder and answers its
// path (ending in "/") followed by name.
QString attachmentTempDir(const QString& name);
QString newCreateTempDir(const QString& name);
QString downloadTempDir(const QString& name);
void removeTempDirs();

// "1.50 KB" and the like.
QString formatFileSize(double bytes);

// Picking dropped files out of drag-and-drop data.
bool forEachUrl(const QMimeData* data, std::function<bool(const QUrl&)> test);
bool forFirstUrl(const QMimeData* data, std::function<bool(const QUrl&)> test);
bool forEachLocalFile(const QMimeData* data, std::function<void(const QString&)> onFile,
                      const QStringList& suffixes);
bool forOneLocalFile(const QMimeData* data, std::function<void(const QString&)> onFile,
                     const QStringList& suffixes);

// The program's own files and folders in the user's folders are the user's alone.
// Creates path and every missing folder above it, each with mode 0700; folders that exist
// keep their mode.
bool makePrivateDir(const QString& path);
// Creates the file, empty and with mode 0600, when it is missing; an existing file is left
// as it is.
bool createPrivateFile(const QString& path);
// Gives an existing file mode 0600, a folder 0700.
bool restrictToOwner(const QString& path);
// Replaces the file at path with bytes, atomically; the file has mode 0600, also while it
// is written.
bool savePrivateFile(const QString& path, const QByteArray& bytes);
