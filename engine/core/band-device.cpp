#include "band-device.h"

#include "doc-budget.h"
#include "forward-device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestrum {

namespace {

constexpr float kAnyRow = std::numeric_limits<float>::infinity();

// Rows each glyph of the text may touch, item by item: its box on the device with room for
// what the outline box may miss (anti-aliasing, emboldening). Vertical writing and glyphs
// without a box count for every row. MuPDF calls only.
void glyphRows(fz_context* ctx, const fz_text* text, fz_matrix ctm, float* rows)
{
    size_t k = 0;
    for (const fz_text_span* span = text->head; span; span = span->next) {
        fz_matrix tm = span->trm;
        const float em = fz_matrix_expansion(fz_concat(fz_make_matrix(tm.a, tm.b, tm.c, tm.d, 0, 0), ctm));
        const float margin = 2 + 0.2f * (std::isfinite(em) ? em : 0);
        for (int i = 0; i < span->len; ++i, ++k) {
            const fz_text_item& item = span->items[i];
            rows[2 * k] = -kAnyRow;
            rows[2 * k + 1] = kAnyRow;
            if (item.gid < 0 || span->wmode)
                continue;
            tm.e = item.x;
            tm.f = item.y;
            const fz_rect box = fz_bound_glyph(ctx, span->font, item.gid, fz_concat(tm, ctm));
            if (std::isfinite(box.y0) && std::isfinite(box.y1) && box.y0 <= box.y1 && !fz_is_infinite_rect(box)) {
                rows[2 * k] = box.y0 - margin;
                rows[2 * k + 1] = box.y1 + margin;
            }
        }
    }
}

// The part of a picture of w x h pixels that the calling thread's band requests for it are
// widened to, while the band draws that picture.
struct Widening {
    int w;
    int h;
    fz_irect part;
};
thread_local const Widening* t_widening = nullptr;

bool inside(const fz_irect& a, const fz_irect& b)
{
    return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
}

// The part of a picture decoded for a request (MuPDF's tuning of image decoding): a band's
// request grows to the part its render decodes; then, as by MuPDF's own rule, nine tenths of
// the picture or more is the whole of it, and edges within a hundredth of the picture's go to
// them.
void decodedPart(void*, int w, int h, int, fz_irect* subarea)
{
    const Widening* wide = t_widening;
    if (wide && wide->w == w && wide->h == h && inside(*subarea, wide->part))
        *subarea = wide->part;
    const int64_t area = int64_t(subarea->x1 - subarea->x0) * (subarea->y1 - subarea->y0);
    if (area >= int64_t(w) * h / 10 * 9) {
        *subarea = fz_make_irect(0, 0, w, h);
        return;
    }
    if (subarea->x0 <= w / 100)
        subarea->x0 = 0;
    if (subarea->y0 <= h / 100)
        subarea->y0 = 0;
    if (subarea->x1 >= int64_t(w) * 99 / 100)
        subarea->x1 = w;
    if (subarea->y1 >= int64_t(h) * 99 / 100)
        subarea->y1 = h;
}

// The part of a picture of w x h pixels placed by ctm on the device that a draw device clipped
// to area requests, as MuPDF's draw device finds it: room left around for the scalers. False
// when the placement cannot be inverted or nothing of the picture is in the area.
bool requestedPart(fz_matrix ctm, int w, int h, fz_irect area, fz_irect* part)
{
    fz_matrix inverse;
    if (fz_try_invert_matrix(&inverse, ctm))
        return false;
    inverse = fz_post_scale(inverse, float(w), float(h));
    const float expansion = fz_matrix_max_expansion(inverse);
    fz_rect rect = fz_transform_rect(fz_rect_from_irect(area), inverse);
    rect = fz_expand_rect(rect, std::max(expansion, 1.0f) * 4);
    *part = fz_intersect_irect(fz_irect_from_rect(rect), fz_make_irect(0, 0, w, h));
    return !fz_is_empty_irect(*part);
}

struct BandDevice {
    ForwardDevice base;
    float top;
    float bottom;
    BandText* text;
    BandPictures* pictures;
};

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    BandDevice* d = reinterpret_cast<BandDevice*>(dev);
    const fz_text* shown = text;
    try {
        shown = d->text->cut(ctx, text, ctm, d->top, d->bottom);
    } catch (...) {
        shown = text; // out of memory: the whole text, as without bands
    }
    if (shown)
        fz_fill_text(ctx, forwardTarget(dev), shown, ctm, cs, color, alpha, cp);
}

// Sets the widening of the band's requests for image drawn with ctm for the duration of draw.
template <class Draw>
void drawPicture(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, Draw&& draw)
{
    BandDevice* d = reinterpret_cast<BandDevice*>(dev);
    Widening wide{image ? image->w : 0, image ? image->h : 0, fz_empty_irect};
    bool shared = false;
    try {
        shared = image && d->pictures
            && d->pictures->renderPart(ctx, forwardTarget(dev), image, ctm, int(d->bottom), &wide.part);
    } catch (...) {
        shared = false; // out of memory: the band decodes its own part
    }
    const Widening* previous = t_widening;
    t_widening = shared ? &wide : nullptr;
    fz_try(ctx) draw();
    fz_always(ctx) t_widening = previous;
    fz_catch(ctx) fz_rethrow(ctx);
}

void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params cp)
{
    drawPicture(ctx, dev, image, ctm, [&] { fz_fill_image(ctx, forwardTarget(dev), image, ctm, alpha, cp); });
}

