// Rich text of text annotations: paragraphs of spans with character attributes, kept in the
// annotation as an XHTML body beside the default attribute.
#pragma once

#include <kestrum/annots.h>

#include "annot-fields.h"
#include "appearance-program.h"
#include "object.h"

#include <mutex>
#include <string>
#include <vector>

namespace kestrum {

struct TextAttribute {
    int alignment = 0; // 0 left, 1 centre, 2 right, 3 justify
    int options = 0;
    ApColor color;
    float size = 0;
    bool bold = false;
    bool italic = false;
    std::string fontName;
    int extraOptions = 0;
    bool operator==(const TextAttribute& o) const;
};

struct TextSpan {
    TextAttribute attribute;
    std::string text; // UTF-8
};

using TextParagraph = std::vector<TextSpan>;

// The body as XHTML and back; parse answers false for text that is not such a body.
std::string writeRichText(const std::vector<TextParagraph>& body);
bool parseRichText(const std::string& xhtml, const TextAttribute& defaults, std::vector<TextParagraph>* out);

// Text style declarations ("font: 12pt 'Name'; color: #ff0000; text-align: center; …").
std::string writeStyle(const TextAttribute& a, bool withAlignment);
void parseStyle(const std::string& style, TextAttribute* a);

class TextLayout final : public EngineObject<nsKestrum::IPDFTextLayout> {
public:
    void ReadFromAnnot(nsKestrum::IPDFAnnot* annot) override;
    nsKestrum::IPDFVariableTextBody* GetBody() override;
    nsKestrum::IPDFVariableTextAttribute* GetDefaultAttribute() override;
    void SetDefaultAttribute(nsKestrum::IPDFVariableTextAttribute* attribute) override;
    void SetBody(nsKestrum::IPDFVariableTextBody* body) override;
    void WriteToAnnot(nsKestrum::IPDFAnnot* annot) override;

private:
    std::mutex m_mutex;
    TextAttribute m_default;
    bool m_hasBody = false;
    std::vector<TextParagraph> m_body;
};

} // namespace kestrum
