/*
 * Lets the user edit one watermark description, m_info, beside a preview. loadInfo copies the
 * description in, places the rows for its kind and fills the widgets, with m_loading set so that
 * their signals do not write back. After that, changes to text, font, scale and placement pass
 * through edit(), which updates m_info and then redraws through refresh(). Save emits m_info with
 * the edit flag and closes, while Cancel just closes. Widgets and description use different units:
 * the boxes show centimetres and positive percentages, m_info holds points and negative relative
 * scales.
 */
#include "protection/WatermarkEditDialog.h"

#include "app/FontFamilies.h"
#include "app/PageRange.h"
#include "app/Units.h"
#include "document/DocumentWorker.h"
#include "protection/ColorBox.h"
#include "protection/DelTailZeroDoubleSpinBox.h"
#include "protection/WatermarkCreate.h"
#include "protection/WatermarkFontDelegate.h"
#include "protection/WatermarkViewWidget.h"
#include "widgets/Choosers.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "widgets/PageNavigateWidget.h"
#include "widgets/PageRangeWidget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QImageReader>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using F = WatermarkInfo;

namespace {

// Unit codes for convertUnit. The distance boxes show centimetres and m_info holds points, so
// values are converted both on loading and on editing: 72 points are 2.54 cm.
constexpr int kCentimetres = 1;
constexpr int kPoints = 3;

QLabel* createTextLabel(const QString& text, QWidget* parent, const QString& objectName = QString())
{
    auto* label = new QLabel(text, parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    QFont font = label->font();
    font.setPointSize(9);
    label->setFont(font);
    return label;
}

DelTailZeroDoubleSpinBox* createDoubleSpinBox(QWidget* parent, double minimum, double maximum, const QString& suffix)
{
    auto* box = new DelTailZeroDoubleSpinBox(parent);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box->setFixedHeight(32);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The box rounds each value to two decimals, so 10 points, about 0.3528 cm, show as 0.35. The
    // exact figure survives in m_info until the user changes the box.
    box->setDecimals(2);
    box->setSingleStep(1);
    box->setRange(minimum, maximum);
    box->setUnitSuffix(suffix);
    return box;
}

// At least minimum wide, and wide enough to show its widest value with the suffix.
void fitWidth(QAbstractSpinBox* box, int minimum)
{
    // The size hint is read once and then fixed, so range, decimals and suffix must be set before
    // this call.
    box->setFixedSize(qMax(minimum, box->sizeHint().width()), 32);
}

QToolButton* createToolButton(const QString& text, QWidget* parent, const QString& objectName = QString())
{
    auto* button = new QToolButton(parent);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

QToolButton* checkButton(QWidget* parent, const QString& objectName)
{
    QToolButton* button = createToolButton(QString(), parent, objectName);
    button->setCheckable(true);
    button->setFixedSize(32, 32);
    return button;
}

// Letter picture for the font style buttons: "B" bold, "I" italic, "U" underlined.
QIcon styleIcon(QChar letter, bool bold, bool italic, bool underline)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Serif"));
    font.setPixelSize(18);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    painter.setFont(font);
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(letter));
    return QIcon(pixmap);
}

// Picture of one of the nine anchor cells: a page outline with the anchored spot filled.
QIcon anchorIcon(int cell)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x99, 0x99, 0x99));
    painter.drawRect(1, 1, 17, 17);
    // Cells count row by row from the top left: cell 5 is column 2 of row 1, so its spot starts at
    // x 13, y 8. Cell 8 ends at 16, still inside the outline.
    const int x = 3 + (cell % 3) * 5;
    const int y = 3 + (cell / 3) * 5;
    painter.fillRect(x, y, 4, 4, QColor(0x2d, 0x7c, 0xe8));
    return QIcon(pixmap);
}

QRadioButton* radio(const QString& text, QWidget* parent)
{
    auto* button = new QRadioButton(text, parent);
    QFont font = button->font();
    font.setPointSize(9);
    button->setFont(font);
    return button;
}

// The layout has no parent yet; the caller has to add it to another layout, which then owns it.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets)
{
    auto* layout = new QHBoxLayout;
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return layout;
}

} // namespace

// initUI comes first because the other two use its widgets. initConnect comes last: filling an
// empty combo box selects its first item and emits a text change, which must not reach m_info as
// if the user had chosen it.
WatermarkEditDialog::WatermarkEditDialog(std::shared_ptr<WatermarkCreate> create, QWidget* parent)
    : HorizontalDialog(true, parent, QSize(550, 600), QSize(850, 600))
    , m_create(std::move(create))
{
    initUI();
    m_loading = true;
    initData();
    m_loading = false;
    initConnect();
}

