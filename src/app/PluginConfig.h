#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The browser plug-in's per-user configuration, "config/plugin.json" in the user's configuration
// folder. Only the user edits it; nothing the plug-in does on behalf of a page writes it.
//
//   {"allowedOrigins": ["https://docs.example:8443"], "logServers": ["logs.example"], "uploadTimeout": 60}
//
// allowedOrigins: the pages (scheme://host[:port]) whose scripts may drive the plug-in, and the
// places it may download documents from and upload them to. logServers: hosts that may receive
// the log records over HTTPS (a loopback address always may). uploadTimeout: seconds an upload
// may go without progress before it fails.
namespace PluginConfig {

QString filePath();
QStringList allowedOrigins();
QStringList logServerHosts();
// In milliseconds: the configured positive number of seconds, else 60 s.
int uploadTimeout();

// "scheme://host[:port]" in lower case, the port only when it is not the scheme's default;
// empty for a URL without scheme or host.
QString originOf(const QUrl& url);
bool isAllowedOrigin(const QString& origin);
bool isLoopback(const QUrl& url);

// The URL as it may appear in a log: no user name, password, query or fragment.
QString redacted(const QUrl& url);

} // namespace PluginConfig
