#include "widgets/MessageBoxes.h"

#include "widgets/ButtonStyles.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Lays out the icon and the text of a message box in its content area.
void buildBody(QBoxLayout* content, int titleBarHeight, int buttonBarHeight, QLabel* icon, QLabel* text)
{
    content->setDirection(QBoxLayout::LeftToRight);
    content->setSpacing(30);
    content->setContentsMargins(30, titleBarHeight + 30, 30, buttonBarHeight + 30);

    icon->setFixedSize(48, 48);
    content->addWidget(icon, 0, Qt::AlignVCenter);

    text->setStyleSheet(ButtonStyles::messageText());
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    text->setWordWrap(true);
    text->setMaximumWidth(450);
    content->addWidget(text, 1, Qt::AlignVCenter);
}

// Runs a box that may go with its parent while its loop runs.
template <class Box>
int runBox(Box* box)
{
    QPointer<Box> guard(box);
    const int code = box->exec();
    delete guard.data();
    return code;
}

} // namespace

TipMessageBox::TipMessageBox(const QString& text, QWidget* parent) : MessageBoxBase(465, 180, parent)
{
    setTitleText(tr("QuorvelOFD"), Qt::AlignCenter);
    setAttribute(Qt::WA_StyledBackground);

    QPushButton* ok = addButton(tr("知道了"), [this] { done(Yes, true); });
    ok->setStyleSheet(ButtonStyles::roundPrimary());

    m_iconLabel = new QLabel(this);
    m_iconLabel->setStyleSheet(QStringLiteral("QLabel { image: url(:/DialogBase/WarningIcon.png); }"));
    m_iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textLabel = new QLabel(this);
    buildBody(m_contentLayout, titleBarHeight(), buttonBarHeight(), m_iconLabel, m_textLabel);
    m_textLabel->setText(text);
    m_textLabel->updateGeometry();
}

TipMessageBox::~TipMessageBox() = default;

void TipMessageBox::information(const QString& text)
{
    runBox(new TipMessageBox(text, nullptr));
}

WarningMessageBox::WarningMessageBox(const QString& title, const QString& text, const QString& buttonText,
                                     QWidget* parent)
    : MessageBoxBase(500, 170, parent)
{
    QPushButton* button = addButton(buttonText, [this] { done(Yes, true); });
    button->setStyleSheet(ButtonStyles::roundPrimary());
    build(title, text);
}

WarningMessageBox::WarningMessageBox(const QString& title, const QString& text, const QString& firstText,
                                     const QString& secondText, QWidget* parent)
    : MessageBoxBase(500, 170, parent)
{
    QPushButton* first = addButton(firstText, [this] { done(No, true); });
    first->setStyleSheet(ButtonStyles::roundSecondary());
    QPushButton* second = addButton(secondText, [this] { done(Yes, true); });
    second->setStyleSheet(ButtonStyles::roundPrimary());
    build(title, text);
}

WarningMessageBox::~WarningMessageBox() = default;

void WarningMessageBox::build(const QString& title, const QString& text)
{
    setTitleText(title, Qt::AlignCenter);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setStyleSheet(
        QStringLiteral("image:url(:/MessageBoxes/WarningIcon/WarningIcon.png) 0 60 0 30"));
    m_textLabel = new QLabel(this);
    buildBody(m_contentLayout, titleBarHeight(), buttonBarHeight(), m_iconLabel, m_textLabel);
    m_textLabel->setText(text);
    m_textLabel->updateGeometry();
}

int WarningMessageBox::warning(const QString& title, const QString& text, const QString& buttonText,
                               QWidget* parent)
{
    return runBox(new WarningMessageBox(title, text, buttonText, parent));
}

int WarningMessageBox::question(const QString& title, const QString& text, const QString& firstText,
                                const QString& secondText, QWidget* parent)
{
    return runBox(new WarningMessageBox(title, text, firstText, secondText, parent));
}
