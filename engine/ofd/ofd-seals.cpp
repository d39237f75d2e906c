/*
 * Lists the seal stamps of a document body and draws them. readSealStamps goes through the
 * signatures, parses their stamp elements and gives the stamps of a signature one shared picture,
 * while ListingReads bounds the bytes read and keeps pictures by part. drawSealStamps passes the
 * listed stamps of one page to drawSealStamp, which clips to the visible part and draws the
 * picture as an OFD page or as an image. Text in an OFD picture goes through a forwarding device
 * that turns glyphs into paths. A stamp that fails with a MuPDF error is reported and skipped,
 * except on memory failure and abort.
 */
#include "ofd/ofd-seals.h"

#include "core/backend.h"
#include "core/forward-device.h"
#include "core/fz-holders.h"
#include "core/messages.h"
#include "core/text-outlines.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-page.h"
#include "ofd/ofd-signature-parts.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <map>

namespace kestrum::ofd {

namespace {

// Counts accepted stamps, not elements looked at; a signature's stamps past this number are
// ignored.
constexpr size_t kMaxStampsPerSignature = 1000;

// Text drawn as glyph outlines: a seal's lettering is part of its picture, not of the page text.
struct OutlineText {
    // Kept as the first member, as MuPDF's derived devices do, since callbacks get an fz_device
    // pointer and treat it as the larger struct.
    ForwardDevice base;
};

// Runs f on the outlines of text and drops the path whether or not f throws. The path is made
// before fz_try, so a failure there leaves nothing to drop. f runs inside fz_try, where an error
// jumps out, so it must not own C++ objects that need destructors.
template <class F>
void withOutlines(fz_context* ctx, const fz_text* text, F&& f)
{
    fz_path* path = textOutlines(ctx, text);
    fz_try(ctx) f(path);
    fz_always(ctx) fz_drop_path(ctx, path);
    fz_catch(ctx) fz_rethrow(ctx);
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    // The 0 selects the nonzero winding rule, so glyphs that overlap within one text stay filled
    // where even-odd would leave holes.
    withOutlines(ctx, text,
                 [&](fz_path* p) { fz_fill_path(ctx, forwardTarget(dev), p, 0, ctm, cs, color, alpha, cp); });
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    withOutlines(ctx, text, [&](fz_path* p) {
        fz_stroke_path(ctx, forwardTarget(dev), p, stroke, ctm, cs, color, alpha, cp);
    });
}

void clipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    // Pushes one clip on the target, just as the text clip would have, so the pop that follows
    // stays balanced.
    withOutlines(ctx, text, [&](fz_path* p) { fz_clip_path(ctx, forwardTarget(dev), p, 0, ctm, scissor); });
}

void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                    fz_matrix ctm, fz_rect scissor)
{
    withOutlines(ctx, text,
                 [&](fz_path* p) { fz_clip_stroke_path(ctx, forwardTarget(dev), p, stroke, ctm, scissor); });
}

// Invisible text has nothing to draw as outlines, and forwarding it would add the seal's words to
// the page text.
void ignoreText(fz_context*, fz_device*, const fz_text*, fz_matrix) {}

fz_device* newOutlineTextDevice(fz_context* ctx, fz_device* target)
{
    OutlineText* d = fzCall(ctx, [&] { return newForwardDeviceOf<OutlineText>(ctx, target); });
    fz_device& dev = d->base.super;
    dev.close_device = nullptr; // the caller closes the target
    dev.fill_text = fillText;
    dev.stroke_text = strokeText;
    dev.clip_text = clipText;
    dev.clip_stroke_text = clipStrokeText;
    dev.ignore_text = ignoreText;
    return &dev;
}

// Reads the parts the seals of a body are drawn from, each once, within what one pass over the
// signatures reads (kMaxSignatureFilesRead).
class ListingReads {
public:
    ListingReads(fz_context* ctx, Document& doc) : m_ctx(ctx), m_doc(doc), m_bound(kMaxSignatureFilesRead) {}

