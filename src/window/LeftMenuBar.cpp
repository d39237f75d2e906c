/*
 * Builds the drop-down menus behind the bar's buttons and passes each choice on to the window
 * context or to a modal dialog. A click creates a menu, then execMenu() runs and deletes it. The
 * enabled states are worked out while the menu is being built, from the active document; after
 * that only the page script's switches change them. A submenu is a child of the menu passed as its
 * parent and goes with it.
 */
#include "window/LeftMenuBar.h"

#include "app/AppPreference.h"
#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/FileHistoryRecorder.h"
#include "app/JavaScriptWorker.h"
#include "dialogs/EDRMDialog.h"
#include "dialogs/PreferencesDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "export/ExportMainDialog.h"
#include "export/ExportSettingDialog.h"
#include "protection/PropertiesSettingDialog.h"
#include "widgets/Layouts.h"
#include "widgets/Menu.h"
#include "widgets/Modal.h"
#include "window/OpenDocumentDialog.h"
#include "window/WindowContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

namespace {

// The name goes to createAction() and is also set as the object name, by which the entry can be
// found among the menu's children. onChoice may be empty: the default-software entry passes
// nullptr and connects to triggered() itself, because it needs the checked state.
QAction* addEntry(QWidget* menu, const QString& name, const QString& text, std::function<void()> onChoice)
{
    QAction* action = createAction(menu, name, text, std::move(onChoice), QSize(24, 24));
    action->setObjectName(name);
    return action;
}

// Lets the page script's switches reach the entry while the menu lives.
void bindScriptSwitches(QAction* action, const std::function<bool(const QString&)>& addresses)
{
    // The action is the context object of both connections, so they end with it and a later switch
    // cannot reach a deleted entry. Every bound entry hears every switch; the predicate picks
    // those meant for it.
    JavaScriptWorker* worker = JavaScriptWorker::instance();
    QObject::connect(worker, &JavaScriptWorker::compositeEnable, action,
                     [action, addresses](const QString& name, bool enable) {
                         if (addresses(name))
                             action->setEnabled(enable);
                     });
    QObject::connect(worker, &JavaScriptWorker::compositeVisible, action,
                     [action, addresses](const QString& name, bool visible) {
                         if (addresses(name))
                             action->setVisible(visible);
                     });
}

} // namespace

LeftMenuBar::LeftMenuBar(WindowContext* context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    auto* layout = new HBoxLayout(this, 0, 0);
    auto* fileButton = new QPushButton(tr("文件"), this);
    auto* homeButton = new QPushButton(tr("首页"), this);
    auto* helpButton = new QPushButton(tr("帮助"), this);
    layout->addWidgets({fileButton, homeButton, helpButton});

    // The home button only reports its click. The other two build their menu inside the handler,
    // so it reflects the document that is active at the click.
    connect(homeButton, &QPushButton::clicked, this, &LeftMenuBar::homeButtonClicked);
    connect(fileButton, &QPushButton::clicked, this, [this, fileButton] { execMenu(createFileMenu(), fileButton); });
    connect(helpButton, &QPushButton::clicked, this, [this, helpButton] { execMenu(createHelpMenu(), helpButton); });
}

LeftMenuBar::~LeftMenuBar() = default;

// Takes ownership of the menu: exec() returns once the menu has closed, and the menu is deleted
// here.
void LeftMenuBar::execMenu(Menu* menu, QPushButton* button)
{
    // A child of the bar: gone with the window, should that end meanwhile.
    const QPointer<Menu> guard(menu);
    // Opens 3 pixels in from the button's left edge and 3 below its bottom: for a button 30 pixels
    // high that is the local point (3, 33).
    menu->exec(button->mapToGlobal(QPoint(3, button->height() + 3)));
    if (!guard)
        return;
    // Events still pending are handled while the menu exists. Should one of them destroy the menu,
    // the guard turns null and the delete below does nothing.
    QCoreApplication::processEvents();
    delete guard.data();
}

