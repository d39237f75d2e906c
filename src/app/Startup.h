#pragma once

#include <QFuture>
#include <QStringList>

// The steps the program's entry point runs at start and at exit, in its own order.

// Engine pointer types that travel through queued signals.
void registerMetaTypes();

// The rotating log "Logs/Rotating.txt" in the user's folders (AppPaths), made the default
// logger; logs "Start Application!". The log files are the user's alone (0600).
void initLogger();
// Drops every logger, which closes the log file.
void dropLoggers();

// The folders of the program layout, created in the user's folders where missing (0700).
QStringList appDirectories();
void createAppDirectories(const QStringList& folders);

// Scans the installed fonts on the global thread pool.
QFuture<void> loadSystemFont();
