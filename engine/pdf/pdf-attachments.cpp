// Embedded files of PDF documents, read for conversion.
#include "pdf-backend.h"

#include "core/fz-call.h"

namespace kestrum::pdf {

namespace {

constexpr int kMaxAttachments = 10000;
constexpr size_t kMaxAttachmentSize = 128u << 20;

} // namespace

std::vector<AttachmentEntry> PdfBackend::attachments(fz_context* ctx)
{
    std::vector<AttachmentEntry> list;
    LocalObj held(ctx);
    try {
        held.reset(fzCall(ctx, [&] { return pdf_load_name_tree(ctx, m_doc, PDF_NAME(EmbeddedFiles)); }));
    } catch (const FzError& e) {
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        return list; // a broken name tree is left out
    }
    pdf_obj* names = held.get();
    const int n = pdf_dict_len(ctx, names);
    for (int i = 0; i < n && i < kMaxAttachments; ++i) {
        pdf_obj* fs = pdf_dict_get_val(ctx, names, i);
        if (!pdf_is_embedded_file(ctx, fs))
            continue;
        pdf_embedded_file_params params;
        LocalBuffer data(ctx);
        try {
            fzCall(ctx, [&] { pdf_get_embedded_file_params(ctx, fs, &params); });
            data.reset(fzCall(ctx, [&] { return pdf_load_embedded_file_contents(ctx, fs); }));
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            continue; // unreadable: left out
        }
        unsigned char* bytes = nullptr;
        const size_t length = data ? fz_buffer_storage(ctx, data.get(), &bytes) : 0;
        if (!data || length > kMaxAttachmentSize)
            continue;
        AttachmentEntry entry;
        entry.name = params.filename ? params.filename : "";
        entry.mimeType = params.mimetype ? params.mimetype : "";
        entry.data.assign(reinterpret_cast<const char*>(bytes), length);
        list.push_back(std::move(entry));
    }
    return list;
}

} // namespace kestrum::pdf
