// Runs the program itself on the X display: it opens two documents named on its command line
// and quits when its window is closed the way a window manager closes it (WM_DELETE_WINDOW).
#include "app/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

// The X side of a window manager's close button.
class XDisplay {
public:
    XDisplay() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XDisplay() { xcb_disconnect(m_connection); }

    bool isOpen() const { return !xcb_connection_has_error(m_connection); }

    // The shown top-level window of the process, 0 when there is none.
    xcb_window_t shownWindowOf(qint64 pid)
    {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, screen->root), nullptr), &std::free);
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, children[i]),
                                                nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
                xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                       nullptr),
                &std::free);
            if (property && xcb_get_property_value_length(property.get()) == 4
                && *static_cast<quint32*>(xcb_get_property_value(property.get())) == quint32(pid))
                return children[i];
        }
        return 0;
    }

    void requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : XCB_ATOM_NONE;
    }

    xcb_connection_t* m_connection;
};

QStringList filesNamed(const QString& folder, const QString& name)
{
    QStringList found;
    QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

class XvfbStartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensCommandLineDocumentsAndQuitsWhenClosed();
    void lastInstanceRemovesTemporaryFolders();

private:
    // Runs the program from the launch folder until its window shows; then waitBeforeClose
    // runs, the window is closed and the exit is awaited.
    void runProgram(const QStringList& arguments, const std::function<void()>& waitBeforeClose);

    QString m_programDir;
    QString m_launchDir;
    QProcess m_process;
};

void XvfbStartupTest::initTestCase()
{
    QVERIFY(XDisplay().isOpen());

    // A program folder of its own: the binary (hard-linked where possible) with its resources.
    const QFileInfo binary(QStringLiteral(LEXVANE_BINARY));
    m_programDir = QDir::current().absoluteFilePath(QStringLiteral("program"));
    m_launchDir = QDir::current().absoluteFilePath(QStringLiteral("launch"));
    QVERIFY(QDir().mkpath(m_programDir + "/Assets/QSS"));
    QVERIFY(QDir().mkpath(m_launchDir + "/docs"));
    const QString target = m_programDir + "/Lexvane";
    if (::link(QFile::encodeName(binary.absoluteFilePath()).constData(), QFile::encodeName(target).constData()) != 0)
        QVERIFY(QFile::copy(binary.absoluteFilePath(), target));
    QVERIFY(QFile::copy(binary.absolutePath() + "/Lexvane.rcc", m_programDir + "/Lexvane.rcc"));
    const QDir qss(binary.absolutePath() + "/Assets/QSS");
    for (const QString& sheet : qss.entryList(QDir::Files))
        QVERIFY(QFile::copy(qss.filePath(sheet), m_programDir + "/Assets/QSS/" + sheet));

    for (const QString& fixture : {QStringLiteral("ofd/helloworld.ofd"), QStringLiteral("pdf/pdflatex-4-pages.pdf")}) {
        const QString copy = m_launchDir + "/docs/" + QFileInfo(fixture).fileName();
        QVERIFY(QFile::copy(QStringLiteral(LEXVANE_FIXTURES_DIR "/") + fixture, copy));
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOwner);
    }
}

void XvfbStartupTest::runProgram(const QStringList& arguments, const std::function<void()>& waitBeforeClose)
{
    m_process.setWorkingDirectory(m_launchDir);
    m_process.setProgram(m_programDir + "/Lexvane");
    m_process.setArguments(arguments);
    m_process.start();
    QVERIFY(m_process.waitForStarted());

    XDisplay display;
    xcb_window_t window = 0;
    QVERIFY2(waitFor([&] { return (window = display.shownWindowOf(m_process.processId())) != 0; }, 30000),
             "the main window did not show");
    waitBeforeClose();
    display.requestClose(window);
    QVERIFY2(m_process.waitForFinished(30000), "the program did not quit after its window was closed");
    QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process.exitCode(), 0);
}

void XvfbStartupTest::opensCommandLineDocumentsAndQuitsWhenClosed()
{
    // Another running instance of the same user: its temporary files must survive this one.
    const QString tempRoot = privateTempDir();
    QVERIFY(!tempRoot.isEmpty());
    QVERIFY(QDir().mkpath(tempRoot + "/instances"));
    QLockFile otherInstance(tempRoot + "/instances/instance-other.lock");
    QVERIFY(otherInstance.tryLock(0));
    const QString othersFile = attachmentTempDir(QStringLiteral("other.bin"));
    QFile(othersFile).open(QIODevice::WriteOnly);
    QVERIFY(QFile::exists(othersFile));

    // Relative paths: they name files of the launch folder, not of the program folder.
    runProgram({QStringLiteral("docs/helloworld.ofd"), QStringLiteral("docs/pdflatex-4-pages.pdf")}, [this] {
        QVERIFY2(waitFor(
                     [this] {
                         return !filesNamed(m_programDir, "helloworld.ofd").isEmpty()
                                && !filesNamed(m_programDir, "pdflatex-4-pages.pdf").isEmpty();
                     },
                     30000),
                 "no working copies were made");
        QTest::qWait(1500);
    });
    const QString errors = QString::fromLocal8Bit(m_process.readAllStandardError());

    for (const QString& folder : {"Logs", "TempFile", "Settings", "Settings/Document", "Settings/Document/Annotation",
                                  "Settings/Document/Annotation/Default"})
        QVERIFY2(QFileInfo(m_programDir + "/" + folder).isDir(), qPrintable(folder));
    QVERIFY(!QFileInfo::exists(m_launchDir + "/Settings"));
    QVERIFY2(errors.contains("Load Resource Success"), qPrintable(errors));

    QFile log(m_launchDir + "/Logs/Rotating.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const int start = text.indexOf("[Lexvane] [info] Start Application!");
    const int shown = text.indexOf("[Lexvane] [info] Show Main Window.");
    const int exit = text.indexOf("[Lexvane] [info] Exit Application Regularly!");
    QVERIFY2(start >= 0 && start < shown && shown < exit, qPrintable(text));
    QCOMPARE(text.count("open shadow doc successfully."), 2);
    QVERIFY(!QFileInfo::exists(m_programDir + "/Logs/Rotating.txt"));

    // The documents were closed with the window: their working copies are gone.
    QVERIFY(filesNamed(m_programDir, "helloworld.ofd").isEmpty());
    QVERIFY(filesNamed(m_programDir, "pdflatex-4-pages.pdf").isEmpty());
    QVERIFY(QFile::exists(othersFile));
}

void XvfbStartupTest::lastInstanceRemovesTemporaryFolders()
{
    const QString leftover = attachmentTempDir(QStringLiteral("leftover.bin"));
    QFile(leftover).open(QIODevice::WriteOnly);
    QVERIFY(QFile::exists(leftover));

    runProgram({}, [] { QTest::qWait(300); });
    QVERIFY(!QFile::exists(leftover));

    QFile log(m_launchDir + "/Logs/Rotating.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count("Exit Application Regularly!"), 2);
}

QTEST_GUILESS_MAIN(XvfbStartupTest)

#include "tst_xvfb_startup.moc"
