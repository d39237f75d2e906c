#pragma once

#include <QColor>
#include <QFrame>
#include <QVector>

class QLabel;
class QPushButton;

// Compact colour chooser: a swatch, the colour's name and a drop-down arrow; a press opens a
// palette of theme and standard colours, an optional transparent entry and "其他颜色".
class ColorComboBox : public QFrame {
    Q_OBJECT
public:
    explicit ColorComboBox(QWidget* parent);
    ~ColorComboBox() override;

    void setTransparentEnabled(bool enabled);
    bool isTransparentEnabled() const { return m_transparentEnabled; }
    void setCurrentColor(const QColor& color);
    const QColor& currentColor() const { return m_currentColor; }
    const QColor& lastColor() const { return m_lastColor; }
    QString colorName() const;

    // Ten columns of a base colour and five tints.
    static const QVector<QVector<QColor>>& themeColors();
    static const QVector<QColor>& standardColors();
    // A palette cell with top border 0, bottom border b, height 14 - b, hover height b + 8.
    static QPushButton* createColorCell(const QColor& color, int b, QWidget* parent);
    static QString cellStyleSheet(const QColor& color, int top, int bottom, int height, int hoverHeight);

signals:
    void colorSelected(QColor color);
    void colorChanged(QColor lastColor, QColor currentColor);
    void transparentColorSelected(QColor lastColor);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showPalette();

    QFrame* m_swatch = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_dropDown = nullptr;
    bool m_transparentEnabled = false;
    QColor m_lastColor;
    QColor m_currentColor;
};
