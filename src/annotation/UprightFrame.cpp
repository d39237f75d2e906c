#include "annotation/UprightFrame.h"

UprightFrame::UprightFrame(const QRectF& pageRect, int rotation) : m_rotation(normalized(rotation))
{
    const QRectF r = pageRect.normalized();
    m_size = pageSize(r.size(), m_rotation);
    // Cosine and sine of the turn, counter-clockwise in page space (y up).
    const int quarter = m_rotation / 90;
    const double c = quarter == 0 ? 1 : quarter == 2 ? -1 : 0;
    const double s = quarter == 1 ? 1 : quarter == 3 ? -1 : 0;
    const double w = m_size.width() / 2;
    const double h = m_size.height() / 2;
    const QPointF centre = r.center();
    // (x - w, h - y) about the centre, turned.
    m_toPage = QMatrix(c, s, s, -c, centre.x() - c * w - s * h, centre.y() - s * w + c * h);
}

QSizeF UprightFrame::pageSize(const QSizeF& upright, int rotation)
{
    return normalized(rotation) % 180 ? upright.transposed() : upright;
}

int UprightFrame::normalized(int degrees)
{
    if (degrees % 90 != 0)
        return 0;
    return ((degrees % 360) + 360) % 360;
}
