// Program-made watermarks of PDF pages. A watermark is a form object carrying its description,
// drawn on each page by a marked content stream put before the page's content (behind) or
// after it (in front; a marked "q" stream then opens the content, which the drawing's "Q"
// closes, so that a state the content leaves behind cannot move the watermark).
#include "pdf-backend.h"

#include "core/fz-call.h"
#include "core/fz-holders.h"
#include "core/number-text.h"
#include "pdf/pdf-text-fonts.h"

#include <algorithm>
#include <map>

namespace kestrum::pdf {

namespace {

// Key of a marked content stream and of a form object.
constexpr const char* kMark = "KestrumWatermark";
// Key of the form's resource name in a marked content stream.
constexpr const char* kNameKey = "KestrumName";
// Largest description and picture read back.
constexpr size_t kMaxDescription = size_t(1) << 20;
// This is 64 MiB, against 1 MiB for a description. Whatever is longer is read back as empty and
// not cut short.
constexpr size_t kMaxPicture = size_t(1) << 26;

// What a page kept of a watermark taken off it: its marked streams with their positions in the
// content array, and the form's resource name when it was taken out of the page's resources.
struct PdfTrace final : WatermarkTrace {
    // Positions count in the content array as it was before anything was removed, in rising order.
    // restoreWatermark() needs both to put the streams back where they were.
    std::vector<std::pair<int, int>> streams; // position, object number
    std::string name;
    // Set only together with name; 0 while name is empty.
    int form = 0;
};

// The watermark's key for a content stream; empty when the stream is not marked.
std::string markKey(fz_context* ctx, pdf_obj* stream)
{
    pdf_obj* mark = nullptr;
    pdf_obj* key = nullptr;
    int streamNum = 0;
    fz_try(ctx)
    {
        // Only streams with an object number count, since takeWatermark() records them by that
        // number.
        if (pdf_is_indirect(ctx, stream) && pdf_is_stream(ctx, stream)) {
            streamNum = pdf_to_num(ctx, stream);
            mark = pdf_dict_gets(ctx, stream, kMark);
            // The path runs from the stream's mark to the form object, from the form's own mark to
            // the description dictionary, and there to Key. A key that is no string, is empty or
            // is longer than 64 bytes is treated as absent.
            key = pdf_dict_gets(ctx, pdf_dict_gets(ctx, mark, kMark), "Key");
            if (!pdf_is_string(ctx, key) || pdf_to_str_len(ctx, key) == 0 || pdf_to_str_len(ctx, key) > 64)
                key = nullptr;
        }
    }
    // An object that cannot be read makes the stream count as unmarked, so one damaged stream does
    // not stop the search.
    fz_catch(ctx)
    {
        mark = nullptr;
    }
    if (!mark)
        return std::string();
    if (key)
        return pdf_to_str_buf(ctx, key);
    // Marked by another writer: its form object (or the stream itself) names it, in keys the
    // engine's own (hexadecimal) never take.
    if (pdf_is_indirect(ctx, mark))
        return "#o" + std::to_string(pdf_to_num(ctx, mark));
    return "#s" + std::to_string(streamNum);
}

// The streams of a content array (or the one stream), borrowed from it.
std::vector<pdf_obj*> contentItems(fz_context* ctx, pdf_obj* contents)
{
    std::vector<pdf_obj*> items;
    // -1 stands for content that is not an array, which keeps it apart from an empty array with
    // its length of 0.
    const int n = fzCall(ctx, [&] { return pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : -1; });
    if (n < 0) {
        if (contents)
            items.push_back(contents);
        return items;
    }
    // The pointers are valid only while the array lives and keeps its entries, so callers finish
    // with them before they delete from it.
    for (int k = 0; k < n; ++k)
        items.push_back(fzCall(ctx, [&] { return pdf_array_get(ctx, contents, k); }));
    return items;
}

std::string readString(fz_context* ctx, pdf_obj* obj)
{
    // The length is taken along because a string may contain zero bytes. A value that is no
    // string, cannot be read or is over the limit gives an empty string.
    size_t len = 0;
    const char* data = nullptr;
    fz_try(ctx) data = pdf_is_string(ctx, obj) ? pdf_to_string(ctx, obj, &len) : nullptr;
    fz_catch(ctx) data = nullptr;
    return data && len <= kMaxDescription ? std::string(data, len) : std::string();
}

// The bytes of a stream, up to the limit; null when longer or damaged.
fz_buffer* readStream(fz_context* ctx, pdf_obj* stream)
{
    fz_stream* stm = nullptr;
    fz_buffer* buffer = nullptr;
    fz_var(stm);
    fz_var(buffer);
    fz_try(ctx)
    {
        if (pdf_is_stream(ctx, stream)) {
            stm = pdf_open_stream(ctx, stream);
            int truncated = 0;
            buffer = fz_read_best(ctx, stm, 0, &truncated, kMaxPicture);
            // A picture read only in part is dropped, so the caller gets all of it or null.
            if (truncated) {
                fz_drop_buffer(ctx, buffer);
                buffer = nullptr;
            }
        }
    }
    fz_always(ctx) fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        buffer = nullptr;
    }
    return buffer;
}

// A copy of the page's content as an array (a new reference); MuPDF calls only.
pdf_obj* contentArray(fz_context* ctx, pdf_document* doc, pdf_obj* page)
{
    // The page changes only when setContent() is called. Working on a copy also leaves an array
    // that several pages share as it is for the others. The entries are the same stream
    // references, not copies of the streams.
    pdf_obj* old = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    pdf_obj* array = pdf_new_array(ctx, doc, 4);
    fz_try(ctx)
    {
        if (pdf_is_array(ctx, old)) {
            const int n = pdf_array_len(ctx, old);
            for (int i = 0; i < n; ++i)
                pdf_array_push(ctx, array, pdf_array_get(ctx, old, i));
        } else if (old) {
            pdf_array_push(ctx, array, old);
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, array);
        fz_rethrow(ctx);
    }
    return array;
}

// Makes the array the page's content; one stream stands alone. MuPDF calls only.
void setContent(fz_context* ctx, pdf_obj* page, pdf_obj* array)
{
    // The dictionary takes its own reference in each case, so the caller still drops the array.
    if (pdf_array_len(ctx, array) == 1)
        pdf_dict_put(ctx, page, PDF_NAME(Contents), pdf_array_get(ctx, array, 0));
    else if (pdf_array_len(ctx, array) == 0)
        pdf_dict_del(ctx, page, PDF_NAME(Contents));
    else
        pdf_dict_put(ctx, page, PDF_NAME(Contents), array);
}

// A marked content stream drawing text; a new reference. MuPDF calls only.
pdf_obj* markedStream(fz_context* ctx, pdf_document* doc, const std::string& text, pdf_obj* form, const char* name)
{
    // Both streams of a watermark in front are made here, so both carry the mark and are found and
    // removed together. The resource name is stored as well, to find the form's entry in the
    // page's resources again.
    pdf_obj* stream = addStream(ctx, doc, text.data(), text.size());
    fz_try(ctx)
    {
        pdf_dict_puts(ctx, stream, kMark, form);
        pdf_dict_puts_drop(ctx, stream, kNameKey, pdf_new_name(ctx, name));
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, stream);
        fz_rethrow(ctx);
    }
    return stream;
}

