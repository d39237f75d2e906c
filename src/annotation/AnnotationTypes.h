// The program's annotation type codes and their translations from the engine's two
// numberings (page-annotation subtypes and annotation-object kinds).
#pragma once

#include <QString>

// Plain integer codes, written AnnotationType::Highlight; the namespace keeps the short
// enumerator names out of the global scope.
namespace AnnotationTypeCodes {
enum AnnotationType {
    Unknown = 0,
    Highlight = 1,
    Underline = 2,
    Strikeout = 3,
    SquigglyUnderline = 4,
    AreaHighlight = 5,
    InsertCaret = 6,
    Rectangle = 7,
    Oval = 8,
    Arrow = 9,
    Line = 10,
    Polygon = 11,
    PolyLine = 12,
    Cloud = 13,
    Bubble = 14,
    TypeWriter = 15,
    TextBox = 16,
    Callout = 17,
    Link = 18,
    Stamp = 19,
    Ink = 20,
    InkEraser = 21,
    FileAttachment = 22,
    Watermark = 23,
    Redact = 24,
};
} // namespace AnnotationTypeCodes
using AnnotationTypeCodes::AnnotationType;

// What the markup tools and menus ask for.
enum TextMarkupAnnotationType {
    TextMarkupHighlight = 0,
    TextMarkupSquiggly = 1,
    TextMarkupUnderline = 2,
    TextMarkupStrikeout = 3,
    TextMarkupInsertCaret = 4,
    TextMarkupAreaHighlight = 5,
};

// Engine subtype (IPDFPageAnnot::GetSubtype) to type code; anything outside 1-23 is Unknown.
AnnotationType fromPdfAnnotType(int subtype);
// Engine kind (IPDFAnnot::GetKind) to type code; anything outside 1-23 is Unknown.
AnnotationType fromPdfAnnotKind(int kind);
// The engine subtype that a text-markup kind creates: squiggly, underline and strike-out have
// their own, every other kind makes a highlight.
int textMarkupPdfSubtype(int markupKind);

// The translated display name; "Unknown" for 0 and for codes outside the table.
QString annotationTypeName(int type);
// The default-style file of the type, relative to the user's configuration folder.
QString annotationDefaultSettingsPath(int type);
