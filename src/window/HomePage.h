#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

class HomeOptionsListView;
class QFrame;
class QLabel;
class QToolButton;
class RecentFileListWidget;
class WidgetAnchors;
class WindowContext;

// The start page shown while no document is in view: a greeting, the open and create
// options, the recent-file list and a back button. It opens nothing itself: paths go to the
// window, and backButtonClicked() asks for the document area.
class HomePage : public QWidget {
    Q_OBJECT

public:
    // The window is also the parent.
    explicit HomePage(WindowContext* window);
    ~HomePage() override;

    // "上午好!" before noon, "下午好!" from noon on.
    static QString greetingText(const QTime& time);
    // The clock the greeting reads; the local time by default.
    void setClock(std::function<QDateTime()> clock);

    bool isBuilt() const { return m_built; }
    HomeOptionsListView* optionsView() const { return m_optionsView; }
    RecentFileListWidget* recentFileList() const { return m_recentFileList; }

signals:
    void backButtonClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    void build();
    void openFiles();
    void createFile();
    void openPath(const QString& path);
    void clearAll();

    WindowContext* m_window;
    std::function<QDateTime()> m_clock;
    bool m_built = false;
    QLabel* m_greetingLabel = nullptr;
    QFrame* m_optionsFrame = nullptr;
    QLabel* m_recentLabel = nullptr;
    QToolButton* m_clearAllButton = nullptr;
    QFrame* m_listFrame = nullptr;
    HomeOptionsListView* m_optionsView = nullptr;
    RecentFileListWidget* m_recentFileList = nullptr;
    WidgetAnchors* m_anchors = nullptr;
};
