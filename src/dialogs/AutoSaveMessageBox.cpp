#include "dialogs/AutoSaveMessageBox.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

AutoSaveMessageBox::AutoSaveMessageBox(QWidget* parent) : MessageBoxBase(465, 220, parent)
{
    setTitleText(tr("自动保存"), Qt::AlignCenter);

    addAnswerButton(tr("否"), No, false)->setObjectName(QStringLiteral("reject"));
    addAnswerButton(tr("是"), Yes, true)->setObjectName(QStringLiteral("accept"));

    m_icon = new QToolButton(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(48, 48);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setText(tr("QuorvelOFD已经恢复了一个或多个在关闭前未正确保存的文档。"
                       "单击\"是\"打开恢复的文档，单击\"否\"忽略您的更改。"));
    layoutMessageBody(m_icon, m_text, 10);

    updateGeometry();
}

AutoSaveMessageBox::~AutoSaveMessageBox() = default;
