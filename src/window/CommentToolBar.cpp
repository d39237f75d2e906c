/*
 * Builds the annotation ribbon and turns its buttons and menu entries into cursor handlers on the
 * active document. A chosen tool goes through installTool, which creates the handler and passes it
 * to installHandler; stamps take a path of their own through a picker. The check marks live in an
 * exclusive button group, where a hidden button takes the mark when no visible one should have it.
 * Enabling follows the document's annotation visibility and permission, with an extra flag set by
 * scripts for the stamp button. Everything is built in the constructor, and the window's signals
 * are connected last.
 */
#include "window/CommentToolBar.h"

#include "app/JavaScriptWorker.h"
#include "dialogs/StampCreatorDialog.h"
#include "dialogs/StampIdentityEditDialog.h"
#include "dialogs/StampManageDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "view/LayerGraphicsItem.h"
#include "view/PageSpace.h"
#include "widgets/Menu.h"
#include "widgets/StampSelectMenu.h"
#include "widgets/StyledControls.h"
#include "widgets/WidgetAnchors.h"
#include "window/RibbonKit.h"
#include "window/WindowContext.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QTimer>

namespace {

// Matches a part of the name, so longer component names count too; the case must agree.
bool namesStampButton(const QString& component)
{
    return component.contains(QLatin1String("sealsign"));
}

} // namespace

CommentToolBar::CommentToolBar(WindowContext* window) : RibbonScrollControl(window), m_window(window)
{
    build();
}

CommentToolBar::~CommentToolBar() = default;

