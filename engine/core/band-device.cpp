#include "band-device.h"

#include "forward-device.h"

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

struct BandDevice {
    ForwardDevice base;
    float top;
    float bottom;
    BandText* text;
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

} // namespace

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

fz_device* newBandDevice(fz_context* ctx, fz_device* target, int top, int bottom, BandText* text)
{
    BandDevice* d = newForwardDeviceOf<BandDevice>(ctx, target);
    d->top = float(top);
    d->bottom = float(bottom);
    d->text = text;
    d->base.super.fill_text = fillText;
    return &d->base.super;
}

} // namespace kestrum
