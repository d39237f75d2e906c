// Formats MuPDF writes itself (text, HTML), and the page loop of every writer.
#include "writers.h"

#include "core/fz-holders.h"

namespace kestrum::exporting {

namespace {

using LocalWriter = FzLocal<fz_document_writer, fz_drop_document_writer>;

// Draws every page into a MuPDF document writer and closes it.
void writeThrough(ExportJob& job, fz_document_writer* made)
{
    fz_context* ctx = job.source.context();
    LocalWriter writer(ctx, made);
    fz_document_writer* w = writer.get();
    forEachPage(job, [&](int index, fz_display_list* list) {
        const fz_rect box = job.source.bounds(index);
        fzCall(ctx, [&] {
            fz_device* dev = fz_begin_page(ctx, w, box);
            fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
            fz_end_page(ctx, w);
        });
    });
    fzCall(ctx, [&] { fz_close_document_writer(ctx, w); });
}

} // namespace

void forEachPage(ExportJob& job, const std::function<void(int, fz_display_list*)>& each)
{
    fz_context* ctx = job.source.context();
    const int count = job.source.pageCount();
    for (int i = 0; i < count; ++i) {
        LocalList list(ctx, job.source.list(i));
        // A page the source's memory leaves in part as it is written is not converted.
        const LeftOutWatch whole;
        each(i, list.get());
        whole.check();
        list.reset();
        // After the check: what letting go does is no part of the page.
        job.source.releasePictures(i);
        if (job.step)
            job.step(i + 1, count);
    }
}

PageStructure pageStructure(ExportJob& job, fz_display_list* list, bool images)
{
    fz_context* ctx = job.source.context();
    LocalStext text(ctx, job.source.text(list, images));
    return readPageStructure(ctx, text.get());
}

void writeText(ExportJob& job)
{
    fz_context* ctx = job.source.context();
    const std::string& path = job.output;
    writeThrough(job, fzCall(ctx, [&] { return fz_new_text_writer(ctx, "text", path.c_str(), ""); }));
}

void writeHtml(ExportJob& job)
{
    fz_context* ctx = job.source.context();
    const std::string& path = job.output;
    writeThrough(job, fzCall(ctx, [&] { return fz_new_text_writer(ctx, "html", path.c_str(), "preserve-images"); }));
}

} // namespace kestrum::exporting
