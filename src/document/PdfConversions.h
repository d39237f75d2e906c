// Conversions between Qt values and the engine's values. Every function that makes an engine
// object returns it with exactly one reference, already held by the returned PdfAutoPtr.
#pragma once

#include "document/PdfCollections.h"
#include "document/PdfValueObjects.h"

#include <kestrum/objects.h>

#include <QColor>
#include <QDateTime>
#include <QLineF>
#include <QMarginsF>
#include <QMatrix>
#include <QPainterPath>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

// Geometry
QPointF toQPointF(const nsKestrum::TPDFPoint<float>& point);
nsKestrum::TPDFPoint<float> toPdfPoint(const QPointF& point);
nsKestrum::TPDFPoint<float> toPdfPoint(const QPoint& point);
QSizeF toQSizeF(const nsKestrum::PdfSizeF& size);
QLineF toQLineF(const nsKestrum::PdfLineF& line);
nsKestrum::PdfLineF toPdfLine(const QLineF& line);
// QRectF(left, top, right - left, bottom - top): a page-space rectangle keeps a negative height.
QRectF toQRectF(const nsKestrum::PdfRectF& rect);
// {smaller x, larger x, smaller y, larger y} of the rectangle's corners.
nsKestrum::PdfRectF toPdfRect(const QRectF& rect);
QMarginsF toQMarginsF(const nsKestrum::PdfMarginsF& margins);
nsKestrum::PdfMarginsF toPdfMargins(const QMarginsF& margins);
QMarginsF uniformMargins(double value);
QMatrix toQMatrix(const nsKestrum::PdfMatrix& matrix);
nsKestrum::PdfMatrix toPdfMatrix(const QMatrix& matrix);
QRectF unitedRect(const QVector<QRectF>& rects);
QRectF normalizedRect(const QRectF& rect);
QRectF copyRectF(const QRectF& rect);
QPointF rectLeftMidPoint(const QRectF& rect);
QPointF rectRightMidPoint(const QRectF& rect);
QPointF rectTopMidPoint(const QRectF& rect);
QPointF rectBottomMidPoint(const QRectF& rect);

// Quad points: four points per rectangle, (x, y), (x + w, y), (x, y + h), (x + w, y + h).
QVector<QPointF> rectsToQuadPoints(const QVector<QRectF>& rects);
QVector<QRectF> quadPointsToRects(const QVector<QPointF>& points);

// Colours
QColor colorFromArgb(quint32 argb);
// Read by component count: 1 gray, 3 RGB, 4 CMYK; null gives transparent, other counts invalid.
QColor toQColor(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor>& color);
// Always RGB (space kind 2); null for an invalid or fully transparent colour. No alpha.
nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor> toPdfColor(const QColor& color);

// Text. A held string is read as it is; a plain pointer is the reference an engine getter
// handed out, which the conversion takes over and releases.
QString toQString(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFByteString>& text);
QString toQString(nsKestrum::IPDFByteString* text);
QString toQString(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString>& text);
QString toQString(nsKestrum::IPDFWideString* text);
nsKestrum::PdfAutoPtr<nsPdfProtocol::CPdfByteString_Realize> toPdfByteString(const QString& text);
nsKestrum::PdfAutoPtr<nsPdfProtocol::CPdfWideString_Realize> toPdfWideString(const QString& text);

// Dates
// "D:yyyyMMddhhmmss+HH'mm'": the local time with the machine's offset from UTC at that time.
QString pdfDateString(const QDateTime& time);
QString currentPdfDateString();
// The moment of "D:yyyyMMddhhmmss" followed by its zone ("Z", "+HH'mm'", "-HH'mm'"; none is local
// time), in local time; invalid when the text cannot be read.
QDateTime pdfDateToDateTime(const QString& pdfDate);
// "yyyy/MM/dd hh:mm:ss" of that moment in local time; empty when the text cannot be read.
QString pdfDateToDisplayString(const QString& pdfDate);

// Fonts: the installed font of that family, or null.
nsKestrum::PdfAutoPtr<nsKestrum::IPDFFont> createPdfFont(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFObjectFactory>& factory,
                                                         const QString& family);

// Current user
QString currentUserName();
bool isRootUser();

// Collections, null when the collection cannot be allocated. The pointer collections borrow
// their elements: the source must outlive every use by the engine.
nsKestrum::PdfAutoPtr<nsKestrum::IPDFPointCollection> toPdfPointCollection(const QVector<QPointF>& points);
nsKestrum::PdfAutoPtr<nsKestrum::IPDFIntCollection> toPdfIntCollection(const QVector<int>& values);
nsKestrum::PdfAutoPtr<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFAction*>>
toPdfActionCollection(const QVector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFAction>>& actions);
nsKestrum::PdfAutoPtr<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextSpan*>>
toPdfTextSpanCollection(const QVector<nsKestrum::IPDFVariableTextSpan*>& spans);
nsKestrum::PdfAutoPtr<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextParagraph*>>
toPdfTextParagraphCollection(const QVector<nsKestrum::IPDFVariableTextParagraph*>& paragraphs);
// One point collection per stroke, each held by the list.
nsKestrum::PdfAutoPtr<nsKestrum::IPDFInkList> toPdfInkList(const QVector<QVector<QPointF>>& strokes);

// Paths
// One item per element, mapped through matrix: 6 move-to, 2 line-to, 4 curve points, 1 other.
nsKestrum::PdfAutoPtr<nsPdfProtocol::CPdfPathItems_Realize> toPdfPathItems(const QPainterPath& path,
                                                                           const QMatrix& matrix);
QPainterPath strokedPath(const QPainterPath& path, qreal width);
QPainterPath strokedPath(const QPainterPath& path, const QPen& pen);
QPainterPath rectsToPath(const QVector<QRectF>& rects);
QPainterPath pointsToPolylinePath(const QVector<QPointF>& points);
void addPolygonToPath(const QPolygonF& polygon, QPainterPath& path);
