#include "dialogs/StandardMessageBox.h"

#include "widgets/ButtonStyles.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

StandardMessageBox::StandardMessageBox(const QString& text, QWidget* parent)
    : MessageBoxBase(465, 180, parent)
{
    setTitleText(tr("QuorvelOFD"), Qt::AlignCenter);

    QPushButton* no = addButton(tr("否"), [this] { done(No, true); });
    no->setObjectName(QStringLiteral("no"));
    no->setStyleSheet(ButtonStyles::roundSecondary());
    QPushButton* yes = addButton(tr("是"), [this] { done(Yes, true); });
    yes->setObjectName(QStringLiteral("yes"));
    yes->setStyleSheet(ButtonStyles::roundPrimary());
    yes->setDefault(true);

    m_contentLayout->setDirection(QBoxLayout::LeftToRight);
    m_contentLayout->setSpacing(30);
    m_contentLayout->setContentsMargins(30, titleBarHeight() + 20, 30, buttonBarHeight() + 20);

    m_icon = new QLabel(this);
    m_icon->setFixedSize(48, 48);
    m_icon->setStyleSheet(QStringLiteral("QLabel { image: url(:/DialogBase/TipsInfo.png); }"));
    m_contentLayout->addWidget(m_icon, 0, Qt::AlignVCenter);

    m_text = new QLabel(this);
    m_text->setStyleSheet(ButtonStyles::messageText());
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_text->setWordWrap(true);
    m_text->setMaximumWidth(450);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_text->setText(text);
    m_contentLayout->addWidget(m_text, 1, Qt::AlignVCenter);
}

StandardMessageBox::~StandardMessageBox() = default;
