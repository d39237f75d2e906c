/*
 * Loads the stored preferences into pending members, builds three pages of controls around them
 * and writes them back in apply(). Control handlers change the pending members, not AppPreference.
 * Because those handlers can also run while a control is being filled, the order of connecting and
 * setting values matters throughout. Sizes on the blank-document page go through one fixed unit,
 * m_shownUnit, in both directions, whatever measure unit is picked meanwhile on the general page.
 */
#include "dialogs/PreferencesDialog.h"

#include "app/AppPreference.h"
#include "dialogs/ShortcutTableWidget.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using Unit = AppPreference::MeasureUnit;

// Names are marked for translation here and translated when the list is filled; the paper names
// such as "A4" go through tr() as well.
struct PageSizeItem {
    const char* name;
    QPageSize::PageSizeId id;
};

// The blank-document sizes; the last item is the custom size.
const PageSizeItem kPageSizes[] = {
    {QT_TRANSLATE_NOOP("PreferencesDialog", "信纸"), QPageSize::Letter},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "小报"), QPageSize::Tabloid},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "法律专用纸"), QPageSize::Legal},
    {"A3", QPageSize::A3},
    {"A4", QPageSize::A4},
    {"A5", QPageSize::A5},
    {QT_TRANSLATE_NOOP("PreferencesDialog", "自定义"), QPageSize::Custom},
};
// Has to stay the index of the custom entry in kPageSizes, because the combo box uses the same
// indices. An entry added before it moves this number too.
constexpr int kCustomIndex = 6;

// Kept in ascending order: selectScale() takes the first item that is not smaller than the stored
// scale.
const int kPercentItems[] = {10, 25, 50, 75, 100, 125, 150, 200, 400, 800, 1600, 2400, 3200, 6400};
// Five named entries come before the percentages in the scale box, so 10% sits at index 5 and 100%
// at index 9.
constexpr int kFirstPercentIndex = 5;

// Unit buttons in their order.
const Unit kUnits[] = {Unit::Inch, Unit::Centimetre, Unit::Millimetre, Unit::Point, Unit::Pica};

// Relative comparison with a tolerance of one part in 100000. For 1.0 and 1.000005 the left side
// is about 0.5 against 1, so they match; 1.0001 gives about 10 and does not. Zero matches nothing
// but zero.
bool sameScale(float a, float b)
{
    return std::fabs(a - b) * 100000.f <= std::min(std::fabs(a), std::fabs(b));
}

// The page's width and height in the unit; -1 x -1 for a unit the dialog does not offer.
QSizeF sizeInUnit(const QPageSize& pageSize, Unit unit)
{
    // The units searched are those of the radio buttons, so a unit added to kUnits is accepted
    // here as well.
    if (std::find(std::begin(kUnits), std::end(kUnits), unit) == std::end(kUnits))
        return QSizeF(-1, -1);
    return AppPreference::pageSizeValue(pageSize, unit);
}

// The styled delegate lets style sheet rules for items reach the popup list, which the combo box's
// own delegate does not follow. The box owns the delegate.
QComboBox* createComboBox(QWidget* parent, const QString& name, const QSize& size)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setFixedSize(size);
    box->setItemDelegate(new QStyledItemDelegate(box));
    return box;
}

// Lays the widgets out from the left with the gap between neighbours only, and the final stretch
// takes the remaining width. Adding them to the layout makes the row their parent, whatever parent
// they were created with.
QWidget* createRow(QWidget* parent, const QList<QWidget*>& widgets, int spacing)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < widgets.size(); ++i) {
        if (i > 0)
            layout->addSpacing(spacing);
        layout->addWidget(widgets.at(i));
    }
    layout->addStretch();
    return row;
}

} // namespace

