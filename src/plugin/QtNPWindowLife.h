#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace qtnp {

// One plug-in window from its making to its freeing. The top-level widgets that are the
// window's: those inside its container, and the parentless ones that open while it is the live
// window (or, once it ended, while no other window lives).
//
// When its instance ends, everything the window has open is ended as 取消 ends it, and what it
// opens while it unwinds is ended too; the container is hidden and taken from the page's native
// window at once. The window and its container are freed only once every event loop and every
// handling of an event under way beyond where the host drives the plug-in from has returned, so
// that the window's code finds them still there when its dialog, menu or box returns. Their
// freeing runs the window's own tear-down, which may still ask about its documents: then never
// inside the host's call, but later from the event loop (see standAlone). Once the plug-in shuts
// down, nothing more is asked: unsaved edits stay in their journals.
class WindowLife : public QObject {
    Q_OBJECT
public:
    // Follows the window the kit made in container.
    WindowLife(QWidget* container, QObject* window);
    ~WindowLife() override;

    // A call of the host into the kit: the host drives the windows from no deeper in event loops
    // and the handling of events than it came from.
    static void noteHostCall();

    // Ends the window as said above; frees it before returning when its tear-down asks nothing
    // and the call came from no deeper than the host drives the windows from (no loop or
    // handling of an event under way beyond).
    void end();

    // Whether a window ended and is not freed yet.
    static bool anyPending();
    // The plug-in shuts down: every ended window ends what it has open and asks nothing more,
    // and those that may go now are freed.
    static void endAll();
    // Whether a modal window stands that the user answers before the window's documents may
    // change: one of the window's own, or one of no ended window.
    static bool modalStands(const QObject* window);
    // A question of an ended window, before it shows: the page it stood on is gone, so it
    // stands on its own in the middle of the screen the user is on, above every window, and
    // what it waits for holds up no other window.
    static void standAlone(QWidget* question);

private:
    enum class State { Live, Ending, TearingDown };

    void freeWhenUnwound();
    void free();
    // Ends every visible top-level widget of the window.
    void endOpenWindows();

    // The life holding the top-level widget whose outermost parent is root; null for none.
    static WindowLife* holderOf(QWidget* root);
    // The window that owns root once it shows: a parentless one is claimed anew while a
    // window lives.
    static WindowLife* ownerOnShow(QWidget* root);
    static void onShown(QWidget* widget);

    friend class TopLevelWatch;

    QPointer<QWidget> m_container;
    QPointer<QObject> m_window;
    QList<QPointer<QWidget>> m_claimed;
    State m_state = State::Live;
    // Asks nothing more: what the tear-down opens ends as 取消 ends it.
    bool m_quiet = false;
    QTimer m_waiting;
};

} // namespace qtnp
