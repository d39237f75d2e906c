#pragma once

#include <QDialog>
#include <QPoint>

class QFrame;
class QLabel;
class QToolButton;

// Frameless dialog base of the larger feature dialogs: a shadowed card ("shadowFrame"), a
// close button in the top-right corner and an optional centred title. The user drags the
// dialog by its top band.
class MoveDialogBase : public QDialog {
    Q_OBJECT
public:
    MoveDialogBase(QWidget* parent, int dragBandHeight);
    ~MoveDialogBase() override;

    void setTitle(const QString& title);
    void raiseCloseButton();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The window the dialog belongs over takes the keys again.
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    QToolButton* m_closeButton = nullptr;
    int m_dragBandHeight;
    QPoint m_lastCursorPos;
    bool m_dragging = false;
    QFrame* m_shadowFrame = nullptr;
};
