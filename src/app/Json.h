#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMargins>
#include <QMarginsF>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

// One JSON document bound to a file and a key separator. Values are addressed by key paths
// ("MainWindow.Geometry" with the separator "."); changes stay in memory until save().
class Json {
public:
    Json(const QString& filePath, const QString& separator);
    Json(const QByteArray& data, const QString& separator);
    ~Json();

    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;

    static std::shared_ptr<Json> fromFile(const QString& filePath, const QString& separator);
    static std::shared_ptr<Json> fromData(const QByteArray& data, const QString& separator);

    bool isValid() const;
    bool isObject() const;
    bool isArray() const;

    QJsonObject object() const;
    QJsonArray array() const;
    void setObject(const QJsonObject& object);
    void setArray(const QJsonArray& array);

    QString toString() const;

    // A top-level member whose whole name equals the key path is found before the path
    // is split, so keys holding the separator (file paths) stay reachable.
    QJsonValue value(const QString& keyPath) const;
    QString stringValue(const QString& keyPath, const QString& defaultValue = QString()) const;
    int intValue(const QString& keyPath, int defaultValue = 0) const;
    double doubleValue(const QString& keyPath, double defaultValue = 0) const;
    bool boolValue(const QString& keyPath, bool defaultValue = false) const;
    QJsonObject objectValue(const QString& keyPath) const;
    QJsonArray arrayValue(const QString& keyPath) const;
    QStringList stringListValue(const QString& keyPath,
                                const QStringList& defaultValue = QStringList()) const;
    QList<int> intListValue(const QString& keyPath,
                            const QList<int>& defaultValue = QList<int>()) const;

    void setValue(const QString& keyPath, const QJsonValue& value);

    // Top-level member addressed by its whole name, never split at the separator.
    QJsonValue memberValue(const QString& key) const;
    void setMemberValue(const QString& key, const QJsonValue& value);

    // Replaces the file atomically, readable by the user alone; does nothing for a document
    // made from bytes.
    void save();

    // The file's bytes; a missing file is made, empty, as the user's alone.
    static QByteArray readFile(const QString& path);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

QJsonObject marginsToJson(const QMarginsF& margins);
QMargins marginsFromJson(const QJsonObject& object);
QJsonObject rectToJson(const QRect& rect);
QRect rectFromJson(const QJsonObject& object);
