#include "band-device.h"

#include "forward-device.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrum {

namespace {

constexpr float kAnyRow = std::numeric_limits<float>::infinity();

// The glyph's box on the device; false when it cannot be told.
bool glyphBox(fz_context* ctx, fz_font* font, int gid, fz_matrix trm, fz_rect* box)
{
    bool ok = true;
    fz_try(ctx) *box = fz_bound_glyph(ctx, font, gid, trm);
    fz_catch(ctx) ok = false;
    return ok && std::isfinite(box->y0) && std::isfinite(box->y1) && box->y0 <= box->y1 && !fz_is_infinite_rect(*box);
}

struct BandDevice {
    ForwardDevice base;
    float top;
    float bottom;
    BandText* band;
    nsKestrum::IPDFRenderPause* pause;
    fz_cookie* cookie;
};

BandDevice* bandOf(fz_device* dev)
{
    return reinterpret_cast<BandDevice*>(dev);
}

// Polls before each drawing call; the program's pause object never throws into MuPDF.
void poll(fz_device* dev)
{
    BandDevice* d = bandOf(dev);
    if (!d->pause || d->cookie->abort)
        return;
    bool stop = false;
    try {
        stop = d->pause->NeedToPauseNow();
    } catch (...) {
        stop = false;
    }
    if (stop)
        d->cookie->abort = 1;
}

void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::fillPath(ctx, dev, path, evenOdd, ctm, cs, color, alpha, cp);
}

void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::strokePath(ctx, dev, path, stroke, ctm, cs, color, alpha, cp);
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    BandDevice* d = bandOf(dev);
    const fz_text* shown = text;
    if (d->band) {
        try {
            shown = d->band->cut(ctx, text, ctm, d->top, d->bottom);
        } catch (...) {
            shown = text; // out of memory: the whole text, as without bands
        }
    }
    if (shown)
        fz_fill_text(ctx, forwardTarget(dev), shown, ctm, cs, color, alpha, cp);
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::strokeText(ctx, dev, text, stroke, ctm, cs, color, alpha, cp);
}

void fillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::fillShade(ctx, dev, shade, ctm, alpha, cp);
}

void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::fillImage(ctx, dev, image, ctm, alpha, cp);
}

void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::fillImageMask(ctx, dev, image, ctm, cs, color, alpha, cp);
}

} // namespace

const std::vector<BandText::Rows>& BandText::rowsOf(fz_context* ctx, const fz_text* text, fz_matrix ctm)
{
    Entry& entry = m_texts[text];
    if (!entry.rows.empty() && std::memcmp(&entry.ctm, &ctm, sizeof ctm) == 0)
        return entry.rows;
    entry.ctm = ctm;
    entry.rows.clear();
    for (const fz_text_span* span = text->head; span; span = span->next) {
        fz_matrix tm = span->trm;
        // Room for what the outline box may miss: anti-aliasing and emboldening.
        const float em = fz_matrix_expansion(fz_concat(fz_make_matrix(tm.a, tm.b, tm.c, tm.d, 0, 0), ctm));
        const float margin = 2 + 0.2f * (std::isfinite(em) ? em : 0);
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& item = span->items[i];
            fz_rect box;
            tm.e = item.x;
            tm.f = item.y;
            // Vertical writing and glyphs without a box are kept in every band.
            if (item.gid >= 0 && !span->wmode && glyphBox(ctx, span->font, item.gid, fz_concat(tm, ctm), &box))
                entry.rows.push_back(Rows{box.y0 - margin, box.y1 + margin});
            else
                entry.rows.push_back(Rows{-kAnyRow, kAnyRow});
        }
    }
    return entry.rows;
}

const fz_text* BandText::cut(fz_context* ctx, const fz_text* text, fz_matrix ctm, float top, float bottom)
{
    const std::vector<Rows>& rows = rowsOf(ctx, text, ctm);
    m_spans.clear();
    bool whole = true;
    size_t k = 0;
    for (const fz_text_span* span = text->head; span; span = span->next) {
        int start = -1;
        for (int i = 0; i <= span->len; ++i, ++k) {
            const bool inside = i < span->len && rows[k].bottom > top && rows[k].top < bottom;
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

fz_device* newBandDevice(fz_context* ctx, fz_device* target, int top, int bottom, BandText* band,
                         nsKestrum::IPDFRenderPause* pause, fz_cookie* cookie)
{
    BandDevice* d = newForwardDeviceOf<BandDevice>(ctx, target);
    d->top = float(top);
    d->bottom = float(bottom);
    d->band = band;
    d->pause = pause;
    d->cookie = cookie;
    fz_device& s = d->base.super;
    s.fill_path = fillPath;
    s.stroke_path = strokePath;
    s.fill_text = fillText;
    s.stroke_text = strokeText;
    s.fill_shade = fillShade;
    s.fill_image = fillImage;
    s.fill_image_mask = fillImageMask;
    return &s;
}

} // namespace kestrum
