#include "PluginHost.h"

#include "HttpServer.h"
#include "app/FileUtils.h"
#include "app/JavaScriptWorker.h"
#include "document/DocumentDetail.h"
#include "document/DocumentSession.h"
#include "document/DocumentWorker.h"
#include "view/DisplayController.h"
#include "history/UndoStack.h"
#include "window/MainWindow.h"
#include "window/TitleBar.h"
#include "window/ToolBars.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstddef>
#include <limits>

namespace {

const QByteArray kPage = "https://docs.example";

QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(LEXVANE_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QWidget* pluginWindow()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits("lexvane::plugin::MainWindow"))
            return widget;
    }
    return nullptr;
}

WindowContext* pluginContext()
{
    return qobject_cast<WindowContext*>(pluginWindow());
}

QStringList downloads()
{
    return QDir(downloadTempDir(QString())).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class HarnessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedInitialisation_data();
    void refusedInitialisation();
    void fullSizeTables();
    void twoEmbedsBeforeAnyWindow();
    void oneInstanceAtATime();
    void desktopWindowAlongside();
    void slotsWithoutDocument();
    void documentOperations();
    void pagesOutsideTheListAreRefused();
    void unlistedPagesReachOnlyTheOperations_data();
    void unlistedPagesReachOnlyTheOperations();
    void downloadFailuresLeaveNoFile_data();
    void downloadFailuresLeaveNoFile();
    void uploads_data();
    void uploads();
    void uploadGoesWhereTheQuestionSays_data();
    void uploadGoesWhereTheQuestionSays();
    void hostileArguments_data();
    void hostileArguments();
    void repeatedCalls_data();
    void repeatedCalls();
    void destroyWhileDownloading();
    void shutdownAndInitialiseAgain();

private:
    void openFixture(const QString& name, int pages);
    QString serve(const QString& path, const QByteArray& body);

    PluginHost m_host;
    NPP_t m_instance{};
    HttpServer* m_server = nullptr;
    QMap<QString, QByteArray> m_bodies;
};

void HarnessTest::initTestCase()
{
    QVERIFY(m_host.load());
    QCOMPARE(QByteArray(m_host.mimeDescription()), QByteArray("application/ofd:ofd:OFD Plugin"));
    QCOMPARE(m_host.value(NPPVpluginNameString), QStringLiteral("Lexvane Plugin"));
    QCOMPARE(m_host.value(NPPVpluginDescriptionString), QStringLiteral("Lexvane Plugin"));
    QVERIFY(!QCoreApplication::instance());
}

void HarnessTest::refusedInitialisation_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("xembed");
    QTest::addColumn<int>("browserSize");
    QTest::addColumn<int>("pluginSize");
    QTest::addColumn<int>("error");
    const int browser = sizeof(NPNetscapeFuncs);
    const int plugin = sizeof(NPPluginFuncs);
    QTest::newRow("major version 1") << 0x0100 << true << browser << plugin << int(NPERR_INCOMPATIBLE_VERSION_ERROR);
    QTest::newRow("no xembed") << 27 << false << browser << plugin << int(NPERR_INCOMPATIBLE_VERSION_ERROR);
    // A browser table that ends before the scripting functions.
    QTest::newRow("browser table too small") << 27 << true << int(offsetof(NPNetscapeFuncs, invoke)) << plugin
                                             << int(NPERR_INVALID_FUNCTABLE_ERROR);
    QTest::newRow("browser table of the first functions")
        << 27 << true << int(offsetof(NPNetscapeFuncs, getstringidentifier)) << plugin
        << int(NPERR_INVALID_FUNCTABLE_ERROR);
    QTest::newRow("plug-in table too small") << 27 << true << browser << int(offsetof(NPPluginFuncs, getvalue))
                                             << int(NPERR_INVALID_FUNCTABLE_ERROR);
    QTest::newRow("supported") << 27 << true << browser << plugin << int(NPERR_NO_ERROR);
}

void HarnessTest::refusedInitialisation()
{
    QFETCH(int, version);
    QFETCH(bool, xembed);
    QFETCH(int, browserSize);
    QFETCH(int, pluginSize);
    QFETCH(int, error);
    QCOMPARE(int(m_host.initialize(uint16_t(version), xembed, uint16_t(browserSize), uint16_t(pluginSize))), error);
}

