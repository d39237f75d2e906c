// The three forms of the print dialog: widgets, object names, sizes and layouts.
#include "print/PrintMainDialog.h"
#include "print/PrintPreviewWidget.h"
#include "widgets/PageNavigateWidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Makes a child widget of class W that its parent owns and deletes, and names it so that style
// sheets and findChild can reach it. The text is set for QLabel and for classes derived from
// QAbstractButton, such as check boxes and radio buttons. For other classes, such as QSpinBox, a
// text passed in is dropped without notice.
template <class W>
W* named(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    // The choice has to be made at compile time: QComboBox and QSpinBox have no setText, so a
    // plain if would not compile for them.
    if constexpr (std::is_base_of<QAbstractButton, W>::value || std::is_same<W, QLabel>::value) {
        if (!text.isEmpty())
            w->setText(text);
    }
    return w;
}

// The layout comes back without a parent. The caller has to pass it to addLayout or setLayout,
// which take ownership; otherwise it leaks and its widgets are not placed.
QVBoxLayout* group(const char* name, int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(spacing);
    return layout;
}

// The horizontal counterpart of group, with the same duty to hand the layout on.
QHBoxLayout* row(const char* name, int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(spacing);
    return layout;
}

// The first file serves the unchecked state and the added one QIcon::On, which a checkable button
// shows while checked, so the picture changes without further code. The empty QSize leaves the
// size to the file.
QIcon stateIcon(const QString& off, const QString& on)
{
    QIcon icon(off);
    icon.addFile(on, QSize(), QIcon::Normal, QIcon::On);
    return icon;
}

QFont titleFont()
{
    QFont font(QStringLiteral("Arial"), 11);
    // 75 is QFont::Bold on the 0 to 99 weight scale of Qt 5; Qt 6 counts weights from 1 to 1000.
    font.setWeight(75);
    return font;
}

QFont boxFont()
{
    return QFont(QStringLiteral("Arial"), 10);
}

} // namespace

