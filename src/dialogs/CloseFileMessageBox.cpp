/*
 * Builds a three-answer box whose question names the document about to close.
 */
#include "dialogs/CloseFileMessageBox.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

CloseFileMessageBox::CloseFileMessageBox(const QString& name, QWidget* parent)
    : MessageBoxBase(465, 220, parent)
{
    setTitleText(tr("QuorvelOFD"), Qt::AlignCenter);

    addAnswerButton(tr("取消"), Cancel, false)->setObjectName(QStringLiteral("cancel"));
    addAnswerButton(tr("否"), No, false)->setObjectName(QStringLiteral("reject"));
    addAnswerButton(tr("是"), Yes, true)->setObjectName(QStringLiteral("accept"));

    m_icon = new QToolButton(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(48, 48);
    m_text = new QLabel(this);
    // The name has to be in the label before fitMessageText runs, because the box is sized from
    // the text.
    m_text->setText(tr("你要在关闭前保存 \"%1\" 吗?").arg(name));
    layoutMessageBody(m_icon, m_text, 10);
    // A long name wraps; the box grows to show it whole.
    fitMessageText(m_icon, m_text);

    updateGeometry();
}

// The icon and the label are children of the box, so Qt deletes them with it.
CloseFileMessageBox::~CloseFileMessageBox() = default;
