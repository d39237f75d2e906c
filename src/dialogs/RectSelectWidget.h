#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QSizeF>
#include <QVector>
#include <QWidget>

// A page image with a selection (points, the displayed page, y down) that the mouse drags by
// its eight handles or moves as a whole; a click on the page outside it selects the page.
class RectSelectWidget : public QWidget {
    Q_OBJECT
public:
    explicit RectSelectWidget(QWidget* parent);
    ~RectSelectWidget() override;

    void setPixmap(const QPixmap& pixmap, const QSizeF& pageSize);
    void setSelectRect(const QRectF& rect);
    QRectF selectRect() const { return m_selection; }
    QRectF pageFrame() const { return m_pageFrame; }
    QRectF selectionFrame() const { return m_selectionFrame; }
    QVector<QPoint> handles() const { return m_handles; }

signals:
    void rectChange(QRectF rect);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum Mode : qint8 { Move = 8, OnPage = 9, OffPage = 10, Idle = 20 };

    void fit();
    void updateSelectGeometry();
    void updateCursorMode(const QPoint& position);
    void dragTo(const QPoint& position);

    qint8 m_mode = Idle;
    QPixmap m_pixmap;
    QSizeF m_pageSize = QSizeF(-1, -1);
    QRectF m_selection;
    QRectF m_pressSelection;
    QRectF m_pageFrame;
    float m_margin = 5;
    float m_scale = 1;
    QRectF m_selectionFrame;
    QRectF m_shades[4];
    QVector<QPoint> m_handles;
    bool m_pressed = false;
    QPoint m_pressPos;
    QPoint m_moveOffset;
};
