// Per-document object factory, fonts and images.
#pragma once

#include "attachments.h"
#include "stream.h"
#include "values.h"

namespace nsKestrum {

class IPDFAPStream;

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

// A picture that can be placed on a page of the document whose factory made it.
class IPDFImage : public IPDFUnknown {
public:
    KESTRUM_IID(0x2d6f4a18, 0x8b37, 0x4c92, 0xa5, 0x0e, 0x71, 0x3b, 0xc4, 0x59, 0x20, 0x04)
    // Pixels.
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // Attaches an 8-bit gray image of the same size as the alpha of this one; anything else
    // is ignored.
    virtual void SetSoftMask(IPDFImage* mask) = 0;
    // The picture as an encoded file (JPEG when it came as one and has no mask, else PNG), as
    // an IPDFBuffer; null when it cannot be encoded.
    virtual IPDFUnknown* GetImageData() = 0;
};

class IPDFImageSource : public IPDFUnknown {
public:
    KESTRUM_IID(0x2d6f4a18, 0x8b37, 0x4c92, 0xa5, 0x0e, 0x71, 0x3b, 0xc4, 0x59, 0x20, 0x05)
    // encoded 1: the stream holds a whole image file (JPEG, or another format the engine
    // reads); the file's own size counts and width and height may be 0. encoded 0: raw rows of
    // width x height pixels, top row first, no padding; colourKind 2 is red, green, blue bytes,
    // colourKind 1 one gray byte per pixel.
    // Every byte is read during the call. Null for data that cannot be used.
    virtual IPDFImage* Load(int encoded, int colourKind, IPDFStream* stream, int width, int height) = 0;
};

// One document's maker of engine objects.
class IPDFObjectFactory : public IPDFUnknown {
public:
    KESTRUM_IID(0x2d6f4a18, 0x8b37, 0x4c92, 0xa5, 0x0e, 0x71, 0x3b, 0xc4, 0x59, 0x20, 0x03)
    // Null while the engine offers no font lookup for documents.
    virtual IPDFFontManager* GetFontManager() = 0;
    virtual IPDFImageSource* CreateImage() = 0;
    // A new action not yet attached to anything: 0 go-to (then SetDestination), 1 open a file
    // (SetLaunchFile), 2 web address (SetWebAddress); null for other types.
    virtual IPDFAction* CreateAction(int type) = 0;
    // A new appearance form over the rectangle (page space, identity matrix): what is drawn in
    // page coordinates lands in place.
    virtual IPDFAPStream* CreateForm(PdfRectF bbox) = 0;
    // A new empty attachment, not yet in the document (IPDFAttachments::Add adds it).
    virtual IPDFAttachedFile* CreateAttachedFile() = 0;
};

} // namespace nsKestrum
