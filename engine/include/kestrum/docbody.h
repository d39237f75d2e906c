// OFD document bodies and their versions.
#pragma once

#include "collection.h"
#include "values.h"

namespace nsKestrum {

class IPDFDocument;
class IPDFStream;

// One recorded version of a document body.
class IOFDVersion : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x30, 0x03)
    virtual IPDFByteString* GetVersionNumber() = 0;
    virtual bool IsCurrent() = 0;
    virtual IPDFWideString* GetName() = 0;
    // As stored.
    virtual IPDFByteString* GetCreationDate() = 0;
    // A whole document of this version sharing the package; null when it cannot be read.
    virtual IPDFDocument* GetDocument() = 0;
    // Whether the last GetDocument answered null because the version's root parts pass what
    // opening may parse: too large to open, rather than damaged.
    virtual bool IsTooLarge() = 0;
};

class IOFDDocBody : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x30, 0x01)
    // UTF-8, unique within the package.
    virtual IPDFByteString* GetName() = 0;
    // A document of this body sharing the package; null when it cannot be read.
    virtual IPDFDocument* GetDocument() = 0;
    // Whether the last GetDocument answered null because the body's root parts pass what
    // opening may parse: too large to open, rather than damaged.
    virtual bool IsTooLarge() = 0;
    // The body's versions in package order; null when the body is gone.
    virtual IPDFReadOnlyCollection<IOFDVersion*>* GetVersions() = 0;
    // Makes the version the body's current one (null: none is); written by the next save.
    virtual void SetCurrentVersion(IOFDVersion* version) = 0;
    // Whether other is this body: of the same package, with the same root document as the
    // package's table knows it (however OFD.xml spells it); false when either is gone.
    virtual bool IsSameBody(IOFDDocBody* other) = 0;
};

class IOFDDocBodyManager : public IPDFUnknown {
public:
    KESTRUM_IID(0x7a3c9e40, 0x51d2, 0x4b8f, 0x8e, 0x21, 0x6c, 0x0d, 0x94, 0x3a, 0x30, 0x02)
    virtual IPDFReadOnlyCollection<IOFDDocBody*>* GetDocBodies() = 0;
    // Appends the bodies of another OFD file, read whole from the stream, under names of their
    // own (a file under a password once this process learned its key); the bodies added, or
    // null when none could be read.
    virtual IPDFReadOnlyCollection<IOFDDocBody*>* ImportDocBodies(IPDFStream* ofd) = 0;
    // Takes the body out of the package; its folder is left out of the next save unless a part
    // kept still names it. 1 when it was removed, else 0.
    virtual int RemoveDocBody(IOFDDocBody* body) = 0;
    // Why the last ImportDocBodies left the file or one of its bodies out (for the user); null
    // when it did not say.
    virtual IPDFWideString* GetImportError() = 0;
};

} // namespace nsKestrum
