/*
 * Plain C entry points that report and adjust what documents and exports cost, and that list or
 * read the parts of a document's package. Calls on a document cast the interface to the engine's
 * own class and go through its core, so a null or foreign pointer answers false. Budget figures
 * are atomics read without the document lock, while whatever needs the model runs inside
 * withModel, which takes it.
 */
#include <kestrum/diagnostics.h>

#include "document.h"
#include "doc-budget.h"
#include "export/export-source.h"
#include "ofd/ofd-font-cache.h"
#include "ofd/ofd-package.h"
#include "ofd/ofd-zip-writer.h"

extern "C" KESTRUM_EXPORT bool GetDocumentFigures(nsKestrum::IPDFDocument* doc, nsKestrum::DocumentFigures* out)
{
    auto* own = dynamic_cast<kestrum::Document*>(doc);
    if (!own || !out)
        return false;
    const kestrum::DocumentBudget* budget = own->core()->budget;
    // Separate reads, not one snapshot, while other threads draw. The used figure includes bytes
    // that threads have reserved ahead of their allocations.
    out->memoryUsed = budget->used();
    out->memoryPeak = budget->peak();
    out->memoryLimit = budget->limit();
    kestrum::ParsedMarkup markup;
    // On a closed document the lambda does not run and markup stays as constructed; the call still
    // returns true, as the budget belongs to the core and not to the model.
    own->core()->withModel([&](kestrum::DocumentBackend& model, fz_context* ctx) { model.parsedMarkup(ctx, &markup); });
    out->xmlHeld = markup.held;
    out->xmlPeak = markup.peak;
    out->xmlParsed = markup.parsed;
    return true;
}

extern "C" KESTRUM_EXPORT bool SetDocumentMemoryLimit(nsKestrum::IPDFDocument* doc, uint64_t bytes)
{
    auto* own = dynamic_cast<kestrum::Document*>(doc);
    if (!own)
        return false;
    // Applies from the next charge on. Memory already held stays, so a limit below current use
    // refuses further charges until enough is given back.
    own->core()->budget->setLimit(size_t(bytes));
    return true;
}

extern "C" KESTRUM_EXPORT bool SetDocumentWorkLimit(nsKestrum::IPDFDocument* doc, uint64_t units)
{
    auto* own = dynamic_cast<kestrum::Document*>(doc);
    if (!own)
        return false;
    // This is the base for an ordinary page; larger ones get multiples. With 1000 units, a page
    // holding 128 KiB may cost 3000.
    own->core()->budget->setWorkLimit(units);
    return true;
}

extern "C" KESTRUM_EXPORT void SetExportMemoryLimit(uint64_t bytes)
{
    kestrum::exporting::ExportSource::setMemoryLimit(size_t(bytes));
}

extern "C" KESTRUM_EXPORT bool GetLastExportFigures(nsKestrum::DocumentFigures* out)
{
    size_t peak = 0, limit = 0;
    if (!out || !kestrum::exporting::ExportSource::lastFigures(&peak, &limit))
        return false;
    *out = nsKestrum::DocumentFigures();
    out->memoryPeak = peak;
    out->memoryLimit = limit;
    return true;
}

extern "C" KESTRUM_EXPORT void SetZip64Always(bool always)
{
    kestrum::ofd::ZipWriter::setZip64Always(always);
}

extern "C" KESTRUM_EXPORT uint64_t GetLoadedFaceCount()
{
    return kestrum::ofd::FontCache::made();
}

extern "C" KESTRUM_EXPORT bool ListPackageParts(nsKestrum::IPDFDocument* doc,
                                                void (*each)(void* arg, const char* stored, const char* name,
                                                             unsigned uses, uint64_t reads),
                                                void* arg)
{
    auto* own = dynamic_cast<kestrum::Document*>(doc);
    if (!own || !each)
        return false;
    std::vector<kestrum::PackageRowUse> rows;
    bool listed = false;
    own->core()->withModel([&](kestrum::DocumentBackend& model, fz_context* ctx) { listed = model.packageRows(ctx, &rows); });
    if (!listed)
        return false;
    // The callback runs after withModel has released its lock. The strings belong to the local
    // rows and last only for the call.
    for (const kestrum::PackageRowUse& row : rows)
        each(arg, row.stored.c_str(), row.name.c_str(), row.uses, row.reads);
    return true;
}

extern "C" KESTRUM_EXPORT bool ReadPackageRows(nsKestrum::IPDFDocument* doc, const uint64_t* rows, size_t count,
                                               void (*each)(void* arg, uint64_t row, const unsigned char* data,
                                                            size_t size),
                                               void* arg)
{
    auto* own = dynamic_cast<kestrum::Document*>(doc);
    if (!own || !each || (count > 0 && !rows))
        return false;
    bool read = false;
    own->core()->withModel([&](kestrum::DocumentBackend& model, fz_context* ctx) {
        std::vector<kestrum::PackageRowUse> listed;
        const std::shared_ptr<kestrum::ByteSource> source = own->core()->source;
        if (!source || !model.packageRows(ctx, &listed))
            return;
        // The archive's table made anew: its rows are the document's own, read as they read.
        std::unique_ptr<kestrum::ofd::Package> package = kestrum::ofd::Package::open(source);
        // Declared after package and so destroyed before it: close runs with the context while the
        // package still exists, also when something throws.
        struct Closer {
            fz_context* ctx;
            kestrum::ofd::Package* package;
            ~Closer() { package->close(ctx); }
        } closer{ctx, package.get()};
        for (size_t i = 0; i < count; ++i) {
            // Each requested row gets one call, in order; an index past the table is reported with
            // null data and size 0. The buffer is released after each call, so the callback must
            // copy what it keeps. Unlike in ListPackageParts, the lock is held here.
            const uint64_t at = rows[i];
            kestrum::LocalBuffer data(ctx, at < package->rowCount()
                                               ? package->read(ctx, package->row(long(at)).part,
                                                               kestrum::ofd::kMaxBinaryEntry)
                                               : nullptr);
            each(arg, at, data ? data.get()->data : nullptr, data ? data.get()->len : 0);
        }
        read = true;
    });
    return read;
}