Menu* LeftMenuBar::createFileMenu()
{
    auto* menu = new Menu(this);
    menu->setObjectName(QStringLiteral("fileMenu"));

    QAction* open = addEntry(menu, QStringLiteral("openFileAction"), tr("打开"), [this] { openFiles(); });
    menu->addMenu(createRecentFileListMenu(menu));
    menu->addMenu(createNewFileMenu(menu));
    menu->addSeparator();
    QAction* save = addEntry(menu, QStringLiteral("saveAction"), tr("保存"), [this] { m_context->save(); });
    QAction* saveAs = addEntry(menu, QStringLiteral("saveAsAction"), tr("另存为"), [this] { m_context->saveAs(); });
    menu->addMenu(createExportMenu(menu));
    menu->addSeparator();
    QAction* print = addEntry(menu, QStringLiteral("printAction"), tr("打印"), [this] { this->print(); });
    QAction* properties =
        addEntry(menu, QStringLiteral("propertiesAction"), tr("属性"), [this] { showProperties(); });
    addEntry(menu, QStringLiteral("preferenceAction"), tr("偏好设置"), [this] { showPreferences(); });

    // Without a document the four entries that need one are switched off here; the export submenu
    // makes its own check while it is built.
    DocumentDetail* document = m_context->activeDocument();
    if (!document) {
        save->setEnabled(false);
        saveAs->setEnabled(false);
        properties->setEnabled(false);
        print->setEnabled(false);
    } else {
        if (DocumentPermission* permission = document->permission())
            print->setEnabled(permission->isPrintable());
        // A read-only document can still be saved under another name, so saveAs stays enabled.
        // Otherwise saving needs unsaved changes or a document that reports itself unsaved: a
        // clean one with isUnsaved() true can be saved, a clean one without it cannot.
        if (document->isReadOnly())
            save->setEnabled(false);
        else
            save->setEnabled(!m_context->isClean() || document->isUnsaved());
    }

    // A switch that arrives while the menu lives replaces the state set above. Any name containing
    // "open" addresses this entry, while the entries below compare whole names.
    bindScriptSwitches(open, [](const QString& name) {
        return name.contains(QLatin1String("open")) || name == QLatin1String("f_open");
    });
    bindScriptSwitches(save, [](const QString& name) {
        return name == QLatin1String("save") || name == QLatin1String("f_save");
    });
    bindScriptSwitches(saveAs, [](const QString& name) {
        return name == QLatin1String("saveas") || name == QLatin1String("f_saveas");
    });
    bindScriptSwitches(print, [](const QString& name) {
        return name == QLatin1String("print") || name == QLatin1String("f_print");
    });
    return menu;
}

QMenu* LeftMenuBar::createRecentFileListMenu(QWidget* parent)
{
    auto* menu = new Menu(parent);
    Menu::connectAboutToShow(menu);
    setIcon24Style(menu);
    menu->setObjectName(QStringLiteral("recentOpenMenu"));
    menu->setTitle(tr("最近打开"));

    // An entry shows only the file name but opens the full path, so two files of the same name in
    // different folders give two entries that look alike and open different files.
    for (const FileHistoryItem& record : FileHistoryRecorder::instance()->records()) {
        // The handler runs long after the loop's reference has ended, so it captures a copy of the
        // path.
        const QString path = record.path;
        addEntry(menu, QStringLiteral("recentOpenFile"), QFileInfo(path).fileName(),
                 [this, path] { m_context->openDocument(path, false); });
    }
    menu->setContentsMargins(4, 4, 4, 4);
    menu->addSeparator();
    // Clearing leaves the entries of this menu as they are; the next file menu reads the records
    // anew.
    addEntry(menu, QStringLiteral("clearAllAction"), tr("清除所有"), [] {
        FileHistoryRecorder::instance()->removeAll();
        FileHistoryRecorder::instance()->reload();
    });
    return menu;
}

QMenu* LeftMenuBar::createNewFileMenu(QWidget* parent)
{
    auto* menu = new Menu(parent);
    Menu::connectAboutToShow(menu);
    setIcon24Style(menu);
    menu->setObjectName(QStringLiteral("createNewFileMenu"));
    menu->setTitle(tr("创建"));

    // The blank-file setting is read when the entry is chosen, not when the menu is built.
    addEntry(menu, QStringLiteral("blankFileAction"), tr("空白PDF文档"), [this] {
        m_context->newBlankDocument(WindowContext::PdfFile, AppPreference::instance()->blankFileSetting());
    });
    addEntry(menu, QStringLiteral("blankFileAction"), tr("空白OFD文档"), [this] {
        m_context->newBlankDocument(WindowContext::OfdFile, AppPreference::instance()->blankFileSetting());
    });
    return menu;
}

