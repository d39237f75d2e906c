#pragma once

// What a user does with the plug-in's windows: clicks buttons and menu entries, picks entries
// with the keyboard and answers the boxes that ask, with real mouse and key events.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace asauser {

// What waits for the user now: the open popup, else the active modal dialog; null for none.
QWidget* waitingWindow();

// A mouse click in the middle of the widget, or at a point of it.
void click(QWidget* widget);
void clickAt(QWidget* widget, const QPoint& point);
// The visible button of that text in the window; null when there is none.
QAbstractButton* button(QWidget* window, const QString& text);
// The text a menu entry shows: its own, or that of the label its widget shows.
QString entryText(QAction* action);
// Picks the menu's entry of that text: clicked, or reached with the arrow keys and Return.
// False when the menu has no such entry.
bool pick(QMenu* menu, const QString& text, bool byKeyboard = false);

// The class names of the visible top-level widgets (tool tips aside), sorted.
QStringList visibleWindows();

// Whether a plug-in window, live or ended, is still there.
bool anyPluginWindow();
// The page ended the instance: answers what its window still asks with the button of that text
// until the window has gone. True when it went within the common bound of state waits.
bool answerUntilGone(const QString& answer);

// Runs action once, from a timer of its own (so inside the loop of what waits), on the first
// window waiting for the user whose labels hold text or, with a class name, that inherits it.
// Then, while that window is still shown, a dialog is answered with the button of that text
// or, without one, rejected.
class OnBox {
public:
    OnBox(const QString& text, const QString& button, std::function<void()> action, const char* className = nullptr);
    bool done() const { return m_done; }

private:
    QTimer m_timer;
    bool m_done = false;
};

// While it lives, answers every window that waits for the user (whose labels hold text) as a
// user would: clicks its button of that text, or presses Esc on one without it. Records the
// texts of their labels.
class Answerer {
public:
    explicit Answerer(const QString& button, const QString& text = QString());
    QStringList texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

// The class names of the top-level widgets that show while it lives, in turn.
class ShownWindows : public QObject {
public:
    ShownWindows();
    ~ShownWindows() override;
    QStringList names() const { return m_names; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList m_names;
};

// Once the common bound of state waits has passed, ends what waits for the user with Esc, over
// and over, as a user who gives up: a wait that would never end fails instead. fired() says
// whether it had to.
class GiveUp {
public:
    GiveUp();
    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};

} // namespace asauser
