#include "dialogs/CloseFileMessageBox.h"

#include "widgets/ButtonStyles.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

CloseFileMessageBox::CloseFileMessageBox(const QString& name, QWidget* parent)
    : MessageBoxBase(465, 220, parent)
{
    setTitleText(tr("QuorvelOFD"), Qt::AlignCenter);

    QPushButton* cancel = addButton(tr("取消"), [this] { done(Cancel, true); });
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setStyleSheet(ButtonStyles::roundSecondary());
    QPushButton* reject = addButton(tr("否"), [this] { done(No, true); });
    reject->setObjectName(QStringLiteral("reject"));
    reject->setStyleSheet(ButtonStyles::roundSecondary());
    QPushButton* accept = addButton(tr("是"), [this] { done(Yes, true); });
    accept->setObjectName(QStringLiteral("accept"));
    accept->setStyleSheet(ButtonStyles::roundPrimary());

    m_contentLayout->setDirection(QBoxLayout::LeftToRight);
    m_contentLayout->setSpacing(30);
    m_contentLayout->setContentsMargins(30, titleBarHeight() + 10, 30, buttonBarHeight() + 10);

    m_icon = new QToolButton(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(48, 48);
    m_contentLayout->addWidget(m_icon, 0, Qt::AlignVCenter);

    m_text = new QLabel(this);
    m_text->setStyleSheet(ButtonStyles::messageText());
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_text->setWordWrap(true);
    m_text->setMaximumWidth(450);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_text->setText(tr("你要在关闭前保存 \"%1\" 吗?").arg(name));
    m_contentLayout->addWidget(m_text, 1, Qt::AlignVCenter);

    updateGeometry();
}

CloseFileMessageBox::~CloseFileMessageBox() = default;
