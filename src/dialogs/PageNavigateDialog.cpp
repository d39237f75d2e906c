/*
 * Builds a small page-number prompt in the constructor and hands the answer on through the
 * navigateTo signal. Return in the field and the jump button both end in jump(), which checks the
 * text, emits the number and closes; cancel closes without emitting. The field is not kept in a
 * member: jump() finds it again by its object name, so that name has to be the same in both
 * places.
 */
#include "dialogs/PageNavigateDialog.h"

#include "widgets/Layouts.h"
#include "widgets/WidgetUtils.h"

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PageNavigateDialog::PageNavigateDialog(int currentPage, int pageCount, QWidget* parent)
    : DialogBase(300, 150, parent, true)
{
    setAttribute(Qt::WA_StyledBackground);
    setTranslucentWindow(this);
    setTitleText(tr("页面跳转"), Qt::AlignHCenter | Qt::AlignVCenter);

    auto* body = new QWidget(m_mainWidget);
    m_contentLayout->addWidget(body, 1);
    auto* mainLayout = new QVBoxLayout(body);
    mainLayout->setContentsMargins(10, 30, 10, 20);
    mainLayout->setSpacing(10);

    auto* fieldRow = new HBoxLayout(nullptr, 20, 20);
    mainLayout->addLayout(fieldRow);
    auto* page = new QLineEdit(QString::number(currentPage), body);
    page->setObjectName(QStringLiteral("page"));
    page->setAlignment(Qt::AlignCenter);
    // With a validator set, QLineEdit holds back returnPressed until the text is acceptable. A
    // click on the jump button has no such filter, which is why jump() validates again.
    page->setValidator(new QIntValidator(1, pageCount, page));
    page->setFixedSize(80, 28);
    fieldRow->addStretch();
    fieldRow->addWidget(new QLabel(tr("页面"), body));
    fieldRow->addWidget(page);
    fieldRow->addWidget(new QLabel(QStringLiteral("/ %1").arg(pageCount), body));
    fieldRow->addStretch();

    auto* buttonRow = new HBoxLayout(nullptr, 0, 40);
    mainLayout->addLayout(buttonRow);
    auto* jumpButton = new QPushButton(tr("跳转"), body);
    jumpButton->setObjectName(QStringLiteral("jump"));
    auto* cancelButton = new QPushButton(tr("取消"), body);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    // Return in the field jumps once; the buttons must not answer it a second time.
    for (QPushButton* button : {jumpButton, cancelButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttonRow->addStretch();
    buttonRow->addWidget(jumpButton);
    buttonRow->addWidget(cancelButton);
    buttonRow->addStretch();

    connect(page, &QLineEdit::returnPressed, this, &PageNavigateDialog::jump);
    connect(jumpButton, &QPushButton::clicked, this, &PageNavigateDialog::jump);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);

    // The current number starts selected, so the first typed digit replaces it.
    page->selectAll();
    page->setFocus();
}

PageNavigateDialog::~PageNavigateDialog() = default;

void PageNavigateDialog::jump()
{
    auto* page = findChild<QLineEdit*>(QStringLiteral("page"));
    QString text = page->text();
    int position = 0;
    // Only a number within 1 to the page count: "0" or a number past the end is merely
    // intermediate input for the validator.
    if (text.isEmpty() || page->validator()->validate(text, position) != QValidator::Acceptable)
        return;
    // The validator reads digits by its locale while toInt uses the C locale, so text that passed
    // above can still fail here.
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok)
        return;
    emit navigateTo(number);
    close();
}
