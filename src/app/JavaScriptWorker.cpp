#include "app/JavaScriptWorker.h"

#include "app/AppPaths.h"
#include "app/PluginConfig.h"

#include <QMutex>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Page calls write them on the GUI thread; the log handler reads them on any thread.
struct ScriptValues {
    mutable QMutex mutex;
    QString userName;
    QString logFilePath;
    QString logServerUrl;
    QString sealId;

    ScriptValues()
    {
        const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        userName = home.mid(home.lastIndexOf(QLatin1Char('/')) + 1);
        logFilePath = AppPaths::writablePath(QStringLiteral("Logs/QV-OFDPlugin.log"));
    }
};

// Process-wide, made on first use.
ScriptValues& values()
{
    static ScriptValues instance;
    return instance;
}

} // namespace

JavaScriptWorker::JavaScriptWorker()
{
    values();
}

JavaScriptWorker::~JavaScriptWorker() = default;

QString JavaScriptWorker::userName() const
{
    ScriptValues& v = values();
    QMutexLocker lock(&v.mutex);
    return v.userName;
}

QString JavaScriptWorker::getUserName() const
{
    return userName();
}

bool JavaScriptWorker::setUserName(const QString& name)
{
    ScriptValues& v = values();
    QMutexLocker lock(&v.mutex);
    v.userName = name;
    return true;
}

QString JavaScriptWorker::logFilePath() const
{
    // Set once, when the values are made.
    return values().logFilePath;
}

QString JavaScriptWorker::logSvrURL() const
{
    ScriptValues& v = values();
    QMutexLocker lock(&v.mutex);
    return v.logServerUrl;
}

void JavaScriptWorker::setLogSvrURL(const QString& url)
{
    // Checked before the lock: the check reads the user's configuration.
    const QString accepted = isAcceptableLogServerUrl(url) ? url : QString();
    ScriptValues& v = values();
    QMutexLocker lock(&v.mutex);
    v.logServerUrl = accepted;
}

bool JavaScriptWorker::isAcceptableLogServerUrl(const QString& url)
{
    if (url.isEmpty())
        return true;
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // Records carry what the user does: they go to this machine, or over HTTPS to a server the
    // user listed, never to a place only the page names.
    if (PluginConfig::isLoopback(parsed))
        return true;
    return scheme == QLatin1String("https") && PluginConfig::logServerHosts().contains(parsed.host().toLower());
}

QString JavaScriptWorker::sealId() const
{
    ScriptValues& v = values();
    QMutexLocker lock(&v.mutex);
    return v.sealId;
}

void JavaScriptWorker::setSealId(const QString& id)
{
    ScriptValues& v = values();
    QMutexLocker lock(&v.mutex);
    v.sealId = id;
}

QString JavaScriptWorker::pluginVersion()
{
    return QStringLiteral("v2.0");
}

void JavaScriptWorker::setCompositeVisible(const QString& compName, bool visible)
{
    m_visible.insert(compName, visible);
    emit compositeVisible(compName, visible);
}

void JavaScriptWorker::setCompositeEnable(const QString& compName, bool enable)
{
    m_enable.insert(compName, enable);
    emit compositeEnable(compName, enable);
}

bool JavaScriptWorker::isCompositeVisible(const QString& compName) const
{
    return m_visible.value(compName, true);
}

bool JavaScriptWorker::isCompositeEnabled(const QString& compName) const
{
    return m_enable.value(compName, true);
}
