/*
 * Builds the program's note and warning boxes on MessageBoxBase and runs them modally through
 * static functions that return once the box is closed. Each static call creates its box on the
 * heap and hands it to runBox(), which executes it, deletes it and passes back the exec() code.
 * The constructors share one order: the labels are created, laid out by layoutMessageBody() and
 * given their text, and fitMessageText() comes last because it sizes the box to that text.
 */
#include "widgets/MessageBoxes.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

namespace {

// Runs a box that may go with its parent while its loop runs.
template <class Box>
int runBox(Box* box)
{
    // The guard turns null if the box is destroyed inside exec(), for example together with its
    // parent. The delete below then does nothing, where a plain pointer would be deleted twice.
    QPointer<Box> guard(box);
    const int code = box->exec();
    delete guard.data();
    return code;
}

} // namespace

TipMessageBox::TipMessageBox(const QString& text, QWidget* parent, Icon icon) : MessageBoxBase(465, 180, parent)
{
    setTitleText(tr("QuorvelOFD"), Qt::AlignCenter);
    setAttribute(Qt::WA_StyledBackground);

    addAnswerButton(tr("知道了"), Yes, true);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(icon == InformationIcon ? QStringLiteral("informationIcon") : QStringLiteral("warningIcon"));
    m_iconLabel->setStyleSheet(icon == InformationIcon
                                   ? QStringLiteral("QLabel { image: url(:/DialogBase/InformationIcon.png); }")
                                   : QStringLiteral("QLabel { image: url(:/DialogBase/WarningIcon.png); }"));
    // Mouse events over the icon go to the box beneath it.
    m_iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textLabel = new QLabel(this);
    layoutMessageBody(m_iconLabel, m_textLabel, 30);
    m_textLabel->setText(text);
    // A long text (a verification report) wraps at the width the box gives it; the box grows
    // to show all of its lines.
    fitMessageText(m_iconLabel, m_textLabel);
}

TipMessageBox::~TipMessageBox() = default;

void TipMessageBox::information(const QString& text, Icon icon)
{
    // The exec() code is dropped, since a single answer button leaves nothing for the caller to
    // tell apart.
    runBox(new TipMessageBox(text, nullptr, icon));
}

WarningMessageBox::WarningMessageBox(const QString& title, const QString& text, const QString& buttonText,
                                     QWidget* parent)
    : MessageBoxBase(500, 170, parent)
{
    addAnswerButton(buttonText, Yes, true);
    build(title, text);
}

WarningMessageBox::WarningMessageBox(const QString& title, const QString& text, const QString& firstText,
                                     const QString& secondText, QWidget* parent)
    : MessageBoxBase(500, 170, parent)
{
    addAnswerButton(firstText, No, false);
    addAnswerButton(secondText, Yes, true);
    build(title, text);
}

WarningMessageBox::~WarningMessageBox() = default;

// Shared second half of both constructors, run once per box after the answer buttons are added. It
// creates the labels, so another call would lay a second pair over the first.
void WarningMessageBox::build(const QString& title, const QString& text)
{
    setTitleText(title, Qt::AlignCenter);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setStyleSheet(
        QStringLiteral("image:url(:/MessageBoxes/WarningIcon/WarningIcon.png) 0 60 0 30"));
    m_textLabel = new QLabel(this);
    layoutMessageBody(m_iconLabel, m_textLabel, 30);
    m_textLabel->setText(text);
    // A long text wraps; the box grows to show all of its lines.
    fitMessageText(m_iconLabel, m_textLabel);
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
