/*
 * Translates geometry, colours, text, dates, collections and paths between Qt values and engine
 * values, mostly as free functions without shared state. Engine objects come back in a PdfAutoPtr
 * that already owns the new reference, and plain pointers received from engine getters are wrapped
 * the same way so that they are released. Engine geometry is float and Qt geometry is double, so a
 * trip through the engine can lose precision. Rectangles may arrive with a negative height because
 * page space grows upwards, and the rectangle helpers accept that. Date reading goes through
 * pdfDateToDateTime, which relies on readPdfZone for the part after the digits.
 */
#include "document/PdfConversions.h"

#include <QDateTime>
#include <QDir>
#include <QPainterPathStroker>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <new>

using namespace nsKestrum;
using nsPdfProtocol::CPdfByteString_Realize;
using nsPdfProtocol::CPdfColor;
using nsPdfProtocol::CPdfColorSpace;
using nsPdfProtocol::CPdfPathItems_Realize;
using nsPdfProtocol::CPdfWideString_Realize;

namespace {

// Fourteen digits without separators; pdfDateToDateTime depends on that width when it cuts the
// text at fixed positions. Without an AM/PM mark, Qt's hh counts from 00 to 23.
constexpr auto PdfDateFormat = "yyyyMMddhhmmss";
constexpr auto DisplayDateFormat = "yyyy/MM/dd hh:mm:ss";

// Seconds east of UTC of a zone text "Z", "+HH'mm'" (the quotes and minutes optional), or none
// (local time, which is what *local tells); false when the text is no zone.
bool readPdfZone(const QStringRef& zone, int* seconds, bool* local)
{
    *seconds = 0;
    *local = zone.isEmpty();
    if (zone.isEmpty())
        return true;
    // Group 1 is the sign, group 2 the hours and group 3 the minutes. The Z branch fills none of
    // them, and the anchors reject trailing text.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:Z(?:00'?(?:00'?)?)?|([+-])(\\d{2})(?:'?(\\d{2})'?)?)$"));
    const QRegularExpressionMatch match = pattern.match(zone);
    if (!match.hasMatch())
        return false;
    // No sign means the Z branch matched: the offset stays 0, and *local is already false.
    if (match.capturedRef(1).isEmpty())
        return true;
    const int hours = match.capturedRef(2).toInt();
    // Absent minutes capture as empty text, which toInt turns into 0. For example "-03'30'" gives
    // -(3 * 3600 + 30 * 60) = -12600, while "+24" is refused by the range check.
    const int minutes = match.capturedRef(3).toInt();
    if (hours > 23 || minutes > 59)
        return false;
    *seconds = (hours * 3600 + minutes * 60) * (match.capturedRef(1) == QLatin1String("-") ? -1 : 1);
    return true;
}

// Wraps a new collection over container; null when the collection cannot be allocated.
template <class Collection, class Interface, class Container>
PdfAutoPtr<Interface> makeCollection(Container container)
{
    // The nothrow form turns a failed allocation of the collection object into a null handle,
    // which callers such as toPdfInkList test for.
    return PdfAutoPtr<Interface>(new (std::nothrow) Collection(std::move(container)));
}

} // namespace

QPointF toQPointF(const TPDFPoint<float>& point) { return QPointF(point.x, point.y); }

TPDFPoint<float> toPdfPoint(const QPointF& point)
{
    return {static_cast<float>(point.x()), static_cast<float>(point.y())};
}

// A float holds whole numbers exactly up to 16777216; larger coordinates may be rounded.
TPDFPoint<float> toPdfPoint(const QPoint& point)
{
    return {static_cast<float>(point.x()), static_cast<float>(point.y())};
}

QSizeF toQSizeF(const PdfSizeF& size) { return QSizeF(size.width, size.height); }

QLineF toQLineF(const PdfLineF& line) { return QLineF(line.x1, line.y1, line.x2, line.y2); }

PdfLineF toPdfLine(const QLineF& line)
{
    return {static_cast<float>(line.x1()), static_cast<float>(line.y1()), static_cast<float>(line.x2()),
            static_cast<float>(line.y2())};
}

