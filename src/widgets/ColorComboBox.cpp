/*
 * A colour box showing a swatch and a name, which opens a palette menu when pressed. The palette
 * is built afresh on each press from the theme and standard tables, and a pick ends in
 * setCurrentColor, which updates the display, remembers the previous colour and sends the signals.
 * Menus and dialogs run nested event loops in which the box can be destroyed, so the palette's
 * handlers check a QPointer to it before they use it.
 */
#include "widgets/ColorComboBox.h"

#include "widgets/Layouts.h"
#include "widgets/Menu.h"
#include "widgets/WidgetResources.h"

#include <QColorDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

ColorComboBox::ColorComboBox(QWidget* parent) : QFrame(parent)
{
    initWidgetResources();
    m_swatch = new QFrame(this);
    m_swatch->setFixedSize(12, 12);
    m_nameLabel = new QLabel(this);
    // Room for the widest name it shows, a colour's "#RRGGBB" or "透明色".
    m_nameLabel->setMinimumWidth(qMax(m_nameLabel->fontMetrics().horizontalAdvance(QStringLiteral("#DDDDDD")),
                                      m_nameLabel->fontMetrics().horizontalAdvance(tr("透明色"))));
    m_dropDown = new QLabel(this);
    m_dropDown->setFixedSize(16, 16);
    m_dropDown->setObjectName(QStringLiteral("dropDown"));

    auto* layout = new HBoxLayout(this, 8, QMargins(8, 0, 8, 0));
    layout->addWidget(m_swatch, 0);
    layout->addWidget(m_nameLabel, 1);
    layout->addWidget(m_dropDown, 0);

    // Gives the box a defined start, shown as "#808080". Nobody can be connected during
    // construction, so the signals of this call reach no listener.
    setCurrentColor(QColor(128, 128, 128));
}

ColorComboBox::~ColorComboBox() = default;

// Each inner vector is one palette column from top to bottom, not a row; showPalette picks the
// borders by the position in it. The table is built on the first call, and the reference stays
// valid afterwards.
const QVector<QVector<QColor>>& ColorComboBox::themeColors()
{
    static const QVector<QVector<QColor>> colors = [] {
        const char* table[10][6] = {
            {"#FFFFFF", "#F2F2F2", "#D8D8D8", "#BFBFBF", "#A5A5A5", "#7F7F7F"},
            {"#000000", "#7F7F7F", "#595959", "#3F3F3F", "#262626", "#0C0C0C"},
            {"#EEECE1", "#DDD9C3", "#C4BD97", "#938953", "#494429", "#1D1B10"},
            {"#1F497D", "#C6D9F0", "#8DB3E2", "#548DD4", "#17365D", "#0F243E"},
            {"#4F81BD", "#DBE5F1", "#B8CCE4", "#95B3D7", "#366092", "#244061"},
            {"#C0504D", "#F2DCDB", "#E5B9B7", "#D99694", "#953734", "#632435"},
            {"#9BBB59", "#EBF1DD", "#D7E3BC", "#C3D69B", "#76923C", "#4F6128"},
            {"#8064A2", "#E5E0EC", "#CCC1D9", "#B2A1C7", "#5F497A", "#3F3151"},
            {"#4BACC6", "#DBEEF3", "#B7DDE8", "#92CDDC", "#31859B", "#205867"},
            {"#F79646", "#FDEADA", "#FBD5B5", "#FAC08F", "#E36C09", "#974806"},
        };
        QVector<QVector<QColor>> result;
        for (const auto& column : table) {
            QVector<QColor> colours;
            for (const char* name : column)
                colours.append(QColor(QLatin1String(name)));
            result.append(colours);
        }
        return result;
    }();
    return colors;
}

const QVector<QColor>& ColorComboBox::standardColors()
{
    static const QVector<QColor> colors = {
        QColor("#C00000"), QColor("#FF0000"), QColor("#FFC000"), QColor("#FFFF00"), QColor("#92D050"),
        QColor("#00B050"), QColor("#00B0F0"), QColor("#0070C0"), QColor("#002060"), QColor("#7030A0"),
    };
    return colors;
}

