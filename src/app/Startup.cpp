#include "app/Startup.h"

#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/EngineLog.h"
#include "app/EngineMetaTypes.h"
#include "app/FileUtils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMetaType>
#include <QtConcurrent>

#include <chrono>
#include <cstdio>

#include <sys/stat.h>

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace {

const char* const kLoggerName = "Lexvane";
const char* const kLogFile = "Logs/Rotating.txt";
constexpr std::size_t kLogFileSize = 5 * 1024 * 1024;
constexpr std::size_t kLogFileCount = 3;

// Every log file, also each one a rotation starts, is the user's alone: made 0600 before the
// sink opens it, and narrowed when it was there before.
spdlog::file_event_handlers privateLogFiles()
{
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](const spdlog::filename_t& name) { createPrivateFile(QFile::decodeName(name.c_str())); };
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
    return handlers;
}

} // namespace

void registerMetaTypes()
{
    qRegisterMetaType<IPDFDocPagePtr>("IPDFDocPagePtr");
    qRegisterMetaType<IPDFPageAnnotPtr>("IPDFPageAnnotPtr");
    qRegisterMetaType<IPDFAttachedFilePtr>("IPDFAttachedFilePtr");
    qRegisterMetaType<QList<IPDFParagraphPtr>>("QList<IPDFParagraphPtr>");
}

void initLogger()
{
    spdlog::set_level(spdlog::level::info);
    std::shared_ptr<spdlog::logger> logger;
    try {
        const QString path = AppPaths::writableFile(QString::fromLatin1(kLogFile));
        logger = spdlog::rotating_logger_mt(kLoggerName, QFile::encodeName(path).toStdString(), kLogFileSize,
                                            kLogFileCount, false, privateLogFiles());
    } catch (const spdlog::spdlog_ex& error) {
        // The log folder cannot take the log: keep logging to the error output.
        qWarning() << "Log file unavailable:" << error.what();
        spdlog::drop(kLoggerName);
        logger = spdlog::stderr_logger_mt(kLoggerName);
    }
    // Warnings and errors reach the file at once, the rest within a second: a crash loses little.
    logger->flush_on(spdlog::level::warn);
    spdlog::flush_every(std::chrono::seconds(1));
    logger->info("Start Application!");
    spdlog::set_default_logger(logger);
    connectEngineLog();
}

void dropLoggers()
{
    disconnectEngineLog();
    spdlog::drop_all();
}

QStringList appDirectories()
{
    return {QStringLiteral("Logs"),
            QStringLiteral("TempFile"),
            QStringLiteral("Settings"),
            QStringLiteral("Settings/Document"),
            QStringLiteral("Settings/Document/Annotation"),
            QStringLiteral("Settings/Document/Annotation/Default")};
}

void createAppDirectories(const QStringList& folders)
{
    for (const QString& folder : folders)
        makePrivateDir(AppPaths::writablePath(folder));
}

QFuture<void> loadSystemFont()
{
    // The reference is taken here, so the task never reaches the application object.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFactory> factory;
    if (AppServices* services = AppServices::current())
        factory = services->pdfFactory();
    return QtConcurrent::run([factory]() mutable {
        if (factory)
            factory->LoadSystemFonts();
        factory = nullptr;
    });
}
