/*
 * Assembles the window, a title bar over a stack of document page and home page, and routes
 * commands to the widgets of the active document. The home page exists from the start; the menu
 * bar, tool bars, tabs and document area are made by buildDocumentPage(), after the first paint or
 * as soon as an accessor or showMainWidget() needs them. Other methods therefore use the
 * accessors, not the members. Commands for navigation panels and annotation tools pass through
 * visitor helpers that do nothing when their target is absent.
 */
#include "window/MainWindow.h"

#include "app/AppSettings.h"
#include "app/FileUtils.h"
#include "app/RunMeasure.h"
#include "dialogs/PageNavigateDialog.h"
#include "widgets/Modal.h"
#include "document/DocumentDetail.h"
#include "history/BackupRegistry.h"
#include "view/DocumentGraphicsView.h"
#include "widgets/Layouts.h"
#include "widgets/SaveProgressWidget.h"
#include "widgets/Toast.h"
#include "widgets/WidgetAnchors.h"
#include "widgets/WidgetUtils.h"
#include "window/BackupRecovery.h"
#include "window/CommentToolBar.h"
#include "window/DocumentArea.h"
#include "window/DocumentTabs.h"
#include "window/FramelessWindowHelper.h"
#include "window/HomePage.h"
#include "window/LeftMenuBar.h"
#include "window/MenuBar.h"
#include "window/MiddleMenuBar.h"
#include "window/TitleBar.h"
#include "window/ToolBars.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

const QStringList kDocumentSuffixes = {QStringLiteral(".pdf"), QStringLiteral(".ofd")};

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : WindowContext(parent)
{
    RunMeasure measure(QStringLiteral("MainWindow"), __LINE__);

    setInitialState();
    setWindowIcon(QIcon(QStringLiteral("://QvAppIcon.ico")));
    // Forces the native window into being; windowHandle(), which the frameless helper receives
    // below, is null without one.
    createWinId();

    m_centralWidget = new QFrame(this);
    m_centralWidget->setObjectName(QStringLiteral("centralWidget"));
    auto* frameLayout = new VBoxLayout(m_centralWidget, 0, 0);
    m_titleBar = new TitleBar(this);
    m_homePage = new HomePage(this);
    frameLayout->addWidget(m_titleBar);

    m_mainStack = new QStackedWidget(m_centralWidget);
    m_documentPage = new QWidget(m_mainStack);
    m_documentPage->setObjectName(QStringLiteral("documentPage"));
    // Left empty for now; buildDocumentPage() finds this layout through the page and fills it.
    new VBoxLayout(m_documentPage, 0, 0);
    // The enum values are used again as current indexes, so each page has to end up at the
    // position its value names.
    m_mainStack->insertWidget(DocumentPage, m_documentPage);
    m_mainStack->insertWidget(HomePageIndex, m_homePage);
    frameLayout->addWidget(m_mainStack);

    setAcceptDrops(true);
    auto* windowLayout = new VBoxLayout(this, 0, 0);
    windowLayout->addWidget(m_centralWidget);

    connect(m_homePage, &HomePage::backButtonClicked, this, &MainWindow::showMainWidget);
    // A document opened, or asked for again while open, is shown whichever way it was asked for.
    connect(this, &WindowContext::documentOpened, this, &MainWindow::showMainWidget);
    connect(this, &WindowContext::changeDocumentItem, this, &MainWindow::showMainWidget);
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::onAppFocusChanged);

    FramelessWindowHelper::manage(windowHandle());

    showHomePage();
    addShortcuts();
    checkBackupFiles();
}

void MainWindow::buildDocumentPage()
{
    // The menu bar marks the page as built, which makes repeated calls cheap and harmless. It is
    // assigned before the others: a nested call made while the tabs are being constructed, say,
    // returns here and finds m_tabs still null.
    if (m_menuBar)
        return;
    m_menuBar = new MenuBar(this);
    m_menuBar->setLeftMenuBar(new LeftMenuBar(this, m_menuBar));
    m_toolBars = new ToolBars(this);
    m_tabs = new DocumentTabs(this);
    m_documentArea = new DocumentStackedWidget(this);
    // Relies on the VBoxLayout set in the constructor; the plain QLayout returned by layout()
    // takes no stretch factors.
    auto* pageLayout = static_cast<QBoxLayout*>(m_documentPage->layout());
    pageLayout->addWidget(m_menuBar, 0);
    pageLayout->addWidget(m_toolBars, 0);
    pageLayout->addWidget(m_tabs, 0);
    // The only stretch above 0, so the document area receives the spare height.
    pageLayout->addWidget(m_documentArea, 1);
    connect(m_menuBar, &MenuBar::homeButtonClicked, this, &MainWindow::showHomePage);
}

