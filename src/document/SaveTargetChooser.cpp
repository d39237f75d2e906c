/*
 * Asks for a save target and asks again while the answer falls in the download folder. Each answer
 * first gets its suffix and is then checked against that folder; a refused one opens another round
 * elsewhere under the same file name. The asker and the asking count are process-wide and have no
 * lock, so they belong to the GUI thread.
 */
#include "document/SaveTargetChooser.h"

#include "app/FileUtils.h"
#include "document/DocumentNames.h"
#include "document/DocumentPrompts.h"

#include <QDir>
#include <QFileInfo>

namespace {

SaveTargetChooser::Asker& asker()
{
    static SaveTargetChooser::Asker instance;
    return instance;
}

// A count, not a flag: if one choice opens inside another's event loop, isAsking() stays true when
// the inner one ends.
int g_asking = 0;

struct AskingScope {
    AskingScope() { ++g_asking; }
    ~AskingScope() { --g_asking; }
    AskingScope(const AskingScope&) = delete;
    AskingScope& operator=(const AskingScope&) = delete;
};

} // namespace

QString SaveTargetChooser::choose(DocumentPrompts* prompts, const QString& startPath, const QString& filter)
{
    const AskingScope asking;
    const QString title = tr("保存PDF/OFD文件");
    QString selectedFilter;
    QString start = startPath;
    // An answer in the download folder is asked again from the user's own folder.
    for (int asked = 0; asked < 3; ++asked) {
        QString answer;
        if (asker())
            answer = asker()(title, start, filter, &selectedFilter);
        else if (prompts)
            answer = prompts->askSaveTarget(title, start, filter, &selectedFilter);
        if (answer.isEmpty())
            return QString();
        answer = withSuffix(answer, selectedFilter);
        if (!isInDownloadFolder(answer))
            return answer;
        start = QDir(DocumentNames::dialogFolder(QString())).filePath(QFileInfo(answer).fileName());
    }
    // Three refused answers in a row end like a cancel.
    return QString();
}

QString SaveTargetChooser::withSuffix(const QString& answer, const QString& selectedFilter)
{
    const QString suffix = QFileInfo(answer).suffix().toLower();
    if (suffix == QLatin1String("ofd") || suffix == QLatin1String("pdf"))
        return answer;
    // The suffix is appended, not swapped: "report.v2" has the suffix "v2" and becomes
    // "report.v2.pdf".
    return answer
        + (selectedFilter.contains(QLatin1String(".ofd"), Qt::CaseInsensitive) ? QStringLiteral(".ofd")
                                                                               : QStringLiteral(".pdf"));
}

bool SaveTargetChooser::isOfdTarget(const QString& path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("ofd");
}

bool SaveTargetChooser::isInDownloadFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString folder = downloadTempDir(QString());
    if (folder.isEmpty())
        return false;
    // The closing slash keeps siblings out: with the root /x/dl/, /x/dl2/a.pdf does not match,
    // while /x/dl itself does.
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
    const QFileInfo file(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if ((file.absoluteFilePath() + QLatin1Char('/')).startsWith(root))
        return true;
    // The same folder reached through a link.
    const QString canonicalRoot = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    // A target that does not exist yet has no canonical path, so its parent folder is resolved
    // instead.
    const QString canonicalParent = QFileInfo(file.absolutePath()).canonicalFilePath();
    return !canonicalParent.isEmpty() && (canonicalParent + QLatin1Char('/')).startsWith(canonicalRoot);
}

bool SaveTargetChooser::isAsking()
{
    return g_asking > 0;
}

void SaveTargetChooser::setAsker(Asker newAsker)
{
    asker() = std::move(newAsker);
}
