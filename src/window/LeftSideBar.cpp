#include "window/LeftSideBar.h"

#include "document/DocumentDetail.h"
#include "document/JavaScriptWorker.h"
#include "view/LeftToolBars.h"
#include "widgets/Layouts.h"
#include "window/DocumentAreaResources.h"

#include <QButtonGroup>
#include <QToolButton>

LeftSideBar::LeftSideBar(DocumentDetail* document, QWidget* parent) : QWidget(parent), m_document(document)
{
    initDocumentAreaResources();
    setAttribute(Qt::WA_StyledBackground);
    m_group = new QButtonGroup(this);
    m_leftToolBars = new LeftToolBars(this, document ? document->windowContext() : nullptr);

    m_layout = new VBoxLayout(this, 0, 0);
    m_layout->setContentsMargins(0, 16, 0, 0);

    addRoleButton(ThumbnailRole, QStringLiteral("thumbnail"), tr("缩略图"));
    addRoleButton(BookmarkRole, QStringLiteral("bookmark"), tr("书签"));
    addRoleButton(AnnotationRole, QStringLiteral("annotation"), tr("注释"));
    if (document && document->documentType() == DocumentDetail::OfdDocument) {
        addRoleButton(OutlineRole, QStringLiteral("outline"), tr("大纲"));
        addRoleButton(SemanticsTreeRole, QStringLiteral("semanticsTree"), tr("语义树"));
        addRoleButton(PortfolioRole, QStringLiteral("portfolio"), tr("多文档管理"));
        addRoleButton(VersionRole, QStringLiteral("version"), tr("版本管理"));
        addRoleButton(LayerRole, QStringLiteral("ofdLayer"), tr("图层"));
    }
    addRoleButton(AttachmentRole, QStringLiteral("attachment"), tr("附件"));
    addRoleButton(SearchRole, QStringLiteral("search"), tr("搜索"));
    // Checking the hidden placeholder unchecks every visible button of the exclusive group.
    addRoleButton(NoRole, QStringLiteral("kUnunsedCheckedHolder"), QString());
    roleButton(NoRole)->hide();

    m_layout->addStretch();
    m_layout->addWidget(m_leftToolBars);

    setRole(ThumbnailRole, true);
    connect(m_leftToolBars, &LeftToolBars::sigAnimationStart, this, &LeftSideBar::sigAnimationStart);
    connect(JavaScriptWorker::instance(), &JavaScriptWorker::viewPreference, this, &LeftSideBar::onViewPreference);
}

LeftSideBar::~LeftSideBar() = default;

void LeftSideBar::addRoleButton(Role role, const QString& name, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setToolTip(toolTip);
    button->setCheckable(true);
    m_group->addButton(button, role);
    m_layout->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, role] { onRoleClicked(role); });
}

QToolButton* LeftSideBar::roleButton(Role role) const
{
    return qobject_cast<QToolButton*>(m_group->button(role));
}

void LeftSideBar::checkRole(Role role)
{
    if (QToolButton* button = roleButton(role))
        button->setChecked(true);
}

void LeftSideBar::onRoleClicked(Role role)
{
    if (role == m_role) {
        resetRole();
        return;
    }
    checkRole(role);
    m_role = role;
    emit roleSelected(role);
}

void LeftSideBar::setRole(Role role, bool toggle)
{
    if (role == m_role) {
        if (toggle)
            resetRole();
        return;
    }
    if (!roleButton(role))
        return;
    checkRole(role);
    m_role = role;
    emit roleSelected(role);
}

void LeftSideBar::resetRole()
{
    m_role = NoRole;
    checkRole(NoRole);
    emit roleSelected(NoRole);
}

void LeftSideBar::setLeftToolBarVisible(bool isVisible)
{
    if (m_leftToolBars)
        m_leftToolBars->setVisible(isVisible);
}

// Page scripts choose which navigation buttons the user sees; the selected role stays.
void LeftSideBar::onViewPreference(const QString& value)
{
    static const QHash<QString, Role> kPreferences = {
        {QStringLiteral("thumbnail"), ThumbnailRole},
        {QStringLiteral("outline"), OutlineRole},
        {QStringLiteral("semanteme"), SemanticsTreeRole},
    };
    if (value == QLatin1String("none")) {
        for (Role role : {ThumbnailRole, OutlineRole, SemanticsTreeRole}) {
            if (QToolButton* button = roleButton(role))
                button->hide();
        }
        return;
    }
    const auto it = kPreferences.constFind(value);
    if (it == kPreferences.constEnd())
        return;
    if (QToolButton* button = roleButton(it.value()))
        button->show();
}