// These blank-document values last until initializeStackedWidget() loads the stored ones. Called
// from this constructor, that virtual function resolves to this class's version. The tab names
// stand in the same order as the pages it adds.
PreferencesDialog::PreferencesDialog(DocumentDetail* document, QWidget* parent)
    : SettingDialogBase(document, parent)
{
    m_blankFile.fileName = tr("无标题");
    m_blankFile.pageCount = 1;
    m_blankFile.pageSize = QPageSize(QPageSize::A4);
    m_blankFile.orientation = 0;
    setTitle(tr("偏好设置"));
    addTab(tr("偏好设置"), {tr("通用"), tr("空白文档"), tr("快捷方式")});
    initializeStackedWidget();
    raiseCloseButton();
}

PreferencesDialog::~PreferencesDialog() = default;

// Rounds to one decimal for display, so the text is not a source for the exact size. A unit
// outside kUnits would show as "-1.0 x -1.0".
QString PreferencesDialog::pageSizeText(const QString& name, const QPageSize& size, Unit unit)
{
    const QSizeF value = sizeInUnit(size, unit);
    return QStringLiteral("%1 %2 x %3 %4")
        .arg(name)
        .arg(value.width(), 0, 'f', 1)
        .arg(value.height(), 0, 'f', 1)
        .arg(AppPreference::unitAbbreviation(unit));
}

// Pending values are loaded before the page that shows them is built, since the page builders take
// their starting state from the members. m_shownUnit in particular has to be set before
// createBlankFilePage(), which uses it for the list texts, the suffixes and the box values.
void PreferencesDialog::initializeStackedWidget()
{
    const AppPreference* preference = AppPreference::instance();
    m_maxFileHistoryCount = preference->maxFileHistoryCount();
    m_pageLayout = preference->pdfPageLayout();
    m_scaleMode = preference->scaleMode();
    m_scale = preference->scale();
    m_measureUnit = int(preference->measureUnit());
    m_shownUnit = preference->measureUnit();
    m_stackedWidget->addWidget(createGeneralPage());
    m_blankFile = preference->blankFileSetting();
    m_stackedWidget->addWidget(createBlankFilePage());
    m_stackedWidget->addWidget(createShortcutPage());
    SettingDialogBase::initializeStackedWidget();
}

// The int members are cast back to their enums here. The whole set is written, including values
// the user left alone.
void PreferencesDialog::apply()
{
    AppPreference* preference = AppPreference::instance();
    preference->setMaxFileHistoryCount(m_maxFileHistoryCount);
    preference->setScale(m_scale);
    preference->setScaleMode(AppPreference::ScaleMode(m_scaleMode));
    preference->setPdfPageLayout(m_pageLayout);
    preference->setMeasureUnit(Unit(m_measureUnit));
    preference->setBlankFileSetting(m_blankFile);
    // Values that loaded as defaults from a damaged file are written now, as shown.
    if (preference->isStoredFileDamaged())
        preference->save();
}

// Installs a QVBoxLayout, and callers cast page->layout() to that type without a check, so another
// layout class here would break them.
QWidget* PreferencesDialog::createPage()
{
    auto* page = new QWidget(this);
    page->setFixedSize(560, 560);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(0);
    layout->setContentsMargins(30, 0, 0, 0);
    layout->addSpacing(50);
    return page;
}

QLabel* PreferencesDialog::createLabel(const QString& text, const QSize& size)
{
    auto* label = new QLabel(text, this);
    QFont font = label->font();
    // 75 is the bold weight on Qt 5's scale of 0 to 99.
    font.setWeight(75);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFixedSize(size);
    return label;
}

