/*
 * Keeps a watermark description as an array of texts and converts it to and from XML, engine
 * codes, units, colours and page lists. The getters parse the stored text on each call and answer
 * unknown text with a fallback, so nothing is cached and a changed field takes effect at once.
 * fromElement and fromXmlRecord copy texts without checking them; isReadable and normalize are
 * separate steps for the caller, in that order. Engine codes and stored numbers often differ, so
 * values should cross only through the paired functions.
 */
#include "document/WatermarkInfo.h"

#include "app/FontFamilies.h"
#include "app/PageRange.h"
#include "app/Units.h"

#include <QDomDocument>
#include <QUuid>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by Field, so each entry must stay at its enumerator's position. The entries are also the
// XML element names: after a change, values stored under the old name read as empty.
const char* const kFieldNames[WatermarkInfo::FieldCount] = {
    "InfoID",       "Name",          "ElementType",      "Text",             "FontFamilyName",
    "FontStyle",    "FontSize",      "Underline",        "TextColorArgb",    "ImageScale",
    "Rotation",     "Opacity",       "RelativeValid",    "RelativeScale",    "AppearBehind",
    "UnitKind",     "VerticalDistance", "VerticalAlign", "HorizontalDistance", "HorizontalAlign",
    "PdfPageNumber", "IsAllPages",   "IsOdd",            "IsTiles",          "TilesXStep",
    "TilesYStep",   "FilePath",      "FileIndex",
};

// Unit keywords by engine unit code 1 to 6.
const char* const kUnitKinds[] = {"emUintInches",      "emUintPercent", "emUintCentimeters",
                                  "emUintMillimeters", "emUintPicas",   "emUintPoints"};
// Counted from 1 like the other unit codes, so its keyword is kUnitKinds[2].
constexpr int kCentimetres = 3;

// The largest page side the formats allow, in points: no distance or tile step goes further.
constexpr double kMaxPagePoints = 14400;

// What the program writes in each number field; anything else read from outside takes the
// default.
struct Range {
    WatermarkInfo::Field field;
    double minimum;
    double maximum;
};
// Both bounds are inclusive. The default of every field listed lies inside its range, so a second
// normalize changes nothing.
const Range kRanges[] = {
    {WatermarkInfo::FontSize, 0, 1000},
    {WatermarkInfo::ImageScale, 0, 1000},
    {WatermarkInfo::Rotation, -360, 360},
    {WatermarkInfo::Opacity, 0, 100},
    {WatermarkInfo::RelativeScale, -1000, 1000},
    {WatermarkInfo::VerticalDistance, -kMaxPagePoints, kMaxPagePoints},
    {WatermarkInfo::HorizontalDistance, -kMaxPagePoints, kMaxPagePoints},
    {WatermarkInfo::VerticalAlign, 0, 2},
    {WatermarkInfo::HorizontalAlign, 0, 2},
    {WatermarkInfo::TilesXStep, 1, kMaxPagePoints},
    {WatermarkInfo::TilesYStep, 1, kMaxPagePoints},
    {WatermarkInfo::FileIndex, 0, 1 << 20},
};

// Units.h codes of the absolute engine units; -1 for percent.
int lengthUnit(int unitCode)
{
    // The two numberings do not run in parallel: engine codes 5 and 6 map to 4 and 3. Centimetres
    // (3) has no case of its own and shares the default, 1, with unknown codes.
    switch (unitCode) {
    case 1:
        return 0;
    case 2:
        return -1;
    case 4:
        return 2;
    case 5:
        return 4;
    case 6:
        return 3;
    default:
        return 1;
    }
}

} // namespace

QString WatermarkInfo::fieldName(int field)
{
    return field >= 0 && field < FieldCount ? QString::fromLatin1(kFieldNames[field]) : QString();
}

QString WatermarkInfo::numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// Each call draws a new InfoID, so two default descriptions never compare equal. Name, Text, IsOdd
// and FilePath stay empty; an empty IsOdd means no odd or even filter. An unknown kind leaves
// ElementType empty too, for which contentKind gives -1.
WatermarkInfo WatermarkInfo::defaultInfo(int kind)
{
    WatermarkInfo info;
    info[InfoID] = QUuid::createUuid().toString();
    info[ElementType] = kind == TextKind    ? QStringLiteral("emText")
                        : kind == ImageKind ? QStringLiteral("emImage")
                        : kind == FileKind  ? QStringLiteral("emFile")
                                            : QString();
    // value(0) gives an empty name when the list of families is empty, where an index would be out
    // of bounds.
    info[FontFamilyName] = readableFontFamilies().value(0);
    info[FontStyle] = QStringLiteral("Regular");
    info[FontSize] = QStringLiteral("24");
    info[Underline] = QStringLiteral("false");
    // Opaque black: 0xFF000000 read as a signed 32-bit number.
    info[TextColorArgb] = QStringLiteral("-16777216");
    info[ImageScale] = QStringLiteral("100");
    info[Rotation] = QStringLiteral("45");
    info[Opacity] = QStringLiteral("100");
    info[RelativeValid] = QStringLiteral("true");
    info[RelativeScale] = QStringLiteral("-50");
    info[AppearBehind] = QStringLiteral("true");
    info[UnitKind] = QStringLiteral("emUintCentimeters");
    info[VerticalDistance] = QStringLiteral("0");
    info[VerticalAlign] = QStringLiteral("1");
    info[HorizontalDistance] = QStringLiteral("0");
    info[HorizontalAlign] = QStringLiteral("1");
    info[PdfPageNumber] = QStringLiteral("1");
    info[IsAllPages] = QStringLiteral("true");
    info[IsTiles] = QStringLiteral("false");
    info[TilesXStep] = QStringLiteral("800");
    info[TilesYStep] = QStringLiteral("800");
    info[FileIndex] = QStringLiteral("0");
    return info;
}