    // False when the bound is passed: no more seals are listed.
    bool within() const { return !m_over; }

    // The part's bytes, at most limit; null when it is missing or larger, or past the bound.
    fz_buffer* read(const std::string& path, size_t limit)
    {
        // The part gets the smaller of its own limit and what is left for the whole pass.
        const size_t room = m_bound.room(limit);
        fz_buffer* data = m_doc.package()->read(m_ctx, path, room);
        if (!data) {
            // Tells a spent bound from an ordinary miss. With a 32 MiB limit and 5 MiB left, an
            // existing 6 MiB part comes back null and ends the listing; a part that does not
            // exist, or one refused while the full limit was still available, only counts as
            // absent. Once set, the flag stays set.
            m_over = m_over || (room < limit && m_doc.package()->has(path));
            return nullptr;
        }
        m_bound.spend(data->len);
        return data;
    }

    // The seal picture of a signature: inside its signed value, else in its seal file. Each
    // part is looked at once.
    std::shared_ptr<const SealPicture> picture(const std::string& signature, const pugi::xml_node& root)
    {
        // Tries the places in order and stops at the first that yields a picture. Results are kept
        // by part, so signatures that name the same seal file share one picture object.
        for (const std::string& path : sealPicturePlaces(signature, root)) {
            const Part key = m_doc.partKey(path);
            auto known = m_pictures.find(key);
            if (known == m_pictures.end()) {
                std::shared_ptr<SealPicture> picture;
                LocalBuffer data(m_ctx, read(path, kMaxSealFile));
                if (data) {
                    unsigned char* bytes = nullptr;
                    const size_t size = fz_buffer_storage(m_ctx, data.get(), &bytes);
                    picture = std::make_shared<SealPicture>();
                    if (!findSealPicture(bytes, size, picture.get()))
                        picture.reset();
                }
                // A null is stored too, so a part without a picture is not read and searched
                // again. A null caused by the bound does no harm, as readSealStamps stops right
                // after it.
                known = m_pictures.emplace(key, std::move(picture)).first;
            }
            if (known->second)
                return known->second;
        }
        return nullptr;
    }

private:
    fz_context* m_ctx;
    Document& m_doc;
    ReadBound m_bound;
    bool m_over = false;
    std::map<Part, std::shared_ptr<const SealPicture>> m_pictures; // null: none
};

void pushRectClip(fz_context* ctx, fz_device* dev, const fz_rect& r, const fz_matrix& ctm)
{
    LocalPath path(ctx, fzCall(ctx, [&] { return fz_new_path(ctx); }));
    fz_path* p = path.get();
    fzCall(ctx, [&] {
        fz_rectto(ctx, p, r.x0, r.y0, r.x1, r.y1);
        fz_clip_path(ctx, dev, p, 0, ctm, fz_infinite_rect);
    });
}

// Swallows the error of the pop, because drawStamp also calls this while another exception is in
// flight, and that one must go on to its caller.
void popClip(fz_context* ctx, fz_device* dev)
{
    fz_try(ctx) fz_pop_clip(ctx, dev);
    fz_catch(ctx) {}
}

