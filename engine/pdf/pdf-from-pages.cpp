// Any document model written as PDF: each page drawn through MuPDF's PDF writing device with its
// boxes and written out once drawn (pdf-streamed.h), then document information, viewer
// preferences and the outline added on the object layer.
#include "core/convert.h"

#include "core/annot-store.h"
#include "core/fz-holders.h"
#include "core/name-codes.h"
#include "core/pause-device.h"
#include "pdf/pdf-annots.h"
#include "pdf/pdf-backend.h"
#include "pdf/pdf-streamed.h"
#include "pdf/pdf-text-fonts.h"

#include <mupdf/pdf.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kestrum::pdf {

namespace {

// Where a finished page went, kept for putOutline, which runs when the page objects themselves
// have been let go.
struct PageFrame {
    int page; // its object number
    fz_point origin; // lower-left of the media box in the source's page space
};

// Runs parallel to kInfoKeys: putInfo pairs the two by index, so a new field needs an entry at the
// same place in both.
const InfoField kInfoFields[] = {InfoField::Title,   InfoField::Author,         InfoField::Subject,
                                 InfoField::Keywords, InfoField::Creator,       InfoField::CreatorVersion,
                                 InfoField::Producer, InfoField::CreationDate, InfoField::ModDate};
const char* const kInfoKeys[] = {"Title",          "Author",   "Subject",      "Keywords", "Creator",
                                 "CreatorVersion", "Producer", "CreationDate", "ModDate"};
// The numbers are the codes that the source's pageMode and pageLayout return, matched in
// putPreferences.
const NameCode kPageModes[] = {{"UseNone", 1}, {"UseOutlines", 2}, {"UseThumbs", 3}, {"FullScreen", 4}};
const NameCode kPageLayouts[] = {{"SinglePage", 2},   {"OneColumn", 3},     {"TwoPageLeft", 4},
                                 {"TwoColumnLeft", 5}, {"TwoPageRight", 6}, {"TwoColumnRight", 7}};

// The PDF subtype for a kind of annotation, or null for a kind that has none here; written() then
// lets it be drawn into the page instead.
const char* annotSubtype(AnnotKind kind)
{
    switch (kind) {
    case AnnotKind::Link: return "Link";
    case AnnotKind::Highlight: return "Highlight";
    case AnnotKind::Path: return "Ink";
    case AnnotKind::Stamp: return "Stamp";
    case AnnotKind::Watermark: return "Watermark";
    default: return nullptr;
    }
}

// Subtypes the program keeps in OFD under a Type that does not tell them (a Path, or a Highlight
// for other text markup) with its Subtype and every property as parameters: text boxes,
// typewriter and callout text, notes, carets, shapes, ink, underlines, squiggles and strike-outs.
// They become the PDF annotation of that kind with those properties, so that they stay
// editable. 0 for the rest, which go by their kind.
int keptSubtype(fz_context* ctx, DocumentBackend& source, const AnnotationEntry& entry)
{
    // Without a handle there is nothing to read the properties from, so the entry goes by its
    // kind.
    if (!entry.handle || source.format() != DocFormat::Ofd)
        return 0;
    const int subtype = entry.handle->subtype(ctx);
    switch (subtype) {
    case SubtypeNote:
    case SubtypeFreeText:
    case SubtypeCallout:
    case SubtypeTypeWriter:
    case SubtypeLine:
    case SubtypeArrow:
    case SubtypeSquare:
    case SubtypeCircle:
    case SubtypePolygon:
    case SubtypePolyLine:
    case SubtypeCloud:
    case SubtypeUnderline:
    case SubtypeSquiggly:
    case SubtypeStrikeOut:
    case SubtypeCaret:
    case SubtypeInk:
        return subtype;
    default:
        return 0;
    }
}

// Whether an annotation becomes a PDF annotation; the rest become page content.
bool written(fz_context* ctx, DocumentBackend& source, const AnnotationEntry& entry)
{
    // Either answer is enough: a kept subtype counts even where the kind alone has no PDF
    // counterpart.
    return keptSubtype(ctx, source, entry) || annotSubtype(entry.kind);
}

// The properties of a kept annotation into its dictionary, carried from the source page's
// space onto the new page's by toPdf, a translation (so margins stay as they are).
void writeFields(fz_context* ctx, AnnotHandle& source, pdf_obj* annot, const fz_matrix& toPdf)
{
    for (AnnotField field : allFields()) {
        // addAnnotation has already set the rectangle, moved to the new page; actions and
        // destinations are not carried over.
        if (field == AnnotField::Rect || field == AnnotField::Actions || field == AnnotField::Destination)
            continue;
        AnnotValue value = source.get(ctx, field);
        // Values that are absent or malformed are skipped, so the new dictionary simply lacks
        // them.
        if (!value.present || !wellFormed(field, value))
            continue;
        if (isGeometryField(field))
            transformPoints(&value, toPdf);
        writePdfAnnotField(ctx, annot, field, value);
    }
}

// One annotation of the last page added: its appearance drawn through the PDF writing device
// into a form in page coordinates. box is the page's media box (fitz space), ctm the page's
// drawing matrix, toPdf maps source page space onto the new page's; kept is its
// keptSubtype().
void addAnnotation(fz_context* ctx, pdf_document* doc, pdf_obj* page, const DocumentBackend::AnnotationDraw& draw,
                   const AnnotationEntry& entry, int kept, const fz_rect& box, const fz_matrix& ctm,
                   const fz_matrix& toPdf, TextFonts& fonts)
{
    fz_rect rect = fz_transform_rect(entry.rect, toPdf);
    // An empty rectangle would give the form an empty box. It grows to one unit each way from its
    // corner: 10 20 10 20 becomes 10 20 11 21.
    if (fz_is_empty_rect(rect))
        rect = fz_make_rect(rect.x0, rect.y0, rect.x0 + 1, rect.y0 + 1);
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    // pdf_page_write sets resources and contents to new references, which the two holders below
    // take over at once.
    LocalDevice writer(ctx, fzCall(ctx, [&] { return pdf_page_write(ctx, doc, box, &resources, &contents); }));
    LocalObj heldResources(ctx, resources);
    LocalBuffer heldContents(ctx, contents);
    {
        // The inner scope ends filter before writer, which it draws into.
        LocalDevice filter(ctx, newTextFontsDevice(ctx, writer.get(), fonts));
        draw(filter.get(), ctm);
        fz_device* f = filter.get();
        fz_device* dev = writer.get();
        fzCall(ctx, [&] {
            // Filter closes first, so that whatever it still passes on finds writer open.
            fz_close_device(ctx, f);
            fz_close_device(ctx, dev);
        });
    }
    // The device must be done with resources and contents before the form is made from them.
    writer.reset();
    // Empty for a kept annotation, so none of the branches by subtype below applies; its
    // properties come from writeFields.
    const char* subtype = kept ? "" : annotSubtype(entry.kind);
    const std::string text = entry.contents;
    // Only these three flags are carried over; the others are dropped.
    const int flags = entry.flags & (AnnotPrint | AnnotNoZoom | AnnotNoRotate);
    pdf_obj* made = fzCall(ctx, [&] {
        pdf_obj* form = nullptr;
        pdf_obj* annot = nullptr;
        // Both are set inside fz_try and dropped in fz_always, so they must keep their values
        // across a longjmp.
        fz_var(form);
        fz_var(annot);
        fz_try(ctx)
        {
            // The form draws in page coordinates: its box is the annotation's rectangle.
            form = pdf_new_xobject(ctx, doc, rect, fz_identity, resources, contents);
            annot = pdf_add_new_dict(ctx, doc, 8);
            pdf_dict_put(ctx, annot, PDF_NAME(Type), PDF_NAME(Annot));
            if (kept)
                pdfPutSubtype(ctx, annot, kept);
            else
                pdf_dict_put_drop(ctx, annot, PDF_NAME(Subtype), pdf_new_name(ctx, subtype));
            pdf_dict_put_rect(ctx, annot, PDF_NAME(Rect), rect);
            pdf_dict_put_int(ctx, annot, PDF_NAME(F), flags);
            if (!text.empty())
                pdf_dict_put_text_string(ctx, annot, PDF_NAME(Contents), text.c_str());
            pdf_obj* ap = pdf_dict_put_dict(ctx, annot, PDF_NAME(AP), 1);
            pdf_dict_put(ctx, ap, PDF_NAME(N), form);
            if (std::strcmp(subtype, "Link") == 0) {
                // Without /Border a reader assumes a line of width 1 around a link; three zeros
                // turn it off.
                pdf_obj* border = pdf_dict_put_array(ctx, annot, PDF_NAME(Border), 3);
                for (int k = 0; k < 3; ++k)
                    pdf_array_push_int(ctx, border, 0);
            } else if (std::strcmp(subtype, "Highlight") == 0) {
                pdf_obj* quad = pdf_dict_put_array(ctx, annot, PDF_NAME(QuadPoints), 8);
                // Corners in the order top left, top right, bottom left, bottom right, with y
                // upwards. A rectangle of 10 20 110 40 gives 10 40, 110 40, 10 20, 110 20.
                const float q[8] = {rect.x0, rect.y1, rect.x1, rect.y1, rect.x0, rect.y0, rect.x1, rect.y0};
                for (float v : q)
                    pdf_array_push_real(ctx, quad, v);
            } else if (std::strcmp(subtype, "Ink") == 0) {
                // /InkList is required for this subtype. It stays empty, and the appearance form
                // alone shows the strokes.
                pdf_dict_put_array(ctx, annot, PDF_NAME(InkList), 0);
            }
            pdf_dict_put(ctx, annot, PDF_NAME(P), page);
            pdf_obj* list = pdf_dict_get(ctx, page, PDF_NAME(Annots));
            // The first annotation of a page creates the list; later ones are added behind it,
            // which keeps the source's drawing order.
            if (!pdf_is_array(ctx, list))
                list = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
            // The list takes a reference of its own, so the drop in fz_always does not free the
            // annotation.
            pdf_array_push(ctx, list, annot);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, annot);
            pdf_drop_obj(ctx, form);
        }
        fz_catch(ctx) fz_rethrow(ctx);
        return annot; // held by the page's list
    });
    if (kept)
        writeFields(ctx, *entry.handle, made, toPdf);
}

