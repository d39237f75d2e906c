/*
 * Fills the pickers and fields that the property rows place, and keeps what they show in step with
 * their data. The picture pickers, the style list and the size list work by position: a row number
 * stands for a style code or an entry of sizes(), so their order must match the enums and tables
 * behind them. The font family box instead looks up its row by a readable name, and blocks its own
 * signals while it refills or reselects, so that upkeep is not reported as a user's pick.
 */
#include "properties/PropertyControls.h"

#include "app/FontFamilies.h"
#include "widgets/WidgetAnchors.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalBlocker>
#include <QStandardItemModel>

void initPropertiesResources();

BorderStyleComboBox::BorderStyleComboBox(bool withCloud, QWidget* parent) : PixmapComboBox(parent)
{
    initPropertiesResources();
    setObjectName(QStringLiteral("BorderStyleComboBox"));
    QStringList paths;
    paths << QStringLiteral(":/BorderStyleComboBox/BorderStyleSolid.png");
    // Row numbers must equal BorderStyle: solid is 0, the dashes 1 to 6, and the cloud, added
    // last, 7. Leaving the cloud out thus shifts no other row.
    for (int i = 1; i <= 6; ++i)
        paths << QStringLiteral(":/BorderStyleComboBox/BorderStyleDash%1.png").arg(i);
    if (withCloud)
        paths << QStringLiteral(":/BorderStyleComboBox/BorderStyleCloud.png");
    setPixmaps(paths, 0);
}

LineEndPointStyleComboBox::LineEndPointStyleComboBox(LineEndPointRole role, QWidget* parent) : PixmapComboBox(parent)
{
    initPropertiesResources();
    setObjectName(QStringLiteral("LineEndPointStyleComboBox"));
    // In the order of LineEndPointStyle::Style, because the row number is used as the code:
    // "Arrow" is row 4 and Arrow is 4.
    static const char* const kNames[] = {"Butt",         "Circle",  "Close", "Diamond", "Arrow",
                                         "CloseReverse", "Reverse", "Slash", "Square",  "None"};
    QStringList paths;
    for (const char* name : kNames)
        paths << QStringLiteral(":/LineEndPointStyleComboBox/LineEndStyleStart%1.png").arg(QLatin1String(name));
    setPixmaps(paths, role == LineEndFinish ? 180 : 0);
}

FontFamilyComboBox::FontFamilyComboBox(QWidget* parent) : QFontComboBox(parent)
{
    // A model of this box's own rather than a string list: the base class then leaves the list
    // to this class, which keeps it readable.
    setModel(new QStandardItemModel(this));
    fillFamilies();
    connect(qApp, &QGuiApplication::fontDatabaseChanged, this, &FontFamilyComboBox::fillFamilies);
    connect(this, &QFontComboBox::currentFontChanged, this, &FontFamilyComboBox::showFamily);
}

void FontFamilyComboBox::fillFamilies()
{
    // Saved first, because clearing the model loses the current row; showFamily finds the row
    // again in the new list.
    const QFont current = currentFont();
    {
        const QSignalBlocker blocker(this);
        auto* families = static_cast<QStandardItemModel*>(model());
        families->clear();
        for (const QString& family : readableFontFamilies())
            families->appendRow(new QStandardItem(family));
    }
    showFamily(current);
}

// Selects the row of the font's family, or of the family that stands in for it, without
// changing the current font.
void FontFamilyComboBox::showFamily(const QFont& font)
{
    // Tries the font's own family name first, then the family Qt really uses for that font. If
    // neither is listed, the selection stays as it is.
    int row = findText(readableFontFamily(font.family()));
    if (row < 0)
        row = findText(readableFontFamily(QFontInfo(font).family()));
    if (row < 0 || row == currentIndex())
        return;
    // With signals on, the base class would take the new row as a change of the current font and
    // report it.
    const QSignalBlocker blocker(this);
    setCurrentIndex(row);
}

void FontFamilyComboBox::showPopup()
{
    QFontComboBox::showPopup();
    placeComboPopup(this, 2);
}

FontStyleComboBox::FontStyleComboBox(QWidget* parent) : ComboBox(parent)
{
    addItems({tr("普通"), tr("加粗"), tr("倾斜"), tr("粗体斜体")});
}

FontSizeComboBox::FontSizeComboBox(QWidget* parent) : ComboBox(parent)
{
    for (float size : sizes())
        addItem(sizeText(size));
    // An index of -1, when no row is selected, is filtered out here, so listeners get real sizes.
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0 && index < sizes().size())
            emit currentSizeChanged(sizes().at(index));
    });
}

const QVector<float>& FontSizeComboBox::sizes()
{
    static const QVector<float> kSizes = {5,  5.5f, 6.5f, 7.5f, 8,  9,  10, 10.5f, 11, 12, 14,
                                          16, 18,   20,   22,   24, 26, 28, 36,    48, 72};
    return kSizes;
}

// Gives the shortest form up to six digits, so 12 becomes "12" and 10.5 becomes "10.5". Items and
// lookups must both use it for findText to match.
QString FontSizeComboBox::sizeText(float size)
{
    return QString::number(size, 'g', 6);
}

PhotoDpiComboBox::PhotoDpiComboBox(QWidget* parent) : ComboBox(parent)
{
    addItems({tr("96"), tr("200"), tr("300")});
}

PercentLineEdit::PercentLineEdit(QWidget* parent, int labelWidth) : LineEdit(parent)
{
    m_percent = new QLabel(QStringLiteral("%"), this);
    m_percent->setObjectName(QStringLiteral("percent"));
    m_percent->setFixedWidth(labelWidth);
    m_percent->setAlignment(Qt::AlignCenter);
    m_percent->setFixedHeight(height());
    auto* anchors = new WidgetAnchors(this);
    anchors->addAnchor(std::make_unique<WidgetAnchors::RightAnchor>(m_percent, true, 0));
    // Typed digits stop short of the label.
    setTextMargins(0, 0, labelWidth, 0);
}

void PercentLineEdit::resizeEvent(QResizeEvent* event)
{
    LineEdit::resizeEvent(event);
    // The anchor holds the label to the right edge; its height has to follow the field's here.
    m_percent->setFixedHeight(height());
}

Slider::Slider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}
