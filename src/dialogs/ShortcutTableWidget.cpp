/*
 * Shows a fixed table of shortcut descriptions and key texts; the key sequences are only turned
 * into text, and no shortcut is registered here. The rows come from one static list, which the
 * constructor translates and copies into table items. Scrolling involves two bars: the table's own
 * one is hidden but still holds the range and the position, while the visible overlay mirrors it.
 * Signals in both directions keep the two values equal, and resizeEvent puts the overlay back at
 * the right edge.
 */
#include "dialogs/ShortcutTableWidget.h"

#include <QHeaderView>
#include <QKeySequence>
#include <QScrollBar>

namespace {

// One line of the table. The text pointers are not owned and must outlive the list, which string
// literals do.
struct ShortcutRow {
    const char* description;
    QKeySequence keys;
    // Shown instead of the keys' own text when set.
    const char* fixedText = nullptr;
};

// Builds the list on the first call and hands out the same one afterwards. The reference stays
// valid until the program ends, so callers may keep it instead of copying.
const QVector<ShortcutRow>& shortcutRows()
{
    // QT_TRANSLATE_NOOP only marks a text for translation and leaves it as it is; the constructor
    // looks it up with tr(). The context given here must therefore stay the class name, or the
    // lookup finds no translation. Rows appear in this order, and an action with two shortcuts
    // takes two rows, as saving does with Ctrl+S and Shift+F12.
    static const QVector<ShortcutRow> rows = {
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "打开在线帮助网页"), QKeySequence(Qt::Key_F1)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "弹出产品版本提示框"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_F11)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "弹出打开文档对话框"), QKeySequence(Qt::CTRL | Qt::Key_O)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "切换激活下一个文档"), QKeySequence(Qt::CTRL | Qt::Key_Tab)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "切换激活上一个文档"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "弹出查找面板"), QKeySequence(Qt::CTRL | Qt::Key_F)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "关闭当前文档"), QKeySequence(Qt::CTRL | Qt::Key_F4)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "保存当前文档"), QKeySequence(Qt::CTRL | Qt::Key_S)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "保存当前文档"), QKeySequence(Qt::SHIFT | Qt::Key_F12), "SHIFT+F12"},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "另存当前文档"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "撤销上一步操作"), QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "还原上一步撤销的操作"), QKeySequence(Qt::CTRL | Qt::Key_Y)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "跳转到打印文档界面（文件 -> 打印）"), QKeySequence(Qt::CTRL | Qt::Key_P)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "切换窗口最大化、还原状态"), QKeySequence(Qt::CTRL | Qt::Key_F10)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "页面真实比例，100%"), QKeySequence(Qt::CTRL | Qt::Key_0)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "适应页面宽度"), QKeySequence(Qt::CTRL | Qt::Key_1)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "适应高度"), QKeySequence(Qt::CTRL | Qt::Key_2)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "适应页面大小"), QKeySequence(Qt::CTRL | Qt::Key_3)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "放大页面比例"), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "缩小页面比例"), QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "进入或者退出全屏模式"), QKeySequence(Qt::Key_F11)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "单页连续模式"), QKeySequence(Qt::CTRL | Qt::Key_4)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "单页模式"), QKeySequence(Qt::CTRL | Qt::Key_5)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "双页连续模式"), QKeySequence(Qt::CTRL | Qt::Key_6)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "双页模式"), QKeySequence(Qt::CTRL | Qt::Key_7)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "向上滚动视图或跳转到下一页"), QKeySequence(Qt::Key_Up)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "向上滚动视图或跳转到下一页"), QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "向下滚动视图或跳转到下一页"), QKeySequence(Qt::Key_Down)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "向下滚动视图或跳转到下一页"), QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "向左滚动视图"), QKeySequence(Qt::Key_Left)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "向左滚动视图"), QKeySequence(Qt::CTRL | Qt::Key_Left)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "向右滚动视图"), QKeySequence(Qt::Key_Right)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "向右滚动视图"), QKeySequence(Qt::CTRL | Qt::Key_Right)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "跳到上一个视图"), QKeySequence(Qt::Key_PageUp)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "跳转到下一个视图"), QKeySequence(Qt::Key_PageDown)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "隐藏左边侧边栏"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "显示缩略图"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "显示书签"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_3)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "显示注释列表"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_4)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "显示附件列表"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_5)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "显示语义树"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_6)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "显示搜索列表"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_7)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "切换到下一个菜单标签页"), QKeySequence(Qt::Key_F6)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "切换到上一个菜单标签页"), QKeySequence(Qt::SHIFT | Qt::Key_F6)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "收起或者展开菜单"), QKeySequence(Qt::CTRL | Qt::Key_F1)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "切换到选择模式"), QKeySequence(Qt::CTRL | Qt::Key_T)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "切换到手型模式"), QKeySequence(Qt::CTRL | Qt::Key_H)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "退出各种临时编辑（添加）状态"), QKeySequence(Qt::Key_Escape)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加箭头注释"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_1)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加文本注释"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_2)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加线条注释"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_3)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加折线注释"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_4)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加椭圆注释"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_5)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加矩形注释"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_6)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加多边形注释"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_7)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加云注释"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_8)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加铅笔注释"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_P)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "使用橡皮擦"), QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_E)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "左旋转页面"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "右旋转页面"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "添加大纲"), QKeySequence(Qt::CTRL | Qt::Key_B)},
        {QT_TRANSLATE_NOOP("ShortcutTableWidget", "重命名选中大纲"), QKeySequence(Qt::Key_F2)},
    };
    return rows;
}