void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp)
{
    drawPicture(ctx, dev, image, ctm,
                [&] { fz_fill_image_mask(ctx, forwardTarget(dev), image, ctm, cs, color, alpha, cp); });
}

void clipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    drawPicture(ctx, dev, image, ctm, [&] { fz_clip_image_mask(ctx, forwardTarget(dev), image, ctm, scissor); });
}

} // namespace

BandPictures::~BandPictures()
{
    for (auto& entries : m_entries)
        for (Entry& e : entries.second)
            fz_drop_pixmap(m_ctx, e.held);
}

void BandPictures::passTo(int top)
{
    for (auto& entries : m_entries)
        for (Entry& e : entries.second)
            if (e.held && e.bottom <= float(top)) {
                fz_drop_pixmap(m_ctx, e.held);
                e.held = nullptr;
            }
}

bool BandPictures::renderPart(fz_context* ctx, fz_device* draw, fz_image* image, fz_matrix ctm, int bottom,
                              fz_irect* part)
{
    std::vector<Entry>& entries = m_entries[image];
    for (const Entry& e : entries) {
        if (std::memcmp(&e.ctm, &ctm, sizeof ctm) == 0) {
            *part = e.part;
            return e.shared;
        }
    }
    entries.push_back(Entry{ctm, fz_empty_irect, 0, nullptr, false});
    Entry& e = entries.back();
    if (image->w <= 0 || image->h <= 0)
        return false;
    // Placed as the draw device places it.
    const fz_matrix placed = fz_gridfit_matrix(draw->flags & FZ_DEVFLAG_GRIDFIT_AS_TILED, ctm);
    e.bottom = std::min(fz_transform_rect(fz_unit_rect, placed).y1, float(m_height));
    // A picture within one band is decoded once anyway.
    if (!(e.bottom > float(bottom))
        || !requestedPart(placed, image->w, image->h, fz_make_irect(0, 0, m_width, m_height), &e.part))
        return false;
    // Decoded now, as the render's part; held while bands draw the picture.
    const Widening wide{image->w, image->h, e.part};
    const Widening* previous = t_widening;
    t_widening = &wide;
    fz_matrix m = placed;
    int w = 0, h = 0;
    fz_pixmap* held = nullptr;
    fz_var(held);
    fz_try(ctx) held = fz_get_pixmap_from_image(ctx, image, &e.part, &m, &w, &h);
    fz_always(ctx) t_widening = previous;
    fz_catch(ctx)
    {
        // What the memory cannot hold each band decodes in its part, as before: nothing is left
        // out for this request.
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            forgetRefusal();
        return false;
    }
    e.held = held;
    e.shared = true;
    *part = e.part;
    return true;
}

void installBandDecoding(fz_context* ctx)
{
    fz_tune_image_decode(ctx, decodedPart, nullptr);
}

const std::vector<float>& BandText::rowsOf(fz_context* ctx, const fz_text* text, fz_matrix ctm)
{
    Entry& entry = m_texts[text];
    if (!entry.rows.empty() && std::memcmp(&entry.ctm, &ctm, sizeof ctm) == 0)
        return entry.rows;
    entry.ctm = ctm;
    size_t items = 0;
    for (const fz_text_span* span = text->head; span; span = span->next)
        items += size_t(span->len > 0 ? span->len : 0);
    entry.rows.resize(2 * items);
    float* rows = entry.rows.data();
    fz_try(ctx) glyphRows(ctx, text, ctm, rows);
    fz_catch(ctx)
    {
        // Glyphs not measured are kept in every band.
        for (size_t k = 0; k < items; ++k) {
            rows[2 * k] = -kAnyRow;
            rows[2 * k + 1] = kAnyRow;
        }
    }
    return entry.rows;
}

const fz_text* BandText::cut(fz_context* ctx, const fz_text* text, fz_matrix ctm, float top, float bottom)
{
    const std::vector<float>& rows = rowsOf(ctx, text, ctm);
    m_spans.clear();
    bool whole = true;
    size_t k = 0;
    for (const fz_text_span* span = text->head; span; span = span->next) {
        int start = -1;
        for (int i = 0; i <= span->len; ++i, ++k) {
            const bool inside = i < span->len && rows[2 * k + 1] > top && rows[2 * k] < bottom;
            if (inside && start < 0)
                start = i;
            if (inside)
                continue;
            if (i < span->len)
                whole = false;
            if (start >= 0) {
                fz_text_span part = *span;
                part.items = span->items + start;
                part.len = part.cap = i - start;
                part.next = nullptr;
                m_spans.push_back(part);
                start = -1;
            }
        }
        --k; // the end-of-span step counted no item
    }
    if (whole)
        return text;
    if (m_spans.empty())
        return nullptr;
    for (size_t j = 0; j + 1 < m_spans.size(); ++j)
        m_spans[j].next = &m_spans[j + 1];
    m_view.refs = 1;
    m_view.head = &m_spans.front();
    m_view.tail = &m_spans.back();
    return &m_view;
}

fz_device* newBandDevice(fz_context* ctx, fz_device* target, int top, int bottom, BandText* text,
                         BandPictures* pictures)
{
    BandDevice* d = newForwardDeviceOf<BandDevice>(ctx, target);
    d->top = float(top);
    d->bottom = float(bottom);
    d->text = text;
    d->pictures = pictures;
    d->base.super.fill_text = fillText;
    d->base.super.fill_image = fillImage;
    d->base.super.fill_image_mask = fillImageMask;
    d->base.super.clip_image_mask = clipImageMask;
    return &d->base.super;
}

} // namespace kestrum
