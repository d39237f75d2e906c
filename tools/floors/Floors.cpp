#include "Floors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace floors {

namespace {

// The floor of each folder: a file may include its own folder and every floor below its own.
// The model (app < document < annotation < history) stands at the bottom; the widget kit on
// it; the view and its items on that; the tools, panels, dialogs and feature folders above the
// view; the window on top and the plug-in over the window.
int floorOf(const QString& folder)
{
    static const QHash<QString, int> floors = {
        {QStringLiteral("app"), 0},      {QStringLiteral("document"), 1},   {QStringLiteral("annotation"), 2},
        {QStringLiteral("history"), 3},  {QStringLiteral("widgets"), 4},    {QStringLiteral("view"), 5},
        {QStringLiteral("items"), 5},    {QStringLiteral("tools"), 6},      {QStringLiteral("properties"), 6},
        {QStringLiteral("panels"), 6},   {QStringLiteral("dialogs"), 6},    {QStringLiteral("ofd"), 6},
        {QStringLiteral("protection"), 6}, {QStringLiteral("print"), 6},    {QStringLiteral("export"), 6},
        {QStringLiteral("window"), 7},   {QStringLiteral("plugin"), 8},
    };
    return floors.value(folder, -1);
}

// The tool protocol stands with the view.
const QString kToolProtocol = QStringLiteral("tools/CursorHandler.h");

int floorOfFile(const QString& path)
{
    if (path == kToolProtocol)
        return floorOf(QStringLiteral("view"));
    return floorOf(path.section(QLatin1Char('/'), 0, 0));
}

// Files that join the floors on purpose: the composition root builds the window, and the
// open document's own sources join it to its view (its header stays on the model floor).
bool joinsFloors(const QString& file)
{
    static const QRegularExpression hub(QStringLiteral("^(app/main\\.cpp|app/Application\\.(h|cpp)|"
                                                       "document/DocumentDetail[A-Za-z]*\\.cpp)$"));
    return hub.match(file).hasMatch();
}

} // namespace

QString breach(const QString& file, const QString& include)
{
    const int target = floorOfFile(include);
    const int own = floorOfFile(file);
    if (target < 0 || own < 0 || joinsFloors(file))
        return QString();
    const QString from = file.section(QLatin1Char('/'), 0, 0);
    const QString to = include.section(QLatin1Char('/'), 0, 0);
    if (from == to && file != kToolProtocol)
        return QString();
    if (to == QLatin1String("window") && from != QLatin1String("plugin"))
        return QStringLiteral("window headers are for the window and the plug-in");
    if (target <= own)
        return QString();
    if (own <= floorOf(QStringLiteral("history")))
        return QStringLiteral("the model includes nothing above it");
    return QStringLiteral("%1 stands below %2").arg(from, include == kToolProtocol ? QStringLiteral("the view") : to);
}

QList<Allowance> parseAllowances(const QString& text)
{
    QList<Allowance> allowances;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString rule = line.section(QLatin1Char('#'), 0, 0).trimmed();
        const QStringList parts = rule.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        const QString reason = line.section(QLatin1Char('#'), 1).trimmed();
        // An allowance names its reason.
        if (parts.size() != 2 || reason.isEmpty())
            continue;
        allowances.append({parts.at(0), parts.at(1), reason});
    }
    return allowances;
}

QList<Breach> scan(const QString& srcDir, const QList<Allowance>& allowed)
{
    static const QRegularExpression includeLine(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
    const QDir root(QDir(srcDir).absolutePath());
    QStringList files;
    QDirIterator it(root.absolutePath(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    files.sort();

    QList<Breach> breaches;
    for (const QString& file : qAsConst(files)) {
        QFile source(root.filePath(file));
        if (!source.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&source);
        while (!in.atEnd()) {
            const QRegularExpressionMatch match = includeLine.match(in.readLine());
            if (!match.hasMatch())
                continue;
            const QString include = match.captured(1);
            const QString rule = breach(file, include);
            if (rule.isEmpty())
                continue;
            const bool isAllowed = std::any_of(allowed.begin(), allowed.end(), [&](const Allowance& a) {
                return a.file == file && a.include == include;
            });
            if (!isAllowed)
                breaches.append({file, include, rule});
        }
    }
    return breaches;
}

} // namespace floors
