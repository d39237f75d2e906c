// A real main window for the tests that drive it as a user does.
#pragma once

#include "TestWaits.h"
#include "WindowTestSupport.h"

#include "window/MainWindow.h"

namespace windowtest {

// Waits for the window to show, then makes it the active one; false when it never is.
inline bool bringForward(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window, testwait::kStateTimeout))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, testwait::kStateTimeout);
}

// A main window of 1400 x 900 at the screen's corner showing its document area, shown and
// active; null when it could not be brought forward.
inline MainWindow* showActiveMainWindow()
{
    auto* window = new MainWindow(nullptr);
    window->move(0, 0);
    window->resize(1400, 900);
    window->show();
    window->showMainWidget();
    if (bringForward(window))
        return window;
    delete window;
    return nullptr;
}

} // namespace windowtest
