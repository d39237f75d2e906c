// Read-only collections walked with iterators, and the templates that implement them.
#pragma once

#include "base.h"

#include <iterator>
#include <new>
#include <type_traits>

namespace nsKestrum {

class IPDFByteString;

// Keyed values in key order. Entry types 4 to 7 hold a reference-counted value (4: a byte
// string); other types are stored as they are.
class IPDFReadOnlyDictionary : public IPDFUnknown {
public:
    class Iterator : public IPDFUnknown {
    public:
        virtual bool MoveNext() = 0;
        // The entry's type; key and value (when asked for) with a reference added for the caller.
        virtual int GetEntry(IPDFByteString** key, IPDFUnknown** value) = 0;
        virtual bool Equals(Iterator* other) = 0;
        virtual bool Assign(Iterator* other) = 0;
        virtual Iterator* Clone() = 0;
    };
    virtual bool IsEmpty() = 0;
    virtual Iterator* Begin() = 0;
    virtual int GetCount() = 0;
    // The entry's type, 0 when absent (value untouched then).
    virtual int Lookup(IPDFByteString* key, IPDFUnknown** value) = 0;
};

template <class T>
class IPDFIterator : public IPDFUnknown {
public:
    virtual bool MoveNext() = 0;
    virtual bool MovePrevious() = 0;
    virtual T Current() = 0;
    virtual bool Equals(IPDFIterator* other) = 0;
    virtual bool Assign(IPDFIterator* other) = 0;
    virtual IPDFIterator* Clone() = 0;
};

template <class T, template <class> class Iter = IPDFIterator>
class IPDFIterable : public IPDFUnknown {
public:
    using ValueType = T;
    using IteratorType = Iter<T>;
    virtual bool IsEmpty() = 0;
    virtual Iter<T>* Begin() = 0;
    virtual Iter<T>* End() = 0;
};

template <class T, template <class> class Iter = IPDFIterator>
class IPDFReadOnlyCollection : public IPDFIterable<T, Iter> {
public:
    virtual int GetCount() = 0;
};

// Turns the element stored at an iterator position into the value Current() answers:
// values are copied, interface pointers get one reference for the caller.
template <class T, class Enable = void>
struct IteratorValueGet {
    static T get(const T& element) { return element; }
};

template <class T>
struct IteratorValueGet<T*, std::enable_if_t<std::is_base_of<IPDFUnknown, T>::value>> {
    static T* get(T* const& element)
    {
        if (element)
            element->AddRef();
        return element;
    }
    template <class U>
    static T* get(const PdfAutoPtr<U>& element)
    {
        T* p = element.get();
        if (p)
            p->AddRef();
        return p;
    }
};

// Iterator over contiguous element storage. Position is a pointer to an element; the iterator
// holds no reference on its collection.
template <class IIter, class Position, class GuidType, class ValueGet,
          template <class...> class Base = CPdfUnknown>
class TPDFIterator : public Base<IIter> {
public:
    TPDFIterator(Position begin, Position end, Position current, bool started)
        : m_started(started), m_begin(begin), m_end(end), m_current(current)
    {
    }

    bool QueryInterface(const GUID& id, void** out) override
    {
        if (id != GuidType::guid())
            return false;
        if (out)
            *out = static_cast<void*>(&m_current);
        return true;
    }

    bool MoveNext() override
    {
        if (!m_started) {
            m_started = true;
            m_current = m_begin;
            return m_current != m_end;
        }
        if (m_current == m_end)
            return false;
        ++m_current;
        return m_current != m_end;
    }

    bool MovePrevious() override
    {
        if (!m_started)
            return false;
        if (m_current == m_begin) {
            m_started = false;
            m_current = m_end;
            return false;
        }
        --m_current;
        return true;
    }

    auto Current() -> decltype(std::declval<IIter&>().Current()) override { return ValueGet::get(*m_current); }

    bool Equals(IIter* other) override
    {
        const void* pos = nullptr;
        if (!readPosition(other, &pos))
            return false;
        return pos == static_cast<const void*>(m_current);
    }

    bool Assign(IIter* other) override
    {
        const void* pos = nullptr;
        if (!readPosition(other, &pos))
            return false;
        m_current = static_cast<Position>(pos);
        return true;
    }

    IIter* Clone() override { return new (std::nothrow) TPDFIterator(m_begin, m_end, m_current, m_started); }

private:
    // Reads another iterator's current position through its QueryInterface.
    static bool readPosition(IIter* other, const void** pos)
    {
        if (!other)
            return false;
        void* field = nullptr;
        if (!other->QueryInterface(GuidType::guid(), &field) || !field)
            return false;
        std::memcpy(pos, field, sizeof(void*));
        return true;
    }

    bool m_started;
    Position m_begin;
    Position m_end;
    Position m_current;
};

// A collection filled once by its maker and read-only afterwards.
template <class I, class Container, class GuidType>
class CPdfReadOnlyCollectionImpl : public CPdfUnknown<I> {
public:
    using IteratorInterface = std::remove_pointer_t<decltype(std::declval<I&>().Begin())>;
    using Value = decltype(std::declval<IteratorInterface&>().Current());
    using Element = typename Container::value_type;
    using Position = const Element*;
    using Iterator = TPDFIterator<IteratorInterface, Position, GuidType, IteratorValueGet<Value>>;

    CPdfReadOnlyCollectionImpl() = default;
    explicit CPdfReadOnlyCollectionImpl(Container items) : m_items(std::move(items)) {}

    Container& items() { return m_items; }
    const Container& items() const { return m_items; }

    bool QueryInterface(const GUID& id, void** /*out*/) override { return id == GuidType::guid(); }
    bool IsEmpty() override { return m_items.size() == 0; }
    IteratorInterface* Begin() override { return new (std::nothrow) Iterator(first(), last(), last(), false); }
    IteratorInterface* End() override { return new (std::nothrow) Iterator(first(), last(), last(), true); }
    int GetCount() override { return static_cast<int>(m_items.size()); }

private:
    Position first() const { return std::data(m_items); }
    Position last() const { return std::data(m_items) + m_items.size(); }

    Container m_items;
};

} // namespace nsKestrum
