// The browser leaves a page whose document has unsaved changes for the next page, on a desktop
// with a window manager: the browser's call returns at once; the ended window's question comes
// afterwards, above every window of the screen, and holds up neither the browser nor the next
// page's instance. When the plug-in shuts down first, nothing asks and the edit waits in its
// journal for the next start. What the plug-in sets up for its windows it sets up once.
#include "AsAUser.h"
#include "HttpServer.h"
#include "PluginHost.h"
#include "WindowManager.h"
#include "ZipOracles.h"

#include "document/DocumentDetail.h"
#include "document/DocumentSession.h"
#include "history/BackupRegistry.h"
#include "window/LeftMenuBar.h"
#include "window/WindowContext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QFile>
#include <QPointer>
#include <QtTest>

#include <xcb/xcb.h>

#include <functional>

namespace {

const QByteArray kPage = "https://docs.example";
const QString kQuestion = QStringLiteral("你要在关闭前保存");

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The plug-in windows that show, the ended ones too.
QList<WindowContext*> pluginContexts()
{
    QList<WindowContext*> contexts;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits("lexvane::plugin::MainWindow"))
            contexts << qobject_cast<WindowContext*>(widget);
    }
    return contexts;
}

// The windows a property of type WINDOW of a window (the root window for 0) names, read through a
// connection of the test's own.
QList<WId> windowProperty(WId window, const char* name)
{
    QList<WId> windows;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t target = window ? xcb_window_t(window) : screens.data->root;
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, qstrlen(name), name), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* list = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, target, atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        if (list) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
            for (int i = 0; i < xcb_get_property_value_length(list) / 4; ++i)
                windows << WId(ids[i]);
            free(list);
        }
    }
    free(atom);
    xcb_disconnect(connection);
    return windows;
}

// The client windows the window manager stacks, the lowest first.
QList<WId> stacking()
{
    return windowProperty(0, "_NET_CLIENT_LIST_STACKING");
}

// Mappings of the resource file in the process's address space.
int resourceMappings()
{
    int count = 0;
    for (const QByteArray& line : fileBytes(QStringLiteral("/proc/self/maps")).split('\n')) {
        if (line.endsWith("/Lexvane.rcc"))
            ++count;
    }
    return count;
}

} // namespace

class EndedPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nextPageWorksUnderTheQuestion_data();
    void nextPageWorksUnderTheQuestion();
    void shutdownLeavesTheEditInItsJournal();
    void setUpOncePerProcess();

private:
    // A new instance in the page's native window, on the allowed page.
    void newInstance(NPP_t* instance);
    // The document served at name opened by the page in the window, with a watermark the page
    // adds; null when it does not open.
    DocumentDetail* openWatermarked(NPP_t* instance, WindowContext* window, const QString& name);

    xdesktop::WindowManager m_manager;
    PluginHost m_host;
    NPP_t m_instance{};
    HttpServer* m_server = nullptr;
};

void EndedPagesTest::initTestCase()
{
    QVERIFY(m_manager.start());
    QVERIFY(m_host.load());
    QCOMPARE(int(m_host.initialize()), 0);
    newInstance(&m_instance);
    m_server = new HttpServer;
    const QByteArray body = fileBytes(QStringLiteral(LEXVANE_FIXTURES_DIR "/ofd/1.ofd"));
    m_server->reply = [body](const HttpRequest&) { return response(200, body); };
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port())});
}

void EndedPagesTest::cleanupTestCase()
{
    if (m_instance.pdata) {
        const asauser::Answerer no(QStringLiteral("否"));
        m_host.destroy(&m_instance);
        QTRY_VERIFY_WITH_TIMEOUT(!asauser::anyPluginWindow(), testwait::kStateTimeout);
    }
    delete m_server;
    m_host.shutdown();
}

void EndedPagesTest::newInstance(NPP_t* instance)
{
    PluginHost::setPageOrigin(kPage);
    *instance = NPP_t{};
    QCOMPARE(int(m_host.newInstance(instance, {{"id", "viewer"}})), 0);
    QCOMPARE(int(m_host.setWindow(instance)), 0);
}

