/*
 * Holds a lock file named after the process id in a shared folder and probes the locks of other
 * processes there to learn whether one of them still runs.
 */
#include "app/InstanceMarker.h"

#include "app/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>

InstanceMarker::InstanceMarker(const QString& folder)
    : m_folder(folder)
{
    if (m_folder.isEmpty() || !makePrivateDir(m_folder))
        return;
    m_ownName = QStringLiteral("instance-%1.lock").arg(QCoreApplication::applicationPid());
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(m_ownName));
    // Zero switches off expiry by age, so a long-running process keeps its marker; QLockFile still
    // takes over a lock whose process is dead.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0))
        m_lock.reset();
    else
        restrictToOwner(QDir(m_folder).filePath(m_ownName));
}

// Defined here because the header only forward-declares QLockFile; destroying the lock releases
// the marker.
InstanceMarker::~InstanceMarker() = default;

bool InstanceMarker::othersRunning() const
{
    if (m_folder.isEmpty())
        return false;
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("instance-*.lock")}, QDir::Files);
    for (const QString& name : names) {
        if (name == m_ownName)
            continue;
        // A marker that can be taken belongs to a process that is gone.
        QLockFile other(QDir(m_folder).filePath(name));
        other.setStaleLockTime(0);
        if (!other.tryLock(0))
            return true;
        other.unlock();
    }
    return false;
}
