/*
 * Keeps the link addresses in a UTF-8 text file, oldest first. Adding one reads the whole list,
 * moves the address to the end and writes everything back.
 */
#include "dialogs/LinkUrlHistory.h"

#include "app/AppPaths.h"
#include "app/FileUtils.h"

#include <QFile>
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
    // Line breaks go before the comparison, so the entry matches its stored form. With a, b, c
    // stored, appending a gives b, c, a.
    const QString entry = oneLine(address);
    QStringList addresses = read();
    addresses.removeAll(entry);
    addresses << entry;
    QByteArray bytes;
    for (const QString& line : qAsConst(addresses))
        bytes += line.toUtf8() + '\n';
    savePrivateFile(historyPath(), bytes);
}

} // namespace LinkUrlHistory
