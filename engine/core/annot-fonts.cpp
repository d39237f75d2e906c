/*
 * Resolves font families to installed faces that annotation text can be drawn with, and keeps the
 * results. CreateFont confirms that a family is installed and records its name. For drawing, face
 * settles on one face per family and style, and fallback finds a face for a single character. Both
 * get their fonts through load, which drops those that isPlainTrueType rejects. Failures are kept
 * in the maps too, so a face that did not load is not tried again.
 */
#include "annot-fonts.h"

#include "fz-call.h"
#include "strings.h"
#include "messages.h"

#include <cstring>
#include <new>

namespace kestrum {

namespace {

// The TrueType face that holds the CJK characters.
const char* const kCjkFaces[] = {"Droid Sans Fallback", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "AR PL UMing CN"};

bool cjkFamily(const std::string& family)
{
    fonts::Face face;
    // Families the registry maps to CJK faces, or that are installed as CJK faces.
    if (!fonts::findFamily(family, false, false, &face))
        return false;
    fonts::Face cjk;
    // Compares the path alone, so another face index in the same file also counts as CJK.
    return fonts::findCjk(FZ_ADOBE_GB, true, &cjk) && (face.path == cjk.path);
}

} // namespace

bool isPlainTrueType(fz_font* font)
{
    // An sfnt header takes 12 bytes; a shorter buffer cannot hold a font.
    if (!font || !font->buffer || font->buffer->len < 12)
        return false;
    const unsigned char* p = font->buffer->data;
    // Compared as raw bytes because the first tag contains zeros. Collections (ttcf) and CFF-based
    // OpenType (OTTO) start with other tags and are turned down.
    return std::memcmp(p, "\0\1\0\0", 4) == 0 || std::memcmp(p, "true", 4) == 0;
}

nsKestrum::IPDFFont* FontManager::CreateFont(nsKestrum::IPDFWideString* family, int, int, int, int)
{
    try {
        const std::string name = readWide(family);
        fonts::Face face;
        if (name.empty() || !fonts::findFamily(name, false, false, &face))
            return nullptr;
        return new (std::nothrow) Font(name, 0);
    } catch (...) {
        reportCaught("FontManager::CreateFont");
        return nullptr;
    }
}

std::shared_ptr<ApFont> TextFaces::load(fz_context* ctx, const fonts::Face& face)
{
    const auto key = std::make_pair(face.path, face.index);
    auto found = m_loaded.find(key);
    if (found != m_loaded.end())
        return found->second;
    std::shared_ptr<ApFont> font;
    try {
        fz_font* f = fzCall(ctx, [&] { return fonts::newFont(ctx, face); });
        font = std::make_shared<ApFont>(m_factory, face, f);
        if (!isPlainTrueType(f))
            font.reset();
    } catch (const FzError&) {
        font.reset();
    }
    m_loaded.emplace(key, font);
    return font;
}

TextFaces::Choice TextFaces::face(fz_context* ctx, const std::string& family, bool bold, bool italic)
{
    const auto key = std::make_tuple(family, bold, italic);
    auto found = m_families.find(key);
    if (found != m_families.end())
        return found->second;
    Choice choice;
    fonts::Face face;
    if (!family.empty() && fonts::findFamily(family, bold, italic, &face))
        choice.font = load(ctx, face);
    // Reached when the family's own face is missing or was rejected by load. A CJK family tries
    // the CJK faces before the general ones.
    if (!choice.font && !family.empty() && cjkFamily(family)) {
        for (const char* name : kCjkFaces) {
            if (fonts::findFamily(name, bold, italic, &face) && (choice.font = load(ctx, face)))
                break;
        }
    }
    if (!choice.font) {
        for (bool serif : {false, true}) {
            if (fonts::findGeneric(serif, false, bold, italic, &face) && (choice.font = load(ctx, face)))
                break;
        }
    }
    if (choice.font) {
        fz_font* f = choice.font->font();
        // Set when the style was asked for but the chosen face lacks it: bold requested and a
        // regular face found gives true.
        choice.syntheticBold = bold && !fz_font_is_bold(ctx, f);
        choice.syntheticItalic = italic && !fz_font_is_italic(ctx, f);
    }
    m_families.emplace(key, choice);
    return choice;
}

std::shared_ptr<ApFont> TextFaces::fallback(fz_context* ctx, int ucs, bool bold, bool italic, int* gid)
{
    auto cached = m_fallbacks.find(std::make_pair(bold, italic));
    if (cached == m_fallbacks.end()) {
        // May hold nulls, since load answers null for a rejected face; the search loop skips them.
        std::vector<std::shared_ptr<ApFont>> candidates;
        fonts::Face face;
        for (const char* name : kCjkFaces)
            if (fonts::findFamily(name, bold, italic, &face))
                candidates.push_back(load(ctx, face));
        for (bool serif : {false, true})
            if (fonts::findGeneric(serif, false, bold, italic, &face))
                candidates.push_back(load(ctx, face));
        cached = m_fallbacks.emplace(std::make_pair(bold, italic), std::move(candidates)).first;
    }
    for (const auto& font : cached->second) {
        if (!font)
            continue;
        fz_font* f = font->font();
        const int g = fzCall(ctx, [&] { return fz_encode_character(ctx, f, ucs); });
        // Glyph 0 means the face lacks the character, so the search goes on. *gid is written just
        // on a hit.
        if (g > 0) {
            *gid = g;
            return font;
        }
    }
    return nullptr;
}

} // namespace kestrum