std::string matrixText(const fz_matrix& m)
{
    return fixedText(m.a) + ' ' + fixedText(m.b) + ' ' + fixedText(m.c) + ' ' + fixedText(m.d) + ' ' +
           fixedText(m.e) + ' ' + fixedText(m.f);
}

} // namespace

std::vector<StoredWatermark> PdfBackend::watermarks(fz_context* ctx)
{
    std::vector<StoredWatermark> found;
    // Holds indexes into found and not pointers, since found moves its elements as it grows.
    std::map<std::string, size_t> byKey;
    for (uint64_t id : pageIds(ctx)) {
        pdf_obj* page = id ? pageObject(ctx, id) : nullptr;
        if (!page)
            continue;
        pdf_obj* contents = fzCall(ctx, [&] { return pdf_dict_get(ctx, page, PDF_NAME(Contents)); });
        for (pdf_obj* stream : contentItems(ctx, contents)) {
            const std::string key = markKey(ctx, stream);
            if (key.empty())
                continue;
            auto known = byKey.find(key);
            // The description and picture are read once, from the first stream met with this key.
            // For a mark without a description dictionary MuPDF's getters return null, and both
            // stay empty.
            if (known == byKey.end()) {
                StoredWatermark w;
                w.key = key;
                pdf_obj* description = nullptr;
                pdf_obj* image = nullptr;
                fz_try(ctx)
                {
                    pdf_obj* marker = pdf_dict_gets(ctx, pdf_dict_gets(ctx, stream, kMark), kMark);
                    description = pdf_dict_gets(ctx, marker, "Description");
                    image = pdf_dict_gets(ctx, marker, "Image");
                }
                fz_catch(ctx) description = image = nullptr;
                w.description = readString(ctx, description);
                LocalBuffer picture(ctx, readStream(ctx, image));
                if (picture)
                    w.image.assign(reinterpret_cast<const char*>(picture.get()->data), picture.get()->len);
                known = byKey.emplace(key, found.size()).first;
                found.push_back(std::move(w));
            }
            std::vector<uint64_t>& pages = found[known->second].pages;
            // A watermark in front has two marked streams on a page. The streams of one page are
            // met in a row, so comparing with the last entry is enough to list the page once.
            if (pages.empty() || pages.back() != id)
                pages.push_back(id);
        }
    }
    return found;
}