// The new item has no owner until setItem passes it to the table.
QTableWidgetItem* centredItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

ShortcutTableWidget::ShortcutTableWidget(QWidget* parent)
    : QTableWidget(parent)
{
    const QVector<ShortcutRow>& rows = shortcutRows();
    // Has to precede the column arithmetic below, which reads width(). The height is seven times
    // 56, the size of the header and six rows, less what the frame takes.
    setFixedSize(496, 392);
    setRowCount(rows.size());
    setColumnCount(2);

    // Hiding the bar does not disable it: it keeps its range and value, so the wheel and the arrow
    // keys still scroll the table and the overlay has something to follow.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();

    // Integer division rounds down: 496 * 3 / 5 is 297 and 496 * 2 / 5 is 198, together 495, so
    // the columns fit without horizontal scrolling, which has no visible bar.
    const int descriptionWidth = width() * 3 / 5;
    const int keyWidth = width() * 2 / 5;
    // Creates the header items that horizontalHeaderItem returns below; without this call, or
    // before setColumnCount, those would be null.
    setHorizontalHeaderLabels({tr("说明"), tr("热键")});
    // Fixed stops the user from dragging the column border; setColumnWidth still works from code.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeaderItem(0)->setSizeHint(QSize(descriptionWidth, 56));
    horizontalHeaderItem(1)->setSizeHint(QSize(keyWidth, 56));

    // A child of the table and not of its viewport, so it does not move with the rows. Being
    // created after the viewport, it is stacked above it.
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(QStringLiteral("verticalScrollBar"));

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setColumnWidth(0, descriptionWidth);
    setColumnWidth(1, keyWidth);

    for (int row = 0; row < rows.size(); ++row) {
        const ShortcutRow& shortcut = rows.at(row);
        setItem(row, 0, centredItem(tr(shortcut.description)));
        // fixedText is read as Latin-1, so it must not hold Chinese text. PortableText gives the
        // same spelling on every platform and in every language, for example "Ctrl+Shift+S"; the
        // row with a fixed text shows "SHIFT+F12" where the keys would give "Shift+F12".
        setItem(row, 1, centredItem(shortcut.fixedText ? QString::fromLatin1(shortcut.fixedText)
                                                        : shortcut.keys.toString(QKeySequence::PortableText)));
        setRowHeight(row, 56);
    }

    // The table learns its range when it lays out its rows; the overlay follows it.
    QScrollBar* own = verticalScrollBar();
    m_scrollBar->setRange(own->minimum(), own->maximum());
    connect(own, &QScrollBar::rangeChanged, m_scrollBar, &QScrollBar::setRange);
    // Dragging the overlay to 5 sets the table's bar to 5; that bar's signal then finds the
    // overlay already at 5 and the exchange ends. Values pass unconverted because both bars have
    // the same range.
    connect(m_scrollBar, &QScrollBar::valueChanged, own, [own](int value) {
        if (own->value() != value)
            own->setValue(value);
    });
    // The way back, for scrolling that starts in the table itself, such as by wheel, keys or a
    // change of the current row.
    connect(own, &QScrollBar::valueChanged, m_scrollBar, [this](int value) {
        if (m_scrollBar->value() != value)
            m_scrollBar->setValue(value);
    });
}

// Qt holds back the resize event of a hidden widget until it is shown, so the setFixedSize call in
// the constructor does not get here before m_scrollBar exists.
void ShortcutTableWidget::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    // Starts below the header so as not to cover it. With a header 56 high the bar runs from 56 to
    // 386 of the table's 392 pixels, at x = 481.
    m_scrollBar->setGeometry(width() - 15, horizontalHeader()->height(), 15, 330);
}
