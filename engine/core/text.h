// Text selection and search over a page's text snapshot.
#pragma once

#include <kestrum/text.h>

#include "doc-core.h"
#include "object.h"
#include "text-snapshot.h"

#include <memory>
#include <vector>

namespace kestrum {

// State is kept per object under the document lock; answers come from the snapshot, also
// after the document was closed. The selector knows the page content's characters only.
class TextSelector final : public EngineObject<nsKestrum::IPDFTextSelector> {
public:
    TextSelector(DocCorePtr core, std::shared_ptr<const TextSnapshot> text)
        : m_core(std::move(core)), m_text(std::move(text)), m_count(int(m_text->contentCount))
    {
    }

    int GetCharIndexAtPoint(nsKestrum::TPDFPoint<float> point, int mode, float toleranceX, float toleranceY) override;
    int GetCharCount() override;
    nsKestrum::PdfRectF GetCharBox(int index) override;
    nsKestrum::IPDFWideString* GetText(int start, int count) override;
    int CountRects(int start, int count) override;
    nsKestrum::PdfRectF GetRect(int index) override;

private:
    // The part of the range's count that lies within the content.
    int countWithin(int start, int count) const;

    DocCorePtr m_core;
    std::shared_ptr<const TextSnapshot> m_text;
    int m_count;
    std::vector<fz_rect> m_rects;
};

class TextSearch final : public EngineObject<nsKestrum::IPDFTextSearch> {
public:
    TextSearch(DocCorePtr core, std::shared_ptr<const TextSnapshot> text)
        : m_core(std::move(core)), m_text(std::move(text))
    {
    }

    bool Start(nsKestrum::IPDFWideString* text, bool matchCase, bool wholeWord, int start) override;
    bool FindNext() override;
    nsKestrum::IPDFWideString* GetContext(int before, int length) override;
    int GetRectCount() override;
    nsKestrum::PdfRectF GetRect(int index) override;

private:
    struct Hit {
        int start;
        int length;
    };

    DocCorePtr m_core;
    std::shared_ptr<const TextSnapshot> m_text;
    std::vector<Hit> m_hits;
    int m_current = -1;
    std::vector<fz_rect> m_rects;
};

} // namespace kestrum