pdf_obj* PdfBackend::addWatermarkForm(fz_context* ctx, const WatermarkForm& form)
{
    // The same TextFonts serves every form added through this backend. Forms can share a font
    // resource, and its maps and subset must still cover the characters of the earlier forms.
    if (!m_drawnFonts)
        m_drawnFonts = std::make_unique<TextFonts>(ctx);
    m_drawnFonts->use(ctx, true);
    const fz_rect box = fz_make_rect(0, 0, form.width, form.height);
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    // The device fills resources and contents while it is drawn to; both are references that the
    // two holders below release.
    LocalDevice writer(ctx, fzCall(ctx, [&] { return pdf_page_write(ctx, m_doc, box, &resources, &contents); }));
    LocalObj heldResources(ctx, resources);
    LocalBuffer heldContents(ctx, contents);
    {
        LocalDevice filter(ctx, newTextFontsDevice(ctx, writer.get(), *m_drawnFonts));
        form.paint(filter.get(), fz_identity);
        fz_device* f = filter.get();
        fz_device* dev = writer.get();
        fzCall(ctx, [&] {
            // The filter closes before the writer it passes its calls to. Closing the filter does
            // not close the writer, so the writer needs its own call.
            fz_close_device(ctx, f);
            fz_close_device(ctx, dev);
        });
    }
    writer.reset();
    // The writer must be closed and gone by now: the font resources and the record of characters
    // are complete only when all text has gone through.
    m_drawnFonts->writeUnicodeMaps(m_doc);
    // Fonts earlier forms share were rewritten: none is read from the store again.
    fzCall(ctx, [&] { pdf_empty_store(ctx, m_doc); });
    const std::string key = form.key;
    const std::string& description = form.description;
    const std::string& image = form.image;
    return fzCall(ctx, [&] {
        pdf_obj* ref = pdf_new_xobject(ctx, m_doc, box, fz_identity, resources, contents);
        pdf_obj* picture = nullptr;
        // picture is set inside fz_try and dropped in fz_always, so it must keep its value across
        // a long jump.
        fz_var(picture);
        fz_try(ctx)
        {
            // This dictionary sits on the form, not on the page's streams, so the description and
            // picture are stored once for all pages. markKey() and watermarks() read the same
            // keys.
            pdf_obj* marker = pdf_dict_puts_dict(ctx, ref, kMark, 3);
            pdf_dict_puts_drop(ctx, marker, "Key", pdf_new_string(ctx, key.data(), key.size()));
            pdf_dict_puts_drop(ctx, marker, "Description", pdf_new_string(ctx, description.data(), description.size()));
            if (!image.empty()) {
                picture = addStream(ctx, m_doc, image.data(), image.size());
                pdf_dict_puts(ctx, marker, "Image", picture);
            }
        }
        fz_always(ctx) pdf_drop_obj(ctx, picture);
        fz_catch(ctx)
        {
            pdf_drop_obj(ctx, ref);
            fz_rethrow(ctx);
        }
        return ref;
    });
}

