#pragma once

#include <QPointer>

#include <utility>

// A dialog, box or menu that runs modally, held on the heap rather than the stack: a parent that
// ends while it runs takes it along, and the holder then finds it gone. After exec(), whatever
// the code goes on with is checked first, the dialog and the object that opened it included.
template <class T>
class Modal {
public:
    template <class... Args>
    explicit Modal(Args&&... args)
        : m_object(new T(std::forward<Args>(args)...))
    {
    }
    ~Modal() { delete m_object.data(); }
    Modal(const Modal&) = delete;
    Modal& operator=(const Modal&) = delete;

    // Ends it as its parent's end would, when owner ends first: for one without a parent, or
    // whose parent outlives what it works on.
    void endWith(QObject* owner)
    {
        if (owner)
            QObject::connect(owner, &QObject::destroyed, m_object.data(), [object = m_object] { delete object.data(); });
    }

    T* operator->() const { return m_object.data(); }
    T& operator*() const { return *m_object.data(); }
    T* get() const { return m_object.data(); }
    explicit operator bool() const { return !m_object.isNull(); }

private:
    QPointer<T> m_object;
};
