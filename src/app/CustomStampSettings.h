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

    // What a kept record may hold: more records, or longer texts, are not read back.
    static constexpr int kMaxStamps = 1000;
    static constexpr int kMaxNameLength = 256;
    static constexpr int kMaxPathLength = 4096;
    // Whether a record of these texts is read back: neither empty nor past its limit.
    static bool isUsableRecord(const QString& name, const QString& path);

    // The records {"name", "path"} in creation order. Entries that are not such a record, or
    // that are not usable, are skipped, and so is everything past the first kMaxStamps records.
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
