#pragma once

#include <QString>
#include <QStringList>

// Where the program's files live. Nothing here depends on the current folder.
//
// The program's own files (the resource file "Lexvane.rcc", "Assets/QSS/", "Assets/Doc/") are
// read beside the binary when they are there (a build tree), else from the installation's share
// folder. Everything the program writes keeps the relative name it has in the program layout
// but lives in the user's own folders:
// - "config/…" and "Settings/…" in the configuration folder ($XDG_CONFIG_HOME/Lexvane);
// - "Logs/…", "TempFile/…" and "ShadowDocs/…" in the cache folder ($XDG_CACHE_HOME/Lexvane);
// - anything else ("Backup/…") in the data folder ($XDG_DATA_HOME/Lexvane).
namespace AppPaths {

// The user's folders of the program; each is created when it is asked for. They and every
// folder made in them through this interface are the user's alone (0700).
QString configDir();
QString dataDir();
QString cacheDir();

// The absolute path of a writable file or folder named by its place in the program layout
// ("Settings/Document/DisplayState.json"). An absolute path is answered unchanged.
QString writablePath(const QString& relative);

// writablePath, with the folder that holds the file created.
QString writableFile(const QString& relative);

// The absolute path of one of the program's own files, read-only ("Assets/QSS"). Beside the
// binary when present there, else in the installation's share folder; when it is nowhere, the
// path it would have in the share folder.
QString assetPath(const QString& relative);

// The folder that holds the program's own files.
QString assetDir();

// Replaces the folders searched for the program's own files (absolute paths, in order); the
// browser plug-in, whose binary is the browser's, reads them from its installation.
void setAssetRoots(const QStringList& roots);

} // namespace AppPaths