// The edges are widened to double before subtracting, so the differences are not rounded to float.
// Left 10, top 50, right 30, bottom 20 gives QRectF(10, 50, 20, -30).
QRectF toQRectF(const PdfRectF& rect)
{
    const double left = rect.left;
    const double top = rect.top;
    return QRectF(left, top, double(rect.right) - left, double(rect.bottom) - top);
}

// Sorting the corners undoes a negative width or height: QRectF(10, 50, 20, -30) gives {10, 30,
// 20, 50}.
PdfRectF toPdfRect(const QRectF& rect)
{
    const float x1 = static_cast<float>(rect.x());
    const float x2 = static_cast<float>(rect.x() + rect.width());
    const float y1 = static_cast<float>(rect.y());
    const float y2 = static_cast<float>(rect.y() + rect.height());
    return {std::min(x1, x2), std::max(x1, x2), std::min(y1, y2), std::max(y1, y2)};
}

QMarginsF toQMarginsF(const PdfMarginsF& margins)
{
    return QMarginsF(margins.left, margins.top, margins.right, margins.bottom);
}

// The initialiser runs left, bottom, right, top, while QMarginsF takes left, top, right, bottom.
// Swapping the two orders would compile and silently exchange top and bottom.
PdfMarginsF toPdfMargins(const QMarginsF& margins)
{
    return {static_cast<float>(margins.left()), static_cast<float>(margins.bottom()),
            static_cast<float>(margins.right()), static_cast<float>(margins.top())};
}

QMarginsF uniformMargins(double value) { return QMarginsF(value, value, value, value); }

QMatrix toQMatrix(const PdfMatrix& matrix)
{
    return QMatrix(matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f);
}

PdfMatrix toPdfMatrix(const QMatrix& matrix)
{
    return {static_cast<float>(matrix.m11()), static_cast<float>(matrix.m12()), static_cast<float>(matrix.m21()),
            static_cast<float>(matrix.m22()), static_cast<float>(matrix.dx()),  static_cast<float>(matrix.dy())};
}

// The bounding box comes from the corner points of all the rectangles, so one with a negative
// height still counts in full and the result has no negative size. QRectF(0, 10, 5, -10) alone
// gives (0, 0, 5, 10).
QRectF unitedRect(const QVector<QRectF>& rects)
{
    if (rects.isEmpty())
        return QRectF(0, 0, 0, 0);
    QPainterPath path;
    for (const QRectF& rect : rects)
        path.addRect(rect);
    return path.boundingRect();
}

// Moves the origin when a size is negative: (10, 50, 20, -30) becomes (10, 20, 20, 30).
QRectF normalizedRect(const QRectF& rect) { return rect.normalized(); }

QRectF copyRectF(const QRectF& rect) { return rect; }

namespace {
// Averages the two edges, which also holds for a negative extent: start 50 and extent -30 give (50
// + 20) / 2 = 35.
double centre(double start, double extent) { return (start + (start + extent)) * 0.5; }
} // namespace

QPointF rectLeftMidPoint(const QRectF& rect) { return QPointF(rect.left(), centre(rect.y(), rect.height())); }

QPointF rectRightMidPoint(const QRectF& rect) { return QPointF(rect.right(), centre(rect.y(), rect.height())); }

// The top here is the rectangle's y, whatever the sign of its height: for QRectF(10, 50, 20, -30)
// the result is (20, 50), and the bottom counterpart is (20, 20).
QPointF rectTopMidPoint(const QRectF& rect) { return QPointF(centre(rect.x(), rect.width()), rect.top()); }

QPointF rectBottomMidPoint(const QRectF& rect) { return QPointF(centre(rect.x(), rect.width()), rect.bottom()); }

QVector<QPointF> rectsToQuadPoints(const QVector<QRectF>& rects)
{
    QVector<QPointF> points;
    points.reserve(rects.size() * 4);
    for (const QRectF& r : rects) {
        points.append(QPointF(r.x(), r.y()));
        points.append(QPointF(r.x() + r.width(), r.y()));
        points.append(QPointF(r.x(), r.y() + r.height()));
        points.append(QPointF(r.x() + r.width(), r.y() + r.height()));
    }
    return points;
}