void MainWindow::prepareDocumentPage()
{
    buildDocumentPage();
}

// The accessors are const for their callers, yet the first use may have to build the page, hence
// the cast.
MenuBar* MainWindow::menuBar() const
{
    const_cast<MainWindow*>(this)->buildDocumentPage();
    return m_menuBar;
}

ToolBars* MainWindow::toolBars() const
{
    const_cast<MainWindow*>(this)->buildDocumentPage();
    return m_toolBars;
}

DocumentTabs* MainWindow::documentTabs() const
{
    const_cast<MainWindow*>(this)->buildDocumentPage();
    return m_tabs;
}

DocumentStackedWidget* MainWindow::documentArea() const
{
    const_cast<MainWindow*>(this)->buildDocumentPage();
    return m_documentArea;
}

bool MainWindow::event(QEvent* event)
{
    // The first paint shows the home page; the document page follows once the loop is idle.
    if (event->type() == QEvent::Paint && !m_documentPageQueued) {
        // Set before queuing, so further paints queue nothing. If an accessor builds the page in
        // the meantime, the queued call returns at once.
        m_documentPageQueued = true;
        QTimer::singleShot(0, this, &MainWindow::buildDocumentPage);
    }
    return WindowContext::event(event);
}

void MainWindow::checkBackupFiles()
{
    BackupRegistry* registry = BackupRegistry::instance();
    // The flag lives in the shared registry, so a further window created after this one finds it
    // cleared and skips the check.
    if (!registry->isStartupCheckPending())
        return;
    const QList<BackupRegistry::Entry> entries = registry->recoverableDocuments();
    if (!entries.isEmpty()) {
        spdlog::info("存在{}个备份文件可恢复", entries.size());
        // Waits for the event loop, so recovery meets a fully constructed window. With the window
        // as context, the call is dropped if the window goes first; the entries are captured by
        // copy because this method has returned by then.
        QTimer::singleShot(0, this, [this, registry, entries]() {
            showMainWidget();
            BackupRecovery::run(this, registry, entries);
        });
    }
    // Cleared without waiting for the queued recovery, and also when nothing was recoverable.
    registry->setStartupCheckPending(false);
}

MainWindow::~MainWindow()
{
    // Asking may run edits still on the way, which reach the documents' pages: ask while
    // they exist. The pages and tabs then go before the documents themselves.
    closeDocumentsOnTearDown();
    delete m_centralWidget;
    m_centralWidget = nullptr;
    // These widgets were children of the document page through its layout and went with the
    // central widget, so their pointers are cleared too.
    m_tabs = nullptr;
    m_documentArea = nullptr;
    m_toolBars = nullptr;
}

void MainWindow::setInitialState()
{
    const MainWindowState state = AppSettings::instance()->mainWindowState();
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect defaultRect;
    if (screen) {
        const QRect available = screen->availableGeometry();
        // Six tenths of the available width by seven tenths of its height: 1920 by 1000 gives 1152
        // by 700.
        defaultRect = centeredRect(QSize(int(available.width() * 0.6), int(available.height() * 0.7)));
    }

    // Full screen wins if both state bits are set. In both special states the default rectangle is
    // set first, as the size the window returns to on leaving them; the stored geometry is used
    // only for a normal window and only if valid.
    if (state.windowState & Qt::WindowFullScreen) {
        if (screen)
            setGeometry(defaultRect);
        showFullScreen();
    } else if (state.windowState & Qt::WindowMaximized) {
        if (screen)
            setGeometry(defaultRect);
        showMaximized();
    } else if (state.geometry.isValid()) {
        setGeometry(state.geometry);
    } else if (screen) {
        setGeometry(defaultRect);
    }
}

