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

// Limits of a hand-edited file: records past them are skipped.
constexpr int kMaxStamps = 1000;
constexpr int kMaxNameLength = 256;
constexpr int kMaxPathLength = 4096;

bool isUsableText(const QJsonValue& value, int maxLength)
{
    return value.isString() && !value.toString().isEmpty() && value.toString().size() <= maxLength;
}

} // namespace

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
        if (usable.size() >= kMaxStamps)
            break;
        const QJsonObject record = value.toObject();
        if (isUsableText(record.value(kRecordName), kMaxNameLength)
            && isUsableText(record.value(kRecordPath), kMaxPathLength))
            usable.append(QJsonObject{{kRecordName, record.value(kRecordName)}, {kRecordPath, record.value(kRecordPath)}});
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
    m_json->setValue(kName, identity.name);
    m_json->setValue(kCompany, identity.company);
    m_json->setValue(kDepartment, identity.department);
    m_json->save();
}
