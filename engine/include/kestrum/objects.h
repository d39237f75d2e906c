// Per-document object factory and fonts.
#pragma once

#include "values.h"

namespace nsKestrum {

class IPDFFont : public IPDFUnknown {
public:
    KESTRUM_IID(0x2d6f4a18, 0x8b37, 0x4c92, 0xa5, 0x0e, 0x71, 0x3b, 0xc4, 0x59, 0x20, 0x01)
    // Size carried by a text style.
    virtual float GetSize() = 0;
};

class IPDFFontManager : public IPDFUnknown {
public:
    KESTRUM_IID(0x2d6f4a18, 0x8b37, 0x4c92, 0xa5, 0x0e, 0x71, 0x3b, 0xc4, 0x59, 0x20, 0x02)
    // An installed font by family name; null when unknown. Callers pass 0, 0, 0, 1 as the
    // further arguments.
    virtual IPDFFont* CreateFont(IPDFWideString* family, int arg1, int arg2, int arg3, int arg4) = 0;
};

// One document's maker of engine objects.
class IPDFObjectFactory : public IPDFUnknown {
public:
    KESTRUM_IID(0x2d6f4a18, 0x8b37, 0x4c92, 0xa5, 0x0e, 0x71, 0x3b, 0xc4, 0x59, 0x20, 0x03)
    virtual IPDFFontManager* GetFontManager() = 0;
};

} // namespace nsKestrum
