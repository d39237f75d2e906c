#pragma once

#include <QWidget>

class Menu;
class QMenu;
class QPushButton;
class WindowContext;

// The left end of the menu bar: the buttons "文件", "首页" and "帮助". The file and help menus
// are built afresh on every click, so their entries show the state of that moment.
class LeftMenuBar : public QWidget {
    Q_OBJECT
public:
    LeftMenuBar(WindowContext* context, QWidget* parent);
    ~LeftMenuBar() override;

    // The file menu with its entries enabled for the active document; the caller owns it.
    Menu* createFileMenu();
    Menu* createHelpMenu();
    QMenu* createRecentFileListMenu(QWidget* parent);
    QMenu* createNewFileMenu(QWidget* parent);
    // The export formats and their settings; enabled when the active document may be exported.
    QMenu* createExportMenu(QWidget* parent);

    void openFiles();
    void print();
    void showProperties();
    void showPreferences();
    void showCertification();

signals:
    void homeButtonClicked();

private:
    void execMenu(Menu* menu, QPushButton* button);

    WindowContext* m_context = nullptr;
};
