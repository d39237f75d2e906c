// Maps between a page's engine space (points, y up) and its display space at scale 1 (points
// from the displayed page's top-left corner, y down).
#pragma once

#include <kestrum/document.h>

#include <QLineF>
#include <QMatrix>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QVector>

class PageTransform {
public:
    // Asks the page once for its display matrix; without a page every mapping is the identity.
    explicit PageTransform(nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> page);

    // Recomputes the matrices after the page's geometry changed.
    void update();
    // The page's box in display space, where the display matrix puts it; empty without a page.
    QRectF displayBox() const { return m_displayBox; }

    // Page space to display space
    QPointF mapFromPage(const QPointF& point) const;
    QPointF mapPointFromPage(const QPointF& point) const;
    float mapYFromPage(float y) const;
    QLineF mapLineFromPage(const QLineF& line) const;
    QRectF mapRectFromPage(const QRectF& rect) const;
    QRectF mapRectFromPageNormalized(const QRectF& rect) const;
    QRectF mapPdfRectFromPage(const nsKestrum::PdfRectF& rect) const;
    QPainterPath mapPathFromPage(const QPainterPath& path) const;
    QVector<QPointF> mapPointsFromPage(const QVector<QPointF>& points) const;

    // Display space to page space
    nsKestrum::TPDFPoint<float> mapPointToPage(const QPointF& point) const;
    QPointF mapPointFToPage(const QPointF& point) const;
    QLineF mapLineToPage(const QLineF& line) const;
    QRectF mapRectToPage(const QRectF& rect) const;
    nsKestrum::PdfRectF mapRectToPdfRect(const QRectF& rect) const;
    QPainterPath mapPathToPage(const QPainterPath& path) const;
    QVector<QPointF> mapPointsToPage(const QVector<QPointF>& points) const;

private:
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> m_page;
    QMatrix m_pageToDisplay;
    QMatrix m_displayToPage;
    QRectF m_displayBox;
};
