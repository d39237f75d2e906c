#include "dialogs/StandardMessageBox.h"

#include <QLabel>
#include <QPushButton>

StandardMessageBox::StandardMessageBox(const QString& text, QWidget* parent)
    : MessageBoxBase(465, 180, parent)
{
    setTitleText(tr("QuorvelOFD"), Qt::AlignCenter);

    addAnswerButton(tr("否"), No, false)->setObjectName(QStringLiteral("no"));
    QPushButton* yes = addAnswerButton(tr("是"), Yes, true);
    yes->setObjectName(QStringLiteral("yes"));
    yes->setDefault(true);

    m_icon = new QLabel(this);
    m_icon->setStyleSheet(QStringLiteral("QLabel { image: url(:/DialogBase/WarningIcon.png); }"));
    m_text = new QLabel(this);
    m_text->setText(text);
    layoutMessageBody(m_icon, m_text, 20);
}

StandardMessageBox::~StandardMessageBox() = default;