void MainWindow::showMainWidget()
{
    // Built before the switch, so the stack never turns to an empty page.
    buildDocumentPage();
    if (m_mainStack->count() > 0)
        m_mainStack->setCurrentIndex(DocumentPage);
}

void MainWindow::showHomePage()
{
    m_mainStack->setCurrentIndex(HomePageIndex);
}

QStackedWidget* MainWindow::mainStack() const
{
    return m_mainStack;
}

void MainWindow::closeTab(DocumentDetail* detail)
{
    documentTabs()->closeTab(detail);
}

void MainWindow::closeActiveDocument()
{
    if (DocumentDetail* document = activeDocument())
        documentTabs()->closeTab(document);
}

void MainWindow::showProgress(const QString& text, float value, float minimum, float maximum)
{
    // The text is used only when the widget is created; until hideProgress() further calls just
    // update range, value and position.
    if (!m_progressWidget) {
        m_progressWidget = new SaveProgressWidget(text, this);
        m_progressWidget->show();
        // Anchors left over from an earlier progress widget are replaced; on the first run the
        // pointer is null and the delete does nothing.
        delete m_progressAnchors;
        m_progressAnchors = new WidgetAnchors(this);
        m_progressAnchors->appendAnchor(
            std::make_unique<WidgetAnchors::BottomRightAnchor>(m_progressWidget, true, 0, 0));
    }
    // The conversion cuts off fractions: 45.9 in a range of 0 to 100 is shown as 45.
    m_progressWidget->setRange(int(minimum), int(maximum));
    m_progressWidget->setValue(int(value));
    m_progressWidget->raise();
    m_progressAnchors->updateAll();
}

void MainWindow::hideProgress()
{
    if (!m_progressWidget)
        return;
    // The anchor goes first, so that the anchors no longer refer to a widget about to be deleted.
    if (m_progressAnchors)
        m_progressAnchors->removeAnchor(m_progressWidget);
    m_progressWidget->deleteLater();
    // The old widget lives until the event loop deletes it; clearing the pointer now lets the next
    // showProgress() create a fresh one.
    m_progressWidget = nullptr;
}

void MainWindow::switchNextDocument()
{
    documentTabs()->switchNextTab();
}

void MainWindow::switchPrevDocument()
{
    documentTabs()->switchPrevTab();
}

void MainWindow::visitActiveDocumentItemWidget(const std::function<void(DocumentItemWidget*)>& visitor) const
{
    if (DocumentItemWidget* item = documentArea()->currentItemWidget())
        visitor(item);
}

void MainWindow::setNavigationBarVisibleRole(LeftSideBar::Role role)
{
    visitActiveDocumentItemWidget([role](DocumentItemWidget* item) { item->setNavigationBarVisibleRole(role); });
}

void MainWindow::hideNavigationBar()
{
    visitActiveDocumentItemWidget([](DocumentItemWidget* item) { item->hideNavigationBar(); });
}

void MainWindow::showThumbnail()
{
    setNavigationBarVisibleRole(LeftSideBar::ThumbnailRole);
}

void MainWindow::showBookmark()
{
    setNavigationBarVisibleRole(LeftSideBar::BookmarkRole);
}

void MainWindow::showAnnotationList()
{
    setNavigationBarVisibleRole(LeftSideBar::AnnotationRole);
}

void MainWindow::showAttachmentList()
{
    setNavigationBarVisibleRole(LeftSideBar::AttachmentRole);
}

void MainWindow::showSemanticsTree()
{
    setNavigationBarVisibleRole(LeftSideBar::SemanticsTreeRole);
}

void MainWindow::showSearchList()
{
    setNavigationBarVisibleRole(LeftSideBar::SearchRole);
}

void MainWindow::showPageNavigateDialog()
{
    DocumentDetail* document = activeDocument();
    if (!document)
        return;
    // The document counts pages from 0 and the dialog from 1: index 2 is offered as page 3, and a
    // chosen 3 goes back to the view as 2.
    Modal<PageNavigateDialog> dialog(document->currentPageIndex() + 1, document->pageCount(), this);
    QPointer<DocumentDetail> target(document);
    // While the dialog is open the document may be closed or another one become active. The jump
    // is then dropped instead of moving the wrong document; the QPointer is null once the document
    // is deleted.
    connect(dialog.get(), &PageNavigateDialog::navigateTo, this, [this, target](int pageNumber) {
        DocumentDetail* active = activeDocument();
        if (!target || active != target)
            return;
        if (auto* view = qobject_cast<DocumentGraphicsView*>(active->view()))
            view->setCurrentPage(pageNumber - 1);
    });
    dialog->exec();
}