void HarnessTest::fullSizeTables()
{
    // The tables lie as browsers lay them out (64-bit Linux).
    QCOMPARE(sizeof(NPNetscapeFuncs), size_t(8 + 58 * 8));
    QCOMPARE(offsetof(NPNetscapeFuncs, getvalue), size_t(8 + 16 * 8));
    QCOMPARE(offsetof(NPNetscapeFuncs, invoke), size_t(8 + 30 * 8));
    QCOMPARE(offsetof(NPNetscapeFuncs, urlredirectresponse), size_t(8 + 54 * 8));
    QCOMPARE(sizeof(NPPluginFuncs), size_t(8 + 20 * 8));
    QCOMPARE(offsetof(NPPluginFuncs, getvalue), size_t(8 + 12 * 8));
    QCOMPARE(sizeof(NPClass), size_t(8 + 12 * 8));
    QCOMPARE(sizeof(NPObject), size_t(16));
    QCOMPARE(sizeof(NPVariant), size_t(24));
    QCOMPARE(offsetof(NPWindow, type), size_t(40));

    // Every entry the browser calls is filled, under the interface's major version.
    const NPPluginFuncs& funcs = m_host.pluginFuncs();
    QCOMPARE(funcs.size, uint16_t(sizeof(NPPluginFuncs)));
    QCOMPARE(funcs.version >> 8, 0);
    QVERIFY(funcs.newp && funcs.destroy && funcs.setwindow && funcs.newstream && funcs.destroystream && funcs.asfile
            && funcs.writeready && funcs.write && funcs.print && funcs.event && funcs.urlnotify && funcs.getvalue
            && funcs.setvalue);
}

void HarnessTest::twoEmbedsBeforeAnyWindow()
{
    // A page with two embeds: both instances are asked for before either has a window.
    NPP_t first{};
    NPP_t second{};
    QCOMPARE(int(m_host.newInstance(&first)), 0);
    QCOMPARE(int(m_host.newInstance(&second)), int(NPERR_INVALID_URL));
    QVERIFY(!second.pdata);
    QVERIFY(!QCoreApplication::instance());
    QCOMPARE(int(m_host.destroy(&first)), 0);
    QVERIFY(!QCoreApplication::instance());
}

void HarnessTest::oneInstanceAtATime()
{
    QCOMPARE(int(m_host.newInstance(&m_instance, {{"ID", "viewer"}, {"src", "a.ofd"}})), 0);
    // The first window creates the application object and embeds itself.
    QCOMPARE(int(m_host.setWindow(&m_instance)), 0);
    QVERIFY(QCoreApplication::instance());
    QVERIFY(qgetenv("QT_NO_THREADED_GLIB") == "1");
    QWidget* window = pluginWindow();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("viewer"));
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), testwait::kStateTimeout);
    QVERIFY(window->metaObject()->indexOfClassInfo("ClassID") >= 0);
    // The page owns the window: no window buttons, and the title bar ignores the focus.
    TitleBar* titleBar = static_cast<MainWindow*>(window)->titleBar();
    QTRY_VERIFY(titleBar->isVisible());
    for (const char* name : {"minimize", "maximize", "close"})
        QVERIFY(!titleBar->findChild<QWidget*>(name)->isVisible());
    emit static_cast<WindowContext*>(static_cast<MainWindow*>(window))->focusChanged(false);
    QVERIFY(titleBar->isEnabled());

    ModalAnswerer answerer;
    NPP_t second{};
    QCOMPARE(int(m_host.newInstance(&second)), int(NPERR_INVALID_URL));
    QVERIFY(!second.pdata);
    // The count is tested before the handle.
    QCOMPARE(int(m_host.newInstance(nullptr)), int(NPERR_INVALID_URL));
    QCOMPARE(answerer.texts().size(), 2);
    QVERIFY(answerer.texts().first().contains(QStringLiteral("由于插件限制，请在已打开标签页打开多文档")));

    // A type no factory serves: the instance lives without a window.
    QCOMPARE(int(m_host.destroy(&m_instance)), 0);
    QVERIFY(!pluginWindow());
    QCOMPARE(int(m_host.newInstance(&second, {}, "application/pdf")), 0);
    QCOMPARE(int(m_host.setWindow(&second)), 0);
    QVERIFY(!pluginWindow());
    QVERIFY(!m_host.call(&second, "getPageCount").isValid());
    QCOMPARE(int(m_host.destroy(&second)), 0);
    QCOMPARE(int(m_host.destroy(&second)), int(NPERR_INVALID_INSTANCE_ERROR));

    QCOMPARE(int(m_host.newInstance(&m_instance)), 0);
    QCOMPARE(int(m_host.setWindow(&m_instance)), 0);
    QVERIFY(pluginWindow());
    QCOMPARE(answerer.texts().size(), 2);
}

void HarnessTest::desktopWindowAlongside()
{
    auto* desktop = new MainWindow(nullptr);
    desktop->show();
    QWidget* plugin = pluginWindow();
    QVERIFY(plugin);
    QVERIFY(plugin != desktop);
    QVERIFY(plugin->inherits("MainWindow"));
    QCOMPARE(QByteArray(plugin->metaObject()->className()), QByteArray("lexvane::plugin::MainWindow"));
    QCOMPARE(QByteArray(desktop->metaObject()->className()), QByteArray("MainWindow"));
    QTRY_VERIFY(desktop->isVisible());
    delete desktop;
}

