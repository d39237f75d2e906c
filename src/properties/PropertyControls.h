// The editors that the properties panel's rows are made of: pictures of border styles and
// line ends, font pickers, and the opacity slider with its percent field.
#pragma once

#include "widgets/ComboBoxes.h"
#include "widgets/StyledControls.h"

#include <QFontComboBox>
#include <QSlider>

class QLabel;

// The picker of the border style: solid, six dash patterns and, when offered, the cloud.
class BorderStyleComboBox : public PixmapComboBox {
    Q_OBJECT
public:
    enum BorderStyle { Solid = 0, Dash1, Dash2, Dash3, Dash4, Dash5, Dash6, Cloud };

    BorderStyleComboBox(bool withCloud, QWidget* parent);
};

// 0 the start of a line, 1 its end.
enum LineEndPointRole { LineEndStart = 0, LineEndFinish = 1 };

namespace LineEndPointStyle {
// The engine's line-ending codes, in the order of the picker.
enum Style { Butt = 0, Circle, Close, Diamond, Arrow, CloseReverse, Reverse, Slash, Square, None };
} // namespace LineEndPointStyle

// The picker of one end of a line; the end row shows the start pictures turned around.
class LineEndPointStyleComboBox : public PixmapComboBox {
    Q_OBJECT
public:
    LineEndPointStyleComboBox(LineEndPointRole role, QWidget* parent);
};

// Its pop-up, wider than the box, stays inside the window. It lists each installed family once,
// by the name a user reads (no foundry suffix), and shows the family of the current font.
class FontFamilyComboBox : public QFontComboBox {
    Q_OBJECT
public:
    explicit FontFamilyComboBox(QWidget* parent);
    void showPopup() override;

private:
    void fillFamilies();
    void showFamily(const QFont& font);
};

// Item index = bold/italic kind.
class FontStyleComboBox : public ComboBox {
    Q_OBJECT
public:
    explicit FontStyleComboBox(QWidget* parent);
};

// The 21 sizes offered; currentSizeChanged follows the current item.
class FontSizeComboBox : public ComboBox {
    Q_OBJECT
public:
    explicit FontSizeComboBox(QWidget* parent);
    static const QVector<float>& sizes();
    static QString sizeText(float size);

signals:
    void currentSizeChanged(float size);
};

// Image resolutions in dots per inch: "96", "200", "300"; the first is current at first.
class PhotoDpiComboBox : public ComboBox {
    Q_OBJECT
public:
    explicit PhotoDpiComboBox(QWidget* parent);
};

// Line edit for an integer percentage with a "%" label ("percent") pinned inside its right edge.
class PercentLineEdit : public LineEdit {
    Q_OBJECT
public:
    PercentLineEdit(QWidget* parent, int labelWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_percent = nullptr;
};

class Slider : public QSlider {
    Q_OBJECT
public:
    Slider(Qt::Orientation orientation, QWidget* parent);
};
