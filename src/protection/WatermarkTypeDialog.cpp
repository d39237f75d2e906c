/*
 * Shows two picture buttons, closes when one is clicked and reports that button's id through
 * typeSelectSignal. The constructor builds everything, with typeButton making both buttons alike,
 * so a caller only has to connect the signal and run the dialog.
 */
#include "protection/WatermarkTypeDialog.h"

#include "protection/ProtectionResources.h"
#include "protection/TypeToolButton.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

TypeToolButton* typeButton(const QString& text, const QString& name, const QString& icon)
{
    // The hover picture is found by suffix: "TagTypeTextGlyph" gives TagTypeTextGlyph.png and
    // TagTypeTextGlyph_hover.png under :/Watermark.
    auto* button = new TypeToolButton(QStringLiteral(":/Watermark/%1.png").arg(icon),
                                      QStringLiteral(":/Watermark/%1_hover.png").arg(icon));
    button->setObjectName(name);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(152, 152);
    QFont font = button->font();
    font.setPointSize(9);
    button->setFont(font);
    return button;
}

} // namespace

WatermarkTypeDialog::WatermarkTypeDialog(QWidget* parent)
    : MoveDialogBase(parent, 32)
{
    initProtectionResources();
    m_title = new QLabel(tr("水印类型"), this);
    m_title->setObjectName(QStringLiteral("WatermarkTypeTitleLab"));
    m_title->setFixedHeight(32);
    m_title->setAlignment(Qt::AlignCenter);

    m_textButton = typeButton(tr("文本"), QStringLiteral("WatermarkTextTypeButton"), QStringLiteral("TagTypeTextGlyph"));
    m_imageButton =
        typeButton(tr("图像"), QStringLiteral("WatermarkImageTypeButton"), QStringLiteral("TagTypeImageGlyph"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title, 0, Qt::AlignCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(m_textButton);
    row->addWidget(m_imageButton);
    layout->addLayout(row, 1);
    layout->addStretch();

    auto* group = new QButtonGroup(this);
    // The ids given here are what typeSelectSignal carries, and WatermarkViewDialog passes them on
    // to WatermarkInfo::defaultInfo. Changing them changes which kind of template is created.
    group->addButton(m_textButton, 0);
    group->addButton(m_imageButton, 1);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        // Closing comes before the signal, because a listener may open another modal dialog from
        // its slot; this one is then already off the screen.
        close();
        emit typeSelectSignal(id);
    });

    raiseCloseButton();
    setFixedSize(370, 200);
}
