// Owning holders of MuPDF objects for the whole engine (errors go through fzCall of fz-call.h).
#pragma once

#include "fz-call.h"

#include <mupdf/fitz.h>

#include <utility>

namespace kestrum {

// Owns one reference of a MuPDF object. The context is given again when dropping, since the
// one that made the object may be a thread's clone that is gone by then.
template <class T, auto Drop>
class FzRef {
public:
    FzRef() = default;
    explicit FzRef(T* p) : m_p(p) {}
    FzRef(const FzRef&) = delete;
    FzRef& operator=(const FzRef&) = delete;
    FzRef(FzRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    FzRef& operator=(FzRef&& o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~FzRef() = default; // must be released with reset(ctx) before; leaks otherwise

    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset(fz_context* ctx, T* p = nullptr)
    {
        T* old = m_p;
        m_p = p;
        if (old)
            Drop(ctx, old);
    }
    T* release()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p = nullptr;
};

// Scoped holder for objects that live within one call on one context.
template <class T, auto Drop>
class FzLocal {
public:
    FzLocal(fz_context* ctx, T* p = nullptr) : m_ctx(ctx), m_p(p) {}
    FzLocal(const FzLocal&) = delete;
    FzLocal& operator=(const FzLocal&) = delete;
    FzLocal(FzLocal&& o) noexcept : m_ctx(o.m_ctx), m_p(o.m_p) { o.m_p = nullptr; }
    ~FzLocal()
    {
        if (m_p)
            Drop(m_ctx, m_p);
    }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset(T* p = nullptr)
    {
        if (m_p)
            Drop(m_ctx, m_p);
        m_p = p;
    }
    T* release()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    fz_context* m_ctx;
    T* m_p;
};

using LocalBuffer = FzLocal<fz_buffer, fz_drop_buffer>;
using LocalPath = FzLocal<fz_path, fz_drop_path>;
using LocalText = FzLocal<fz_text, fz_drop_text>;
using LocalStroke = FzLocal<fz_stroke_state, fz_drop_stroke_state>;
using LocalShade = FzLocal<fz_shade, fz_drop_shade>;
using LocalImage = FzLocal<fz_image, fz_drop_image>;
using LocalFont = FzLocal<fz_font, fz_drop_font>;
using LocalStream = FzLocal<fz_stream, fz_drop_stream>;
using LocalDevice = FzLocal<fz_device, fz_drop_device>;
using LocalList = FzLocal<fz_display_list, fz_drop_display_list>;
using LocalPixmap = FzLocal<fz_pixmap, fz_drop_pixmap>;
using LocalStext = FzLocal<fz_stext_page, fz_drop_stext_page>;
using LocalOutput = FzLocal<fz_output, fz_drop_output>;
using LocalOutline = FzLocal<fz_outline, fz_drop_outline>;

} // namespace kestrum
