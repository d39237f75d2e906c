// Figures and limits of the engine's work on a document, for tests, benchmarks and fuzzing.
#pragma once

#include "base.h"
#include "document.h"

#include <cstdint>

namespace nsKestrum {

struct DocumentFigures {
    uint64_t memoryUsed = 0;  // bytes the document's engine objects hold now
    uint64_t memoryPeak = 0;  // most bytes held at once
    uint64_t memoryLimit = 0; // what the document may hold
    // An OFD document's parsed XML, in bytes of what parsing builds (0 for other documents): held
    // now by the documents of its package, held at most at once, and parsed in all.
    uint64_t xmlHeld = 0;
    uint64_t xmlPeak = 0;
    uint64_t xmlParsed = 0;
};

} // namespace nsKestrum

// False when doc is no engine document.
extern "C" KESTRUM_EXPORT bool GetDocumentFigures(nsKestrum::IPDFDocument* doc, nsKestrum::DocumentFigures* out);
// Replaces what the document may hold (bytes); false when doc is no engine document.
extern "C" KESTRUM_EXPORT bool SetDocumentMemoryLimit(nsKestrum::IPDFDocument* doc, uint64_t bytes);
// Replaces the work one page's drawing may cost (units of about a microsecond, a million by
// default); false when doc is no engine document. For runs that must stay short, as fuzzing.
extern "C" KESTRUM_EXPORT bool SetDocumentWorkLimit(nsKestrum::IPDFDocument* doc, uint64_t units);
// Replaces what the document an export reads may hold (bytes) for exports begun afterwards; 0
// goes back to the default a document has.
extern "C" KESTRUM_EXPORT void SetExportMemoryLimit(uint64_t bytes);
// Figures of the document the last export that ended read, taken as it closed: the most it held
// at once and its limit (memoryUsed and the XML figures 0). False before any export ended.
extern "C" KESTRUM_EXPORT bool GetLastExportFigures(nsKestrum::DocumentFigures* out);
// With always, OFD packages written afterwards (saved or converted) give every entry's sizes and
// offset, and the directory's count, size and offset, in ZIP64 fields and end records, as they
// do past 4 GiB, whatever their size; false goes back to ZIP64 only where needed. For tests of
// what reads that form.
extern "C" KESTRUM_EXPORT void SetZip64Always(bool always);
// Installed font faces made into fonts for OFD packages since the process started (a package
// makes each face once).
extern "C" KESTRUM_EXPORT uint64_t GetLoadedFaceCount();
// The entries of an OFD document's package in stored order (entries the engine added after
// them), each with the part name the engine gives it (empty for a folder or a name no part can
// have) and how it was used since the document opened: bit 1 read (to draw, parse or check), bit
// 2 verified (hashed for a signature's reference, or checked as a signature's own file or list),
// and how many times its bytes were read. False when doc is no OFD document.
extern "C" KESTRUM_EXPORT bool ListPackageParts(nsKestrum::IPDFDocument* doc,
                                                void (*each)(void* arg, const char* stored, const char* name,
                                                             unsigned uses, uint64_t reads),
                                                void* arg);
// The bytes the engine reads for rows of an OFD document's package (as ListPackageParts numbers
// them; rows of the archive it opened), read anew from that archive as stored: each is given to
// `each` with its row, or with null data when it reads as nothing. For comparing with what other
// ZIP readers read. False when doc is no OFD document.
extern "C" KESTRUM_EXPORT bool ReadPackageRows(nsKestrum::IPDFDocument* doc, const uint64_t* rows, size_t count,
                                               void (*each)(void* arg, uint64_t row, const unsigned char* data,
                                                            size_t size),
                                               void* arg);