void HarnessTest::slotsWithoutDocument()
{
    writePluginConfig({QString::fromLatin1(kPage)});
    PluginHost::setPageOrigin(kPage);
    QCOMPARE(m_host.call(&m_instance, "getPluginVersion"), QVariant(QStringLiteral("v2.0")));
    QCOMPARE(m_host.call(&m_instance, "getPageCount"), QVariant(1));
    QCOMPARE(m_host.call(&m_instance, "getCurPageIndex"), QVariant(0));
    QCOMPARE(m_host.call(&m_instance, "getZoomRadio"), QVariant(100.0));
    QCOMPARE(m_host.call(&m_instance, "getTaggedText", {"tag"}), QVariant(QString()));
    QCOMPARE(m_host.call(&m_instance, "getMetaData", {"Title"}), QVariant(QString()));
    QCOMPARE(m_host.call(&m_instance, "closeFile"), QVariant(false));
    QCOMPARE(m_host.call(&m_instance, "saveFile", {"https://docs.example/up"}), QVariant(false));
    QCOMPARE(m_host.call(&m_instance, "setUserName", {"审核员"}), QVariant(true));
    QCOMPARE(m_host.call(&m_instance, "getUserName"), QVariant(QStringLiteral("审核员")));
    QVERIFY(m_host.call(&m_instance, "getLogFilePath").toString().endsWith("/Logs/QV-OFDPlugin.log"));
    // Unknown methods and wrong argument counts fail as calls.
    QVERIFY(!m_host.call(&m_instance, "deleteEverything").isValid());
    QVERIFY(!m_host.call(&m_instance, "getPageCount", {1}).isValid());
    // A slot whose arguments are no script values is not the page's to call.
    QVERIFY(!m_host.call(&m_instance, "onPrintFile", {0}).isValid());
    QVERIFY(!m_host.call(&m_instance, "onPrintFile", {"x"}).isValid());
}

QString HarnessTest::serve(const QString& path, const QByteArray& body)
{
    if (!m_server) {
        m_server = new HttpServer;
        m_server->reply = [this](const HttpRequest& request) {
            const QString target = QString::fromLatin1(request.target);
            return m_bodies.contains(target) ? response(200, m_bodies.value(target)) : response(404, "missing");
        };
    }
    m_bodies.insert(path, body);
    return m_server->url(path);
}

void HarnessTest::openFixture(const QString& name, int pages)
{
    const QString url = serve(QStringLiteral("/") + QFileInfo(name).fileName(), fixtureBytes(name));
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(m_server->port())});
    PluginHost::setPageOrigin(kPage);
    QCOMPARE(m_host.call(&m_instance, "openFile", {url}), QVariant(true));
    QTRY_COMPARE_WITH_TIMEOUT(m_host.call(&m_instance, "getPageCount"), QVariant(pages), testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(pluginContext()->activeDocument()->view(), testwait::kStateTimeout);
}

void HarnessTest::documentOperations()
{
    openFixture(QStringLiteral("ofd/Page5.ofd"), 5);
    DocumentDetail* document = pluginContext()->activeDocument();

    m_host.call(&m_instance, "setZoomRadio", {150.9});
    QCOMPARE(m_host.call(&m_instance, "getZoomRadio"), QVariant(150.0));
    m_host.call(&m_instance, "gotoPage", {2});
    QTRY_COMPARE(m_host.call(&m_instance, "getCurPageIndex"), QVariant(2));
    m_host.call(&m_instance, "gotoPage", {5});
    QCOMPARE(m_host.call(&m_instance, "getCurPageIndex"), QVariant(2));

    m_host.call(&m_instance, "setMetaData", {"Author", "张三"});
    QCOMPARE(m_host.call(&m_instance, "getMetaData", {"Author"}), QVariant(QStringLiteral("张三")));
    QCOMPARE(m_host.call(&m_instance, "getMetaData", {"Unknown"}), QVariant(QString()));

    // Adding and clearing a track watermark: one undo step each.
    const int steps = document->undoStack()->count();
    m_host.call(&m_instance, "addTrackInfo", {trackInfo(QStringLiteral("跟踪"))});
    QTRY_COMPARE_WITH_TIMEOUT(document->undoStack()->count(), steps + 1, testwait::kStateTimeout);
    // Applied on the worker, with its progress shown meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(!document->isInputBlocked(), testwait::kStateTimeout);
    ModalAnswerer answerer;
    m_host.call(&m_instance, "clearTrackInfo");
    QCOMPARE(answerer.texts().join(QLatin1Char('/')), QString());
    QTRY_COMPARE_WITH_TIMEOUT(document->undoStack()->count(), steps + 2, testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!document->isInputBlocked(), testwait::kStateTimeout);

    // The embedded window as the page shows it.
    const QString shots = qEnvironmentVariable("LEXVANE_SHOT_DIR");
    if (!shots.isEmpty()) {
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/plugin-embedded.png"));
    }
}