// Draws an OFD seal picture: the first page of its package stretched over area.
void drawOfdPicture(fz_context* ctx, fz_buffer* data, fz_device* dev, const fz_rect& area, const fz_matrix& ctm,
                    fz_cookie* cookie)
{
    int code = 0;
    std::unique_ptr<Document> seal = Document::open(ctx, ByteSource::fromBytes(data->data, data->len), &code);
    if (!seal || seal->pageCount() < 1)
        return;
    // Closing needs the context, so it is done by hand on both ways out instead of being left to
    // the unique_ptr.
    try {
        // Comes before the page is run: the picture's package is a Document too and may hold
        // signatures with stamps of its own.
        seal->leaveSealStampsOut();
        const fz_rect box = seal->pageBoxes(ctx, 0).physical;
        const float w = box.x1 - box.x0, h = box.y1 - box.y0;
        if (w > 0 && h > 0) {
            // Moves the page box to the origin, scales it, then moves it onto area. Width and
            // height scale separately, so proportions may change. For a box from 10,10 to 60,60
            // and an area from 100,200 to 140,240 the scale is 0.8, and the corner 60,60 goes to
            // 50,50, then 40,40, then 140,240.
            const fz_matrix place = fz_concat(fz_translate(-box.x0, -box.y0),
                                              fz_concat(fz_scale((area.x1 - area.x0) / w, (area.y1 - area.y0) / h),
                                                        fz_translate(area.x0, area.y0)));
            LocalDevice outlines(ctx, newOutlineTextDevice(ctx, dev));
            runPage(ctx, *seal, 0, outlines.get(), fz_concat(place, ctm), RunContent, cookie);
        }
    } catch (...) {
        seal->close(ctx);
        throw;
    }
    seal->close(ctx);
}

void drawImagePicture(fz_context* ctx, fz_buffer* data, fz_device* dev, const fz_rect& area, const fz_matrix& ctm)
{
    // MuPDF recognises the format from the bytes, so the picture's stated type plays no part here.
    // An unknown format throws, and drawSealStamp reports it.
    LocalImage image(ctx, fzCall(ctx, [&] { return fz_new_image_from_buffer(ctx, data); }));
    fz_image* im = image.get();
    // Decoded at the resolution the drawing needs, within the document's memory.
    if (!im || im->w <= 0 || im->h <= 0)
        return;
    // The unit square of the image (top row first) onto the area, y down like the page.
    const fz_matrix m = fz_concat(fz_make_matrix(area.x1 - area.x0, 0, 0, area.y1 - area.y0, area.x0, area.y0), ctm);
    fzCall(ctx, [&] { fz_fill_image(ctx, dev, im, m, 1, fz_default_color_params); });
}

void drawStamp(fz_context* ctx, const SealStamp& stamp, fz_device* dev, const fz_matrix& ctm, fz_cookie* cookie)
{
    // Not checked for null: readSealStamps lists only stamps that have a picture, and a stamp
    // built elsewhere must have one too.
    const SealPicture& picture = *stamp.picture;
    // The whole picture fills the boundary; only the clipped part of it shows.
    const fz_rect& area = stamp.boundary;
    // A clip that reaches past the boundary is cut back to it: a boundary from x 100 to 140 with a
    // clip from 120 to 160 shows 120 to 140.
    const fz_rect shown = fz_intersect_rect(stamp.clip, area);
    if (fz_is_empty_rect(shown)) {
        reportWarning("a seal's clip lies outside its boundary; the seal is not drawn");
        return;
    }
    LocalBuffer data(ctx, fzCall(ctx, [&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(picture.data.data()),
                                              picture.data.size());
    }));
    // Stays outside the try, so that popClip runs only after a clip has been pushed.
    pushRectClip(ctx, dev, shown, ctm);
    try {
        // The leading bytes catch a package whose type is not given as OFD; anything else is
        // handed to the image reader.
        const bool zip = fz_strcasecmp(picture.type.c_str(), "ofd") == 0 ||
                         (picture.data.size() > 4 && picture.data.compare(0, 2, "PK") == 0);
        if (zip)
            drawOfdPicture(ctx, data.get(), dev, area, ctm, cookie);
        else
            drawImagePicture(ctx, data.get(), dev, area, ctm);
    } catch (...) {
        popClip(ctx, dev);
        throw;
    }
    popClip(ctx, dev);
}

} // namespace

std::vector<std::string> sealPicturePlaces(const std::string& signature, const pugi::xml_node& root)
{
    std::vector<std::string> places;
    const pugi::xml_node info = child(root, "SignedInfo");
    for (const std::string& ref : {childText(root, "SignedValue"), childText(child(info, "Seal"), "BaseLoc")}) {
        // References are resolved against the signature's own path. One that resolves to nothing
        // is left out, so the result has at most two entries, the signed value still before the
        // seal file.
        const std::string path = Package::resolve(signature, ref);
        if (!path.empty())
            places.push_back(path);
    }
    return places;
}