// The order matters: the container and the group come before the buttons that join them, and the
// stamp button must be in the table before applyEnabled looks it up.
void CommentToolBar::build()
{
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("container"));
    m_container->setFixedHeight(ribbon::kButtonHeight);

    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_keepTool = new QCheckBox(tr("连续添加"), m_container);
    m_keepTool->setObjectName(QStringLiteral("keepToolSelected"));
    // Passes the choice on to handlers already in use; a tool installed later reads the box in
    // installTool.
    connect(m_keepTool, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_window)
            m_window->visitCursorHandler([checked](const CursorHandler::Ptr& handler) { handler->setKeepTool(checked); });
    });

    // An exclusive group does not let its checked button be unchecked without checking another.
    // Checking this invisible one is how the bar shows that no tool is active. It joins neither
    // the strip nor the name table.
    m_hiddenButton = ribbon::iconButton(m_container, QString(), QString(), true);
    m_group->addButton(m_hiddenButton);
    m_hiddenButton->hide();

    addToolButton(QStringLiteral("highlight"), tr("高亮"), RibbonTool::Highlight);
    addToolButton(QStringLiteral("underline"), tr("下划线"), RibbonTool::Underline);
    addToolButton(QStringLiteral("strikeout"), tr("删除线"), RibbonTool::StrikeOut);
    auto* markupMenu = new Menu(this);
    addMenuEntry(markupMenu, QStringLiteral("areaHighlight"), tr("区域高亮"), RibbonTool::AreaHighlight, true);
    addMenuEntry(markupMenu, QStringLiteral("squigglyUnderline"), tr("波浪线"), RibbonTool::SquigglyUnderline, true);
    addMenuEntry(markupMenu, QStringLiteral("insertCaret"), tr("插入符"), RibbonTool::InsertCaret, true);
    addMenuButton(QStringLiteral("textMore"), tr("更多标记"), markupMenu);
    m_strip << ribbon::separator(m_container);

    addToolButton(QStringLiteral("rectangle"), tr("矩形"), RibbonTool::ShapeRectangle);
    addToolButton(QStringLiteral("oval"), tr("椭圆"), RibbonTool::ShapeOval);
    addToolButton(QStringLiteral("arrow"), tr("箭头"), RibbonTool::ShapeArrow);
    // These entries pass false, so choosing one does not by itself take the check mark off the
    // current button, unlike the markup entries above.
    auto* shapeMenu = new Menu(this);
    addMenuEntry(shapeMenu, QStringLiteral("shapeLine"), tr("线条"), RibbonTool::ShapeLine, false);
    addMenuEntry(shapeMenu, QStringLiteral("shapeCloud"), tr("云"), RibbonTool::ShapeCloud, false);
    addMenuEntry(shapeMenu, QStringLiteral("shapePolygon"), tr("多边形"), RibbonTool::ShapePolygon, false);
    addMenuEntry(shapeMenu, QStringLiteral("shapeConnectedLines"), tr("连接线"), RibbonTool::ShapePolyline, false);
    addMenuButton(QStringLiteral("shapeMore"), tr("更多图形"), shapeMenu);
    m_strip << ribbon::separator(m_container);

    addToolButton(QStringLiteral("typeWriter"), tr("打字机"), RibbonTool::TypeWriter);
    addToolButton(QStringLiteral("textBox"), tr("文本框"), RibbonTool::TextBox);
    m_strip << ribbon::separator(m_container);

    addToolButton(QStringLiteral("pencil"), tr("画笔"), RibbonTool::Pencil);
    addToolButton(QStringLiteral("eraser"), tr("橡皮擦"), RibbonTool::Eraser);

    // Stays out of the exclusive group, since a click opens a picker instead of choosing a tool.
    // That is why it is set up here and not by addToolButton.
    QToolButton* stamp = ribbon::iconButton(m_container, QStringLiteral("stamp"), tr("图章"), false);
    // Later lookups use the name "stamp", so the object name given by iconButton must be the same.
    m_buttons.insert(stamp->objectName(), stamp);
    m_strip << stamp;
    connect(stamp, &QToolButton::clicked, this, &CommentToolBar::openStampPicker);
    auto* stampMenu = new Menu(this);
    // The stamp dialogs, modal and without a parent; they store their results themselves.
    const auto addStampDialogEntry = [stampMenu](const QString& key, const QString& text, std::function<void()> run) {
        QAction* action = createAction(stampMenu, key, text, std::move(run));
        action->setObjectName(key);
    };
    addStampDialogEntry(QStringLiteral("createStamp"), tr("创建图章"), [] {
        StampCreatorDialog dialog(QString(), QString(), false, -1);
        dialog.exec();
    });
    addStampDialogEntry(QStringLiteral("manageStamp"), tr("管理图章"), [] {
        StampManageDialog dialog(nullptr);
        dialog.exec();
    });
    addStampDialogEntry(QStringLiteral("editIdentity"), tr("编辑身份"), [] {
        StampIdentityEditDialog dialog(nullptr);
        dialog.exec();
    });
    addMenuButton(QStringLiteral("stampMore"), tr("图章相关"), stampMenu);
    m_strip << ribbon::separator(m_container);
    m_strip << m_keepTool;
    m_keepTool->adjustSize();
    m_keepTool->setFixedHeight(ribbon::kButtonHeight);

    applyEnabled(m_window ? m_window->activeDocument() : nullptr);
    // A report about a document that is no longer the active one is dropped, as it would set the
    // wrong state for the bar.
    m_permissionHook = new PermissionHook(this, {&DocumentPermission::annotableChanged}, [this](DocumentDetail* document) {
        if (m_window && document == m_window->activeDocument())
            applyEnabled(document);
    });

    setButtons(m_strip, 0);
    auto* anchors = new WidgetAnchors(this);
    anchors->addAnchor(std::make_unique<WidgetAnchors::CenterInAnchor>(m_container, true));
    // Waits for the event loop, so the constructor has finished when the container gets its width
    // from the complete strip.
    QTimer::singleShot(0, this, [this] { relayoutButtons(); });
    connectWindow();
}

// Enters the button in three places: the group for the exclusive check mark, the table for
// button() and the strip for the layout. An unavailable tool keeps its place in the strip and is
// only marked.
QToolButton* CommentToolBar::addToolButton(const QString& name, const QString& tip, RibbonTool tool)
{
    QToolButton* button = ribbon::iconButton(m_container, name, tip, true);
    m_group->addButton(button);
    m_buttons.insert(name, button);
    m_strip << button;
    if (!ribbontools::isAvailable(tool))
        ribbon::markUnavailable(button);
    connect(button, &QToolButton::clicked, this, [this, tool] { installTool(tool); });
    return button;
}