void HarnessTest::pagesOutsideTheListAreRefused()
{
    QVERIFY(pluginContext()->activeDocument());
    const int requests = m_server->requests.size();
    PluginHost::setPageOrigin("https://evil.example");
    QCOMPARE(m_host.call(&m_instance, "getPageCount"), QVariant(1));
    QCOMPARE(m_host.call(&m_instance, "getCurPageIndex"), QVariant(0));
    QCOMPARE(m_host.call(&m_instance, "getZoomRadio"), QVariant(100.0));
    QCOMPARE(m_host.call(&m_instance, "getMetaData", {"Author"}), QVariant(QString()));
    QCOMPARE(m_host.call(&m_instance, "getPluginVersion"), QVariant(QString()));
    QCOMPARE(m_host.call(&m_instance, "getLogFilePath"), QVariant(QString()));
    QCOMPARE(m_host.call(&m_instance, "setUserName", {"x"}), QVariant(false));
    QCOMPARE(m_host.call(&m_instance, "openFile", {serve("/again.ofd", fixtureBytes("ofd/1.ofd"))}), QVariant(false));
    QCOMPARE(m_host.call(&m_instance, "saveFile", {m_server->url("/up")}), QVariant(false));
    QCOMPARE(m_host.call(&m_instance, "closeFile"), QVariant(false));
    m_host.call(&m_instance, "setLogSvrURL", {m_server->url("/log")});
    QCOMPARE(m_server->requests.size(), requests);
    PluginHost::setPageOrigin(QByteArray());
    QCOMPARE(m_host.call(&m_instance, "getPageCount"), QVariant(1));

    PluginHost::setPageOrigin(kPage);
    QCOMPARE(m_host.call(&m_instance, "getPageCount"), QVariant(5));
    QCOMPARE(m_host.call(&m_instance, "getMetaData", {"Author"}), QVariant(QStringLiteral("张三")));
}

namespace {

// The page's script operations, by name and argument count, and what each answers a page
// outside the list.
const QMap<QByteArray, QVariant>& operationAnswers()
{
    static const QVariant nothing = QStringLiteral("<void>");
    static const QMap<QByteArray, QVariant> answers = {
        {"getPluginVersion/0", QString()}, {"openFile/2", false}, {"openFile/1", false},
        {"saveFile/1", false}, {"printFile/2", nothing}, {"closeFile/0", false},
        {"setCompositeVisible/2", nothing}, {"setCompositeEnable/2", nothing}, {"setViewPreference/2", nothing},
        {"setZoomRadio/1", nothing}, {"getZoomRadio/0", 100.0}, {"setUserName/1", false},
        {"getUserName/0", QString()}, {"setSealId/1", nothing}, {"setMetaData/2", nothing},
        {"getMetaData/1", QString()}, {"setLogSvrURL/1", nothing}, {"addTrackInfo/1", nothing},
        {"clearTrackInfo/0", nothing}, {"getTaggedText/1", QString()}, {"getLogFilePath/0", QString()},
        {"searchByKeyWord/1", nothing}, {"setDisPlayMode/1", nothing}, {"setZoomMode/1", nothing},
        {"getCurPageIndex/0", 0}, {"getPageCount/0", 1}, {"gotoPage/1", nothing},
        {"sign/0", nothing}, {"verifyAll/1", nothing}, {"countSignatures/0", 0}};
    return answers;
}

bool isOperationName(const QByteArray& name)
{
    for (const QByteArray& key : operationAnswers().keys()) {
        if (key.startsWith(name + '/'))
            return true;
    }
    return false;
}

// What a page could change through the window, as one comparable value.
QVariantMap surfaceState()
{
    QWidget* window = pluginWindow();
    WindowContext* context = pluginContext();
    DocumentDetail* document = context->activeDocument();
    const QFileInfo file(document->filePath());
    int shownTopLevels = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        shownTopLevels += widget->isVisible() ? 1 : 0;
    JavaScriptWorker* worker = JavaScriptWorker::instance();
    return {{"documents", context->documents().size()},
            {"active", QVariant::fromValue<void*>(document)},
            {"path", document->filePath()},
            {"size", file.size()},
            {"modified", file.lastModified()},
            {"clean", document->isClean()},
            {"undo", document->undoStack()->count()},
            {"undoIndex", document->undoStack()->index()},
            {"page", document->currentPageIndex()},
            {"zoom", document->displayController()->scaleFactor()},
            {"visible", window->isVisible()},
            {"enabled", window->isEnabled()},
            {"fullScreen", window->isFullScreen()},
            {"styleSheet", window->styleSheet()},
            {"title", window->windowTitle()},
            {"topLevels", shownTopLevels},
            {"toolbars", window->findChild<ToolBars*>()->isVisible()},
            {"user", worker->userName()},
            {"seal", worker->sealId()},
            {"logServer", worker->logSvrURL()}};
}

} // namespace

void HarnessTest::unlistedPagesReachOnlyTheOperations_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QVariant>("answer"); // invalid: the call fails
    // Every method the window's meta-object knows, inherited or its own, with arguments that
    // would change something if the call went through.
    const QMetaObject* meta = pluginWindow()->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        QVariantList args;
        for (int p = 0; p < method.parameterCount(); ++p) {
            switch (method.parameterType(p)) {
            case QMetaType::QString:
                args << QStringLiteral("toolbar");
                break;
            case QMetaType::Bool:
                args << false;
                break;
            case QMetaType::Int:
                args << 2;
                break;
            case QMetaType::Float:
            case QMetaType::Double:
                args << 150.0;
                break;
            default:
                // A script object where the slot takes a pointer.
                args << QVariant::fromValue<void*>(nullptr);
                break;
            }
        }
        const QByteArray name = method.name();
        const QByteArray row = QByteArray::number(i) + ' ' + method.methodSignature();
        QTest::newRow(row.constData())
            << name << args << operationAnswers().value(name + '/' + QByteArray::number(args.size()));
    }
}