// Draws one source page as a new page object of doc, outside its page tree; a new reference.
LocalObj drawnPage(fz_context* ctx, pdf_document* doc, DocumentBackend& source, uint64_t id, TextFonts& fonts,
                   fz_point* origin)
{
    // A page the source's bounds would leave in part is not written.
    const LeftOutWatch whole;
    PageGeometry g;
    // A page without a usable media box gets one of 595 by 842 points, and its crop box is
    // replaced along with it.
    if (!source.pageGeometry(ctx, id, &g) || fz_is_empty_rect(g.mediaBox))
        g.mediaBox = g.cropBox = fz_make_rect(0, 0, 595, 842);
    const fz_rect media = g.mediaBox;
    // The new page always starts at 0 0, so everything taken from the source moves by the media
    // box's corner. A media box of 10 20 605 862 becomes 0 0 595 842, and the page space point 10
    // 862, its top left corner, is mapped to 0 0 by the second matrix of ctm.
    const fz_rect box = fz_make_rect(0, 0, media.x1 - media.x0, media.y1 - media.y0);
    // Source fitz space → its page space → the new page's fitz space (y down from the media top).
    const fz_matrix ctm = fz_concat(fz_invert_matrix(source.pageCtm(ctx, id)),
                                    fz_make_matrix(1, 0, 0, -1, -media.x0, media.y1));
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    LocalDevice writer(ctx, fzCall(ctx, [&] { return pdf_page_write(ctx, doc, box, &resources, &contents); }));
    LocalObj heldResources(ctx, resources);
    LocalBuffer heldContents(ctx, contents);
    // Annotations of kinds PDF shares become annotations below; the rest (form fields among
    // them) become page content.
    const std::vector<AnnotationEntry> annots = source.annotations(ctx, id);
    {
        LocalDevice filter(ctx, newTextFontsDevice(ctx, writer.get(), fonts));
        // With no annotations listed, a single run draws everything, form fields included.
        // Otherwise this run draws the content only, and the annotations follow one by one, so
        // that each can go either into the page or into a dictionary.
        runPageBounded(ctx, source, id, filter.get(), ctm,
                       annots.empty() ? RunContent | RunAnnots | RunWidgets : RunContent, false);
        if (!annots.empty())
            source.eachAnnotation(ctx, id, [&](int i, const DocumentBackend::AnnotationDraw& draw) {
                // The index links a drawn annotation to its entry in annots; one beyond the list
                // is not drawn. The condition is the opposite of the one in the second pass below,
                // so no annotation comes out twice.
                if (size_t(i) < annots.size() && !written(ctx, source, annots[size_t(i)]))
                    draw(filter.get(), ctm);
            });
        fz_device* f = filter.get();
        fz_device* dev = writer.get();
        fzCall(ctx, [&] {
            // The same order as in addAnnotation: the filter first, then the device it draws into.
            fz_close_device(ctx, f);
            fz_close_device(ctx, dev);
        });
    }
    writer.reset();
    // Checked before the page object is made, so that an incomplete drawing stops here.
    whole.check();
    const int rotation = g.rotation;
    // Moved by the same distance as the media box, to stay over the same content.
    fz_rect crop = fz_translate_rect(g.cropBox, -media.x0, -media.y0);
    // A missing /CropBox means the media box, so one that covers the whole page is left out. The
    // tolerance absorbs rounding: an edge that is 0.0005 off does not count as cropped.
    const bool cropped = !fz_is_empty_rect(crop) && (crop.x0 > 0.001f || crop.y0 > 0.001f || crop.x1 < box.x1 - 0.001f ||
                                                    crop.y1 < box.y1 - 0.001f);
    LocalObj made(ctx, fzCall(ctx, [&] {
        // Makes the page object without entering it in the page tree; the caller decides where it
        // goes.
        pdf_obj* page = pdf_add_page(ctx, doc, box, rotation, resources, contents);
        fz_try(ctx)
        {
            if (cropped)
                pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox), crop);
        }
        fz_catch(ctx)
        {
            pdf_drop_obj(ctx, page);
            fz_rethrow(ctx);
        }
        return page;
    }));
    // The page has its own hold on both by now, so these references need not last through the
    // annotations.
    heldResources.reset();
    heldContents.reset();
    *origin = fz_make_point(media.x0, media.y0);
    // From page space to page space: a plain shift without the flip that ctm has, for rectangles
    // and points stored in dictionaries.
    const fz_matrix toPdf = fz_translate(-media.x0, -media.y0);
    // The second pass comes after the page is made, because addAnnotation enters each annotation
    // in that page's /Annots.
    if (!annots.empty())
        source.eachAnnotation(ctx, id, [&](int i, const DocumentBackend::AnnotationDraw& draw) {
            if (size_t(i) < annots.size() && written(ctx, source, annots[size_t(i)]))
                addAnnotation(ctx, doc, made.get(), draw, annots[size_t(i)], keptSubtype(ctx, source, annots[size_t(i)]),
                              box, ctm, toPdf, fonts);
        });
    // Checked again, since the appearances were drawn after the first check.
    whole.check();
    return made;
}

} // namespace

