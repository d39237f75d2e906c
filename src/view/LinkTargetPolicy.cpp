#include "view/LinkTargetPolicy.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

namespace LinkTargetPolicy {

QUrl webAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QUrl();
    QUrl url(trimmed, QUrl::StrictMode);
    // An address without a scheme ("www.example.com") is taken as a web address; anything
    // that reads as a local path stays refused below.
    if (url.isValid() && url.scheme().isEmpty())
        url = QUrl::fromUserInput(trimmed);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isLocalFile())
        return QUrl();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return QUrl();
        return url;
    }
    if (scheme == QLatin1String("mailto") && !url.path().isEmpty())
        return url;
    return QUrl();
}

QString mediaFile(const QString& path, const QString& documentFolder)
{
    QString local = path.trimmed();
    if (local.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        local = QUrl(local).toLocalFile();
    if (local.isEmpty())
        return QString();
    const QFileInfo info(QDir(documentFolder).absoluteFilePath(local));
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());

    static const QStringList kRefusedSuffixes = {
        QStringLiteral("desktop"), QStringLiteral("sh"),   QStringLiteral("bash"), QStringLiteral("zsh"),
        QStringLiteral("csh"),     QStringLiteral("ksh"),  QStringLiteral("py"),   QStringLiteral("pl"),
        QStringLiteral("rb"),      QStringLiteral("php"),  QStringLiteral("js"),   QStringLiteral("jar"),
        QStringLiteral("exe"),     QStringLiteral("com"),  QStringLiteral("bat"),  QStringLiteral("cmd"),
        QStringLiteral("vbs"),     QStringLiteral("ps1"),  QStringLiteral("run"),  QStringLiteral("bin"),
        QStringLiteral("appimage"), QStringLiteral("deb"), QStringLiteral("rpm"),  QStringLiteral("msi"),
    };
    if (kRefusedSuffixes.contains(info.suffix().toLower()))
        return QString();
    if (info.isDir() || (info.exists() && info.isExecutable()))
        return QString();

    static const QStringList kRefusedTypes = {
        QStringLiteral("application/x-executable"), QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-desktop"),    QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-msdownload"), QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-java-archive"),
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const QString& refused : kRefusedTypes) {
        if (type.inherits(refused))
            return QString();
    }
    if (type.name().contains(QLatin1String("script")))
        return QString();
    return absolute;
}

} // namespace LinkTargetPolicy
