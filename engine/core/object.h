// Base of engine-made objects.
#pragma once

#include <kestrum/base.h>

namespace kestrum {

// QueryInterface answers true for the identifiers of the interfaces I…; it writes the matching
// interface pointer to out without adding a reference (a type check, not a new holder).
template <class... I>
class EngineObject : public nsKestrum::CPdfUnknown<I...> {
public:
    bool QueryInterface(const nsKestrum::GUID& id, void** out) override
    {
        void* found = nullptr;
        (void)((id == I::iid() ? (found = static_cast<I*>(this), true) : false) || ...);
        if (!found)
            return false;
        if (out)
            *out = found;
        return true;
    }
};

// Hands a new reference to the caller of a getter.
template <class T>
T* addRefed(T* p)
{
    if (p)
        p->AddRef();
    return p;
}

} // namespace kestrum
