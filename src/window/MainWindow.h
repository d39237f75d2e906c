#pragma once

#include "window/LeftSideBar.h"
#include "window/WindowContext.h"

#include <QKeySequence>
#include <QVector>

#include <functional>

class CommentToolBar;
class DocumentItemWidget;
class DocumentStackedWidget;
class DocumentTabs;
class HomePage;
class MenuBar;
class QFrame;
class QStackedWidget;
class SaveProgressWidget;
class TitleBar;
class ToolBars;
class WidgetAnchors;

// The program's top-level window: the concrete window context with the title bar, the
// document page (menu bar, document tabs, document area) and the home page.
class MainWindow : public WindowContext {
    Q_OBJECT

public:
    // One window-wide key binding.
    struct ShortcutBinding {
        QKeySequence keys;
        void (WindowContext::*target)();
        bool autoRepeat;
    };

    enum Page {
        DocumentPage = 0,
        HomePageIndex = 1,
    };

    explicit MainWindow(QWidget* parent);
    ~MainWindow() override;

    void setInitialState();
    // Shows the document page instead of the home page.
    void showMainWidget();
    // Once per run: offers the documents whose auto-save journals survived, after the event
    // loop has started.
    void checkBackupFiles();
    void showHomePage();

    QStackedWidget* mainStack() const;
    TitleBar* titleBar() const { return m_titleBar; }
    // The document page's parts are built on first use (or once the window has first painted).
    MenuBar* menuBar() const;
    ToolBars* toolBars() const;
    DocumentTabs* documentTabs() const;
    DocumentStackedWidget* documentArea() const;
    HomePage* homePage() const { return m_homePage; }
    SaveProgressWidget* progressWidget() const { return m_progressWidget; }

    // The bindings that addShortcuts creates, in their order.
    static const QVector<ShortcutBinding>& shortcutBindings();

    void closeTab(DocumentDetail* detail) override;
    void closeActiveDocument() override;
    void showProgress(const QString& text, float value, float minimum, float maximum) override;
    void hideProgress() override;
    void switchNextDocument() override;
    void switchPrevDocument() override;
    void hideNavigationBar() override;
    void showThumbnail() override;
    void showBookmark() override;
    void showAnnotationList() override;
    void showAttachmentList() override;
    void showSemanticsTree() override;
    void showSearchList() override;
    // Asks for a page number and moves the active document's view there; nothing without a
    // document.
    void showPageNavigateDialog();
    void setNextMenuTabActive() override;
    void setPrevMenuTabActive() override;
    void switchMenuCollapse() override;
    void addTextBoxAnnot() override;
    void addLineAnnot() override;
    void addArrowAnnot() override;
    void addOvalAnnot() override;
    void addRectangleAnnot() override;
    void addPolygonAnnot() override;
    void addCloudAnnot() override;
    void addPolylineAnnot() override;
    void addInkAnnot() override;
    void useInkEraser() override;

    // Calls the function with the current document area; nothing without one.
    void visitActiveDocumentItemWidget(const std::function<void(DocumentItemWidget*)>& visitor) const;
    void setNavigationBarVisibleRole(LeftSideBar::Role role);
    // Calls the function with the ribbon's comment toolbar; nothing without one.
    void visitAnnotToolBar(const std::function<void(CommentToolBar*)>& visitor) const;

protected:
    void prepareDocumentPage() override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void onAppFocusChanged(QWidget* old, QWidget* now);

private:
    void addShortcuts();
    // Fills the document page with the menu bar, the ribbon, the tabs and the document area.
    void buildDocumentPage();

    QFrame* m_centralWidget = nullptr;
    TitleBar* m_titleBar = nullptr;
    MenuBar* m_menuBar = nullptr;
    ToolBars* m_toolBars = nullptr;
    DocumentTabs* m_tabs = nullptr;
    QStackedWidget* m_mainStack = nullptr;
    QWidget* m_documentPage = nullptr;
    DocumentStackedWidget* m_documentArea = nullptr;
    HomePage* m_homePage = nullptr;
    SaveProgressWidget* m_progressWidget = nullptr;
    WidgetAnchors* m_progressAnchors = nullptr;
    bool m_documentPageQueued = false;
};
