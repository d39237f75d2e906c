#pragma once

#include <QComboBox>
#include <QStringList>

// Combo box whose pop-up drops 2 pixels lower.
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