WatermarkEditDialog::~WatermarkEditDialog()
{
    // Runs while m_create, m_info and the child widgets still exist, as these are destroyed after
    // this body.
    DocumentWorker::instance()->flushGlobalQueue();
}

// Creates the left side's widgets for text, picture and file alike, but leaves them hidden and out
// of the layout, since the kind is not known until loadInfo. The middle and right parts are the
// same for each kind and are laid out here for good.
void WatermarkEditDialog::initUI()
{
    QWidget* left = m_leftWidget;
    m_title = new QLabel(tr("创建水印模板"), left);
    QFont titleFont(QStringLiteral("Tahoma"), 12);
    titleFont.setWeight(75);
    m_title->setFont(titleFont);
    m_textLabel = createTextLabel(tr("文字"), left, QStringLiteral("text_label_"));
    m_textEdit = new QTextEdit(left);
    m_textEdit->setObjectName(QStringLiteral("text_textedit_"));
    m_textEdit->setFixedHeight(55);
    m_textEdit->setStatusTip(tr("内容"));
    m_textEdit->setAcceptRichText(false);
    m_fontLabel = createTextLabel(tr("字体"), left, QStringLiteral("text_style_label_"));
    m_fontCombo = new QComboBox(left);
    m_fontCombo->setObjectName(QStringLiteral("textFontCombox_"));
    m_fontCombo->setEditable(true);
    m_fontCombo->setFixedHeight(32);
    m_fontCombo->setMaxVisibleItems(10);
    m_fontCombo->setItemDelegate(new WatermarkFontDelegate(m_fontCombo));
    m_sizeCombo = new QComboBox(left);
    m_sizeCombo->setObjectName(QStringLiteral("text_attribute_combox_"));
    m_sizeCombo->setEditable(true);
    m_sizeCombo->setFixedHeight(32);
    m_sizeCombo->setMaxVisibleItems(10);
    // A typed size is used for this watermark but not added to the list.
    m_sizeCombo->setInsertPolicy(QComboBox::NoInsert);
    auto* sizeEdit = new QLineEdit(m_sizeCombo);
    // Accepts whole sizes from 10 to 800: 800 itself, 10 to 799, and 10 to 99, which adds the 80s
    // and 90s. The validator governs typing; a size picked from the list, such as 5.5, is set as
    // text and is not held back by it.
    sizeEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^800|[1-7]\\d{1,2}|[1-9]\\d{1,1}$")), sizeEdit));
    sizeEdit->setStyleSheet(QStringLiteral("QLineEdit{border:none;}"));
    m_sizeCombo->setLineEdit(sizeEdit);
    m_sizeCombo->setItemDelegate(new QStyledItemDelegate(m_sizeCombo));
    m_colorBox = new ColorBox(left, false);
    m_colorBox->setFixedSize(32, 32);
    m_boldButton = checkButton(left, QStringLiteral("text_bold_btn_"));
    m_italicButton = checkButton(left, QStringLiteral("text_italic_btn_"));
    m_underlineButton = checkButton(left, QStringLiteral("text_underline_btn_"));
    m_boldButton->setIcon(styleIcon(QLatin1Char('B'), true, false, false));
    m_italicButton->setIcon(styleIcon(QLatin1Char('I'), false, true, false));
    m_underlineButton->setIcon(styleIcon(QLatin1Char('U'), false, false, true));
    for (QToolButton* button : {m_boldButton, m_italicButton, m_underlineButton}) {
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(24, 24));
    }
    m_boldButton->setToolTip(tr("加粗"));
    m_italicButton->setToolTip(tr("倾斜"));
    m_underlineButton->setToolTip(tr("下划线"));
    m_imageLabel = createTextLabel(tr("图片"), left, QStringLiteral("image_label_"));
    m_pdfLabel = createTextLabel(tr("PDF文件"), left, QStringLiteral("pdf_label_"));
    m_pathEdit = new QLineEdit(left);
    m_pathEdit->setObjectName(QStringLiteral("file_path_lineedit_"));
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setFixedHeight(32);
    m_fileButton = createToolButton(QStringLiteral("..."), left, QStringLiteral("file_select_btn_"));
    m_fileButton->setFixedSize(32, 32);
    m_pageLabel = createTextLabel(tr("选择页码"), left);
    m_pageBox = new QSpinBox(left);
    m_pageBox->setObjectName(QStringLiteral("file_page_spinbox_"));
    m_pageBox->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pageBox->setFixedSize(80, 32);
    // Radio buttons with the same parent exclude each other by default, so this one and
    // m_relativeRadio need no button group.
    m_absoluteRadio = radio(tr("绝对规范"), left);
    m_absoluteBox = createDoubleSpinBox(left, 0, 1600, QString());
    m_relativeRadio = radio(tr("页面比例"), left);
    // Shows the relative scale as a positive percentage; m_info holds the same number negated.
    m_relativeBox = createDoubleSpinBox(left, 0, 1600, QStringLiteral("%"));
    m_relativeBox->setObjectName(QStringLiteral("outward_page_dspinbox_"));
    m_positionLabel = createTextLabel(tr("位置"), left);
    m_positionGrid = new QWidget(left);
    m_positionGrid->setObjectName(QStringLiteral("pos_widget_"));
    auto* grid = new QGridLayout(m_positionGrid);
    grid->setVerticalSpacing(2);
    grid->setContentsMargins(2, 2, 2, 2);
    m_positionGroup = new QButtonGroup(this);
    // The id carries both alignments: id / 3 is the row and the vertical code, id % 3 the column
    // and the horizontal code. initConnect splits it that way and fillCommon puts it together
    // again, so the numbering must stay in step with both.
    for (int id = 0; id < 9; ++id) {
        QToolButton* cell = checkButton(m_positionGrid, QString());
        cell->setToolButtonStyle(Qt::ToolButtonIconOnly);
        cell->setIcon(anchorIcon(id));
        cell->setIconSize(QSize(20, 20));
        grid->addWidget(cell, id / 3, id % 3);
        m_positionGroup->addButton(cell, id);
    }
    m_cancelButton = createToolButton(tr("取消"), left, QStringLiteral("DialogCancleBtn"));
    m_saveButton = createToolButton(tr("保存"), left, QStringLiteral("DialogApplyBtn"));
    for (QToolButton* button : {m_cancelButton, m_saveButton}) {
        button->setFixedSize(88, 32);
        QFont font = button->font();
        font.setPointSize(9);
        button->setFont(font);
    }
    // Only direct children are hidden. The nine cells belong to m_positionGrid and come back with
    // it; had they been hidden one by one, showing the grid would not bring them back.
    for (QWidget* widget : left->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        widget->hide();
    m_leftLayout->setContentsMargins(30, 20, 30, 20);

    QWidget* middle = m_middleWidget;
    m_middleLayout->setContentsMargins(30, 20, 30, 20);
    m_middleLayout->addSpacing(50);
    m_tabBar = new QTabBar(middle);
    m_tabBar->setFixedWidth(240);
    m_tabBar->addTab(tr("外观"));
    m_tabBar->addTab(tr("位置"));
    m_tabBar->addTab(tr("页面范围"));
    m_middleLayout->addWidget(m_tabBar, 0, Qt::AlignHCenter);
    auto* pages = new QStackedWidget(middle);
    m_middleLayout->addWidget(pages, 0, Qt::AlignHCenter);
    m_middleLayout->addStretch();
    // The tab index is used as the page index, so the pages below must be added in the order of
    // the tabs: appearance, position, page range.
    connect(m_tabBar, &QTabBar::currentChanged, pages, &QStackedWidget::setCurrentIndex);

    auto* outward = new QWidget(pages);
    outward->setFixedWidth(240);
    auto* outwardLayout = new QVBoxLayout(outward);
    outwardLayout->addWidget(createTextLabel(tr("回转"), outward, QStringLiteral("outward_rotate_label_")));
    auto* rotationRow = new QHBoxLayout;
    m_rotationGroup = new QButtonGroup(this);
    const QStringList presets = {QStringLiteral("-45"), QStringLiteral("0"), QStringLiteral("45")};
    // Ids 0, 1 and 2 stand for -45, 0 and 45 degrees. The click handler computes the angle from
    // the id, and fillCommon has the same list, so a new preset has to be added in all three
    // places.
    for (int id = 0; id < presets.size(); ++id) {
        QToolButton* preset = createToolButton(presets.at(id), outward, QStringLiteral("outward_btn_%1").arg(id));
        preset->setCheckable(true);
        preset->setFixedSize(35, 32);
        m_rotationGroup->addButton(preset, id);
        rotationRow->addWidget(preset);
    }
    m_rotationBox = createDoubleSpinBox(outward, -360, 360, QStringLiteral("°"));
    fitWidth(m_rotationBox, 40);
    rotationRow->addWidget(m_rotationBox);
    outwardLayout->addLayout(rotationRow);
    outwardLayout->addWidget(createTextLabel(tr("透明度"), outward, QStringLiteral("outward_transparent_label_")));
    m_opacitySlider = new QSlider(Qt::Horizontal, outward);
    m_opacitySlider->setFixedWidth(120);
    m_opacitySlider->setRange(0, 100);
    m_opacityBox = createDoubleSpinBox(outward, 0, 100, QStringLiteral("%"));
    fitWidth(m_opacityBox, 40);
    outwardLayout->addLayout(row({m_opacitySlider, m_opacityBox}));
    outwardLayout->addStretch();
    pages->addWidget(outward);

    auto* position = new QWidget(pages);
    auto* positionLayout = new QVBoxLayout(position);
    positionLayout->addWidget(createTextLabel(tr("纵向"), position, QStringLiteral("pos_vertical_label_")));
    m_verticalBox = createDoubleSpinBox(position, -1000000, 1000000, QStringLiteral("(cm)"));
    positionLayout->addWidget(m_verticalBox);
    positionLayout->addWidget(createTextLabel(tr("横向"), position, QStringLiteral("pos_horizontal_label_")));
    m_horizontalBox = createDoubleSpinBox(position, -1000000, 1000000, QStringLiteral("(cm)"));
    positionLayout->addWidget(m_horizontalBox);
    // These two exclude each other through their common parent, separately from the scale radios,
    // whose parent is the left side.
    m_aboveRadio = radio(tr("在页面上方看"), position);
    m_behindRadio = radio(tr("在页面后面看"), position);
    positionLayout->addWidget(m_aboveRadio);
    positionLayout->addWidget(m_behindRadio);
    positionLayout->addStretch();
    pages->addWidget(position);

    m_pageRange = new PageRangeWidget(pages);
    pages->addWidget(m_pageRange);

    m_rightLayout->addSpacing(30);
    m_preview = new WatermarkViewWidget(m_rightWidget);
    m_rightLayout->addWidget(m_preview, 1);
    m_navigator = new PageNavigateWidget(m_rightWidget, QStringLiteral("smallSizePageNavigateWidget"));
    m_rightLayout->addWidget(m_navigator, 0, Qt::AlignHCenter);
}