// Joins the group and the strip like a tool button but has no click action here; the entries of
// its menu install the tools.
QToolButton* CommentToolBar::addMenuButton(const QString& name, const QString& tip, QMenu* menu)
{
    QToolButton* button = ribbon::iconButton(m_container, name, tip, false);
    m_group->addButton(button);
    ribbon::makeMenuButton(button, menu);
    button->setFixedSize(48, ribbon::kButtonHeight);
    m_buttons.insert(name, button);
    m_strip << button;
    return button;
}

// With uncheckButtons the mark moves to the hidden button before the tool is installed, so no
// visible button looks active for a tool it does not stand for. An unavailable tool gives a
// disabled entry.
void CommentToolBar::addMenuEntry(QMenu* menu, const QString& key, const QString& text, RibbonTool tool,
                                  bool uncheckButtons)
{
    QAction* action = createAction(menu, key, text, [this, tool, uncheckButtons] {
        if (uncheckButtons)
            m_hiddenButton->setChecked(true);
        installTool(tool);
    });
    action->setObjectName(key);
    action->setEnabled(ribbontools::isAvailable(tool));
}

// Without a window nothing is connected, the script signals included.
void CommentToolBar::connectWindow()
{
    if (!m_window)
        return;
    connect(m_window, &WindowContext::activeDocumentChanged, this, [this](DocumentDetail* document) {
        applyEnabled(document);
        // The line above sets the state as it is now; watching the document brings in later
        // permission changes.
        m_permissionHook->watch(document);
    });
    connect(m_window, &WindowContext::exitEditStateNotify, this, [this] { m_hiddenButton->setChecked(true); });
    connect(m_window, &WindowContext::cursorHandlerChanged, this, [this](const CursorHandler::Ptr& handler) {
        // No handler, selecting and the hand are not tools of this bar, so no visible button may
        // stay checked for them.
        if (!handler || handler->kind() == CursorHandler::SelectKind || handler->kind() == CursorHandler::HandKind)
            m_hiddenButton->setChecked(true);
    });
    // Any tab change ends the current tool. A document whose view is not made yet keeps its tool.
    connect(m_window, &WindowContext::menuBarChanged, this, [this] {
        DocumentDetail* active = m_window->activeDocument();
        auto* view = active ? qobject_cast<DocumentGraphicsView*>(active->view()) : nullptr;
        if (!view || !view->documentDetail())
            return;
        // Set directly and not through installHandler, so the annotation selection is left alone.
        view->documentDetail()->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(view)));
    });

    JavaScriptWorker* script = JavaScriptWorker::instance();
    // Direct delivery runs the lambda in the emitting thread before the emit returns, so the
    // button has already changed when the script goes on.
    connect(script, &JavaScriptWorker::compositeVisible, this, [this](const QString& name, bool visible) {
        if (namesStampButton(name))
            button(QStringLiteral("stamp"))->setVisible(visible);
    }, Qt::DirectConnection);
    connect(script, &JavaScriptWorker::compositeEnable, this, [this](const QString& name, bool enable) {
        if (!namesStampButton(name))
            return;
        // Kept as a flag and combined with the page state, so a script cannot enable the button on
        // a document that refuses annotations, and its choice survives a change of document.
        m_stampScriptEnabled = enable;
        applyStampButtonState();
    }, Qt::DirectConnection);
}

// Gives null for a name not in the table; the hidden button and the keep-tool box are not in it.
QToolButton* CommentToolBar::button(const QString& name) const
{
    return m_buttons.value(name);
}

