// Page annotations, their appearances and the drawing of appearance forms.
//
// Numberings. Engine subtypes (IPDFPageAnnot::GetSubtype): 1 note, 2 link, 3 text box, 4 callout,
// 5 typewriter, 6 line, 7 arrow, 8 rectangle, 9 oval, 10 polygon, 11 polyline, 12 cloud,
// 13 highlight, 14 underline, 15 squiggly, 16 strike-out, 17 stamp, 18 caret, 19 other, 20 ink,
// 21 file attachment, 22 watermark, 23 redaction. Kinds (IPDFAnnot::GetKind) are the subtypes for
// 1-18, then 19 ink, 20 popup, 21 file attachment, 22 other, 23 watermark, 24 redaction.
// Line endings: 0 butt, 1 circle, 2 closed arrow, 3 diamond, 4 open arrow, 5 reversed closed
// arrow, 6 reversed open arrow, 7 slash, 8 square, 9 none. Border styles: 0 beveled, 1 dashed,
// 2 inset, 3 solid, 4 underline. Border effect 0 is cloudy, anything else plain.
// Every geometry value is in page space (points, y up); dates are "D:yyyyMMddhhmmss+HH'mm'".
#pragma once

#include "objects.h"
#include "render.h"
#include "stream.h"
#include "values.h"

namespace nsKestrum {

class IPDFAnnot;
class IPDFAPStream;
class IPDFPageAnnot;

using IPDFPageAnnotIterator = IPDFIterator<IPDFPageAnnot*>;

// Bold and italic kinds of text: bit 0 bold, bit 1 italic.
class IPDFChar {
public:
    enum BoldItalicKindEnum { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };
};

// Attributes of one run of text given to IPDFTextBlock::InsertText. Alignment: 1 left, 2 right,
// 3 centre, 4 justify. Members not named are 0.
struct TextRunAttributes {
    uint32_t tag;
    uint8_t reserved1[12];
    IPDFColor* fill;
    IPDFColor* stroke;
    IPDFFont* font;
    float size;
    uint8_t reserved2[8];
    int32_t boldItalic;
    int32_t alignment;
};
static_assert(offsetof(TextRunAttributes, fill) == 16, "fill at 16");
static_assert(offsetof(TextRunAttributes, stroke) == 24, "stroke at 24");
static_assert(offsetof(TextRunAttributes, font) == 32, "font at 32");
static_assert(offsetof(TextRunAttributes, size) == 40, "size at 40");
static_assert(offsetof(TextRunAttributes, boldItalic) == 52, "kind at 52");
static_assert(offsetof(TextRunAttributes, alignment) == 56, "alignment at 56");

// Drawing of an appearance form, in page space. Colours: n components (1 gray, 3 RGB, 4 CMYK).
class IPDFContentBuilder : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x01)
    virtual void SetAlpha(float fill, float stroke) = 0;
    virtual void SetFillColor(int kind, const float* components, int count) = 0;
    virtual void SetStrokeColor(int kind, const float* components, int count) = 0;
    virtual void SetLineWidth(float width) = 0;
    // 0 miter, 1 round, 2 bevel.
    virtual void SetLineJoin(int join) = 0;
    // 0 butt, 1 round, 2 square.
    virtual void SetLineCap(int cap) = 0;
    virtual void SetDash(const float* lengths, int count, float phase) = 0;
    // mode 1 strokes, 2 fills (non-zero winding).
    virtual void DrawPath(int mode, IPDFPathItems* path) = 0;
    // (x, y) is the lower-left corner of the picture; its first row is drawn at the top.
    virtual void DrawImage(IPDFImage* image, float x, float y, float width, float height) = 0;
    virtual void Finish() = 0;
    // How later paths and images combine with what lies under them: 0 normal, 1 multiply
    // (formats without blending draw multiplied fills translucent).
    virtual void SetBlendMode(int mode) = 0;
};

// Program-made settings of a text writer; read during SetLayoutParams only.
class IPDFPageLayoutParams : public IPDFUnknown {
public:
    virtual float GetParamA() = 0;
    virtual float GetParamB() = 0;
    virtual float GetParamC() = 0;
    virtual float GetParamD() = 0;
    virtual float GetParamE() = 0;
    virtual float GetParamF() = 0;
    virtual float GetParamG() = 0;
    virtual bool GetFlag() = 0;
    virtual IPDFWideString* GetText() = 0;
    virtual IPDFUnknown* GetObject() = 0;
    virtual const uint32_t* GetTextData() = 0;
    virtual int GetTextLength() = 0;
};