QWidget* PreferencesDialog::createGeneralPage()
{
    QWidget* page = createPage();
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->setSpacing(2);

    layout->addWidget(createLabel(tr("最近使用的文档列表")));
    auto* count = new QSpinBox(page);
    count->setObjectName(QStringLiteral("recentFileCountSpinbox"));
    count->setFixedSize(330, 30);
    count->setRange(0, 25);
    // Connected before setValue, so a stored count above the range is corrected in the pending
    // value too: 40 is clamped to 25 and the handler stores 25.
    connect(count, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) { m_maxFileHistoryCount = value; });
    count->setValue(m_maxFileHistoryCount);
    layout->addWidget(count);
    layout->addSpacing(15);

    layout->addWidget(createLabel(tr("默认页面布局")));
    QComboBox* pageLayout = createComboBox(page, QStringLiteral("defaultPageLayoutComboBox"), QSize(330, 30));
    pageLayout->addItems({tr("默认"), tr("单页"), tr("单页连续"), tr("双联"), tr("双联连续"), tr("双联（封面）"),
                          tr("双联连续（封面）")});
    // Layout numbers start at 1 and combo indices at 0, so index 2, "单页连续", is stored as 3.
    connect(pageLayout, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            m_pageLayout = index + 1;
    });
    // The first entry is already current after addItems, so layout 1 needs no call. A number
    // outside 1 to 7 also shows as the first entry, while m_pageLayout keeps it until the user
    // picks another.
    if (m_pageLayout >= 2 && m_pageLayout <= 7)
        pageLayout->setCurrentIndex(m_pageLayout - 1);
    layout->addWidget(pageLayout);
    layout->addSpacing(15);

    layout->addWidget(createLabel(tr("默认缩放")));
    m_scaleBox = createComboBox(page, QStringLiteral("defaultScaleComboBox"), QSize(330, 30));
    m_scaleBox->addItems({tr("默认"), tr("实际大小"), tr("适合页面"), tr("适合宽度"), tr("适合高度")});
    for (int percent : kPercentItems)
        m_scaleBox->addItem(QStringLiteral("%1%").arg(percent));
    // Indices 0 to 4 are the named entries in the order added above, and the rest are percentages
    // read back from their own text: "125%" gives 1.25. The fit modes leave m_scale as it was.
    // Index 0 is encoded as XYZ with scale 0, the pair selectScale() looks for first.
    connect(m_scaleBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        switch (index) {
        case 0: m_scaleMode = AppPreference::XYZ; m_scale = 0.0f; break;
        case 1: m_scaleMode = AppPreference::XYZ; m_scale = 1.0f; break;
        case 2: m_scaleMode = AppPreference::FitPage; break;
        case 3: m_scaleMode = AppPreference::FitWidth; break;
        case 4: m_scaleMode = AppPreference::FitHeight; break;
        default:
            if (index < 0)
                return;
            m_scaleMode = AppPreference::XYZ;
            m_scale = m_scaleBox->itemText(index).remove(QLatin1Char('%')).toFloat() / 100.0f;
            break;
        }
    });
    // Runs with the handler connected, so the selected entry is also written back to m_scaleMode
    // and m_scale.
    selectScale();
    layout->addWidget(m_scaleBox);
    layout->addSpacing(20);

    layout->addWidget(createLabel(tr("测量单位")));
    auto* units = new QWidget(page);
    units->setFixedWidth(350);
    auto* grid = new QGridLayout(units);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(20);
    auto* unitGroup = new QButtonGroup(units);
    unitGroup->setExclusive(true);
    // The button to check and the unit to store are both found by comparing unitName() texts, so
    // the names have to differ from one another.
    const QString storedName = AppPreference::unitName(Unit(m_measureUnit));
    for (int i = 0; i < int(std::size(kUnits)); ++i) {
        auto* button = new QRadioButton(AppPreference::unitName(kUnits[i]), units);
        unitGroup->addButton(button, i);
        // Three buttons to a row: the fifth, i = 4, lands in row 1, column 1.
        grid->addWidget(button, i / 3, i % 3);
        button->setChecked(button->text() == storedName);
        // clicked comes from a user's click and not from setChecked above, so building the page
        // leaves the stored unit untouched.
        connect(button, &QRadioButton::clicked, this, [this, button] {
            for (Unit unit : kUnits) {
                if (button->text() == AppPreference::unitName(unit)) {
                    m_measureUnit = int(unit);
                    return;
                }
            }
        });
    }
    layout->addWidget(units);
    layout->addStretch();
    return page;
}

