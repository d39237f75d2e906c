#pragma once

#include <QVariant>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QButtonGroup;
class QToolButton;
class WindowContext;

// The open, save, undo and redo buttons of the title bar. Save, undo and redo follow the
// window's command state; without a window they stay disabled.
class QuickAccessBar : public QWidget {
    Q_OBJECT

public:
    QuickAccessBar(WindowContext* context, QWidget* parent);
    ~QuickAccessBar() override;

private:
    WindowContext* m_context;
};

// A tool button with the parent: object name and text when not empty, the click function,
// a dynamic property when its name is not empty; added to the layout and the group (id -1)
// when they are given.
QToolButton* createToolButton(const QString& text, const QString& objectName, std::function<void()> onClicked,
                              QBoxLayout* layout, QWidget* parent, QButtonGroup* group = nullptr,
                              const QString& propertyName = QString(), const QVariant& propertyValue = QVariant());
