#include "annotation/AnnotationLocks.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <map>
#include <utility>

namespace {

using Key = std::pair<const void*, int>;

struct Registry {
    QMutex mutex;
    std::map<Key, std::weak_ptr<QReadWriteLock>> locks;
    size_t pruneAt = 64;

    // Called with the mutex held: forgets locks nobody holds any more.
    void prune()
    {
        for (auto it = locks.begin(); it != locks.end();)
            it = it->second.expired() ? locks.erase(it) : std::next(it);
        pruneAt = std::max<size_t>(64, locks.size() * 2);
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::shared_ptr<QReadWriteLock> newLock() { return std::make_shared<QReadWriteLock>(QReadWriteLock::Recursive); }

} // namespace

namespace AnnotationLocks {

std::shared_ptr<QReadWriteLock> lockFor(const void* document, int id)
{
    if (!document)
        return newLock();
    Registry& r = registry();
    QMutexLocker locker(&r.mutex);
    std::weak_ptr<QReadWriteLock>& slot = r.locks[Key(document, id)];
    // The key stays unique while a lock lives: every holder also holds the document.
    std::shared_ptr<QReadWriteLock> lock = slot.lock();
    if (!lock) {
        lock = newLock();
        slot = lock;
        if (r.locks.size() >= r.pruneAt)
            r.prune();
    }
    return lock;
}

} // namespace AnnotationLocks
