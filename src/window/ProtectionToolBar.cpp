/*
 * Offers seal commands and an overlap-print toggle, and keeps both in step with the active
 * document. The toggle works in a circle: a click installs a tool on the document, and mirrorTool
 * then sets the check and the page markers from the tool the document really has. The seal button
 * needs the consent of two sources, the document's permission and the page scripts, each kept in
 * its own flag. The seal menu goes through the shared SignatureManager, which is given the active
 * document before it is queried or told to verify.
 */
#include "window/ProtectionToolBar.h"

#include "app/JavaScriptWorker.h"
#include "dialogs/SignatureDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "protection/SignatureManager.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Modal.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetAnchors.h"
#include "window/RibbonKit.h"
#include "window/RibbonTools.h"
#include "window/WindowContext.h"

#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

// Matches the text anywhere in the component name, and case matters.
bool namesVerification(const QString& component)
{
    return component.contains(QLatin1String("verifysign"));
}

} // namespace

ProtectionToolBar::ProtectionToolBar(WindowContext* window) : RibbonScrollControl(window), m_window(window)
{
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("container"));
    m_container->setFixedHeight(ribbon::kButtonHeight);

    m_signature = ribbon::textButton(m_container, QStringLiteral("signatureRibbonBtn"), tr("电子签章"), QString(),
                                     QStringLiteral(":/ToolBars/Protect/ImageSignature_Normal.png"),
                                     QStringLiteral(":/ToolBars/Protect/ImageSignature_Disable.png"), QSize(40, 40),
                                     45);
    m_menu = new QMenu(this);
    m_sealList = ribbon::addMenuEntry(m_menu, this, QStringLiteral("SignatureList"), tr("印章列表"),
                                      [this] { openSealList(); });
    m_verifyOffline = ribbon::addMenuEntry(m_menu, this, QStringLiteral("SignatureVerifyOffline"), tr("离线验证"),
                                           [this] { verifyAll(false); });
    m_verifyOnline = ribbon::addMenuEntry(m_menu, this, QStringLiteral("SignatureVerifyOnline"), tr("在线验证"),
                                          [this] { verifyAll(true); });
    ribbon::makeMenuButton(m_signature, m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &ProtectionToolBar::onMenuAboutToShow);

    JavaScriptWorker* script = JavaScriptWorker::instance();
    // With a direct connection the slot has finished by the time the script worker's emit returns.
    // Components with other names are ignored.
    connect(script, &JavaScriptWorker::compositeEnable, this, [this](const QString& name, bool enable) {
        if (!namesVerification(name))
            return;
        // Stored instead of applied to the button directly, so that a later applyEnabled for
        // another document does not undo the script's request.
        m_signatureScriptEnabled = enable;
        applySignatureButtonState();
    }, Qt::DirectConnection);
    connect(script, &JavaScriptWorker::compositeVisible, this, [this](const QString& name, bool visible) {
        if (!namesVerification(name))
            return;
        if (!visible)
            spdlog::warn("页面脚本隐藏了签章验证入口 ({})", name.toStdString());
        // Acts on the whole seal button, so hiding verification takes the seal list out of reach
        // as well.
        m_signature->setVisible(visible);
    }, Qt::DirectConnection);

    m_overlap = new ToolButton(m_container);
    m_overlap->setObjectName(QStringLiteral("overlapPrintModeBtn"));
    m_overlap->setText(tr("套打"));
    m_overlap->setToolTip(tr("套打"));
    m_overlap->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_overlap->setFixedHeight(ribbon::kButtonHeight);
    m_overlap->setCheckable(true);
    // Applies the style sheet first; otherwise adjustSize would measure the button without its
    // styled font and padding.
    m_overlap->ensurePolished();
    m_overlap->adjustSize();
    // Has to come before the first applyEnabled below, which reads this mark and keeps a marked
    // button disabled whatever the permission says.
    if (!ribbontools::isAvailable(RibbonTool::OverlapPrint))
        ribbon::markUnavailable(m_overlap);

    setButtons({m_signature, m_overlap}, 0);
    auto* anchors = new WidgetAnchors(this);
    anchors->addAnchor(std::make_unique<WidgetAnchors::CenterInAnchor>(m_container, true));

    // Only the user's click installs a tool; mirroring the document's tool does not.
    connect(m_overlap, &QToolButton::clicked, this, &ProtectionToolBar::onOverlapClicked);
    // Deferred to the event loop, so the first layout runs after the constructor has finished and
    // the widgets have been set up.
    QTimer::singleShot(0, this, [this] { relayoutButtons(); });

    // Either permission can change while a document is open, and one callback recomputes both
    // buttons. Reports about a document other than the active one are dropped.
    m_permissionHook = new PermissionHook(
        this, {&DocumentPermission::signaturableChanged, &DocumentPermission::printableChanged},
        [this](DocumentDetail* document) {
            if (document == m_window->activeDocument())
                applyEnabled(document);
        });
    applyEnabled(m_window ? m_window->activeDocument() : nullptr);
    if (m_window) {
        // The new document may carry a different tool, so the check and markers are refreshed
        // along with the permissions. With no document, a null handler clears the check and both
        // buttons are disabled.
        connect(m_window, &WindowContext::activeDocumentChanged, this, [this](DocumentDetail* document) {
            mirrorTool(document ? document->cursorHandler() : CursorHandler::Ptr());
            applyEnabled(document);
            m_permissionHook->watch(document);
        });
        connect(m_window, &WindowContext::cursorHandlerChanged, this, &ProtectionToolBar::mirrorTool);
    }
}