// Inverse of rectsToQuadPoints, relying on its point order. The left edge comes from the third
// point, the top from the second, and the right and bottom from the fourth. The points (10, 20),
// (40, 20), (10, 60), (40, 60) give QRectF(10, 20, 30, 40). One to three points left over at the
// end are ignored.
QVector<QRectF> quadPointsToRects(const QVector<QPointF>& points)
{
    QVector<QRectF> rects;
    rects.reserve(points.size() / 4);
    for (int i = 0; i + 3 < points.size(); i += 4) {
        const QPointF topLeft(points.at(i + 2).x(), points.at(i + 1).y());
        const QPointF bottomRight(points.at(i + 3).x(), points.at(i + 3).y());
        rects.append(QRectF(topLeft, bottomRight));
    }
    return rects;
}

// fromRgba keeps the alpha byte, which fromRgb would replace with opaque: 0x80FF0000 becomes red
// with alpha 128.
QColor colorFromArgb(quint32 argb) { return QColor::fromRgba(argb); }

QColor toQColor(const PdfAutoPtr<IPDFColor>& color)
{
    if (!color)
        return QColor(0, 0, 0, 0);
    const int count = color->GetComponentCount();
    // The count is checked before the components are fetched because the buffer below has room for
    // four values.
    if (count != 1 && count != 3 && count != 4)
        return QColor();
    float c[4] = {0, 0, 0, 0};
    if (!color->GetComponents(c))
        return QColor();
    switch (count) {
    case 1:
        return QColor::fromRgbF(double(c[0]), double(c[0]), double(c[0]), 1.0);
    case 3:
        return QColor::fromRgbF(double(c[0]), double(c[1]), double(c[2]), 1.0);
    default:
        return QColor::fromCmykF(double(c[0]), double(c[1]), double(c[2]), double(c[3]), 1.0);
    }
}

PdfAutoPtr<IPDFColor> toPdfColor(const QColor& color)
{
    if (!color.isValid() || color.alpha() == 0)
        return PdfAutoPtr<IPDFColor>();
    // A colour held as CMYK or HSV is converted first, so that three RGB components match the
    // three-component space.
    const QColor rgb = color.toRgb();
    PdfAutoPtr<IPDFColorSpace> space(new CPdfColorSpace(CPdfColorSpace::RgbKind, 3));
    const QVector<float> components{static_cast<float>(rgb.redF()), static_cast<float>(rgb.greenF()),
                                    static_cast<float>(rgb.blueF())};
    return PdfAutoPtr<IPDFColor>(new CPdfColor(std::move(space), components));
}

// Reads the bytes as UTF-8. A negative length is passed on as -1, which makes Qt read up to the
// terminating zero; a length of 0 gives a null string.
QString toQString(const PdfAutoPtr<IPDFByteString>& text)
{
    if (!text)
        return QString();
    const char* data = text->GetData();
    const int length = text->GetLength();
    if (!data || length == 0)
        return QString();
    return QString::fromUtf8(data, length < 0 ? -1 : length);
}

QString toQString(IPDFByteString* text)
{
    return toQString(PdfAutoPtr<IPDFByteString>(text));
}

QString toQString(const PdfAutoPtr<IPDFWideString>& text)
{
    if (!text)
        return QString();
    const uint32_t* data = text->GetData();
    const int length = text->GetLength();
    if (!data || length == 0)
        return QString();
    // The engine's wide characters are 32 bits each, so they are read as UCS-4; characters outside
    // the basic plane become surrogate pairs in the QString.
    return QString::fromUcs4(reinterpret_cast<const uint*>(data), length < 0 ? -1 : length);
}

QString toQString(IPDFWideString* text)
{
    return toQString(PdfAutoPtr<IPDFWideString>(text));
}

PdfAutoPtr<CPdfByteString_Realize> toPdfByteString(const QString& text)
{
    return PdfAutoPtr<CPdfByteString_Realize>(new CPdfByteString_Realize(text.toUtf8()));
}

PdfAutoPtr<CPdfWideString_Realize> toPdfWideString(const QString& text)
{
    return PdfAutoPtr<CPdfWideString_Realize>(new CPdfWideString_Realize(text.toUcs4()));
}

