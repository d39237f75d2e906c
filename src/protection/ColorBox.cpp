/*
 * Shows the current colour on a button and lets the user pick another from a pop-up that is built
 * anew for each opening. Both ways of picking, a grid cell and the colour dialog, end in
 * setColor() followed by triggered(), while setColor() alone restyles the button without a signal.
 * showPopup() lays out the static colour table, asks popupRect() for a place and blocks in exec()
 * until the pop-up closes.
 */
#include "protection/ColorBox.h"

#include "protection/ProtectionResources.h"
#include "protection/PushButtonFactory.h"
#include "widgets/Choosers.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The width is the sum of the theme grid: pop-up margins 2 x 1, row margins 2 x 3, ten cells of 14
// and nine gaps of 3, so 2 + 6 + 140 + 27 = 175. The pop-up gets a fixed size, so a change to one
// of these parts needs a new width here.
constexpr int kPopupWidth = 175;
constexpr int kPopupHeight = 227;

// themeColumns is stored column by column, top cell first, because showPopup() builds one vertical
// layout for each inner list.
struct ColorTable {
    QList<QList<QColor>> themeColumns;
    QList<QColor> standard;
};

// Built on the first call and kept until the program ends, so callers may hold the returned
// reference.
const ColorTable& colorTable()
{
    static const ColorTable table = [] {
        const char* const theme[10][6] = {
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
        const char* const standard[10] = {"#C00000", "#FF0000", "#FFC000", "#FFFF00", "#92D050",
                                          "#00B050", "#00B0F0", "#0070C0", "#002060", "#7030A0"};
        ColorTable t;
        for (const auto& column : theme) {
            QList<QColor> colors;
            for (const char* name : column)
                colors << QColor(QLatin1String(name));
            t.themeColumns << colors;
        }
        for (const char* name : standard)
            t.standard << QColor(QLatin1String(name));
        return t;
    }();
    return table;
}

QHBoxLayout* colorRow()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(3);
    return row;
}

QLabel* popupLabel(QMenu* popup, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, popup);
    label->setObjectName(name);
    return label;
}

} // namespace

ColorBox::ColorBox(QWidget* parent, bool allowTransparent)
    : QFrame(parent)
    , m_allowTransparent(allowTransparent)
{
    initProtectionResources();
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(6, 6, 6, 6);
    m_button = createPushButton(QString(), this, layout);
    m_button->setFocusPolicy(Qt::NoFocus);
    // Connections run in the order they are made, so currentTriggered() goes out before
    // showPopup() blocks in exec().
    connect(m_button, &QPushButton::clicked, this, &ColorBox::currentTriggered);
    connect(m_button, &QPushButton::clicked, this, [this] { showPopup(this); });
    // Sets the button's style sheet, so m_button has to exist by now.
    setColor(QColor(128, 128, 128, 255));
    setStyleSheet(QStringLiteral("QPushButton#more {border: 2px solid \tblack;}"
                                 "QPushButton#more:hover {border: 2px solid \t#FF8C00;}"));
}

void ColorBox::setColor(const QColor& color)
{
    m_color = color;
    m_button->setStyleSheet(QStringLiteral("QPushButton{background-color:rgba(%1,%2,%3,%4);}")
                                .arg(color.red())
                                .arg(color.green())
                                .arg(color.blue())
                                .arg(color.alpha()));
}

QColor ColorBox::color() const
{
    return m_color;
}

// QRect's bottom() and right() are the last pixels inside, hence the - 1 terms. With a desktop
// ending at 1079 and an anchor from 1000 to 1029, the pop-up would reach 1029 + 226 = 1255, so its
// top becomes 1000 - 226 = 774 and its last row falls on the anchor's first. The horizontal case
// works alike and lines up the right edges.
QRect ColorBox::popupRect(const QRect& anchor, const QRect& desktop)
{
    int left = anchor.left();
    int top = anchor.bottom();
    if (desktop.bottom() < top + kPopupHeight - 1)
        top = anchor.top() - (kPopupHeight - 1);
    if (desktop.right() < left + kPopupWidth - 1)
        left = anchor.right() - (kPopupWidth - 1);
    return QRect(left, top, kPopupWidth, kPopupHeight);
}

