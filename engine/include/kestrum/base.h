// Reference counting, identifiers and geometry values shared by the engine and its callers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(KESTRUM_BUILDING)
#define KESTRUM_EXPORT __attribute__((visibility("default")))
#else
#define KESTRUM_EXPORT
#endif

namespace nsKestrum {

// 16 bytes in GUID layout: 32-, 16- and 16-bit fields (little-endian), then 8 bytes.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// Interface identifier of an engine interface, answered by engine objects in QueryInterface.
#define KESTRUM_IID(d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                                   \
    static const ::nsKestrum::GUID& iid()                                                            \
    {                                                                                                \
        static const ::nsKestrum::GUID id{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};          \
        return id;                                                                                   \
    }

class IPDFUnknown {
public:
    virtual ~IPDFUnknown() = default;
    virtual bool QueryInterface(const GUID& id, void** out) = 0;
    virtual int64_t AddRef() = 0;
    virtual int64_t Release() = 0;
};

// Holds one reference. A raw pointer given to the constructor is adopted; pass addRef = true
// to take a reference of one's own on a borrowed pointer.
template <class T>
class PdfAutoPtr {
public:
    PdfAutoPtr() = default;
    PdfAutoPtr(std::nullptr_t) {}
    explicit PdfAutoPtr(T* p) : m_p(p) {}
    PdfAutoPtr(T* p, bool addRef) : m_p(p)
    {
        if (m_p && addRef)
            m_p->AddRef();
    }
    PdfAutoPtr(const PdfAutoPtr& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    PdfAutoPtr(PdfAutoPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    template <class U>
    PdfAutoPtr(const PdfAutoPtr<U>& o) : m_p(o.get())
    {
        if (m_p)
            m_p->AddRef();
    }
    ~PdfAutoPtr()
    {
        if (m_p)
            m_p->Release();
    }

    PdfAutoPtr& operator=(const PdfAutoPtr& o)
    {
        if (o.m_p)
            o.m_p->AddRef();
        T* old = m_p;
        m_p = o.m_p;
        if (old)
            old->Release();
        return *this;
    }
    PdfAutoPtr& operator=(PdfAutoPtr&& o) noexcept
    {
        if (this != &o) {
            T* old = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    PdfAutoPtr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    // Adopts p (no reference added) and releases the previous pointer.
    void reset(T* p = nullptr)
    {
        T* old = m_p;
        m_p = p;
        if (old)
            old->Release();
    }
    // Gives up the reference without releasing it.
    T* detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    // Address for an out parameter that hands over one reference.
    T** receive()
    {
        reset();
        return &m_p;
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool isNull() const { return m_p == nullptr; }

    friend bool operator==(const PdfAutoPtr& a, const PdfAutoPtr& b) { return a.m_p == b.m_p; }
    friend bool operator!=(const PdfAutoPtr& a, const PdfAutoPtr& b) { return a.m_p != b.m_p; }

private:
    T* m_p = nullptr;
};

// Base of implementations of engine interfaces: an atomic count that starts at 1 (the maker's
// reference). The release that reaches 0 calls finalRelease(), which deletes the object.
template <class... I>
class CPdfUnknown : public I... {
public:
    int64_t AddRef() override { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    int64_t Release() override
    {
        const int64_t n = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            finalRelease();
        return n;
    }
    int64_t refCount() const { return m_refCount.load(std::memory_order_acquire); }

protected:
    CPdfUnknown() = default;
    CPdfUnknown(const CPdfUnknown&) = delete;
    CPdfUnknown& operator=(const CPdfUnknown&) = delete;
    ~CPdfUnknown() override = default;
    virtual void finalRelease() { delete this; }

private:
    std::atomic<int64_t> m_refCount{1};
};

template <class T>
struct TPDFPoint {
    T x;
    T y;
};

struct PdfSizeF {
    float width;
    float height;
};

struct PdfLineF {
    float x1;
    float y1;
    float x2;
    float y2;
};

// {smaller x, larger x, smaller y, larger y}; in page space (y up) bottom before top.
struct PdfRectF {
    float left;
    float right;
    float bottom;
    float top;
};

struct PdfMarginsF {
    float left;
    float bottom;
    float right;
    float top;
};

// x' = a*x + c*y + e, y' = b*x + d*y + f
struct PdfMatrix {
    float a;
    float b;
    float c;
    float d;
    float e;
    float f;
};

} // namespace nsKestrum
