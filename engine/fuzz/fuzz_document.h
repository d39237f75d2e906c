// A PDF or OFD document of the fuzzer's bytes, for the targets that take whole documents: opened
// through the engine's public interfaces within a budget that keeps every input inside
// libFuzzer's limits.
#pragma once

#include "MemoryStream.h"

#include <kestrum/diagnostics.h>
#include <kestrum/kestrum.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// Stays below libFuzzer's memory limit, so that a budget failure shows as a clean failure.
constexpr uint64_t kMemoryLimit = 768u << 20;
// A thirtieth of a page's usual work: every input, however it fans out, stays well inside the
// per-input time limit even with every page drawn three times (render and two conversions).
constexpr uint64_t kWorkLimit = 30000;

// Null when the bytes do not open.
inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocument> openDocument(nsKestrum::IPDFFactory* factory,
                                                                   const uint8_t* data, size_t size)
{
    using namespace nsKestrum;
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (!doc)
        return nullptr;
    SetDocumentMemoryLimit(doc.get(), kMemoryLimit);
    SetDocumentWorkLimit(doc.get(), kWorkLimit);
    PdfAutoPtr<IPDFStream> stream(new bench::MemoryStream(std::vector<char>(data, data + size)));
    if (doc->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return nullptr;
    return doc;
}

} // namespace fuzz