// Each arg() fills the lowest placeholder still left, so the calls must stay in the order %1 to
// %7. %6 and %7 appear twice, as minimum and maximum, which fixes the height. The side borders add
// 2 px to the 12 px width, making a cell 14 px wide.
QString ColorComboBox::cellStyleSheet(const QColor& color, int top, int bottom, int height, int hoverHeight)
{
    return QStringLiteral("QPushButton {background-color:rgb(%1,%2,%3);border-top:%4px solid #e2e4e7;"
                          "border-left:1px solid #e2e4e7;border-bottom:%5px solid #e2e4e7;"
                          "border-right:1px solid #e2e4e7;min-width:12px;max-width:12px;min-height:%6px;"
                          "max-height:%6px;}QPushButton:hover {border:2px 2px 2px 2px;"
                          "border-image:url(:/ColorComboBox/color_item_h.png) 2 2 2 2;min-width:10px;"
                          "max-width:10px;min-height:%7px;max-height:%7px;}")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(top)
        .arg(bottom)
        .arg(height)
        .arg(hoverHeight);
}

// Border and content always add up to 14 px: b = 0 gives height 14, b = 1 gives 13 plus a 1 px
// bottom border.
QPushButton* ColorComboBox::createColorCell(const QColor& color, int b, QWidget* parent)
{
    auto* cell = new QPushButton(parent);
    cell->setStyleSheet(cellStyleSheet(color, 0, b, 14 - b, b + 8));
    return cell;
}

void ColorComboBox::setTransparentEnabled(bool enabled)
{
    m_transparentEnabled = enabled;
}

// Returns the label as shown: "#RRGGBB" in capitals, or the translated word for transparent, which
// cannot be parsed back into a colour.
QString ColorComboBox::colorName() const
{
    return m_nameLabel->text();
}

void ColorComboBox::setCurrentColor(const QColor& color)
{
    // Setting the same colour again is silent: no signal goes out, and m_lastColor keeps its
    // value.
    if (color == m_currentColor)
        return;
    // Only alpha 0 counts as transparent. A half-transparent colour is shown opaque, since name()
    // leaves the alpha out.
    if (color.alpha() != 0) {
        m_swatch->setStyleSheet(
            QStringLiteral("background: %1; border: 1px solid black; max-width: 12px; max-height: 12px;")
                .arg(color.name()));
        m_nameLabel->setText(color.name().toUpper());
    } else {
        m_swatch->setStyleSheet(
            QStringLiteral("background: transparent; border: 1px solid black; max-width: 12px; max-height: 12px;"));
        m_nameLabel->setText(tr("透明色"));
    }
    // Both members are updated before the signals, so a slot that reads the box already finds the
    // new colour.
    m_lastColor = m_currentColor;
    m_currentColor = color;
    emit colorSelected(color);
    emit colorChanged(m_lastColor, m_currentColor);
}

void ColorComboBox::mousePressEvent(QMouseEvent*)
{
    // A plain frame has no click signal, so the press itself opens the palette, whichever button
    // it was.
    setFocus(Qt::OtherFocusReason);
    showPalette();
}