void ColorBox::showPopup(QWidget* anchor)
{
    const ColorTable& table = colorTable();
    // The menu serves as a frame for widgets and has no actions, so picking a cell closes it only
    // because the cell's handler hides it.
    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("menu"));
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    layout->addWidget(popupLabel(popup, QStringLiteral("title"), tr("主题颜色")));
    auto* themeRow = colorRow();
    for (const QList<QColor>& column : table.themeColumns) {
        auto* cells = new QVBoxLayout;
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(0);
        for (int i = 0; i < column.size(); ++i) {
            // The first cell has a full frame and stands 3 pixels apart. The cells below it share
            // one frame: the second draws the top edge, the last draws the bottom edge and those
            // between draw neither.
            const int top = i <= 1 ? 1 : 0;
            const int bottom = (i == 0 || i == column.size() - 1) ? 1 : 0;
            cells->addWidget(createColorCell(popup, column.at(i), top, bottom));
            if (i == 0)
                cells->addSpacing(3);
        }
        themeRow->addLayout(cells);
    }
    layout->addLayout(themeRow);

    layout->addWidget(popupLabel(popup, QStringLiteral("title"), tr("标准颜色")));
    auto* standardRow = colorRow();
    for (const QColor& color : table.standard)
        standardRow->addWidget(createColorCell(popup, color, 1, 1));
    layout->addLayout(standardRow);

    if (m_allowTransparent) {
        auto* transparentRow = colorRow();
        // The zero alpha makes createColorCell() choose the style with the transparency picture,
        // and is also what setColor() receives on a click.
        QPushButton* cell = createColorCell(popup, QColor(255, 255, 255, 0), 0, 0);
        cell->setText(tr("透明色"));
        cell->setFixedSize(165, 20);
        transparentRow->addWidget(cell);
        layout->addLayout(transparentRow);
    }

    layout->addWidget(popupLabel(popup, QStringLiteral("line"), QString()));
    QPushButton* more = createPushButton(QStringLiteral("more"), this, layout, &ColorBox::onMoreColors);
    more->setText(tr("其它颜色.."));

    // The anchor is mapped to global coordinates because the desktop rectangle it is compared with
    // is global too.
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QRect rect = popupRect(anchorRect, QApplication::desktop()->availableGeometry(anchor));
    popup->setFixedSize(rect.size());
    popup->exec(rect.topLeft());
    // The pop-up is a child of this box, so without this each opening would leave one more menu
    // alive until the box goes.
    popup->deleteLater();
}

QPushButton* ColorBox::createColorCell(QMenu* popup, const QColor& color, int top, int bottom)
{
    auto* cell = new QPushButton(popup);
    if (color.alpha() != 0) {
        // Width and border add up to 14 in both states: 12 + 2 x 1 normally and 10 + 2 x 2 under
        // the pointer, so the columns do not move. The normal height is 14 less the borders drawn,
        // which keeps framed and unframed cells equally tall.
        cell->setStyleSheet(
            QStringLiteral("QPushButton {background-color:rgb(%1,%2,%3);border-top:%4px solid #e2e4e7;"
                           "border-left:1px solid #e2e4e7;border-bottom:%5px solid #e2e4e7;"
                           "border-right:1px solid #e2e4e7;min-width:12px;max-width:12px;"
                           "min-height:%6px;max-height:%6px;}"
                           "QPushButton:hover {border: 2px solid \t#FF8C00;min-width:10px;max-width:10px;"
                           "min-height:%7px;max-height:%7px;}")
                .arg(color.red())
                .arg(color.green())
                .arg(color.blue())
                .arg(top)
                .arg(bottom)
                .arg(14 - top - bottom)
                .arg(top + bottom + 8));
    } else {
        cell->setStyleSheet(
            QStringLiteral("QPushButton {background-color:rgba(%1,%2,%3,%4);background-clip: padding;"
                           "background-image: url(:/Watermark/Color_Transparent.png);"
                           "text-align: left center;padding-left: 26px;}"
                           "QPushButton:hover {border: 2px solid \t#FF8C00;}")
                .arg(color.red())
                .arg(color.green())
                .arg(color.blue())
                .arg(color.alpha()));
    }
    // The colour is stored first, so a receiver of triggered() that calls color() reads the new
    // one.
    connect(cell, &QPushButton::clicked, this, [this, popup, color] {
        setColor(color);
        popup->hide();
        emit triggered();
    });
    return cell;
}

void ColorBox::onMoreColors()
{
    // An invalid colour means the dialog was cancelled: the old colour stays and no signal is
    // sent.
    const QColor color = Choosers::color(m_color, this);
    if (!color.isValid())
        return;
    setColor(color);
    emit triggered();
}
