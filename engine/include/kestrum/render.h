// Page rendering into engine bitmaps.
#pragma once

#include "stream.h"
#include "values.h"

namespace nsKestrum {

class IPDFDocPage;

// Pixel formats: 8 = gray bytes, 32 = B,G,R,0xFF, 544 = B,G,R,A not premultiplied. Rows are
// top first; the pitch is a multiple of 4.
class IPDFBitmap : public IPDFUnknown {
public:
    KESTRUM_IID(0x3d8f52a6, 0x0e47, 0x4c19, 0xb2, 0xaa, 0x5c, 0x71, 0xe9, 0x0d, 0x20, 0x01)
    // 0xAARRGGBB; gray bitmaps take the colour's luminance.
    virtual void Fill(uint32_t argb) = 0;
    virtual int GetFormat() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual int GetPitch() = 0;
    virtual uint8_t* GetBuffer() = 0;
};

// Draw target over a bitmap, handed back to the renderer.
class IPDFDevice : public IPDFUnknown {
public:
    KESTRUM_IID(0x3d8f52a6, 0x0e47, 0x4c19, 0xb2, 0xaa, 0x5c, 0x71, 0xe9, 0x0d, 0x20, 0x02)
};

// Render data cached for one page.
class IPDFRenderCache : public IPDFUnknown {
public:
    KESTRUM_IID(0x3d8f52a6, 0x0e47, 0x4c19, 0xb2, 0xaa, 0x5c, 0x71, 0xe9, 0x0d, 0x20, 0x03)
    virtual void Clear() = 0;
};

// The form object of an annotation's appearance.
class IPDFAPForm : public IPDFUnknown {
public:
    KESTRUM_IID(0x3d8f52a6, 0x0e47, 0x4c19, 0xb2, 0xaa, 0x5c, 0x71, 0xe9, 0x0d, 0x20, 0x07)
    // Makes the form ready for GetBBox and rendering.
    virtual bool Prepare() = 0;
    // The form's box in page space.
    virtual PdfRectF GetBBox() = 0;
};

// Render flags: 1 page content, 2 form widgets, 4 other annotations.
class IPDFRenderer : public IPDFUnknown {
public:
    KESTRUM_IID(0x3d8f52a6, 0x0e47, 0x4c19, 0xb2, 0xaa, 0x5c, 0x71, 0xe9, 0x0d, 0x20, 0x04)
    // Formats 8, 32 and 544 only; null for other formats or an empty size.
    virtual IPDFBitmap* CreateBitmap(int format, unsigned width, unsigned height, int reserved) = 0;
    virtual IPDFDevice* CreateDevice(IPDFBitmap* bitmap) = 0;
    // m maps page space to bitmap pixels and is the only transform applied. pause may be null;
    // when it answers true the render stops and what was drawn stays. False only when nothing
    // could be drawn.
    virtual bool RenderPage(IPDFDocPage* page, int flags, int flags2, IPDFDevice* device, PdfMatrix m,
                            IPDFRenderPause* pause) = 0;
    // Draws one appearance form; m maps page space to bitmap pixels. False for forms the
    // engine did not make and when nothing could be drawn.
    virtual bool RenderForm(IPDFAPForm* form, int flags, IPDFDevice* device, PdfMatrix m, IPDFRenderPause* pause) = 0;
};

} // namespace nsKestrum
