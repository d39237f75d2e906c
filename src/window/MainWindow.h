#pragma once

#include "window/WindowContext.h"

class QFrame;
class QStackedWidget;

// The program's top-level window: the concrete window context with the document page and
// the page switching around it.
class MainWindow : public WindowContext {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent);
    ~MainWindow() override;

    void setInitialState();
    // Shows the document page instead of the home page.
    void showMainWidget();

    QStackedWidget* mainStack() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void onAppFocusChanged(QWidget* old, QWidget* now);

private:
    QFrame* m_centralWidget = nullptr;
    QStackedWidget* m_mainStack = nullptr;
    QWidget* m_documentPage = nullptr;
};
