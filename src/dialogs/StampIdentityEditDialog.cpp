/*
 * Builds a fixed-size form over the stored seal identity. The constructor reads the identity from
 * CustomStampSettings once and fills three line edits with it. The apply button writes the three
 * texts back in one call and then closes, while cancel just closes, so typing alone changes no
 * setting.
 */
#include "dialogs/StampIdentityEditDialog.h"

#include "app/CustomStampSettings.h"
#include "dialogs/DialogButtons.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

StampIdentityEditDialog::StampIdentityEditDialog(QWidget* parent) : MoveDialogBase(parent, 32)
{
    setFixedSize(370, 380);
    setTitle(tr("编辑身份"));

    auto* subTitle = new QLabel(tr("身份"), this);
    subTitle->setObjectName(QStringLiteral("subTitleLabel"));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnMinimumWidth(0, 60);
    grid->setColumnMinimumWidth(1, 300);
    for (int row = 0; row < 4; ++row)
        grid->setRowMinimumHeight(row, 24);
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(30);
    grid->setVerticalSpacing(20);
    const auto rowLabel = [this](const QString& word) { return new QLabel(word + QStringLiteral("："), this); };

    const QString home = QDir::homePath();
    // The last component of the home path serves as the login name: "/home/user1" has its last
    // slash at 5, so mid(6) gives "user1". Without a slash lastIndexOf returns -1 and mid(0) keeps
    // the whole path.
    auto* login = new QLabel(home.mid(home.lastIndexOf(QLatin1Char('/')) + 1), this);
    login->setObjectName(QStringLiteral("loginName"));
    login->setFixedSize(200, 30);
    login->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(rowLabel(tr("登录名")), 0, 0);
    grid->addWidget(login, 0, 1);
    const SealIdentity identity = CustomStampSettings::instance()->sealIdentity();
    QLineEdit* fields[3] = {};
    const QString words[3] = {tr("名称"), tr("公司"), tr("部门")};
    const QString names[3] = {QStringLiteral("name"), QStringLiteral("company"), QStringLiteral("department")};
    const QString values[3] = {identity.name, identity.company, identity.department};
    // Grid row 0 already holds the login name, so field i goes to row i + 1.
    for (int i = 0; i < 3; ++i) {
        fields[i] = new QLineEdit(values[i], this);
        fields[i]->setObjectName(names[i]);
        fields[i]->setFixedSize(200, 30);
        grid->addWidget(rowLabel(words[i]), i + 1, 0);
        grid->addWidget(fields[i], i + 1, 1);
    }

    auto* hint = new QTextEdit(this);
    hint->setPlainText(tr("请输入将显示在你的数字身份图章的身份信息"));
    hint->setReadOnly(true);
    hint->setFixedSize(300, 45);
    // Mouse events pass through the hint, so it behaves like a label although it is a text edit.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(38, 10, 38, 40);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addSpacing(40);
    m_mainLayout->addWidget(hint);
    m_mainLayout->addSpacing(10);
    m_mainLayout->addWidget(subTitle);
    m_mainLayout->addSpacing(20);
    m_mainLayout->addLayout(grid, 1);
    m_mainLayout->addSpacing(40);

    const DialogButtons buttons = addCancelApplyButtons(this);
    connect(buttons.cancel, &QToolButton::clicked, this, &QWidget::close);
    // The lambda copies the array of pointers, not the edits. The edits are children of this
    // dialog, which is also the connection's context, so the pointers stay valid for as long as
    // the slot can run.
    connect(buttons.apply, &QToolButton::clicked, this, [this, fields] {
        // The braces fill SealIdentity by position, so the order of fields has to match the order
        // of its members.
        CustomStampSettings::instance()->setSealIdentity(
            SealIdentity{fields[0]->text(), fields[1]->text(), fields[2]->text()});
        close();
    });
}

StampIdentityEditDialog::~StampIdentityEditDialog() = default;
