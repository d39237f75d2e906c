// The content objects of a page and placing new ones.
#pragma once

#include "objects.h"
#include "values.h"

namespace nsKestrum {

// Object types.
enum PdfPageObjectType {
    PageObjectText = 1,
    PageObjectPath = 2,
    PageObjectImage = 3,
    PageObjectShading = 4,
    PageObjectComposite = 5,
};

// Value types of IPDFObjectValue.
enum PdfObjectValueType {
    ObjectValueInteger = 2,
    ObjectValueActions = 5,
};

// One named value of a page object's extension table.
class IPDFObjectValue : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x10, 0x08)
    virtual int GetType() = 0;
    // The integer of an integer value; -1 for other values.
    virtual int GetInteger() = 0;
    // A new reference to the action list of an action value; null for other values.
    virtual IPDFActionList* GetActions() = 0;
};

// The extension table of a page object. Keys: "OFDCustom", the object's own identifier (an
// integer), and "OFDAction", the actions run by a click on the object (an action list whose
// actions carry their regions in page space).
class IPDFObjectData : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x10, 0x09)
    // A new reference; null when the object has no value of that name.
    virtual IPDFObjectValue* GetValue(IPDFByteString* key) = 0;
};

class IPDFPageObject : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x10, 0x06)
    virtual int GetType() = 0;
    // Page space.
    virtual PdfRectF GetBounds() = 0;
    // Writes the objects inserted into this object's collection since the last call into the
    // page content, where they render and are saved. True when nothing was left to write.
    virtual bool GenerateContent() = 0;
    // A new reference to the object's extension table; null when it has none (PDF objects).
    virtual IPDFObjectData* GetCustomData() = 0;
    // The text a text object shows (OFD: its TextCode contents); null for other objects and
    // where the model keeps no text.
    virtual IPDFWideString* GetText() = 0;
};

using IPDFPageObjectIterator = IPDFIterator<IPDFPageObject*>;

// The page's objects in content order, as they were when the collection was made, followed
// by the ones inserted through it.
class IPDFPageObjects : public IPDFReadOnlyCollection<IPDFPageObject*> {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x10, 0x07)
    // Places the image on top of the page content with m, which maps the unit square (its top
    // row at y = 1) to page space. The image reference is adopted, also on failure. New
    // objects go on top, so position must be this collection's End(). The answer stands on the
    // new object (Current() without a move); null on failure.
    virtual IPDFPageObjectIterator* InsertImage(IPDFPageObjectIterator* position, PdfMatrix m, IPDFImage* image) = 0;
};

} // namespace nsKestrum