void ColorComboBox::showPalette()
{
    auto* popup = new QMenu(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ColorComboBox> self(this);

    auto* layout = new VBoxLayout(popup, 1, 0);

    auto* themeTitle = new QLabel(tr("主题颜色"), popup);
    themeTitle->setObjectName(QStringLiteral("title"));
    layout->addWidget(themeTitle);

    // The popup is the connection's context, so the handler goes away with the menu. The colour is
    // captured by value, as the loop's reference does not outlive its pass.
    auto addCell = [this, popup, self](QPushButton* cell, const QColor& color) {
        connect(cell, &QPushButton::clicked, popup, [this, self, popup, color] {
            if (!self)
                return;
            setCurrentColor(color);
            popup->hide();
            // Picking the colour that is already current is still reported: setCurrentColor
            // returns early for it, and this signal is then the only one.
            emit colorSelected(color);
        });
    };

    // Created without a parent; addLayout below hands it to the popup's layout.
    auto* themeGrid = new HBoxLayout(nullptr, 3, 3);
    for (const QVector<QColor>& column : themeColors()) {
        auto* columnLayout = new VBoxLayout(nullptr, 0, 0);
        for (int row = 0; row < column.size(); ++row) {
            const QColor& color = column[row];
            QPushButton* cell = nullptr;
            // Each cell comes to 14 px with its borders. The top cell stands alone and has both (1
            // + 12 + 1). The five below form one strip: row 1 draws the top edge (1 + 13), row 5
            // the bottom edge (13 + 1), and the rows between draw neither (14).
            switch (row) {
            case 0:
                cell = new QPushButton(popup);
                cell->setStyleSheet(cellStyleSheet(color, 1, 1, 12, 10));
                break;
            case 1:
                cell = new QPushButton(popup);
                cell->setStyleSheet(cellStyleSheet(color, 1, 0, 13, 9));
                break;
            case 5:
                cell = new QPushButton(popup);
                cell->setStyleSheet(cellStyleSheet(color, 0, 1, 13, 9));
                break;
            default:
                cell = createColorCell(color, 0, popup);
                break;
            }
            addCell(cell, color);
            columnLayout->addWidget(cell);
            // The gap sets the base colour apart from the strip of its shades.
            if (row == 0)
                columnLayout->addSpacing(3);
        }
        themeGrid->addLayout(columnLayout);
    }
    layout->addLayout(themeGrid);

    auto* standardTitle = new QLabel(tr("标准颜色"), popup);
    standardTitle->setObjectName(QStringLiteral("title"));
    layout->addWidget(standardTitle);

    auto* standardRow = new HBoxLayout(nullptr, 3, 3);
    for (const QColor& color : standardColors()) {
        auto* cell = new QPushButton(popup);
        cell->setStyleSheet(cellStyleSheet(color, 1, 1, 12, 10));
        addCell(cell, color);
        standardRow->addWidget(cell);
    }
    layout->addLayout(standardRow);

    auto* line = new QLabel(popup);
    line->setObjectName(QStringLiteral("line"));
    layout->addWidget(line);

    // Read on each opening, so setTransparentEnabled takes effect the next time the palette is
    // shown.
    if (m_transparentEnabled) {
        auto* transparent = new QPushButton(tr("透明色"), popup);
        transparent->setObjectName(QStringLiteral("transparentColor"));
        connect(transparent, &QPushButton::clicked, popup, [this, self, popup] {
            if (!self)
                return;
            emit transparentColorSelected(m_currentColor);
            setCurrentColor(QColor(Qt::transparent));
            popup->hide();
        });
        layout->addWidget(transparent);
    }

    auto* more = new QPushButton(tr("其他颜色"), popup);
    more->setObjectName(QStringLiteral("moreColors"));
    connect(more, &QPushButton::clicked, popup, [self] {
        if (!self)
            return;
        // Has no parent on purpose: if the box were its parent and were destroyed during exec, it
        // would delete this stack object.
        QColorDialog dialog(self->m_currentColor, nullptr);
        const int result = dialog.exec();
        // The box may have gone while the dialog ran.
        if (self && result == QDialog::Accepted)
            self->setCurrentColor(dialog.selectedColor());
    });
    layout->addWidget(more);

    // The guard becomes null if the menu has already been deleted, by closing or together with the
    // box. After popupBelow only the guard is used and no member, because the box itself may be
    // gone by then.
    QPointer<QMenu> guard(popup);
    Menu::popupBelow(popup, this);
    // Hiding ends the menu's loop without closing it; delete it either way.
    if (guard)
        guard->deleteLater();
}
