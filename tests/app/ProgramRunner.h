// Runs the program as a process of its own on the X display and drives it over the X
// connection the way a window manager and a keyboard would.
#pragma once

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace programtest {

// Polls until the condition holds or the time is up. The condition is tested before the clock, so
// it runs at least once even with a timeout of 0, and the wait can overrun by about one pause.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // qWait keeps the event loop running, so QProcess can notice output and exit meanwhile; a
        // plain sleep would hold that back.
        QTest::qWait(100);
    }
    return true;
}

// Searches all subfolders. The name is a wildcard filter, hidden files are left out, and the order
// of the results is not defined.
inline QStringList filesNamed(const QString& folder, const QString& name)
{
    QStringList found;
    QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// xcb replies are allocated with malloc and belong to the caller. The deleter is a function
// pointer, so every XReply must be given &std::free when it is built.
template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

// The X side of a window manager's close button, focus and keyboard.
class XDisplay {
public:
    // A null name makes xcb use the DISPLAY variable. xcb_connect returns a connection object even
    // on failure, so callers must ask isOpen() before using the other methods.
    XDisplay() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XDisplay() { xcb_disconnect(m_connection); }

    bool isOpen() const { return !xcb_connection_has_error(m_connection); }

    // The shown top-level windows of the process, oldest first.
    QList<xcb_window_t> shownWindowsOf(qint64 pid)
    {
        QList<xcb_window_t> windows;
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        // Only direct children of the root are looked at, so a window that a window manager has
        // put inside a frame is not found. The server lists them in stacking order from the
        // bottom, which is oldest first as long as none is restacked.
        XReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, screen()->root), nullptr), &std::free);
        if (!tree)
            return windows;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            XReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]),
                                                nullptr),
                &std::free);
            // Override-redirect windows are menus, tooltips and other popups that bypass the
            // window manager. The attributes are null when a window vanished after the tree was
            // read.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect)
                continue;
            XReply<xcb_get_property_reply_t> property(
                xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                       nullptr),
                &std::free);
            // The length is in bytes, so 4 means one 32-bit value; a window without the property
            // gives 0 and is skipped.
            if (property && xcb_get_property_value_length(property.get()) == 4
                && *static_cast<quint32*>(xcb_get_property_value(property.get())) == quint32(pid))
                windows << children[i];
        }
        return windows;
    }

    // Returns 0 when nothing is shown, which is never a valid window id, so it can serve as a
    // condition for waitFor.
    xcb_window_t shownWindowOf(qint64 pid)
    {
        const QList<xcb_window_t> windows = shownWindowsOf(pid);
        return windows.isEmpty() ? 0 : windows.first();
    }

    // Asks the program to close the window itself, so its own close handling runs, unlike killing
    // the process or destroying the window.
    void requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the message to the client that created the
        // window.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

    // What a window manager does when the user clicks into a window.
    void focus(xcb_window_t window)
    {
        // The window must already be viewable, or the server rejects the request. The error is not
        // checked here, so wait for the window first.
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    // One key press and release; keysym as X names it (letters in lower case), modifiers as
    // X masks (XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_SHIFT).
    void pressKey(xcb_window_t window, xcb_keysym_t keysym, uint16_t modifiers = 0)
    {
        // A failed check returns from pressKey only, so type() goes on with the next character.
        const xcb_keycode_t code = keycode(keysym);
        QVERIFY2(code != 0, qPrintable(QString::number(keysym, 16)));
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            // Press and release events share one layout in xcb, so a single struct serves both and
            // response_type tells them apart.
            xcb_key_press_event_t event = {};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = screen()->root;
            event.event = window;
            event.child = XCB_NONE;
            event.same_screen = 1;
            // Modifiers are only stated in the event; no modifier key is pressed.
            event.state = modifiers;
            xcb_send_event(m_connection, 0, window,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(m_connection);
    }

    // Types plain ASCII text made of characters that need no modifier (a-z, 0-9, ".", "-", "/").
    void type(xcb_window_t window, const QString& text)
    {
        // Keysyms of printable ASCII equal the character codes, such as 0x61 for "a". A capital
        // fails because keycode() searches unshifted symbols only.
        for (const QChar c : text)
            pressKey(window, c.unicode());
    }

private:
    xcb_screen_t* screen() { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data; }

    xcb_keycode_t keycode(xcb_keysym_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        XReply<xcb_get_keyboard_mapping_reply_t> mapping(
            xcb_get_keyboard_mapping_reply(
                m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr),
            &std::free);
        if (!mapping)
            return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        // The table holds perCode symbols for each key, the unshifted one first. With 7 per key
        // and a lowest keycode of 8, a match at syms[21] is i = 3, so keycode 11.
        const int perCode = mapping->keysyms_per_keycode;
        for (int i = 0; i < count; ++i) {
            if (syms[i * perCode] == keysym)
                return xcb_keycode_t(setup->min_keycode + i);
        }
        // X keycodes start at 8, so 0 can stand for not found.
        return 0;
    }

    xcb_atom_t atom(const char* name)
    {
        // The 0 lets the server create the atom if it does not exist yet, so XCB_ATOM_NONE means
        // the request itself failed.
        XReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : XCB_ATOM_NONE;
    }

    xcb_connection_t* m_connection;
};

// X key names used by the tests.
constexpr xcb_keysym_t kKeyReturn = 0xff0d;
// These keys have no character code equal to their keysym, so they go through pressKey rather than
// type().
constexpr xcb_keysym_t kKeyEnd = 0xff57;

} // namespace programtest
