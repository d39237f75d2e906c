/*
 * Shows a page picture and lets the user move or resize a selection rectangle on it with the
 * mouse. The selection is kept in page units; m_scale, in pixels per unit, and m_pageFrame map it
 * to the widget. fit() sets that mapping and updateSelectGeometry() derives the drawn frame,
 * shades and handles from it, so they run in that order. A press fixes the mode, moves go through
 * dragTo(), and the release reports the result through rectChange.
 */
#include "dialogs/RectSelectWidget.h"

#include "dialogs/DialogResources.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// A handle answers within a square of 7 by 7 pixels around its point.
constexpr int kHandleReach = 3;

// Which edges a handle carries: left, top, right, bottom.
struct Edges {
    bool left, top, right, bottom;
};

// Handles are numbered clockwise from the top left corner. m_handles and the cursor table follow
// the same order and have to change together with this one. Mode 2, the top right corner, carries
// the top and right edges; modes that are not handles carry none.
Edges edgesOf(int mode)
{
    switch (mode) {
    case 0: return {true, true, false, false};
    case 1: return {false, true, false, false};
    case 2: return {false, true, true, false};
    case 3: return {false, false, true, false};
    case 4: return {false, false, true, true};
    case 5: return {false, false, false, true};
    case 6: return {true, false, false, true};
    case 7: return {true, false, false, false};
    default: return {false, false, false, false};
    }
}

QPoint rounded(const QPointF& point)
{
    return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

// The casts cut both limits towards zero: -10.7 to 20.9 becomes -10 to 20. An edge may thus stop a
// fraction of a pixel short of the page border but does not cross it.
int limited(int value, double low, double high)
{
    return qBound(int(low), value, int(high));
}

} // namespace

RectSelectWidget::RectSelectWidget(QWidget* parent) : QWidget(parent)
{
    initDialogResources();
    // Without tracking, move events would come only with a button held, and the cursor could not
    // show what a press would do.
    setMouseTracking(true);
}

RectSelectWidget::~RectSelectWidget() = default;

// Drops a drag in progress but keeps the selection, which is placed anew on the new page.
void RectSelectWidget::setPixmap(const QPixmap& pixmap, const QSizeF& pageSize)
{
    m_pixmap = pixmap;
    m_pageSize = pageSize;
    m_pressed = false;
    m_pressPos = QPoint();
    m_moveOffset = QPoint();
    m_mode = Idle;
    fit();
    updateSelectGeometry();
    update();
}

// Takes page units and does not emit rectChange. A rectangle reaching past the page is shifted
// inside for drawing, while m_selection keeps it as given.
void RectSelectWidget::setSelectRect(const QRectF& rect)
{
    m_selection = rect;
    updateSelectGeometry();
    update();
}

// Fits the page inside the margins with its proportions kept, centred along the side with room to
// spare. In a 220 x 320 widget with a margin of 10, a 100 x 200 page could be 300 * 100 / 200 =
// 150 wide; 200 are free, so height decides: the frame is 150 x 300 at x 35 and the scale is 1.5.
// An empty page size returns early, before the divisions.
void RectSelectWidget::fit()
{
    if (m_pageSize.width() <= 0 || m_pageSize.height() <= 0)
        return;
    const float w = width();
    const float h = height();
    const float aw = w - 2 * m_margin;
    const float ah = h - 2 * m_margin;
    const float pw = m_pageSize.width();
    const float ph = m_pageSize.height();
    const float fw = ah * pw / ph;
    if (aw < fw) {
        m_pageFrame = QRectF(m_margin, (h - aw * ph / pw) / 2, aw, aw * ph / pw);
        m_scale = aw / pw;
    } else {
        m_pageFrame = QRectF((w - fw) / 2, m_margin, fw, ah);
        m_scale = fw / pw;
    }
}

void RectSelectWidget::updateSelectGeometry()
{
    // m_moveOffset is the distance of a move still under way; m_selection takes it in on release.
    // The checks below shift the frame into the page without changing its size.
    QRectF frame(m_pageFrame.x() + m_scale * m_selection.x() + m_moveOffset.x(),
                 m_pageFrame.y() + m_scale * m_selection.y() + m_moveOffset.y(), m_scale * m_selection.width(),
                 m_scale * m_selection.height());
    if (frame.left() < m_pageFrame.left())
        frame.moveLeft(m_pageFrame.left());
    if (frame.right() > m_pageFrame.right())
        frame.moveRight(m_pageFrame.right());
    if (frame.top() < m_pageFrame.top())
        frame.moveTop(m_pageFrame.top());
    if (frame.bottom() > m_pageFrame.bottom())
        frame.moveBottom(m_pageFrame.bottom());
    m_selectionFrame = frame;

    const QRectF& p = m_pageFrame;
    const QRectF& s = frame;
    // The four shades cover the page around the selection without overlapping, since a translucent
    // brush would show darker wherever two met.
    m_shades[0] = QRectF(p.left(), p.top(), p.width(), s.top() - p.top());
    m_shades[1] = QRectF(s.right(), s.top(), p.right() - s.right(), p.bottom() - s.top());
    m_shades[2] = QRectF(p.left(), s.bottom(), s.right() - p.left(), p.bottom() - s.bottom());
    m_shades[3] = QRectF(p.left(), s.top(), s.left() - p.left(), s.height());

    const double cx = s.left() + s.width() / 2;
    const double cy = s.top() + s.height() / 2;
    m_handles = {QPoint(int(s.left()), int(s.top())),  QPoint(int(cx), int(s.top())),
                 QPoint(int(s.right()), int(s.top())), QPoint(int(s.right()), int(cy)),
                 QPoint(int(s.right()), int(s.bottom())), QPoint(int(cx), int(s.bottom())),
                 QPoint(int(s.left()), int(s.bottom())), QPoint(int(s.left()), int(cy))};
}