void HarnessTest::unlistedPagesReachOnlyTheOperations()
{
    QFETCH(QByteArray, name);
    QFETCH(QVariantList, args);
    QFETCH(QVariant, answer);
    QVERIFY(pluginContext()->activeDocument());
    PluginHost::setPageOrigin("https://evil.example");
    // Whatever earlier work still has queued settles first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    const QVariantMap before = surfaceState();
    ModalAnswerer answerer;
    QCOMPARE(m_host.hasMethod(&m_instance, name.constData()), isOperationName(name));
    QCOMPARE(m_host.call(&m_instance, name.constData(), args), answer);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(pluginWindow());
    const QVariantMap after = surfaceState();
    for (const QString& key : before.keys())
        QVERIFY2(after.value(key) == before.value(key),
                 qPrintable(key + QLatin1Char(' ') + before.value(key).toString() + QStringLiteral(" -> ")
                            + after.value(key).toString()));
    QCOMPARE(answerer.texts().join(QLatin1Char('/')), QString());
    PluginHost::setPageOrigin(kPage);
}

void HarnessTest::downloadFailuresLeaveNoFile_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("listed");
    QTest::newRow("404") << response(404, "<html>not here</html>") << true;
    QTest::newRow("500") << response(500, "error") << true;
    QTest::newRow("redirect elsewhere")
        << response(302, "", "Location: http://192.0.2.1/a.ofd\r\n") << true;
    QTest::newRow("short body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nabc")
                                << true;
    QTest::newRow("origin not listed") << response(200, fixtureBytes("ofd/1.ofd")) << false;
}

void HarnessTest::downloadFailuresLeaveNoFile()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, listed);
    HttpServer server;
    server.reply = [reply](const HttpRequest&) { return reply; };
    QStringList origins = {QString::fromLatin1(kPage)};
    if (listed)
        origins.append(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    writePluginConfig(origins);
    PluginHost::setPageOrigin(kPage);
    const int documents = pluginContext()->documents().size();
    const QStringList before = downloads();
    QCOMPARE(m_host.call(&m_instance, "openFile", {server.url("/doc.ofd")}), QVariant(false));
    QCOMPARE(server.requests.size(), listed ? 1 : 0);
    QCOMPARE(downloads(), before);
    QCOMPARE(pluginContext()->documents().size(), documents);
}

void HarnessTest::uploads_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("unopenable"); // the document changed, and what its save writes does not open
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("requests");
    QTest::newRow("accepted") << response(200, "OK") << QStringLiteral("是") << false << true << 1;
    QTest::newRow("server error") << response(500, "no") << QStringLiteral("是") << false << false << 1;
    QTest::newRow("redirect elsewhere") << response(307, "", "Location: http://192.0.2.1/up\r\n")
                                        << QStringLiteral("是") << false << false << 1;
    QTest::newRow("user says no") << response(200, "OK") << QStringLiteral("否") << false << false << 0;
    QTest::newRow("save fails") << response(200, "OK") << QStringLiteral("是") << true << false << 0;
}

void HarnessTest::uploads()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, answer);
    QFETCH(bool, unopenable);
    QFETCH(bool, saved);
    QFETCH(int, requests);
    HttpServer server;
    server.reply = [reply](const HttpRequest&) { return reply; };
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(server.port())});
    PluginHost::setPageOrigin(kPage);
    DocumentDetail* document = pluginContext()->activeDocument();
    QVERIFY(document);
    const QByteArray before = readAll(document->filePath());
    if (unopenable) {
        document->markModifiedOutside();
        DocumentSession::setStagedOutputHook([](nsKestrum::IPDFStream* stream) { stream->SetSize(0); });
    }
    ModalAnswerer answerer(answer);
    const QVariant result = m_host.call(&m_instance, "saveFile", {server.url("/up?ticket=1")});
    DocumentSession::setStagedOutputHook({});
    QCOMPARE(result, QVariant(saved));
    QCOMPARE(server.requests.size(), requests);
    if (requests)
        QVERIFY(server.requests.first().body.contains("name=\"file\""));
    if (!unopenable) {
        QCOMPARE(answerer.texts().size(), 1);
        return;
    }
    // The question, then why the save failed; the file and the document stay as they were.
    QCOMPARE(answerer.texts().size(), 2);
    QVERIFY2(answerer.texts().last().contains(QStringLiteral("保存失败：")), qPrintable(answerer.texts().last()));
    QCOMPARE(readAll(document->filePath()), before);
    QVERIFY(document->needsSave());
}

