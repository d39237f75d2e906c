#include "export/ExportOutput.h"

#include <QDir>
#include <QFileInfo>

namespace exportoutput {

namespace {

struct Format {
    const char* extension;
    const char* filter;
};

const Format& format(ExportInterface::ExportType type)
{
    static const Format formats[] = {
        {".docx", "Word(*.docx)"}, {".xlsx", "Excel(*.xlsx)"},     {".pptx", "PowerPoint(*.pptx)"},
        {".jpg", "JPG(*.jpg)"},    {".txt", "TXT(*.txt)"},         {".pdf", "PDF/A-2b(*.pdf)"},
        {".epub", "Epub(*.epub)"}, {".rtf", "RTF(*.rtf)"},         {".html", "HTML(*.html)"},
    };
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
    return info.absolutePath() + QLatin1Char('/') + info.fileName().section(QLatin1Char('.'), 0, 0) + extension(type);
}

Target target(const QString& chosenPath, ExportInterface::ExportType type)
{
    const QString suffix = extension(type);
    QString stem = QDir::cleanPath(chosenPath);
    if (stem.endsWith(suffix, Qt::CaseInsensitive))
        stem.chop(suffix.size());
    const QFileInfo info(stem);
    const QString name = info.fileName();
    if (chosenPath.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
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
    return stem + QStringLiteral("_%1.").arg(number) + info.suffix();
}

} // namespace exportoutput