// Fills the lists that do not depend on the watermark. The sizes are texts because FontSize is
// kept as text too, so 10.5 goes to m_info just as it is listed.
void WatermarkEditDialog::initData()
{
    m_fontCombo->addItems(readableFontFamilies());
    m_sizeCombo->addItems({QStringLiteral("5"), QStringLiteral("5.5"), QStringLiteral("6.5"), QStringLiteral("7.5"),
                           QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("10.5"),
                           QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"),
                           QStringLiteral("18"), QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("24"),
                           QStringLiteral("26"), QStringLiteral("28"), QStringLiteral("36"), QStringLiteral("48"),
                           QStringLiteral("72")});
}

// The common way for a user's change into m_info: the change runs first, then the preview is
// redrawn from the result. While loading it does nothing, so filling a widget cannot overwrite the
// description with the widget's rounded or clamped value.
void WatermarkEditDialog::edit(const std::function<void()>& change)
{
    if (m_loading)
        return;
    change();
    refresh();
}

void WatermarkEditDialog::initConnect()
{
    connect(m_textEdit, &QTextEdit::textChanged, this, [this] { edit([this] { m_info[F::Text] = m_textEdit->toPlainText(); }); });
    connect(m_fontCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { edit([this, text] { m_info[F::FontFamilyName] = text; }); });
    connect(m_sizeCombo, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { edit([this, text] { m_info[F::FontSize] = text; }); });
    connect(m_colorBox, &ColorBox::triggered, this, [this] {
        edit([this] {
            const QColor color = m_colorBox->color();
            // A transparent colour is stored as this one value, which fillKindRows recognises and
            // turns back into alpha 0. The other values are read as opaque.
            m_info[F::TextColorArgb] = color.alpha() == 0 ? QStringLiteral("16777215") : WatermarkInfo::colorText(color);
        });
    });
    connect(m_boldButton, &QToolButton::clicked, this, [this](bool checked) {
        edit([this, checked] {
            // FontStyle holds both styles in one text, so the state of the italic button has to be
            // included whenever bold changes.
            const bool italic = m_italicButton->isChecked();
            m_info[F::FontStyle] = checked ? (italic ? QStringLiteral("Bold, Italic") : QStringLiteral("Bold"))
                                           : (italic ? QStringLiteral("Italic") : QString());
        });
    });
    connect(m_italicButton, &QToolButton::clicked, this, [this](bool checked) {
        edit([this, checked] {
            QString style = m_boldButton->isChecked() ? QStringLiteral("Bold") : QString();
            if (checked)
                style += QStringLiteral(", Italic");
            m_info[F::FontStyle] = style;
        });
    });
    connect(m_underlineButton, &QToolButton::clicked, this, [this](bool checked) {
        edit([this, checked] { m_info[F::Underline] = checked ? QStringLiteral("true") : QStringLiteral("false"); });
    });
    connect(m_fileButton, &QToolButton::clicked, this, &WatermarkEditDialog::chooseImage);
    // ImageScale is a percentage: 100 in the box becomes a scale of 1 in createWatermark.
    connect(m_absoluteBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { edit([this, v] { m_info[F::ImageScale] = WatermarkInfo::numberText(v); }); });
    // idClicked follows the user's clicks and not setChecked, so checking a cell from code does
    // not come here.
    connect(m_positionGroup, &QButtonGroup::idClicked, this, [this](int id) {
        edit([this, id] {
            m_info[F::VerticalAlign] = QString::number(id / 3);
            m_info[F::HorizontalAlign] = QString::number(id % 3);
        });
    });
    // Sets only the box; its valueChanged then records the angle and redraws. Id 0 gives -45, id 1
    // gives 0 and id 2 gives 45.
    connect(m_rotationGroup, &QButtonGroup::idClicked, this, [this](int id) { m_rotationBox->setValue(45 * id - 45); });
    connect(m_rotationBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        edit([this, v] {
            // Keeps the preset buttons in step with a typed angle. The exact comparison works
            // because the box holds two decimals, and -45, 0 and 45 are represented exactly.
            const int preset = v == -45 ? 0 : v == 0 ? 1 : v == 45 ? 2 : -1;
            if (preset >= 0) {
                m_rotationGroup->button(preset)->setChecked(true);
            } else {
                // An exclusive group does not let its checked button be unchecked, so exclusivity
                // is lifted while the presets are cleared for an angle such as 30.
                m_rotationGroup->setExclusive(false);
                for (QAbstractButton* button : m_rotationGroup->buttons())
                    button->setChecked(false);
                m_rotationGroup->setExclusive(true);
            }
            m_info[F::Rotation] = WatermarkInfo::numberText(v);
        });
    });
    // Slider and box drive each other. The loop ends because neither emits valueChanged for a
    // value it already has: moving the slider to 40 sets the box to 40, whose handler sets the
    // slider to 40 again without a signal.
    connect(m_opacitySlider, &QSlider::valueChanged, this, [this](int n) {
        if (!m_loading)
            m_opacityBox->setValue(n);
    });
    connect(m_opacityBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        edit([this, v] {
            m_opacitySlider->setValue(int(v));
            // The opacity is stored as a whole percentage with the fraction cut off, so 33.5 typed
            // into the box is saved as 33.
            m_info[F::Opacity] = QString::number(int(v));
        });
    });
    connect(m_verticalBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        // The box is in centimetres and the description in points: 2.54 is stored as 72.
        edit([this, v] { m_info[F::VerticalDistance] = WatermarkInfo::numberText(convertUnit(kCentimetres, kPoints, float(v))); });
    });
    connect(m_horizontalBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        edit([this, v] { m_info[F::HorizontalDistance] = WatermarkInfo::numberText(convertUnit(kCentimetres, kPoints, float(v))); });
    });
    connect(m_relativeRadio, &QRadioButton::clicked, this, [this] { edit([this] { setRelative(m_relativeRadio->isChecked()); }); });
    connect(m_absoluteRadio, &QRadioButton::clicked, this, [this] { edit([this] { setRelative(!m_absoluteRadio->isChecked()); }); });
    // Stored negated, as a negative scale is what marks relative sizing in the engine: 50 in the
    // box becomes "-50", and createWatermark makes -0.5 of it.
    connect(m_relativeBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { edit([this, v] { m_info[F::RelativeScale] = WatermarkInfo::numberText(-v); }); });
    // "AppearBehind" true: behind the page's content.
    connect(m_aboveRadio, &QRadioButton::clicked, this, [this] { edit([this] { m_info[F::AppearBehind] = QStringLiteral("false"); }); });
    connect(m_behindRadio, &QRadioButton::clicked, this, [this] { edit([this] { m_info[F::AppearBehind] = QStringLiteral("true"); }); });
    connect(m_navigator, &PageNavigateWidget::navigateNotify, m_preview, &WatermarkViewWidget::updatePage);
    // This handler and the next write to m_info directly instead of through edit(), so they also
    // take effect while loading and do not redraw the preview themselves.
    connect(m_pageRange, &PageRangeWidget::pageRadioChange, this,
            [this](bool all) { m_info[F::IsAllPages] = all ? QStringLiteral("true") : QStringLiteral("false"); });
    connect(m_pageRange, &PageRangeWidget::pageTypeChange, this, [this](int subset) {
        // IsOdd has three states: empty for subset 0, "true" for 1 and "false" for 2. Another
        // number leaves it as it was.
        if (subset == 0)
            m_info[F::IsOdd].clear();
        else if (subset == 1 || subset == 2)
            m_info[F::IsOdd] = subset == 1 ? QStringLiteral("true") : QStringLiteral("false");
    });
    connect(m_pageRange, &PageRangeWidget::pageRangeChange, this, [this] {
        edit([this] {
            QString text;
            // The chosen pages are turned back into range text against m_pageCount, which
            // fillCommon sets on loading.
            formatPageRange(m_pageRange->pageList(), text, m_pageCount, 0);
            m_info[F::PdfPageNumber] = text;
        });
    });
    connect(m_cancelButton, &QToolButton::clicked, this, &QWidget::close);
    connect(m_saveButton, &QToolButton::clicked, this, [this] {
        // Emitted before close(), so directly connected receivers get the description while the
        // dialog is still open. m_edit is handed back as loadInfo received it, which lets them
        // tell a changed watermark from a new one.
        emit addInfo(m_info, m_edit);
        close();
    });
}

