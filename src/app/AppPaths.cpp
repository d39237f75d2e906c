/*
 * Turns names from the program layout into absolute paths, in two separate ways. For files the
 * program writes, writablePath() picks a per-user folder by the first part of the name, and
 * userDir() creates that folder on the way. For files it only reads, assetPath() walks a list of
 * root folders and takes the first hit. That list is shared state: setAssetRoots() replaces it for
 * later lookups, while paths already handed out stay as they were.
 */
#include "app/AppPaths.h"

#include "app/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef LEXVANE_SHARE_FROM_BIN
#define LEXVANE_SHARE_FROM_BIN "../share/lexvane"
#endif
#ifndef LEXVANE_INSTALL_SHARE_DIR
#define LEXVANE_INSTALL_SHARE_DIR "/usr/local/share/lexvane"
#endif

namespace {

const char* const kFolderName = "lexvane";

QString userDir(QStandardPaths::StandardLocation location)
{
    const QString dir = QDir::cleanPath(QStandardPaths::writableLocation(location) + QLatin1Char('/')
                                        + QLatin1String(kFolderName));
    // Also narrows a folder left by an older version, which keeps everything inside private.
    makePrivateDir(dir);
    restrictToOwner(dir);
    return dir;
}

QString binaryDir()
{
    // Without an application object (early start-up) the binary's folder is read from /proc.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Sections 0 to -2 drop the last path part: "/opt/x/bin/app" gives "/opt/x/bin".
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

QStringList& overriddenRoots()
{
    static QStringList roots;
    return roots;
}

QStringList assetRoots()
{
    // An empty override counts as none, so the list is never empty, which assetPath() needs for
    // roots.at(0).
    if (!overriddenRoots().isEmpty())
        return overriddenRoots();
    const QString bin = binaryDir();
    return {bin, QDir::cleanPath(bin + QStringLiteral("/" LEXVANE_SHARE_FROM_BIN)),
            QStringLiteral(LEXVANE_INSTALL_SHARE_DIR)};
}

} // namespace

namespace AppPaths {

QString configDir()
{
    return userDir(QStandardPaths::GenericConfigLocation);
}

QString dataDir()
{
    return userDir(QStandardPaths::GenericDataLocation);
}

QString cacheDir()
{
    return userDir(QStandardPaths::GenericCacheLocation);
}

QString writablePath(const QString& relative)
{
    if (QDir::isAbsolutePath(relative))
        return QDir::cleanPath(relative);
    const QString clean = QDir::cleanPath(relative);
    // The first part is taken after cleaning, so "./Backup" becomes "Backup" and goes to the data
    // folder.
    const QString top = clean.section(QLatin1Char('/'), 0, 0);
    QString root;
    if (top == QLatin1String("config") || top == QLatin1String("Settings"))
        root = configDir();
    else if (top == QLatin1String("Logs") || top == QLatin1String("TempFile") || top == QLatin1String("ShadowDocs"))
        root = cacheDir();
    else
        root = dataDir();
    // Without this case "." would give the root with "/." at its end.
    if (clean == QLatin1String("."))
        return root;
    return root + QLatin1Char('/') + clean;
}

QString writableFile(const QString& relative)
{
    const QString path = writablePath(relative);
    makePrivateDir(QFileInfo(path).absolutePath());
    return path;
}

QString assetPath(const QString& relative)
{
    const QStringList roots = assetRoots();
    for (const QString& root : roots) {
        const QString path = QDir::cleanPath(root + QLatin1Char('/') + relative);
        if (QFileInfo::exists(path))
            return path;
    }
    // In the default list index 1 is the share folder relative to the binary; an override with one
    // folder has no index 1 and uses index 0.
    return QDir::cleanPath(roots.value(1, roots.at(0)) + QLatin1Char('/') + relative);
}

QString assetDir()
{
    return QFileInfo(assetPath(QStringLiteral("Lexvane.rcc"))).absolutePath();
}

void setAssetRoots(const QStringList& roots)
{
    overriddenRoots() = roots;
}

} // namespace AppPaths
