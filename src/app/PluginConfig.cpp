/*
 * Reads the plug-in's JSON configuration and answers questions about origins, hosts and the upload
 * timeout. Nothing is cached: each getter opens the file again, and a missing or unparsable file
 * gives empty lists and the default timeout. Configured and queried origins both pass through
 * originOf, so they are compared in one normal form.
 */
#include "app/PluginConfig.h"

#include "app/AppPaths.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Read on every use, so that an edit by the user takes effect at once.
QStringList listOf(const char* key)
{
    QFile file(PluginConfig::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 1 MiB is read. A parse error, a missing key or a value of another type each ends as
    // an empty array.
    const QJsonArray entries = QJsonDocument::fromJson(file.read(1 << 20)).object().value(QLatin1String(key)).toArray();
    QStringList list;
    for (const QJsonValue& entry : entries) {
        if (entry.isString() && !entry.toString().isEmpty())
            list.append(entry.toString());
    }
    return list;
}

} // namespace

namespace PluginConfig {

QString filePath()
{
    return AppPaths::writablePath(QStringLiteral("config/plugin.json"));
}

QStringList allowedOrigins()
{
    QStringList origins;
    for (const QString& entry : listOf("allowedOrigins")) {
        // Strict parsing refuses a malformed entry instead of repairing it; the empty origin is
        // then left out of the list.
        const QString origin = originOf(QUrl(entry, QUrl::StrictMode));
        if (!origin.isEmpty())
            origins.append(origin);
    }
    return origins;
}

QStringList logServerHosts()
{
    QStringList hosts;
    for (const QString& entry : listOf("logServers"))
        hosts.append(entry.toLower());
    return hosts;
}

int uploadTimeout()
{
    const int fallback = 60 * 1000;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    const double seconds =
        QJsonDocument::fromJson(file.read(1 << 20)).object().value(QLatin1String("uploadTimeout")).toDouble();
    // A day at most; NaN fails both tests.
    if (!(seconds > 0 && seconds <= 24 * 3600))
        return fallback;
    // 0.0005 s would be cut to 0 ms, and NetworkManager::upload applies a timeout only above 0,
    // hence the minimum of 1. The largest value, 86,400,000 ms, fits an int.
    return qMax(1, int(seconds * 1000));
}

QString originOf(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    QString origin = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    if (url.port() != -1 && url.port() != defaultPort)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

bool isAllowedOrigin(const QString& origin)
{
    const QString normal = originOf(QUrl(origin, QUrl::StrictMode));
    return !normal.isEmpty() && allowedOrigins().contains(normal);
}

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address parses here; no name is looked up, so another name that resolves to
    // this machine does not count.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString redacted(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

} // namespace PluginConfig