// Switches between page-relative and fixed sizing. The font size and the absolute scale are both
// toggled although a kind shows just one of them, so the method need not know the kind. Callers
// run it inside edit(), which does the redrawing.
void WatermarkEditDialog::setRelative(bool relative)
{
    m_info[F::RelativeValid] = relative ? QStringLiteral("true") : QStringLiteral("false");
    m_relativeBox->setEnabled(relative);
    m_sizeCombo->setEnabled(!relative);
    m_absoluteBox->setEnabled(!relative);
}

void WatermarkEditDialog::chooseImage()
{
    const QString name = Choosers::openFileName(
        this, tr("打开"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        tr("所有支持的图像格式(*.bmp *.jpg *.jpeg *.png)"));
    // A cancelled chooser returns an empty name and leaves the present picture alone. The result
    // of setImageFile is not needed, since it has already told the user about a refusal.
    if (!name.isEmpty())
        setImageFile(name);
}

// Takes a picture file into the description, or shows why not and returns false. The check comes
// before the first assignment, so a refused file leaves the earlier picture and path in place.
bool WatermarkEditDialog::setImageFile(const QString& path)
{
    const QString problem = pictureProblem(path);
    if (!problem.isEmpty()) {
        Modal<TipMessageBox> box(problem, this);
        box->exec();
        return false;
    }
    m_pathEdit->setText(path);
    m_info[F::FilePath] = m_pathEdit->text();
    // createWatermark prefers the engine image and the image in memory over FilePath, so both are
    // cleared; otherwise the previous picture would go on being used under the new path.
    m_info.imageObject = nsKestrum::PdfAutoPtr<nsKestrum::IPDFImage>();
    m_info.image = QImage();
    refresh();
    return true;
}

// Returns the text to show the user, or an empty string when the picture can be used. The tests
// run from cheap to costly: file attributes first, then the format, then the dimensions, which
// QImageReader gives without decoding the pixels.
QString WatermarkEditDialog::pictureProblem(const QString& path)
{
    constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    constexpr qint64 kMaxPixels = 100 * 1000 * 1000;
    constexpr int kMaxSide = 20000;
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        return tr("无法读取所选图片。");
    if (file.size() > kMaxFileBytes)
        return tr("所选图片过大，无法用作水印。");
    QImageReader reader(path);
    if (!reader.canRead())
        return tr("所选文件不是支持的图片。");
    const QSize size = reader.size();
    // The side and the area are limited separately: 20000 x 20000 keeps to the side limit but has
    // 400 million pixels and is refused, while 10000 x 10000 just passes. A picture whose size the
    // reader cannot tell is refused with the same message.
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide
        || qint64(size.width()) * size.height() > kMaxPixels)
        return tr("所选图片过大，无法用作水印。");
    return QString();
}

