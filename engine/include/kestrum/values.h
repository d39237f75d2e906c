// Small value interfaces that cross the engine boundary in both directions.
#pragma once

#include "collection.h"

namespace nsKestrum {

// The interface carries no encoding, so the method that hands out the string has to state it: the
// seal reports of IOFDSealInfo, for instance, are UTF-8.
class IPDFByteString : public IPDFUnknown {
public:
    // The IIDs of this header share their first fifteen bytes and differ in the last one. 0x01 to
    // 0x0d are taken, not in order of declaration, so a new interface needs a value outside that
    // range.
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x01)
    virtual const char* GetData() = 0;
    // Bound reads by this length: nothing in the interface promises a terminating zero.
    virtual int GetLength() = 0;
};

// Elements are 32 bits wide, so the data cannot be passed off as a wchar_t string where wchar_t
// has 16 bits, as on Windows.
class IPDFWideString : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x02)
    virtual const uint32_t* GetData() = 0;
    virtual int GetLength() = 0;
};

class IPDFColorSpace : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x03)
    virtual int GetKind() = 0;
    virtual int64_t GetComponentCount() = 0;
    // The reserved methods hold places in the virtual table. Both sides of the engine boundary
    // must agree on the order of virtual methods, so don't remove or reorder them.
    virtual int Reserved1() = 0;
    virtual int Reserved2() = 0;
};

class IPDFColor : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x04)
    virtual IPDFColorSpace* GetColorSpace() = 0;
    virtual IPDFColor* Clone() = 0;
    virtual int GetComponentCount() = 0;
    // No buffer size is passed, so the caller makes room for GetComponentCount() floats first, and
    // checks the result before using them.
    virtual bool GetComponents(float* out) = 0;
};

// Point types of path items.
enum PdfPathPointType { PathPointOther = 1, PathPointLineTo = 2, PathPointCurveTo = 4, PathPointMoveTo = 6 };

class IPDFPathItems : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x05)
    virtual int GetCount() = 0;
    virtual TPDFPoint<float> GetPoint(int index) = 0;
    // A PdfPathPointType as an int. Compare the whole value, not bits: PathPointMoveTo is 6, which
    // is 2 | 4, so a mask test for PathPointLineTo or PathPointCurveTo would match moves too.
    virtual int GetType(int index) = 0;
};

// Fit types: 1 position and zoom, 2 fit page, 3 fit width, 4 fit height.
class IPDFDestination : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x06)
    virtual IPDFByteString* GetName() = 0;
    virtual int GetFitType() = 0;
    // Page number counted from 1; 0 or less: none; -1: the page is gone.
    virtual int64_t GetPageIndex() = 0;
    virtual float GetLeft() = 0;
    virtual float GetTop() = 0;
    virtual float GetRight() = 0;
    virtual float GetBottom() = 0;
    virtual float GetZoom() = 0;
};

// Action types: 0 go-to, 1 launch or open document, 2 web address, 12 and 13 media, others 3+.
class IPDFAction : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x07)
    virtual int GetType() = 0;
    // Check GetType before choosing a getter: a destination belongs to type 0, a file path to type
    // 1 and a web address to type 2.
    virtual IPDFDestination* GetDestination() = 0;
    virtual IPDFByteString* GetURI() = 0;
    virtual IPDFWideString* GetFilePath() = 0;
    virtual IPDFPathItems* GetRegion() = 0;
    // Each setter goes with one type given to IPDFObjectFactory::CreateAction: 0 here, 1 for
    // SetLaunchFile, 2 for SetWebAddress. The type itself has no setter, so another kind of action
    // means a new object.
    virtual void SetDestination(IPDFDestination* destination) = 0;
    virtual void SetLaunchFile(IPDFWideString* path) = 0;
    virtual void SetWebAddress(IPDFByteString* address) = 0;
};

