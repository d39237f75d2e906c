#pragma once

// Walks what a user can open in a window: its visible, enabled buttons, then the entries of the
// menus they open, entry by entry, as paths that name the same thing in any window of the kind.

#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QWidget;

namespace entrywalk {

// The keys of the window's visible, enabled buttons: class, object name, text and tip.
QStringList controls(QWidget* window);
QAbstractButton* control(QWidget* window, const QString& key);

// What a walk came to: the class of the window that then waited for the user (empty for none)
// and, when it is a menu, the texts of its enabled entries.
struct Outcome {
    QString opened;
    QStringList entries;
};

// Clicks the control, picks the entries of path from the menus that open, one after the other,
// and runs whenOpen inside the loop of the first other window that then waits for the user.
Outcome walk(QWidget* window, const QString& control, const QStringList& path, const std::function<void()>& whenOpen);

} // namespace entrywalk