// The offset is the one in force at the given moment, so daylight saving follows the date and not
// today. The sign is written separately and the digits come from the absolute value: -12600
// seconds is 210 minutes, written as -03'30'.
QString pdfDateString(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return QStringLiteral("D:%1%2%3'%4'")
        .arg(local.toString(QLatin1String(PdfDateFormat)), QLatin1String(offset < 0 ? "-" : "+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString currentPdfDateString()
{
    return pdfDateString(QDateTime::currentDateTime());
}

QDateTime pdfDateToDateTime(const QString& pdfDate)
{
    // Sixteen characters are the "D:" prefix plus fourteen digits, so shortened dates are refused.
    if (!pdfDate.startsWith(QLatin1String("D:")) || pdfDate.size() < 16)
        return QDateTime();
    const QStringRef digits = pdfDate.midRef(2, 14);
    for (const QChar c : digits) {
        // isDigit also accepts digits of other scripts, hence the extra ASCII limit.
        if (!c.isDigit() || c.unicode() > 0x7f)
            return QDateTime();
    }
    int offset = 0;
    bool local = false;
    if (!readPdfZone(pdfDate.midRef(16), &offset, &local))
        return QDateTime();
    const QDate date = QDate::fromString(digits.left(8).toString(), QStringLiteral("yyyyMMdd"));
    const QTime clock = QTime::fromString(digits.mid(8).toString(), QStringLiteral("hhmmss"));
    // Rejects digits that form no real date or time, such as 20230230 or an hour of 25.
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    if (local)
        return QDateTime(date, clock);
    // The clock reading belongs to the stated zone and is then moved to local time:
    // "D:20240131120000+08'00'" has offset 28800 and means 04:00 UTC.
    return QDateTime(date, clock, Qt::OffsetFromUTC, offset).toLocalTime();
}

QString pdfDateToDisplayString(const QString& pdfDate)
{
    const QDateTime time = pdfDateToDateTime(pdfDate);
    return time.isValid() ? time.toString(QLatin1String(DisplayDateFormat)) : QString();
}

PdfAutoPtr<IPDFFont> createPdfFont(const PdfAutoPtr<IPDFObjectFactory>& factory, const QString& family)
{
    if (!factory)
        return PdfAutoPtr<IPDFFont>();
    const PdfAutoPtr<IPDFFontManager> fontManager(factory->GetFontManager());
    if (!fontManager)
        return PdfAutoPtr<IPDFFont>();
    // Kept in a local handle so that the string outlives the CreateFont call, which gets a plain
    // pointer.
    const PdfAutoPtr<CPdfWideString_Realize> familyName = toPdfWideString(family);
    return PdfAutoPtr<IPDFFont>(fontManager->CreateFont(familyName.get(), 0, 0, 0, 1));
}

// Takes the last component of the home directory, not the account database: /root gives "root".
QString currentUserName() { return QDir(QDir::homePath()).dirName(); }

// Tests the effective user id, so a process started by another user but running with root's rights
// counts too.
bool isRootUser() { return geteuid() == 0; }

PdfAutoPtr<IPDFPointCollection> toPdfPointCollection(const QVector<QPointF>& points)
{
    QVector<TPDFPoint<float>> items;
    items.reserve(points.size());
    for (const QPointF& p : points)
        items.append(toPdfPoint(p));
    return makeCollection<nsPdfProtocol::CPdfPointCollection, IPDFPointCollection>(std::move(items));
}

PdfAutoPtr<IPDFIntCollection> toPdfIntCollection(const QVector<int>& values)
{
    return makeCollection<nsPdfProtocol::CPdfIntCollection, IPDFIntCollection>(values);
}

// get() adds no reference, and a null handle in the vector becomes a null entry, so positions stay
// the same.
PdfAutoPtr<IPDFReadOnlyCollection<IPDFAction*>> toPdfActionCollection(const QVector<PdfAutoPtr<IPDFAction>>& actions)
{
    QVector<IPDFAction*> items;
    items.reserve(actions.size());
    for (const PdfAutoPtr<IPDFAction>& action : actions)
        items.append(action.get());
    return makeCollection<nsPdfProtocol::CPdfActionCollection, IPDFReadOnlyCollection<IPDFAction*>>(
        std::move(items));
}

PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextSpan*>>
toPdfTextSpanCollection(const QVector<IPDFVariableTextSpan*>& spans)
{
    return makeCollection<nsPdfProtocol::CPdfTextSpanCollection, IPDFReadOnlyCollection<IPDFVariableTextSpan*>>(
        spans);
}

PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextParagraph*>>
toPdfTextParagraphCollection(const QVector<IPDFVariableTextParagraph*>& paragraphs)
{
    return makeCollection<nsPdfProtocol::CPdfTextParagraphCollection,
                          IPDFReadOnlyCollection<IPDFVariableTextParagraph*>>(paragraphs);
}

PdfAutoPtr<IPDFInkList> toPdfInkList(const QVector<QVector<QPointF>>& strokes)
{
    QVector<PdfAutoPtr<IPDFPointCollection>> items;
    items.reserve(strokes.size());
    for (const QVector<QPointF>& stroke : strokes) {
        PdfAutoPtr<IPDFPointCollection> points = toPdfPointCollection(stroke);
        // One failed stroke abandons the list, so a returned list has as many entries as there
        // were strokes. An empty stroke still gets its own empty collection.
        if (!points)
            return PdfAutoPtr<IPDFInkList>();
        items.append(std::move(points));
    }
    return makeCollection<nsPdfProtocol::CPdfInkList, IPDFInkList>(std::move(items));
}

// Qt stores a cubic as one CurveToElement and two CurveToDataElements, so it becomes three curve
// items: a move and one cubic give types 6, 4, 4, 4. Qt closes a subpath with a line back to its
// start, which arrives here as an ordinary line-to.
PdfAutoPtr<CPdfPathItems_Realize> toPdfPathItems(const QPainterPath& path, const QMatrix& matrix)
{
    QVector<nsPdfProtocol::PdfPathItem> items;
    items.reserve(path.elementCount());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPointF p = matrix.map(QPointF(element.x, element.y));
        int type = PathPointOther;
        switch (element.type) {
        case QPainterPath::MoveToElement:
            type = PathPointMoveTo;
            break;
        case QPainterPath::LineToElement:
            type = PathPointLineTo;
            break;
        case QPainterPath::CurveToElement:
        case QPainterPath::CurveToDataElement:
            type = PathPointCurveTo;
            break;
        }
        items.append({static_cast<float>(p.x()), static_cast<float>(p.y()), type});
    }
    return PdfAutoPtr<CPdfPathItems_Realize>(new CPdfPathItems_Realize(std::move(items)));
}

QPainterPath strokedPath(const QPainterPath& path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    return stroker.createStroke(path);
}

QPainterPath strokedPath(const QPainterPath& path, const QPen& pen)
{
    if (path.isEmpty() || pen == QPen(Qt::NoPen))
        return path;
    QPainterPathStroker stroker;
    stroker.setCapStyle(pen.capStyle());
    // QPainterPathStroker replaces a width of zero or less with 1, so a tiny positive width keeps
    // a hairline pen thin.
    stroker.setWidth(pen.widthF() <= 0 ? 0.00000001 : pen.widthF());
    stroker.setJoinStyle(pen.joinStyle());
    stroker.setMiterLimit(pen.miterLimit());
    return stroker.createStroke(path);
}

// Each rectangle is a subpath of its own. Under the path's default odd-even rule, an area covered
// by two of them counts as outside.
QPainterPath rectsToPath(const QVector<QRectF>& rects)
{
    QPainterPath path;
    for (const QRectF& rect : rects) {
        path.addRect(rect);
        path.closeSubpath();
    }
    return path;
}

QPainterPath pointsToPolylinePath(const QVector<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    // Without this move the first line would start at (0, 0). A single point yields just the
    // move-to.
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

// Qt adds the polygon as an open subpath; it is closed if its last point repeats the first.
void addPolygonToPath(const QPolygonF& polygon, QPainterPath& path) { path.addPolygon(polygon); }