void addPage(fz_context* ctx, pdf_document* doc, DocumentBackend& source, uint64_t id, TextFonts& fonts, fz_point* origin,
             int at)
{
    // Draws the page in full before touching the page tree, so a failure while drawing leaves the
    // tree as it was. The tree takes its own reference, and this one ends with the function.
    LocalObj page = drawnPage(ctx, doc, source, id, fonts, origin);
    pdf_obj* made = page.get();
    fzCall(ctx, [&] { pdf_insert_page(ctx, doc, at, made); });
}

namespace {

// Fills the information dictionary, the standard fields first and the source's custom entries
// after them.
void putInfo(fz_context* ctx, pdf_document* doc, DocumentBackend& source)
{
    pdf_obj* info = fzCall(ctx, [&] {
        pdf_obj* dict = pdf_add_new_dict(ctx, doc, 12);
        // The trailer takes over the reference; the returned pointer is borrowed and stays valid
        // as long as the trailer names the dictionary.
        pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), dict);
        return dict;
    });
    for (size_t i = 0; i < sizeof kInfoFields / sizeof kInfoFields[0]; ++i) {
        const std::string value = source.info(ctx, kInfoFields[i]);
        // Empty values get no key at all.
        if (value.empty())
            continue;
        const char* key = kInfoKeys[i];
        fzCall(ctx, [&] { pdf_dict_puts_drop(ctx, info, key, pdf_new_text_string(ctx, value.c_str())); });
    }
    const int custom = source.customDataCount(ctx);
    // At most 4096 custom entries are read; the rest are left out without an error.
    for (int i = 0; i < custom && i < 4096; ++i) {
        const std::string name = source.customDataName(ctx, i);
        const std::string value = source.customDataValue(ctx, i);
        // A key already present is not overwritten, so a standard field wins over a custom entry
        // of its name, and of two custom entries with one name the first wins.
        if (name.empty() || fzCall(ctx, [&] { return pdf_dict_gets(ctx, info, name.c_str()); }))
            continue;
        fzCall(ctx, [&] { pdf_dict_puts_drop(ctx, info, name.c_str(), pdf_new_text_string(ctx, value.c_str())); });
    }
}

