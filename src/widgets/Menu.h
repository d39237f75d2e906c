#pragma once

#include <QMenu>
#include <QSize>
#include <QWidgetAction>

#include <functional>

class QLabel;
class QLineEdit;

// The system's popup menu: translucent, frameless, with its own drop shadow.
class Menu : public QMenu {
    Q_OBJECT
public:
    explicit Menu(QWidget* parent);
    ~Menu() override;

    // Opens the menu's submenus overlapping their parent menu by 8 pixels.
    static void connectAboutToShow(QMenu* menu);
    // Shows menu under anchor (above or right-aligned where the desktop ends) and runs it.
    static QAction* popupBelow(QMenu* menu, QWidget* anchor);
};

// A menu entry drawn as a widget: an icon label named after the icon (the style sheet gives
// the picture) and a text label.
class StyledWidgetAction : public QWidgetAction {
    Q_OBJECT
public:
    StyledWidgetAction(QWidget* parent, const QString& iconName, const QString& text,
                       std::function<void()> onTriggered, const QSize& iconSize);
    ~StyledWidgetAction() override;

    QLabel* iconLabel() const { return m_iconLabel; }
    QLabel* textLabel() const { return m_textLabel; }

signals:
    void actionHovered();
    void actionLeaved();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QWidget* m_widget = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_textLabel = nullptr;
};

// Makes small icons 24 pixels and the horizontal menu margin 0 for widget (a menu).
void setIcon24Style(QWidget* widget);

// Creates a StyledWidgetAction with these arguments and adds it to menu.
QAction* createAction(QWidget* menu, const QString& iconName, const QString& text,
                      std::function<void()> onTriggered, const QSize& iconSize = QSize(24, 24));

// Runs the field's standard edit menu with the program's entry texts and colours, 2 pixels right
// of and below globalPos.
void execLineEditMenu(QLineEdit* field, const QPoint& globalPos);
