// One watermark description: 28 texts in a fixed order (the order of the template library's
// elements, of the XML record and of the journal record) and, for a picture, where its pixels
// are: the engine image of a watermark read back from a document, or an image held in memory.
// Two descriptions are equal when their InfoIDs are.
//
// The texts follow one set of rules wherever they are stored: booleans "true"/"false", numbers
// in decimal, colours as signed 32-bit ARGB, and the two distances in points whatever UnitKind
// names (the engine gets them in UnitKind's unit when a watermark is built).
#pragma once

#include <kestrum/objects.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

class QDomDocument;
class QDomElement;

class WatermarkInfo {
public:
    enum Field {
        InfoID,
        Name,
        ElementType,
        Text,
        FontFamilyName,
        FontStyle,
        FontSize,
        Underline,
        TextColorArgb,
        ImageScale,
        Rotation,
        Opacity,
        RelativeValid,
        RelativeScale,
        AppearBehind,
        UnitKind,
        VerticalDistance,
        VerticalAlign,
        HorizontalDistance,
        HorizontalAlign,
        PdfPageNumber,
        IsAllPages,
        IsOdd,
        IsTiles,
        TilesXStep,
        TilesYStep,
        FilePath,
        FileIndex,
        FieldCount
    };

    // Kinds of defaultInfo, and of the engine's content codes through contentKind().
    enum Kind { TextKind = 0, ImageKind = 1, FileKind = 2 };

    // Outside input longer than this in any field is not read.
    static constexpr int kMaxFieldLength = 8192;

    // Every text empty, no picture.
    WatermarkInfo() = default;

    static QString fieldName(int field);

    const QString& operator[](Field field) const { return m_fields[field]; }
    QString& operator[](Field field) { return m_fields[field]; }
    bool isTrue(Field field) const { return m_fields[field] == QLatin1String("true"); }

    bool operator==(const WatermarkInfo& other) const { return m_fields[InfoID] == other.m_fields[InfoID]; }
    bool operator!=(const WatermarkInfo& other) const { return !(*this == other); }

    // The description a new watermark of the kind starts from (0 text, 1 picture, 2 file).
    static WatermarkInfo defaultInfo(int kind);
    static WatermarkInfo defaultText() { return defaultInfo(TextKind); }

    // The engine image of a picture read back from a document; null otherwise.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFImage> imageObject;
    // A picture that came as bytes (the journal); null otherwise.
    QImage image;

    // Reading outside input (library file, XML record, journal). False when a field is too
    // long to be a description. Numbers that are not finite or lie outside what the program
    // writes take their defaults, and an unknown UnitKind becomes centimetres.
    bool isReadable() const;
    void normalize();

    // The "WatermarkInfo" element's fields: the first child element of each field's name, a
    // missing one giving the empty text.
    static WatermarkInfo fromElement(const QDomElement& element);
    QDomElement toElement(QDomDocument& document) const;
    // The record of an XML text: the root's first child must be an element, whose first
    // "WatermarkInfo" child is the record (every field empty without one). False when the text
    // is not well-formed XML.
    static bool fromXmlRecord(const QString& xml, WatermarkInfo* info);

    // The engine's codes of the texts, and back.
    int contentKind() const;
    int fontStyleCode() const;
    // The font family as the system names it: the font list's " [foundry]" tail left off.
    QString fontFamily() const;
    static QString fontStyleText(int code);
    // 1 inches, 2 percent, 3 centimetres, 4 millimetres, 5 picas, 6 points; anything else 3.
    int unitCode() const;
    static QString unitKindText(int code);
    // 3 top, 1 middle, 4 bottom; 0 left, 1 centre, 2 right.
    int verticalAlignCode() const;
    int horizontalAlignCode() const;
    static QString verticalAlignText(int code);
    static QString horizontalAlignText(int code);
    // Rotation truncated toward zero.
    int rotationDegrees() const;
    // TextColorArgb as an opaque RGB colour; "16777215" is the fully transparent one.
    QColor textColor() const;
    static QString colorText(const QColor& color);

    // A distance field in UnitKind's unit (percent stays as it is), and a distance given in
    // that unit stored back in points.
    float engineDistance(Field field) const;
    void setEngineDistance(Field field, int unitCode, float value);

    // The 0-based page indexes the description selects in a document of pageCount pages:
    // IsAllPages "true" takes every page, IsOdd "false" the indexes 0, 2, 4…, "true" 1, 3, 5…;
    // otherwise the pages of PdfPageNumber, none when it does not parse.
    QList<int> pageIndexes(int pageCount) const;
    // Sets IsAllPages and PdfPageNumber from the indexes a watermark lies on.
    void setPageIndexes(QList<int> indexes, int pageCount);

    // A number as the description writes it: 'g' with 6 significant digits.
    static QString numberText(double value);

private:
    QString m_fields[FieldCount];
};

Q_DECLARE_METATYPE(WatermarkInfo)
