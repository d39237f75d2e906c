// Fonts of annotation text: the engine's font objects, the document font manager and the
// choice of installed faces that appearance text is drawn (and embedded) with.
#pragma once

#include <kestrum/objects.h>

#include "appearance-program.h"
#include "object.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kestrum {

// A font by family name, with the size a text style gives it.
class Font final : public EngineObject<nsKestrum::IPDFFont> {
public:
    Font(std::string family, float size, bool bold = false, bool italic = false)
        : m_family(std::move(family)), m_size(size), m_bold(bold), m_italic(italic)
    {
    }
    float GetSize() override { return m_size; }
    const std::string& family() const { return m_family; }
    bool bold() const { return m_bold; }
    bool italic() const { return m_italic; }

private:
    std::string m_family;
    float m_size;
    bool m_bold;
    bool m_italic;
};

class FontManager final : public EngineObject<nsKestrum::IPDFFontManager> {
public:
    nsKestrum::IPDFFont* CreateFont(nsKestrum::IPDFWideString* family, int, int, int, int) override;
};

// Faces for appearance text. Every face handed out is a TrueType program with outlines, so that
// PDF forms can embed a cut-down copy; families whose installed face is of another kind are
// drawn with a TrueType face of the same script.
class TextFaces {
public:
    explicit TextFaces(std::shared_ptr<FactoryCore> factory) : m_factory(std::move(factory)) {}

    struct Choice {
        std::shared_ptr<ApFont> font;
        bool syntheticBold = false;
        bool syntheticItalic = false;
    };
    // The face of a family; falls back to a general face. Null font when none is installed.
    Choice face(fz_context* ctx, const std::string& family, bool bold, bool italic);
    // A face that has the character when the given one does not: the CJK face, then a general
    // one. *gid gets the glyph; null when no face has it.
    std::shared_ptr<ApFont> fallback(fz_context* ctx, int ucs, bool bold, bool italic, int* gid);

private:
    std::shared_ptr<ApFont> load(fz_context* ctx, const fonts::Face& face);

    std::shared_ptr<FactoryCore> m_factory;
    std::map<std::tuple<std::string, bool, bool>, Choice> m_families;
    std::map<std::pair<std::string, int>, std::shared_ptr<ApFont>> m_loaded;
    std::map<std::pair<bool, bool>, std::vector<std::shared_ptr<ApFont>>> m_fallbacks;
};

// True for a font whose program is a single TrueType font with glyph outlines.
bool isPlainTrueType(fz_font* font);

} // namespace kestrum
