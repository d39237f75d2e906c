/*
 * Maps string keys to fonts so that a repeated request returns the font already made. Installed
 * faces and base-14 names share one map and go through cached(), which calls the maker only on a
 * miss. The map holds the font references and callers borrow them, so clear() must run with a
 * context before the cache goes away.
 */
#include "ofd/ofd-font-cache.h"

#include "core/fz-call.h"

#include <atomic>

namespace kestrum::ofd {

namespace {

std::atomic<uint64_t> g_made{0};

} // namespace

uint64_t FontCache::made()
{
    return g_made.load(std::memory_order_relaxed);
}

fz_font* FontCache::cached(fz_context* ctx, const std::string& key, fz_font* (*make)(fz_context*, const void*),
                           const void* arg)
{
    auto found = m_fonts.find(key);
    if (found != m_fonts.end())
        return found->second;
    fz_font* font = make(ctx, arg);
    g_made.fetch_add(1, std::memory_order_relaxed);
    // Until the map takes the font nothing else owns it, so a failed insertion must drop it.
    try {
        m_fonts.emplace(key, font);
    } catch (...) {
        fz_drop_font(ctx, font);
        throw;
    }
    return font;
}

fz_font* FontCache::face(fz_context* ctx, const fonts::Face& face)
{
    // The index keeps faces of one collection file apart, as in "a.ttc#0" and "a.ttc#1".
    return cached(ctx, face.path + '#' + std::to_string(face.index), [](fz_context* c, const void* f) {
        return fzCall(c, [&] { return fonts::newFont(c, *static_cast<const fonts::Face*>(f)); });
    }, &face);
}

fz_font* FontCache::base14(fz_context* ctx, const char* name)
{
    return cached(ctx, std::string("base14:") + name, [](fz_context* c, const void* n) {
        return fzCall(c, [&] { return fz_new_base14_font(c, static_cast<const char*>(n)); });
    }, name);
}

fz_font* FontCache::undeclared(fz_context* ctx)
{
    fonts::Face cjk;
    if (fonts::findCjk(FZ_ADOBE_GB, true, &cjk)) {
        try {
            return face(ctx, cjk);
        } catch (const FzError& e) {
            // Only running out of memory is passed on; other failures fall through to Times.
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
        }
    }
    return base14(ctx, "Times-Roman");
}

void FontCache::clear(fz_context* ctx)
{
    for (auto& entry : m_fonts)
        fz_drop_font(ctx, entry.second);
    m_fonts.clear();
}

} // namespace kestrum::ofd