void putPreferences(fz_context* ctx, pdf_document* doc, DocumentBackend& source)
{
    const char* mode = nameOf(kPageModes, source.pageMode(ctx));
    const char* layout = nameOf(kPageLayouts, source.pageLayout(ctx));
    fzCall(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        // Code 1 is UseNone, which readers assume when /PageMode is absent, so it is not written.
        if (mode && source.pageMode(ctx) != 1)
            pdf_dict_put_name(ctx, root, PDF_NAME(PageMode), mode);
        if (layout)
            pdf_dict_puts_drop(ctx, root, "PageLayout", pdf_new_name(ctx, layout));
    });
}

// Links item as the last child of parent.
void appendChild(fz_context* ctx, pdf_obj* parent, pdf_obj* item)
{
    pdf_dict_put(ctx, item, PDF_NAME(Parent), parent);
    pdf_obj* last = pdf_dict_get(ctx, parent, PDF_NAME(Last));
    // The former last child and the new one are linked both ways. Only a parent without children
    // gets /First, which then stays on that child.
    if (last) {
        pdf_dict_put(ctx, last, PDF_NAME(Next), item);
        pdf_dict_put(ctx, item, PDF_NAME(Prev), last);
    } else {
        pdf_dict_put(ctx, parent, PDF_NAME(First), item);
    }
    pdf_dict_put(ctx, parent, PDF_NAME(Last), item);
    pdf_dict_put_int(ctx, parent, PDF_NAME(Count), pdf_dict_get_int(ctx, parent, PDF_NAME(Count)) + 1);
}