class IPDFTextPosition : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x02)
    virtual bool IsValid() = 0;
    // Puts the position back at the start of the block.
    virtual void Reset(int mode) = 0;
};

// A frame of text in an appearance form; the text is laid out inside its corners.
class IPDFTextBlock : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x03)
    virtual void SetCorners(TPDFPoint<float> topLeft, TPDFPoint<float> topRight, TPDFPoint<float> bottomLeft,
                            TPDFPoint<float> bottomRight) = 0;
    virtual IPDFTextPosition* GetPositionAt(TPDFPoint<float> point) = 0;
    virtual void InsertLineBreak(IPDFTextPosition* position) = 0;
    virtual void InsertText(IPDFWideString* text, IPDFTextPosition* position, const TextRunAttributes* attributes) = 0;
};

class IPDFTextWriter : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x04)
    virtual void SetLayoutParams(int kind, IPDFPageLayoutParams* params, IPDFUnknown* reserved) = 0;
    // A new block between the corners; false (and no block) when none can be made.
    virtual bool CreateTextBlock(IPDFTextBlock** block, PdfMatrix matrix, TPDFPoint<float> topLeft,
                                 TPDFPoint<float> bottomRight, IPDFFont* font, IPDFWideString* name, float size) = 0;
};

// An appearance form being drawn or installed.
class IPDFAPStream : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x05)
    virtual void ResetContent() = 0;
    virtual IPDFContentBuilder* GetContentBuilder() = 0;
    virtual IPDFTextWriter* GetTextWriter() = 0;
    virtual void Commit() = 0;
    virtual IPDFAPForm* GetFormObject() = 0;
};

// Appearances of an annotation. Only the normal appearance (0) is used.
class IPDFAPDictionary : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x06)
    // Installs the form; non-null on success.
    virtual IPDFUnknown* SetAppearance(int which, IPDFAPStream* form) = 0;
    virtual IPDFAPStream* GetAppearance(int which) = 0;
    // Makes rect the annotation's rectangle and shows the installed appearance in it at the
    // opacity: the drawing it had when first fitted is kept, scaled and moved into rect, so that
    // fitting back to an earlier rectangle and opacity shows exactly what was shown then. False
    // (nothing changed) without an installed appearance.
    virtual bool FitAppearance(int which, PdfRectF rect, float opacity) = 0;
};

class IPDFAPBorderEffect : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x07)
    virtual int GetEffectKind() = 0;
    virtual void SetEffectKind(int kind) = 0;
    virtual int GetEffectIntensity() = 0;
    virtual void SetEffectIntensity(int intensity) = 0;
};

class IPDFAPBorderStyle : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x08)
    virtual float GetWidth() = 0;
    virtual void SetWidth(float width) = 0;
    virtual int GetStyleKind() = 0;
    virtual void SetStyleKind(int kind) = 0;
    virtual IPDFIntCollection* GetDashes() = 0;
    virtual void SetDashes(IPDFIntCollection* dashes) = 0;
};

// Live views: every change goes to the annotation at once.
class IPDFAPBorder : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x09)
    virtual IPDFColor* GetColor() = 0;
    virtual void SetColor(IPDFColor* color) = 0;
    virtual IPDFAPBorderStyle* GetBorderStyle() = 0;
    virtual void SetBorderStyle(IPDFAPBorderStyle* style) = 0;
    virtual IPDFAPBorderEffect* GetBorderEffect() = 0;
    virtual void SetBorderEffect(IPDFAPBorderEffect* effect) = 0;
};

class IPDFAPTextStyle : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x0a)
    // Background; null is none.
    virtual IPDFColor* GetFillColor() = 0;
    virtual void SetFillColor(IPDFColor* color) = 0;
    // Font and size of the default appearance; null when none is set.
    virtual IPDFFont* GetFont() = 0;
};

// What every annotation appearance has.
class IPDFAP : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x0b)
    virtual PdfRectF GetRect() = 0;
    // Sets the rectangle only; geometry and the drawn appearance stay.
    virtual void SetRect(PdfRectF rect) = 0;
    virtual float GetOpacity() = 0;
    virtual void SetOpacity(float opacity) = 0;
    virtual IPDFAPDictionary* GetAPDictionary() = 0;
};