DocumentDetail* EndedPagesTest::openWatermarked(NPP_t* instance, WindowContext* window, const QString& name)
{
    if (!window || m_host.call(instance, "openFile", {m_server->url(QStringLiteral("/") + name)}) != QVariant(true))
        return nullptr;
    const auto opened = [window, &name] {
        DocumentDetail* document = window->activeDocument();
        return document && document->view() && document->filePath().endsWith(name);
    };
    if (!QTest::qWaitFor(opened, testwait::kStateTimeout))
        return nullptr;
    DocumentDetail* document = window->activeDocument();
    m_host.call(instance, "addTrackInfo", {trackInfo(QStringLiteral("导航前的水印"))});
    if (!QTest::qWaitFor([document] { return document->needsSave() && !document->isInputBlocked(); },
                         testwait::kStateTimeout))
        return nullptr;
    return document;
}

void EndedPagesTest::nextPageWorksUnderTheQuestion_data()
{
    QTest::addColumn<bool>("properties"); // the user had 文件 → 属性 open
    QTest::newRow("ended with 属性 open") << true;
    QTest::newRow("ended with nothing open") << false;
}

void EndedPagesTest::nextPageWorksUnderTheQuestion()
{
    QFETCH(bool, properties);
    if (!m_instance.pdata)
        newInstance(&m_instance);
    QCOMPARE(pluginContexts().size(), 1);
    const QPointer<WindowContext> ended(pluginContexts().first());
    const WId endedContainer = ended->window()->winId();
    QVERIFY(openWatermarked(&m_instance, ended, QStringLiteral("a.ofd")));
    NPP_t next{};
    const auto nextWindow = [&ended]() -> WindowContext* {
        for (WindowContext* context : pluginContexts()) {
            if (context != ended)
                return context;
        }
        return nullptr;
    };
    qint64 destroyMs = -1;
    bool askedDuring = true;
    bool destroyed = false;
    bool askedInside = false;
    // The browser goes to the next page, which embeds the plug-in: the ended instance's call
    // returns, whatever the window asks, before anyone answered it.
    const WId page = WId(m_host.nativeWindow());
    // As the user does: once more while a window the manager maps meanwhile takes the focus.
    const auto activatePage = [page] {
        QTRY_VERIFY_WITH_TIMEOUT(xdesktop::xdotool({QStringLiteral("windowactivate"), QString::number(page)})
                                     && xdesktop::activeWindow() == page,
                                 testwait::kStateTimeout);
    };
    const auto navigate = [&] {
        activatePage();
        const asauser::GiveUp user;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(int(m_host.destroy(&m_instance)), 0);
        destroyMs = timer.elapsed();
        askedDuring = user.fired();
        destroyed = true;
        newInstance(&next);
    };

    bool stood = false;
    QVariant opened;
    QVariant saved;
    QVariant closed;
    WId question = 0;
    QList<WId> owners;
    QList<WId> shown;
    QList<WId> afterPage;
    // While the ended window's question stands, the user goes back to the page, and the next
    // instance opens, uploads (its own question answered yes) and closes its document.
    asauser::OnBox box(kQuestion, QStringLiteral("否"), [&] {
        // Asked inside the browser's call, the next page is not there yet.
        askedInside = !destroyed;
        if (askedInside)
            return;
        question = asauser::waitingWindow()->winId();
        owners = windowProperty(question, "WM_TRANSIENT_FOR");
        QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(question), testwait::kStateTimeout);
        shown = stacking();
        activatePage();
        afterPage = stacking();
        opened = m_host.call(&next, "openFile", {m_server->url(QStringLiteral("/b.ofd"))});
        if (opened == QVariant(true)
            && QTest::qWaitFor([&] { return nextWindow() && nextWindow()->activeDocument(); }, testwait::kStateTimeout)) {
            const asauser::OnBox yes(QStringLiteral("网页请求把当前文档上传到"), QStringLiteral("是"), [] {});
            saved = m_host.call(&next, "saveFile", {m_server->url(QStringLiteral("/up/b.ofd"))});
            closed = m_host.call(&next, "closeFile");
        }
        stood = asauser::waitingWindow() && asauser::waitingWindow()->winId() == question;
    });
    if (properties) {
        const asauser::OnBox entry(QString(), QString(), [] {
            QVERIFY(asauser::pick(qobject_cast<QMenu*>(asauser::waitingWindow()), QStringLiteral("属性")));
        }, "QMenu");
        const asauser::OnBox dialog(QString(), QString(), navigate, "PropertiesSettingDialog");
        asauser::click(asauser::button(ended->findChild<LeftMenuBar*>(), QStringLiteral("文件")));
    } else {
        navigate();
    }
    QTRY_VERIFY_WITH_TIMEOUT(box.done() && !ended, testwait::kStateTimeout);
    m_instance = next;

    QVERIFY2(!askedInside && !askedDuring, "NPP_Destroy waited for the question");
    QVERIFY(destroyMs >= 0 && destroyMs < testwait::kStateTimeout);
    QVERIFY(stood);
    QCOMPARE(opened, QVariant(true));
    QCOMPARE(saved, QVariant(true));
    QCOMPARE(m_server->requests.last().target, QByteArray("/up"));
    QCOMPARE(closed, QVariant(true));
    // Above every window the manager stacks, the page's own included, also once the user went
    // back to the page.
    QVERIFY2(shown.contains(page), "the page's window is not managed");
    QCOMPARE(shown.last(), question);
    QCOMPARE(afterPage.last(), question);
    // Owned by no window of the ended instance, which the manager would keep it with.
    QVERIFY(!owners.contains(endedContainer));
    QCOMPARE(pluginContexts().size(), 1);
    QVERIFY(pluginContexts().first()->documents().isEmpty());
}

