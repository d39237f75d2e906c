#pragma once

#include <QColor>
#include <QFrame>

class QMenu;
class QPushButton;
class QWidget;

// Colour button of the watermark editor: a click opens a pop-up grid of theme and standard
// colours (optionally the transparent colour) and a "more colours" dialog.
class ColorBox : public QFrame {
    Q_OBJECT
public:
    ColorBox(QWidget* parent, bool allowTransparent);

    void setColor(const QColor& color);
    QColor color() const;

    // Opens the pop-up below `anchor` (above and right-aligned where the desktop ends) and runs it.
    void showPopup(QWidget* anchor);

    // Where the 175 x 227 pop-up goes for an anchor at `anchor` (global) on `desktop`.
    static QRect popupRect(const QRect& anchor, const QRect& desktop);

signals:
    void currentTriggered();
    void triggered();


private slots:
    void onMoreColors();

private:
    QPushButton* createColorCell(QMenu* popup, const QColor& color, int top, int bottom);

    QPushButton* m_button = nullptr;
    QColor m_color = QColor(128, 128, 128, 255);
    bool m_allowTransparent = false;
};