ProtectionToolBar::~ProtectionToolBar() = default;

// Checking the button asks for the overlap tool, and unchecking installs the select tool, so the
// document is not left without one. create may give null, in which case the document keeps its
// present tool.
void ProtectionToolBar::onOverlapClicked(bool checked)
{
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    if (!document || !document->view())
        return;
    const CursorHandler::Ptr handler = checked ? ribbontools::create(RibbonTool::OverlapPrint, document->view())
                                               : CursorHandler::Ptr(new SelectModeCursorHandler(document->view()));
    if (handler)
        document->setCursorHandler(handler);
    // A tool that could not be made leaves the check as the document's tool says.
    mirrorTool(document->cursorHandler());
}

// Shows the state of a tool without installing one; a null handler counts as not overlap. The
// marker rectangles of all pages in the active document's scene follow the same flag, so they
// appear and vanish together with the check.
void ProtectionToolBar::mirrorTool(const CursorHandler::Ptr& handler)
{
    const bool overlap = handler && handler->kind() == CursorHandler::OverlapPrintKind;
    {
        // Keeps setChecked from emitting toggled; the inner block ends the blocking as soon as the
        // check is set.
        const QSignalBlocker blocker(m_overlap);
        m_overlap->setChecked(overlap);
    }
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    // The cast gives null for a scene of another class, and then just the check is updated.
    auto* scene = document ? qobject_cast<DocumentGraphicsScene*>(document->scene()) : nullptr;
    if (!scene)
        return;
    for (PageGraphicsItem* page : scene->pageItems())
        page->setMarkerRectsVisible(overlap);
}

// Seals need an OFD document as well as the permission, while overlap printing needs the print
// permission alone. A printable PDF therefore has the seal button off and the overlap button on,
// provided the tool is available.
void ProtectionToolBar::applyEnabled(DocumentDetail* document)
{
    DocumentPermission* permission = document ? document->permission() : nullptr;
    // isOfd is reached only after permission proved non-null, which implies that document is
    // non-null too.
    m_signatureAllowed = permission && permission->isSignaturable() && document->isOfd();
    applySignatureButtonState();
    m_overlap->setEnabled(permission && permission->isPrintable() && !ribbon::isUnavailable(m_overlap));
}

// Both flags must agree. If a script has disabled verification, switching to a document that
// permits sealing leaves the button off until a script enables it again.
void ProtectionToolBar::applySignatureButtonState()
{
    m_signature->setEnabled(m_signatureAllowed && m_signatureScriptEnabled);
}

void ProtectionToolBar::onMenuAboutToShow()
{
    SignatureManager* manager = SignatureManager::instance();
    // Must precede the three queries below, so that the entries reflect the document now active
    // and not one set earlier. The states are worked out afresh each time the menu opens.
    if (DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr)
        manager->setDocument(document);
    // Offline verification needs signatures; online verification needs the online service.
    m_sealList->setEnabled(manager->isSignaturable());
    m_verifyOffline->setEnabled(manager->hasSignatures());
    m_verifyOnline->setEnabled(manager->canSign());
}

// Uses the document that is active when the entry is picked; without one, no dialog is created.
void ProtectionToolBar::openSealList()
{
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    if (!document)
        return;
    Modal<SignatureDialog> dialog(this);
    dialog->initDataAndExec(document);
}

void ProtectionToolBar::verifyAll(bool online)
{
    SignatureManager* manager = SignatureManager::instance();
    // Set again here, because the manager is shared and may have been given another document since
    // the menu opened.
    if (DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr)
        manager->setDocument(document);
    manager->verify(online, -1);
}

void ProtectionToolBar::relayoutButtons()
{
    RibbonScrollControl::relayoutButtons();
    // The container takes its width from the content after the base class has laid out the
    // buttons.
    m_container->resize(contentWidth(), ribbon::kButtonHeight);
}
