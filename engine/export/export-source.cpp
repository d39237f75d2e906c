#include "export-source.h"

#include "core/byte-source.h"
#include "core/fz-holders.h"
#include "core/pause-device.h"
#include "ofd/ofd-crypto.h"

#include <atomic>
#include <mutex>

namespace kestrum::exporting {

namespace {

std::atomic<size_t> g_memoryLimit{0};

// What the last source that closed held.
struct Figures {
    std::mutex mutex;
    bool known = false;
    size_t peak = 0;
    size_t limit = 0;
};

Figures& lastClosed()
{
    static Figures figures;
    return figures;
}

// The source file, read where the model asks as it reads any document's bytes.
std::shared_ptr<ByteSource> openFile(const std::string& path)
{
    std::shared_ptr<ByteSource> source = ByteSource::fromFile(path);
    if (!source)
        throw ExportError("the source file cannot be read");
    if (source->size() == 0)
        throw ExportError("the source file is empty");
    return source;
}

bool isZip(ByteSource& source)
{
    unsigned char b[4] = {};
    return source.readAt(0, b, sizeof b) == sizeof b && b[0] == 'P' && b[1] == 'K'
        && ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6));
}

const char* openFailure(int code)
{
    switch (code) {
    case OpenCodePassword: return "the source file is protected by a password";
    case OpenCodeSecurity: return "the source file's encryption is not supported";
    case OpenCodeFormat: return "the source file is damaged";
    case OpenCodeTooLarge: return SourceTooLarge::kReason;
    default: return "the source file cannot be opened";
    }
}

} // namespace

void ExportSource::setMemoryLimit(size_t bytes)
{
    g_memoryLimit = bytes;
}

bool ExportSource::lastFigures(size_t* peak, size_t* limit)
{
    Figures& f = lastClosed();
    std::lock_guard<std::mutex> lock(f.mutex);
    *peak = f.peak;
    *limit = f.limit;
    return f.known;
}

ExportSource::ExportSource(fz_context* ctx, const std::string& path)
    : m_ctx(ctx), m_path(path),
      m_budget(DocumentBudget::create(g_memoryLimit ? g_memoryLimit.load() : DocumentBudget::kDefaultLimit))
{
    m_scope = std::make_unique<BudgetScope>(m_budget);
    try {
        const std::shared_ptr<ByteSource> source = openFile(path);
        int code = OpenCodeFailed;
        try {
            m_model = isZip(*source) ? openOfdBackend(ctx, source, "", 0, &code) : openPdfBackend(ctx, source, "", 0, &code);
        } catch (const std::exception&) {
            code = OpenCodeFormat;
        }
        if (code != OpenCodeOk || !m_model) {
            if (m_model)
                m_model->release(ctx);
            m_model.reset();
            throw ExportError(openFailure(code));
        }
        // An enciphered package is not converted, even when this process learned its key: the
        // export reads the file as it lies on disk, without the password.
        const std::shared_ptr<ofd::Crypt> crypt = m_model->encryption(ctx, false);
        if (crypt && crypt->locksContent())
            throw ExportError(openFailure(OpenCodePassword));
        if (pageCount() <= 0)
            throw ExportError("the source file has no pages");
    } catch (...) {
        if (m_model)
            m_model->release(ctx);
        m_model.reset();
        m_scope.reset();
        m_budget->drop();
        throw;
    }
}

ExportSource::~ExportSource()
{
    try {
        m_model->release(m_ctx);
    } catch (...) {
    }
    m_model.reset();
    m_scope.reset();
    {
        Figures& f = lastClosed();
        std::lock_guard<std::mutex> lock(f.mutex);
        f.known = true;
        f.peak = m_budget->peak();
        f.limit = m_budget->limit();
    }
    m_budget->drop();
}

int ExportSource::pageCount()
{
    return m_model->pageCount(m_ctx);
}

fz_rect ExportSource::bounds(int index)
{
    const uint64_t id = m_model->pageId(m_ctx, index);
    PageGeometry geometry;
    if (!id || !m_model->pageGeometry(m_ctx, id, &geometry))
        throw ExportError("a page of the source file cannot be read");
    fz_rect box = fz_transform_rect(geometry.cropBox, m_model->pageCtm(m_ctx, id));
    if (fz_is_empty_rect(box))
        throw ExportError("a page of the source file has no area");
    return box;
}

fz_display_list* ExportSource::list(int index)
{
    // A page the bounds of the source (what it may parse, the work limit, its memory) would
    // leave in part is not converted.
    const LeftOutWatch whole;
    const fz_rect box = bounds(index);
    const uint64_t id = m_model->pageId(m_ctx, index);
    fz_context* ctx = m_ctx;
    LocalList list(ctx, fzCall(ctx, [&] { return fz_new_display_list(ctx, box); }));
    {
        fz_display_list* l = list.get();
        LocalDevice dev(ctx, fzCall(ctx, [&] { return fz_new_list_device(ctx, l); }));
        runPageBounded(ctx, *m_model, id, dev.get(), fz_identity, RunContent | RunAnnots | RunWidgets, false);
        fz_device* d = dev.get();
        fzCall(ctx, [&] { fz_close_device(ctx, d); });
    }
    whole.check();
    return list.release();
}

void ExportSource::releasePictures(int index)
{
    m_model->releasePictures(m_ctx, m_model->pageId(m_ctx, index));
}

fz_stext_page* ExportSource::text(fz_display_list* list, bool withImages)
{
    fz_context* ctx = m_ctx;
    fz_stext_options options{};
    options.flags = FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP
        | (withImages ? FZ_STEXT_PRESERVE_IMAGES : 0);
    return fzCall(ctx, [&] { return fz_new_stext_page_from_display_list(ctx, list, &options); });
}

} // namespace kestrum::exporting
