#include <kestrum/diagnostics.h>

#include "document.h"
#include "memory-budget.h"
#include "ofd/ofd-font-cache.h"

extern "C" KESTRUM_EXPORT bool GetDocumentFigures(nsKestrum::IPDFDocument* doc, nsKestrum::DocumentFigures* out)
{
    auto* own = dynamic_cast<kestrum::Document*>(doc);
    if (!own || !out)
        return false;
    const kestrum::MemoryBudget* memory = own->core()->memory;
    out->memoryUsed = memory->used();
    out->memoryPeak = memory->peak();
    out->memoryLimit = memory->limit();
    return true;
}

extern "C" KESTRUM_EXPORT bool SetDocumentMemoryLimit(nsKestrum::IPDFDocument* doc, uint64_t bytes)
{
    auto* own = dynamic_cast<kestrum::Document*>(doc);
    if (!own)
        return false;
    own->core()->memory->setLimit(size_t(bytes));
    return true;
}

extern "C" KESTRUM_EXPORT uint64_t GetLoadedFaceCount()
{
    return kestrum::ofd::FontCache::made();
}
