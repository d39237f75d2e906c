#pragma once

#include "widgets/RibbonScrollControl.h"
#include "window/WindowContext.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QLayout;
class QPropertyAnimation;
class QPushButton;

// The description of one menu button.
struct MenuButtonInfo {
    QString text;
    QString objectName;
    int id = -1;
    QString toolTip;
    std::function<void()> onClicked;
    bool checkable = false;
    QString propertyName;
    QVariant propertyValue;
};

// A push button built from the description, added to the layout and to the group (with the
// description's id) when they are given.
QPushButton* createMenuButton(const MenuButtonInfo& info, QWidget* parent, QLayout* layout, QButtonGroup* group);
// The buttons of the descriptions, in order; an exclusive group holds them when asked for.
QList<QPushButton*> createMenuButtons(const QList<MenuButtonInfo>& infos, QWidget* parent, QLayout* layout,
                                      bool exclusive);

// The ribbon tab strip: five exclusive tabs with an indicator bar that slides under the
// selected one.
class MiddleMenuBar : public RibbonScrollControl {
    Q_OBJECT

public:
    // The parent is the menu bar; when its parent is the window, the strip follows the
    // window's ribbon changes.
    explicit MiddleMenuBar(QWidget* parent);
    ~MiddleMenuBar() override;

    void selectNextTab();
    void selectPrevTab();
    void moveIndicator(QAbstractButton* button);

    QButtonGroup* buttonGroup() const { return m_group; }
    QWidget* indicator() const { return m_indicator; }
    // The indicator's resting place under the button, in the strip's coordinates.
    QRect indicatorTarget(QAbstractButton* button) const;

    void relayoutButtons() override;

signals:
    void roleSeleced(MenuRole role);

public slots:
    void onTabSelected(QAbstractButton* button);

private:
    void selectTab(int id);

    QWidget* m_indicator = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    QButtonGroup* m_group = nullptr;
};