// Turns the flat list of entries, each with its depth, into the linked tree of a PDF outline.
// Pages are named by the object numbers in frames, so the pages must have been written before.
void putOutline(fz_context* ctx, pdf_document* doc, const std::vector<OutlineEntry>& entries,
                const std::vector<PageFrame>& frames)
{
    // Without entries the catalogue gets no /Outlines.
    if (entries.empty())
        return;
    pdf_obj* root = fzCall(ctx, [&] {
        pdf_obj* dict = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Outlines));
        pdf_dict_put_drop(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Outlines), dict);
        return dict;
    });
    std::vector<pdf_obj*> parents{root}; // borrowed: every item is held by the document
    for (const OutlineEntry& entry : entries) {
        // A negative depth counts as the top level.
        const size_t depth = size_t(std::max(0, entry.depth));
        // parents holds the root and the chain of items down to the last one added. After one
        // top-level item its size is 2, so depth 1 is accepted and depth 2 is skipped.
        if (depth + 1 > parents.size())
            continue; // a level skipped: not reachable from its parent
        // Cuts the chain back to this entry's parent: for depth 0 only the root remains.
        parents.resize(depth + 1);
        pdf_obj* parent = parents.back();
        // An entry whose page is out of range keeps its title but gets no destination.
        const PageFrame* frame = entry.page >= 0 && size_t(entry.page) < frames.size() ? &frames[size_t(entry.page)] : nullptr;
        pdf_obj* item = fzCall(ctx, [&] {
            pdf_obj* dict = pdf_add_new_dict(ctx, doc, 6);
            pdf_obj* kept = nullptr;
            fz_try(ctx)
            {
                pdf_dict_put_text_string(ctx, dict, PDF_NAME(Title), entry.title.c_str());
                if (frame) {
                    pdf_obj* dest = pdf_dict_put_array(ctx, dict, PDF_NAME(Dest), 5);
                    // A reference by number, because the page object has already been written out
                    // and is no longer held here.
                    pdf_array_push_drop(ctx, dest, pdf_new_indirect(ctx, doc, frame->page, 0));
                    pdf_array_push(ctx, dest, PDF_NAME(XYZ));
                    if (entry.hasPoint) {
                        // The new page starts at 0 0, so the source's origin is taken off: with an
                        // origin of 10 20 the point 110 720 becomes 100 700.
                        pdf_array_push_real(ctx, dest, entry.point.x - frame->origin.x);
                        pdf_array_push_real(ctx, dest, entry.point.y - frame->origin.y);
                    } else {
                        // In an /XYZ destination null leaves the reader's present value unchanged,
                        // here for the position and below for the zoom.
                        pdf_array_push(ctx, dest, PDF_NULL);
                        pdf_array_push(ctx, dest, PDF_NULL);
                    }
                    pdf_array_push(ctx, dest, PDF_NULL);
                }
                appendChild(ctx, parent, dict);
                kept = dict;
            }
            // The outline's links and the document keep the item, so dropping this reference
            // leaves the returned pointer usable.
            fz_always(ctx) { pdf_drop_obj(ctx, dict); }
            fz_catch(ctx) { fz_rethrow(ctx); }
            return kept;
        });
        // Makes this item the parent of a following entry that is one level deeper.
        parents.push_back(item);
    }
}