// Subtypes 13-16. Quads: top-left, top-right, bottom-left, bottom-right.
class IPDFAPTextMarkup : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x0c)
    virtual IPDFPointCollection* GetQuadPoints() = 0;
    virtual void SetQuadPoints(IPDFPointCollection* points) = 0;
    virtual IPDFColor* GetColor() = 0;
    virtual void SetColor(IPDFColor* color) = 0;
};

// Subtype 18.
class IPDFAPCaret : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x0d)
    virtual IPDFColor* GetColor() = 0;
    virtual void SetColor(IPDFColor* color) = 0;
};

// Subtypes 6 and 7. Line endings: start in the low 32 bits, end in the high 32 bits.
class IPDFAPLine : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x0e)
    virtual IPDFAPBorder* GetBorder() = 0;
    virtual IPDFColor* GetFillColor() = 0;
    virtual void SetFillColor(IPDFColor* color) = 0;
    virtual PdfLineF GetLinePoints() = 0;
    virtual void SetLinePoints(PdfLineF line) = 0;
    virtual uint64_t GetLineEndings() = 0;
    virtual void SetLineEndings(uint64_t endings) = 0;
};

// Subtypes 10 and 12.
class IPDFAPPolygon : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x0f)
    virtual IPDFAPBorder* GetBorder() = 0;
    virtual IPDFColor* GetFillColor() = 0;
    virtual void SetFillColor(IPDFColor* color) = 0;
    virtual IPDFPointCollection* GetVertices() = 0;
    virtual void SetVertices(IPDFPointCollection* vertices) = 0;
};

// Subtype 11.
class IPDFAPPolyLine : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x10)
    virtual IPDFAPBorder* GetBorder() = 0;
    virtual IPDFPointCollection* GetVertices() = 0;
    virtual void SetVertices(IPDFPointCollection* vertices) = 0;
    virtual uint64_t GetLineEndings() = 0;
    virtual void SetLineEndings(uint64_t endings) = 0;
};

// Subtypes 8 and 9. Margins between the rectangle and the drawn shape.
class IPDFAPRegion : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x11)
    virtual IPDFAPBorder* GetBorder() = 0;
    virtual IPDFColor* GetFillColor() = 0;
    virtual void SetFillColor(IPDFColor* color) = 0;
    virtual PdfMarginsF GetMargins() = 0;
    virtual void SetMargins(PdfMarginsF margins) = 0;
};

// Subtype 20. The border style's width is the thickness of the strokes.
class IPDFAPInk : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x12)
    virtual IPDFColor* GetColor() = 0;
    virtual void SetColor(IPDFColor* color) = 0;
    virtual IPDFInkList* GetInkList() = 0;
    virtual void SetInkList(IPDFInkList* strokes) = 0;
    virtual IPDFAPBorderStyle* GetBorderStyle() = 0;
    virtual void SetBorderStyle(IPDFAPBorderStyle* style) = 0;
};

// Subtype 2. Highlight modes: 0 invert, 1 push, 2 outline, 3 none.
class IPDFAPLink : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x13)
    virtual int GetHighlightMode() = 0;
    virtual void SetHighlightMode(int mode) = 0;
    virtual IPDFPointCollection* GetQuadPoints() = 0;
    virtual void SetQuadPoints(IPDFPointCollection* points) = 0;
    virtual IPDFAPBorder* GetBorder() = 0;
};

// Subtype 17.
class IPDFAPStamp : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x14)
    virtual IPDFColor* GetColor() = 0;
    virtual void SetColor(IPDFColor* color) = 0;
    virtual IPDFByteString* GetStampName() = 0;
    virtual void SetStampName(IPDFByteString* name) = 0;
};

// Subtypes 3 and 4. The text style is borrowed: valid while this object lives.
class IPDFAPFreeText : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x15)
    virtual IPDFAPBorder* GetBorder() = 0;
    virtual IPDFAPTextStyle* GetTextStyle() = 0;
};

// Subtype 5. The text style is borrowed.
class IPDFAPWriter : public IPDFAP {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x16)
    virtual IPDFAPTextStyle* GetTextStyle() = 0;
};

