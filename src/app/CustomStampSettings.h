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
