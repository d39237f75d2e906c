#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>

class DocumentDetail;
class DocumentPermission;
class QAction;
class QMenu;
class QToolButton;
class QWidget;
class ToolButton;

// The widgets the ribbon pages are built of, and how they follow a document.
namespace ribbon {

constexpr int kButtonHeight = 40;

// A 40 x 40 icon-only button whose picture the style sheet gives by its name.
ToolButton* iconButton(QWidget* container, const QString& name, const QString& tip, bool checkable);
// Normal and disabled pictures registered for the size.
void setIcons(QToolButton* button, const QString& normal, const QString& disabled, const QSize& size);
// Text beside the icon in a 9-point font, 40 high, as wide as its text plus extraWidth.
ToolButton* textButton(QWidget* container, const QString& name, const QString& text, const QString& tip,
                       const QString& normalIcon, const QString& disabledIcon, const QSize& iconSize,
                       int extraWidth = 35);
int textWidth(QWidget* button, int extraWidth);
// The click opens the menu; the button itself is not checkable.
void makeMenuButton(QToolButton* button, QMenu* menu);
// "splitLineContainer" holding "splitLine".
QWidget* separator(QWidget* container);
// A menu entry (StyledWidgetAction) whose icon label is named key + "Icon"; the action is
// parent's and named key.
QAction* addMenuEntry(QMenu* menu, QObject* parent, const QString& key, const QString& text,
                      std::function<void()> onTriggered);

// Widgets whose target is not built: they stay disabled whatever enables their page.
void markUnavailable(QWidget* widget);
bool isUnavailable(const QWidget* widget);
// Every widget child of the container follows enabled, except unavailable ones.
void setChildrenEnabled(QWidget* container, bool enabled);

} // namespace ribbon

// Connects the permission signals of each document once and calls back with the document when
// one of them fires.
class PermissionHook : public QObject {
    Q_OBJECT
public:
    using Signal = void (DocumentPermission::*)(bool);

    PermissionHook(QObject* parent, QList<Signal> signalList, std::function<void(DocumentDetail*)> onChange);
    ~PermissionHook() override;

    // Nothing for a document without permissions or one already watched.
    void watch(DocumentDetail* document);

private:
    QList<Signal> m_signals;
    std::function<void(DocumentDetail*)> m_onChange;
    QSet<QObject*> m_watched;
};
