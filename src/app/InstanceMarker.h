#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Marks this process as a running instance of the program for the current user, so that
// shared per-user folders are only cleaned up by the last instance to leave.
class InstanceMarker {
public:
    explicit InstanceMarker(const QString& folder);
    ~InstanceMarker();

    InstanceMarker(const InstanceMarker&) = delete;
    InstanceMarker& operator=(const InstanceMarker&) = delete;

    // True when another live process holds a marker in the folder. Markers of processes
    // that are gone are removed on the way.
    bool othersRunning() const;

private:
    QString m_folder;
    QString m_ownName;
    std::unique_ptr<QLockFile> m_lock;
};