// Ignores a null document or handler, so callers may pass on what a factory returned without
// checking it.
void CommentToolBar::installHandler(DocumentDetail* document, const CursorHandler::Ptr& handler)
{
    if (!document || !handler)
        return;
    // The selection on the focused item's page is cleared before the new tool takes over. The cast
    // gives null for an absent focus item or one of another type, and the step is then skipped.
    if (auto* layer = dynamic_cast<LayerGraphicsItem*>(document->focusItem())) {
        if (PageGraphicsItem* page = layer->pageItem())
            annotationLayerOf(page)->clearSelection(true);
    }
    document->setCursorHandler(handler);
}

// Does nothing without a window, an active document or its view, or when no handler can be created
// for the tool; the tool in use then stays.
void CommentToolBar::installTool(RibbonTool tool)
{
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    if (!document || !document->view())
        return;
    const CursorHandler::Ptr handler = ribbontools::create(tool, document->view());
    if (!handler)
        return;
    // Set before the handler is installed, so it knows the choice from its first use.
    handler->setKeepTool(m_keepTool->isChecked());
    installHandler(document, handler);
}

// Goes straight to installTool, so no button gets checked by this call, unlike clickRectangle()
// and its siblings.
void CommentToolBar::activateAnnotTool(int shapeKind)
{
    installTool(ribbontools::shapeTool(shapeKind));
}

void CommentToolBar::selectAnnotTool(int shapeKind)
{
    activateAnnotTool(shapeKind);
}

void CommentToolBar::activateTextTool(int textKind)
{
    installTool(ribbontools::textTool(textKind));
}

// Acts through the button, so the check mark moves as with a real click and a disabled button
// ignores the call. The click methods below work the same way.
void CommentToolBar::clickRectangle()
{
    button(QStringLiteral("rectangle"))->click();
}

void CommentToolBar::clickOval()
{
    button(QStringLiteral("oval"))->click();
}

void CommentToolBar::clickArrow()
{
    button(QStringLiteral("arrow"))->click();
}

void CommentToolBar::clickTextBox()
{
    button(QStringLiteral("textBox"))->click();
}

void CommentToolBar::clickPencil()
{
    button(QStringLiteral("pencil"))->click();
}

void CommentToolBar::clickEraser()
{
    button(QStringLiteral("eraser"))->click();
}

// The menu lives only for this call, so a selection has to arrive before execBelow returns.
void CommentToolBar::openStampPicker()
{
    StampSelectMenu menu(nullptr);
    connect(&menu, &StampSelectMenu::stampSelected, this, &CommentToolBar::onStampSelected);
    menu.execBelow(button(QStringLiteral("stamp")));
}

// Looks up the active document at the moment of the selection, not when the picker was opened.
void CommentToolBar::onStampSelected(const IStampDataBase::Ptr& stamp)
{
    DocumentDetail* document = m_window ? m_window->activeDocument() : nullptr;
    if (document && document->view())
        installHandler(document, ribbontools::createStampTool(stamp, document->view()));
}

// No document disables the bar. A missing display controller or permission object does not count
// against it: with no controller and isAnnotable() true the result is true, while hidden
// annotations alone make it false.
void CommentToolBar::applyEnabled(DocumentDetail* document)
{
    bool enabled = false;
    if (document) {
        DisplayController* display = document->displayController();
        DocumentPermission* permission = document->permission();
        enabled = (!display || display->annotationVisible()) && (!permission || permission->isAnnotable());
    }
    m_pageEnabled = enabled;
    ribbon::setChildrenEnabled(m_container, enabled);
    // The stamp button is a child of the container too, so its own rule comes last and has the
    // final word.
    applyStampButtonState();
}

// Needs all three: the page allows annotations, no script has switched the button off, and the
// button is not marked unavailable. A script's enable alone is not enough.
void CommentToolBar::applyStampButtonState()
{
    QToolButton* stamp = button(QStringLiteral("stamp"));
    stamp->setEnabled(m_pageEnabled && m_stampScriptEnabled && !ribbon::isUnavailable(stamp));
}

void CommentToolBar::relayoutButtons()
{
    // The base arranges the strip first; the container is then fitted to the content width.
    RibbonScrollControl::relayoutButtons();
    if (m_container)
        m_container->resize(contentWidth(), ribbon::kButtonHeight);
}