QMenu* LeftMenuBar::createExportMenu(QWidget* parent)
{
    auto* menu = new Menu(parent);
    Menu::connectAboutToShow(menu);
    setIcon24Style(menu);
    menu->setObjectName(QStringLiteral("exportMenu"));
    menu->setTitle(tr("导出"));

    struct Format {
        ExportInterface::ExportType type;
        const char* name;
        QString text;
    };
    // The entries appear in the order of these rows. Another format takes just one more row, since
    // the loop derives the whole entry from it.
    const QList<Format> formats = {
        {ExportInterface::Word, "exportWordAction", tr("Word")},
        {ExportInterface::Excel, "exportExcelAction", tr("Excel")},
        {ExportInterface::PowerPoint, "exportPptAction", tr("PPT")},
        {ExportInterface::Photo, "exportImageAction", tr("图像")},
        {ExportInterface::Text, "exportTextAction", tr("文本")},
        {ExportInterface::Pdfa, "exportPdfaAction", tr("PDF/A")},
        {ExportInterface::Epub, "exportEpubAction", tr("EPUB")},
        {ExportInterface::Rtf, "exportRtfAction", tr("RTF")},
        {ExportInterface::Html, "exportHtmlAction", tr("HTML")},
    };
    for (const Format& format : formats) {
        // Copied for the handler, because the list of formats is gone when this method returns.
        const ExportInterface::ExportType type = format.type;
        addEntry(menu, QLatin1String(format.name), format.text, [this, type] {
            // Parented to the bar, which outlives the menu: the export runs on after it closes.
            auto* dialog = new ExportMainDialog(m_context->activeDocument(), this, type);
            dialog->chooseOutputAndShow();
        });
    }
    menu->addSeparator();
    addEntry(menu, QStringLiteral("exportSettingAction"), tr("设置"), [this] {
        Modal<ExportSettingDialog> dialog(m_context->activeDocument(), this);
        dialog->exec();
    });

    // The submenu is enabled or disabled as a whole. No document disables it; a document without a
    // permission object counts as exportable; otherwise isExportable() decides.
    DocumentDetail* document = m_context->activeDocument();
    DocumentPermission* permission = document ? document->permission() : nullptr;
    menu->setEnabled(document && (!permission || permission->isExportable()));
    return menu;
}

Menu* LeftMenuBar::createHelpMenu()
{
    auto* menu = new Menu(this);
    menu->setObjectName(QStringLiteral("helpMenu"));

    QAction* defaultSoftware =
        addEntry(menu, QStringLiteral("defaultSoftwareAction"), tr("设为默认的OFD阅读软件"), nullptr);
    defaultSoftware->setCheckable(true);
    // The check follows the system's answer each time the menu opens, also after a refused change.
    const auto showDefault = [defaultSoftware] {
        Application* application = Application::instance();
        defaultSoftware->setChecked(application && application->isDefaultApplication());
    };
    // Sets the check once right away, so it is correct even before the menu is first opened.
    showDefault();
    connect(menu, &QMenu::aboutToShow, defaultSoftware, showDefault);
    // Qt has already flipped the check when triggered() arrives. It is passed on as the wish, and
    // showDefault() then puts the system's answer in its place.
    connect(defaultSoftware, &QAction::triggered, this, [showDefault](bool checked) {
        if (Application* application = Application::instance())
            application->setDefaultApplication(checked);
        showDefault();
    });
    // The manual opens through the window like any other document.
    addEntry(menu, QStringLiteral("manualAction"), tr("帮助手册"), [this] {
        m_context->openDocument(AppPaths::assetPath(QStringLiteral("Assets/Doc/QuorvelOFD用户手册.ofd")), false);
    });
    addEntry(menu, QStringLiteral("onlineHelpAction"), tr("在线支持"), [this] { m_context->openSupportPage(); });
    addEntry(menu, QStringLiteral("edrmLinkAction"), tr("电子文件管理推进联盟认证"), [this] { showCertification(); });
    menu->addSeparator();
    addEntry(menu, QStringLiteral("aboutAction"), tr("关于"), [this] { m_context->showAboutDialog(); });
    return menu;
}

void LeftMenuBar::openFiles()
{
    // The bar may be destroyed while the chooser is open. Without the guard, m_context would then
    // be read from a deleted object.
    const QPointer<LeftMenuBar> self(this);
    const QStringList paths = chooseDocumentsToOpen(this);
    if (self)
        m_context->openDocuments(paths);
}

void LeftMenuBar::print()
{
    m_context->showPrintDialog();
}

void LeftMenuBar::showProperties()
{
    // The menu entry is disabled without a document, but this method is public and can be called
    // from elsewhere, so it checks again.
    DocumentDetail* document = m_context->activeDocument();
    if (!document)
        return;
    Modal<PropertiesSettingDialog> dialog(document, this);
    dialog->exec();
}

void LeftMenuBar::showPreferences()
{
    // The active document is passed as it is, null included, since the preferences stay available
    // while no document is open.
    Modal<PreferencesDialog> dialog(m_context->activeDocument(), this);
    dialog->exec();
}

void LeftMenuBar::showCertification()
{
    Modal<EDRMDialog> dialog(m_context);
    dialog->exec();
}
