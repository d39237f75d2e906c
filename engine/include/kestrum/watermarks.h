// Watermarks the engine makes: descriptions, their contents, and the changes that add, remove
// and replace them in a document.
#pragma once

#include "objects.h"
#include "render.h"
#include "stream.h"
#include "values.h"

namespace nsKestrum {

class IPDFDocPage;
class IPDFWatermark;

// Element identifiers of the collections that cross with watermarks.
// 0-based page indexes (long) of IPDFWatermark::SetPages / GetPages.
KESTRUM_ELEMENT_GUID(OFDWatermarkPageGUIDGetter, 0x515572A9, 0x78AB, 0x43FB, 0x83, 0x20, 0xC7, 0xA7, 0x14, 0x76, 0x69, 0x63)
// IPDFWatermark* elements (Replace, RenderPageWithChanges, RenderPreview).
KESTRUM_ELEMENT_GUID(OFDWatermarkGUIDGetter, 0x3E0B9A51, 0x6C2D, 0x4F87, 0x9B, 0x14, 0x52, 0xD8, 0x0A, 0x6E, 0x31, 0xC9)

using IPDFWatermarkPages = IPDFReadOnlyCollection<long>;
using IPDFWatermarkCollection = IPDFReadOnlyCollection<IPDFWatermark*>;

// A text value: kind 1 holds one text, kind 5 a collection of texts read one after the other.
class IPDFWatermarkText : public IPDFUnknown {
public:
    KESTRUM_IID(0x6f2a1c83, 0x4d5e, 0x4b7a, 0x91, 0x0c, 0x3e, 0x58, 0xa7, 0x2d, 0x30, 0x01)
    virtual void SetText(IPDFWideString* text) = 0;
    // 1 single text, 5 collection of texts.
    virtual int GetKind() = 0;
    // Kind 1: an IPDFWideString; kind 5: an IPDFReadOnlyCollection<IPDFWideString*>. Tell them
    // apart by GetKind (or QueryInterface with IPDFWideString::iid()). Null when empty.
    virtual IPDFUnknown* GetValue() = 0;
};

// Content types: 0 text, 1 file, 2 picture.
class IPDFWatermarkContent : public IPDFUnknown {
public:
    KESTRUM_IID(0x6f2a1c83, 0x4d5e, 0x4b7a, 0x91, 0x0c, 0x3e, 0x58, 0xa7, 0x2d, 0x30, 0x02)
    enum ContentType { TextContent = 0, FileContent = 1, ImageContent = 2 };
    virtual int GetType() = 0;
    // The picture of a picture content (ignored by other types); a reference is kept.
    virtual void SetImage(IPDFImage* image) = 0;
    // The object IPDFImage::GetImageData gave for that picture (an IPDFBuffer of its encoded
    // bytes), handed over after SetImage; its bytes are copied.
    virtual void SetImageData(IPDFUnknown* data) = 0;
    // The picture; null for other types and for a picture content without one.
    virtual IPDFImage* GetImage() = 0;
};

// A text content (type 0).
class IPDFWatermarkTextContent : public IPDFWatermarkContent {
public:
    KESTRUM_IID(0x6f2a1c83, 0x4d5e, 0x4b7a, 0x91, 0x0c, 0x3e, 0x58, 0xa7, 0x2d, 0x30, 0x03)
    virtual void SetText(IPDFWatermarkText* text) = 0;
    // Never null: an empty text value when none was set.
    virtual IPDFWatermarkText* GetText() = 0;
    virtual void SetFontName(IPDFWideString* family) = 0;
    virtual IPDFWideString* GetFontName() = 0;
    // 0 regular, 1 bold, 2 italic, 3 bold italic.
    virtual void SetFontStyle(int style) = 0;
    virtual int GetFontStyle() = 0;
    // Points; 0: the size follows the page (the watermark's scale).
    virtual void SetFontSize(float size) = 0;
    virtual float GetFontSize() = 0;
    // 0 off, 1 or more on.
    virtual void SetUnderline(int underline) = 0;
    virtual int GetUnderline() = 0;
    // RGB; null: black.
    virtual void SetColor(IPDFColor* color) = 0;
    virtual IPDFColor* GetColor() = 0;
};

// A watermark's description and placement.
//
// Placement: the content is drawn upright at its natural size (a text at its font size, a
// picture at one point per pixel), turned by the rotation (degrees, counter-clockwise) and
// scaled: a scale above 0 multiplies the natural size; 0 or less makes the turned box fit
// -scale of the displayed page (-0.5: half the page; 0 counts as -0.5). The turned box is then
// aligned on the displayed page (vertical 3 top, 1 middle, 4 bottom; horizontal 0 left,
// 1 centre, 2 right) and moved inwards from the aligned edge by the distances (from the middle
// and the centre: down and right), given in the unit (1 inch, 2 percent of the page's height
// or width, 3 cm, 4 mm, 5 pica, 6 point).
class IPDFWatermark : public IPDFUnknown {
public:
    KESTRUM_IID(0x6f2a1c83, 0x4d5e, 0x4b7a, 0x91, 0x0c, 0x3e, 0x58, 0xa7, 0x2d, 0x30, 0x04)
    enum Unit { UnitInch = 1, UnitPercent = 2, UnitCentimeter = 3, UnitMillimeter = 4, UnitPica = 5, UnitPoint = 6 };
    enum VerticalAlign { AlignMiddle = 1, AlignTop = 3, AlignBottom = 4 };
    enum HorizontalAlign { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

