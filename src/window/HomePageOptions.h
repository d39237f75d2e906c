#pragma once

#include <QToolButton>
#include <QWidget>

class QListWidget;

// A large option tile of the home page: text under the icon; the icon comes from the style
// sheet by object name.
class HomeOptionButton : public QToolButton {
    Q_OBJECT

public:
    explicit HomeOptionButton(QWidget* parent);
};

// The home page's row of option tiles: open files and create a blank document.
class HomeOptionsListView : public QWidget {
    Q_OBJECT

public:
    explicit HomeOptionsListView(QWidget* parent);
    ~HomeOptionsListView() override;

    QListWidget* listWidget() const { return m_list; }

signals:
    void openFileClicked();
    void createFileClicked();

private:
    void addOption(const QString& name, const QString& text, void (HomeOptionsListView::*signal)());

    QListWidget* m_list = nullptr;
};
