// A window manager on the test's X display, as on any desktop (openbox), and keys given through
// the X server (the XTest extension, by xdotool) to the window the server has focused, as a
// keyboard gives them.
#pragma once

#include "TestWaits.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <QtTest>

namespace xdesktop {

// Runs xdotool; true when it succeeded, its output in out.
inline bool xdotool(const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(testwait::kStateTimeout) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return false;
    if (out)
        *out = process.readAllStandardOutput().trimmed();
    return true;
}

// The window the window manager holds active (_NET_ACTIVE_WINDOW); 0 when none.
inline WId activeWindow()
{
    QByteArray out;
    return xdotool({QStringLiteral("getactivewindow")}, &out) ? WId(out.toULongLong()) : WId(0);
}

// Keys as xdotool names them ("ctrl+z"), pressed and released through the X server.
inline bool pressKeys(const QString& keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

inline bool typeText(const QString& text)
{
    return xdotool({QStringLiteral("type"), text});
}

class WindowManager {
public:
    ~WindowManager() { stop(); }

    // Starts openbox and waits until it manages the screen (it names the current desktop). When
    // it ends or does not get there, says how it ended, what it logged and whether the display
    // answers. Runs before the application exists: the process's end is polled, not signalled.
    bool start()
    {
        if (isRunning())
            return true;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted(testwait::kStateTimeout))
            return false;
        const auto ended = [this] { return !isRunning() || m_process.waitForFinished(0); };
        bool managing = false;
        (void)QTest::qWaitFor([&] { return ended() || (managing = xdotool({QStringLiteral("get_desktop")})); },
                        testwait::kStateTimeout);
        if (managing && !ended())
            return true;
        QFile log(QDir::home().filePath(QStringLiteral(".cache/openbox/openbox.log")));
        const QByteArray how = ended() ? "ended with exit code " + QByteArray::number(m_process.exitCode())
                                       : QByteArray("does not manage the screen");
        qWarning("openbox on %s %s; the display %s; its log: %s", qgetenv("DISPLAY").constData(), how.constData(),
                 xdotool({QStringLiteral("getdisplaygeometry")}) ? "answers" : "does not answer",
                 log.open(QIODevice::ReadOnly) ? log.readAll().trimmed().constData() : "none");
        return false;
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Asks the manager to activate the window as a pager does and waits until it holds it active.
    static bool activate(QWidget* window)
    {
        const WId id = window->winId();
        xdotool({QStringLiteral("windowactivate"), QString::number(id)});
        return QTest::qWaitFor([id] { return activeWindow() == id; }, testwait::kStateTimeout);
    }

private:
    QProcess m_process;
};

} // namespace xdesktop