bool WatermarkInfo::isReadable() const
{
    return std::all_of(std::begin(m_fields), std::end(m_fields),
                       [](const QString& text) { return text.size() <= kMaxFieldLength; });
}

void WatermarkInfo::normalize()
{
    // Built once, on the first call, and then shared. Only number and colour texts are copied from
    // it, so its InfoID never reaches another description.
    static const WatermarkInfo defaults = [] {
        WatermarkInfo info = defaultText();
        info[FontFamilyName].clear();
        return info;
    }();
    for (const Range& range : kRanges) {
        QString& text = m_fields[range.field];
        bool ok = false;
        const double value = text.toDouble(&ok);
        // Text that is no number reads as 0, as the program has always taken it.
        if (ok && !(std::isfinite(value) && value >= range.minimum && value <= range.maximum))
            text = defaults[range.field];
    }
    // The text must fit a signed 32-bit integer: "4278190080", the unsigned form of opaque black,
    // fails and takes the default. Empty text stays and textColor reads it as black.
    bool ok = false;
    m_fields[TextColorArgb].toInt(&ok);
    if (!ok && !m_fields[TextColorArgb].isEmpty())
        m_fields[TextColorArgb] = defaults[TextColorArgb];
    // unitCode answers 3 for an unknown keyword, so the round trip gives back a different text
    // exactly when the keyword is unknown.
    if (unitKindText(unitCode()) != m_fields[UnitKind])
        m_fields[UnitKind] = unitKindText(kCentimetres);
}

// A null element has only null children, whose text is empty; fromXmlRecord relies on this when
// the record is absent.
WatermarkInfo WatermarkInfo::fromElement(const QDomElement& element)
{
    WatermarkInfo info;
    for (int field = 0; field < FieldCount; ++field)
        info.m_fields[field] = element.firstChildElement(fieldName(field)).text();
    return info;
}

// Writes every field in enum order, empty ones included, but neither imageObject nor image. The
// element is not yet attached to the document; the caller has to append it.
QDomElement WatermarkInfo::toElement(QDomDocument& document) const
{
    QDomElement element = document.createElement(QStringLiteral("WatermarkInfo"));
    for (int field = 0; field < FieldCount; ++field) {
        QDomElement child = document.createElement(fieldName(field));
        child.appendChild(document.createTextNode(m_fields[field]));
        element.appendChild(child);
    }
    return element;
}

// On malformed XML info is left untouched. Once the text parses, info is reset first, so true can
// also come with an empty record.
bool WatermarkInfo::fromXmlRecord(const QString& xml, WatermarkInfo* info)
{
    QDomDocument document;
    if (!document.setContent(xml, false))
        return false;
    *info = WatermarkInfo();
    const QDomNode first = document.documentElement().firstChild();
    if (first.isElement())
        *info = fromElement(first.toElement().firstChildElement(QStringLiteral("WatermarkInfo")));
    return true;
}

// These codes are not Kind values: a file is 1 and a picture 2 here, while ImageKind is 1 and
// FileKind 2.
int WatermarkInfo::contentKind() const
{
    const QString& type = m_fields[ElementType];
    if (type == QLatin1String("emText"))
        return 0;
    if (type == QLatin1String("emFile"))
        return 1;
    if (type == QLatin1String("emImage"))
        return 2;
    return -1;
}

// Only the last bracketed tail goes: "Foo [a] [b]" gives "Foo [a]". A tail without a space before
// it stays.
QString WatermarkInfo::fontFamily() const
{
    QString family = m_fields[FontFamilyName].trimmed();
    if (family.endsWith(QLatin1Char(']'))) {
        const int open = family.lastIndexOf(QLatin1String(" ["));
        if (open > 0)
            family.truncate(open);
    }
    return family;
}

// Bold is bit 1 and Italic bit 2, so "Bold, Italic" gives 3. The match is case-sensitive and finds
// parts of words: "SemiBold" counts as bold.
int WatermarkInfo::fontStyleCode() const
{
    const QString& style = m_fields[FontStyle];
    return (style.contains(QLatin1String("Bold")) ? 1 : 0) | (style.contains(QLatin1String("Italic")) ? 2 : 0);
}

QString WatermarkInfo::fontStyleText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Bold");
    case 2:
        return QStringLiteral("Italic");
    case 3:
        return QStringLiteral("Bold, Italic");
    default:
        return QStringLiteral("Regular");
    }
}

