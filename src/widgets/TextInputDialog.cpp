/*
 * A dialog around one line edit. Every change of the field is copied to m_text, which text()
 * returns. The confirm button and Enter both finish with Apply, the code isConfirmed looks for,
 * while showError only puts a message under the field and leaves the dialog open.
 */
#include "widgets/TextInputDialog.h"

#include "widgets/ButtonStyles.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TextInputDialog::TextInputDialog(const QString& title, QWidget* parent) : DialogBase(400, 200, parent, true)
{
    setTitleText(title, Qt::AlignCenter);

    QPushButton* cancel = addButton(DialogBase::tr("取消"), [this] { done(Cancel, true); });
    cancel->setStyleSheet(ButtonStyles::squareSecondary());
    QPushButton* ok = addButton(DialogBase::tr("确定"), [this] { done(Apply, true); });
    ok->setStyleSheet(ButtonStyles::squarePrimary());
    // Enter confirms through the line edit; no button is pressed by it in passing.
    cancel->setAutoDefault(false);
    ok->setAutoDefault(false);

    auto* inner = new QWidget(this);
    auto* innerLayout = new QVBoxLayout(inner);
    m_contentLayout->addWidget(inner, 1, Qt::AlignCenter);

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setStyleSheet(QStringLiteral("font-size: 14px; background: white; border: 1px solid #CCC;"));
    m_lineEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_lineEdit->setMaximumWidth(450);
    m_lineEdit->setAlignment(Qt::AlignVCenter);
    m_lineEdit->setFixedWidth(330);
    // textChanged also fires for text set by code, so a value preset through lineEdit() is
    // returned even if the user types nothing.
    connect(m_lineEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_text = text; });
    connect(m_lineEdit, &QLineEdit::returnPressed, this, [this] { done(Apply, true); });
    innerLayout->addWidget(m_lineEdit, 1, Qt::AlignCenter);
    // Typing goes into the field as soon as the dialog shows.
    m_lineEdit->setFocus();

    m_errorLabel = new QLabel(this);
    // The height is reserved while the label is empty, so a message does not push the field up.
    m_errorLabel->setFixedHeight(30);
    innerLayout->addWidget(m_errorLabel, 0, Qt::AlignCenter);
}

TextInputDialog::~TextInputDialog() = default;

QString TextInputDialog::text() const
{
    return m_text;
}

QLineEdit* TextInputDialog::lineEdit() const
{
    return m_lineEdit;
}

// The message stays until the next call replaces it.
void TextInputDialog::showError(const QString& message)
{
    m_errorLabel->setStyleSheet(QStringLiteral("color: red; font-size: 13px;"));
    m_errorLabel->setText(message);
    m_errorLabel->show();
    updateLayout();
}

// Any other result, Cancel included, counts as not confirmed.
bool TextInputDialog::isConfirmed() const
{
    return resultCode() == Apply;
}
