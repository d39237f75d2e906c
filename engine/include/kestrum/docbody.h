// OFD document bodies.
#pragma once

#include "collection.h"
#include "values.h"

namespace nsKestrum {

class IPDFDocument;

class IOFDDocBody : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x30, 0x01)
    // UTF-8, unique within the package.
    virtual IPDFByteString* GetName() = 0;
    // A document of this body sharing the package.
    virtual IPDFDocument* GetDocument() = 0;
};

class IOFDDocBodyManager : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x30, 0x02)
    virtual IPDFReadOnlyCollection<IOFDDocBody*>* GetDocBodies() = 0;
};

} // namespace nsKestrum
