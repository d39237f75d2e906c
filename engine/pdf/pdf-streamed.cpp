/*
 * Writes a PDF page by page, so that finished pages can leave memory before the document is
 * complete. Each object number has a state that decides whether a walk may still take it, and an
 * offset once it is written. The constructor writes the header; addPage hangs a page into the
 * tree, then writes and deletes what it reaches, except fonts. finish comes last and writes the
 * root, the page tree, the fonts and the cross-reference table. Offsets count from m_start, where
 * the output stood at the beginning.
 */
#include "pdf/pdf-streamed.h"

#include "core/fz-call.h"
#include "pdf/pdf-backend.h"


namespace kestrum::pdf {

namespace {

bool isFont(fz_context* ctx, pdf_obj* obj)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Font));
}

// Pushes the values of a dictionary or the items of an array.
void pushChildren(fz_context* ctx, pdf_obj* obj, std::vector<pdf_obj*>* stack)
{
    if (pdf_is_dict(ctx, obj)) {
        for (int i = pdf_dict_len(ctx, obj) - 1; i >= 0; --i)
            stack->push_back(pdf_dict_get_val(ctx, obj, i));
    } else if (pdf_is_array(ctx, obj)) {
        for (int i = pdf_array_len(ctx, obj) - 1; i >= 0; --i)
            stack->push_back(pdf_array_get(ctx, obj, i));
    }
}

} // namespace

StreamedPdf::StreamedPdf(fz_context* ctx, pdf_document* doc, fz_output* out) : m_ctx(ctx), m_doc(doc), m_out(out)
{
    fzCall(ctx, [&] {
        m_start = fz_tell_output(ctx, out);
        // The version is ten times the number: 14 gives 1.4, and an unset version falls back to
        // 1.7. The bytes above 127 on the next line mark the file as binary.
        const int version = doc->version > 0 ? doc->version : 17;
        fz_write_printf(ctx, out, "%%PDF-%d.%d\n%%\xC2\xB5\xC2\xB6\n\n", version / 10, version % 10);
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* tree = pdf_dict_get(ctx, root, PDF_NAME(Pages));
        // Resident stops walks at the root and the tree. Without it the Parent link of the first
        // page would write the tree before the other pages are in it.
        state(pdf_to_num(ctx, root)) = Resident;
        m_tree = pdf_to_num(ctx, tree);
        state(m_tree) = Resident;
    });
}

// Grows both vectors together by half the old size more than needed: with 100 entries, asking for
// 100 makes 151. The offset -1 means not written. Growing moves the entries, so a returned
// reference must not be held across another call.
StreamedPdf::State& StreamedPdf::state(int num)
{
    if (size_t(num) >= m_states.size()) {
        m_states.resize(size_t(num) + 1 + m_states.size() / 2, Unseen);
        m_offsets.resize(m_states.size(), -1);
    }
    return m_states[size_t(num)];
}