// Goes to the preview alone; m_info is not filled from this watermark, so the description has to
// come through loadInfo.
void WatermarkEditDialog::setUpdateWatermark(nsKestrum::PdfAutoPtr<nsKestrum::IPDFWatermark> watermark)
{
    m_preview->setUpdateWatermark(watermark);
}

// Adds the rows for the kind to the empty left layout, from the title down to the buttons. Nothing
// placed earlier is taken out or hidden, so it is meant to run once for a dialog. An unknown kind
// returns before the first row and leaves the left side empty.
void WatermarkEditDialog::placeKindRows(const QString& kind)
{
    QList<QWidget*> shown;
    const bool text = kind == QLatin1String("emText");
    const bool image = kind == QLatin1String("emImage");
    const bool file = kind == QLatin1String("emFile");
    if (!text && !image && !file)
        return;
    m_leftLayout->addWidget(m_title);
    shown << m_title;
    if (text) {
        m_leftLayout->addWidget(m_textLabel);
        m_leftLayout->addWidget(m_textEdit);
        m_leftLayout->addWidget(m_fontLabel);
        m_leftLayout->addWidget(m_fontCombo);
        m_leftLayout->addLayout(row({m_sizeCombo, m_colorBox, m_boldButton, m_italicButton, m_underlineButton}));
        shown << m_textLabel << m_textEdit << m_fontLabel << m_fontCombo << m_sizeCombo << m_colorBox << m_boldButton
              << m_italicButton << m_underlineButton;
    } else {
        // Pictures and files share the path row and the absolute scale; a file also gets the page
        // row.
        QLabel* label = image ? m_imageLabel : m_pdfLabel;
        m_leftLayout->addWidget(label);
        m_leftLayout->addLayout(row({m_pathEdit, m_fileButton}));
        shown << label << m_pathEdit << m_fileButton;
        if (file) {
            m_leftLayout->addWidget(m_pageLabel);
            m_leftLayout->addWidget(m_pageBox);
            shown << m_pageLabel << m_pageBox;
        }
        m_leftLayout->addWidget(m_absoluteRadio);
        m_leftLayout->addWidget(m_absoluteBox);
        shown << m_absoluteRadio << m_absoluteBox;
    }
    m_leftLayout->addWidget(m_relativeRadio);
    m_leftLayout->addWidget(m_relativeBox);
    m_leftLayout->addWidget(m_positionLabel);
    m_leftLayout->addWidget(m_positionGrid);
    // The stretch takes up the spare height, so the buttons stay at the bottom for each kind.
    m_leftLayout->addStretch();
    m_leftLayout->addLayout(row({m_cancelButton, m_saveButton}));
    shown << m_relativeRadio << m_relativeBox << m_positionLabel << m_positionGrid << m_cancelButton << m_saveButton;
    // initUI hid these widgets explicitly, so being in a visible layout is not enough to show
    // them. A widget added to the rows above must also be added to shown.
    for (QWidget* widget : shown)
        widget->show();
}