// Each attached file once, as one embedded file stream written as it is read; every entry names
// it through a /Filespec dictionary of its own.
void putAttachments(fz_context* ctx, pdf_document* doc, DocumentBackend& source, StreamedPdf& file)
{
    struct Named {
        std::string name;
        pdf_obj* file; // held by streams
    };
    std::vector<Named> files;
    // Keeps a reference to each stream until the function ends, as the Filespec dictionaries made
    // later still point to them.
    LocalObjs streams(ctx);
    eachAttachedFile(ctx, source, [&](fz_buffer* data, const std::vector<const AttachmentEntry*>& entries) {
        // Entries that share one file also share its stream, so the type named by the first is
        // used for all.
        const std::string& mimeType = entries.front()->mimeType;
        LocalObj dict(ctx, fzCall(ctx, [&] { return pdf_new_dict(ctx, doc, 3); }));
        fzCall(ctx, [&] {
            pdf_dict_put(ctx, dict.get(), PDF_NAME(Type), PDF_NAME(EmbeddedFile));
            if (!mimeType.empty())
                pdf_dict_put_name(ctx, dict.get(), PDF_NAME(Subtype), mimeType.c_str());
            pdf_obj* params = pdf_dict_put_dict(ctx, dict.get(), PDF_NAME(Params), 1);
            // The size of the file's own bytes, before any compression.
            pdf_dict_put_int(ctx, params, PDF_NAME(Size), int64_t(data->len));
        });
        // Room is made first, so that push_back cannot throw and lose the reference that
        // pdf_add_stream has just returned.
        streams.objs.reserve(streams.objs.size() + 1);
        pdf_obj* stream = fzCall(ctx, [&] { return pdf_add_stream(ctx, doc, data, dict.get(), 0); });
        streams.objs.push_back(stream);
        // Writes the stream before the next file is read, so that the files need not pile up in
        // memory.
        file.flush(stream);
        for (const AttachmentEntry* entry : entries)
            files.push_back({entry->name, stream});
    });
    // Without attachments the catalogue gets no /Names.
    if (files.empty())
        return;
    // Name tree keys are sorted and unique.
    std::stable_sort(files.begin(), files.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    for (size_t i = 1; i < files.size(); ++i) {
        if (files[i].name == files[i - 1].name)
            files[i].name += "_" + std::to_string(i);
    }
    pdf_obj* list = fzCall(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* names = pdf_dict_put_dict(ctx, root, PDF_NAME(Names), 1);
        pdf_obj* embedded = pdf_dict_put_dict(ctx, names, PDF_NAME(EmbeddedFiles), 1);
        // A name tree of a single node: keys and values take turns in one array, hence two places
        // for each file.
        return pdf_dict_put_array(ctx, embedded, PDF_NAME(Names), int(files.size() * 2));
    });
    for (const Named& named : files) {
        LocalObj spec(ctx, fzCall(ctx, [&] { return pdf_new_dict(ctx, doc, 4); }));
        fzCall(ctx, [&] {
            pdf_dict_put(ctx, spec.get(), PDF_NAME(Type), PDF_NAME(Filespec));
            // The same name goes into both keys, /F for older readers and /UF as the Unicode form.
            pdf_dict_put_text_string(ctx, spec.get(), PDF_NAME(F), named.name.c_str());
            pdf_dict_put_text_string(ctx, spec.get(), PDF_NAME(UF), named.name.c_str());
            pdf_obj* ef = pdf_dict_put_dict(ctx, spec.get(), PDF_NAME(EF), 1);
            pdf_dict_put(ctx, ef, PDF_NAME(F), named.file);
            // The key must come directly before its value, and the loop must keep the order of
            // files.
            pdf_array_push_text_string(ctx, list, named.name.c_str());
            pdf_array_push_drop(ctx, list, pdf_add_object(ctx, doc, spec.get()));
        });
    }
}

} // namespace

} // namespace kestrum::pdf

