/*
 * Works out the places an export writes to and puts finished output there. The naming functions
 * share one table of suffixes and filters, looked up by export type. ExportMainDialog goes through
 * proposedPath, target, isOpenDocument and existingOutputs before a conversion is set up. On the
 * converter thread a StagingFolder then holds the output until moveOut renames it into place;
 * whatever is still inside goes with the object.
 */
#include "export/ExportOutput.h"

#include "app/FolderRecords.h"
#include "document/DocumentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

namespace exportoutput {

namespace {

struct Format {
    const char* extension;
    const char* filter;
};

const Format& format(ExportInterface::ExportType type)
{
    // The enum value is the index, so the rows must keep the order of ExportType.
    static const Format formats[] = {
        {".docx", "Word(*.docx)"}, {".xlsx", "Excel(*.xlsx)"},     {".pptx", "PowerPoint(*.pptx)"},
        {".jpg", "JPG(*.jpg)"},    {".txt", "TXT(*.txt)"},         {".pdf", "PDF/A-2b(*.pdf)"},
        {".epub", "Epub(*.epub)"}, {".rtf", "RTF(*.rtf)"},         {".html", "HTML(*.html)"},
    };
    // A value outside the enum gets the first or last row instead of reading past the table; Html
    // has to stay the last enumerator for this.
    return formats[qBound(0, int(type), int(ExportInterface::Html))];
}

} // namespace

QString extension(ExportInterface::ExportType type) { return QLatin1String(format(type).extension); }

QString filter(ExportInterface::ExportType type) { return QLatin1String(format(type).filter); }

bool ownsFolder(ExportInterface::ExportType type)
{
    return type == ExportInterface::Photo || type == ExportInterface::Rtf || type == ExportInterface::Html;
}

QString proposedPath(const QString& documentPath, ExportInterface::ExportType type)
{
    const QFileInfo info(documentPath);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.fileName().section(QLatin1Char('.'), 0, 0);
    QString path = stem + extension(type);
    // Exporting an open "/a/report.pdf" as PDF/A first gives "/a/report.pdf" again, so
    // "/a/report-1.pdf" is tried next. Files that merely exist are not skipped here; mayReplace
    // deals with those.
    for (int n = 1; isOpenDocument(path, documentPath); ++n)
        path = stem + QLatin1Char('-') + QString::number(n) + extension(type);
    return path;
}

bool isOpenDocument(const QString& path, const QString& documentPath)
{
    return !path.isEmpty() && (FileClaim::isClaimed(path) || FileClaim::sameFile(path, documentPath));
}

Target target(const QString& chosenPath, ExportInterface::ExportType type)
{
    const QString suffix = extension(type);
    QString stem = QDir::cleanPath(chosenPath);
    // "/a/Report.DOCX" loses its suffix and comes out as "/a/Report.docx", so the output can
    // differ from the chosen name.
    if (stem.endsWith(suffix, Qt::CaseInsensitive))
        stem.chop(suffix.size());
    const QFileInfo info(stem);
    const QString name = info.fileName();
    // "/a/.docx" is only a suffix and leaves no name once that is cut.
    if (chosenPath.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    // "/a/report.html" becomes "/a/report/report.html". File and folder must share the name,
    // because the engine names the HTML file after its folder.
    if (ownsFolder(type))
        return {info.absoluteFilePath() + QLatin1Char('/') + name + suffix, info.absoluteFilePath()};
    return {info.absoluteFilePath() + suffix, info.absolutePath()};
}

QString pageImagePath(const QString& outputPath, int number)
{
    const QFileInfo info(outputPath);
    QString stem = info.filePath();
    if (!info.suffix().isEmpty())
        stem.chop(info.suffix().size() + 1);
    // arg fills the short literal only, so a "%1" in the path stays as it is: "/a/b.v2.jpg" and 3
    // give "/a/b.v2_3.jpg".
    return stem + QStringLiteral("_%1.").arg(number) + info.suffix();
}

QStringList existingOutputs(const QString& outputPath, ExportInterface::ExportType type, int pageCount)
{
    QStringList places;
    if (type == ExportInterface::Photo) {
        for (int number = 1; number <= pageCount; ++number)
            places << pageImagePath(outputPath, number);
    } else {
        places << outputPath;
    }
    QStringList existing;
    // A folder there is not replaced: the export fails as it comes to it.
    for (const QString& place : qAsConst(places)) {
        const QFileInfo info(place);
        // exists() follows links and would miss one whose target is gone, so links are tested by
        // themselves.
        if (info.isSymLink() || (info.exists() && !info.isDir()))
            existing << place;
    }
    return existing;
}

namespace {

// The engine's words for why nothing could be written into the output's folder.
QString folderFailure(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EROFS:
        return QStringLiteral("the file system is read-only");
    default:
        return QStringLiteral("the output folder cannot be written");
    }
}

} // namespace

StagingFolder::StagingFolder(const QString& outputFolder)
{
    const QDir folder(outputFolder);
    // Starting with EEXIST lets the loop begin; after that only a name already taken is tried
    // again, at most three times in all.
    int error = EEXIST;
    for (int attempt = 0; attempt < 3 && error == EEXIST; ++attempt) {
        const QString path = folder.absoluteFilePath(QStringLiteral(".export-output-")
                                                     + QUuid::createUuid().toString(QUuid::Id128).left(12));
        // Recorded before it is made: a start after this process was killed removes it.
        auto record = std::make_unique<FolderRecord>(path, FolderRecord::Everything);
        // mkdir fails on an existing folder, so the one used is surely new and may later be
        // removed whole.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
            m_path = path;
            m_record = std::move(record);
            return;
        }
        error = errno;
    }
    m_failure = folderFailure(error);
}

StagingFolder::~StagingFolder()
{
    // Without the test an empty path would mean the working directory. The record is a member and
    // so outlives this body.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

bool StagingFolder::moveOut(const QString& staged, const QString& target)
{
    // rename replaces in one step only within one file system, which is why staging happens inside
    // the output's folder.
    return std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) == 0;
}

} // namespace exportoutput
