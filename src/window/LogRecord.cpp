/*
 * Turns debug, info and critical messages into XML records and delivers them three ways: a plain
 * line on standard output, the XML in the log file and the XML to the log server.
 * logMessageHandler() drives this on whichever thread logs. It builds the record first, writes the
 * two shared outputs under one mutex, and after releasing it hands the XML to postRecord(), which
 * moves to the GUI thread.
 */
#include "window/LogRecord.h"

#include "app/JavaScriptWorker.h"
#include "app/NetworkManager.h"

#include <pugixml.hpp>

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QPointer>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// pugixml copies the value, so the temporary UTF-8 string may end with this statement.
void setAttribute(pugi::xml_node node, const char* name, const QString& value)
{
    node.append_attribute(name).set_value(utf8(value).c_str());
}

// Serialises the shared outputs (standard output and the log file) of all threads.
QMutex& outputMutex()
{
    static QMutex mutex;
    return mutex;
}

// Posts on the GUI thread, where the client lives; its own messages are never posted there
// (it checks that on the calling stack, so a post from the GUI thread is made at once).
void postRecord(const QString& xml)
{
    // Without an application object there is no thread to post on; the record then reaches only
    // the two local outputs.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The lambda holds its own copy of the XML, because a queued call runs after the caller has
    // returned. The client is created at the first post as a child of the application; the
    // QPointer turns null when it is destroyed, and the next post creates another.
    auto post = [xml] {
        static QPointer<NetworkManager> client;
        if (!client)
            client = new NetworkManager(QCoreApplication::instance());
        client->postJsonContent(xml);
    };
    if (QThread::currentThread() == app->thread())
        post();
    else
        QMetaObject::invokeMethod(app, post, Qt::QueuedConnection);
}

} // namespace

QString logRecordToXml(const LogRecord& record)
{
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("utf-8");

    pugi::xml_node schema = document.append_child("schema");
    schema.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema");
    schema.append_attribute("elementFormDefault").set_value("qualified");
    schema.append_attribute("attributeFormDefault").set_value("unqualified");
    schema.append_attribute("Version").set_value("1.0");

    pugi::xml_node element = schema.append_child("element");
    pugi::xml_node outerType = element.append_child("complexType");
    pugi::xml_node sequence = outerType.append_child("sequence");
    pugi::xml_node parameter = sequence.append_child("element");
    pugi::xml_node extension =
        parameter.append_child("complexType").append_child("simpleContent").append_child("extension");
    pugi::xml_node value = extension.append_child("attribute");

    setAttribute(element, "name", record.name);
    parameter.append_attribute("name").set_value("parameter");
    parameter.append_attribute("minOccurs").set_value("0");
    parameter.append_attribute("maxOccurs").set_value("unbounded");
    setAttribute(value, "name", record.level);
    value.append_attribute("type").set_value("string");
    setAttribute(value, "content", record.content);
    extension.append_attribute("base").set_value("string");

    // A std::map runs in key order, so the attributes come out as name, time, username, whatever
    // the order written here.
    const std::map<std::string, QString> fields = {
        {"username", record.user}, {"time", record.time}, {"name", record.level}};
    for (const auto& field : fields) {
        pugi::xml_node attribute = outerType.append_child("attribute");
        attribute.append_attribute("name").set_value(field.first.c_str());
        setAttribute(attribute, "type", field.second);
    }

    // pugixml escapes markup characters while saving, so message text can be stored above
    // unchanged.
    std::ostringstream out;
    document.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

QTextStream& logFileStream()
{
    static QTextStream stream;
    return stream;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QString level;
    switch (type) {
    case QtDebugMsg:
        level = QStringLiteral("Debug");
        break;
    case QtCriticalMsg:
        level = QStringLiteral("Critical");
        break;
    case QtInfoMsg:
        level = QStringLiteral("Info");
        break;
    case QtWarningMsg:
        return;
    case QtFatalMsg:
        std::abort();
    }

    LogRecord record;
    record.name = QStringLiteral("event");
    record.user = JavaScriptWorker::instance()->userName();
    record.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "));
    record.level = level;
    record.content = message;
    const QString xml = logRecordToXml(record);

    {
        // One lock covers both outputs, so records of two threads cannot mix. It must end before
        // postRecord(): on the GUI thread the post is made at once, and a message logged during it
        // would come back here and wait forever for this non-recursive mutex.
        QMutexLocker lock(&outputMutex());
        // Both placeholders are filled by one call, so a "%1" inside the message stays as it is.
        // The time's trailing blank puts a space before the closing bracket.
        const QByteArray line = QStringLiteral("[%1] %2\n").arg(record.time, message).toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        QTextStream& file = logFileStream();
        file << xml << QStringLiteral("\r\n");
        file.flush();
    }

    postRecord(xml);
}
