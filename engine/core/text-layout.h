// Text in appearance forms: text blocks filled with runs of text, laid out into lines (breaks
// at spaces, between CJK characters, inside words too long for a line), aligned, with synthetic
// bold and italic where the face has none.
#pragma once

#include <kestrum/annots.h>

#include "appearance-stream.h"
#include "object.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrum {

struct TextRunStyle {
    ApColor fill;
    ApColor stroke;
    std::string family;
    bool bold = false;
    bool italic = false;
    float size = 12;
    int alignment = 1; // 1 left, 2 right, 3 centre, 4 justify
    float alpha = 1;
};

struct LayoutParams {
    float lineGap = 0.1f; // extra space between lines, in font sizes
    std::u32string lineSeparators = U"\n";
};

// Content of one text block; guarded by its form's mutex.
class TextBlockState {
public:
    struct Char {
        char32_t c;
        int style;
    };
    fz_point topLeft = {0, 0}, topRight = {0, 0}, bottomLeft = {0, 0};
    std::vector<std::vector<Char>> paragraphs{std::vector<Char>()};
    std::vector<TextRunStyle> styles;
    std::string defaultFamily;
    float defaultSize = 12;
    LayoutParams params;

    // Inserts at (paragraph, offset), which advances; false for a position outside the text.
    bool insert(const std::u32string& text, int style, size_t* paragraph, size_t* offset);
    bool lineBreak(size_t* paragraph, size_t* offset);
};

class TextWriter final : public EngineObject<nsKestrum::IPDFTextWriter> {
public:
    explicit TextWriter(std::shared_ptr<FormState> form) : m_form(std::move(form)) {}

    void SetLayoutParams(int kind, nsKestrum::IPDFPageLayoutParams* params, nsKestrum::IPDFUnknown* reserved) override;
    bool CreateTextBlock(nsKestrum::IPDFTextBlock** block, nsKestrum::PdfMatrix matrix, nsKestrum::TPDFPoint<float> topLeft,
                         nsKestrum::TPDFPoint<float> bottomRight, nsKestrum::IPDFFont* font,
                         nsKestrum::IPDFWideString* name, float size) override;

private:
    std::shared_ptr<FormState> m_form;
    LayoutParams m_params;
};

} // namespace kestrum