// Copies the fields that belong to the kind from m_info into the widgets. It relies on loadInfo
// having set m_loading, since setting values here emits the same signals as the user's editing.
void WatermarkEditDialog::fillKindRows(const QString& kind)
{
    const bool relative = m_info.isTrue(F::RelativeValid);
    // Removes the sign that marks relative sizing: "-50" is shown as 50 %.
    m_relativeBox->setValue(-m_info[F::RelativeScale].toDouble());
    m_relativeRadio->setChecked(relative);
    m_relativeBox->setEnabled(relative);
    if (kind == QLatin1String("emText")) {
        m_textEdit->setPlainText(m_info[F::Text]);
        // The combo may show another form of the family name than the stored one; as loading
        // blocks edit(), m_info keeps the stored name until the user chooses a font.
        m_fontCombo->setCurrentText(readableFontFamily(m_info[F::FontFamilyName]));
        m_boldButton->setChecked(m_info[F::FontStyle].contains(QLatin1String("Bold")));
        m_italicButton->setChecked(m_info[F::FontStyle].contains(QLatin1String("Italic")));
        m_underlineButton->setChecked(m_info.isTrue(F::Underline));
        // The number is packed as alpha, red, green, blue, and is negative when the top alpha bit
        // is set: -65536 is 0xFFFF0000 and gives red 255, green 0, blue 0. The alpha byte itself
        // is not used; just 16777215 counts as transparent.
        const qint32 v = m_info[F::TextColorArgb].toInt();
        m_colorBox->setColor(QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, v == 16777215 ? 0 : 255));
        m_sizeCombo->setCurrentText(m_info[F::FontSize]);
        m_sizeCombo->setEnabled(!relative);
    } else if (kind == QLatin1String("emImage") || kind == QLatin1String("emFile")) {
        m_pathEdit->setText(m_info[F::FilePath]);
        m_absoluteBox->setValue(m_info[F::ImageScale].toDouble());
        m_absoluteRadio->setChecked(!relative);
        m_absoluteBox->setEnabled(!relative);
        if (kind == QLatin1String("emFile"))
            m_pageBox->setValue(m_info[F::FileIndex].toInt());
    }
}

