// Where a drawing that reads upright on a page shown turned lies in page space. A page turned by
// a rotation (degrees clockwise: 0, 90, 180, 270) shows its content turned as much; a stamp or a
// text drawn turned as much the other way reads upright there. The frame covers an annotation's
// rectangle: its size as the reader sees it, and the map of upright coordinates (from the top-left
// corner the reader sees, x to the right and y down, in points) into page space.
#pragma once

#include <QMatrix>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class UprightFrame {
public:
    UprightFrame(const QRectF& pageRect, int rotation);

    int rotation() const { return m_rotation; }
    QSizeF size() const { return m_size; }
    QMatrix toPage() const { return m_toPage; }
    QPointF toPage(const QPointF& upright) const { return m_toPage.map(upright); }

    // The size in page space of a drawing the reader sees at the upright size.
    static QSizeF pageSize(const QSizeF& upright, int rotation);
    // One of 0, 90, 180 and 270; anything but a quarter turn is 0.
    static int normalized(int degrees);

private:
    int m_rotation;
    QSizeF m_size;
    QMatrix m_toPage;
};