void PdfBackend::putWatermark(fz_context* ctx, const WatermarkForm& form, const std::vector<uint64_t>& pages,
                              const std::vector<fz_matrix>& place, const std::function<void(size_t)>& step)
{
    // Returning here keeps a form that no page would draw out of the document.
    if (pages.empty())
        return;
    LocalObj xobject(ctx, addWatermarkForm(ctx, form));
    pdf_obj* formRef = xobject.get();
    // The form's object number makes the name distinct among the forms of this document: object 57
    // gives "KWm57", so several watermarks fit in one page's resources.
    const std::string name = "KWm" + std::to_string(pdf_to_num(ctx, formRef));
    // Form space is y up; the placement takes it y down.
    const fz_matrix flip = fz_make_matrix(1, 0, 0, -1, 0, form.height);
    for (size_t i = 0; i < pages.size(); ++i) {
        pdf_obj* page = pageObject(ctx, pages[i]);
        if (!page)
            throw std::runtime_error("no such page");
        // place must hold a matrix for each page. The flip applies first: in a form 100 high, y 0
        // goes to 100 and y 100 to 0, then the placement follows. In front, the leading "Q" closes
        // the "q" that the opening stream left open; behind, there is nothing to close.
        const std::string draw = std::string(form.behind ? "" : "Q\n") + "q " +
                                 matrixText(fz_concat(flip, place[i])) + " cm /" + name + " Do Q\n";
        const bool behind = form.behind;
        fzCall(ctx, [&] {
            pdf_obj* array = contentArray(ctx, m_doc, page);
            pdf_obj* drawing = nullptr;
            pdf_obj* opener = nullptr;
            fz_var(drawing);
            fz_var(opener);
            fz_try(ctx)
            {
                pdf_dict_puts(ctx, pageXObjects(ctx, m_doc, page), name.c_str(), formRef);
                drawing = markedStream(ctx, m_doc, draw, formRef, name.c_str());
                if (behind) {
                    // With content A and B, a watermark behind gives drawing, A, B, and one in
                    // front gives opener, A, B, drawing. The opener goes in at the start and the
                    // drawing at the end, so the page's own streams keep their order.
                    pdf_array_insert(ctx, array, drawing, 0);
                } else {
                    opener = markedStream(ctx, m_doc, "q\n", formRef, name.c_str());
                    pdf_array_insert(ctx, array, opener, 0);
                    pdf_array_push(ctx, array, drawing);
                }
                setContent(ctx, page, array);
            }
            fz_always(ctx)
            {
                pdf_drop_obj(ctx, opener);
                pdf_drop_obj(ctx, drawing);
                pdf_drop_obj(ctx, array);
            }
            fz_catch(ctx) fz_rethrow(ctx);
        });
        forgetLoadedPage(ctx, pages[i]);
        step(i);
    }
}

WatermarkTraces PdfBackend::takeWatermark(fz_context* ctx, const std::string& key, const std::vector<uint64_t>& pages,
                                          const std::function<void(size_t)>& step)
{
    WatermarkTraces traces;
    for (size_t i = 0; i < pages.size(); ++i) {
        // A trace is added for every page, even one that is missing or lacks the watermark, so
        // that traces and pages keep matching by index.
        auto trace = std::make_shared<PdfTrace>();
        pdf_obj* page = pageObject(ctx, pages[i]);
        LocalObj array(ctx, page ? fzCall(ctx, [&] { return contentArray(ctx, m_doc, page); }) : nullptr);
        // The items are borrowed from the array, so this loop only collects positions; the
        // deletions follow once it has ended.
        const std::vector<pdf_obj*> items = page ? contentItems(ctx, array.get()) : std::vector<pdf_obj*>();
        for (size_t k = 0; k < items.size(); ++k) {
            if (markKey(ctx, items[k]) != key)
                continue;
            pdf_obj* stream = items[k];
            trace->streams.emplace_back(int(k), pdf_to_num(ctx, stream));
            // The drawing and its opener name the same form, so the entry is looked for only until
            // one stream has given it.
            if (!trace->name.empty())
                continue;
            // The form's name goes from the page's resources when it names this form.
            const char* name = nullptr;
            int form = 0;
            fz_try(ctx)
            {
                pdf_obj* nameObj = pdf_dict_gets(ctx, stream, kNameKey);
                pdf_obj* formObj = pdf_dict_gets(ctx, stream, kMark);
                pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
                pdf_obj* entry = pdf_is_name(ctx, nameObj)
                                     ? pdf_dict_gets(ctx, pdf_dict_get(ctx, resources, PDF_NAME(XObject)), pdf_to_name(ctx, nameObj))
                                     : nullptr;
                // The entry is removed only if it refers to the very form the stream is marked
                // with. The same name used for another object stays in the resources.
                if (pdf_is_indirect(ctx, formObj) && pdf_is_indirect(ctx, entry) && pdf_to_num(ctx, entry) == pdf_to_num(ctx, formObj)) {
                    name = pdf_to_name(ctx, nameObj);
                    form = pdf_to_num(ctx, formObj);
                }
            }
            fz_catch(ctx) name = nullptr;
            if (name) {
                // The name is copied because the pointer belongs to an object of the document.
                trace->name = name;
                trace->form = form;
            }
        }
        if (!trace->streams.empty()) {
            pdf_obj* a = array.get();
            const PdfTrace& t = *trace;
            fzCall(ctx, [&] {
                // Deleting from the back keeps the smaller positions right. With opener, A, B,
                // drawing the positions are 0 and 3: removing 3 and then 0 leaves A, B. The stream
                // objects stay in the document, so that restoreWatermark() can refer to them by
                // number.
                for (size_t k = t.streams.size(); k-- > 0;)
                    pdf_array_delete(ctx, a, t.streams[k].first);
                if (!t.name.empty()) {
                    pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
                    pdf_dict_dels(ctx, pdf_dict_get(ctx, resources, PDF_NAME(XObject)), t.name.c_str());
                }
                setContent(ctx, page, a);
            });
            forgetLoadedPage(ctx, pages[i]);
        }
        traces.push_back(std::move(trace));
        step(i);
    }
    return traces;
}

