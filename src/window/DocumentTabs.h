#pragma once

#include "widgets/RibbonScrollControl.h"

#include <QList>

class DocumentDetail;
class QPushButton;
class QToolButton;
class WindowContext;

// One tab of the document strip: the document's name and a close button. The dynamic
// property "active" carries its state for the style sheet.
class DocumentTabItem : public QWidget {
    Q_OBJECT
public:
    DocumentTabItem(DocumentDetail* document, QWidget* parent);
    ~DocumentTabItem() override;

    DocumentDetail* documentDetail() const { return m_document; }
    QPushButton* titleButton() const { return m_title; }
    QToolButton* closeButton() const { return m_closeButton; }

    bool isActive() const;
    void setActive(bool active);

signals:
    void selected();
    void closed();

private:
    void setFullTitle(bool modified);
    void showTitle(bool modified);

    DocumentDetail* m_document = nullptr;
    QPushButton* m_title = nullptr;
    QToolButton* m_closeButton = nullptr;
};

// The strip of open documents. Choosing a tab makes its document the window's active one;
// closing goes through closeTab, which fixes the order in which the document goes. Tabs that
// do not fit are listed in the menu of the "more" button, the active tab always shown first.
class DocumentTabs : public RibbonScrollControl {
    Q_OBJECT
public:
    explicit DocumentTabs(WindowContext* context);
    ~DocumentTabs() override;

    void addTabItem(DocumentDetail* detail, bool activate);
    void setActiveTabItem(DocumentTabItem* item);
    void switchNextTab();
    void switchPrevTab();
    void closeTab(DocumentDetail* detail);

    DocumentTabItem* activeTabItem() const { return m_activeItem; }
    QList<DocumentTabItem*> tabItems() const { return m_items; }
    QList<DocumentTabItem*> hiddenItems() const { return m_hiddenItems; }
    DocumentTabItem* tabItem(DocumentDetail* detail) const;
    QToolButton* openButton() const { return m_openButton; }
    QToolButton* moreButton() const { return m_moreButton; }

    void addButton(QWidget* widget) override;
    void relayoutButtons() override;
    int contentWidth() const override;

signals:
    void activeTabItemChanged(DocumentTabItem* item);

public slots:
    void onDocumentOpened(DocumentDetail* detail);
    void onChangeDocumentItem(DocumentDetail* detail);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showHiddenTabsMenu();
    // Takes the tab out of the strip, activating its neighbour when it was active, and deletes it.
    void dropTab(DocumentTabItem* item);

    WindowContext* m_context = nullptr;
    QToolButton* m_openButton = nullptr;
    QToolButton* m_moreButton = nullptr;
    QList<DocumentTabItem*> m_items;
    QList<DocumentTabItem*> m_hiddenItems;
    DocumentTabItem* m_activeItem = nullptr;
};
