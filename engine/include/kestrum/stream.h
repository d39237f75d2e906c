// Interfaces the program implements and the engine calls: streams, progress, render pauses.
#pragma once

#include "base.h"

namespace nsKestrum {

// Random-access byte stream. Seek origins: 0 begin, 1 current, 2 end.
class IPDFStream : public IPDFUnknown {
public:
    virtual bool IsReadable() = 0;
    virtual bool IsWritable() = 0;
    virtual bool Flush() = 0;
    virtual int64_t GetSize() = 0;
    virtual bool SetSize(int64_t size) = 0;
    virtual uint64_t Read(void* buffer, uint64_t length) = 0;
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell() = 0;
    virtual uint64_t Write(const void* buffer, uint64_t length) = 0;
};

class IPDFProgress : public IPDFUnknown {
public:
    enum Action {
        BeginArchive = 0,
        ArchivePageContent = 1,
        ArchivePageAnnots = 2,
        ArchiveTextContent = 3,
        ArchiveImageContent = 4,
        ArchiveFormContent = 5,
        ArchiveShadingContent = 6,
        ArchiveAcroFormContent = 7,
        ArchiveActions = 8,
        ArchiveOptionalContent = 9,
        ArchiveEmbeddedFiles = 10,
        ArchiveMetadata = 11,
        ArchiveIndirectObjects = 12,
        ArchiveFontResource = 13,
        ArchiveDone = 14,
    };
    virtual bool IsCancelled() = 0;
    virtual void SetRange(float from, float to) = 0;
    virtual void SetProgress(float position) = 0;
    virtual void SetAction(Action action) = 0;
};

// Polled while a page renders; true abandons the render and keeps what was drawn.
class IPDFRenderPause : public IPDFUnknown {
public:
    virtual bool NeedToPauseNow() = 0;
};

// Bytes the engine reads during one call.
class IPDFBuffer : public IPDFUnknown {
public:
    virtual uint8_t* GetData() = 0;
    virtual uint64_t GetSize() = 0;
};

} // namespace nsKestrum

namespace multi_document {

class ExportProgress : public nsKestrum::IPDFProgress {
public:
    virtual int Reserved() = 0;
};

} // namespace multi_document
