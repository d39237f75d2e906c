/*
 * Translates the engine's two annotation numberings into the program's type codes, and those codes
 * into display names and default-style paths. Both translations share one bounds-checked lookup in
 * tables indexed by value minus one. Names and paths come from a third table indexed by the type
 * code itself, so its rows must stay in the order of the AnnotationType values.
 */
#include "annotation/AnnotationTypes.h"

#include <QCoreApplication>

using namespace AnnotationTypeCodes;

namespace {

// Indexed by value - 1. The two numberings agree up to 18 and part from ink on.
constexpr AnnotationType kFromSubtype[23] = {
    Bubble,   Link,     TextBox,   Callout,   TypeWriter,        Line,        Arrow,  Rectangle,
    Oval,     Polygon,  PolyLine,  Cloud,     Highlight,         Underline,   SquigglyUnderline,
    Strikeout, Stamp,   InsertCaret, Unknown, Ink,               FileAttachment, Watermark, Redact,
};

constexpr AnnotationType kFromKind[23] = {
    Bubble,   Link,     TextBox,   Callout,   TypeWriter,        Line,        Arrow,  Rectangle,
    Oval,     Polygon,  PolyLine,  Cloud,     Highlight,         Underline,   SquigglyUnderline,
    Strikeout, Stamp,   InsertCaret, Ink,     Unknown,           Unknown,     Unknown, Watermark,
};

AnnotationType lookup(const AnnotationType (&table)[23], int value)
{
    // Unsigned arithmetic lets one comparison reject both ends: 0 wraps to 4294967295 and fails
    // the test just as 24 does, with index 23.
    const unsigned index = static_cast<unsigned>(value) - 1u;
    return index <= 22u ? table[index] : Unknown;
}

struct TypeRow {
    const char* name;
    const char* file;
};

// Names are the source texts of translations in the "QObject" context.
constexpr TypeRow kRows[25] = {
    {"Unknown", "Unknown"},
    {"高亮", "Highlight"},
    {"下划线", "Underline"},
    {"删除线", "Strikeout"},
    {"波浪线", "SquigglyUnderline"},
    {"区域高亮", "AreaHighlight"},
    {"插入符", "InsertCaret"},
    {"矩形", "Rectangle"},
    {"圆形", "Oval"},
    {"箭头", "Arrow"},
    {"直线", "Line"},
    {"多边形", "Polygon"},
    {"连接线", "PolyLine"},
    {"云", "Cloud"},
    {"便签", "Bubble"},
    {"打字机", "TypeWriter"},
    {"文本框", "TextBox"},
    {"文本标注", "Callout"},
    {"链接", "Link"},
    {"图章", "Stamp"},
    {"铅笔", "Ink"},
    {"橡皮擦", "InkEraser"},
    {"文件附件", "FileAttachment"},
    {"水印", "Watermark"},
    {"密文", "Redact"},
};

bool inTable(int type) { return type >= 0 && type < 25; }

} // namespace

AnnotationType fromPdfAnnotType(int subtype) { return lookup(kFromSubtype, subtype); }

AnnotationType fromPdfAnnotKind(int kind) { return lookup(kFromKind, kind); }

int textMarkupPdfSubtype(int markupKind)
{
    // Indexed by kind - 1, so squiggly (1) gives 15. These numbers must agree with kFromSubtype,
    // where 15 leads back to SquigglyUnderline.
    static constexpr int kSubtypes[3] = {15, 14, 16};
    return markupKind >= TextMarkupSquiggly && markupKind <= TextMarkupStrikeout ? kSubtypes[markupKind - 1] : 13;
}

QString annotationTypeName(int type)
{
    return QCoreApplication::translate("QObject", inTable(type) ? kRows[type].name : "Unknown");
}

QString annotationDefaultSettingsPath(int type)
{
    // Code 0 has its own row and gives Unknown.json, while a code outside the table gives
    // Default.json.
    return QStringLiteral("Settings/Document/Annotation/Default/%1.json")
        .arg(QLatin1String(inTable(type) ? kRows[type].file : "Default"));
}