// A signature that cannot be read or parsed, has no usable stamp or has no picture adds nothing,
// and the next one is tried. Passing the read bound ends the loop instead, and the stamps gathered
// so far are still returned.
std::vector<SealStamp> readSealStamps(fz_context* ctx, Document& doc)
{
    std::vector<SealStamp> stamps;
    Package* package = doc.package();
    SignatureList list;
    if (!package || !readList(ctx, doc, &list))
        return stamps;
    ListingReads reads(ctx, doc);
    for (const SignatureEntry& entry : entriesOf(doc, list)) {
        const std::string& path = entry.path.name();
        const int signId = entry.number;
        pugi::xml_document xml;
        LocalBuffer bytes(ctx, path.empty() ? nullptr : reads.read(path, kMaxXmlEntry));
        // Tested before the null check below, which would otherwise take a spent bound for one
        // missing signature and carry on.
        if (!reads.within()) {
            reportWarning("the seals' files pass what listing them reads; no more seals are drawn");
            break;
        }
        if (!bytes || !parseXml(bytes.get()->data, bytes.get()->len, &xml))
            continue;
        const pugi::xml_node root = xml.document_element();
        const pugi::xml_node info = child(root, "SignedInfo");
        std::vector<SealStamp> own;
        for (pugi::xml_node s = info.first_child(); s && own.size() < kMaxStampsPerSignature; s = s.next_sibling()) {
            SealStamp stamp;
            stamp.signId = signId;
            if (!isElement(s, "StampAnnot") || !parseBox(s.attribute("Boundary").value(), &stamp.boundary))
                continue;
            stamp.pageId = attrId(s, "PageRef");
            // Id 0 counts as no page, so a stamp without a usable PageRef is dropped.
            if (!stamp.pageId || fz_is_empty_rect(stamp.boundary))
                continue;
            fz_rect clip; // relative to the boundary
            // A clip starting at 10,5 in a boundary starting at 100,200 starts at 110,205 on the
            // page. A missing or unreadable clip shows the whole boundary.
            stamp.clip = parseBox(s.attribute("Clip").value(), &clip)
                ? fz_translate_rect(clip, stamp.boundary.x0, stamp.boundary.y0)
                : stamp.boundary;
            own.push_back(stamp);
        }
        // Leaves before the picture is looked for, so a signature without stamps uses none of the
        // bound on seal files.
        if (own.empty())
            continue;
        const std::shared_ptr<const SealPicture> picture = reads.picture(path, root);
        if (!reads.within()) {
            reportWarning("the seals' files pass what listing them reads; no more seals are drawn");
            break;
        }
        if (!picture)
            continue;
        for (SealStamp& stamp : own) {
            stamp.picture = picture;
            stamps.push_back(std::move(stamp));
        }
    }
    return stamps;
}

void drawSealStamps(fz_context* ctx, Document& doc, unsigned pageId, fz_device* dev, const fz_matrix& ctm,
                    fz_cookie* cookie)
{
    // Draws in list order, so where stamps overlap the later signature's lies on top.
    for (const SealStamp& stamp : doc.sealStamps(ctx))
        if (stamp.pageId == pageId)
            drawSealStamp(ctx, stamp, dev, ctm, cookie);
}

void drawSealStamp(fz_context* ctx, const SealStamp& stamp, fz_device* dev, const fz_matrix& ctm, fz_cookie* cookie)
{
    try {
        drawStamp(ctx, stamp, dev, ctm, cookie);
    } catch (const FzError& e) {
        // Memory failure and abort concern the whole drawing and pass on; other MuPDF errors cost
        // only this stamp, and the next is still drawn.
        if (e.code() == FZ_ERROR_MEMORY || e.code() == FZ_ERROR_ABORT)
            throw;
        reportCaught("drawing a seal");
    }
}

} // namespace kestrum::ofd
