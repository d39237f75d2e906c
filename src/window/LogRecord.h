#pragma once

#include <QString>
#include <QtGlobal>

class QTextStream;

// One log message as the log server receives it.
struct LogRecord {
    QString name;
    QString user;
    QString time; // "yyyy-MM-dd hh:mm:ss " (with the trailing blank)
    QString level; // "Debug", "Critical" or "Info"
    QString content;
};

// The record as an XML schema document (UTF-8, tab-indented, one node a line).
QString logRecordToXml(const LogRecord& record);

// Message handler of the browser plug-in: prints each debug, info and critical message,
// writes its record to logFileStream() and posts it to the log server. Warnings are dropped;
// a fatal message aborts.
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The plug-in's log file stream; writes nothing until a device is attached.
QTextStream& logFileStream();
