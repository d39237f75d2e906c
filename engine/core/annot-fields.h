// The properties of an annotation as both formats keep them, in page space.
#pragma once

#include "backend.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrum {

// Engine subtypes.
enum AnnotSubtype {
    SubtypeNote = 1,
    SubtypeLink = 2,
    SubtypeFreeText = 3,
    SubtypeCallout = 4,
    SubtypeTypeWriter = 5,
    SubtypeLine = 6,
    SubtypeArrow = 7,
    SubtypeSquare = 8,
    SubtypeCircle = 9,
    SubtypePolygon = 10,
    SubtypePolyLine = 11,
    SubtypeCloud = 12,
    SubtypeHighlight = 13,
    SubtypeUnderline = 14,
    SubtypeSquiggly = 15,
    SubtypeStrikeOut = 16,
    SubtypeStamp = 17,
    SubtypeCaret = 18,
    SubtypeOther = 19,
    SubtypeInk = 20,
    SubtypeFileAttachment = 21,
    SubtypeWatermark = 22,
    SubtypeRedact = 23,
};

bool validSubtype(int subtype);
// Kind numbering of IPDFAnnot::GetKind.
int kindOfSubtype(int subtype);
// Markup annotations: everything but links, popups and widgets.
bool isMarkupSubtype(int subtype);
// Names of the subtypes in the engine's vocabulary ("Square", "FreeTextCallout", …), also the
// OFD Subtype strings; null for numbers out of range.
const char* subtypeName(int subtype);
int subtypeOfName(const std::string& name);

// Line ending names by code (0 Butt … 9 None).
const char* lineEndingName(int code);
int lineEndingCode(const char* name);

// Property keys. The numbers are part of the serialised record: never reuse one.
enum class AnnotField : uint16_t {
    Rect = 1,            // 4 numbers x0 y0 x1 y1
    Flags = 2,           // number
    Contents = 3,        // text
    ModDate = 4,         // text (PDF date)
    Author = 5,          // text
    Subject = 6,         // text
    CreationDate = 7,    // text
    Opacity = 8,         // number
    Color = 9,           // colour: stroke / markup / ink / stamp / caret colour
    InteriorColor = 10,  // colour: fill of shapes and line endings
    BorderColor = 11,    // colour: frame of text boxes
    BorderWidth = 12,    // number
    BorderStyle = 13,    // number 0-4
    BorderDashes = 14,   // numbers
    EffectKind = 15,     // number (absent: plain)
    EffectIntensity = 16, // number
    LinePoints = 17,     // 4 numbers
    LineEndings = 18,    // 2 numbers
    Vertices = 19,       // points
    InkList = 20,        // strokes
    QuadPoints = 21,     // points
    Margins = 22,        // 4 numbers left bottom right top
    HighlightMode = 23,  // number
    StampName = 24,      // text
    TextFill = 25,       // colour: background of text boxes
    FontName = 26,       // text
    FontSize = 27,       // number
    FontColor = 28,      // colour
    Bold = 29,           // number 0/1
    Italic = 30,         // number 0/1
    Alignment = 31,      // number, rich-text encoding 0 left 1 centre 2 right 3 justify
    TextOptions = 32,    // number
    TextExtraOptions = 33, // number
    RichText = 34,       // text (XHTML body)
    Actions = 35,        // text (encoded action list)
    Destination = 36,    // text (encoded destination)
    Rotation = 37,       // number: quarter turns in degrees (90, 180, 270) the drawing is turned
                         // counter-clockwise on the page, so that it reads upright on a page
                         // shown turned as much; absent is 0
};

enum class FieldType { Number, Numbers, Text, Color, Points, Ink };

FieldType fieldType(AnnotField field);
// Every field, in record order.
const std::vector<AnnotField>& allFields();
// Field names, also the OFD parameter names.
const char* fieldName(AnnotField field);
bool fieldOfName(const std::string& name, AnnotField* out);
// Fields that are points or carry point coordinates (moved with the page space).
bool isGeometryField(AnnotField field);

struct AnnotValue {
    bool present = false;
    std::vector<double> numbers;
    std::vector<int> counts; // points per stroke of an ink list
    std::string text;

    static AnnotValue none() { return AnnotValue(); }
    static AnnotValue number(double v)
    {
        AnnotValue a;
        a.present = true;
        a.numbers.push_back(v);
        return a;
    }
    static AnnotValue ofText(std::string t)
    {
        AnnotValue a;
        a.present = true;
        a.text = std::move(t);
        return a;
    }
    static AnnotValue ofNumbers(std::vector<double> v)
    {
        AnnotValue a;
        a.present = true;
        a.numbers = std::move(v);
        return a;
    }
    double first(double fallback) const { return present && !numbers.empty() ? numbers[0] : fallback; }
    bool operator==(const AnnotValue& o) const
    {
        return present == o.present && numbers == o.numbers && counts == o.counts && text == o.text;
    }
};

// True when the value has the shape its field needs (colours 0, 1, 3 or 4 components, points in
// pairs, ink counts adding up, finite numbers within range).
bool wellFormed(AnnotField field, const AnnotValue& value);
// Carries the value's numbers, taken as x, y pairs (the points of a point field), by m.
void transformPoints(AnnotValue* value, const fz_matrix& m);

// Action lists and destinations carried as field text.
std::string encodeActions(const std::vector<ActionEntry>& actions);
bool decodeActions(const std::string& bytes, std::vector<ActionEntry>* out);
std::string encodeDestination(const DestinationEntry& d);
bool decodeDestination(const std::string& bytes, DestinationEntry* out);

// Values of one annotation.
struct AnnotProperties {
    int subtype = 0;
    std::map<AnnotField, AnnotValue> fields;
    std::map<std::string, std::string> custom;
};

} // namespace kestrum
