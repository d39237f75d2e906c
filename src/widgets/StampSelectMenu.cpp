/*
 * Builds the picker once, in the constructor, and then only places and runs it. Each section gets
 * its grid from addSection, and addTile drops the tiles into it by running index and ties each
 * click to stampSelected. A tile and the signal share one stamp record, so what the tile writes
 * into it while painting reaches the receiver too. The tile cache is told the current custom list
 * before a custom tile can ask it for a picture.
 */
#include "widgets/StampSelectMenu.h"

#include "annotation/StampProvider.h"
#include "app/CustomStampSettings.h"
#include "widgets/StampTileCache.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One row of the built-in tables below. The name is read as Latin-1 and has to stay plain ASCII,
// while the caption is read as UTF-8 and is the text drawn on the tile.
struct StampTile {
    const char* name;
    const char* caption;
    QColor color;
};

const QColor kGreen(107, 171, 19);
const QColor kRed(210, 86, 84);
const QColor kBlue(84, 167, 210);

constexpr int kColumns = 3;
// The menu's border, drawn by its style, stays uncovered.
constexpr int kBorder = 1;
// Room kept between the menu and the edge of the screen it is moved away from.
constexpr int kScreenMargin = 10;

} // namespace

StampSelectMenu::StampSelectMenu(QWidget* parent) : Menu(parent)
{
    setObjectName(QStringLiteral("StampSelectMenu"));
    // The size is settled here, so execBelow can reckon with width() before the menu has been
    // shown; content that is taller scrolls.
    setFixedSize(800, 570);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the view instead of keeping its own size hint.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("scrollArea"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(10, 10, 10, 10);

    const QJsonArray custom = CustomStampSettings::instance()->customStamps();
    // Tiles decoded for an earlier menu serve while the list is the same.
    StampTileCache::instance().useFor(custom);
    if (!custom.isEmpty()) {
        // Each tile places its own record's picture, also where records share a name.
        StampProvider::instance()->addCustomStamps(custom);
        const QStringList keys = StampProvider::customStampKeys(custom);
        // The row count is rounded up: 3 stamps give 5 / 3 = 1 row, 4 stamps give 6 / 3 = 2.
        QGridLayout* grid = addSection(layout, QStringLiteral("自定义"), 50, (custom.size() + kColumns - 1) / kColumns);
        for (int i = 0; i < custom.size(); ++i) {
            const QJsonObject record = custom.at(i).toObject();
            // Decoded at the tile's size once shown. A picture that cannot be read gives an
            // empty tile; its stamp draws nothing.
            auto* tile = new StampCustomizeWidget(keys.at(i), QPixmap(), this);
            tile->setPictureFile(record.value(QStringLiteral("path")).toString());
            addTile(grid, i, tile, tile->stampData());
        }
    }

    static const StampTile standard[] = {
        {"Approve", "已批准", kGreen},
        {"Not Approve", "未批准", kRed},
        {"Draft", "草稿", kBlue},
        {"Final", "终稿", kGreen},
        {"Completed", "已完成", kGreen},
        {"Confidential", "机密", kRed},
        {"For Public Release", "公开发布", kBlue},
        {"Not For Public Release", "不公开发布", kRed},
        {"For Comment", "请注释", kBlue},
        {"Void", "无效", kRed},
        {"Preliminary Results", "初步结果", kBlue},
        {"Information Only", "仅供参考", kBlue},
    };
    QGridLayout* grid = addSection(layout, QStringLiteral("标准商务"), 50, 4);
    int index = 0;
    for (const StampTile& entry : standard) {
        auto* tile = new StampStandardWidget(QString::fromLatin1(entry.name), QString::fromUtf8(entry.caption),
                                             entry.color, this);
        addTile(grid, index++, tile, tile->stampData());
    }

    static const StampTile dynamic[] = {
        {"Revised", "已修订", kRed},
        {"Reviewed", "已审阅", kBlue},
        {"Received", "已收到", kBlue},
        {"Authorized", "已批准", kGreen},
    };
    grid = addSection(layout, QStringLiteral("动态"), 55, 4);
    index = 0;
    for (const StampTile& entry : dynamic) {
        // The empty text makes the tile compose its own line from the user's name and the current
        // time. That happens while the menu is built, so the stamp carries this moment and not
        // that of the click.
        auto* tile = new StampDynamicWidget(QString::fromLatin1(entry.name), QString::fromUtf8(entry.caption),
                                            QString(), entry.color, this);
        addTile(grid, index++, tile, tile->stampData());
    }
    // Takes up spare height, so that the sections stay together at the top.
    layout->addStretch();
    scroll->setWidget(content);
}

StampSelectMenu::~StampSelectMenu() = default;

// Appends a heading and an empty grid to the layout and returns the grid for addTile to fill. The
// layout takes ownership of the grid. Minimum row heights are set beforehand, so a row does not
// shrink to what its tiles ask for.
QGridLayout* StampSelectMenu::addSection(QVBoxLayout* layout, const QString& heading, int rowHeight, int rows)
{
    auto* label = new QLabel(heading, this);
    label->setObjectName(QStringLiteral("stampSectionLabel"));
    layout->addWidget(label);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 30, 0);
    grid->setHorizontalSpacing(30);
    grid->setVerticalSpacing(5);
    // Three columns need 3 * 170 + 2 * 30 + 30 = 600 pixels, which fits the 778 that border and
    // margins leave of the menu's 800.
    for (int column = 0; column < kColumns; ++column)
        grid->setColumnMinimumWidth(column, 170);
    for (int row = 0; row < rows; ++row)
        grid->setRowMinimumHeight(row, rowHeight);
    layout->addLayout(grid);
    return grid;
}

// Fills row by row: index 4 lands in row 1, column 1. The lambda holds its own reference to the
// record, so the data stays valid for the receiver independently of the tile.
void StampSelectMenu::addTile(QGridLayout* grid, int index, StampWidgetBase* tile, const IStampDataBase::Ptr& data)
{
    grid->addWidget(tile, index / kColumns, index % kColumns);
    connect(tile, &StampWidgetBase::clicked, this, [this, data] {
        // Hidden first, so that slots called directly by the signal no longer find the menu on the
        // screen.
        hide();
        emit stampSelected(data);
    });
}

void StampSelectMenu::execBelow(QWidget* anchor)
{
    // Without an anchor the menu opens at the mouse. A point on no screen is used unchanged.
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    // Kept on the screen, clear of its edge, where the button sits near its right edge.
    if (QScreen* screen = QGuiApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919 the
        // largest x is 1920 - 10 - 800 = 1110, so a button at 1500 opens the menu at 1110. The
        // left limit is applied last and wins where the screen is too narrow for both.
        at.setX(qMax(area.left() + kScreenMargin, qMin(at.x(), area.right() + 1 - kScreenMargin - width())));
    }
    move(at);
    exec(at);
}
