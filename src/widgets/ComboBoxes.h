#pragma once

#include <QComboBox>
#include <QStringList>

// Moves a combo box's open pop-up down by drop pixels and back inside the box's window where
// it would stand past the window's right or left edge.
void placeComboPopup(QComboBox* box, int drop);

// Combo box whose pop-up drops 2 pixels lower and stays inside its window.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
};

// Combo box that shows pictures instead of text; base of the border-style and line-end
// pickers.
class PixmapComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // One picture per path, each turned by rotation degrees when that is not 0.
    void setPixmaps(const QStringList& pixmapPaths, int rotation);

signals:
    void indexSelected(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
};
