/*
 * Creates the tool buttons shared by the dialogs, either as a cancel and apply pair anchored to a
 * corner or singly for a column. The buttons are children of the widget passed in, and connecting
 * their clicks is left to the caller.
 */
#include "dialogs/DialogButtons.h"

#include "widgets/WidgetAnchors.h"

#include <QFont>
#include <QToolButton>

#include <memory>

DialogButtons addCancelApplyButtons(QWidget* dialog)
{
    DialogButtons buttons;
    buttons.cancel = new QToolButton(dialog);
    buttons.cancel->setObjectName(QStringLiteral("cancelBtn"));
    buttons.cancel->setText(QObject::tr("取消"));
    buttons.apply = new QToolButton(dialog);
    buttons.apply->setObjectName(QStringLiteral("applyBtn"));
    buttons.apply->setText(QObject::tr("确定"));
    auto* anchors = new WidgetAnchors(dialog);
    // The larger offset, 130 against 25, puts cancel to the left of apply.
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(buttons.apply, true, 25, 16));
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(buttons.cancel, true, 130, 16));
    return buttons;
}

QToolButton* columnButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setFixedSize(88, 32);
    QFont font = button->font();
    font.setPointSize(9);
    button->setFont(font);
    return button;
}