void HarnessTest::uploadGoesWhereTheQuestionSays_data()
{
    // {port}: the listed server's port, {other}: another server's.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("posted"); // the listed server's request target; empty: nothing sent
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("fileName"); // as the part's header carries it
    QTest::newRow("file name cut from the path")
        << "http://127.0.0.1:{port}/up/a.ofd?ticket=SECRET" << QByteArray("/up?ticket=SECRET")
        << "http://127.0.0.1:{port}/up?ticket=SECRET" << QByteArray("a.ofd");
    QTest::newRow("quote in the file name")
        << "http://127.0.0.1:{port}/up/a%22b.ofd?ticket=SECRET" << QByteArray("/up?ticket=SECRET")
        << "http://127.0.0.1:{port}/up?ticket=SECRET" << QByteArray("a%22b.ofd");
    QTest::newRow("line break in the file name")
        << "http://127.0.0.1:{port}/up/a%0D%0AX-Injected:%201.ofd" << QByteArray("/up")
        << "http://127.0.0.1:{port}/up" << QByteArray("a%0D%0AX-Injected: 1.ofd");
    // Direction controls would turn the question's words around: they are shown encoded.
    QTest::newRow("direction override in the path")
        << "http://127.0.0.1:{port}/up%E2%80%AEfdo.exe/a.ofd?ticket=SECRET"
        << QByteArray("/up%E2%80%AEfdo.exe?ticket=SECRET")
        << "http://127.0.0.1:{port}/up%E2%80%AEfdo.exe?ticket=SECRET" << QByteArray("a.ofd");
    QTest::newRow("direction controls in the query")
        << "http://127.0.0.1:{port}/up/a.ofd?n=%E2%81%A6%D8%9C%E2%80%8F%E2%80%AA%E2%81%A9%E2%80%8B%E6%96%87"
        << QByteArray("/up?n=%E2%81%A6%D8%9C%E2%80%8F%E2%80%AA%E2%81%A9%E2%80%8B%E6%96%87")
        << QString::fromUtf8("http://127.0.0.1:{port}/up?n=%E2%81%A6%D8%9C%E2%80%8F%E2%80%AA%E2%81%A9%E2%80%8B文")
        << QByteArray("a.ofd");
    // Entities would be read as markup: the address is shown as it is sent.
    QTest::newRow("entities in the query")
        << "http://127.0.0.1:{port}/up/a.ofd?n=&lt;b&gt;x&lt;/b&gt;&rlm;"
        << QByteArray("/up?n=&lt;b&gt;x&lt;/b&gt;&rlm;")
        << "http://127.0.0.1:{port}/up?n=&lt;b&gt;x&lt;/b&gt;&rlm;" << QByteArray("a.ofd");
    QTest::newRow("user name hidden in the path") << "http://127.0.0.1:{port}/x@localhost:{other}/x" << QByteArray()
                                                  << QString() << QByteArray();
    QTest::newRow("host hidden in the path") << "http://127.0.0.1:{port}/x@127.0.0.1:{other}/x?ticket=SECRET"
                                             << QByteArray() << QString() << QByteArray();
    QTest::newRow("query changed by the cut") << "http://127.0.0.1:{port}/up/a.ofd?next=/a.ofd" << QByteArray()
                                              << QString() << QByteArray();
}

void HarnessTest::uploadGoesWhereTheQuestionSays()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, posted);
    QFETCH(QString, shown);
    QFETCH(QByteArray, fileName);
    HttpServer listed;
    HttpServer other;
    listed.reply = [](const HttpRequest&) { return response(200, "OK"); };
    other.reply = listed.reply;
    const QString port = QString::number(listed.port());
    const QString url = QString(address).replace("{port}", port).replace("{other}", QString::number(other.port()));
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(listed.port())});
    PluginHost::setPageOrigin(kPage);
    const QString log = JavaScriptWorker::instance()->logFilePath();
    const qint64 logged = QFileInfo(log).size();

    ModalAnswerer answerer(QStringLiteral("是"));
    QCOMPARE(m_host.call(&m_instance, "saveFile", {url}), QVariant(!posted.isEmpty()));
    QCOMPARE(other.requests.size(), 0);
    if (posted.isEmpty()) {
        QCOMPARE(listed.requests.size(), 0);
        QCOMPARE(answerer.texts(), QStringList());
    } else {
        QCOMPARE(listed.requests.size(), 1);
        QCOMPARE(listed.requests.first().target, posted);
        QCOMPARE(answerer.texts().size(), 1);
        const QString question = answerer.texts().first();
        QVERIFY2(question.contains(QString(shown).replace("{port}", port) + QStringLiteral("，")),
                 qPrintable(question));
        for (const QChar c : question)
            QVERIFY2(c.category() != QChar::Other_Format, qPrintable(QString::number(c.unicode(), 16)));
        // The part keeps its single header line.
        const QList<QByteArray> lines = listed.requests.first().body.split('\n');
        QVERIFY(lines.size() > 3);
        QVERIFY2(lines.at(1).startsWith("Content-Disposition: multipart/form-data;name=\"file\";filename=\"" + fileName
                                        + "\"size:"),
                 lines.at(1).constData());
        QCOMPARE(lines.at(2), QByteArray("\r"));
    }
    // The log keeps no query and no user name of the address.
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.seek(logged));
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY(!written.contains(QStringLiteral("SECRET")));
    QVERIFY(!written.contains(QStringLiteral("ticket")));
    if (!posted.isEmpty())
        QVERIFY2(written.contains(QStringLiteral("请求上传Url:")), qPrintable(written));
}

