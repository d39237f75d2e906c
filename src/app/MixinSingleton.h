#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

// Gives T one lazily created process-wide instance. The pointer is read without a lock once
// set; creation happens under a mutex of T's own (double-checked). T declares
// MixinSingleton<T> a friend when its constructor is not public.
template <class T>
class MixinSingleton {
public:
    static T* instance()
    {
        T* p = s_instance.load(std::memory_order_acquire);
        if (p)
            return p;
        QMutexLocker locker(&s_mutex);
        p = s_instance.load(std::memory_order_relaxed);
        if (!p) {
            p = new T();
            s_instance.store(p, std::memory_order_release);
        }
        return p;
    }

    // The instance if one was made, without making one.
    static T* existingInstance() { return s_instance.load(std::memory_order_acquire); }

    // Deletes the instance under the same mutex; only for singletons whose owner ends them.
    static void destroyInstance()
    {
        QMutexLocker locker(&s_mutex);
        delete s_instance.exchange(nullptr, std::memory_order_acq_rel);
    }

protected:
    MixinSingleton() = default;
    ~MixinSingleton() = default;

private:
    static inline std::atomic<T*> s_instance{nullptr};
    static inline QMutex s_mutex;
};