namespace kestrum {

// Draws and writes the source page by page, then adds what concerns the document as a whole. The
// output is complete only if this returns; an exception, cancelling included, leaves it cut short.
void writePdfFrom(fz_context* ctx, DocumentBackend& source, fz_output* out, const PageProgress& progress,
                  bool embedAllFonts, bool attachments)
{
    using namespace pdf;
    LocalPdfDocument held(ctx, fzCall(ctx, [&] { return pdf_create_document(ctx); }));
    pdf_document* doc = held.get();
    {
        // The inner scope ends fonts and file before held, since both work on doc.
        TextFonts fonts(ctx);
        // Set before the first page is drawn, so that it holds for all of them.
        if (embedAllFonts)
            fonts.embedStandIns();
        StreamedPdf file(ctx, doc, out);
        const int count = source.pageCount(ctx);
        std::vector<PageFrame> frames;
        // The max keeps a negative count from turning into a huge size.
        frames.reserve(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            PageFrame frame{0, {0, 0}};
            const uint64_t id = source.pageId(ctx, i);
            {
                // The page's reference ends with this scope, once file has taken the page, so
                // finished pages do not stay in memory through it.
                LocalObj page = drawnPage(ctx, doc, source, id, fonts, &frame.origin);
                file.addPage(page.get());
            }
            // Comes after the page is written, when its pictures are no longer needed for drawing.
            source.releasePictures(ctx, id);
            frame.page = file.pageNumber(i);
            frames.push_back(frame);
            // Called after each page with the number done, counted from 1. A false answer stops
            // the export by an exception before finish() is reached.
            if (progress && !progress(i + 1, count))
                throw std::runtime_error("cancelled");
        }
        // The fonts are shared by all pages, so their maps wait until the last page has been
        // drawn.
        fonts.writeUnicodeMaps(doc);
        putInfo(ctx, doc, source);
        putPreferences(ctx, doc, source);
        // Needs the complete frames, as an entry may point to any page.
        putOutline(ctx, doc, source.outline(ctx), frames);
        if (attachments)
            putAttachments(ctx, doc, source, file);
        // Comes last, after every object above has been added to the document.
        file.finish();
    }
}

} // namespace kestrum
