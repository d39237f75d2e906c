/*
 * Gives typed access to the program-wide settings held in one JSON store. The getters read from
 * the store at each call and fill in defaults, so no second copy can go stale. Each setter changes
 * the store and saves it at once. Window state and recent file are kept as one nested object each,
 * the two folders as plain strings.
 */
#include "app/AppSettings.h"

#include "app/AppPaths.h"
#include "app/Json.h"

#include <QJsonObject>

namespace {

const QString kMainWindow = QStringLiteral("MainWindow");
const QString kWorkingSection = QStringLiteral("WorkingSection");
const QString kBackupDir = QStringLiteral("BackupDir");
const QString kShadowDocDir = QStringLiteral("ShadowDocDir");

} // namespace

AppSettings::AppSettings()
    : m_json(std::make_unique<Json>(AppPaths::writableFile(QStringLiteral("config/app_settings.json")),
                                    QStringLiteral(".")))
{
}

AppSettings::~AppSettings() = default;

AppSettings::MainWindowState AppSettings::mainWindowState() const
{
    MainWindowState state;
    const QJsonObject object = m_json->objectValue(kMainWindow);
    // An absent or empty section gives the default state: window state 0 and a null rectangle.
    if (object.isEmpty())
        return state;
    state.windowState = object.value(QStringLiteral("WindowState")).toInt(0);
    state.geometry = rectFromJson(object.value(QStringLiteral("Geometry")).toObject());
    return state;
}

void AppSettings::setMainWindowState(const MainWindowState& state)
{
    // The object is built anew and replaces the whole section, so a member added to the getter
    // must be inserted here too or it is lost at the next change.
    QJsonObject object;
    object.insert(QStringLiteral("WindowState"), state.windowState);
    object.insert(QStringLiteral("Geometry"), rectToJson(state.geometry));
    m_json->setValue(kMainWindow, object);
    m_json->save();
}

AppSettings::WorkingSection AppSettings::workingSection() const
{
    WorkingSection section;
    const QJsonObject object = m_json->objectValue(kWorkingSection);
    if (object.isEmpty())
        return section;
    section.recentFolder = object.value(QStringLiteral("RecentFolder")).toString();
    section.recentFileName = object.value(QStringLiteral("RecentFileName")).toString();
    return section;
}

void AppSettings::setWorkingSection(const WorkingSection& section)
{
    QJsonObject object;
    object.insert(QStringLiteral("RecentFolder"), section.recentFolder);
    object.insert(QStringLiteral("RecentFileName"), section.recentFileName);
    m_json->setValue(kWorkingSection, object);
    m_json->save();
}

QString AppSettings::backupDir() const
{
    const QString dir = m_json->value(kBackupDir).toString();
    // An empty string counts as not set, so setBackupDir(QString()) brings the default back.
    return dir.isEmpty() ? QStringLiteral("./Backup") : dir;
}

void AppSettings::setBackupDir(const QString& dir)
{
    m_json->setValue(kBackupDir, dir);
    m_json->save();
}

QString AppSettings::shadowDocDir() const
{
    return m_json->stringValue(kShadowDocDir, QStringLiteral("ShadowDocs"));
}

void AppSettings::setShadowDocDir(const QString& dir)
{
    m_json->setValue(kShadowDocDir, dir);
    m_json->save();
}

Json& AppSettings::json()
{
    // The store stays owned by this object; the reference must not outlive it.
    return *m_json;
}
