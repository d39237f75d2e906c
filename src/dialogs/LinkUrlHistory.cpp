#include "dialogs/LinkUrlHistory.h"

#include "app/AppPaths.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

QString historyPath()
{
    return AppPaths::writableFile(QStringLiteral("Settings/LinkUrlList.json"));
}

QString oneLine(QString text)
{
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    return text;
}

} // namespace

namespace LinkUrlHistory {

QStringList read()
{
    QFile file(historyPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList addresses;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    while (!stream.atEnd())
        addresses << stream.readLine();
    return addresses;
}

void append(const QString& address)
{
    const QString entry = oneLine(address);
    QStringList addresses = read();
    addresses.removeAll(entry);
    addresses << entry;
    QSaveFile file(historyPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    for (const QString& line : qAsConst(addresses))
        stream << line << '\n';
    stream.flush();
    file.commit();
}

} // namespace LinkUrlHistory
