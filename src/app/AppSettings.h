#pragma once

#include "app/MixinSingleton.h"

#include <QRect>
#include <QString>

#include <memory>

class Json;

// Program-wide settings in "config/app_settings.json" of the user's configuration folder
// (AppPaths). Relative folders in it ("BackupDir", "ShadowDocDir") name places of the program
// layout and resolve through AppPaths::writablePath.
class AppSettings : public MixinSingleton<AppSettings> {
    friend class MixinSingleton<AppSettings>;

public:
    struct MainWindowState {
        int windowState = 0;
        QRect geometry;
    };

    struct WorkingSection {
        QString recentFolder;
        QString recentFileName;
    };

    MainWindowState mainWindowState() const;
    void setMainWindowState(const MainWindowState& state);

    WorkingSection workingSection() const;
    void setWorkingSection(const WorkingSection& section);

    QString backupDir() const;
    void setBackupDir(const QString& dir);

    QString shadowDocDir() const;
    void setShadowDocDir(const QString& dir);

    // The underlying store, for the members without an accessor of their own.
    Json& json();

private:
    AppSettings();
    ~AppSettings();

    std::unique_ptr<Json> m_json;
};

using MainWindowState = AppSettings::MainWindowState;
using WorkingSection = AppSettings::WorkingSection;