void EndedPagesTest::shutdownLeavesTheEditInItsJournal()
{
    if (!m_instance.pdata)
        newInstance(&m_instance);
    QCOMPARE(pluginContexts().size(), 1);
    QVERIFY(openWatermarked(&m_instance, pluginContexts().first(), QStringLiteral("journaled.ofd")));
    // The browser ends the page and, before its loop runs again, the plug-in: nothing asks.
    {
        const asauser::ShownWindows shown;
        const asauser::GiveUp user;
        QCOMPARE(int(m_host.destroy(&m_instance)), 0);
        QCOMPARE(int(m_host.shutdown()), 0);
        QVERIFY(!user.fired());
        QCOMPARE(shown.names(), QStringList());
    }
    QVERIFY(!asauser::anyPluginWindow());

    // The next start offers it; taken, it comes back with the watermark. (The application the
    // plug-in made went with it: timers are made once the next one is there.)
    QCOMPARE(int(m_host.initialize()), 0);
    BackupRegistry::instance()->setStartupCheckPending(true);
    newInstance(&m_instance);
    const asauser::OnBox offer(QString(), QStringLiteral("是"), [] {}, "AutoSaveMessageBox");
    QTRY_VERIFY_WITH_TIMEOUT(offer.done(), testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(pluginContexts().size() == 1 && pluginContexts().first()->activeDocument(),
                             testwait::kStateTimeout);
    DocumentDetail* restored = pluginContexts().first()->activeDocument();
    QVERIFY(restored->needsSave());
    const QString written = QDir::current().absoluteFilePath(QStringLiteral("restored.ofd"));
    int error = 0;
    QVERIFY(restored->session()->writeToAndWait(written, &error));
    const std::string zip = fileBytes(written).toStdString();
    bool found = false;
    for (const auto& member : ziporacle::lastEndReading(zip)) {
        std::string content;
        if (ziporacle::contentOf(zip, member.second, true, &content)
            && content.find(QStringLiteral("导航前的水印").toStdString()) != std::string::npos)
            found = true;
    }
    QVERIFY(found);
    restored->discardChanges();
    BackupRegistry::instance()->removeAll();
}

void EndedPagesTest::setUpOncePerProcess()
{
    if (!m_instance.pdata)
        newInstance(&m_instance);
    QTRY_VERIFY_WITH_TIMEOUT(!pluginContexts().isEmpty(), testwait::kStateTimeout);
    for (int view = 0; view < 3; ++view) {
        const asauser::Answerer no(QStringLiteral("否"));
        QCOMPARE(int(m_host.destroy(&m_instance)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!asauser::anyPluginWindow(), testwait::kStateTimeout);
        newInstance(&m_instance);
        QVERIFY(!pluginContexts().isEmpty());
    }
    QCOMPARE(resourceMappings(), 1);
    // Released as the plug-in shuts down; the next start sets it up again.
    QCOMPARE(int(m_host.destroy(&m_instance)), 0);
    QCOMPARE(int(m_host.shutdown()), 0);
    QCOMPARE(resourceMappings(), 0);
    QCOMPARE(int(m_host.initialize()), 0);
    newInstance(&m_instance);
    QCOMPARE(resourceMappings(), 1);
}

int main(int argc, char** argv)
{
    EndedPagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_endedpages.moc"
