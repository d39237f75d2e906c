/*
 * Opens things in a window by key and path and reports what the user is then faced with. A key
 * taken from controls() finds its button again through control(), also in another window of the
 * kind. walk() sets up its timers first and clicks last, because a menu or dialog may run its own
 * event loop inside that click and only the timers can act there.
 */
#include "EntryWalk.h"

#include "AsAUser.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace entrywalk {

namespace {

// Buttons alike in all four parts share one key: controls() lists it once and control() returns
// the first such button.
QString keyOf(QAbstractButton* button)
{
    return QStringList{QString::fromLatin1(button->metaObject()->className()), button->objectName(), button->text(),
                       button->toolTip()}
        .join(QLatin1Char('|'));
}

bool usable(QAbstractButton* button)
{
    return button->isVisible() && button->isEnabled();
}

} // namespace

QStringList controls(QWidget* window)
{
    QStringList keys;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (usable(button) && !keys.contains(keyOf(button)))
            keys << keyOf(button);
    }
    return keys;
}

QAbstractButton* control(QWidget* window, const QString& key)
{
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (usable(button) && keyOf(button) == key)
            return button;
    }
    return nullptr;
}

Outcome walk(QWidget* window, const QString& key, const QStringList& path, const std::function<void()>& whenOpen)
{
    Outcome outcome;
    int picked = 0;
    QPointer<QWidget> lastMenu;
    // One timer a pick: each runs inside the loop the pick before it opened.
    std::vector<std::unique_ptr<QTimer>> picks;
    for (int i = 0; i < path.size(); ++i) {
        picks.push_back(std::make_unique<QTimer>());
        QObject::connect(picks.back().get(), &QTimer::timeout, [&, i] {
            auto* menu = qobject_cast<QMenu*>(asauser::waitingWindow());
            if (picked != i || !menu || menu == lastMenu)
                return;
            // Counted and remembered before the pick, which may not return until what the entry
            // opened has closed; the later timers already need both values.
            ++picked;
            lastMenu = menu;
            const QPointer<QMenu> guard(menu);
            // A menu that stays open after its entry is left as a user leaves it.
            if (!asauser::pick(menu, path.at(i)) || (guard && guard->isVisible() && !guard->activeAction()))
                QTest::keyClick(guard, Qt::Key_Escape);
        });
        picks.back()->start(20);
    }
    bool ended = false;
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, [&] {
        QWidget* waiting = asauser::waitingWindow();
        auto* menu = qobject_cast<QMenu*>(waiting);
        // A menu counts as the outcome only once the path is used up, but another window ends the
        // walk early: with two entries in path, a dialog opened by the first is reported.
        if (ended || !waiting || waiting == lastMenu || (menu && picked < path.size()))
            return;
        ended = true;
        outcome.opened = QString::fromLatin1(waiting->metaObject()->className());
        if (menu) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator() && action->isVisible() && action->isEnabled())
                    outcome.entries << asauser::entryText(action);
            }
        }
        whenOpen();
    });
    end.start(20);
    // Without such a button nothing is clicked and the outcome stays empty.
    if (QAbstractButton* button = control(window, key))
        asauser::click(button);
    return outcome;
}

} // namespace entrywalk