void HarnessTest::hostileArguments_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QVariant>("expected"); // invalid: any answer
    const QString big = QString(1 << 20, QLatin1Char('x'));
    const QString huge = QStringLiteral("https://docs.example/") + QString(10 << 20, QLatin1Char('a'));
    QString entities = QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE t [<!ENTITY a \"aaaaaaaaaa\">");
    for (int i = 1; i < 10; ++i)
        entities += QStringLiteral("<!ENTITY %1 \"&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;\">")
                        .arg(QChar('a' + i)).arg(QChar('a' + i - 1));
    entities += QStringLiteral("]><Track><Infos><WatermarkInfo><Text>&j;</Text></WatermarkInfo></Infos></Track>");

    QTest::newRow("open /etc/shadow") << QByteArray("openFile") << QVariantList{"file:///etc/shadow"} << QVariant(false);
    QTest::newRow("open bare path") << QByteArray("openFile") << QVariantList{"/etc/passwd"} << QVariant(false);
    QTest::newRow("open javascript") << QByteArray("openFile") << QVariantList{"javascript:alert(1)"} << QVariant(false);
    QTest::newRow("open data") << QByteArray("openFile") << QVariantList{"data:application/ofd;base64,AAAA"}
                               << QVariant(false);
    QTest::newRow("open 10 MB url") << QByteArray("openFile") << QVariantList{huge} << QVariant(false);
    QTest::newRow("open with password") << QByteArray("openFile")
                                        << QVariantList{"https://user:secret@docs.example/a.ofd"} << QVariant(false);
    QTest::newRow("zoom NaN") << QByteArray("setZoomRadio") << QVariantList{std::nan("")} << QVariant();
    QTest::newRow("zoom 1e30") << QByteArray("setZoomRadio") << QVariantList{1e30} << QVariant();
    QTest::newRow("zoom -5") << QByteArray("setZoomRadio") << QVariantList{-5.0} << QVariant();
    QTest::newRow("page -1") << QByteArray("gotoPage") << QVariantList{-1} << QVariant();
    QTest::newRow("page max") << QByteArray("gotoPage") << QVariantList{std::numeric_limits<int>::max()} << QVariant();
    QTest::newRow("display 99") << QByteArray("setDisPlayMode") << QVariantList{99} << QVariant();
    QTest::newRow("zoom mode -1") << QByteArray("setZoomMode") << QVariantList{-1} << QVariant();
    QTest::newRow("track 10 MB") << QByteArray("addTrackInfo")
                                 << QVariantList{QStringLiteral("<a>") + QString(10 << 20, 'x') + "</a>"} << QVariant();
    QTest::newRow("track entities") << QByteArray("addTrackInfo") << QVariantList{entities} << QVariant();
    QTest::newRow("track file path") << QByteArray("addTrackInfo")
                                     << QVariantList{trackInfo("x").replace("<FilePath/>", "<FilePath>/etc/shadow</FilePath>")}
                                     << QVariant();
    QTest::newRow("meta unknown key") << QByteArray("setMetaData") << QVariantList{"Evil", "x"} << QVariant();
    QTest::newRow("meta 1 MB") << QByteArray("setMetaData") << QVariantList{"Title", big} << QVariant();
    QTest::newRow("visible 1 MB") << QByteArray("setCompositeVisible") << QVariantList{big, false} << QVariant();
    QTest::newRow("enable 1 MB") << QByteArray("setCompositeEnable") << QVariantList{big, true} << QVariant();
    QTest::newRow("search 1 MB") << QByteArray("searchByKeyWord") << QVariantList{big} << QVariant();
    QTest::newRow("log server file") << QByteArray("setLogSvrURL") << QVariantList{"file:///tmp/x"} << QVariant();
    QTest::newRow("verify online 5") << QByteArray("verifyAll") << QVariantList{5} << QVariant();
    QTest::newRow("print /etc/shadow") << QByteArray("printFile") << QVariantList{"file:///etc/shadow", true}
                                       << QVariant();
    QTest::newRow("print javascript") << QByteArray("printFile") << QVariantList{"javascript:print()", false}
                                      << QVariant();
}

