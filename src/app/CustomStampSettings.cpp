/*
 * Loads and saves the custom stamps and identity texts through one Json object, which the
 * constructor creates by calling load(). The getters return empty results when that object is not
 * valid, and the setters write their values and save at once. Limits on stamps are applied when
 * reading, not when storing.
 */
#include "app/CustomStampSettings.h"

#include "app/FileUtils.h"
#include "app/Json.h"

namespace {

const QString kCustomStamps = QStringLiteral("CustomStamps");
const QString kName = QStringLiteral("SealIdentity.Name");
const QString kCompany = QStringLiteral("SealIdentity.Company");
const QString kDepartment = QStringLiteral("SealIdentity.Department");
const QString kRecordName = QStringLiteral("name");
const QString kRecordPath = QStringLiteral("path");

} // namespace

bool CustomStampSettings::isUsableRecord(const QString& name, const QString& path)
{
    return !name.isEmpty() && name.size() <= kMaxNameLength && !path.isEmpty() && path.size() <= kMaxPathLength;
}

CustomStampSettings::CustomStampSettings()
{
    load();
}

CustomStampSettings::~CustomStampSettings() = default;

void CustomStampSettings::load()
{
    m_filePath = userConfigPath(QStringLiteral("stampRelative.json"));
    m_json = std::make_unique<Json>(m_filePath, QStringLiteral("."));
}

QJsonArray CustomStampSettings::customStamps() const
{
    if (!m_json->isValid())
        return QJsonArray();
    QJsonArray usable;
    for (const QJsonValue& value : m_json->arrayValue(kCustomStamps)) {
        // Counts accepted records only, so skipped entries do not use up the limit: after three
        // bad entries, reading can still reach entry 1003.
        if (usable.size() >= kMaxStamps)
            break;
        const QJsonObject record = value.toObject();
        const QJsonValue name = record.value(kRecordName);
        const QJsonValue path = record.value(kRecordPath);
        // The record is rebuilt from its two known keys, so other members of the stored object are
        // left out.
        if (name.isString() && path.isString() && isUsableRecord(name.toString(), path.toString()))
            usable.append(QJsonObject{{kRecordName, name}, {kRecordPath, path}});
    }
    return usable;
}

void CustomStampSettings::setCustomStamps(const QJsonArray& stamps)
{
    m_json->setValue(kCustomStamps, stamps);
    m_json->save();
}

SealIdentity CustomStampSettings::sealIdentity() const
{
    if (!m_json->isValid())
        return SealIdentity();
    return SealIdentity{m_json->stringValue(kName), m_json->stringValue(kCompany),
                        m_json->stringValue(kDepartment)};
}

void CustomStampSettings::setSealIdentity(const SealIdentity& identity)
{
    // All three texts are set before the single save.
    m_json->setValue(kName, identity.name);
    m_json->setValue(kCompany, identity.company);
    m_json->setValue(kDepartment, identity.department);
    m_json->save();
}
