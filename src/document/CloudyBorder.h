// The cloudy (scalloped) border of rectangles, polygons and text boxes: a row of arcs along the
// edges of a closed polygon, bulging outwards.
#pragma once

#include "document/GraphicsPath.h"

#include <QPainterPath>
#include <QPointF>
#include <QVector>

struct CloudyBorder {
    // Intensities below 1 are taken as 1.
    CloudyBorder(int intensity, double lineWidth);

    // Stores the vertices and the flag and answers the outline (winding fill), a run of open
    // arcs. The outline always runs back from the last vertex to the first; fewer than two
    // vertices give an empty path.
    QPainterPath buildPath(const QVector<QPointF>& vertices, bool closed);

    double arcAngle = 45;  // half-angle at which neighbouring arc circles meet
    double tailAngle = 20; // end offset of the middle arcs of an edge
    double lineWidth = 0;
    int intensity = 1;
    bool closed = true;
    QVector<QPointF> points;

private:
    double radius() const;
    bool runsCounterClockwise() const;
};

// The arc radius, which callers inset a rectangle by before building a cloud inside it.
double cloudyBorderSize(int intensity, double lineWidth);

// The cloudy outline around the path's points (fill mode 1).
GraphicsPath makeCloudyPath(const GraphicsPath& path, int intensity, float lineWidth);