// Adds no methods to the collection; its own IID is what sets it apart from a plain collection of
// actions.
class IPDFActionList : public IPDFReadOnlyCollection<IPDFAction*> {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x08)
};

// Opaque: it can be held and passed on, but this interface offers nothing to inspect.
class IPDFCursorPosition : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x09)
};

// Only declared here, because objects.h includes this header and including it back would make a
// cycle. Code that calls methods of the font needs objects.h.
class IPDFFont;

// Character attributes of rich text. Alignment: 0 left, 1 centre, 2 right, 3 justify.
class IPDFVariableTextAttribute : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x0c)
    virtual int GetAlignment() = 0;
    virtual int GetOptions() = 0;
    virtual IPDFColor* GetColor() = 0;
    virtual float GetFontSize() = 0;
    virtual bool IsBold() = 0;
    virtual bool IsItalic() = 0;
    virtual IPDFWideString* GetFontName() = 0;
    virtual int GetExtraOptions() = 0;
    virtual IPDFFont* GetFont() = 0;
};

class IPDFVariableTextSpan : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x0a)
    virtual IPDFVariableTextAttribute* GetAttribute() = 0;
    virtual IPDFWideString* GetText() = 0;
};

// Has no alignment of its own: that is read from the attributes of its spans.
class IPDFVariableTextParagraph : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x0b)
    virtual IPDFReadOnlyCollection<IPDFVariableTextSpan*>* GetSpans() = 0;
};
using IPDFParagraph = IPDFVariableTextParagraph;

// Root of the rich text tree: body, paragraphs, spans, and for each span its text with one
// attribute set.
class IPDFVariableTextBody : public IPDFUnknown {
public:
    KESTRUM_IID(0x5b1e7d21, 0x3c0a, 0x4e51, 0x9a, 0x11, 0x2f, 0x60, 0x8d, 0x71, 0x0b, 0x0d)
    virtual IPDFReadOnlyCollection<IPDFVariableTextParagraph*>* GetParagraphs() = 0;
};

// Element identifiers of the program's collections.
#define KESTRUM_ELEMENT_GUID(Name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                         \
    struct Name {                                                                                       \
        static const ::nsKestrum::GUID& guid()                                                          \
        {                                                                                               \
            static const ::nsKestrum::GUID id{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};           \
            return id;                                                                                  \
        }                                                                                               \
    };

// The macro's expansion already ends in a semicolon, so these lines have none. Compare identifiers
// by value; even so, IPDFActionGUID, CursorPosGUID, VariableTextSpanGUID and
// VariableTextPragraphGUID hold the same value, so only the struct type tells those four apart.
KESTRUM_ELEMENT_GUID(PointGUID, 0x69DC7192, 0x9365, 0x4351, 0x94, 0xD6, 0x4A, 0xB6, 0x8F, 0x34, 0xB6, 0x44)
KESTRUM_ELEMENT_GUID(IntGUID, 0x05D20378, 0xC25C, 0x42D3, 0xB0, 0x5C, 0x05, 0xD4, 0x2E, 0xE3, 0xCA, 0x3B)
KESTRUM_ELEMENT_GUID(IPDFActionGUID, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
KESTRUM_ELEMENT_GUID(CursorPosGUID, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
KESTRUM_ELEMENT_GUID(VariableTextSpanGUID, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
KESTRUM_ELEMENT_GUID(VariableTextPragraphGUID, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
KESTRUM_ELEMENT_GUID(PointCollectionGUID, 0xAFF9B03C, 0x8392, 0x4544, 0x97, 0xE9, 0x78, 0xA0, 0x0F, 0xCC, 0x1E, 0x88)

using IPDFPointCollection = IPDFReadOnlyCollection<TPDFPoint<float>>;
using IPDFIntCollection = IPDFReadOnlyCollection<int>;
using IPDFInkList = IPDFReadOnlyCollection<IPDFPointCollection*>;

} // namespace nsKestrum
