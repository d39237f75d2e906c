// Files attached to a document: PDF embedded files, OFD attachments.
#pragma once

#include "stream.h"
#include "values.h"

namespace nsKestrum {

class IPDFEmbeddedFile;

// The bytes and data of one attached file.
class IPDFEmbeddedFile : public IPDFUnknown {
public:
    KESTRUM_IID(0x8c4d2e71, 0x3a96, 0x4f0b, 0x9d, 0x58, 0x1e, 0x73, 0xa2, 0x6b, 0x30, 0x01)
    // Copies every byte of the stream, from its start, into a file the engine keeps; the stream
    // is not touched afterwards. Size and dates are not changed: set them after.
    virtual void SetContent(IPDFStream* stream) = 0;
    // A new readable stream over the bytes (read in order, GetSize the size the document
    // declares); null when there are none. A read that finds the bytes damaged, longer than
    // declared or inflating far past what is stored answers 0 before GetSize bytes were read.
    virtual IPDFStream* GetContent() = 0;
    // Bytes, as the document declares them.
    virtual uint64_t GetSize() = 0;
    virtual void SetSize(uint32_t size) = 0;
    // "D:yyyyMMddhhmmss+HH'mm'"; null when none.
    virtual IPDFWideString* GetCreationDate() = 0;
    virtual void SetCreationDate(IPDFWideString* date) = 0;
    virtual IPDFWideString* GetModDate() = 0;
    virtual void SetModDate(IPDFWideString* date) = 0;
};

// One attachment of a document, or a new one not yet added.
class IPDFAttachedFile : public IPDFUnknown {
public:
    KESTRUM_IID(0x8c4d2e71, 0x3a96, 0x4f0b, 0x9d, 0x58, 0x1e, 0x73, 0xa2, 0x6b, 0x30, 0x02)
    // Stable for this object while the document is open; 0 before it is added.
    virtual int GetId() = 0;
    virtual IPDFWideString* GetFileName() = 0;
    virtual void SetFileName(IPDFWideString* name) = 0;
    // The name the document lists it under; the file name unless set.
    virtual IPDFWideString* GetName() = 0;
    virtual void SetName(IPDFWideString* name) = 0;
    // Null when there is none.
    virtual IPDFWideString* GetDescription() = 0;
    virtual void SetDescription(IPDFWideString* description) = 0;
    // Null when the attachment holds no file.
    virtual IPDFEmbeddedFile* GetEmbeddedFile() = 0;
    // The file of this attachment, made empty when it has none.
    virtual IPDFEmbeddedFile* CreateEmbeddedFile() = 0;
};

// The attachments of a document, in document order; the file name is the key. Entries that
// cannot be read (a damaged list, an OFD file path outside the package or naming one of its
// structural parts) are left out.
class IPDFAttachments : public IPDFUnknown {
public:
    KESTRUM_IID(0x8c4d2e71, 0x3a96, 0x4f0b, 0x9d, 0x58, 0x1e, 0x73, 0xa2, 0x6b, 0x30, 0x03)
    virtual int GetCount() = 0;
    // The same object for the same attachment on every call; null out of range.
    virtual IPDFAttachedFile* GetAt(int index) = 0;
    virtual IPDFAttachedFile* Find(IPDFWideString* name) = 0;
    // True when an attachment of that file name was removed.
    virtual bool Remove(IPDFWideString* name) = 0;
    // Adds an attached file made by this document's object factory under name (at the end);
    // false when it cannot be added. The collection keeps a reference.
    virtual bool Add(IPDFWideString* name, IPDFAttachedFile* file) = 0;
};

} // namespace nsKestrum