void HarnessTest::hostileArguments()
{
    QFETCH(QByteArray, method);
    QFETCH(QVariantList, args);
    QFETCH(QVariant, expected);
    writePluginConfig({QString::fromLatin1(kPage)});
    PluginHost::setPageOrigin(kPage);
    ModalAnswerer answerer;
    DocumentDetail* document = pluginContext()->activeDocument();
    QVERIFY(document);
    const QString path = document->filePath();
    const QVariant answer = m_host.call(&m_instance, method.constData(), args);
    QVERIFY(answer.isValid());
    if (expected.isValid())
        QCOMPARE(answer, expected);
    // Nothing outside the active document changes.
    QCOMPARE(pluginContext()->documents().size(), 1);
    QCOMPARE(pluginContext()->activeDocument(), document);
    QCOMPARE(document->filePath(), path);
    QVERIFY(m_host.call(&m_instance, "getZoomRadio").toDouble() >= 10.0);
    QVERIFY(m_host.call(&m_instance, "getZoomRadio").toDouble() <= 6400.0);
    QVERIFY(!QFileInfo::exists("/tmp/x") || QFileInfo("/tmp/x").size() >= 0);
    QCOMPARE(m_host.call(&m_instance, "getLogFilePath").toString().endsWith("/Logs/QV-OFDPlugin.log"), true);
    m_host.call(&m_instance, "setCompositeVisible", {QStringLiteral("x"), true});
}

void HarnessTest::repeatedCalls_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("getPageCount") << QByteArray("getPageCount") << QVariantList{};
    QTest::newRow("setZoomRadio") << QByteArray("setZoomRadio") << QVariantList{120.0};
    QTest::newRow("gotoPage") << QByteArray("gotoPage") << QVariantList{3};
    QTest::newRow("setDisPlayMode") << QByteArray("setDisPlayMode") << QVariantList{2};
    QTest::newRow("setMetaData") << QByteArray("setMetaData") << QVariantList{"Title", "t"};
    QTest::newRow("setCompositeVisible") << QByteArray("setCompositeVisible") << QVariantList{"toolbar", true};
    QTest::newRow("setViewPreference") << QByteArray("setViewPreference") << QVariantList{"navigator", "thumbnail"};
    QTest::newRow("searchByKeyWord") << QByteArray("searchByKeyWord") << QVariantList{"页"};
    QTest::newRow("setLogSvrURL") << QByteArray("setLogSvrURL") << QVariantList{"http://127.0.0.1:9/log"};
    QTest::newRow("openFile refused") << QByteArray("openFile") << QVariantList{"file:///etc/passwd"};
    QTest::newRow("countSignatures") << QByteArray("countSignatures") << QVariantList{};
    QTest::newRow("printFile refused") << QByteArray("printFile") << QVariantList{"file:///etc/passwd", true};
}

void HarnessTest::repeatedCalls()
{
    QFETCH(QByteArray, method);
    QFETCH(QVariantList, args);
    writePluginConfig({QString::fromLatin1(kPage)});
    PluginHost::setPageOrigin(kPage);
    for (int i = 0; i < 10000; ++i)
        QVERIFY(m_host.call(&m_instance, method.constData(), args).isValid());
    QCoreApplication::processEvents();
    QCOMPARE(pluginContext()->documents().size(), 1);
    JavaScriptWorker::instance()->setLogSvrURL(QString());
}

void HarnessTest::destroyWhileDownloading()
{
    // Takes the connection and never answers.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/slow.ofd").arg(server.serverPort());
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())});
    PluginHost::setPageOrigin(kPage);
    const QStringList before = downloads();
    // The unsaved changes are not kept.
    ModalAnswerer answerer(QStringLiteral("否"));
    bool destroyed = false;
    QTimer::singleShot(300, [this, &destroyed] { destroyed = m_host.destroy(&m_instance) == NPERR_NO_ERROR; });
    QCOMPARE(m_host.call(&m_instance, "openFile", {url}), QVariant(false));
    QVERIFY(destroyed);
    // The window goes once the download's loop has returned.
    QTRY_VERIFY_WITH_TIMEOUT(!pluginWindow(), testwait::kStateTimeout);
    QCOMPARE(downloads(), before);
}

void HarnessTest::shutdownAndInitialiseAgain()
{
    delete m_server;
    m_server = nullptr;
    QCOMPARE(int(m_host.shutdown()), 0);
    QVERIFY(!QCoreApplication::instance());

    QCOMPARE(int(m_host.initialize()), 0);
    NPP_t instance{};
    QCOMPARE(int(m_host.newInstance(&instance)), 0);
    QCOMPARE(int(m_host.setWindow(&instance)), 0);
    QVERIFY(QCoreApplication::instance());
    QVERIFY(pluginWindow());
    PluginHost::setPageOrigin(kPage);
    QCOMPARE(m_host.call(&instance, "getPageCount"), QVariant(1));

    // The window ends behind the instance's back: the instance holds it weakly, so the page's
    // calls fail and ending the instance is safe.
    delete pluginWindow();
    QVERIFY(!pluginWindow());
    QVERIFY(!m_host.call(&instance, "getPageCount").isValid());
    QCOMPARE(int(m_host.destroy(&instance)), 0);
    // The instance's scripting object is released with it.
    QCOMPARE(PluginHost::liveObjects(), 0);
    QCOMPARE(int(m_host.shutdown()), 0);
}

int main(int argc, char** argv)
{
    // The plug-in creates the application object, as in a browser without Qt.
    HarnessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_harness.moc"