// Stacks the groups from top to bottom in one layout, so a new group goes in with addLayout and
// moves those below it. The form must not have a layout yet, since the outer one installs itself
// on it. Combo boxes are left without entries and spin boxes with Qt's default ranges.
void PrintMainDialog::buildLeft(QWidget* form)
{
    form->setObjectName(QStringLiteral("PrintSettingsLeftWidget"));
    form->setWindowTitle(QStringLiteral("Form"));
    form->resize(415, 624);
    // Minimum and maximum share the height 624, so the form can change in width alone. The least
    // width is the 240 pixel controls plus both side margins of the layout below: 32 + 240 + 32 =
    // 304.
    form->setMinimumSize(304, 624);
    form->setMaximumSize(500, 624);
    auto* outer = new QVBoxLayout(form);
    outer->setObjectName(QStringLiteral("verticalLayout_3"));
    outer->setSpacing(20);
    outer->setContentsMargins(32, 24, 32, 24);
    outer->addWidget(named<QLabel>(form, "printTitleLabel", tr("打印")));

    auto* printerGroup = group("verticalLayout", 4);
    auto* printerRow = row("printerHorizontalLayout", 8);
    auto* printerLabel = named<QLabel>(form, "printerLabel", tr("打印机"));
    printerLabel->setMinimumSize(40, 16);
    m_printerSettingButton = named<QPushButton>(form, "printerSystemSettingButton");
    m_printerSettingButton->setFixedSize(16, 16);
    m_printerSettingButton->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    m_printerSettingButton->setIconSize(QSize(14, 14));
    printerRow->addWidget(printerLabel);
    printerRow->addWidget(m_printerSettingButton);
    printerRow->addStretch();
    printerGroup->addLayout(printerRow);
    m_printerBox = named<QComboBox>(form, "printDeviceSelecter");
    m_printerBox->setFixedSize(240, 32);
    printerGroup->addWidget(m_printerBox);
    outer->addLayout(printerGroup);

    auto* copyGroup = group("copyVerticalLayout", 4);
    copyGroup->addWidget(named<QLabel>(form, "copyLabel", tr("拷贝")));
    m_copies = named<QSpinBox>(form, "copyCountSpinBox");
    m_copies->setFixedSize(240, 32);
    copyGroup->addWidget(m_copies);
    outer->addLayout(copyGroup);

    auto* paperGroup = group("pageSizeVerticalLayout", 4);
    auto* paperLabel = named<QLabel>(form, "pageSizeLabel", tr("纸张规格"));
    paperLabel->setFixedHeight(16);
    paperGroup->addWidget(paperLabel);
    m_paperBox = named<QComboBox>(form, "pageSizeComboBox");
    m_paperBox->setFixedSize(240, 32);
    paperGroup->addWidget(m_paperBox);
    m_pdfPageSize = named<QCheckBox>(form, "pdfPageSizeCheckBox", tr("根据PDF页面大小选择纸张来源"));
    m_pdfPageSize->setMinimumHeight(16);
    paperGroup->addWidget(m_pdfPageSize);
    outer->addLayout(paperGroup);

    auto* rangeOuter = group("verticalLayout_2", 6);
    auto* rangeGroup = group("pageRangeVerticalLayout", 4);
    rangeGroup->addWidget(named<QLabel>(form, "pageRangeLabel", tr("页面范围")));
    m_rangeBox = named<QComboBox>(form, "pageRangeComboBox");
    // Just the height is fixed, so this box takes the whole width of the column, while the printer
    // and paper boxes stay at 240.
    m_rangeBox->setFixedHeight(32);
    rangeGroup->addWidget(m_rangeBox);
    rangeOuter->addLayout(rangeGroup);
    // This row and the subset row use the same spacing, label width and field width, so their
    // fields line up: both start 40 + 24 = 64 pixels from the left.
    auto* pageRow = row("pageHorizontalLayout", 24);
    auto* pageLabel = named<QLabel>(form, "pageLabel", tr("页面"));
    pageLabel->setFixedSize(40, 32);
    m_rangeField = named<QLineEdit>(form, "pageRangeLineEdit");
    m_rangeField->setFixedSize(172, 32);
    pageRow->addWidget(pageLabel);
    pageRow->addWidget(m_rangeField);
    pageRow->addStretch();
    rangeOuter->addLayout(pageRow);
    auto* subsetRow = row("subsetHorizontalLayout", 24);
    auto* subsetLabel = named<QLabel>(form, "subsetLabel", tr("子集"));
    subsetLabel->setFixedSize(40, 32);
    m_subsetBox = named<QComboBox>(form, "pageRangeSubsetComboBox");
    m_subsetBox->setFixedSize(172, 32);
    subsetRow->addWidget(subsetLabel);
    subsetRow->addWidget(m_subsetBox);
    subsetRow->addStretch();
    rangeOuter->addLayout(subsetRow);
    outer->addLayout(rangeOuter);

    // The orientation buttons on the left, 灰度打印 on the right: a stretch between them, so
    // that the check box keeps its whole text.
    auto* orientationRow = row("horizontalLayout_2", 6);
    auto* orientationGroup = group("orientationVerticalLayout", 4);
    auto* orientationLabel = named<QLabel>(form, "orientationLabel", tr("方向"));
    orientationLabel->setFixedHeight(16);
    orientationGroup->addWidget(orientationLabel);
    auto* buttons = row("horizontalLayout", 6);
    // The group belongs to the dialog and the buttons to the form. A QButtonGroup does not own its
    // buttons; it gives them ids and keeps at most one checked.
    m_orientation = new QButtonGroup(this);
    m_orientation->setExclusive(true);
    // The position in this list becomes the button's id: 0 is portrait, 1 landscape. The second
    // text is the stem of the icon files, so "portrait" loads portrait.png and
    // portrait_checked.png from the resources. Reordering the entries changes the ids that users
    // of m_orientation see.
    const QList<QPair<const char*, QString>> orientations = {{"verticalOrientationButton", QStringLiteral("portrait")},
                                                             {"horizontalOrientationButton", QStringLiteral("landscape")}};
    for (int id = 0; id < orientations.size(); ++id) {
        auto* button = named<QPushButton>(form, orientations.at(id).first);
        button->setFixedSize(40, 40);
        button->setCheckable(true);
        const QString base = QStringLiteral(":/SettingDialogs/") + orientations.at(id).second;
        button->setIcon(stateIcon(base + QStringLiteral(".png"), base + QStringLiteral("_checked.png")));
        button->setIconSize(QSize(32, 32));
        m_orientation->addButton(button, id);
        buttons->addWidget(button);
    }
    // An exclusive group starts with nothing checked. Checking one here gives checkedId() a valid
    // answer from the start, and a click cannot uncheck the last checked button.
    m_orientation->button(0)->setChecked(true);
    orientationGroup->addLayout(buttons);
    orientationRow->addLayout(orientationGroup);
    orientationRow->addStretch();
    auto* grayGroup = group("grayPrintLayout", 0);
    // Centres the check box beside the 40 pixel buttons: the stretch pushes it down and the margin
    // holds it 10 above the bottom, so its middle lies at 10 + 20 / 2 = 20, half a button's
    // height.
    grayGroup->setContentsMargins(0, 0, 0, 10);
    grayGroup->addStretch();
    m_gray = named<QCheckBox>(form, "grayPrintCheckBox", tr("灰度打印"));
    m_gray->setFixedHeight(20);
    grayGroup->addWidget(m_gray);
    orientationRow->addLayout(grayGroup);
    outer->addLayout(orientationRow);

    auto* printRow = row("startPrintLayout", 6);
    m_printButton = named<QPushButton>(form, "startPrintButton", tr("打印"));
    m_printButton->setFixedSize(240, 32);
    printRow->addStretch();
    printRow->addWidget(m_printButton);
    printRow->addStretch();
    outer->addLayout(printRow);
}

