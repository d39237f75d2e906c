/*
 * FDF bytes travel here between streams, FDF documents and the annotations of a PDF's model. Load
 * and Save exchange them with a stream, ExportFdf wraps what the model writes in a new document,
 * and ImportFdf hands a document's bytes to the model and then reports each page it names as
 * changed. The held bytes sit behind a mutex that is taken only to swap or copy them, so neither
 * stream nor model work runs under it.
 */
#include "form-data.h"

#include "annot-access.h"
#include "document.h"
#include "fz-holders.h"
#include "strings.h"
#include "messages.h"

#include <new>

namespace kestrum {

bool FdfDocument::Load(nsKestrum::IPDFStream* stream)
{
    fz_context* ctx = m_factory->context();
    if (!ctx || !stream)
        return false;
    try {
        LocalBuffer data(ctx, readWholeStream(ctx, stream, kMaxFdfBytes));
        if (!data)
            return false;
        unsigned char* bytes = nullptr;
        const size_t length = fz_buffer_storage(ctx, data.get(), &bytes);
        std::string file(reinterpret_cast<const char*>(bytes), length);
        if (!isFdfFile(ctx, file))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap comes after the check, so a failed load leaves the earlier bytes in place.
        m_bytes.swap(file);
        return true;
    } catch (...) {
        reportCaught("FdfDocument::Load");
        return false;
    }
}

bool FdfDocument::Save(nsKestrum::IPDFStream* stream)
{
    try {
        std::string file = bytes();
        // A document that holds nothing still saves as a readable FDF file; the held bytes stay
        // empty.
        if (file.empty()) {
            fz_context* ctx = m_factory->context();
            if (!ctx)
                return false;
            file = emptyFdfFile(ctx);
        }
        return writeWholeStream(stream, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    } catch (...) {
        reportCaught("FdfDocument::Save");
        return false;
    }
}

std::string FdfDocument::bytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

nsKestrum::IPDFFdfDocument* FormData::ExportFdf(nsKestrum::IPDFWideString* path, int kind)
{
    // Kind 1 is the one kind produced; others give null before the model is touched.
    if (kind != 1)
        return nullptr;
    std::string file;
    const bool done = m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        file = model.exportFdf(ctx, readWide(path), m_annotations);
    });
    if (!done)
        return nullptr;
    return new (std::nothrow) FdfDocument(m_core->factory, std::move(file));
}

bool FormData::ImportFdf(nsKestrum::IPDFFdfDocument* fdf)
{
    // Another implementation of the interface has no bytes() to read, so it is refused, as null
    // is.
    auto* own = dynamic_cast<FdfDocument*>(fdf);
    if (!own)
        return false;
    std::string file;
    try {
        file = own->bytes();
    } catch (...) {
        reportCaught("FormData::ImportFdf");
        return false;
    }
    if (file.empty())
        return false;
    return m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        for (uint64_t pageId : model.importFdf(ctx, file))
            annotsChanged(*m_core, ctx, pageId);
    });
}

} // namespace kestrum