// Author, subject and creation date of annotations that carry them.
class IPDFAnnotMarkup : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x17)
    virtual IPDFWideString* GetAuthor() = 0;
    virtual void SetAuthor(IPDFWideString* author) = 0;
    virtual IPDFWideString* GetSubject() = 0;
    virtual void SetSubject(IPDFWideString* subject) = 0;
    virtual IPDFByteString* GetCreationDate() = 0;
    virtual void SetCreationDate(IPDFByteString* date) = 0;
};

// Flags are PDF annotation flags (2 hidden, 4 print).
class IPDFAnnot : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x18)
    virtual int GetId() = 0;
    virtual int GetKind() = 0;
    virtual int GetFlags() = 0;
    virtual void SetFlags(int flags) = 0;
    virtual IPDFWideString* GetContents() = 0;
    virtual void SetContents(IPDFWideString* contents) = 0;
    virtual IPDFByteString* GetModifiedDate() = 0;
    virtual void SetModifiedDate(IPDFByteString* date) = 0;
    // Null for links, popups and other annotations without markup.
    virtual IPDFAnnotMarkup* GetMarkup() = 0;
    virtual IPDFByteString* GetCustomValue(IPDFByteString* key) = 0;
    // Null when the annotation has no appearance.
    virtual IPDFAP* GetAP() = 0;
    // The appearance interface of the subtype (IPDFAPTextMarkup, IPDFAPLine, …); null when the
    // subtype has none.
    virtual IPDFAP* GetTypedAP() = 0;
    virtual IPDFAPLink* GetLinkAP() = 0;
    virtual IPDFActionList* GetActions() = 0;
    virtual void SetActions(IPDFActionList* actions) = 0;
    virtual IPDFAction* GetAction() = 0;
    virtual IPDFDestination* GetDestination() = 0;
    // 1 when stored, 0 when not.
    virtual int SetDestination(IPDFDestination* destination) = 0;
    // Page number counted from 1; 0 when the annotation is on no page.
    virtual int GetPageNumber() = 0;
    // Degrees (0, 90, 180 or 270) the drawing is turned counter-clockwise on the page, so that
    // it reads upright on a page shown turned as much. Set takes any multiple of 90; others
    // are ignored.
    virtual int GetRotation() = 0;
    virtual void SetRotation(int degrees) = 0;
};

// One entry of a page's annotation list. GetId is unique in the document.
class IPDFPageAnnot : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x19)
    virtual int GetId() = 0;
    virtual int GetSubtype() = 0;
    virtual IPDFAnnot* GetAnnot() = 0;
    // Self-contained bytes that IPDFPageAnnots::ImportAnnot takes back in any document.
    virtual IPDFByteString* Serialize() = 0;
};

// The live annotation list of a page in stacking order (the last is drawn on top).
class IPDFPageAnnots : public IPDFReadOnlyCollection<IPDFPageAnnot*> {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x1a)
    // A new annotation on top of the others; the answer stands on it (Current without a move).
    virtual IPDFPageAnnotIterator* AddAnnot(int subtype) = 0;
    // Rebuilds an annotation from Serialize bytes before the element at position (End or null:
    // on top); the answer stands on it. Null for bytes that cannot be used.
    virtual IPDFPageAnnotIterator* ImportAnnot(IPDFPageAnnotIterator* position, IPDFBuffer* bytes) = 0;
    // Puts a removed annotation back before the element at position; non-null on success.
    virtual IPDFUnknown* InsertAnnot(IPDFPageAnnotIterator* position, IPDFPageAnnot* annot, int reserved) = 0;
    // Takes the element at position out of the list; the annotation object stays usable.
    virtual bool RemoveAnnot(IPDFPageAnnotIterator* position) = 0;
};

// Rich text of text annotations.
class IPDFTextLayout : public IPDFUnknown {
public:
    KESTRUM_IID(0x4e8b1f32, 0x6a15, 0x4d07, 0x9c, 0x3e, 0x52, 0x81, 0x0f, 0xa7, 0x40, 0x1b)
    virtual void ReadFromAnnot(IPDFAnnot* annot) = 0;
    virtual IPDFVariableTextBody* GetBody() = 0;
    virtual IPDFVariableTextAttribute* GetDefaultAttribute() = 0;
    virtual void SetDefaultAttribute(IPDFVariableTextAttribute* attribute) = 0;
    virtual void SetBody(IPDFVariableTextBody* body) = 0;
    virtual void WriteToAnnot(IPDFAnnot* annot) = 0;
};

} // namespace nsKestrum
