/*
 * Keeps the selected navigation role in step with an exclusive button group and announces it
 * through roleSelected(). Clicks and setRole() take the same steps: check the button, store the
 * role, emit. The button ids are the role values, so the group also serves as the map from role to
 * button. When the document turns into the other format, the buttons are replaced and the role is
 * kept where the new set has it.
 */
#include "window/LeftSideBar.h"

#include "app/JavaScriptWorker.h"
#include "document/DocumentDetail.h"
#include "view/DocumentWindow.h"
#include "view/LeftToolBars.h"
#include "widgets/Layouts.h"
#include "window/DocumentAreaResources.h"

#include <QButtonGroup>
#include <QToolButton>

LeftSideBar::LeftSideBar(DocumentDetail* document, QWidget* parent) : QWidget(parent), m_document(document)
{
    initDocumentAreaResources();
    setAttribute(Qt::WA_StyledBackground);
    // Its buttons and the tool strip never make the window taller than the screen: on a low
    // window the bar's foot is cut off instead.
    setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    m_group = new QButtonGroup(this);
    m_leftToolBars = new LeftToolBars(this, DocumentWindow::of(document));

    m_layout = new VBoxLayout(this, 0, 0);
    m_layout->setContentsMargins(0, 16, 0, 0);

    addRoleButtons();
    m_layout->addStretch();
    m_layout->addWidget(m_leftToolBars);

    // m_role is still NoRole here, so this selects the thumbnails. The signal goes out before
    // anyone outside can be connected; a new owner has to ask role() for the starting state.
    setRole(ThumbnailRole, true);
    connect(m_leftToolBars, &LeftToolBars::sigAnimationStart, this, &LeftSideBar::sigAnimationStart);
    connect(JavaScriptWorker::instance(), &JavaScriptWorker::viewPreference, this, &LeftSideBar::onViewPreference);
    if (document)
        connect(document, &DocumentDetail::documentReopened, this, &LeftSideBar::onDocumentReopened);
}

LeftSideBar::~LeftSideBar() = default;

bool LeftSideBar::documentIsOfd() const
{
    return m_document && m_document->documentType() == DocumentDetail::OfdDocument;
}

// The buttons of the document's type, at the top of the bar.
void LeftSideBar::addRoleButtons()
{
    // Remembered so that onDocumentReopened() can tell whether the format has changed.
    m_ofdButtons = documentIsOfd();
    // Counting positions from 0 keeps the buttons above the stretch and the tool strip, also when
    // they are added again later. The attachment button, for instance, lands at 8 for an OFD
    // document and at 3 otherwise.
    int at = 0;
    addRoleButton(ThumbnailRole, QStringLiteral("thumbnail"), tr("缩略图"), at++);
    addRoleButton(BookmarkRole, QStringLiteral("bookmark"), tr("书签"), at++);
    addRoleButton(AnnotationRole, QStringLiteral("annotation"), tr("注释"), at++);
    if (m_ofdButtons) {
        addRoleButton(OutlineRole, QStringLiteral("outline"), tr("大纲"), at++);
        addRoleButton(SemanticsTreeRole, QStringLiteral("semanticsTree"), tr("语义树"), at++);
        addRoleButton(PortfolioRole, QStringLiteral("portfolio"), tr("多文档管理"), at++);
        addRoleButton(VersionRole, QStringLiteral("version"), tr("版本管理"), at++);
        addRoleButton(LayerRole, QStringLiteral("ofdLayer"), tr("图层"), at++);
    }
    addRoleButton(AttachmentRole, QStringLiteral("attachment"), tr("附件"), at++);
    addRoleButton(SearchRole, QStringLiteral("search"), tr("搜索"), at++);
    // Checking the hidden placeholder unchecks every visible button of the exclusive group.
    addRoleButton(NoRole, QStringLiteral("kUnunsedCheckedHolder"), QString(), at++);
    roleButton(NoRole)->hide();
}

void LeftSideBar::addRoleButton(Role role, const QString& name, const QString& toolTip, int at)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setToolTip(toolTip);
    button->setCheckable(true);
    m_group->addButton(button, role);
    m_layout->insertWidget(at, button);
    connect(button, &QToolButton::clicked, this, [this, role] { onRoleClicked(role); });
}

// A document saved as the other format continues as that format: the bar offers that format's
// panels. The selected role stays when the new set has it; otherwise the panels close.
void LeftSideBar::onDocumentReopened()
{
    if (documentIsOfd() == m_ofdButtons)
        return;
    // buttons() returns its list by value, so taking buttons out of the group does not disturb the
    // loop.
    for (QAbstractButton* button : m_group->buttons()) {
        m_group->removeButton(button);
        delete button;
    }
    addRoleButtons();
    // When the role survives, only its new button is checked and no signal is sent, as the shown
    // panel stays the same. Example: BookmarkRole survives a change from OFD, while LayerRole has
    // no button there and falls back to NoRole.
    if (roleButton(m_role))
        checkRole(m_role);
    else
        resetRole();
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
    // Clicking the checked button of an exclusive group does not uncheck it, so closing the panel
    // has to go through resetRole() and its placeholder.
    if (role == m_role) {
        resetRole();
        return;
    }
    checkRole(role);
    m_role = role;
    emit roleSelected(role);
}

// Asking for the current role closes it when toggle is set; otherwise nothing happens and nothing
// is emitted.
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

// Emits even when no role was selected before.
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
    // Only "none" hides buttons, and every other known value shows a single one. After "none",
    // "outline" brings back just the outline button, provided this bar has one.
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
