/*
 * Keeps a pair of matrices, page to display and its inverse, and applies them to points, lines,
 * paths and rectangles. update() derives both from the page's display matrix, together with the
 * display box; the mapping methods then work without asking the page, so their results follow a
 * geometry change only after another update(). Rectangles go through two opposite corners and are
 * normalized, because the y axis changes direction.
 */
#include "document/PageTransform.h"

#include <algorithm>
#include <cmath>
#include <limits>

using nsKestrum::PdfRectF;
using nsKestrum::TPDFPoint;

namespace {

// Truncates toward zero; values an int cannot hold are clamped, NaN becomes 0.
int truncatedToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // As a float the int maximum rounds up to 2147483648, which no int holds, hence >= below. The
    // next smaller float, 2147483520, still fits.
    const float limit = static_cast<float>(std::numeric_limits<int>::max());
    if (value >= limit)
        return std::numeric_limits<int>::max();
    if (value <= -limit)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

QRectF mapRect(const QMatrix& matrix, const QRectF& rect)
{
    // Two corners are enough while the matrix maps axes onto axes, as with flips and quarter
    // turns; under a slanted matrix the result would not enclose the mapped rectangle.
    const QPointF p1 = matrix.map(QPointF(rect.x(), rect.y()));
    const QPointF p2 = matrix.map(QPointF(rect.x() + rect.width(), rect.y() + rect.height()));
    return QRectF(p1, p2).normalized();
}

QVector<QPointF> mapPoints(const QMatrix& matrix, const QVector<QPointF>& points)
{
    QVector<QPointF> result;
    result.reserve(points.size());
    for (const QPointF& p : points)
        result.append(matrix.map(p));
    return result;
}

} // namespace

PageTransform::PageTransform(nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page) : m_page(std::move(page))
{
    update();
}

void PageTransform::update()
{
    if (!m_page)
        return;
    const nsKestrum::PdfSizeF size = m_page->GetSize();
    // The matrix and the box must use the same whole numbers to agree: a width of 595.28 counts as
    // 595 in both.
    const int width = truncatedToInt(size.width);
    const int height = truncatedToInt(size.height);
    const nsKestrum::PdfMatrix m = m_page->GetDisplayMatrix(0, 0, width, height, 0);
    m_displayBox = QRectF(0, 0, width, height);
    m_pageToDisplay = QMatrix(m.a, m.b, m.c, m.d, m.e, m.f);
    // inverted() gives the identity for a matrix that cannot be inverted.
    m_displayToPage = m_pageToDisplay.inverted();
}

QPointF PageTransform::mapFromPage(const QPointF& point) const { return m_pageToDisplay.map(point); }

QPointF PageTransform::mapPointFromPage(const QPointF& point) const { return mapFromPage(point); }

float PageTransform::mapYFromPage(float y) const
{
    // x is taken as 0, so the answer holds for every x only while display y does not depend on
    // page x.
    return static_cast<float>(m_pageToDisplay.map(QPointF(0, y)).y());
}

QLineF PageTransform::mapLineFromPage(const QLineF& line) const { return m_pageToDisplay.map(line); }

QRectF PageTransform::mapRectFromPage(const QRectF& rect) const { return mapRect(m_pageToDisplay, rect); }

QRectF PageTransform::mapRectFromPageNormalized(const QRectF& rect) const { return mapRectFromPage(rect); }

QRectF PageTransform::mapPdfRectFromPage(const PdfRectF& rect) const
{
    const QPointF p1 = m_pageToDisplay.map(QPointF(rect.left, rect.top));
    const QPointF p2 = m_pageToDisplay.map(QPointF(rect.right, rect.bottom));
    return QRectF(p1, p2).normalized();
}

QPainterPath PageTransform::mapPathFromPage(const QPainterPath& path) const { return m_pageToDisplay.map(path); }

QVector<QPointF> PageTransform::mapPointsFromPage(const QVector<QPointF>& points) const
{
    return mapPoints(m_pageToDisplay, points);
}

TPDFPoint<float> PageTransform::mapPointToPage(const QPointF& point) const
{
    const QPointF p = m_displayToPage.map(point);
    return {static_cast<float>(p.x()), static_cast<float>(p.y())};
}

QPointF PageTransform::mapPointFToPage(const QPointF& point) const { return m_displayToPage.map(point); }

QLineF PageTransform::mapLineToPage(const QLineF& line) const { return m_displayToPage.map(line); }

QRectF PageTransform::mapRectToPage(const QRectF& rect) const { return mapRect(m_displayToPage, rect); }

PdfRectF PageTransform::mapRectToPdfRect(const QRectF& rect) const
{
    // With a matrix that flips y over a height of 800, the display rectangle at (10, 20) sized 30
    // by 40 gives the corners (10, 740) and (40, 780), returned as {10, 40, 740, 780}: both x
    // values first, then both y values, the smaller one leading.
    const QPointF p1 = m_displayToPage.map(QPointF(rect.x(), rect.y() + rect.height()));
    const QPointF p2 = m_displayToPage.map(QPointF(rect.x() + rect.width(), rect.y()));
    const float x1 = static_cast<float>(p1.x());
    const float y1 = static_cast<float>(p1.y());
    const float x2 = static_cast<float>(p2.x());
    const float y2 = static_cast<float>(p2.y());
    return {std::min(x1, x2), std::max(x1, x2), std::min(y1, y2), std::max(y1, y2)};
}

QPainterPath PageTransform::mapPathToPage(const QPainterPath& path) const { return m_displayToPage.map(path); }

QVector<QPointF> PageTransform::mapPointsToPage(const QVector<QPointF>& points) const
{
    return mapPoints(m_displayToPage, points);
}