// Fills the parts that each kind has, then connects the preview to the builder and draws it. Like
// fillKindRows it runs with m_loading set.
void WatermarkEditDialog::fillCommon(int currentPage, int pageCount)
{
    // Inverse of the split in the position handler: vertical 2 and horizontal 0 give cell 6, the
    // bottom left. The range test matters because the group has no button for an id outside 0 to
    // 8.
    const int position = 3 * m_info[F::VerticalAlign].toInt() + m_info[F::HorizontalAlign].toInt();
    if (position >= 0 && position <= 8)
        m_positionGroup->button(position)->setChecked(true);
    m_rotationBox->setValue(m_info[F::Rotation].toDouble());
    // The box's own handler does not run its change while loading, so the presets are set here.
    // The comparison is on the text: "45" finds id 2, and an angle without a preset gives -1,
    // which matches no button and unchecks all three.
    const int preset = QStringList{QStringLiteral("-45"), QStringLiteral("0"), QStringLiteral("45")}.indexOf(m_info[F::Rotation]);
    m_rotationGroup->setExclusive(false);
    for (QAbstractButton* button : m_rotationGroup->buttons())
        button->setChecked(m_rotationGroup->id(button) == preset);
    m_rotationGroup->setExclusive(true);
    // Slider and box are set separately, as their coupling is off while loading. An opacity of
    // 62.5 puts the slider at 62 and the box at 62.5, and m_info keeps 62.5.
    m_opacitySlider->setValue(int(m_info[F::Opacity].toDouble()));
    m_opacityBox->setValue(m_info[F::Opacity].toDouble());
    m_verticalBox->setValue(convertUnit(kPoints, kCentimetres, m_info[F::VerticalDistance].toFloat()));
    m_horizontalBox->setValue(convertUnit(kPoints, kCentimetres, m_info[F::HorizontalDistance].toFloat()));
    (m_info.isTrue(F::AppearBehind) ? m_behindRadio : m_aboveRadio)->setChecked(true);
    m_pageRange->setRange(m_info[F::PdfPageNumber], pageCount, m_info.isTrue(F::IsAllPages));
    m_navigator->setPageRange(pageCount, currentPage);
    m_pageCount = pageCount;
    // The preview gets its builder and the page count before it is told which page to show.
    m_preview->setWatermarkCreate(m_create, pageCount);
    m_preview->updatePage(currentPage);
    // Needed although the widgets are filled, because edit() skipped its redraws while m_loading
    // was set.
    refresh();
}

// Works on a copy of the description, so the caller's own stays unchanged and learns of the edits
// through addInfo. m_loading covers the placing and filling, and must be cleared at the end, or
// the user's changes would be dropped by edit().
void WatermarkEditDialog::loadInfo(const WatermarkInfo& info, bool edit, int currentPage, int pageCount)
{
    m_info = info;
    m_edit = edit;
    m_title->setText(edit ? tr("编辑水印") : tr("创建水印模板"));
    m_loading = true;
    const QString kind = m_info[F::ElementType];
    placeKindRows(kind);
    fillKindRows(kind);
    fillCommon(currentPage, pageCount);
    m_loading = false;
}

// Loads before exec(), which returns when the dialog is closed. The edited description is not
// returned; it comes through addInfo, and only when the user saves, so connect to that signal
// before calling this.
void WatermarkEditDialog::initDataAndExec(const WatermarkInfo& info, bool edit, int currentPage, int pageCount)
{
    loadInfo(info, edit, currentPage, pageCount);
    exec();
}

// Hands the preview the current description as a list of one, replacing the need to track which
// field changed. It does not look at m_loading, which lets fillCommon call it while loading.
void WatermarkEditDialog::refresh()
{
    m_preview->updateData({m_info});
}