// Here the form has no layout of its own: four boxes stand at fixed positions, from y 69 to 153,
// 190 to 256, 280 to 481 and 500 to 538. A box does not grow with its contents, so adding a
// control means enlarging its rectangle and moving the boxes below by hand.
void PrintMainDialog::buildMiddle(QWidget* form)
{
    form->setObjectName(QStringLiteral("PrintSettingsCenterWidget"));
    form->setWindowTitle(QStringLiteral("Form"));
    form->resize(306, 624);
    form->setMinimumSize(304, 624);
    form->setMaximumSize(306, 624);
    // The layout may still be empty when it is passed in. Once set, it belongs to the new widget,
    // and the controls added later must be created with that widget as parent, which is why the
    // callers keep the returned pointer.
    const auto box = [form](const char* name, const QRect& geometry, QLayout* layout) {
        auto* w = new QWidget(form);
        w->setObjectName(QLatin1String(name));
        w->setGeometry(geometry);
        w->setLayout(layout);
        return w;
    };
    const auto title = [](QWidget* parent, const char* name, const QString& text) {
        auto* label = named<QLabel>(parent, name, text);
        label->setFont(titleFont());
        label->setFixedSize(240, 16);
        return label;
    };
    // The size is fixed by the caller and does not follow the text, so a longer translation needs
    // a larger size here.
    const auto check = [](QWidget* parent, const char* name, const QString& text, const QSize& size) {
        auto* c = named<QCheckBox>(parent, name, text);
        c->setFont(boxFont());
        c->setFixedSize(size);
        return c;
    };

    auto* contentLayout = group("verticalLayout", 6);
    // The title and two rows of check boxes need 16 + 6 + 16 + 6 + 16 = 58 - 2 + 2 = 58 of the 84
    // pixels at the least.
    QWidget* contents = box("widget3", QRect(33, 69, 242, 84), contentLayout);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(title(contents, "printContentLabel", tr("打印内容")));
    auto* contentRow = new QHBoxLayout;
    m_body = check(contents, "documentCheckBox", tr("正文"), QSize(83, 16));
    m_annotations = check(contents, "annontCheckBox", tr("注释"), QSize(83, 16));
    m_overlap = check(contents, "overlapPrintCheckBox", tr("套打"), QSize(83, 16));
    contentRow->addWidget(m_body);
    contentRow->addWidget(m_annotations);
    contentLayout->addLayout(contentRow);
    contentLayout->addWidget(m_overlap);

    auto* optionsLayout = group("printOptionsLayout", 8);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* options = box("widget", QRect(32, 190, 242, 66), optionsLayout);
    optionsLayout->addWidget(title(options, "printOptionsLabel", tr("打印选项")));
    auto* optionRow = new QHBoxLayout;
    optionRow->setObjectName(QStringLiteral("verticalLayout_4"));
    optionRow->setSpacing(6);
    m_reverse = check(options, "reversePrintCheckBox", tr("逆页序打印"), QSize(96, 16));
    m_asImage = check(options, "printAsImageCheckBox", tr("打印为图片"), QSize(96, 16));
    optionRow->addWidget(m_reverse);
    optionRow->addWidget(m_asImage);
    optionsLayout->addLayout(optionRow);

    auto* modeLayout = group("printModeLayout", 8);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    // The height must hold the title, the tabs and the pages: 16 + 8 + tabs + 8 + 130, which is
    // 186 with tabs of 24. Tabs taller than 39 would no longer fit into 201.
    QWidget* mode = box("widget1", QRect(32, 280, 242, 201), modeLayout);
    modeLayout->addWidget(title(mode, "printModeLabel", tr("打印模式")));
    auto* tabFrame = named<QFrame>(mode, "printModeTabFrame");
    tabFrame->setFrameShape(QFrame::StyledPanel);
    tabFrame->setFrameShadow(QFrame::Raised);
    // The frame has no layout, so the tab bar is sized and moved by hand below. The tabs are added
    // in the order of the pages of m_modePages: 0 size, 1 poster, 2 several pages per sheet. Keep
    // both orders in step, so that a tab's index is also its page's index.
    m_modeTabs = new QTabBar(tabFrame);
    m_modeTabs->setExpanding(true);
    m_modeTabs->addTab(tr("大小"));
    m_modeTabs->addTab(tr("海报"));
    m_modeTabs->addTab(tr("多页"));
    // As tall as the tabs' texts need in the style in use: never lower than the labels.
    m_modeTabs->ensurePolished();
    // The size hint is reliable after the style has been applied, which ensurePolished forces on a
    // widget not shown yet. A hint of 20 gives 24, a hint of 30 gives 30. It is read once, so a
    // later change of font or style does not alter the height.
    const int tabHeight = qMax(24, m_modeTabs->sizeHint().height());
    tabFrame->setFixedSize(222, tabHeight);
    m_modeTabs->setFixedSize(219, tabHeight);
    m_modeTabs->move(0, 0);
    modeLayout->addWidget(tabFrame);
    m_modePages = named<QStackedWidget>(mode, "stackedWidget");
    // The pages share this one size, whichever is shown. The poster page is the tallest: 32 + 8 +
    // 32 + 8 + 16 + 8 + 16 = 120 of the 130 pixels.
    m_modePages->setFixedSize(240, 130);
    modeLayout->addWidget(m_modePages);

    auto* sizePage = named<QWidget>(m_modePages, "sizeModeWidget");
    auto* sizeLayout = group("verticalLayout_6", 4);
    sizeLayout->setContentsMargins(0, 9, 0, 0);
    sizePage->setLayout(sizeLayout);
    // A QButtonGroup is exclusive by default, so the three sizes exclude one another although the
    // last radio button sits in a nested row.
    m_sizeType = new QButtonGroup(this);
    const QList<QPair<const char*, QString>> sizeTypes = {{"fitSizeRadioButton", tr("适合")},
                                                          {"actualSizeRadioButton", tr("实际大小")},
                                                          {"customScaleRadioButton", tr("自定义比例")}};
    for (int id = 0; id < sizeTypes.size(); ++id) {
        auto* radio = named<QRadioButton>(sizePage, sizeTypes.at(id).first, sizeTypes.at(id).second);
        radio->setFixedSize(103, 16);
        m_sizeType->addButton(radio, id);
        // The first two buttons go straight into the column. The third, id 2, falls through and
        // gets a row shared with its ratio box, so m_sizeRatio is created once. A fourth entry in
        // the list would also fall through and replace the pointer with a second box.
        if (id < 2) {
            sizeLayout->addWidget(radio);
            continue;
        }
        auto* customRow = row("horizontalLayout", 24);
        // The right margin brings the row to the width of the tab frame: 103 + 24 + 72 + 23 = 222.
        customRow->setContentsMargins(0, 0, 23, 0);
        customRow->addWidget(radio);
        m_sizeRatio = named<QSpinBox>(sizePage, "sizeRatioSpinBox");
        m_sizeRatio->setFixedSize(72, 32);
        customRow->addWidget(m_sizeRatio);
        sizeLayout->addLayout(customRow);
    }
    m_sizeType->button(0)->setChecked(true);
    sizeLayout->addStretch();
    // The first page added to a QStackedWidget becomes the current one, and the first tab of a
    // QTabBar likewise, so both start on the size mode.
    m_modePages->addWidget(sizePage);

    auto* posterPage = named<QWidget>(m_modePages, "posterModeWidget");
    auto* posterLayout = group("verticalLayout_7", 8);
    posterLayout->setContentsMargins(0, 0, 0, 0);
    posterPage->setLayout(posterLayout);
    // Appends a row of label and spin box to the poster page and returns the spin box for the
    // caller to keep. The rows appear in the order of the calls.
    const auto spinRow = [posterPage, posterLayout](const char* layoutName, const char* labelName, const QString& text,
                                                    const char* spinName) {
        auto* r = row(layoutName, 6);
        r->setContentsMargins(0, 0, 2, 0);
        auto* label = named<QLabel>(posterPage, labelName, text);
        label->setMinimumSize(30, 16);
        label->setMaximumSize(70, 16);
        auto* spin = named<QSpinBox>(posterPage, spinName);
        spin->setFixedSize(108, 32);
        r->addWidget(label);
        r->addWidget(spin);
        r->addStretch();
        posterLayout->addLayout(r);
        return spin;
    };
    m_tileScale = spinRow("horizontalLayout_2", "tileScaleLabel", tr("平铺百分比："), "tileScaleSpinBox");
    m_overlapWidth = spinRow("horizontalLayout_3", "overlapLabel", tr("重叠："), "overlapSpinBox");
    // The suffix is for display: value() still returns the bare number, here in centimetres.
    m_overlapWidth->setSuffix(QStringLiteral(" cm"));
    m_cropMark = named<QCheckBox>(posterPage, "cropMarkCheckBox", tr("裁剪标记"));
    m_cropMark->setFixedHeight(16);
    m_tag = named<QCheckBox>(posterPage, "tagCheckBox", tr("标签"));
    m_tag->setFixedHeight(16);
    posterLayout->addWidget(m_cropMark);
    posterLayout->addWidget(m_tag);
    m_modePages->addWidget(posterPage);

    auto* multiPage = named<QWidget>(m_modePages, "multipageModeWidget");
    auto* multiLayout = group("verticalLayout_9", 6);
    multiLayout->setContentsMargins(0, 0, 0, 0);
    multiPage->setLayout(multiLayout);
    auto* perSheetLabel = named<QLabel>(multiPage, "pagesPerSheetLabel", tr("每张纸打印的页数"));
    perSheetLabel->setFixedSize(240, 16);
    multiLayout->addWidget(perSheetLabel);
    // The columns stand left of the "x" and the rows right of it. The row needs 115 + 4 + 48 + 4 +
    // 8 + 4 + 48 = 231 of the page's 240 pixels, so there is hardly room for another control.
    auto* gridRow = row("horizontalLayout_4", 4);
    m_perSheet = named<QComboBox>(multiPage, "pagesPerSheetComboBox");
    m_perSheet->setFixedSize(115, 32);
    m_columns = named<QSpinBox>(multiPage, "columSpinBox");
    m_columns->setFixedSize(48, 32);
    auto* plus = named<QLabel>(multiPage, "plusLabel", QStringLiteral("x"));
    plus->setFixedSize(8, 8);
    m_rows = named<QSpinBox>(multiPage, "rowSpinBox");
    m_rows->setFixedSize(48, 32);
    gridRow->addWidget(m_perSheet);
    gridRow->addWidget(m_columns);
    gridRow->addWidget(plus);
    gridRow->addWidget(m_rows);
    multiLayout->addLayout(gridRow);
    auto* orderGroup = group("verticalLayout_8", 4);
    auto* orderLabel = named<QLabel>(multiPage, "pageOrderLabel", tr("页面顺序"));
    orderLabel->setFixedSize(240, 16);
    m_pageOrder = named<QComboBox>(multiPage, "pageOrderComboBox");
    m_pageOrder->setFixedSize(240, 32);
    orderGroup->addWidget(orderLabel);
    orderGroup->addWidget(m_pageOrder);
    multiLayout->addLayout(orderGroup);
    m_modePages->addWidget(multiPage);

    auto* placeLayout = group("verticalLayout_3", 4);
    placeLayout->setContentsMargins(0, 0, 0, 0);
    // Two boxes of 16 with 4 between them take 36 of the 38 pixels, so a third needs a taller
    // rectangle.
    QWidget* place = box("widget2", QRect(32, 500, 242, 38), placeLayout);
    m_autoRotate = check(place, "autoRotateCheckBox", tr("自动旋转"), QSize(240, 16));
    m_autoCentre = check(place, "autoCentreCheckBox", tr("自动居中"), QSize(240, 16));
    placeLayout->addWidget(m_autoRotate);
    placeLayout->addWidget(m_autoCentre);
}

