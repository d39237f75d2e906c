#include "view/LinkTargetPolicy.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QStringList>

namespace {

// The suffixes of one kind of inert file, and the content types its files may have.
struct FileKind {
    QStringList suffixes;
    QStringList contentTypes;
};

// Every kind of file the desktop may open for a document. A type here names no program,
// script, web page or macro-enabled office file; types that merely inherit text/plain
// (HTML, SVG, scripts) are not text.
const QList<FileKind>& fileKinds()
{
    static const QList<FileKind> kinds = {
        {{"txt", "csv"}, {"text/plain", "text/csv"}},
        {{"pdf"}, {"application/pdf"}},
        {{"ofd"}, {"application/ofd", "application/zip"}},
        {{"rtf"}, {"application/rtf"}},
        {{"odt", "ods", "odp", "docx", "xlsx", "pptx"},
         {"application/zip", "application/vnd.oasis.opendocument.text",
          "application/vnd.oasis.opendocument.spreadsheet", "application/vnd.oasis.opendocument.presentation",
          "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
          "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
          "application/vnd.openxmlformats-officedocument.presentationml.presentation"}},
        {{"doc", "xls", "ppt"},
         {"application/x-ole-storage", "application/msword", "application/vnd.ms-excel",
          "application/vnd.ms-powerpoint"}},
        {{"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp"},
         {"image/png", "image/jpeg", "image/gif", "image/bmp", "image/tiff", "image/webp"}},
        {{"mp3", "wav", "ogg", "oga", "flac", "m4a", "mp4", "m4v", "webm", "mkv", "avi", "mov", "mpg", "mpeg"},
         {"audio/mpeg", "audio/x-wav", "audio/ogg", "application/ogg", "audio/x-vorbis+ogg", "audio/x-opus+ogg",
          "audio/x-flac+ogg", "video/ogg", "video/x-theora+ogg", "audio/flac", "audio/mp4", "video/mp4",
          "video/webm", "audio/webm", "application/x-matroska", "video/x-matroska", "audio/x-matroska",
          "video/x-msvideo", "video/quicktime", "video/mpeg"}},
    };
    return kinds;
}

// The content types a file with the suffix may have (canonical names); empty when the
// suffix is no inert kind.
QSet<QString> contentTypesFor(const QString& suffix)
{
    static const QHash<QString, QSet<QString>> bySuffix = [] {
        const QMimeDatabase db;
        QHash<QString, QSet<QString>> table;
        for (const FileKind& kind : fileKinds()) {
            QSet<QString> names;
            for (const QString& name : kind.contentTypes) {
                const QMimeType type = db.mimeTypeForName(name);
                names.insert(type.isValid() ? type.name() : name);
            }
            for (const QString& each : kind.suffixes)
                table.insert(each, names);
        }
        return table;
    }();
    return bySuffix.value(suffix.toLower());
}

// Whether what the file holds is what its suffix says: an empty file holds nothing that
// could run. Only regular files are read (a pipe would block).
bool contentAgrees(const QFileInfo& info, const QSet<QString>& contentTypes)
{
    if (!info.isFile())
        return false;
    if (info.size() == 0)
        return true;
    const QMimeType content = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent);
    return contentTypes.contains(content.name());
}

} // namespace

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
    QFileInfo info(QDir(documentFolder).absoluteFilePath(local));
    // A link is judged, and handed on, as the file it points to.
    if (info.exists())
        info.setFile(info.canonicalFilePath());
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());

    const QSet<QString> contentTypes = contentTypesFor(info.suffix());
    if (contentTypes.isEmpty())
        return QString();
    if (!info.exists())
        return absolute; // nothing there that could run; the opener finds nothing either
    if (info.isExecutable() || !contentAgrees(info, contentTypes))
        return QString();
    return absolute;
}

} // namespace LinkTargetPolicy
