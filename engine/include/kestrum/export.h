// Conversion of a document file into other formats.
#pragma once

#include "stream.h"
#include "values.h"

namespace nsKestrum {

// Base of every exporter. An exporter converts a file on disk (PDF or OFD, told apart by its
// bytes) synchronously on the calling thread. Progress goes to the sink in the range 0..100; 100
// is reported only when the output is complete. The sink's IsCancelled stops the conversion
// between pages. The output is written beside its place under a temporary name and renamed at
// the end, so that a failed or cancelled export leaves no file behind. Every failure is also
// sent to the engine's message callback.
class IPDFExporter : public IPDFUnknown {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x01)
    // The file to convert (its saved state); false when it cannot be read. Reserved: 0.
    virtual bool SetSourceFile(IPDFWideString* path, int reserved) = 0;
    // Writes the output file; true when it is complete.
    virtual bool ExportToFile(IPDFWideString* path, multi_document::ExportProgress* progress) = 0;
    // UTF-8 text of the last failure; null when the last call succeeded.
    virtual IPDFByteString* GetLastError() = 0;
};

// Word (.docx): paragraphs, tables and images as found on the pages. Option: reserved (0 or 1,
// the same document).
class IPDFWordExporter : public IPDFExporter {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x02)
    virtual bool SetPrimaryOption(int option) = 0;
};

// Excel (.xlsx): rows from text lines, cells split at wide gaps. Primary 0: text only.
// Secondary 1: one sheet per page; 0: every page in one sheet.
class IPDFExcelExporter : public IPDFExporter {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x03)
    virtual bool SetPrimaryOption(int option) = 0;
    virtual bool SetSecondaryOption(int option) = 0;
};

// PowerPoint (.pptx): one slide per page with the page's picture (slides take the first page's
// size). Primary 0: the picture and the page's text in transparent text boxes over it; 1: the
// picture only. Secondary: reserved (0).
class IPDFPowerPointExporter : public IPDFExporter {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x04)
    virtual bool SetPrimaryOption(int option) = 0;
    virtual bool SetSecondaryOption(int option) = 0;
};

// Plain text (.txt, UTF-8). Option: reserved (0).
class IPDFTextExporter : public IPDFExporter {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x05)
    virtual bool SetPrimaryOption(int option) = 0;
};

// PDF/A-2b (.pdf). Option: reserved (0).
class IPDFPdfaExporter : public IPDFExporter {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x06)
    virtual bool SetPrimaryOption(int option) = 0;
};

// EPUB (.epub): one XHTML part per page with its paragraphs. Option 1 adds the images shown on
// the pages; 0 text only.
class IPDFEpubExporter : public IPDFExporter {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x07)
    virtual bool SetPrimaryOption(int option) = 0;
};

// RTF (.rtf): paragraphs with sizes, bold and italic. Option 1 adds the pictures of the pages'
// images; 0 text only.
class IPDFRtfExporter : public IPDFExporter {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x08)
    virtual bool SetPrimaryOption(int option) = 0;
};

// HTML: one page file with the images inside it.
class IPDFHtmlExporter : public IPDFExporter {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x09)
    // Writes "<folder>/<folder's own name>.html" (the folder is made when missing).
    virtual bool ExportToFolder(IPDFWideString* folder, multi_document::ExportProgress* progress) = 0;
};

// The exporters of one converter. Never null: a format that cannot be made answers an exporter
// whose export fails with a message.
class IPDFExporterSet : public IPDFUnknown {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x0a)
    virtual IPDFWordExporter* GetWordExporter() = 0;
    virtual IPDFExcelExporter* GetExcelExporter() = 0;
    virtual IPDFPowerPointExporter* GetPowerPointExporter() = 0;
    virtual IPDFTextExporter* GetTextExporter() = 0;
    virtual IPDFPdfaExporter* GetPdfaExporter() = 0;
    virtual IPDFEpubExporter* GetEpubExporter() = 0;
    virtual IPDFRtfExporter* GetRtfExporter() = 0;
    virtual IPDFHtmlExporter* GetHtmlExporter() = 0;
};

class IPDFConverter : public IPDFUnknown {
public:
    KESTRUM_IID(0x6c2f8a31, 0x4d17, 0x4e92, 0xb3, 0x58, 0x1a, 0x7e, 0x05, 0xc4, 0x60, 0x0b)
    // A new set of exporters, each new on every getter call. Reserved: 0.
    virtual IPDFExporterSet* CreateExporterSet(int reserved) = 0;
};

} // namespace nsKestrum