int WatermarkInfo::unitCode() const
{
    for (int code = 1; code <= 6; ++code) {
        if (m_fields[UnitKind] == QLatin1String(kUnitKinds[code - 1]))
            return code;
    }
    return kCentimetres;
}

QString WatermarkInfo::unitKindText(int code)
{
    return QString::fromLatin1(kUnitKinds[(code >= 1 && code <= 6 ? code : kCentimetres) - 1]);
}

// The field stores 0, 1, 2 from top to bottom, the engine uses 3, 1, 4. Text that is no integer
// reads as 0 and gives top, while an unknown number such as 7 gives middle.
int WatermarkInfo::verticalAlignCode() const
{
    switch (m_fields[VerticalAlign].toInt()) {
    case 0:
        return 3;
    case 2:
        return 4;
    default:
        return 1;
    }
}

int WatermarkInfo::horizontalAlignCode() const
{
    const int align = m_fields[HorizontalAlign].toInt();
    return align == 0 || align == 2 ? align : 1;
}

QString WatermarkInfo::verticalAlignText(int code)
{
    return QString::number(code == 3 ? 0 : code == 4 ? 2 : 1);
}

QString WatermarkInfo::horizontalAlignText(int code)
{
    return QString::number(code == 0 || code == 2 ? code : 1);
}

// "359.9" gives 359 and "-45.7" gives -45. The range is tested before the cast because converting
// a double that does not fit an int is undefined.
int WatermarkInfo::rotationDegrees() const
{
    const double degrees = m_fields[Rotation].toDouble();
    return std::isfinite(degrees) && std::fabs(degrees) <= 360 ? int(degrees) : 0;
}

QColor WatermarkInfo::textColor() const
{
    // The addition changes only the top byte, so red, green and blue pass through. "-1" wraps to
    // 0x00FFFFFF, opaque white; "16777215" becomes 0x01FFFFFF, the one sum given alpha 0.
    const quint32 sum = quint32(m_fields[TextColorArgb].toInt()) + 0x1000000u;
    return QColor(int((sum >> 16) & 0xFF), int((sum >> 8) & 0xFF), int(sum & 0xFF), sum == 0x1FFFFFFu ? 0 : 255);
}

// Alpha is dropped and written as 255: red gives 0xFFFF0000, stored as "-65536".
QString WatermarkInfo::colorText(const QColor& color)
{
    const quint32 argb = 0xFF000000u | (quint32(color.red()) << 16) | (quint32(color.green()) << 8) | quint32(color.blue());
    return QString::number(qint32(argb));
}

float WatermarkInfo::engineDistance(Field field) const
{
    const float points = m_fields[field].toFloat();
    const int unit = lengthUnit(unitCode());
    return unit < 0 ? points : pointsToUnit(unit, points);
}

// Converts by the unitCode argument, not by UnitKind, and leaves UnitKind alone. The caller must
// keep the two in step, or engineDistance returns the value in another unit.
void WatermarkInfo::setEngineDistance(Field field, int unitCode, float value)
{
    const int unit = lengthUnit(unitCode);
    m_fields[field] = numberText(unit < 0 ? value : unitToPoints(unit, value));
}

QList<int> WatermarkInfo::pageIndexes(int pageCount) const
{
    QList<int> indexes;
    if (isTrue(IsAllPages)) {
        // IsOdd has three states, and it counts indexes from 0: with five pages "true" selects
        // indexes 1 and 3, the second and fourth page.
        const QString& odd = m_fields[IsOdd];
        const int start = odd == QLatin1String("true") ? 1 : 0;
        const int step = odd == QLatin1String("true") || odd == QLatin1String("false") ? 2 : 1;
        for (int index = start; index < pageCount; index += step)
            indexes << index;
        return indexes;
    }
    // Clearing drops whatever a failed parse may already have added.
    if (!parsePageRangeWithSubset(m_fields[PdfPageNumber], indexes, pageCount, 0))
        indexes.clear();
    return indexes;
}

void WatermarkInfo::setPageIndexes(QList<int> indexes, int pageCount)
{
    // Sorting comes first because std::unique removes only neighbouring duplicates.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [pageCount](int index) {
                      return index < 0 || index >= pageCount;
                  }),
                  indexes.end());
    // The size test proves full coverage only because duplicates and indexes outside the document
    // are gone: with three pages, {2, 0, 1, 1, 7} becomes {0, 1, 2}. PdfPageNumber keeps its old
    // text, which pageIndexes does not read in this state.
    if (pageCount > 0 && indexes.size() == pageCount) {
        m_fields[IsAllPages] = QStringLiteral("true");
        return;
    }
    m_fields[IsAllPages] = QStringLiteral("false");
    QString text;
    // The fallback is written as a range, "1-5" for five pages, and IsAllPages stays "false".
    if (indexes.isEmpty() || !formatPageRange(indexes, text, pageCount, 0)) {
        spdlog::warn("水印的页面无法写成页码范围，改为全部页面");
        text = QStringLiteral("1-%1").arg(pageCount);
    }
    m_fields[PdfPageNumber] = text;
}
