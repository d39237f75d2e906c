// Text of a page: selection by character index and search. Both answer from a copy of the
// page text taken when they were made: the selector from the page content's text, the search
// also from the text of its annotations and form fields. Rectangles are in page space.
#pragma once

#include "values.h"

namespace nsKestrum {

class IPDFTextSelector : public IPDFUnknown {
public:
    KESTRUM_IID(0x3d8f52a6, 0x0e47, 0x4c19, 0xb2, 0xaa, 0x5c, 0x71, 0xe9, 0x0d, 0x20, 0x05)
    // mode: 1 anchor, 2 focus, 0 plain test. Negative when no character is near the point.
    virtual int GetCharIndexAtPoint(TPDFPoint<float> point, int mode, float toleranceX = 2.5f,
                                    float toleranceY = 2.5f) = 0;
    virtual int GetCharCount() = 0;
    virtual PdfRectF GetCharBox(int index) = 0;
    // Characters in page order; lines end with "\n".
    virtual IPDFWideString* GetText(int start, int count) = 0;
    // Line-wise rectangles covering the range; the range is kept for GetRect.
    virtual int CountRects(int start, int count) = 0;
    virtual PdfRectF GetRect(int index) = 0;
};

class IPDFTextSearch : public IPDFUnknown {
public:
    KESTRUM_IID(0x3d8f52a6, 0x0e47, 0x4c19, 0xb2, 0xaa, 0x5c, 0x71, 0xe9, 0x0d, 0x20, 0x06)
    // True when the page has a hit at or after character start; FindNext then walks the hits.
    virtual bool Start(IPDFWideString* text, bool matchCase, bool wholeWord, int start = 0) = 0;
    virtual bool FindNext() = 0;
    // Text around the current hit, from `before` characters before it, `length` long.
    virtual IPDFWideString* GetContext(int before = -15, int length = 30) = 0;
    virtual int GetRectCount() = 0;
    virtual PdfRectF GetRect(int index) = 0;
};

} // namespace nsKestrum