void RectSelectWidget::updateCursorMode(const QPoint& position)
{
    static const Qt::CursorShape handleCursors[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                     Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                     Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    // Handles are tested before the areas, because they straddle the frame's edge and may reach
    // outside the page. On a tiny selection the lowest index wins.
    for (int i = 0; i < m_handles.size(); ++i) {
        if (qAbs(m_handles[i].x() - position.x()) <= kHandleReach && qAbs(m_handles[i].y() - position.y()) <= kHandleReach) {
            m_mode = qint8(i);
            setCursor(handleCursors[i]);
            return;
        }
    }
    if (m_pageFrame.contains(position)) {
        if (m_selectionFrame.contains(position)) {
            m_mode = Move;
            setCursor(Qt::SizeAllCursor);
        } else {
            m_mode = OnPage;
            setCursor(QCursor(QPixmap(QStringLiteral(":/DialogBase/Cursor_Clip.png"))));
        }
        return;
    }
    m_mode = OffPage;
    setCursor(Qt::ArrowCursor);
}

void RectSelectWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pixmap.isNull())
        return;
    const QPoint position = rounded(event->localPos());
    // The mode is worked out again at the press position, so it does not rest on an earlier move
    // event.
    updateCursorMode(position);
    if (m_mode == OffPage || m_mode == Idle)
        return;
    if (m_mode == OnPage) {
        if (!m_pageFrame.contains(position))
            return;
        // A click on the page outside the selection selects the whole page and starts no drag. The
        // mode is then refreshed, as the pointer now lies inside the selection.
        m_selection = QRectF(QPointF(0, 0), m_pageSize);
        emit rectChange(m_selection);
        updateSelectGeometry();
        update();
        updateCursorMode(position);
        return;
    }
    m_pressed = true;
    // Resizing measures from this copy, so limiting one step does not carry over into the next.
    m_pressSelection = m_selection;
    m_pressPos = position;
}

// A move records just the offset. A resize adds the limited distance, in page units, to the edges
// held at the press. With scale 1.5, a frame 150 wide and the left edge at 20, dx may run from -30
// to 120: -60 becomes -30 and the edge stops at 0. If the right edge is at 60, dx 90 takes the
// left one to 80, and normalizing gives 60 to 80.
void RectSelectWidget::dragTo(const QPoint& position)
{
    int dx = position.x() - m_pressPos.x();
    int dy = position.y() - m_pressPos.y();
    if (m_mode == Move) {
        m_moveOffset = QPoint(dx, dy);
        return;
    }
    const QRectF& at = m_pressSelection;
    const double frameWidth = m_pageFrame.width();
    const double frameHeight = m_pageFrame.height();
    const Edges edges = edgesOf(m_mode);
    double left = at.left(), right = at.right(), top = at.top(), bottom = at.bottom();
    if (edges.left)
        left = at.left() + limited(dx, -m_scale * at.left(), frameWidth - m_scale * at.left()) / m_scale;
    if (edges.right)
        right = at.right() + limited(dx, -m_scale * at.right(), frameWidth - m_scale * at.right()) / m_scale;
    if (edges.top)
        top = at.top() + limited(dy, -m_scale * at.top(), frameHeight - m_scale * at.top()) / m_scale;
    if (edges.bottom)
        bottom = at.bottom() + limited(dy, -m_scale * at.bottom(), frameHeight - m_scale * at.bottom()) / m_scale;
    // An edge may pass the opposite one.
    m_selection = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
}

void RectSelectWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = rounded(event->localPos());
    // During a drag the mode stays as pressed, even when the pointer crosses another handle.
    if (!m_pressed) {
        if (!m_pixmap.isNull())
            updateCursorMode(position);
        return;
    }
    dragTo(position);
    updateSelectGeometry();
    update();
}

void RectSelectWidget::mouseReleaseEvent(QMouseEvent*)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_mode == Move && m_scale > 0) {
        // The pixel offset becomes page units: 30 pixels at scale 1.5 move the selection by 20.
        // The limits below then shift it back onto the page at its full size.
        m_selection.translate(m_moveOffset.x() / m_scale, m_moveOffset.y() / m_scale);
        // Cleared before updateSelectGeometry() runs, or the distance would count twice.
        m_moveOffset = QPoint();
        if (m_selection.x() < 0)
            m_selection.moveLeft(0);
        if (m_selection.right() > m_pageSize.width())
            m_selection.moveLeft(m_pageSize.width() - m_selection.width());
        if (m_selection.y() < 0)
            m_selection.moveTop(0);
        if (m_selection.bottom() > m_pageSize.height())
            m_selection.moveTop(m_pageSize.height() - m_selection.height());
    }
    emit rectChange(m_selection);
    updateSelectGeometry();
    update();
}

void RectSelectWidget::paintEvent(QPaintEvent*)
{
    if (m_pixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(m_pageFrame, m_pixmap, QRectF(m_pixmap.rect()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 30, 30, 100));
    for (const QRectF& shade : m_shades)
        painter.drawRect(shade);
    QPen pen(Qt::blue, 1);
    pen.setDashPattern({5, 3, 5, 3});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_selectionFrame);
    // Points take their size from the pen, so the default square cap draws the handles as squares
    // 8 wide.
    pen.setWidth(8);
    painter.setPen(pen);
    painter.drawPoints(m_handles.constData(), m_handles.size());
}

void RectSelectWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_pixmap.isNull())
        return;
    // The selection is in page units, so a new size needs just the mapping and what is derived
    // from it.
    fit();
    updateSelectGeometry();
}