// Turns the pending mode and scale into a combo index. A scale between two percentages goes to the
// next higher one: 1.1 passes 100 and stops at 125, i = 5, giving index 10, and the connected
// handler then sets m_scale to 1.25. Above 6400% no entry matches and the first stays current with
// the members unchanged.
void PreferencesDialog::selectScale()
{
    if (m_scaleMode == AppPreference::XYZ && m_scale == 0.0f)
        return; // "默认" is current already
    if (m_scaleMode == AppPreference::XYZ && sameScale(m_scale, 1.0f)) {
        m_scaleBox->setCurrentIndex(1);
        return;
    }
    if (m_scaleMode >= AppPreference::FitPage && m_scaleMode <= AppPreference::FitHeight) {
        // Uses the enum value directly as the index, which holds only while FitPage, FitWidth and
        // FitHeight are numbered 2, 3 and 4 like their entries.
        m_scaleBox->setCurrentIndex(m_scaleMode);
        return;
    }
    for (int i = 0; i < int(std::size(kPercentItems)); ++i) {
        if (float(kPercentItems[i]) / 100.0f >= m_scale) {
            m_scaleBox->setCurrentIndex(kFirstPercentIndex + i);
            return;
        }
    }
}

QWidget* PreferencesDialog::createBlankFilePage()
{
    QWidget* page = createPage();
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    const Unit unit = m_shownUnit;

    layout->addWidget(createLabel(tr("文件名")));
    auto* name = new QLineEdit(page);
    name->setObjectName(QStringLiteral("blankFileName"));
    name->setFixedSize(227, 30);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    name->setText(m_blankFile.fileName);
    // Unicode properties let \w match letters of any script; without them a name such as the
    // default "无标题" could not be typed. The validator filters typing, not setText.
    name->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\w\\-. ]+"), QRegularExpression::UseUnicodePropertiesOption), name));
    connect(name, &QLineEdit::textChanged, this, [this](const QString& text) { m_blankFile.fileName = text; });
    layout->addWidget(name);
    layout->addSpacing(20);

    layout->addWidget(createLabel(tr("页面")));
    auto* count = new QSpinBox(page);
    count->setObjectName(QStringLiteral("pageCountSpinbox"));
    count->setFixedSize(227, 30);
    count->setRange(1, 1000);
    count->setValue(m_blankFile.pageCount);
    connect(count, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) { m_blankFile.pageCount = value; });
    layout->addWidget(count);
    layout->addSpacing(20);

    layout->addWidget(createLabel(tr("大小")));
    QComboBox* sizes = createComboBox(page, QStringLiteral("pageSizeComboBox"), QSize(227, 30));
    // A stored size whose id is not in the list falls back to the custom entry, which enables the
    // width and height boxes.
    int current = kCustomIndex;
    for (int i = 0; i < int(std::size(kPageSizes)); ++i) {
        const PageSizeItem& item = kPageSizes[i];
        const QString itemName = tr(item.name);
        sizes->addItem(i == kCustomIndex ? itemName : pageSizeText(itemName, QPageSize(item.id), unit));
        if (item.id == m_blankFile.pageSize.id())
            current = i;
    }
    layout->addWidget(sizes);
    layout->addSpacing(10);

    const auto createSizeBox = [&](const QString& objectName) {
        auto* box = new QDoubleSpinBox(page);
        box->setObjectName(objectName);
        box->setDecimals(3);
        box->setRange(0, 99999);
        box->setSuffix(QStringLiteral("    ") + AppPreference::unitAbbreviation(unit));
        // Wide enough for the largest value with its unit.
        box->ensurePolished();
        // sizeHint takes in the style's font and padding because the box was polished first; 105
        // is the least width.
        box->setFixedSize(std::max(105, box->sizeHint().width()), 30);
        return box;
    };
    m_widthBox = createSizeBox(QStringLiteral("pageWidthSpinbox"));
    m_heightBox = createSizeBox(QStringLiteral("pageHeightSpinbox"));
    // Each label over its box.
    const QSize small(104, 20);
    const int boxSpacing = 17;
    // The gap makes the second label start where the second box starts. With a box 105 wide it is
    // 105 + 17 - 104 = 18, so both begin at 122; a wider box widens the gap equally.
    layout->addWidget(createRow(page, {createLabel(tr("宽度"), small), createLabel(tr("高度"), small)},
                                m_widthBox->width() + boxSpacing - small.width()));
    layout->addSpacing(4);
    layout->addWidget(createRow(page, {m_widthBox, m_heightBox}, boxSpacing));
    // The boxes and the list get their starting values before their handlers are connected.
    // Otherwise the stored size would be replaced by the boxes' values, rounded to three decimals.
    showPageSize(m_blankFile.pageSize);
    sizes->setCurrentIndex(current);
    m_widthBox->setEnabled(current == kCustomIndex);
    m_heightBox->setEnabled(current == kCustomIndex);
    // The boxes are enabled or disabled before any value changes. For a listed size they are
    // disabled by the time showPageSize() fills them, so the valueChanged handlers below ignore it
    // and the size keeps its id. Switching to custom keeps the numbers on show and starts from
    // them.
    connect(sizes, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index < 0)
            return;
        const bool custom = index == kCustomIndex;
        m_widthBox->setEnabled(custom);
        m_heightBox->setEnabled(custom);
        if (custom) {
            takeCustomPageSize();
        } else {
            m_blankFile.pageSize = QPageSize(kPageSizes[index].id);
            showPageSize(m_blankFile.pageSize);
        }
    });
    for (QDoubleSpinBox* box : {m_widthBox, m_heightBox}) {
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this] {
            // The width box answers for both, as the two are enabled and disabled together.
            if (m_widthBox->isEnabled())
                takeCustomPageSize();
        });
    }
    layout->addSpacing(30);

    layout->addWidget(createLabel(tr("方向"), small));
    layout->addSpacing(4);
    auto* orientation = new QButtonGroup(page);
    orientation->setExclusive(true);
    QList<QWidget*> buttons;
    const QStringList names = {QStringLiteral("portraitBtn"), QStringLiteral("landscapeBtn")};
    // The button id is the stored orientation: 0 for portrait, 1 for landscape.
    for (int id = 0; id < names.size(); ++id) {
        auto* button = new QPushButton(page);
        button->setObjectName(names.at(id));
        button->setFixedSize(40, 40);
        button->setCheckable(true);
        orientation->addButton(button, id);
        buttons << button;
    }
    // button() returns null for an id outside the group, so another stored value leaves both
    // buttons unchecked.
    if (QAbstractButton* button = orientation->button(m_blankFile.orientation))
        button->setChecked(true);
    connect(orientation, QOverload<int>::of(&QButtonGroup::buttonClicked), this,
            [this](int id) { m_blankFile.orientation = id; });
    layout->addWidget(createRow(page, buttons, 10));
    layout->addStretch();
    return page;
}

// Each setValue may emit valueChanged, so once the handlers are connected the boxes have to be
// disabled before this call. Otherwise the first one would store the new width with the old
// height.
void PreferencesDialog::showPageSize(const QPageSize& size)
{
    const QSizeF value = sizeInUnit(size, m_shownUnit);
    m_widthBox->setValue(value.width());
    m_heightBox->setValue(value.height());
}

// Reads the numbers in m_shownUnit, the unit of the boxes' suffix. With m_measureUnit, 21 typed as
// centimetres would become 21 inches once the user had picked inches on the general page.
void PreferencesDialog::takeCustomPageSize()
{
    m_blankFile.pageSize =
        AppPreference::pageSizeInUnit(QSizeF(m_widthBox->value(), m_heightBox->value()), m_shownUnit);
}

// Does not use createPage(), so this page has no fixed size and the table can fill what the stack
// gives it.
QWidget* PreferencesDialog::createShortcutPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new ShortcutTableWidget(this));
    return page;
}