void StreamedPdf::addPage(pdf_obj* page)
{
    fz_context* ctx = m_ctx;
    pdf_document* doc = m_doc;
    const int tree = m_tree;
    // Room is made first, so the push_back below cannot run out of memory once the tree lists the
    // page.
    m_pages.reserve(m_pages.size() + 1);
    fzCall(ctx, [&] {
        pdf_obj* ref = pdf_new_indirect(ctx, doc, tree, 0);
        fz_try(ctx)
        {
            pdf_dict_put(ctx, page, PDF_NAME(Parent), ref);
            pdf_obj* kids = pdf_dict_get(ctx, ref, PDF_NAME(Kids));
            pdf_array_push(ctx, kids, page);
            // The tree is flat, with each kid a page, so Count equals the length of Kids. The
            // references in Kids stay after flush deletes the page objects, and finish writes them
            // with the tree.
            pdf_dict_put_int(ctx, ref, PDF_NAME(Count), pdf_array_len(ctx, kids));
        }
        fz_always(ctx) pdf_drop_obj(ctx, ref);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    m_pages.push_back(fzCall(ctx, [&] { return pdf_to_num(ctx, page); }));
    flush(page);
}

void StreamedPdf::flush(pdf_obj* ref)
{
    const std::vector<int> found = reach(ref, true);
    for (int num : found)
        write(num);
    // Dropped only once all are written: each is read whole while it is written.
    fz_context* ctx = m_ctx;
    pdf_document* doc = m_doc;
    for (int num : found)
        fzCall(ctx, [&] { pdf_delete_object(ctx, doc, num); });
}

// Walks depth first on its own stack and returns the indirect objects not met before. They are
// marked Written at once, which ends cycles and keeps shared objects from being written twice, so
// the caller must write every number returned. With keepFonts, a font goes to keep instead.
std::vector<int> StreamedPdf::reach(pdf_obj* from, bool keepFonts)
{
    fz_context* ctx = m_ctx;
    pdf_document* doc = m_doc;
    const int count = fzCall(ctx, [&] { return pdf_xref_len(ctx, doc); });
    state(count); // every number has its state
    std::vector<int> found;
    std::vector<pdf_obj*> stack{from};
    while (!stack.empty()) {
        pdf_obj* obj = stack.back();
        stack.pop_back();
        int num = 0;
        bool font = false;
        int children = 0;
        fzCall(ctx, [&] {
            if (pdf_is_indirect(ctx, obj)) {
                num = pdf_to_num(ctx, obj);
                if (num <= 0 || num >= count || m_states[size_t(num)] != Unseen) {
                    obj = nullptr;
                    return;
                }
                obj = pdf_resolve_indirect(ctx, obj);
                font = keepFonts && isFont(ctx, obj);
            }
            children = pdf_is_dict(ctx, obj) ? pdf_dict_len(ctx, obj) : pdf_array_len(ctx, obj);
        });
        if (!obj)
            continue;
        if (num > 0) {
            if (font) {
                keep(num, obj);
                continue;
            }
            m_states[size_t(num)] = Written; // by the caller
            found.push_back(num);
        }
        // Reserved outside fzCall, so that the pushes inside it do not allocate.
        stack.reserve(stack.size() + size_t(children));
        fzCall(ctx, [&] { pushChildren(ctx, obj, &stack); });
    }
    return found;
}

// Marks the font and what it still reaches as Kept. If font 12 leads to descriptor 13, both stay
// in the document, and flushing the page writes and deletes neither.
void StreamedPdf::keep(int num, pdf_obj* font)
{
    fz_context* ctx = m_ctx;
    const int count = int(m_states.size());
    m_states[size_t(num)] = Kept;
    m_fonts.push_back(num);
    std::vector<pdf_obj*> stack{font};
    while (!stack.empty()) {
        pdf_obj* obj = stack.back();
        stack.pop_back();
        int children = 0;
        fzCall(ctx, [&] {
            if (pdf_is_indirect(ctx, obj)) {
                const int n = pdf_to_num(ctx, obj);
                if (n <= 0 || n >= count || m_states[size_t(n)] != Unseen) {
                    obj = nullptr;
                    return;
                }
                m_states[size_t(n)] = Kept;
                obj = pdf_resolve_indirect(ctx, obj);
            }
            children = pdf_is_dict(ctx, obj) ? pdf_dict_len(ctx, obj) : pdf_array_len(ctx, obj);
        });
        if (!obj)
            continue;
        stack.reserve(stack.size() + size_t(children));
        fzCall(ctx, [&] { pushChildren(ctx, obj, &stack); });
    }
}

void StreamedPdf::write(int num)
{
    fz_context* ctx = m_ctx;
    pdf_document* doc = m_doc;
    fz_output* out = m_out;
    const int64_t start = m_start;
    int64_t& offset = m_offsets[size_t(num)];
    fzCall(ctx, [&] {
        pdf_obj* obj = pdf_load_object(ctx, doc, num);
        fz_buffer* data = nullptr;
        unsigned char* packed = nullptr;
        fz_var(data);
        fz_var(packed);
        fz_try(ctx)
        {
            offset = fz_tell_output(ctx, out) - start;
            fz_write_printf(ctx, out, "%d 0 obj\n", num);
            if (pdf_obj_num_is_stream(ctx, doc, num)) {
                data = pdf_load_raw_stream_number(ctx, doc, num);
                const unsigned char* bytes = data->data;
                size_t length = data->len;
                // Streams made unfiltered are deflated, as MuPDF's writer compresses them.
                if (!pdf_dict_get(ctx, obj, PDF_NAME(Filter)) && length > 0) {
                    size_t packedLength = 0;
                    packed = fz_new_deflated_data_from_buffer(ctx, &packedLength, data, FZ_DEFLATE_DEFAULT);
                    // The packed form is used only when smaller: 1000 bytes deflating to 400 are
                    // written with Length 400 and FlateDecode, while 20 that grow to 28 stay raw.
                    // Old DecodeParms would be applied to the new filter, so they go. The
                    // dictionary is printed after these changes because it precedes the data.
                    if (packedLength < length) {
                        bytes = packed;
                        length = packedLength;
                        pdf_dict_put(ctx, obj, PDF_NAME(Filter), PDF_NAME(FlateDecode));
                        pdf_dict_del(ctx, obj, PDF_NAME(DecodeParms));
                    }
                }
                pdf_dict_put_int(ctx, obj, PDF_NAME(Length), int64_t(length));
                pdf_print_obj(ctx, out, obj, 1, 0);
                fz_write_string(ctx, out, "\nstream\n");
                fz_write_data(ctx, out, bytes, length);
                fz_write_string(ctx, out, "\nendstream");
            } else {
                pdf_print_obj(ctx, out, obj, 1, 0);
            }
            fz_write_string(ctx, out, "\nendobj\n\n");
        }
        fz_always(ctx)
        {
            fz_free(ctx, packed);
            fz_drop_buffer(ctx, data);
            pdf_drop_obj(ctx, obj);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

void StreamedPdf::finish()
{
    fz_context* ctx = m_ctx;
    pdf_document* doc = m_doc;
    fz_output* out = m_out;
    // The fonts are reached from the pages written no more: they are written from their numbers,
    // with what they reach now.
    for (State& s : m_states)
        if (s == Kept || s == Resident)
            s = Unseen;
    pdf_obj* trailer = fzCall(ctx, [&] { return pdf_trailer(ctx, doc); });
    // Pages are still Written, so this walk takes the root and the tree but stops at each page. A
    // font it does meet is no longer Unseen, and the loop below then finds nothing for it.
    for (int num : reach(trailer, false))
        write(num);
    for (int font : m_fonts) {
        LocalObj ref(ctx, fzCall(ctx, [&] { return pdf_new_indirect(ctx, doc, font, 0); }));
        for (int num : reach(ref.get(), false))
            write(num);
    }
    const int count = fzCall(ctx, [&] { return pdf_xref_len(ctx, doc); });
    state(count); // offsets cover every number
    fzCall(ctx, [&] {
        const int64_t xref = fz_tell_output(ctx, out) - m_start;
        fz_write_printf(ctx, out, "xref\n0 %d\n", count);
        // Free numbers are chained from entry 0 on, the last back to 0.
        int nextFree = 0;
        std::vector<int> next(size_t(count), 0);
        // Going downwards links each free number to the next higher one. With 6 numbers and 1, 2
        // and 4 written, 5 points to 0, 3 to 5 and 0 to 3.
        for (int num = count - 1; num >= 0; --num) {
            if (num == 0 || m_offsets[size_t(num)] < 0) {
                next[size_t(num)] = nextFree;
                nextFree = num;
            }
        }
        for (int num = 0; num < count; ++num) {
            const int64_t at = m_offsets[size_t(num)];
            if (num > 0 && at >= 0)
                fz_write_printf(ctx, out, "%010ld 00000 n \n", long(at));
            else
                fz_write_printf(ctx, out, "%010d %05d f \n", next[size_t(num)], num == 0 ? 65535 : 1);
        }
        unsigned char id[16];
        fz_memrnd(ctx, id, int(sizeof id));
        pdf_obj* end = pdf_new_dict(ctx, doc, 4);
        fz_try(ctx)
        {
            pdf_dict_put_int(ctx, end, PDF_NAME(Size), count);
            pdf_dict_put(ctx, end, PDF_NAME(Root), pdf_dict_get(ctx, trailer, PDF_NAME(Root)));
            if (pdf_obj* info = pdf_dict_get(ctx, trailer, PDF_NAME(Info)))
                pdf_dict_put(ctx, end, PDF_NAME(Info), info);
            pdf_obj* ids = pdf_dict_put_array(ctx, end, PDF_NAME(ID), 2);
            pdf_array_push_string(ctx, ids, reinterpret_cast<const char*>(id), sizeof id);
            pdf_array_push_string(ctx, ids, reinterpret_cast<const char*>(id), sizeof id);
            fz_write_string(ctx, out, "trailer\n");
            pdf_print_obj(ctx, out, end, 1, 0);
            fz_write_printf(ctx, out, "\nstartxref\n%ld\n%%%%EOF\n", long(xref));
        }
        fz_always(ctx) pdf_drop_obj(ctx, end);
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

} // namespace kestrum::pdf