// Centres one column between two stretches in a form of fixed size. The preview, 480 wide, leaves
// (544 - 480) / 2 = 32 pixels on each side as long as nothing in the column is wider.
void PrintMainDialog::buildRight(QWidget* form)
{
    form->setObjectName(QStringLiteral("PrintSettingsRightWidget"));
    form->setWindowTitle(QStringLiteral("Form"));
    form->setFixedSize(544, 624);
    auto* outer = new QHBoxLayout(form);
    outer->setObjectName(QStringLiteral("horizontalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inner = group("verticalLayout", 6);
    // A placeholder, which is why it does not go through tr().
    m_fileName = named<QLabel>(form, "fileName", QStringLiteral("xxx.pdf"));
    m_fileName->setAlignment(Qt::AlignCenter);
    m_fileName->setFixedHeight(30);
    inner->addWidget(m_fileName);
    m_preview = new PrintPreviewWidget(form);
    m_preview->setObjectName(QStringLiteral("previewWidget"));
    m_preview->setFixedSize(480, 480);
    inner->addWidget(m_preview);
    auto* navRow = row("horizontalLayout", 0);
    // Its width is taken from its size hint once, below, so buttons added to it later would not
    // widen it.
    m_navigator = new PrintPageNavigateWidget(form);
    m_navigator->setObjectName(QStringLiteral("pageNavigateWidget"));
    // As wide as its four buttons and the page field: any narrower and the last button covers
    // the next one.
    m_navigator->setFixedSize(m_navigator->sizeHint().width(), 40);
    navRow->addStretch();
    navRow->addWidget(m_navigator);
    navRow->addStretch();
    inner->addLayout(navRow);
    outer->addStretch();
    outer->addLayout(inner);
    outer->addStretch();
}
