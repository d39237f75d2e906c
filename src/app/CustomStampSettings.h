#pragma once

#include "app/MixinSingleton.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <memory>

class Json;

struct SealIdentity {
    QString name;
    QString company;
    QString department;
};

// The user's own image stamps and the identity texts of identity stamps ("stampRelative.json").
class CustomStampSettings : public QObject, public MixinSingleton<CustomStampSettings> {
    Q_OBJECT
    friend class MixinSingleton<CustomStampSettings>;

public:
    void load();

    // The records {"name", "path"} in creation order. Entries that are not such a record, or
    // whose texts are empty or unreasonably long, are skipped, and so is everything past the
    // first thousand records.
    QJsonArray customStamps() const;
    void setCustomStamps(const QJsonArray& stamps);

    SealIdentity sealIdentity() const;
    void setSealIdentity(const SealIdentity& identity);

private:
    CustomStampSettings();
    ~CustomStampSettings() override;

    std::unique_ptr<Json> m_json;
    QString m_filePath;
};