    // A reference is kept; null: no content (read back as an empty text).
    virtual void SetContent(IPDFWatermarkContent* content) = 0;
    virtual IPDFWatermarkContent* GetContent() = 0;
    // Behind the page's content (true) or in front of it.
    virtual void SetBehind(bool behind) = 0;
    virtual bool IsBehind() = 0;
    // 0 .. 1.
    virtual void SetOpacity(float opacity) = 0;
    virtual float GetOpacity() = 0;
    virtual void SetRotation(int degrees) = 0;
    virtual int GetRotation() = 0;
    virtual void SetScale(float scale) = 0;
    virtual float GetScale() = 0;
    virtual void SetPosition(int unit, int verticalAlign, int horizontalAlign, float verticalDistance,
                             float horizontalDistance) = 0;
    // Null pointers are skipped.
    virtual void GetPosition(int* unit, int* verticalAlign, int* horizontalAlign, float* verticalDistance,
                             float* horizontalDistance) = 0;
    // Shown on screen (1) and printed (1); kept with the description.
    virtual void SetOptionA(int option) = 0;
    virtual void SetOptionB(int option) = 0;
    // 0-based page indexes, copied in their order (indexes past the document's pages are skipped
    // when the watermark is added).
    virtual void SetPages(IPDFWatermarkPages* pages) = 0;
    // Ascending for a watermark of a document; as set for a new one. Never null.
    virtual IPDFWatermarkPages* GetPages() = 0;
    // The decoded picture of a picture watermark as a 544 bitmap; null for other contents.
    virtual IPDFBitmap* GetImage() = 0;
};

// A change of a document's watermarks; nothing changes until Redo. Redo and Undo run again
// after each other; the changes of a group may be undone in any order. progress may be null;
// each call reports the range 0..1 and ends at 1.
class IPDFWatermarkChange : public IPDFUnknown {
public:
    KESTRUM_IID(0x6f2a1c83, 0x4d5e, 0x4b7a, 0x91, 0x0c, 0x3e, 0x58, 0xa7, 0x2d, 0x30, 0x05)
    // False when the change could not be made (nothing changed) or is already made.
    virtual bool Redo(IPDFProgress* progress) = 0;
    // False when the change is not made (nothing changed).
    virtual bool Undo(IPDFProgress* progress) = 0;
};

// The program-made watermarks of a document, in a stable order: by first page, then in the
// order they are drawn there.
class IPDFWatermarks : public IPDFUnknown {
public:
    KESTRUM_IID(0x6f2a1c83, 0x4d5e, 0x4b7a, 0x91, 0x0c, 0x3e, 0x58, 0xa7, 0x2d, 0x30, 0x06)
    // Reads the document's watermarks again; changes made since are listed too. progress may be
    // null.
    virtual bool Load(IPDFProgress* progress) = 0;
    virtual int GetCount() = 0;
    // Null out of range. The object stands for that watermark of the document: Remove and
    // Replace take it.
    virtual IPDFWatermark* GetAt(int position) = 0;
    // Adds a copy of the watermark's description on its pages. Null for a null watermark.
    virtual IPDFWatermarkChange* Add(IPDFWatermark* watermark) = 0;
    // Removes a watermark of the document (from GetAt). Null for another object.
    virtual IPDFWatermarkChange* Remove(IPDFWatermark* watermark) = 0;
    // Removes the replaced watermarks of the document and adds the new one.
    virtual IPDFWatermarkChange* Replace(IPDFWatermark* watermark, IPDFWatermarkCollection* replaced) = 0;
    // Draws the page's content as it would be with the watermarks of toLeaveOut taken away and
    // those of toDraw added (either may be null), then its annotations. m maps page space to the
    // device's pixels. flags and reserved are passed as 0 and false.
    virtual bool RenderPageWithChanges(IPDFRenderer* renderer, IPDFDevice* device, int flags, IPDFDocPage* page,
                                       PdfMatrix m, IPDFWatermarkCollection* toDraw,
                                       IPDFWatermarkCollection* toLeaveOut, bool reserved) = 0;
    // The page with the watermark added at one pixel per point, transformed by m (a, b, c, d, e,
    // f; null: identity), into a new 32 bitmap; the watermarks of toLeaveOut (may be null) are
    // left out. Null when the page cannot be drawn.
    virtual IPDFBitmap* RenderPreview(IPDFDocPage* page, const float m[6], IPDFWatermark* watermark,
                                      IPDFWatermarkCollection* toLeaveOut) = 0;
};

// Builder of watermark descriptions.
class IPDFWatermarkFactory : public IPDFUnknown {
public:
    KESTRUM_IID(0x6f2a1c83, 0x4d5e, 0x4b7a, 0x91, 0x0c, 0x3e, 0x58, 0xa7, 0x2d, 0x30, 0x07)
    // No content, behind, opacity 1, rotation 0, scale 1, centred (cm, 0, 0), no pages.
    virtual IPDFWatermark* CreateWatermark() = 0;
    virtual IPDFWatermarkTextContent* CreateTextContent() = 0;
    virtual IPDFWatermarkText* CreateTextValue() = 0;
    virtual IPDFWatermarkContent* CreateImageContent() = 0;
    // A file content; it draws nothing.
    virtual IPDFWatermarkContent* CreateFileContent(int reserved) = 0;
};

} // namespace nsKestrum