void MainWindow::setNextMenuTabActive()
{
    menuBar()->middleMenuBar()->selectNextTab();
}

void MainWindow::setPrevMenuTabActive()
{
    menuBar()->middleMenuBar()->selectPrevTab();
}

void MainWindow::switchMenuCollapse()
{
    // isHidden() tells whether the bars themselves were hidden, not whether they can be seen. The
    // toggle therefore also works while the home page covers them, when isVisible() would be false
    // in either state.
    toolBars()->setVisible(toolBars()->isHidden());
}

void MainWindow::visitAnnotToolBar(const std::function<void(CommentToolBar*)>& visitor) const
{
    if (toolBars()->commentToolBar())
        visitor(toolBars()->commentToolBar());
}

// The annotation tools start through the comment toolbar of the ribbon.
void MainWindow::addTextBoxAnnot() { visitAnnotToolBar([](CommentToolBar* bar) { bar->clickTextBox(); }); }
// Tools without a click method of their own are chosen by number, which has to match what
// selectAnnotTool() expects.
void MainWindow::addLineAnnot() { visitAnnotToolBar([](CommentToolBar* bar) { bar->selectAnnotTool(0); }); }
void MainWindow::addArrowAnnot() { visitAnnotToolBar([](CommentToolBar* bar) { bar->clickArrow(); }); }
void MainWindow::addOvalAnnot() { visitAnnotToolBar([](CommentToolBar* bar) { bar->clickOval(); }); }
void MainWindow::addRectangleAnnot() { visitAnnotToolBar([](CommentToolBar* bar) { bar->clickRectangle(); }); }
void MainWindow::addPolygonAnnot() { visitAnnotToolBar([](CommentToolBar* bar) { bar->selectAnnotTool(3); }); }
void MainWindow::addCloudAnnot() { visitAnnotToolBar([](CommentToolBar* bar) { bar->selectAnnotTool(6); }); }
void MainWindow::addPolylineAnnot() { visitAnnotToolBar([](CommentToolBar* bar) { bar->selectAnnotTool(2); }); }
void MainWindow::addInkAnnot() { visitAnnotToolBar([](CommentToolBar* bar) { bar->clickPencil(); }); }
void MainWindow::useInkEraser() { visitAnnotToolBar([](CommentToolBar* bar) { bar->clickEraser(); }); }

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Only key presses that the focused child did not accept arrive here, so a text field keeps
    // Delete for its own editing.
    if (event->key() == Qt::Key_Delete)
        remove();
}

void MainWindow::moveEvent(QMoveEvent*)
{
    // The view places these three itself and has to be told of each window move; without an active
    // view nothing needs placing.
    visitActiveView([](DocumentGraphicsView* view) {
        view->placeFullScreenHint();
        view->placeSearchDialog();
        view->centerProgressWidget();
    });
}

void MainWindow::resizeEvent(QResizeEvent*)
{
    if (ToastLayout* toasts = ToastLayout::find(this))
        toasts->relayout();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A false answer keeps the window open. closeNotify() is emitted only once closing is settled.
    if (closeAllDocuments()) {
        emit closeNotify();
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // The callback is empty because only the answer counts during the drag; the files are opened
    // in dropEvent().
    if (forOneLocalFile(event->mimeData(), [](const QString&) {}, kDocumentSuffixes))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // Shows the document page before the files are opened one after another, in the order they are
    // handed over.
    showMainWidget();
    forEachLocalFile(event->mimeData(), [this](const QString& path) { openDocument(path, false); },
                     kDocumentSuffixes);
}

void MainWindow::onAppFocusChanged(QWidget* old, QWidget* now)
{
    QObject* self = this;
    // True when either end of the focus change lies in this window, so both gaining and losing the
    // focus to another window count, while a move between two other windows gives false.
    emit focusChanged(rootAncestor(now) == self || rootAncestor(old) == self);
}
