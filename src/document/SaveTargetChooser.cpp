#include "document/SaveTargetChooser.h"

#include "document/DocumentPrompts.h"

#include <QFileInfo>

namespace {

SaveTargetChooser::Asker& asker()
{
    static SaveTargetChooser::Asker instance;
    return instance;
}

} // namespace

QString SaveTargetChooser::choose(DocumentPrompts* prompts, const QString& startPath, const QString& filter)
{
    const QString title = tr("保存PDF/OFD文件");
    QString selectedFilter;
    QString answer;
    if (asker())
        answer = asker()(title, startPath, filter, &selectedFilter);
    else if (prompts)
        answer = prompts->askSaveTarget(title, startPath, filter, &selectedFilter);
    if (answer.isEmpty())
        return QString();
    return withSuffix(answer, selectedFilter);
}

QString SaveTargetChooser::withSuffix(const QString& answer, const QString& selectedFilter)
{
    const QString suffix = QFileInfo(answer).suffix().toLower();
    if (suffix == QLatin1String("ofd") || suffix == QLatin1String("pdf"))
        return answer;
    return answer
        + (selectedFilter.contains(QLatin1String(".ofd"), Qt::CaseInsensitive) ? QStringLiteral(".ofd")
                                                                               : QStringLiteral(".pdf"));
}

bool SaveTargetChooser::isOfdTarget(const QString& path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("ofd");
}

void SaveTargetChooser::setAsker(Asker newAsker)
{
    asker() = std::move(newAsker);
}
