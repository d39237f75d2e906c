/*
 * Creates the crop, link and watermark buttons when the bar is first shown and keeps them matched
 * to the permissions of the window's active document. Two events lead to applyEnabled after that:
 * another document becoming active, and a permission change reported through the PermissionHook.
 * Each action looks up the active document afresh when it is triggered and returns quietly if
 * there is none, so no document pointer is stored in the bar between clicks.
 */
#include "window/EditToolBar.h"

#include "dialogs/CropBoxDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "protection/WatermarkViewDialog.h"
#include "widgets/Menu.h"
#include "widgets/Modal.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetAnchors.h"
#include "window/RibbonKit.h"
#include "window/WindowContext.h"

#include <QAction>

namespace {

const QSize kIconSize(40, 40);

} // namespace

EditToolBar::EditToolBar(WindowContext* window) : RibbonScrollControl(window), m_window(window) {}

EditToolBar::~EditToolBar() = default;

void EditToolBar::showEvent(QShowEvent*)
{
    // A widget gets a show event each time it reappears; without this flag every one would create
    // another container with a second set of buttons and connections.
    if (m_built)
        return;
    build();
    m_built = true;
}

void EditToolBar::build()
{
    m_container = new QWidget(this);
    m_crop = ribbon::textButton(m_container, QStringLiteral("EditCropBox"), tr("裁剪"), tr("裁剪文档大小"),
                                QStringLiteral(":/ToolBars/Edit/RibbonPageCrop_Normal.png"),
                                QStringLiteral("://ToolBars/Edit/RibbonPageCrop_Disable.png"), kIconSize);
    m_link = ribbon::textButton(m_container, QStringLiteral("EditLink"), tr("链接"), tr("添加链接"),
                                QStringLiteral(":/ToolBars/Edit/RibbonLink_Normal.png"),
                                QStringLiteral("://ToolBars/Edit/RibbonLink_Disable.png"), kIconSize);
    m_watermark = ribbon::textButton(m_container, QStringLiteral("EditWatermark"), tr("水印"), tr("添加或编辑水印"),
                                     QStringLiteral(":/ToolBars/Edit/RibbonWatermark_Normal.png"),
                                     QStringLiteral("://ToolBars/Edit/RibbonWatermark_Disable.png"), kIconSize);

    auto* linkMenu = new Menu(this);
    const QList<std::pair<QString, QString>> links = {{QStringLiteral("AddPageLink"), tr("跳转页面")},
                                                      {QStringLiteral("AddWebLink"), tr("打开网页")},
                                                      {QStringLiteral("AddFileLink"), tr("打开文件")}};
    // Kinds do not follow the menu order: the second entry, AddWebLink, has index 1 but kind 2,
    // while AddFileLink has index 2 and kind 1. Keep this array in step with the list above when
    // entries are added or moved.
    const int linkKinds[] = {0, 2, 1};
    for (int i = 0; i < links.size(); ++i) {
        // Copied into a local so that each entry's lambda captures its own kind by value.
        const int kind = linkKinds[i];
        QAction* entry = ribbon::addMenuEntry(linkMenu, this, links.at(i).first, links.at(i).second,
                                              [this, kind] { installLinkTool(kind); });
        entry->setEnabled(ribbontools::isAvailable(ribbontools::linkTool(kind)));
    }
    ribbon::makeMenuButton(m_link, linkMenu);

    auto* watermarkMenu = new Menu(this);
    m_watermarkEntries << ribbon::addMenuEntry(watermarkMenu, this, QStringLiteral("AddWatermark"), tr("添加水印"),
                                               [this] { showWatermarks(WatermarkViewDialog::kAddWatermark); })
                       << ribbon::addMenuEntry(watermarkMenu, this, QStringLiteral("EditWatermark"), tr("编辑水印"),
                                               [this] { showWatermarks(WatermarkViewDialog::kEditWatermark); });
    ribbon::makeMenuButton(m_watermark, watermarkMenu);

    setButtons({m_crop, m_link, m_watermark}, 0);
    auto* anchors = new WidgetAnchors(this);
    anchors->addAnchor(std::make_unique<WidgetAnchors::CenterInAnchor>(m_container, true));
    connect(m_crop, &QToolButton::clicked, this, &EditToolBar::crop);
    relayoutButtons();
    // A child created while its parent is already visible stays hidden until it is shown
    // explicitly, and this code runs inside the parent's show event.
    m_container->show();

    // Has to come after the buttons and menu entries are created, because applyEnabled
    // dereferences m_watermark and walks m_watermarkEntries.
    applyEnabled(m_window ? m_window->activeDocument() : nullptr);
    m_permissionHook = new PermissionHook(
        this, {&DocumentPermission::editableChanged, &DocumentPermission::watermarkableChanged},
        [this](DocumentDetail* document) {
            // Reports about a document that is not the active one are ignored, as the buttons
            // reflect the active document alone.
            if (document == m_window->activeDocument())
                applyEnabled(document);
        });
    if (m_window) {
        m_permissionHook->watch(m_window->activeDocument());
        connect(m_window, &WindowContext::activeDocumentChanged, this, [this](DocumentDetail* document) {
            applyEnabled(document);
            // Points the hook at the newly active document; otherwise later permission changes
            // there would not reach the buttons.
            m_permissionHook->watch(document);
        });
    }
}

void EditToolBar::crop()
{
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    if (!document)
        return;
    Modal<CropBoxDialog> dialog(this);
    dialog->initDataAndExec(document);
}

void EditToolBar::showWatermarks(int viewType)
{
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    // The permission is tested again at the moment of use, independently of whether the menu entry
    // was enabled.
    if (!document || !document->permission() || !document->permission()->isWatermarkable())
        return;
    Modal<WatermarkViewDialog> dialog(this);
    dialog->initDataAndExec(WatermarkViewDialog::WatermarkViewType(viewType), document);
}

void EditToolBar::installLinkTool(int linkKind)
{
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    if (!document || !document->view())
        return;
    const CursorHandler::Ptr handler = ribbontools::create(ribbontools::linkTool(linkKind), document->view());
    // Without a handler for this kind, the document keeps the cursor handler it has.
    if (!handler)
        return;
    handler->setKeepTool(false);
    document->setCursorHandler(handler);
}

void EditToolBar::applyEnabled(DocumentDetail* document)
{
    // No document, or one without a permission object, counts as nothing allowed, so everything
    // ends up disabled.
    DocumentPermission* permission = document ? document->permission() : nullptr;
    ribbon::setChildrenEnabled(m_container, permission && permission->isEditable());
    const bool watermarkable = permission && permission->isWatermarkable();
    // Set after the container's children because this button is one of them and obeys a different
    // permission: for an editable document that is not watermarkable, the crop and link buttons
    // are enabled and this one ends disabled.
    m_watermark->setEnabled(watermarkable);
    for (QAction* entry : qAsConst(m_watermarkEntries))
        entry->setEnabled(watermarkable);
}

void EditToolBar::relayoutButtons()
{
    // The container is null until build() has run, and a relayout may be requested before that.
    if (m_container)
        m_container->resize(contentWidth(), ribbon::kButtonHeight);
    RibbonScrollControl::relayoutButtons();
}
