#pragma once

#include "window/LeftSideBar.h"

#include <QList>
#include <QStackedWidget>
#include <QWidget>

class DocumentDetail;
class DocumentMainView;
class NavigationBar;
class PageDocThumbnailWidget;
class PropertiesPanel;
class PropertiesPanelController;
class QBoxLayout;
class Splitter;
class WindowContext;

// Everything shown for one open document: the left side bar, the navigation panels and the
// page view in a splitter, and the properties panel with its toggle button.
class DocumentItemWidget : public QWidget {
    Q_OBJECT
public:
    DocumentItemWidget(DocumentDetail* document, WindowContext* context, QWidget* parent);
    ~DocumentItemWidget() override;

    DocumentDetail* documentDetail() const { return m_document; }
    // Hides the navigation panels; the side bar's buttons keep their state.
    void hideNavigationBar();
    // Selects the role unless it is selected already.
    void setNavigationBarVisibleRole(LeftSideBar::Role role);
    QString taggedText(const QString& tag) const;

    LeftSideBar* leftSideBar() const { return m_leftSideBar; }
    NavigationBar* navigationBar() const { return m_navigationBar; }
    Splitter* splitter() const { return m_splitter; }
    DocumentMainView* mainView() const { return m_mainView; }
    PropertiesPanel* propertiesPanel() const { return m_propertiesPanel; }
    PropertiesPanelController* propertiesButton() const { return m_propertiesButton; }
    QWidget* propertiesContainer() const { return m_propertiesContainer; }
    // Shown in place of everything else while the page ribbon is active.
    PageDocThumbnailWidget* pageOrganizer() const { return m_pageOrganizer; }

private:
    void buildPropertiesContainer(QBoxLayout* layout);
    void connectDocument();
    void connectScriptSwitches();
    void onRoleSelected(LeftSideBar::Role role);
    void onMenuBarChanged(int role);
    void showInitialPanel();

    WindowContext* m_context = nullptr;
    DocumentDetail* m_document = nullptr;
    Splitter* m_splitter = nullptr;
    LeftSideBar* m_leftSideBar = nullptr;
    NavigationBar* m_navigationBar = nullptr;
    DocumentMainView* m_mainView = nullptr;
    QWidget* m_propertiesContainer = nullptr;
    PropertiesPanel* m_propertiesPanel = nullptr;
    PropertiesPanelController* m_propertiesButton = nullptr;
    PageDocThumbnailWidget* m_pageOrganizer = nullptr;
};

// The document area of a main window: one page per open document, following the window's
// opened, closed and active documents. A closed document's page goes only after the worker
// holds no task of it any more.
class DocumentStackedWidget : public QStackedWidget {
    Q_OBJECT
public:
    // The context is also the Qt parent.
    explicit DocumentStackedWidget(WindowContext* context);
    ~DocumentStackedWidget() override;

    // Null while no document is open.
    DocumentItemWidget* currentItemWidget() const;
    DocumentItemWidget* itemWidget(DocumentDetail* detail) const;
    QList<DocumentItemWidget*> itemWidgets() const { return m_items; }
    // Empty unless detail is an OFD document with a page.
    QString taggedText(const QString& tag, DocumentDetail* detail) const;

public slots:
    void onDocumentOpened(DocumentDetail* detail);
    void onDocumentClosed(DocumentDetail* detail);
    void onActiveDocumentChanged(DocumentDetail* detail);

private:
    WindowContext* m_context = nullptr;
    QList<DocumentItemWidget*> m_items;
};
