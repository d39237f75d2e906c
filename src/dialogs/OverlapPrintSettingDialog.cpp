/*
 * Lets the user pick one colour and reports it through color(). The picker holds the only copy of
 * the value, from the constructor or setColor up to the caller's reading. Cancel rejects and apply
 * accepts, but neither touches the colour, so the caller has to check the dialog's result before
 * using it.
 */
#include "dialogs/OverlapPrintSettingDialog.h"

#include "dialogs/DialogButtons.h"
#include "widgets/ColorComboBox.h"
#include "widgets/WidgetUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

OverlapPrintSettingDialog::OverlapPrintSettingDialog(const QColor& color, QWidget* parent)
    : MoveDialogBase(parent, 32)
{
    m_picker = new ColorComboBox(this);
    m_picker->setCurrentColor(color);
    m_picker->setFixedSize(175, 40);
    setFixedSize(525, 235);
    setTranslucentWindow(this);
    setTitle(tr("套打设置"));
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(15);
    layout->addStretch();
    auto* label = new QLabel(tr("颜色") + QStringLiteral(":"), this);
    label->setFixedSize(80, 20);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setObjectName(QStringLiteral("subTitleLabel"));
    layout->addWidget(label);
    layout->addWidget(m_picker);
    layout->addStretch();
    const DialogButtons buttons = addCancelApplyButtons(this);
    connect(buttons.cancel, &QToolButton::clicked, this, &QDialog::reject);
    connect(buttons.apply, &QToolButton::clicked, this, &QDialog::accept);
}

OverlapPrintSettingDialog::~OverlapPrintSettingDialog()
{
    // Deleting the child here also takes it off the dialog's child list, so QWidget does not
    // delete it again.
    delete m_picker;
}

QColor OverlapPrintSettingDialog::color() const
{
    return m_picker->currentColor();
}

void OverlapPrintSettingDialog::setColor(const QColor& color)
{
    m_picker->setCurrentColor(color);
}