void PdfBackend::restoreWatermark(fz_context* ctx, const std::vector<uint64_t>& pages, const WatermarkTraces& traces,
                                  const std::function<void(size_t)>& step)
{
    for (size_t i = 0; i < pages.size() && i < traces.size(); ++i) {
        // A trace of another kind gives null here. Its page is left alone, but step is still
        // called, so the progress counts every page.
        auto* trace = dynamic_cast<PdfTrace*>(traces[i].get());
        pdf_obj* page = pageObject(ctx, pages[i]);
        if (trace && page && !trace->streams.empty()) {
            fzCall(ctx, [&] {
                pdf_obj* array = contentArray(ctx, m_doc, page);
                fz_try(ctx)
                {
                    // The positions rise, so each insertion finds the array as it was up to that
                    // point. For A, B with positions 0 and 3, the opener goes in at 0 and gives
                    // three entries, and the drawing then goes to 3, the end.
                    for (const auto& s : trace->streams) {
                        // If the content has become shorter since, the stream goes to the end, as
                        // a position past it cannot be inserted at.
                        const int at = std::min(s.first, pdf_array_len(ctx, array));
                        pdf_array_insert_drop(ctx, array, pdf_new_indirect(ctx, m_doc, s.second, 0), at);
                    }
                    // An empty name means that no entry was taken out, so none is put back.
                    if (!trace->name.empty())
                        pdf_dict_puts_drop(ctx, pageXObjects(ctx, m_doc, page), trace->name.c_str(),
                                           pdf_new_indirect(ctx, m_doc, trace->form, 0));
                    setContent(ctx, page, array);
                }
                fz_always(ctx) pdf_drop_obj(ctx, array);
                fz_catch(ctx) fz_rethrow(ctx);
            });
            forgetLoadedPage(ctx, pages[i]);
        }
        step(i);
    }
}

void PdfBackend::runContentWithout(fz_context* ctx, uint64_t id, fz_device* dev, fz_matrix ctm,
                                   const std::set<std::string>& keys, fz_cookie* cookie)
{
    // With no watermark to leave out, or no such page, the ordinary run is used.
    pdf_obj* page = keys.empty() ? nullptr : pageObject(ctx, id);
    if (!page) {
        runPage(ctx, id, dev, ctm, RunContent, cookie);
        return;
    }
    // The page's own matrix applies first, then the caller's.
    const fz_matrix full = fz_concat(pageCtm(ctx, id), ctm);
    LocalObj array(ctx, fzCall(ctx, [&] { return contentArray(ctx, m_doc, page); }));
    const std::vector<pdf_obj*> items = contentItems(ctx, array.get());
    std::vector<int> left;
    // An unmarked stream has an empty key, so keys must not contain an empty string, or the page's
    // own content would be left out as well.
    for (size_t k = 0; k < items.size(); ++k)
        if (keys.count(markKey(ctx, items[k])))
            left.push_back(int(k));
    pdf_obj* a = array.get();
    fzCall(ctx, [&] {
        // Only the copy loses its streams, again from the back. setContent() is not called, so the
        // page in the document keeps its watermarks.
        for (size_t k = left.size(); k-- > 0;)
            pdf_array_delete(ctx, a, left[k]);
        pdf_processor* proc = pdf_new_run_processor(ctx, dev, full, "View", nullptr, nullptr, cookie);
        fz_try(ctx)
        {
            pdf_process_contents(ctx, proc, m_doc, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), a, cookie);
            // Closing ends a run that went through; after an error the processor is only dropped.
            pdf_close_processor(ctx, proc);
        }
        fz_always(ctx) pdf_drop_processor(ctx, proc);
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

} // namespace kestrum::pdf
